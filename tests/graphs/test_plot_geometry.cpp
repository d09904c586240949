// The strokes of a graph box: coordinates, the per-column picture, the fast step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <QFile>

#include <memory>

#include "graphs/graph_styles.h"
#include "graphs/plot_geometry.h"
#include "records/zdb_file.h"
#include "tests/records/record_fixture.h"

using namespace graphs;

namespace {

// Rasterises strokes into a set of pixels, with lines stepped like the canvas does for
// vertical and horizontal lines, and remembers everything else as it came.
struct Recorder : TPlotSink {
    std::vector<std::tuple<int, int, int, int>> lines;
    std::vector<std::tuple<int, int, int>> marks;
    int quads = 0;
    void Line(int x1, int y1, int x2, int y2) override { lines.emplace_back(x1, y1, x2, y2); }
    void Mark(int s, int x, int y) override { marks.emplace_back(s, x, y); }
    void Quad(const int (&)[4], const int (&)[4]) override { ++quads; }
};

// The pixels of the full polyline at one pixel per column: every segment's pixels by a
// plain DDA (the same rasteriser for both pictures under comparison).
std::set<std::pair<int, int>> Pixels(const std::vector<std::tuple<int, int, int, int>>& lines, bool skipFirst) {
    std::set<std::pair<int, int>> px;
    for (size_t k = skipFirst ? 1 : 0; k < lines.size(); ++k) {
        auto [x1, y1, x2, y2] = lines[k];
        const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        for (int i = 0; i <= n; ++i) {
            const double t = n ? static_cast<double>(i) / n : 0;
            px.emplace(static_cast<int>(std::lround(x1 + (x2 - x1) * t)),
                       static_cast<int>(std::lround(y1 + (y2 - y1) * t)));
        }
    }
    return px;
}

TPlotFrame Frame(const core::TArray& a, int w, int h) {
    TPlotFrame f;
    f.data = &a;
    f.width = w;
    f.height = h;
    f.xFullMin = f.xlo = 0;
    f.xFullMax = f.xhi = static_cast<double>(a.GetCount());
    f.ylo = -1;
    f.yhi = 1;
    return f;
}

}  // namespace

TEST(Plot, NothingForDegenerateBoxes) {
    core::TArr_r_d a(10);
    for (auto [w, h] : {std::pair{0, 100}, std::pair{100, 0}, std::pair{-5, 10}}) {
        Recorder r;
        EXPECT_FALSE(DrawPlot(Frame(a, w, h), 0, true, nullptr, r));
        EXPECT_TRUE(r.lines.empty());
    }
    TPlotFrame f = Frame(a, 100, 100);
    f.xhi = f.xlo;  // zero span
    Recorder r;
    EXPECT_FALSE(DrawPlot(f, 0, false, nullptr, r));
    f = Frame(a, 100, 100);
    f.yhi = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(DrawPlotFast(f, r));
    EXPECT_TRUE(r.lines.empty());
}

TEST(Plot, SparseTraceIsThePolyline) {
    // Four samples on 40 pixels: the strokes are the baseline, the lead-in from the left
    // edge, and per sample the join and a one-pixel column stroke.
    core::TArr_r_d a(4);
    const double v[] = {0.5, -0.5, 1, 0};
    for (int i = 0; i < 4; ++i) a.SetRe(i, v[i]);
    Recorder r;
    ASSERT_TRUE(DrawPlot(Frame(a, 40, 20), 0, false, nullptr, r));
    ASSERT_EQ(r.lines.size(), 1u + 2 * 4);
    EXPECT_EQ(r.lines[0], std::make_tuple(0, 10, 40, 10));  // baseline at the value 0
    EXPECT_EQ(r.lines[1], std::make_tuple(0, 5, 0, 5));     // from the left edge to sample 0
    EXPECT_EQ(r.lines[3], std::make_tuple(0, 5, 10, 15));   // sample 0 to sample 1
    EXPECT_EQ(r.lines[5], std::make_tuple(10, 15, 20, 0));
    EXPECT_EQ(r.lines[7], std::make_tuple(20, 0, 30, 10));

    // Reversed: sample 0 at the right edge, the trace starts from there.
    TPlotFrame f = Frame(a, 40, 20);
    f.reversed = true;
    Recorder rr;
    ASSERT_TRUE(DrawPlot(f, 0, false, nullptr, rr));
    EXPECT_EQ(rr.lines[1], std::make_tuple(40, 5, 40, 5));
    EXPECT_EQ(rr.lines[3], std::make_tuple(40, 5, 30, 15));
}

