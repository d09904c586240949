#include "graphs/trace_summary.h"

#include "graphs/graph_styles.h"
#include "core/part_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace graphs {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Below this many samples a second thread costs more than it saves.
constexpr int64_t kParallelSamples = int64_t{1} << 20;
struct TRaw {
    double sum, sumSq, lo, hi;
};

#if defined(__x86_64__) && defined(__GNUC__)
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// BlockRaw below, eight lanes in two vectors: the same arithmetic lane for lane, so the
// result is the plain loop's to the last bit.
template <class T>
__attribute__((target("avx2"))) TRaw BlockRawAvx2(const T* p, int64_t n) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, q0 = s0, q1 = s0;
    __m256d l0 = _mm256_set1_pd(kInf), l1 = l0, h0 = _mm256_set1_pd(-kInf), h1 = h0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256d a, b;
        if constexpr (std::is_same_v<T, float>) {
            a = _mm256_cvtps_pd(_mm_loadu_ps(p + i));
            b = _mm256_cvtps_pd(_mm_loadu_ps(p + i + 4));
        } else {
            a = _mm256_loadu_pd(p + i);
            b = _mm256_loadu_pd(p + i + 4);
        }
        s0 = _mm256_add_pd(s0, a);
        s1 = _mm256_add_pd(s1, b);
        q0 = _mm256_add_pd(q0, _mm256_mul_pd(a, a));
        q1 = _mm256_add_pd(q1, _mm256_mul_pd(b, b));
        // (v < lo) ? v : lo, a NaN v keeping lo, as the plain loop's select.
        l0 = _mm256_min_pd(a, l0);
        l1 = _mm256_min_pd(b, l1);
        h0 = _mm256_max_pd(a, h0);
        h1 = _mm256_max_pd(b, h1);
    }
    alignas(32) double s[8], q[8], lo[8], hi[8];
    _mm256_store_pd(s, s0);
    _mm256_store_pd(s + 4, s1);
    _mm256_store_pd(q, q0);
    _mm256_store_pd(q + 4, q1);
    _mm256_store_pd(lo, l0);
    _mm256_store_pd(lo + 4, l1);
    _mm256_store_pd(hi, h0);
    _mm256_store_pd(hi + 4, h1);
    for (; i < n; ++i) {
        const double v = p[i];
        s[0] += v;
        q[0] += v * v;
        lo[0] = v < lo[0] ? v : lo[0];
        hi[0] = v > hi[0] ? v : hi[0];
    }
    TRaw r{0, 0, kInf, -kInf};
    for (int k = 0; k < 8; ++k) {
        r.sum += s[k];
        r.sumSq += q[k];
        r.lo = lo[k] < r.lo ? lo[k] : r.lo;
        r.hi = hi[k] > r.hi ? hi[k] : r.hi;
    }
    return r;
}
#endif

// One block of at most kFine values: eight running sums side by side, so that the adds do
// not wait on each other; the extremes by compare and select (a NaN takes no part in them,
// it shows in the sum).
template <class T>
TRaw BlockRaw(const T* __restrict p, int64_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HaveAvx2()) return BlockRawAvx2(p, n);
#endif
    double s[8] = {}, q[8] = {}, lo[8], hi[8];
    for (int k = 0; k < 8; ++k) {
        lo[k] = kInf;
        hi[k] = -kInf;
    }
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            const double v = p[i + k];
            s[k] += v;
            q[k] += v * v;
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    for (; i < n; ++i) {
        const double v = p[i];
        s[0] += v;
        q[0] += v * v;
        lo[0] = v < lo[0] ? v : lo[0];
        hi[0] = v > hi[0] ? v : hi[0];
    }
    TRaw r{0, 0, kInf, -kInf};
    for (int k = 0; k < 8; ++k) {
        r.sum += s[k];
        r.sumSq += q[k];
        r.lo = lo[k] < r.lo ? lo[k] : r.lo;
        r.hi = hi[k] > r.hi ? hi[k] : r.hi;
    }
    return r;
}

