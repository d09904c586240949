// The block summaries of the record viewer's statistics against counts worked by hand and
// against the plain pass over every sample.

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphs/graph_styles.h"
#include "graphs/trace_summary.h"
#include "records/zdb_file.h"
#include "tests/records/record_fixture.h"

using namespace graphs;

namespace {

// Eighths of whole numbers: every sum and sum of squares below is exact in any order, so
// the summary must give the hand count's figures to the last bit.
int64_t Eighths(int64_t i) { return (i * 7919) % 2001 - 1000; }

struct THand {
    int64_t count = 0, sum8 = 0, sumSq64 = 0, lo8 = 0, hi8 = 0;
};
THand HandCount(int64_t first, int64_t last) {
    THand h;
    h.lo8 = std::numeric_limits<int64_t>::max();
    h.hi8 = std::numeric_limits<int64_t>::min();
    for (int64_t i = first; i < last; ++i) {
        const int64_t k = Eighths(i);
        ++h.count;
        h.sum8 += k;
        h.sumSq64 += k * k;
        h.lo8 = std::min(h.lo8, k);
        h.hi8 = std::max(h.hi8, k);
    }
    return h;
}

}  // namespace

TEST(TraceSummary, RangesEqualTheHandCount) {
    // Three coarse blocks and a ragged tail; ranges inside one block, across block and coarse
    // block edges, aligned, whole, clipped at both ends and empty. Single and double arrays,
    // and long enough for a build on several threads.
    for (int64_t n : {int64_t{3 * 4096 + 300}, int64_t{(1 << 21) + 77}}) {
        core::TArr_r_d d(static_cast<size_t>(n));
        core::TArr_r_s f(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            d.SetRe(static_cast<size_t>(i), static_cast<double>(Eighths(i)) / 8);
            f.SetRe(static_cast<size_t>(i), static_cast<double>(Eighths(i)) / 8);
        }
        const std::vector<std::pair<int64_t, int64_t>> ranges = {
            {0, n}, {5, 200}, {250, 270}, {256, 512}, {100, 4100}, {4095, 8193}, {255, 3 * 4096 + 1},
            {-50, 10}, {n - 10, n + 50}, {300, 300}, {700, 600}, {1, n - 1}, {4096, n - 300}};
        for (const core::TArray* a : {static_cast<const core::TArray*>(&d), static_cast<const core::TArray*>(&f)}) {
            TTraceSummary s;
            s.Build(a);
            ASSERT_TRUE(s.For(a));
            for (auto [first, last] : ranges) {
                const int64_t a0 = std::max<int64_t>(first, 0), a1 = std::min(last, n);
                const THand h = HandCount(a0, std::max(a0, a1));
                const TTraceStats st = s.Range(first, last);
                ASSERT_EQ(st.count, h.count) << first << " " << last;
                double plain = 0;
                const bool any = AmplitudeDeviationPlain(*a, first, last, plain);
                double fast = 0;
                ASSERT_EQ(AmplitudeDeviation(*a, &s, first, last, fast), any);
                if (h.count == 0) continue;
                EXPECT_EQ(st.sum, static_cast<double>(h.sum8) / 8) << first << " " << last;
                EXPECT_EQ(st.sumSq, static_cast<double>(h.sumSq64) / 64);
                EXPECT_EQ(st.lo, static_cast<double>(h.lo8) / 8);
                EXPECT_EQ(st.hi, static_cast<double>(h.hi8) / 8);
                EXPECT_TRUE(st.allFinite);
                // The read-out: the largest distance from the mean, at an extreme.
                const double mean = static_cast<double>(h.sum8) / 8 / static_cast<double>(h.count);
                const double want = std::max(std::fabs(static_cast<double>(h.hi8) / 8 - mean),
                                             std::fabs(static_cast<double>(h.lo8) / 8 - mean));
                EXPECT_EQ(fast, want) << first << " " << last;
                EXPECT_EQ(plain, want) << first << " " << last;
            }
        }
    }
}