TEST(Plot, ColumnsEqualFullPolyline) {
    // A dense noisy trace: the per-column strokes, with and without block extremes, cover
    // the very pixels of the polyline through every sample.
    const int n = 20000, w = 97, h = 60;
    core::TArr_r_d a(n);
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0, 0.4);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i / 900.0));
    a.SetRe(5000, std::numeric_limits<double>::quiet_NaN());
    TPlotFrame f = Frame(a, w, h);
    f.xlo = 1234.5;
    f.xhi = 17890.25;

    // The reference: a line between each pair of consecutive finite samples.
    const TPlotCoords c = MakeCoords(f);
    std::vector<std::tuple<int, int, int, int>> ref;
    int px = 0, py = 0;
    bool have = false;
    for (int64_t i = c.first; i < c.last; ++i) {
        const double v = a.GetRe(static_cast<size_t>(i));
        if (!std::isfinite(v)) continue;
        const int x = SampleColumn(f, c, i), y = ValueRow(f, c, v);
        if (have) ref.emplace_back(px, py, x, y);
        px = x;
        py = y;
        have = true;
    }
    const auto want = Pixels(ref, false);

    Recorder plain;
    ASSERT_TRUE(DrawPlot(f, 0, false, nullptr, plain));
    plain.lines.erase(plain.lines.begin());  // baseline
    EXPECT_EQ(Pixels(plain.lines, true), want);
    EXPECT_LE(plain.lines.size(), 2u * (w + 3));

    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    Recorder fast;
    ASSERT_TRUE(DrawPlot(f, 0, false, &s, fast));
    fast.lines.erase(fast.lines.begin());
    EXPECT_EQ(Pixels(fast.lines, true), want);
}

TEST(Plot, MarksOncePerOccupiedPixel) {
    core::TArr_r_d a(1000);
    for (int i = 0; i < 1000; ++i) a.SetRe(i, (i % 2) ? 0.5 : -0.5);
    Recorder r;
    ASSERT_TRUE(DrawPlot(Frame(a, 10, 20), 2, true, nullptr, r));
    // Columns 0..10 (sample 950 rounds to pixel 10), two rows each.
    EXPECT_EQ(r.marks.size(), 22u);
    EXPECT_EQ(r.quads, 11);  // one fill bar per column
}

TEST(Plot, FastStepInSixtyFourBits) {
    EXPECT_EQ(FastStep(1000, 1000, 1000), 5);
    EXPECT_EQ(FastStep(10, 1, 1000), 1);
    // 2^31 samples: (32768 x 2^31 x 5) overflows 32 bits, not 64.
    const int64_t n = int64_t{1} << 31;
    EXPECT_EQ(FastStep(n, n, 1920), (int64_t{32768} * n * 5) / 1920);
    EXPECT_EQ(FastStep(n, n, 0), 1);
    EXPECT_GE(FastStep(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 1), 1);
}

TEST(Plot, VisibleIndexRange) {
    core::TArr_r_d a(100);
    TPlotFrame f = Frame(a, 100, 100);
    int64_t first, last;
    VisibleIndexRange(f, 10, 20, first, last);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(last, 20);
    VisibleIndexRange(f, -50, 500, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 100);
    core::TArr_r_d x(100);
    for (int i = 0; i < 100; ++i) x.SetRe(i, i * 0.5);
    f.xData = &x;
    VisibleIndexRange(f, 10, 20, first, last);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(last, 41);
}

TEST(Plot, DenseMarksWithBlockExtremes) {
    // The block extremes skip only what adds no mark: the same marks as reading every sample.
    const int n = 40000;
    core::TArr_r_d a(n);
    std::mt19937 gen(11);
    std::normal_distribution<double> d(0, 0.3);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i / 2000.0) * 1.5);
    TPlotFrame f = Frame(a, 150, 80);
    f.xlo = 100;
    f.xhi = 39000;
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    for (int style = 2; style < kLineStyleCount; ++style) {
        Recorder all, fast;
        ASSERT_TRUE(DrawPlot(f, style, true, nullptr, all));
        ASSERT_TRUE(DrawPlot(f, style, true, &s, fast));
        std::set<std::tuple<int, int, int>> m1(all.marks.begin(), all.marks.end()), m2(fast.marks.begin(), fast.marks.end());
        EXPECT_EQ(m1, m2) << style;
        EXPECT_EQ(all.marks.size(), fast.marks.size());
        EXPECT_EQ(all.quads, fast.quads);
        EXPECT_GT(m1.size(), 150u);
    }
}