// The extremes of the finite values alone (a block that holds others: rare).
template <class T>
void FiniteExtremes(const T* p, int64_t n, double& lo, double& hi) {
    lo = kInf;
    hi = -kInf;
    for (int64_t i = 0; i < n; ++i) {
        const double v = p[i];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

}  // namespace

void TTraceSummary::Clear() {
    data_ = nullptr;
    n_ = 0;
    fine_.clear();
    coarse_.clear();
}

void TTraceSummary::Add(TTraceStats& s, const TBlock& b, int64_t count) {
    s.count += count;
    s.sum += b.sum;
    s.sumSq += b.sumSq;
    s.lo = std::min(s.lo, b.lo);
    s.hi = std::max(s.hi, b.hi);
    s.allFinite = s.allFinite && b.finite;
}

namespace {

// Fills fine blocks [coarseFirst x 16, ...) and coarse blocks [coarseFirst, coarseLast).
template <class T, class Block>
void FillBlocks(const T* p, int64_t n, int64_t coarseFirst, int64_t coarseLast, Block* fine, Block* coarse) {
    constexpr int64_t kFine = TTraceSummary::kFine, kPer = TTraceSummary::kCoarse / TTraceSummary::kFine;
    const int64_t fineCount = (n + kFine - 1) / kFine;
    for (int64_t c = coarseFirst; c < coarseLast; ++c) {
        Block total{0, 0, kInf, -kInf, true};
        const int64_t f1 = std::min(fineCount, (c + 1) * kPer);
        for (int64_t f = c * kPer; f < f1; ++f) {
            const int64_t a = f * kFine, m = std::min(n, a + kFine) - a;
            const TRaw r = BlockRaw(p + a, m);
            Block b{r.sum, r.sumSq, r.lo, r.hi, !std::isnan(r.sum) && std::isfinite(r.lo) && std::isfinite(r.hi)};
            if (!b.finite) FiniteExtremes(p + a, m, b.lo, b.hi);
            fine[f] = b;
            total.sum += b.sum;
            total.sumSq += b.sumSq;
            total.lo = std::min(total.lo, b.lo);
            total.hi = std::max(total.hi, b.hi);
            total.finite = total.finite && b.finite;
        }
        coarse[c] = total;
    }
}

}  // namespace

void TTraceSummary::Build(const core::TArray* data, int maxThreads) {
    Clear();
    if (!data) return;
    const double* d = data->ElementsAs<double>();
    const float* f = data->ElementsAs<float>();
    if (!d && !f) return;
    const int64_t n = static_cast<int64_t>(data->GetCount());
    data_ = data;
    n_ = n;
    fine_.resize(static_cast<size_t>((n + kFine - 1) / kFine));
    coarse_.resize(static_cast<size_t>((n + kCoarse - 1) / kCoarse));
    const int64_t coarse = static_cast<int64_t>(coarse_.size());
    auto work = [this, d, f, n](int64_t a, int64_t b) {
        if (d)
            FillBlocks(d, n, a, b, fine_.data(), coarse_.data());
        else
            FillBlocks(f, n, a, b, fine_.data(), coarse_.data());
    };
    const int64_t threads = std::min<int64_t>(core::PartThreads(), maxThreads);
    if (n < kParallelSamples || threads <= 1) {
        work(0, coarse);
        return;
    }
    // Each part its own run of coarse blocks and the fine blocks inside them, a quarter of a
    // million samples or more, taken by whichever thread is free: one that the system sets
    // aside on a busy machine holds up only its part.
    const int64_t parts = std::clamp<int64_t>(n / (kParallelSamples / 4), 2, 4 * threads);
    const int64_t share = (coarse + parts - 1) / parts;
    core::RunParts(static_cast<int>(parts), [&](int t) {
        const int64_t a = t * share, b = std::min(coarse, a + share);
        if (a < b) work(a, b);
    });
}

void TTraceSummary::BuildAll(std::vector<TTraceSummary>& summaries, const std::vector<const core::TArray*>& arrays) {
    summaries.resize(arrays.size());
    int64_t total = 0;
    for (const core::TArray* a : arrays) total += a ? static_cast<int64_t>(a->GetCount()) : 0;
    const size_t threads = static_cast<size_t>(core::PartThreads());
    if (threads <= 1 || arrays.size() < threads || total < kParallelSamples) {
        // Fewer arrays than threads: each long one splits between the threads of its own build.
        for (size_t i = 0; i < arrays.size(); ++i) summaries[i].Build(arrays[i]);
        return;
    }
    // Whole arrays as the parts (each summary written by one part only).
    core::RunParts(static_cast<int>(arrays.size()), [&](int i) {
        summaries[static_cast<size_t>(i)].Build(arrays[static_cast<size_t>(i)], 1);
    });
}

TTraceStats TTraceSummary::Scan(int64_t first, int64_t last) const {
    TTraceStats s;
    s.lo = kInf;
    s.hi = -kInf;
    if (last <= first) return s;
    auto scan = [&](const auto* p) {
        for (int64_t i = first; i < last; ++i) {
            const double v = p[i];
            s.sum += v;
            s.sumSq += v * v;
            if (!std::isfinite(v)) {
                s.allFinite = false;
                continue;
            }
            s.lo = std::min(s.lo, v);
            s.hi = std::max(s.hi, v);
        }
    };
    if (const double* d = data_->ElementsAs<double>())
        scan(d);
    else
        scan(data_->ElementsAs<float>());
    s.count = last - first;
    return s;
}

TTraceStats TTraceSummary::Range(int64_t first, int64_t last) const {
    TTraceStats s;
    s.lo = kInf;
    s.hi = -kInf;
    if (!data_) return s;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n_);
    if (last <= first) return s;
    const int64_t f0 = (first + kFine - 1) / kFine * kFine, f1 = last / kFine * kFine;
    if (f0 >= f1) return Scan(first, last);
    auto merge = [&s](const TTraceStats& t) {
        s.count += t.count;
        s.sum += t.sum;
        s.sumSq += t.sumSq;
        s.lo = std::min(s.lo, t.lo);
        s.hi = std::max(s.hi, t.hi);
        s.allFinite = s.allFinite && t.allFinite;
    };
    merge(Scan(first, f0));
    const int64_t c0 = std::min(f1, (f0 + kCoarse - 1) / kCoarse * kCoarse);
    const int64_t c1 = std::max(c0, f1 / kCoarse * kCoarse);
    for (int64_t i = f0; i < c0; i += kFine) Add(s, fine_[static_cast<size_t>(i / kFine)], kFine);
    for (int64_t i = c0; i < c1; i += kCoarse) Add(s, coarse_[static_cast<size_t>(i / kCoarse)], kCoarse);
    for (int64_t i = c1; i < f1; i += kFine) Add(s, fine_[static_cast<size_t>(i / kFine)], kFine);
    merge(Scan(f1, last));
    return s;
}

