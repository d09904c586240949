#include "graphs/spectrogram_model.h"

#include "core/math_routines.h"
#include "core/num_fft.h"

#include <algorithm>
#include <array>
#include <limits>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

namespace graphs {

namespace {

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }
int64_t Round64(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Modulo 256 for negative values too: the ramp's table runs some components below zero.
int Mod256(int v) { return ((v % 256) + 256) % 256; }

int Log2(int n) { return std::countr_zero(static_cast<unsigned>(n)); }

}  // namespace

uint32_t SgRamp(int a, double v) {
    if (!std::isfinite(v)) v = 0;
    const int c = Round((1275 - 5 * a) * v);
    const int e = 256 - a;
    int r, g, b;
    if (c < e) {
        r = a, g = a, b = 63 + 3 * ((a + c) / 4);
    } else if (c < 2 * e - 1) {
        r = a, g = 2 * a + c + 1, b = 255;
    } else if (c < 3 * e - 2) {
        r = a, g = 255, b = -2 * a - 3 - c;
    } else if (c < 4 * e - 3) {
        r = 4 * a + c + 3, g = 255, b = a;
    } else {
        r = 255, g = -4 * a - 5 - c, b = a;
    }
    return static_cast<uint32_t>(Mod256(r)) << 16 | static_cast<uint32_t>(Mod256(g)) << 8 |
           static_cast<uint32_t>(Mod256(b));
}

int SgLimitMaximum(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return 1;
    const double half = std::min(rate / 2, 1e9);
    const int t = static_cast<int>(std::trunc(half));
    return half == t ? t : t + 1;
}

TSgModel::TSgModel() = default;
TSgModel::~TSgModel() = default;

void TSgModel::SetBox(int width, int height) {
    boxW_ = std::max(width, 0);
    boxH_ = std::max(height, 0);
    Resize();
}

void TSgModel::SetSource(const float* samples, int64_t count, double sampleRate) {
    src_ = samples;
    count_ = samples ? std::max<int64_t>(count, 0) : 0;
    rate_ = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 0;
    viewStart_ = std::clamp<int64_t>(viewStart_, 0, count_);
    viewLength_ = std::clamp<int64_t>(viewLength_, 0, count_ - viewStart_);
    Resize();
}

void TSgModel::Resize() {
    if (!Ready()) return;
    spc_ = (viewLength_ + boxW_ - 1) / boxW_;
    Calculate();
}

void TSgModel::Clear() {
    n_ = kDefaultResolution;
    firstBin_ = 0;
    lastBin_ = kDefaultResolution - 1;
    viewStart_ = 0;
    viewLength_ = 0;
}

bool TSgModel::ResetAll() {
    if (!Ready()) return false;
    n_ = kDefaultResolution;
    firstBin_ = 0;
    lastBin_ = n_ - 1;
    viewStart_ = 0;
    viewLength_ = count_;
    Resize();
    return true;
}

bool TSgModel::ResetFrequency() {
    if (!Ready()) return false;
    n_ = kDefaultResolution;
    firstBin_ = 0;
    lastBin_ = n_ - 1;
    Calculate();
    return true;
}

bool TSgModel::ResetTime() {
    if (!Ready()) return false;
    viewStart_ = 0;
    viewLength_ = count_;
    Resize();
    return true;
}

bool TSgModel::SetResolution(int n) {
    if (!Ready()) return false;
    n = std::clamp(n, kMinResolution, kMaxResolution);
    // The transform wants a power of two: a value between two of them takes the lower.
    n = static_cast<int>(std::bit_floor(static_cast<unsigned>(n)));
    if (n == n_) return false;
    const int width = lastBin_ - firstBin_ + 1;
    int w2, f2;
    if (n > n_) {
        const int r = n / n_;
        w2 = width * r;
        f2 = firstBin_ * r;
    } else {
        const int r = n_ / n;
        w2 = width / r;
        f2 = firstBin_ / r;
    }
    if (w2 < 2) return false;
    n_ = n;
    firstBin_ = f2;
    lastBin_ = std::min(f2 + w2 - 1, n_ - 1);
    Calculate();
    return true;
}

bool TSgModel::ZoomInFrequency() {
    if (!Ready() || n_ >= kMaxResolution) return false;
    const int d = lastBin_ - firstBin_;
    n_ *= 2;
    firstBin_ = 2 * firstBin_ + (d + 1) / 2;
    lastBin_ = std::min(firstBin_ + d, n_ - 1);
    Calculate();
    return true;
}

bool TSgModel::ZoomOutFrequency() {
    if (!Ready()) return false;
    const int w = lastBin_ - firstBin_ + 1;
    if (n_ > kMinResolution) {
        const int old = firstBin_;
        n_ /= 2;
        if (w < n_) {
            firstBin_ = std::max(0, old / 2 - w / 4);
            lastBin_ = firstBin_ + w - 1;
            if (lastBin_ > n_ - 1) {
                lastBin_ = n_ - 1;
                firstBin_ = lastBin_ - w + 1;
            }
        } else {
            firstBin_ = 0;
            lastBin_ = n_ - 1;
        }
    } else {
        if (firstBin_ == 0 && lastBin_ == n_ - 1) return false;
        if (2 * w >= n_) {
            firstBin_ = 0;
            lastBin_ = n_ - 1;
        } else {
            firstBin_ = std::max(0, firstBin_ - w);
            lastBin_ = firstBin_ + 2 * w - 1;
            if (lastBin_ > n_ - 1) {
                lastBin_ = n_ - 1;
                firstBin_ = lastBin_ - 2 * w + 1;
            }
        }
    }
    Calculate();
    return true;
}

bool TSgModel::ScrollFrequency(int firstBin) {
    if (!Ready()) return false;
    const int w = lastBin_ - firstBin_ + 1;
    const int f = std::clamp(firstBin, 0, n_ - w);
    if (f == firstBin_) return false;
    firstBin_ = f;
    lastBin_ = f + w - 1;
    return true;
}

bool TSgModel::ZoomInTime() {
    if (!Ready()) return false;
    const int64_t len = std::max<int64_t>(viewLength_ / 2, 1);
    if (len == viewLength_) return false;
    viewLength_ = len;
    viewStart_ += len / 2;
    Resize();
    return true;
}

bool TSgModel::ZoomOutTime() {
    if (!Ready()) return false;
    const int64_t len = std::min<int64_t>(std::max<int64_t>(viewLength_, 1) * 2, count_);
    int64_t start = std::max<int64_t>(viewStart_ - len / 4, 0);
    start = std::min<int64_t>(start, count_ - len);
    if (len == viewLength_ && start == viewStart_) return false;
    viewLength_ = len;
    viewStart_ = start;
    Resize();
    return true;
}

bool TSgModel::ScrollTime(int64_t viewStart) {
    if (!Ready()) return false;
    const int64_t s = std::clamp<int64_t>(viewStart, 0, std::max<int64_t>(count_ - viewLength_, 0));
    if (s == viewStart_) return false;
    viewStart_ = s;
    Calculate();
    return true;
}

bool TSgModel::ZoomToRect(int left, int top, int right, int bottom) {
    if (!Ready()) return false;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right <= left || bottom <= top) return false;
    const int b = std::clamp(BinAtRow(top), 0, n_ - 1);
    const int e = std::clamp(BinAtRow(bottom), 0, n_ - 1);
    const int f = RowOfBin(b), g = RowOfBin(e);
    if (g - f <= 0) return false;
    const int shift = static_cast<int>(std::trunc(std::log2(static_cast<double>(boxH_) / (g - f))));
    int64_t n2 = static_cast<int64_t>(n_) * (int64_t{1} << std::clamp(shift, 0, 30));
    n2 = std::clamp<int64_t>(n2, kMinResolution, kMaxResolution);
    const double r = static_cast<double>(n2) / n_;
    const int oldFirst = firstBin_, oldLast = lastBin_, oldN = n_;
    const int64_t oldStart = viewStart_, oldLength = viewLength_;
    firstBin_ = std::clamp(Round(r * e), 0, static_cast<int>(n2) - 1);
    lastBin_ = std::clamp(Round(r * b), firstBin_, static_cast<int>(n2) - 1);
    n_ = static_cast<int>(n2);
    viewStart_ = std::clamp<int64_t>(viewStart_ + left * spc_, 0, count_);
    viewLength_ = std::clamp<int64_t>((right - left + 1) * spc_ - 1, 0, count_ - viewStart_);
    if (firstBin_ == oldFirst && lastBin_ == oldLast && n_ == oldN && viewStart_ == oldStart &&
        viewLength_ == oldLength)
        return false;
    Resize();
    return true;
}

