#include "graphs/plot_geometry.h"

#include "graphs/graph_styles.h"
#include "core/part_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace graphs {

namespace {

constexpr double kPixelLimit = 1 << 22;

// Nearest integer, halves to even (as nearbyint in the default rounding mode), without a
// library call: below 2^51 adding and taking away 1.5 x 2^52 leaves the rounded value.
inline double RoundEven(double v) {
    constexpr double kMagic = 6755399441055744.0;
    return (v + kMagic) - kMagic;
}

int Pix(double v) {
    if (!(v > -kPixelLimit)) return std::isnan(v) ? 0 : -static_cast<int>(kPixelLimit);
    if (!(v < kPixelLimit)) return static_cast<int>(kPixelLimit);
    return static_cast<int>(RoundEven(v));
}

int64_t ToIndex(double v, int64_t lo, int64_t hi) {
    if (std::isnan(v)) return lo;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

// Fast access to the values of the usual arrays in the usual representation.
struct TValues {
    const core::TArray& a;
    int style;
    double ref;
    const double* d = nullptr;
    const float* f = nullptr;
    TValues(const core::TArray& arr, int s, double r) : a(arr), style(s), ref(r) {
        if (style == gsReal) {
            d = a.ElementsAs<double>();
            f = a.ElementsAs<float>();
        }
    }
    double operator()(int64_t i) const {
        if (d) return d[i];
        if (f) return f[i];
        return StyleValue(a, style, static_cast<size_t>(i), ref);
    }
};

// The slots of up to 256 rows (row y at y + 4, rows beyond the box, NaN and infinities in
// the two outer slots): plain compare-and-select arithmetic, apart from the scattered
// stores, so that it vectorises; also built for wider vector units, chosen at load.
// Not under the thread sanitizer: the loader runs a clone's chooser before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZGRAPH_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZGRAPH_VECTOR_CLONES
#endif
ZGRAPH_VECTOR_CLONES void RowSlots(const double* __restrict d, int m, double yhi, double sy, double low, double high,
                                   int* __restrict out) {
    constexpr double kMagic = 6755399441055744.0;
    for (int k = 0; k < m; ++k) {
        double r = ((yhi - d[k]) * sy + kMagic) - kMagic;
        r = r > low ? r : low;  // NaN fails the test and goes to the outer slot
        r = r < high ? r : high;
        out[k] = static_cast<int>(r) + 4;
    }
}

// The rows of n values into byte slots: the loop every mark picture of a long trace ends
// in. Plain stores, so that samples falling into one word do not wait on each other.
void OccupyRows(const double* d, int64_t n, double yhi, double sy, int rows, uint8_t* occ) {
    constexpr int kPiece = 256;
    int slot[kPiece];
    for (int64_t k0 = 0; k0 < n; k0 += kPiece) {
        const int m = static_cast<int>(std::min<int64_t>(kPiece, n - k0));
        RowSlots(d + k0, m, yhi, sy, -4, rows - 3, slot);
        for (int k = 0; k < m; ++k) occ[slot[k]] = 1;
    }
}

// Byte slots (0 or 1, words x 64 of them) into the bits of a row set, clearing the bytes.
void PackSlots(uint8_t* occ, int words, uint64_t* bits) {
    for (int w = 0; w < words; ++w) {
        uint64_t word = 0;
        for (int g = 0; g < 8; ++g) {
            uint8_t* p = occ + w * 64 + g * 8;
            uint64_t x;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&x, p, 8);
            } else {
                x = 0;
                for (int i = 0; i < 8; ++i) x |= uint64_t{p[i]} << (8 * i);
            }
            // Bytes of 0 or 1: the multiply gathers byte i's low bit into bit 56 + i.
            word |= ((x * 0x0102040810204080ull) >> 56) << (g * 8);
            std::memset(p, 0, 8);
        }
        bits[w] |= word;
    }
}

// The slot of a row as RowSlots puts it.
inline int RowSlot(int y, int rows) { return y < -3 ? 0 : y >= rows - 3 ? rows + 1 : y + 4; }