bool AmplitudeDeviationPlain(const core::TArray& data, int64_t first, int64_t last, double& deviation) {
    first = std::max<int64_t>(first, 0);
    last = std::min(last, static_cast<int64_t>(data.GetCount()));
    if (last <= first) return false;
    // The same arithmetic in the same order whatever the array: straight from the elements
    // of the plain ones.
    auto pass = [&](auto value) {
        double sum = 0;
        for (int64_t i = first; i < last; ++i) sum += value(i);
        const double mean = sum / static_cast<double>(last - first);
        double m = std::numeric_limits<double>::denorm_min();
        for (int64_t i = first; i < last; ++i) m = std::max(m, std::fabs(value(i) - mean));
        deviation = m;
    };
    if (const double* d = data.ElementsAs<double>())
        pass([d](int64_t i) { return d[i]; });
    else if (const float* f = data.ElementsAs<float>())
        pass([f](int64_t i) { return static_cast<double>(f[i]); });
    else
        pass([&data](int64_t i) { return data.GetRe(static_cast<size_t>(i)); });
    return true;
}

bool AmplitudeDeviation(const core::TArray& data, const TTraceSummary* summary, int64_t first, int64_t last,
                        double& deviation) {
    if (!summary || !summary->For(&data)) return AmplitudeDeviationPlain(data, first, last, deviation);
    const TTraceStats s = summary->Range(first, last);
    if (s.count == 0) return false;
    // Values that are not finite (or a sum beyond the doubles) take the plain pass, which
    // decides what becomes of them.
    if (!s.allFinite || !std::isfinite(s.sum)) return AmplitudeDeviationPlain(data, first, last, deviation);
    const double mean = s.sum / static_cast<double>(s.count);
    // |x - mean| is largest at one of the extremes: the pass's result exactly.
    double m = std::numeric_limits<double>::denorm_min();
    m = std::max(m, std::fabs(s.hi - mean));
    m = std::max(m, std::fabs(s.lo - mean));
    deviation = m;
    return true;
}

bool SummaryInitialRange(const TTraceSummary& summary, int64_t count, int style, double reference, double& min,
                         double& max) {
    (void)reference;
    if (style != gsReal && style != gsImag && style != gsAbs && style != gsAbsSqr && style != gsFaze) return false;
    const TTraceStats s = summary.Range(0, count);
    if (s.count != count) return false;
    // The largest magnitude of the finite values; 1 when there is none.
    const double m = s.lo > s.hi ? 1 : std::max(std::fabs(s.lo), std::fabs(s.hi));
    switch (style) {
    case gsReal:
    case gsImag: min = -m; max = m; break;
    case gsAbs: min = 0; max = m; break;
    case gsAbsSqr: min = 0; max = m * m; break;
    default: min = -180; max = 180; break;
    }
    if (!std::isfinite(min) || !std::isfinite(max)) {
        min = -1;
        max = 1;
    }
    return true;
}

}  // namespace graphs