namespace {

// The marks a picture must have: every visible finite sample's (column, row) within 3
// pixels of the box, by the coordinates.
std::set<std::pair<int, int>> WantedMarks(const TPlotFrame& f, const core::TArray& a) {
    const TPlotCoords c = MakeCoords(f);
    std::set<std::pair<int, int>> want;
    for (int64_t i = c.first; i < c.last; ++i) {
        const double v = StyleValue(a, f.style, static_cast<size_t>(i), 0);
        if (!std::isfinite(v)) continue;
        const int y = ValueRow(f, c, v);
        const int x = SampleColumn(f, c, i);
        if (y >= -3 && y <= f.height + 3) want.emplace(f.reversed ? f.width - x : x, y);
    }
    return want;
}

std::set<std::pair<int, int>> DrawnMarks(const TPlotFrame& f, int style, const TBlockSummary& s, size_t* count) {
    Recorder r;
    EXPECT_TRUE(DrawPlot(f, style, false, &s, r));
    std::set<std::pair<int, int>> got;
    for (auto [ms, x, y] : r.marks) got.emplace(x, y);
    *count = r.marks.size();
    return got;
}

}  // namespace

TEST(Plot, RowsBuiltOnSeveralThreads) {
    // Enough blocks for the row sets of a new scale to be built on several threads; a
    // reversed axis too.
    const int n = 1 << 20;
    core::TArr_r_d a(n);
    std::mt19937 gen(9);
    std::normal_distribution<double> d(0, 0.2);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i * 2e-5));
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    TPlotFrame f = Frame(a, 640, 100);
    f.ylo = -1.5;
    f.yhi = 1.5;
    for (bool reversed : {false, true}) {
        f.reversed = reversed;
        f.yhi += 0.25;  // a new scale each time
        size_t count = 0;
        const auto got = DrawnMarks(f, 4, s, &count);
        EXPECT_EQ(got.size(), count) << "a pixel marked twice";
        EXPECT_EQ(got, WantedMarks(f, a)) << reversed;
    }
}

TEST(Plot, KeptBlockRowsFollowTheScale) {
    // One summary over a sequence of redraws, as a box keeps it: the row sets kept from one
    // picture must never leak into a picture at another vertical scale, and a pan or a new
    // width at the same scale must still mark every taken pixel. Expected marks: every
    // visible finite sample's (column, row) within 3 pixels of the box, by the coordinates.
    const int n = 60000;
    core::TArr_r_d a(n);
    std::mt19937 gen(5);
    std::normal_distribution<double> d(0, 0.25);
    for (int i = 0; i < n; ++i) a.SetRe(i, d(gen) + std::sin(i / 2500.0));
    a.SetRe(777, std::nan(""));
    struct Step {
        double xlo, xhi, ylo, yhi;
        int w, h, style;
    };
    const Step steps[] = {
        {0, 60000, -1, 1, 120, 60, gsReal},      // first picture: the rows are built
        {0, 60000, -1, 1, 120, 60, gsReal},      // the same again: all from the kept rows
        {1234, 51234, -1, 1, 120, 60, gsReal},   // panned: other columns, same rows
        {1234, 51234, -1, 1, 97, 60, gsReal},    // narrower
        {1234, 51234, -0.5, 2, 97, 60, gsReal},  // another vertical range
        {1234, 51234, -0.5, 2, 97, 90, gsReal},  // taller box
        {0, 60000, 0, 2, 120, 60, gsAbs},        // another representation
    };
    TBlockSummary s;
    int lastStyle = -1;
    for (const Step& st : steps) {
        TPlotFrame f = Frame(a, st.w, st.h);
        f.xlo = st.xlo;
        f.xhi = st.xhi;
        f.ylo = st.ylo;
        f.yhi = st.yhi;
        f.style = st.style;
        if (st.style != lastStyle) s.Build(&a, st.style, 0);
        lastStyle = st.style;
        const TPlotCoords c = MakeCoords(f);
        std::set<std::pair<int, int>> want;
        for (int64_t i = c.first; i < c.last; ++i) {
            const double v = StyleValue(a, st.style, static_cast<size_t>(i), 0);
            if (!std::isfinite(v)) continue;
            const int y = ValueRow(f, c, v);
            if (y >= -3 && y <= st.h + 3) want.emplace(SampleColumn(f, c, i), y);
        }
        for (int style : {2, 5}) {
            Recorder r;
            ASSERT_TRUE(DrawPlot(f, style, false, &s, r));
            std::set<std::pair<int, int>> got;
            for (auto [ms, x, y] : r.marks) got.emplace(x, y);
            EXPECT_EQ(got.size(), r.marks.size()) << "a pixel marked twice";
            EXPECT_EQ(got, want) << st.xlo << " " << st.w << "x" << st.h << " " << st.ylo << " style " << style;
        }
    }
}