// Row set of the values [from, to) of any array and representation (non-finite ones take
// no row).
void OccupyRowBits(const TValues& val, double yhi, double sy, int64_t from, int64_t to, int rows, uint64_t* bits) {
    if (val.d) {
        thread_local std::vector<uint8_t> occ;
        const int words = TBlockSummary::RowWords(rows);
        occ.resize(static_cast<size_t>(words) * 64);
        OccupyRows(val.d + from, to - from, yhi, sy, rows, occ.data());
        PackSlots(occ.data(), words, bits);
        return;
    }
    for (int64_t k = from; k < to; ++k) {
        const double v = val(k);
        if (!std::isfinite(v)) continue;
        const int s = RowSlot(Pix((yhi - v) * sy), rows);
        bits[s >> 6] |= uint64_t{1} << (s & 63);
    }
}

struct TFillQuad {
    int x[4], y[4];
};

// Turns runs of samples that share a pixel column into strokes.
class TEmitter {
public:
    TEmitter(TPlotSink& sink, int lineStyle, bool fill, int width, int baseline, bool reversed)
        : sink_(sink), style_(lineStyle), fill_(fill), w_(width), b_(baseline), reversed_(reversed) {}

    int Mirror(int col) const { return reversed_ ? w_ - col : col; }

    void Run(int col, int firstY, int lastY, int minY, int maxY) {
        const int x = Mirror(col);
        if (!started_) {
            started_ = true;
            prevX_ = reversed_ ? w_ : 0;
            prevY_ = firstY;
        }
        const int lo = std::min(b_, minY), hi = std::max(b_, maxY);
        if (style_ == 0) {
            sink_.Line(prevX_, prevY_, x, firstY);
            sink_.Line(x, minY, x, maxY);
            if (fill_) {
                fills_.push_back({{prevX_, x, x, prevX_}, {b_, b_, firstY, prevY_}});
                fills_.push_back({{x, x, x, x}, {lo, lo, hi, hi}});
            }
        } else if (style_ == 1) {
            sink_.Line(x, lo, x, hi);
            if (fill_) fills_.push_back({{x, x, x, x}, {lo, lo, hi, hi}});
        } else if (fill_) {
            fills_.push_back({{x - 1, x + 1, x + 1, x - 1}, {lo, lo, hi, hi}});
        }
        prevX_ = x;
        prevY_ = lastY;
    }

    void Finish() {
        for (const TFillQuad& q : fills_) sink_.Quad(q.x, q.y);
        fills_.clear();
    }

private:
    TPlotSink& sink_;
    int style_;
    bool fill_;
    int w_, b_;
    bool reversed_;
    bool started_ = false;
    int prevX_ = 0, prevY_ = 0;
    std::vector<TFillQuad> fills_;
};

}  // namespace

TPlotCoords MakeCoords(const TPlotFrame& f) {
    TPlotCoords c;
    if (!f.data || f.width <= 0 || f.height <= 0) return c;
    const double xs = f.xhi - f.xlo, ys = f.yhi - f.ylo;
    if (!std::isfinite(xs) || !std::isfinite(ys) || !(xs > 0) || !(ys > 0)) return c;
    c.count = static_cast<int64_t>(f.data->GetCount());
    c.sx = f.width / xs;
    c.sy = f.height / ys;
    const double full = f.xFullMax - f.xFullMin;
    c.xStep = c.count > 0 && std::isfinite(full) ? full / static_cast<double>(c.count) : 0;
    if (!std::isfinite(c.sx) || !std::isfinite(c.sy)) return c;
    c.baseline = f.style == gsAbsDB ? f.height : Pix(f.yhi * c.sy);
    VisibleIndexRange(f, f.xlo, f.xhi, c.first, c.last);
    c.valid = true;
    return c;
}

void VisibleIndexRange(const TPlotFrame& f, double min, double max, int64_t& first, int64_t& last) {
    const int64_t n = f.data ? static_cast<int64_t>(f.data->GetCount()) : 0;
    first = 0;
    last = n;
    if (n == 0) return;
    if (f.xData) {
        const int64_t nx = std::min<int64_t>(n, static_cast<int64_t>(f.xData->GetCount()));
        int64_t a = 0;
        while (a < nx && !(f.xData->GetRe(static_cast<size_t>(a)) >= min)) ++a;
        int64_t b = nx;
        while (b > a && !(f.xData->GetRe(static_cast<size_t>(b - 1)) <= max)) --b;
        first = a;
        last = b;
        return;
    }
    const double full = f.xFullMax - f.xFullMin;
    const double step = full / static_cast<double>(n);
    if (!std::isfinite(step) || !(step > 0)) return;
    first = ToIndex(std::nearbyint((min - f.xFullMin) / step), 0, n);
    last = n - ToIndex(std::nearbyint((f.xFullMax - max) / step), 0, n);
    if (last < first) last = first;
}