TEST(TraceSummary, ValuesThatAreNotFiniteAndConstantRanges) {
    core::TArr_r_d a(10000);
    for (size_t i = 0; i < a.GetCount(); ++i) a.SetRe(i, 2.5);
    TTraceSummary s;
    s.Build(&a);
    double m = 0;
    // A flat range: the smallest positive double, as the plain pass gives.
    ASSERT_TRUE(AmplitudeDeviation(a, &s, 0, 10000, m));
    EXPECT_EQ(m, std::numeric_limits<double>::denorm_min());
    a.SetRe(3000, std::numeric_limits<double>::quiet_NaN());
    a.SetRe(7000, std::numeric_limits<double>::infinity());
    a.SetRe(7001, -7.5);
    s.Build(&a);
    for (auto [first, last] : std::vector<std::pair<int64_t, int64_t>>{{0, 10000}, {2900, 3100}, {6000, 9000}, {7001, 7002}}) {
        double fast = 0, plain = 0;
        ASSERT_TRUE(AmplitudeDeviation(a, &s, first, last, fast));
        ASSERT_TRUE(AmplitudeDeviationPlain(a, first, last, plain));
        EXPECT_TRUE(fast == plain || (std::isnan(fast) && std::isnan(plain))) << first << " " << last;
    }
    // The extremes are those of the finite values.
    const TTraceStats st = s.Range(0, 10000);
    EXPECT_FALSE(st.allFinite);
    EXPECT_EQ(st.lo, -7.5);
    EXPECT_EQ(st.hi, 2.5);
    // Not the array it was built for, or no summary: the plain pass.
    core::TArr_r_d other(100);
    other.SetRe(10, 4);
    ASSERT_TRUE(AmplitudeDeviation(other, &s, 0, 100, m));
    EXPECT_EQ(m, 4 - 0.04);
    EXPECT_FALSE(AmplitudeDeviation(other, nullptr, 50, 50, m));
}

TEST(TraceSummary, RecordBlockStatisticsEqualThePlainPass) {
    // A QDB record laid out by hand and read as the viewer reads a block: the first Y ranges
    // are those of the plain pass in every representation the summary gives, and the
    // read-out is the plain pass's: exactly where the record's values sum exactly (one
    // spike in each 256 samples on a zero line), to the rounding of the sum otherwise.
    const int64_t s = 300000;
    records::TQDBHeader h = rectest::MakeHeader(2, 2, static_cast<int32_t>(s));
    std::vector<uint8_t> bytes(static_cast<size_t>(256 + 2 * (s * 4 + 4)), 0);
    records::EncodeHeader(h, bytes.data());
    auto count = [](int ch, int64_t i) -> int32_t {
        if (ch == 0) return static_cast<int32_t>((i * 7919) % 100001) - 50000 + static_cast<int32_t>(i / 1000);
        return i % 256 == 101 ? static_cast<int32_t>((i / 256) % 2001) - 1000 : 0;
    };
    for (int ch = 0; ch < 2; ++ch)
        for (int64_t i = 0; i < s; ++i)
            rectest::Put32(bytes, static_cast<size_t>(256 + ch * (s * 4 + 4) + 4 + i * 4), static_cast<uint32_t>(count(ch, i)));
    const QString path = rectest::ScratchFile(QStringLiteral("statistics.qdb"));
    rectest::WriteFile(path, bytes);
    records::TQDBFile file(path, records::fmOpenRead);
    core::TArr_r_d a0(static_cast<size_t>(s)), a1(static_cast<size_t>(s));
    core::TArray* ptrs[] = {&a0, &a1};
    file.ReadChannels(ptrs, false, 0);
    bool conv = false;
    const double k = records::GetChannelAmpFactor(false, file.Header(), 1, conv);
    ASSERT_EQ(a1.GetRe(101), count(1, 101) * k);
    std::vector<TTraceSummary> sums;
    TTraceSummary::BuildAll(sums, {&a0, &a1});
    ASSERT_EQ(sums.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
        const core::TArray& a = ch ? static_cast<const core::TArray&>(a1) : a0;
        for (int style : {gsReal, gsImag, gsAbs, gsAbsSqr, gsFaze}) {
            double lo = 0, hi = 0, wantLo = 0, wantHi = 0;
            ASSERT_TRUE(SummaryInitialRange(sums[static_cast<size_t>(ch)], s, style, 0, lo, hi));
            InitialStyleRange(&a, style, 0, wantLo, wantHi);
            EXPECT_EQ(lo, wantLo) << ch << " " << style;
            EXPECT_EQ(hi, wantHi) << ch << " " << style;
        }
        for (auto [first, last] : std::vector<std::pair<int64_t, int64_t>>{{0, s}, {1000, 250000}, {4097, 4500}, {77, 299999}}) {
            double fast = 0, plain = 0;
            ASSERT_TRUE(AmplitudeDeviation(a, &sums[static_cast<size_t>(ch)], first, last, fast));
            ASSERT_TRUE(AmplitudeDeviationPlain(a, first, last, plain));
            if (ch == 1)
                EXPECT_EQ(fast, plain) << first << " " << last;
            else
                EXPECT_NEAR(fast, plain, 1e-12 * plain) << first << " " << last;
        }
    }
    QFile::remove(path);
}