bool TSgModel::ApplyFrequencyLimit(double limitHz) {
    if (!Ready()) return false;
    ResetAll();
    double c = rate_ > 0 ? 2 * limitHz / rate_ : 1.0;
    c = std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 1.0;
    return ZoomToRect(0, Round((1 - c) * (boxH_ - 1)), boxW_ - 1, boxH_ - 1);
}

void TSgModel::SetAmplitudeLimit(double x) {
    alim_ = std::isfinite(x) ? std::clamp(x, 0.01, 1.0) : 1.0;
    if (Ready() && cols_ > 0) Colour();
}

void TSgModel::SetScaleType(int t) {
    if (t == scaleType_) return;
    scaleType_ = t == 0 ? 0 : 1;
    if (Ready() && cols_ > 0) Colour();
}

void TSgModel::SetWindowed(bool on) {
    windowed_ = on;
    if (Ready()) Calculate();
}

int64_t TSgModel::SampleAtColumn(int x) const {
    if (!Ready()) return 0;
    const double span = boxW_ > 1 ? static_cast<double>(x) / (boxW_ - 1) : 0.0;
    return Round64(static_cast<double>(spc_) * span * (cols_ - 1)) + viewStart_;
}

int TSgModel::ColumnAtPixel(int x) const {
    if (!Ready()) return 0;
    return boxW_ > 1 ? Round(static_cast<double>(cols_ - 1) * x / (boxW_ - 1)) : 0;
}