double XValue(const TPlotFrame& f, const TPlotCoords& c, int64_t i) {
    if (f.xData && i < static_cast<int64_t>(f.xData->GetCount())) return f.xData->GetRe(static_cast<size_t>(i));
    return static_cast<double>(i) * c.xStep + f.xFullMin;
}

int SampleColumn(const TPlotFrame& f, const TPlotCoords& c, int64_t i) { return Pix((XValue(f, c, i) - f.xlo) * c.sx); }

int ValueRow(const TPlotFrame& f, const TPlotCoords& c, double v) { return Pix((f.yhi - v) * c.sy); }

namespace {

// Extremes of the finite values of one block of a plain array: eight lanes of compare and
// select side by side (a NaN fails both tests, infinities are kept out), so that it
// vectorises.
template <class T>
void PlainBlockExtremesScalar(const T* __restrict p, int64_t n, double& lo, double& hi);

#if defined(__x86_64__) && defined(__GNUC__)
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Extremes of the finite values of p[0 .. n), four at a time: a value that is not finite
// becomes the neutral bound before it meets the running ones.
template <class T>
__attribute__((target("avx2"))) void ExtremesAvx2(const T* p, int64_t n, double& lo, double& hi) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const __m256d inf = _mm256_set1_pd(kInf), ninf = _mm256_set1_pd(-kInf);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m256d l = inf, h = ninf;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d v;
        if constexpr (std::is_same_v<T, float>)
            v = _mm256_cvtps_pd(_mm_loadu_ps(p + i));
        else
            v = _mm256_loadu_pd(p + i);
        const __m256d fin = _mm256_cmp_pd(_mm256_and_pd(v, absMask), inf, _CMP_LT_OQ);
        l = _mm256_min_pd(l, _mm256_blendv_pd(inf, v, fin));
        h = _mm256_max_pd(h, _mm256_blendv_pd(ninf, v, fin));
    }
    // Across the lanes in registers.
    __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(l), _mm256_extractf128_pd(l, 1));
    __m128d h2 = _mm_max_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1));
    l2 = _mm_min_sd(l2, _mm_unpackhi_pd(l2, l2));
    h2 = _mm_max_sd(h2, _mm_unpackhi_pd(h2, h2));
    lo = _mm_cvtsd_f64(l2);
    hi = _mm_cvtsd_f64(h2);
    for (; i < n; ++i) {
        const double v = p[i];
        if (!(std::fabs(v) < kInf)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}
#endif

template <class T>
void PlainBlockExtremes(const T* __restrict p, int64_t n, double& lo, double& hi) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HaveAvx2()) {
        ExtremesAvx2(p, n, lo, hi);
        return;
    }
#endif
    PlainBlockExtremesScalar(p, n, lo, hi);
}

template <class T>
void PlainBlockExtremesScalar(const T* __restrict p, int64_t n, double& lo, double& hi) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double l[8], h[8];
    for (int k = 0; k < 8; ++k) {
        l[k] = kInf;
        h[k] = -kInf;
    }
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            const double v = p[i + k];
            // Finite values only (NaN and the infinities fail the first test), without a
            // branch, so that it vectorises.
            const bool finite = std::fabs(v) < kInf;
            l[k] = finite & (v < l[k]) ? v : l[k];
            h[k] = finite & (v > h[k]) ? v : h[k];
        }
    for (; i < n; ++i) {
        const double v = p[i];
        const bool finite = std::fabs(v) < kInf;
        l[0] = finite & (v < l[0]) ? v : l[0];
        h[0] = finite & (v > h[0]) ? v : h[0];
    }
    lo = kInf;
    hi = -kInf;
    for (int k = 0; k < 8; ++k) {
        lo = l[k] < lo ? l[k] : lo;
        hi = h[k] > hi ? h[k] : hi;
    }
}

}  // namespace

namespace {


// A block of a plain array: the extremes of its pieces of kPiece samples and of the whole.
template <class T>
void PlainBlockPieces(const T* __restrict p, int64_t n, double* __restrict pieceLo, double* __restrict pieceHi,
                      double& lo, double& hi) {
    constexpr int64_t kPiece = TBlockSummary::kPiece;
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (int64_t a = 0, k = 0; a < n; a += kPiece, ++k) {
        double pl, ph;
        PlainBlockExtremes(p + a, std::min(kPiece, n - a), pl, ph);
        pieceLo[k] = pl;
        pieceHi[k] = ph;
        lo = std::min(lo, pl);
        hi = std::max(hi, ph);
    }
}

}  // namespace

