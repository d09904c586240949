// The transform works on split real/imaginary copies of the data so that every pass is
// a plain loop over contiguous arrays, which the compiler vectorises. The passes are
// decimation in frequency in radix 4 (two radix-2 stages merged, with a last radix-2
// stage when K is odd), run depth first so that once a sub-transform fits in cache all
// its remaining passes stay there. The output comes out in bit-reversed order and is
// gathered back into the caller's interleaved buffer in natural order. The inverse is
// the forward transform with the real and imaginary arrays exchanged.
//
// Twiddles are computed directly in double precision (no recurrence) once per length
// and kept in a plan shared by all callers.

#include "core/num_fft.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/arr_routines.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZNUM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZNUM_CLONES
#endif
#if defined(__GNUC__)
#define ZNUM_INLINE inline __attribute__((always_inline))
#else
#define ZNUM_INLINE inline
#endif

namespace core::num {

namespace {

// Sub-transforms whose real (and imaginary) part takes at most this many bytes finish
// breadth first: both parts and their twiddles then stay in L2.
constexpr std::size_t kBlockBytes = 64 * 1024;

template <class T>
struct Plan {
  int K = 0;
  std::size_t N = 0;
  // For each radix-4 level n (n = N, N/4, ... while n >= 8): w_n^k, w_n^2k, w_n^3k for
  // k < n/4, split into real and imaginary parts.
  struct Level {
    std::vector<T> w1r, w1i, w2r, w2i, w3r, w3i;
  };
  std::vector<Level> levels;  // indexed by log2(n)
};

template <class T>
std::shared_ptr<const Plan<T>> GetPlan(int K) {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const Plan<T>>> plans;
  std::lock_guard lock(mutex);
  auto it = plans.find(K);
  if (it != plans.end()) return it->second;
  auto plan = std::make_shared<Plan<T>>();
  plan->K = K;
  plan->N = std::size_t{1} << K;
  plan->levels.resize(static_cast<std::size_t>(K) + 1);
  for (int lk = K; lk >= 3; lk -= 2) {
    const std::size_t n = std::size_t{1} << lk;
    const std::size_t q = n / 4;
    auto& L = plan->levels[static_cast<std::size_t>(lk)];
    L.w1r.resize(q), L.w1i.resize(q), L.w2r.resize(q), L.w2i.resize(q), L.w3r.resize(q), L.w3i.resize(q);
    for (std::size_t k = 0; k < q; ++k) {
      const double a = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
      L.w1r[k] = static_cast<T>(std::cos(a)), L.w1i[k] = static_cast<T>(std::sin(a));
      L.w2r[k] = static_cast<T>(std::cos(2 * a)), L.w2i[k] = static_cast<T>(std::sin(2 * a));
      L.w3r[k] = static_cast<T>(std::cos(3 * a)), L.w3i[k] = static_cast<T>(std::sin(3 * a));
    }
  }
  plans.emplace(K, plan);
  return plan;
}

// One radix-4 pass over a block of 4q points with the level's twiddles.
template <class T>
ZNUM_INLINE void Radix4Impl(T* __restrict r0, T* __restrict r1, T* __restrict r2, T* __restrict r3, T* __restrict i0,
                            T* __restrict i1, T* __restrict i2, T* __restrict i3, std::size_t q,
                            const T* __restrict w1r, const T* __restrict w1i, const T* __restrict w2r,
                            const T* __restrict w2i, const T* __restrict w3r, const T* __restrict w3i) {
  for (std::size_t k = 0; k < q; ++k) {
    const T a0r = r0[k], a0i = i0[k], a1r = r1[k], a1i = i1[k];
    const T a2r = r2[k], a2i = i2[k], a3r = r3[k], a3i = i3[k];
    const T b0r = a0r + a2r, b0i = a0i + a2i;
    const T dr = a0r - a2r, di = a0i - a2i;
    const T b1r = a1r + a3r, b1i = a1i + a3i;
    // t = -i (a1 - a3)
    const T tr = a1i - a3i, ti = a3r - a1r;
    r0[k] = b0r + b1r;
    i0[k] = b0i + b1i;
    const T er = b0r - b1r, ei = b0i - b1i;
    r1[k] = er * w2r[k] - ei * w2i[k];
    i1[k] = er * w2i[k] + ei * w2r[k];
    const T fr = dr + tr, fi = di + ti;
    r2[k] = fr * w1r[k] - fi * w1i[k];
    i2[k] = fr * w1i[k] + fi * w1r[k];
    const T gr = dr - tr, gi = di - ti;
    r3[k] = gr * w3r[k] - gi * w3i[k];
    i3[k] = gr * w3i[k] + gi * w3r[k];
  }
}

// A radix-4 pass over every 16-point block of n points: with the quarter length fixed
// at 4 the butterflies of one block vectorise as a whole.
template <class T>
ZNUM_INLINE void Radix4Q4Impl(T* __restrict re, T* __restrict im, std::size_t n, const T* __restrict w1r,
                              const T* __restrict w1i, const T* __restrict w2r, const T* __restrict w2i,
                              const T* __restrict w3r, const T* __restrict w3i) {
  for (std::size_t b = 0; b < n; b += 16) {
    T* r = re + b;
    T* i = im + b;
    Radix4Impl<T>(r, r + 4, r + 8, r + 12, i, i + 4, i + 8, i + 12, 4, w1r, w1i, w2r, w2i, w3r, w3i);
  }
}

// The last two stages (4-point blocks, no twiddles) over n points.
template <class T>
ZNUM_INLINE void Radix4LastImpl(T* __restrict re, T* __restrict im, std::size_t n) {
  for (std::size_t b = 0; b < n; b += 4) {
    const T a0r = re[b], a0i = im[b], a1r = re[b + 1], a1i = im[b + 1];
    const T a2r = re[b + 2], a2i = im[b + 2], a3r = re[b + 3], a3i = im[b + 3];
    const T b0r = a0r + a2r, b0i = a0i + a2i, dr = a0r - a2r, di = a0i - a2i;
    const T b1r = a1r + a3r, b1i = a1i + a3i, tr = a1i - a3i, ti = a3r - a1r;
    re[b] = b0r + b1r, im[b] = b0i + b1i;
    re[b + 1] = b0r - b1r, im[b + 1] = b0i - b1i;
    re[b + 2] = dr + tr, im[b + 2] = di + ti;
    re[b + 3] = dr - tr, im[b + 3] = di - ti;
  }
}

// The last three stages (8-point blocks: one radix-4 pass with its two fixed twiddle
// sets, then a radix-2 pass) over n points.
template <class T>
ZNUM_INLINE void Radix8LastImpl(T* __restrict re, T* __restrict im, std::size_t n) {
  const T h = static_cast<T>(0.70710678118654752440);
  for (std::size_t b = 0; b < n; b += 8) {
    T* r = re + b;
    T* i = im + b;
    // k = 0: unit twiddles.
    {
      const T dr = r[0] - r[4], di = i[0] - i[4];
      const T b0r = r[0] + r[4], b0i = i[0] + i[4], b1r = r[2] + r[6], b1i = i[2] + i[6];
      const T tr = i[2] - i[6], ti = r[6] - r[2];
      r[0] = b0r + b1r, i[0] = b0i + b1i;
      r[2] = b0r - b1r, i[2] = b0i - b1i;
      r[4] = dr + tr, i[4] = di + ti;
      r[6] = dr - tr, i[6] = di - ti;
    }
    // k = 1: w^1 = (h, -h), w^2 = -i, w^3 = (-h, -h).
    {
      const T dr = r[1] - r[5], di = i[1] - i[5];
      const T b0r = r[1] + r[5], b0i = i[1] + i[5], b1r = r[3] + r[7], b1i = i[3] + i[7];
      const T tr = i[3] - i[7], ti = r[7] - r[3];
      r[1] = b0r + b1r, i[1] = b0i + b1i;
      const T er = b0r - b1r, ei = b0i - b1i;
      r[3] = ei, i[3] = -er;
      const T fr = dr + tr, fi = di + ti;
      r[5] = h * (fr + fi), i[5] = h * (fi - fr);
      const T gr = dr - tr, gi = di - ti;
      r[7] = h * (gi - gr), i[7] = -h * (gr + gi);
    }
    for (std::size_t p = 0; p < 8; p += 2) {
      const T ar = r[p], ai = i[p], cr = r[p + 1], ci = i[p + 1];
      r[p] = ar + cr, i[p] = ai + ci;
      r[p + 1] = ar - cr, i[p + 1] = ai - ci;
    }
  }
}

// The last stage alone (2-point blocks) over n points.
template <class T>
ZNUM_INLINE void Radix2LastImpl(T* __restrict re, T* __restrict im, std::size_t n) {
  for (std::size_t b = 0; b < n; b += 2) {
    const T ar = re[b], ai = im[b], cr = re[b + 1], ci = im[b + 1];
    re[b] = ar + cr, im[b] = ai + ci;
    re[b + 1] = ar - cr, im[b + 1] = ai - ci;
  }
}

template <class E, class T>
ZNUM_INLINE void SplitImpl(const E* __restrict data, T* __restrict re, T* __restrict im, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = data[i].Re;
    im[i] = data[i].Im;
  }
}

// data[i] := (re, im)[bitreverse(i)], walking the reversed index incrementally.
template <class E, class T>
ZNUM_INLINE void GatherImpl(E* __restrict data, const T* __restrict re, const T* __restrict im, std::size_t n, int K) {
  if (K < 8) {
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
      data[i].Re = re[r];
      data[i].Im = im[r];
      const int t = std::countr_zero(i + 1) + 1;
      if (t <= K) r ^= ((std::size_t{1} << t) - 1) << (K - t);
    }
    return;
  }
  // Split each index into a high byte h, middle bits m and a low byte l; its reverse is
  // rev(l) rev(m) rev(h). Walking l fastest over a tile of 256 x 256 keeps both the
  // reads and the writes within a few hundred cache lines.
  static const auto rev8 = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      unsigned x = 0;
      for (int b = 0; b < 8; ++b) x |= ((v >> b) & 1u) << (7 - b);
      t[v] = static_cast<std::uint8_t>(x);
    }
    return t;
  }();
  if (K < 16) {
    for (std::size_t i = 0; i < n; ++i) {
      // K between 8 and 15: reverse the two bytes and shift down.
      const std::size_t v = (static_cast<std::size_t>(rev8[i & 0xFF]) << 8) | rev8[(i >> 8) & 0xFF];
      const std::size_t r = v >> (16 - K);
      data[i].Re = re[r];
      data[i].Im = im[r];
    }
    return;
  }
  const int mb = K - 16;  // middle bits
  const std::size_t mcount = std::size_t{1} << mb;
  for (std::size_t m = 0; m < mcount; ++m) {
    std::size_t mr = 0;
    for (int b = 0; b < mb; ++b) mr |= ((m >> b) & 1u) << (mb - 1 - b);
    for (std::size_t h = 0; h < 256; ++h) {
      const std::size_t hr = rev8[h];
      const std::size_t base = (h << (K - 8)) | (m << 8);
      const std::size_t rbase = (mr << 8) | hr;
      for (std::size_t l = 0; l < 256; ++l) {
        const std::size_t r = (static_cast<std::size_t>(rev8[l]) << (K - 8)) | rbase;
        data[base | l].Re = re[r];
        data[base | l].Im = im[r];
      }
    }
  }
}