int TSgModel::PixelOfSample(int64_t s) const {
    if (!Ready() || spc_ <= 0 || cols_ <= 1) return 0;
    const double v = static_cast<double>(s - viewStart_) / spc_ * (boxW_ - 1) / (cols_ - 1);
    return Round(std::clamp(v, -1e9, 1e9));
}

int TSgModel::BinAtRow(int y) const {
    if (!Ready()) return 0;
    if (boxH_ <= 1) return firstBin_;
    return Round(static_cast<double>(lastBin_ - firstBin_) / (boxH_ - 1) * (boxH_ - 1 - y)) + firstBin_;
}

int TSgModel::RowOfBin(int b) const {
    if (!Ready() || lastBin_ == firstBin_) return 0;
    return Round(static_cast<double>(lastBin_ - b) / (lastBin_ - firstBin_) * (boxH_ - 1));
}

double TSgModel::FrequencyAtRow(int y) const {
    if (!Ready() || n_ == 0) return 0;
    return BinAtRow(y) * rate_ / (2.0 * n_);
}

double TSgModel::TimeAtColumn(int x) const {
    if (!Ready() || rate_ <= 0) return 0;
    return static_cast<double>(SampleAtColumn(x)) / rate_;
}

float TSgModel::Value(int column, int bin) const {
    if (column < 0 || column >= cols_ || bin < 0 || bin >= n_) return -1.0f;
    return matrix_[static_cast<size_t>(column) * n_ + (n_ - 1 - bin)];
}

const float* TSgModel::Column(int column) const {
    if (column < 0 || column >= cols_) return nullptr;
    return matrix_.data() + static_cast<size_t>(column) * n_;
}