void TBlockSummary::Build(const core::TArray* data, int style, double reference) {
    Clear();
    data_ = data;
    style_ = style;
    reference_ = reference;
    count_ = data ? static_cast<int64_t>(data->GetCount()) : 0;
}

void TBlockSummary::BuildExtremes(bool withRows, int64_t rowFirst, int64_t rowLast, int rows) const {
    built_ = true;
    const int64_t n = count_;
    const TValues val(*data_, style_, reference_);
    const int64_t blocks = Blocks();
    mins_.resize(static_cast<size_t>(blocks));
    maxs_.resize(static_cast<size_t>(blocks));
    // The plain arrays also keep the extremes of each piece of a block, for the partial
    // blocks at the ends of a column.
    const bool plain = val.d || val.f;
    const int64_t pieces = plain ? (n + kPiece - 1) / kPiece : 0;
    pieceMins_.resize(static_cast<size_t>(pieces));
    pieceMaxs_.resize(static_cast<size_t>(pieces));
    // Blocks [a, b): each thread writes the extremes, pieces and row sets of its own blocks
    // only, while the block's samples are in the processor's cache.
    auto work = [this, &val, n, withRows, rowFirst, rowLast, rows](int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k) {
            double lo, hi;
            const int64_t s = k * kBlock, m = std::min(n, s + kBlock) - s;
            if (val.d) {
                PlainBlockPieces(val.d + s, m, pieceMins_.data() + s / kPiece, pieceMaxs_.data() + s / kPiece, lo, hi);
            } else if (val.f) {
                PlainBlockPieces(val.f + s, m, pieceMins_.data() + s / kPiece, pieceMaxs_.data() + s / kPiece, lo, hi);
            } else {
                lo = std::numeric_limits<double>::infinity();
                hi = -lo;
                for (int64_t i = s; i < s + m; ++i) {
                    const double v = val(i);
                    // NaN fails both comparisons; infinities are dropped below.
                    if (v < lo && v > -std::numeric_limits<double>::infinity()) lo = v;
                    if (v > hi && v < std::numeric_limits<double>::infinity()) hi = v;
                }
            }
            mins_[static_cast<size_t>(k)] = lo;
            maxs_[static_cast<size_t>(k)] = hi;
            if (withRows && k >= rowFirst && k < rowLast && !rowBuilt_[static_cast<size_t>(k)]) BuildRows(k, rows);
        }
    };
    // A long trace's first picture: the pass on a few threads (a million samples and more
    // each; below that a thread costs more than it saves).
    constexpr int64_t kParallelSamples = int64_t{1} << 20;
    if (n < 2 * kParallelSamples || core::PartThreads() < 2) {
        work(0, blocks);
        return;
    }
    // Parts of a quarter of a million samples or more, taken by whichever thread is free:
    // one that the system sets aside on a busy machine holds up only its part.
    const int64_t parts = std::clamp<int64_t>(n / (kParallelSamples / 4), 2, 4 * core::PartThreads());
    const int64_t share = (blocks + parts - 1) / parts;
    core::RunParts(static_cast<int>(parts), [&](int t) {
        const int64_t a = t * share, b = std::min(blocks, a + share);
        if (a < b) work(a, b);
    });
}

bool TBlockSummary::Matches(const core::TArray* data, int style, double reference, uint64_t generation) const {
    return data && data == data_ && style == style_ && reference == reference_ && generation == generation_ &&
           count_ == static_cast<int64_t>(data->GetCount());
}

bool TBlockSummary::RowsFor(double yhi, double sy, int rows) const {
    if (!data_ || rows < 1) return false;
    if (rowRows_ == rows && rowYhi_ == yhi && rowSy_ == sy) return true;
    ResetRows();
    const size_t words = static_cast<size_t>(RowWords(rows));
    const size_t blocks = static_cast<size_t>(Blocks());
    if (blocks > kRowCacheBytes / (words * sizeof(uint64_t))) return false;
    rowBits_.assign(blocks * words, 0);
    rowBuilt_.assign(blocks, 0);
    rowRows_ = rows;
    rowYhi_ = yhi;
    rowSy_ = sy;
    return true;
}