// Non-template entry points, so that each is compiled for the default target and for
// AVX2 and picked once at load time.
ZNUM_CLONES void Radix4_d(double* re, double* im, std::size_t q, const Plan<double>::Level& L) {
  Radix4Impl<double>(re, re + q, re + 2 * q, re + 3 * q, im, im + q, im + 2 * q, im + 3 * q, q, L.w1r.data(),
                     L.w1i.data(), L.w2r.data(), L.w2i.data(), L.w3r.data(), L.w3i.data());
}
ZNUM_CLONES void Radix4_s(float* re, float* im, std::size_t q, const Plan<float>::Level& L) {
  Radix4Impl<float>(re, re + q, re + 2 * q, re + 3 * q, im, im + q, im + 2 * q, im + 3 * q, q, L.w1r.data(),
                    L.w1i.data(), L.w2r.data(), L.w2i.data(), L.w3r.data(), L.w3i.data());
}
ZNUM_CLONES void Radix4Q4_d(double* re, double* im, std::size_t n, const Plan<double>::Level& L) {
  Radix4Q4Impl<double>(re, im, n, L.w1r.data(), L.w1i.data(), L.w2r.data(), L.w2i.data(), L.w3r.data(), L.w3i.data());
}
ZNUM_CLONES void Radix4Q4_s(float* re, float* im, std::size_t n, const Plan<float>::Level& L) {
  Radix4Q4Impl<float>(re, im, n, L.w1r.data(), L.w1i.data(), L.w2r.data(), L.w2i.data(), L.w3r.data(), L.w3i.data());
}
ZNUM_CLONES void Radix4Last_d(double* re, double* im, std::size_t n) { Radix4LastImpl<double>(re, im, n); }
ZNUM_CLONES void Radix4Last_s(float* re, float* im, std::size_t n) { Radix4LastImpl<float>(re, im, n); }
ZNUM_CLONES void Radix8Last_d(double* re, double* im, std::size_t n) { Radix8LastImpl<double>(re, im, n); }
ZNUM_CLONES void Radix8Last_s(float* re, float* im, std::size_t n) { Radix8LastImpl<float>(re, im, n); }
ZNUM_CLONES void Radix2Last_d(double* re, double* im, std::size_t n) { Radix2LastImpl<double>(re, im, n); }
ZNUM_CLONES void Radix2Last_s(float* re, float* im, std::size_t n) { Radix2LastImpl<float>(re, im, n); }
ZNUM_CLONES void Split_d(const TComplex_d* d, double* re, double* im, std::size_t n) { SplitImpl(d, re, im, n); }
ZNUM_CLONES void Split_s(const TComplex_s* d, float* re, float* im, std::size_t n) { SplitImpl(d, re, im, n); }
ZNUM_CLONES void Gather_d(TComplex_d* d, const double* re, const double* im, std::size_t n, int K) {
  GatherImpl(d, re, im, n, K);
}
ZNUM_CLONES void Gather_s(TComplex_s* d, const float* re, const float* im, std::size_t n, int K) {
  GatherImpl(d, re, im, n, K);
}