TEST(Plot, RecordBlockPicturesEqualThePlainPass) {
    // A block read from a record laid out by hand (eight channels, long enough for the
    // extremes to be built on several threads and the read to go on several threads too):
    // in every line style, filled or not, whole and zoomed, the picture from the block
    // extremes is the one the plain pass over every sample draws.
    const int64_t s = (int64_t{1} << 21) + 1234;
    records::TQDBHeader h = rectest::MakeHeader(1, 8, static_cast<int32_t>(s));
    std::vector<uint8_t> bytes(static_cast<size_t>(512 + 8 * s * 4));
    records::EncodeHeader(h, bytes.data());
    for (int64_t i = 0; i < s; ++i)
        for (int ch = 0; ch < 8; ++ch) {
            // A slow swing per channel with a fast ripple and a spike every 100,003 samples.
            const double swing = std::sin(static_cast<double>(i) * (3e-6 * (ch + 1))) * 4e6;
            const int32_t c = static_cast<int32_t>(swing) + static_cast<int32_t>((i * 7919 + ch) % 4001) - 2000 +
                              (i % 100003 == 5 ? 3000000 : 0);
            rectest::Put32(bytes, static_cast<size_t>(512 + (i * 8 + ch) * 4), static_cast<uint32_t>(c));
        }
    const QString path = rectest::ScratchFile(QStringLiteral("pictures.zdb"));
    rectest::WriteFile(path, bytes);
    bytes = {};
    records::TZDBFile file(path, records::fmOpenRead);
    std::vector<std::unique_ptr<core::TArr_r_d>> arrays;
    std::vector<core::TArray*> ptrs;
    for (int ch = 0; ch < 8; ++ch) {
        arrays.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(s)));
        ptrs.push_back(arrays.back().get());
    }
    file.ReadChannels(ptrs, false, 0);
    for (int ch : {0, 5}) {
        const core::TArr_r_d& a = *arrays[static_cast<size_t>(ch)];
        TBlockSummary sum;
        sum.Build(&a, gsReal, 0);
        double lo = 0, hi = 0;
        ASSERT_TRUE(StyleRange(&a, gsReal, 0, s, 0, lo, hi));
        TPlotFrame f = Frame(a, 700, 90);
        f.ylo = lo;
        f.yhi = hi;
        for (bool zoomed : {false, true}) {
            f.xlo = zoomed ? 0.3 * static_cast<double>(s) : 0;
            f.xhi = zoomed ? 0.31 * static_cast<double>(s) : static_cast<double>(s);
            for (int style = 0; style < kLineStyleCount; ++style)
                for (bool fill : {false, true}) {
                    Recorder plain, fast;
                    ASSERT_TRUE(DrawPlot(f, style, fill, nullptr, plain));
                    ASSERT_TRUE(DrawPlot(f, style, fill, &sum, fast));
                    EXPECT_EQ(plain.lines, fast.lines) << ch << " " << zoomed << " " << style << " " << fill;
                    std::multiset<std::tuple<int, int, int>> m1(plain.marks.begin(), plain.marks.end()),
                        m2(fast.marks.begin(), fast.marks.end());
                    EXPECT_EQ(m1, m2) << ch << " " << zoomed << " " << style << " " << fill;
                    EXPECT_EQ(plain.quads, fast.quads);
                }
        }
    }
    QFile::remove(path);
}