void TBlockSummary::BuildRows(int64_t block, int rows) const {
    const size_t words = static_cast<size_t>(RowWords(rows));
    const int64_t n = static_cast<int64_t>(data_->GetCount());
    const TValues val(*data_, style_, reference_);
    OccupyRowBits(val, rowYhi_, rowSy_, block * kBlock, std::min(n, (block + 1) * kBlock), rows,
                  rowBits_.data() + static_cast<size_t>(block) * words);
    rowBuilt_[static_cast<size_t>(block)] = 1;
}

const uint64_t* TBlockSummary::BlockRows(int64_t block, double yhi, double sy, int rows) const {
    if (block < 0 || block >= Blocks() || !RowsFor(yhi, sy, rows)) return nullptr;
    if (!rowBuilt_[static_cast<size_t>(block)]) BuildRows(block, rows);
    return rowBits_.data() + static_cast<size_t>(block) * static_cast<size_t>(RowWords(rows));
}

void TBlockSummary::PrepareRows(int64_t first, int64_t last, double yhi, double sy, int rows) const {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, Blocks());
    if (!built_ && data_) {
        // The first picture of the data: the extremes and the rows in the one pass.
        const bool kept = RowsFor(yhi, sy, rows);
        BuildExtremes(kept, first, last, rows);
        return;
    }
    // Below this many blocks (a quarter of a million samples) threads do not pay.
    constexpr int64_t kParallelBlocks = 1024;
    if (last - first < kParallelBlocks || !RowsFor(yhi, sy, rows)) return;
    int64_t missing = 0;
    for (int64_t k = first; k < last; ++k) missing += !rowBuilt_[static_cast<size_t>(k)];
    if (missing < kParallelBlocks) return;
    // Each part its own run of blocks: the row sets and built marks it writes are its own.
    auto work = [this, rows](int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k)
            if (!rowBuilt_[static_cast<size_t>(k)]) BuildRows(k, rows);
    };
    const int64_t parts = std::clamp<int64_t>(missing / (kParallelBlocks / 4), 1, 4 * core::PartThreads());
    const int64_t share = (last - first + parts - 1) / parts;
    core::RunParts(static_cast<int>(parts), [&](int t) {
        const int64_t a = first + t * share, b = std::min(last, a + share);
        if (a < b) work(a, b);
    });
}

bool TBlockSummary::BlockMinMax(int64_t block, double& lo, double& hi) const {
    EnsureExtremes();
    if (block < 0 || block >= static_cast<int64_t>(mins_.size())) return false;
    lo = mins_[static_cast<size_t>(block)];
    hi = maxs_[static_cast<size_t>(block)];
    return lo <= hi;
}