inline void Radix4(double* re, double* im, std::size_t q, const Plan<double>::Level& L) { Radix4_d(re, im, q, L); }
inline void Radix4(float* re, float* im, std::size_t q, const Plan<float>::Level& L) { Radix4_s(re, im, q, L); }
inline void Radix4Q4(double* re, double* im, std::size_t n, const Plan<double>::Level& L) { Radix4Q4_d(re, im, n, L); }
inline void Radix4Q4(float* re, float* im, std::size_t n, const Plan<float>::Level& L) { Radix4Q4_s(re, im, n, L); }
inline void Radix4Last(double* re, double* im, std::size_t n) { Radix4Last_d(re, im, n); }
inline void Radix4Last(float* re, float* im, std::size_t n) { Radix4Last_s(re, im, n); }
inline void Radix8Last(double* re, double* im, std::size_t n) { Radix8Last_d(re, im, n); }
inline void Radix8Last(float* re, float* im, std::size_t n) { Radix8Last_s(re, im, n); }
inline void Radix2Last(double* re, double* im, std::size_t n) { Radix2Last_d(re, im, n); }
inline void Radix2Last(float* re, float* im, std::size_t n) { Radix2Last_s(re, im, n); }
inline void Split(const TComplex_d* d, double* re, double* im, std::size_t n) { Split_d(d, re, im, n); }
inline void Split(const TComplex_s* d, float* re, float* im, std::size_t n) { Split_s(d, re, im, n); }
inline void Gather(TComplex_d* d, const double* re, const double* im, std::size_t n, int K) {
  Gather_d(d, re, im, n, K);
}
inline void Gather(TComplex_s* d, const float* re, const float* im, std::size_t n, int K) { Gather_s(d, re, im, n, K); }