void TSgModel::RealAmplitudeSpectrum(float* work, int n2, float* out, std::vector<float>& twiddle,
                                     std::vector<float>& scratch) {
    // The 2N real samples, paired as N complex ones (even samples real, odd imaginary), go
    // through one N-point transform; the two interleaved half spectra are then separated.
    const int n = n2 / 2;
    if (static_cast<int>(twiddle.size()) != n2) {
        twiddle.resize(static_cast<size_t>(n2));
        for (int k = 0; k < n; ++k) {
            const double t = std::numbers::pi * k / n;
            twiddle[2 * static_cast<size_t>(k)] = static_cast<float>(std::cos(t));
            twiddle[2 * static_cast<size_t>(k) + 1] = static_cast<float>(-std::sin(t));
        }
    }
    scratch.resize(static_cast<size_t>(n2));
    auto* z = reinterpret_cast<core::TComplex_s*>(scratch.data());
    for (int i = 0; i < n; ++i) z[i] = core::TComplex_s{work[2 * i], work[2 * i + 1]};
    core::num::FFT(z, static_cast<size_t>(n), Log2(n), -1);
    for (int k = 0; k < n; ++k) {
        const core::TComplex_s a = z[k];
        const core::TComplex_s c = z[k == 0 ? 0 : n - k];
        // E = (Z[k] + conj Z[N-k]) / 2, O = (Z[k] - conj Z[N-k]) / 2i.
        const float er = 0.5f * (a.Re + c.Re), ei = 0.5f * (a.Im - c.Im);
        const float orr = 0.5f * (a.Im + c.Im), oi = -0.5f * (a.Re - c.Re);
        const float wr = twiddle[2 * static_cast<size_t>(k)], wi = twiddle[2 * static_cast<size_t>(k) + 1];
        const float xr = er + wr * orr - wi * oi;
        const float xi = ei + wr * oi + wi * orr;
        out[k] = std::sqrt(xr * xr + xi * xi);
    }
}

namespace {

// Runs fn(first, last) over [0, count) in slices on a few threads when the work is large
// enough to pay for them; the slices are disjoint, so each writes its own columns.
template <class Fn>
void ParallelFor(int count, size_t workPerItem, Fn&& fn) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // Each thread gets at least about 2^20 values: below that, starting and waiting for it
    // costs more than it saves, the more so on a busy machine.
    const size_t work = static_cast<size_t>(count) * workPerItem;
    int threads = static_cast<int>(std::min<size_t>({hw, 8, std::max<size_t>(work >> 20, 1)}));
    threads = std::max(1, std::min(threads, count));
    if (threads == 1) {
        fn(0, count, 0);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&fn, t, threads, count] { fn(count * t / threads, count * (t + 1) / threads, t); });
    fn(0, count / threads, 0);
    for (auto& th : pool) th.join();
}

}  // namespace