bool TBlockSummary::MinMax(const core::TArray& data, int64_t first, int64_t last, double& lo, double& hi) const {
    EnsureExtremes();
    const TValues val(data, style_, reference_);
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    auto scan = [&](int64_t a, int64_t b) {
        if (b <= a) return;
        // The partial blocks at the ends of a column: the blocks' own loop where it applies.
        if (val.d || val.f) {
            double l, h;
            if (val.d)
                PlainBlockExtremes(val.d + a, b - a, l, h);
            else
                PlainBlockExtremes(val.f + a, b - a, l, h);
            lo = std::min(lo, l);
            hi = std::max(hi, h);
            return;
        }
        for (int64_t i = a; i < b; ++i) {
            const double v = val(i);
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    // Whole blocks from their extremes, the partial ones at the ends from the extremes of
    // their pieces, and at most a piece at each end from the samples.
    const int64_t p0 = (first + kPiece - 1) / kPiece, p1 = last / kPiece;
    const bool pieces = pieceMins_.size() == (static_cast<size_t>(data.GetCount()) + kPiece - 1) / kPiece;
    if (!pieces || p0 >= p1) {
        const int64_t b0 = (first + kBlock - 1) / kBlock, b1 = last / kBlock;
        if (b0 >= b1) {
            scan(first, last);
        } else {
            scan(first, b0 * kBlock);
            for (int64_t k = b0; k < b1; ++k) {
                lo = std::min(lo, mins_[static_cast<size_t>(k)]);
                hi = std::max(hi, maxs_[static_cast<size_t>(k)]);
            }
            scan(b1 * kBlock, last);
        }
        return lo <= hi;
    }
    constexpr int64_t kPer = kBlock / kPiece;
    auto piecesOf = [&](int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k) {
            lo = std::min(lo, pieceMins_[static_cast<size_t>(k)]);
            hi = std::max(hi, pieceMaxs_[static_cast<size_t>(k)]);
        }
    };
    scan(first, p0 * kPiece);
    const int64_t b0 = std::min(p1, (p0 + kPer - 1) / kPer * kPer) / kPer;  // first whole block
    const int64_t b1 = std::max(b0 * kPer, p1 / kPer * kPer) / kPer;        // past the last one
    piecesOf(p0, std::min(p1, b0 * kPer));
    if (b1 > b0) {
        // The whole blocks' bounds, by the loop of the samples (a block without a finite
        // value holds the neutral bounds, which that loop passes over).
        double l, h, unused;
        PlainBlockExtremes(mins_.data() + b0, b1 - b0, l, unused);
        PlainBlockExtremes(maxs_.data() + b0, b1 - b0, unused, h);
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    }
    piecesOf(std::max(p0, b1 * kPer), p1);
    scan(p1 * kPiece, last);
    return lo <= hi;
}

int64_t FastStep(int64_t count, int64_t visible, int width) {
    if (width <= 0 || visible <= 0) return 1;
    const int64_t thin = std::max<int64_t>(1, count / 65536);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t k;
    if (thin > kMax / 5 / visible)
        k = kMax / width;
    else
        k = thin * visible * 5 / width;
    return std::max<int64_t>(1, k);
}

bool DrawPlotFast(const TPlotFrame& f, TPlotSink& sink) {
    const TPlotCoords c = MakeCoords(f);
    if (!c.valid) return false;
    sink.Line(0, c.baseline, f.width, c.baseline);
    const TValues val(*f.data, f.style, f.reference);
    const int64_t k = FastStep(c.count, c.last - c.first, f.width);
    auto px = [&](int64_t i) {
        const int x = SampleColumn(f, c, i);
        return f.reversed ? f.width - x : x;
    };
    for (int64_t i = c.first + 1; i < c.last;) {
        const double a = val(i - 1), b = val(i);
        if (std::isfinite(a) && std::isfinite(b)) sink.Line(px(i - 1), ValueRow(f, c, a), px(i), ValueRow(f, c, b));
        if (k >= c.last - i) break;
        i += k;
    }
    return true;
}

bool DrawPlot(const TPlotFrame& f, int lineStyle, bool fill, const TBlockSummary* summary, TPlotSink& sink) {
    const TPlotCoords c = MakeCoords(f);
    if (!c.valid) return false;
    sink.Line(0, c.baseline, f.width, c.baseline);
    if (c.last <= c.first) return true;
    lineStyle = std::clamp(lineStyle, 0, kLineStyleCount - 1);
    const TValues val(*f.data, f.style, f.reference);
    TEmitter out(sink, lineStyle, fill, f.width, c.baseline, f.reversed);
    const bool marks = lineStyle >= 2;
    const int64_t visible = c.last - c.first;
    const int rows = f.height + 7;  // marks reach 3 pixels beyond the box
    // Slot y + 4 for row y in [-3, rows - 4]; slots 0 and rows + 1 take what lies beyond.
    std::vector<uint8_t> occupied(marks ? static_cast<size_t>(rows) + 2 : 0);
    auto occupy = [&](int y) {
        if (y >= -3 && y < rows - 3) occupied[static_cast<size_t>(y + 4)] = 1;
    };
    auto emitMarks = [&](int col) {
        const int x = out.Mirror(col);
        for (int r = 1; r <= rows; ++r) {
            if (!occupied[static_cast<size_t>(r)]) continue;
            sink.Mark(lineStyle, x, r - 4);
            occupied[static_cast<size_t>(r)] = 0;
        }
        occupied.front() = occupied.back() = 0;
    };

    // Long uniform traces: the runs come from the column bounds and the block extremes.
    if (summary && !f.xData && visible > 4 * static_cast<int64_t>(f.width) && c.xStep > 0) {
        constexpr int64_t kB = TBlockSummary::kBlock;
        const int words = TBlockSummary::RowWords(rows);
        std::vector<uint64_t> colRows(marks ? static_cast<size_t>(words) : 0);
        // True when every slot of [a, b] is set already.
        auto allTaken = [&](int a, int b) {
            for (int w = a >> 6; w <= b >> 6; ++w) {
                uint64_t want = ~uint64_t{0};
                if (w == a >> 6) want &= ~uint64_t{0} << (a & 63);
                if (w == b >> 6) want &= ~uint64_t{0} >> (63 - (b & 63));
                if ((colRows[static_cast<size_t>(w)] & want) != want) return false;
            }
            return true;
        };
        // Rows of a run: whole blocks from their kept row sets; without those, a block whose
        // rows are all taken already (or all outside the box) adds nothing and is not read.
        auto scanMarks = [&](int64_t from, int64_t to) {
            int64_t k = from;
            while (k < to) {
                if (k % kB == 0 && k + kB <= to) {
                    if (const uint64_t* rb = summary->BlockRows(k / kB, f.yhi, c.sy, rows)) {
                        for (int w = 0; w < words; ++w) colRows[static_cast<size_t>(w)] |= rb[w];
                        k += kB;
                        continue;
                    }
                    double lo, hi;
                    if (!summary->BlockMinMax(k / kB, lo, hi)) {
                        k += kB;
                        continue;
                    }
                    const int top = std::max(ValueRow(f, c, hi), -3), bottom = std::min(ValueRow(f, c, lo), rows - 4);
                    if (top > bottom || allTaken(top + 4, bottom + 4)) {
                        k += kB;
                        continue;
                    }
                    OccupyRowBits(val, f.yhi, c.sy, k, k + kB, rows, colRows.data());
                    k += kB;
                    continue;
                }
                const int64_t e = std::min(to, (k / kB + 1) * kB);
                OccupyRowBits(val, f.yhi, c.sy, k, e, rows, colRows.data());
                k = e;
            }
        };
        if (marks) summary->PrepareRows((c.first + kB - 1) / kB, c.last / kB, f.yhi, c.sy, rows);
        // One mark per taken row of the column, top to bottom.
        auto emitColumn = [&](int col) {
            const int x = out.Mirror(col);
            colRows[0] &= ~uint64_t{1};  // beyond the box
            const int outer = rows + 1;
            colRows[static_cast<size_t>(outer >> 6)] &= ~(uint64_t{1} << (outer & 63));
            for (int w = 0; w < words; ++w) {
                uint64_t bits = colRows[static_cast<size_t>(w)];
                while (bits) {
                    const int r = w * 64 + std::countr_zero(bits);
                    sink.Mark(lineStyle, x, r - 4);
                    bits &= bits - 1;
                }
                colRows[static_cast<size_t>(w)] = 0;
            }
        };
        int64_t i = c.first;
        while (i < c.last) {
            const int col = SampleColumn(f, c, i);
            // The first sample of the next column: estimated, then corrected both ways.
            const double est = std::ceil(((col + 0.5) / c.sx + f.xlo - f.xFullMin) / c.xStep);
            int64_t j = std::clamp(ToIndex(est, i + 1, c.last), i + 1, c.last);
            while (j > i + 1 && SampleColumn(f, c, j - 1) > col) --j;
            while (j < c.last && SampleColumn(f, c, j) <= col) ++j;
            int64_t a = i, b = j - 1;
            while (a <= b && !std::isfinite(val(a))) ++a;
            while (b >= a && !std::isfinite(val(b))) --b;
            double lo, hi;
            if (a <= b && summary->MinMax(*f.data, a, b + 1, lo, hi)) {
                if (marks) {
                    scanMarks(a, b + 1);
                    emitColumn(col);
                }
                out.Run(col, ValueRow(f, c, val(a)), ValueRow(f, c, val(b)), ValueRow(f, c, hi), ValueRow(f, c, lo));
            }
            i = j;
        }
        out.Finish();
        return true;
    }

    // Every visible sample once; consecutive samples of one column form a run.
    bool have = false;
    int col = 0, firstY = 0, lastY = 0, minY = 0, maxY = 0;
    auto flush = [&] {
        if (!have) return;
        if (marks) emitMarks(col);
        out.Run(col, firstY, lastY, minY, maxY);
    };
    for (int64_t i = c.first; i < c.last; ++i) {
        const double v = val(i);
        if (!std::isfinite(v)) continue;
        const int x = SampleColumn(f, c, i);
        const int y = ValueRow(f, c, v);
        if (!have || x != col) {
            flush();
            have = true;
            col = x;
            firstY = minY = maxY = y;
        }
        lastY = y;
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        if (marks) occupy(y);
    }
    flush();
    out.Finish();
    return true;
}

}  // namespace graphs