// All passes of a block of n = 2^lk points, breadth first.
template <class T>
void Breadth(const Plan<T>& plan, T* re, T* im, std::size_t n, int lk) {
  std::size_t m = n;
  int mk = lk;
  while (m >= 16) {
    const auto& L = plan.levels[static_cast<std::size_t>(mk)];
    if (m == 16)
      Radix4Q4(re, im, n, L);
    else
      for (std::size_t b = 0; b < n; b += m) Radix4(re + b, im + b, m / 4, L);
    m /= 4;
    mk -= 2;
  }
  if (m == 8)
    Radix8Last(re, im, n);
  else if (m == 4)
    Radix4Last(re, im, n);
  else if (m == 2)
    Radix2Last(re, im, n);
}

template <class T>
void Depth(const Plan<T>& plan, T* re, T* im, std::size_t n, int lk) {
  if (n * sizeof(T) <= kBlockBytes) {
    Breadth(plan, re, im, n, lk);
    return;
  }
  const std::size_t q = n / 4;
  Radix4(re, im, q, plan.levels[static_cast<std::size_t>(lk)]);
  for (std::size_t j = 0; j < 4; ++j) Depth(plan, re + j * q, im + j * q, q, lk - 2);
}

template <class E>
void Transform(E* Data, std::size_t N, int K, int Direction) {
  using T = Scalar<E>;
  if (Data == nullptr || Direction == 0 || K < 0 || K > 63) return;
  if ((std::uint64_t{1} << K) != static_cast<std::uint64_t>(N)) return;
  if (N < 2) return;
  const auto plan = GetPlan<T>(K);
  thread_local std::vector<T> re, im;
  if (re.size() < N) {
    re.resize(N);
    im.resize(N);
  }
  Split(Data, re.data(), im.data(), N);
  if (Direction < 0)
    Depth(*plan, re.data(), im.data(), N, K);
  else
    Depth(*plan, im.data(), re.data(), N, K);
  Gather(Data, re.data(), im.data(), N, K);
}

}  // namespace

void FFT(TComplex_s* Data, std::size_t N, int K, int Direction) { Transform(Data, N, K, Direction); }
void FFT(TComplex_d* Data, std::size_t N, int K, int Direction) { Transform(Data, N, K, Direction); }

}  // namespace core::num