void TSgModel::Calculate() {
    if (!Ready()) return;
    const int n = n_, n2 = 2 * n_;
    cols_ = boxW_;
    matrix_.resize(static_cast<size_t>(cols_) * n);
    average_.assign(static_cast<size_t>(n), 0.0);
    const bool haveGain = windowing_.fromSettings && windowing_.gain > 0 && std::isfinite(windowing_.gain);
    core::TWindowParams wp = windowing_.params;
    const uint8_t wcode = windowing_.fromSettings ? windowing_.code : static_cast<uint8_t>(core::wcBlackman92);
    if (!windowing_.fromSettings) core::WindowCoefficients(core::wcBlackman92, wp);
    if (windowed_ && (weightsFor_ != n2 || weightsCode_ != wcode || weightsParams_ != wp)) {
        weights_.resize(static_cast<size_t>(n2));
        for (int i = 0; i < n2; ++i)
            weights_[static_cast<size_t>(i)] = static_cast<float>(core::WindowWeight(wcode, static_cast<size_t>(i),
                                                                                       static_cast<size_t>(n2), wp));
        weightsFor_ = n2;
        weightsCode_ = wcode;
        weightsParams_ = wp;
    }
    {
        // The twiddles are made here, before the threads share them.
        std::vector<float> w(static_cast<size_t>(n2), 0.0f), o(static_cast<size_t>(n)), sc;
        RealAmplitudeSpectrum(w.data(), n2, o.data(), twiddle_, sc);
    }
    // Per slice: the extremes over bins 1 .. N - 1, the sum of the columns, and the columns
    // with data; merged in column order afterwards.
    struct TSlice {
        float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
        std::vector<double> sum;
        int withData = 0;
        int firstColumn = -1;
        float firstBin0 = 0;
    };
    std::vector<TSlice> slices(8);
    const float gainScale = windowed_ && haveGain ? 1.0f / static_cast<float>(windowing_.gain) : 1.0f;
    ParallelFor(cols_, static_cast<size_t>(n2), [&](int p0, int p1, int t) {
        TSlice& sl = slices[static_cast<size_t>(t)];
        sl.sum.assign(static_cast<size_t>(n), 0.0);
        std::vector<float> work(static_cast<size_t>(n2)), bins(static_cast<size_t>(n)), scratch;
        std::vector<float>& twiddle = twiddle_;
        for (int p = p0; p < p1; ++p) {
            const int64_t offset = spc_ * p;
            const int64_t a = viewStart_ + offset;
            float* col = matrix_.data() + static_cast<size_t>(p) * n;
            const int64_t avail = std::min(viewLength_ - offset, count_ - a);
            if (!(offset < viewLength_) || a + n2 <= 0 || avail <= 0) {
                std::fill(col, col + n, -1.0f);
                continue;
            }
            const int valid = static_cast<int>(std::min<int64_t>(n2, avail));
            std::copy(src_ + a, src_ + a + valid, work.begin());
            std::fill(work.begin() + valid, work.end(), 0.0f);
            if (windowed_) {
                if (valid == n2) {
                    for (int i = 0; i < n2; ++i) work[static_cast<size_t>(i)] *= weights_[static_cast<size_t>(i)];
                } else {
                    for (int i = 0; i < valid; ++i)
                        work[static_cast<size_t>(i)] *= static_cast<float>(
                            core::WindowWeight(wcode, static_cast<size_t>(i), static_cast<size_t>(valid), wp));
                }
            }
            RealAmplitudeSpectrum(work.data(), n2, bins.data(), twiddle, scratch);
            const float scale = 2.0f / static_cast<float>(valid) * gainScale;
            if (sl.firstColumn < 0) {
                sl.firstColumn = p;
                sl.firstBin0 = bins[0] * scale;
            }
            float lo = sl.lo, hi = sl.hi;
            col[n - 1] = bins[0] * scale;
            sl.sum[0] += col[n - 1];
            for (int k = 1; k < n; ++k) {
                const float v = bins[static_cast<size_t>(k)] * scale;
                col[n - 1 - k] = v;
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
            for (int k = 1; k < n; ++k) sl.sum[static_cast<size_t>(k)] += col[n - 1 - k];
            sl.lo = lo;
            sl.hi = hi;
            ++sl.withData;
        }
    });
    int withData = 0;
    bool first = true;
    for (const TSlice& sl : slices) {
        if (sl.withData == 0) continue;
        if (first) {
            minValue_ = maxValue_ = sl.firstBin0;
            first = false;
        }
        minValue_ = std::min(minValue_, sl.lo);
        maxValue_ = std::max(maxValue_, sl.hi);
        for (int k = 0; k < n; ++k) average_[static_cast<size_t>(k)] += sl.sum[static_cast<size_t>(k)];
        withData += sl.withData;
    }
    if (withData > 0)
        for (double& v : average_) v /= withData;
    Colour();
}

namespace {

// The image colours by ramp step: c = round(1275 v) for v in 0..1.
const std::array<uint32_t, 1276>& RampTable() {
    static const std::array<uint32_t, 1276> t = [] {
        std::array<uint32_t, 1276> r{};
        for (int c = 0; c <= 1275; ++c) r[static_cast<size_t>(c)] = SgRamp(0, c / 1275.0);
        return r;
    }();
    return t;
}

// log2 of a positive normal float: the exponent plus a polynomial in the mantissa's
// fraction (a least-squares fit over [1, 2), within 3e-6: far below one ramp step over the six
// decades of the logarithmic scale). No division, so the loops over a column vectorise.
inline float FastLog2(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    const float t = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
    const float p = 2.123738e-6f +
                    t * (1.4424753f + t * (-0.71755787f + t * (0.45552709f + t * (-0.27462327f + t * (0.11929825f + t * -0.025123206f)))));
    return e + p;
}

}  // namespace

// The ramp steps of n values; separate pointers that do not overlap, so the loop runs on
// vector registers (the steps go through 32-bit integers first).
namespace {
template <class Level>
void Steps(const float* __restrict col, uint16_t* __restrict st, int n, const Level& level) {
    for (int r = 0; r < n; ++r) st[r] = static_cast<uint16_t>(level(col[r]));
}
}  // namespace

void TSgModel::Colour() {
    const int n = n_;
    const size_t cols = static_cast<size_t>(cols_);
    image_.resize(cols * n);
    const auto& ramp = RampTable();
    // Tiles of 16 columns: each image row of a tile is one cache line written at once, and
    // each column of the matrix is read in order.
    constexpr int kTile = 16;
    auto paint = [&](auto level, auto hasData) {
        const int tiles = (cols_ + kTile - 1) / kTile;
        ParallelFor(tiles, static_cast<size_t>(kTile) * n, [&](int t0, int t1, int) {
            // The ramp steps of a tile's columns first, in a loop over each column's values
            // that the compiler vectorises; then the colours row by row.
            std::vector<uint16_t> steps(static_cast<size_t>(kTile) * n);
            for (int p0 = t0 * kTile; p0 < std::min(cols_, t1 * kTile); p0 += kTile) {
                const int p1 = std::min(cols_, p0 + kTile);
                bool data[kTile];
                for (int p = p0; p < p1; ++p) {
                    const float* col = matrix_.data() + static_cast<size_t>(p) * n;
                    data[p - p0] = hasData(col[0]);
                    uint16_t* st = steps.data() + static_cast<size_t>(p - p0) * n;
                    if (data[p - p0]) Steps(col, st, n, level);
                }
                for (int r = 0; r < n; ++r) {
                    uint32_t* row = image_.data() + static_cast<size_t>(r) * cols;
                    for (int p = p0; p < p1; ++p)
                        row[p] = data[p - p0] ? ramp[steps[static_cast<size_t>(p - p0) * n + r]] : kSgGrey;
                }
            }
        });
    };
    if (scaleType_ == 0) {
        const double range = std::max(0.0, static_cast<double>(maxValue_) * alim_ - minValue_);
        if (!(range > 0)) {
            std::fill(image_.begin(), image_.end(), kSgGrey);
            return;
        }
        const float lo = minValue_, k = static_cast<float>(1275.0 / range);
        // Written as max and min with the constant first, so that the loop vectorises and a
        // value that is no number lands on the bottom of the ramp.
        paint([=](float v) { return static_cast<int>(std::min(1275.0f, std::max(0.0f, (v - lo) * k)) + 0.5f); },
              [](float v) { return v >= 0; });
    } else {
        if (minValue_ <= 0) minValue_ = std::max(maxValue_ / 1e6f, 1.0f);
        minValue_ = std::max(minValue_, maxValue_ / 1e6f);
        const double span = minValue_ > 0 ? std::log10(static_cast<double>(maxValue_) / minValue_) : 0.0;
        if (!(span > 0)) {
            std::fill(image_.begin(), image_.end(), kSgGrey);
            return;
        }
        const float l2min = std::log2(minValue_);
        const float k = static_cast<float>(1275.0 / (span * std::numbers::ln10 / std::numbers::ln2));
        const bool fast = span > 0.05;
        const double lmin10 = std::log10(static_cast<double>(minValue_));
        const double k10 = 1275.0 / span;
        if (fast)
            paint([=](float v) {
                      // Zero, negative, subnormal and no-number values are taken as the
                      // smallest normal value, far below the scale's floor: the ramp's bottom.
                      const float x = std::max(std::numeric_limits<float>::min(), v);
                      return static_cast<int>(std::min(1275.0f, std::max(0.0f, (FastLog2(x) - l2min) * k)) + 0.5f);
                  },
                  [](float v) { return v > 0; });
        else
            paint([=](float v) {
                      if (!(v > 0)) return 0;
                      return static_cast<int>(
                          std::nearbyint(std::clamp((std::log10(static_cast<double>(v)) - lmin10) * k10, 0.0, 1275.0)));
                  },
                  [](float v) { return v > 0; });
    }
}

const uint32_t* TSgModel::VisibleImage() const {
    if (image_.empty()) return nullptr;
    return image_.data() + static_cast<size_t>(n_ - 1 - lastBin_) * cols_;
}

std::vector<int> TSgModel::SpectrumCurve(const std::vector<double>& bins, int w, int h, bool fromImage) const {
    std::vector<int> out;
    if (w <= 0 || h <= 0 || static_cast<int>(bins.size()) < n_ || lastBin_ < firstBin_) return out;
    if (bins[static_cast<size_t>(firstBin_)] < 0) return out;
    std::vector<double> v(static_cast<size_t>(lastBin_ - firstBin_ + 1));
    if (scaleType_ == 0) {
        const double range = static_cast<double>(maxValue_) - minValue_;
        if (!(range > 0)) return out;
        const double div = fromImage ? alim_ : 1.0;
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::clamp((bins[firstBin_ + i] / div - minValue_) / range, 0.0, 1.0);
    } else {
        if (!(minValue_ > 0) || !(maxValue_ > minValue_)) return out;
        const double lmin = std::log10(static_cast<double>(minValue_));
        const double span = std::log10(static_cast<double>(maxValue_)) - lmin;
        for (size_t i = 0; i < v.size(); ++i) {
            const double b = bins[firstBin_ + i];
            v[i] = b > 0 ? std::clamp((std::log10(b) - lmin) / span, 0.0, 1.0) : 0.0;
        }
    }
    const int rows = static_cast<int>(v.size());
    out.reserve(2 * v.size());
    for (int i = 0; i < rows; ++i) {
        out.push_back(Round((1 - v[static_cast<size_t>(i)]) * (w - 1)));
        out.push_back(rows > 1 ? Round((h - 1) * (1.0 - static_cast<double>(i) / (rows - 1))) : h - 1);
    }
    return out;
}

std::vector<double> TSgModel::CursorSpectrum(int64_t s) const {
    std::vector<double> out(static_cast<size_t>(n_), -1.0);
    if (!Ready()) return out;
    const int x = PixelOfSample(s);
    if (x >= 0 && x < boxW_ && cols_ > 0) {
        const int c = std::clamp(ColumnAtPixel(x), 0, cols_ - 1);
        for (int k = 0; k < n_; ++k) out[static_cast<size_t>(k)] = Value(c, k);
        return out;
    }
    if (s >= count_ || s < 0) return out;
    std::vector<float> work(static_cast<size_t>(2 * n_), 0.0f), bins(static_cast<size_t>(n_));
    const int64_t m = std::min<int64_t>(2 * n_, count_ - s);
    std::copy(src_ + s, src_ + s + m, work.begin());
    std::vector<float> tw, sc;
    RealAmplitudeSpectrum(work.data(), 2 * n_, bins.data(), tw, sc);
    for (int k = 0; k < n_; ++k) out[static_cast<size_t>(k)] = bins[static_cast<size_t>(k)];
    return out;
}

}  // namespace graphs
