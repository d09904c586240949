#include "records/zdb_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <condition_variable>
#include <exception>
#include <functional>
#include <thread>
#include <type_traits>
#include <typeinfo>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/format.h"
#include "core/part_pool.h"
#include "gaugix/gaugix.h"
#include "records/mseed_file.h"
#include "records/record_texts.h"

namespace records {
namespace {

// Rows of one ZDB read that are kept for the reads of the other channels of the same range.
constexpr int64_t kCacheLimit = 64ll << 20;
// Reads beyond that go through the file in pieces of this size.
constexpr int64_t kChunkBytes = 8ll << 20;
// Rows are read in pieces that stay in the processor's cache while they are sorted.
constexpr int64_t kStagingBytes = 256ll << 10;

std::string ErrnoText() { return std::strerror(errno); }

std::string Utf8(const QString& s) { return s.toStdString(); }

QString FaultText(TFormatFault f) {
    switch (f) {
        case TFormatFault::WrongLength: return RecordTextOf(txWrongFileLength);
        case TFormatFault::WrongHeader: return RecordTextOf(txWrongHeader);
        case TFormatFault::ChannelCount: return RecordTextOf(txUnexpectedChannelCount);
        case TFormatFault::RecordLength: return RecordTextOf(txUnexpectedRecordLength);
        case TFormatFault::TooLarge: return RecordTextOf(txFileTooLarge);
    }
    return RecordTextOf(txWrongFileLength);
}

// ---- data items ----
// The item codec belongs to the measuring library. The two 16-bit types are decoded through
// tables the library fills once; the 32-bit types through a plain little-endian read once
// the library has been seen to agree with it, so a channel read costs no call per sample.

struct Decoders {
    std::vector<int32_t> type0, type3;
    bool int32Plain = false;
    bool int16Plain = false;  // type 3 is the item as a signed 16-bit number
};

const Decoders& GetDecoders() {
    static const Decoders d = [] {
        Decoders r;
        r.type0.resize(65536);
        r.type3.resize(65536);
        for (uint32_t w = 0; w < 65536; ++w) {
            const uint8_t b[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
            r.type0[w] = QDBDecodeDataItem(0, b);
            r.type3[w] = QDBDecodeDataItem(3, b);
        }
        r.int16Plain = true;
        for (uint32_t w = 0; w < 65536; ++w)
            if (r.type3[w] != static_cast<int16_t>(static_cast<uint16_t>(w))) r.int16Plain = false;
        r.int32Plain = true;
        const int32_t probes[] = {0, 1, -1, 0x12345678, -0x12345678, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max()};
        for (int type : {1, 2})
            for (int32_t v : probes) {
                uint8_t b[4];
                for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
                if (QDBDecodeDataItem(type, b) != v) r.int32Plain = false;
            }
        return r;
    }();
    return d;
}

// The host is little-endian (as the file layouts are); loads go through memcpy so that the
// compiler neither assumes alignment nor fears the stores alias the source.
static_assert(std::endian::native == std::endian::little, "the record readers assume a little-endian host");
inline int32_t Load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The loop that every channel read of a 32-bit record ends in, also built for wider
// vector units and chosen when the program loads.
// Not under the thread sanitizer: the loader runs a clone's chooser before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZREC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZREC_VECTOR_CLONES
#endif
ZREC_VECTOR_CLONES void DecodeContiguous32(const uint8_t* __restrict src, size_t n, double factor,
                                           float* __restrict dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(Load32(src + 4 * i) * factor);
}
ZREC_VECTOR_CLONES void DecodeContiguous32(const uint8_t* __restrict src, size_t n, double factor,
                                           double* __restrict dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = Load32(src + 4 * i) * factor;
}

template <class T>
void DecodeRun(int dataType, const uint8_t* __restrict src, size_t stride, size_t n, double factor,
               T* __restrict dst) {
    const Decoders& d = GetDecoders();
    switch (dataType) {
        case 3:
            if (d.int16Plain) {
                for (size_t i = 0; i < n; ++i)
                    dst[i] = static_cast<T>(static_cast<int16_t>(Load16(src + i * stride)) * factor);
                break;
            }
            [[fallthrough]];
        case 0: {
            const int32_t* __restrict table = dataType == 0 ? d.type0.data() : d.type3.data();
            for (size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(table[Load16(src + i * stride)] * factor);
            break;
        }
        case 1:
        case 2:
            if (d.int32Plain) {
                if (stride == 4) {
                    DecodeContiguous32(src, n, factor, dst);
                } else {
                    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(Load32(src + i * stride) * factor);
                }
            } else {
                for (size_t i = 0; i < n; ++i)
                    dst[i] = static_cast<T>(QDBDecodeDataItem(dataType, src + i * stride) * factor);
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i) dst[i] = T(0);
    }
}

// n items from src (stride apart) into arr from element at.
void DecodeInto(int dataType, const uint8_t* src, size_t stride, size_t n, double factor, core::TArray* arr,
                size_t at) {
    switch (arr->Kind()) {
        case core::TElementKind::RealSingle:
            DecodeRun(dataType, src, stride, n, factor, static_cast<float*>(arr->Data()) + at);
            break;
        case core::TElementKind::RealDouble:
            DecodeRun(dataType, src, stride, n, factor, static_cast<double*>(arr->Data()) + at);
            break;
        default: {
            constexpr size_t kPiece = 4096;
            double tmp[kPiece];
            for (size_t done = 0; done < n; done += kPiece) {
                const size_t k = std::min(kPiece, n - done);
                DecodeRun(dataType, src + done * stride, stride, k, factor, tmp);
                for (size_t i = 0; i < k; ++i) {
                    arr->SetRe(at + done + i, tmp[i]);
                    arr->SetIm(at + done + i, 0.0);
                }
            }
        }
    }
}

void ZeroElements(core::TArray* arr, size_t from, size_t to) {
    if (from >= to) return;
    switch (arr->Kind()) {
        case core::TElementKind::RealSingle:
            std::fill(static_cast<float*>(arr->Data()) + from, static_cast<float*>(arr->Data()) + to, 0.0f);
            break;
        case core::TElementKind::RealDouble:
            std::fill(static_cast<double*>(arr->Data()) + from, static_cast<double*>(arr->Data()) + to, 0.0);
            break;
        default:
            for (size_t i = from; i < to; ++i) {
                arr->SetRe(i, 0.0);
                arr->SetIm(i, 0.0);
            }
    }
}

void ItemRange(int dataType, int64_t& lo, int64_t& hi) {
    switch (dataType) {
        case 0: lo = -(1023 << 7); hi = 1023 << 7; break;
        case 3: lo = std::numeric_limits<int16_t>::min(); hi = std::numeric_limits<int16_t>::max(); break;
        default: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max();
    }
}

// Rows of C items of B bytes into C planes (planeStride bytes apart); C and B fixed at
// compile time so the row loop keeps every channel in a register.
template <int C, int B>
void SortRowsFixed(const uint8_t* __restrict src, int64_t rows, uint8_t* __restrict planes, int64_t planeStride) {
    using Item = std::conditional_t<B == 4, uint32_t, uint16_t>;
    for (int64_t i = 0; i < rows; ++i) {
        Item v[C];
        std::memcpy(v, src + i * C * B, sizeof v);
        for (int ch = 0; ch < C; ++ch) std::memcpy(planes + ch * planeStride + i * B, &v[ch], B);
    }
}

#if defined(__SSE2__)
// Eight 32-bit channels, four rows at a time: two 4 x 4 transposes in registers.
void SortRows8x32(const uint8_t* __restrict src, int64_t rows, uint8_t* __restrict planes, int64_t planeStride) {
    int64_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        const uint8_t* p = src + i * 32;
        for (int half = 0; half < 2; ++half) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0 + 16 * half));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32 + 16 * half));
            const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 + 16 * half));
            const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 96 + 16 * half));
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // a0 b0 a1 b1
            const __m128i t1 = _mm_unpacklo_epi32(r2, r3);  // c0 d0 c1 d1
            const __m128i t2 = _mm_unpackhi_epi32(r0, r1);  // a2 b2 a3 b3
            const __m128i t3 = _mm_unpackhi_epi32(r2, r3);  // c2 d2 c3 d3
            uint8_t* base = planes + (4 * half) * planeStride + i * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(base), _mm_unpacklo_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(base + planeStride), _mm_unpackhi_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(base + 2 * planeStride), _mm_unpacklo_epi64(t2, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(base + 3 * planeStride), _mm_unpackhi_epi64(t2, t3));
        }
    }
    SortRowsFixed<8, 4>(src + i * 32, rows - i, planes + i * 4, planeStride);
}
#endif

template <int B>
void SortRowsB(const uint8_t* src, int64_t rows, int c, uint8_t* planes, int64_t planeStride) {
#if defined(__SSE2__)
    if constexpr (B == 4) {
        if (c == 8) return SortRows8x32(src, rows, planes, planeStride);
    }
#endif
    switch (c) {
        case 1: SortRowsFixed<1, B>(src, rows, planes, planeStride); break;
        case 2: SortRowsFixed<2, B>(src, rows, planes, planeStride); break;
        case 3: SortRowsFixed<3, B>(src, rows, planes, planeStride); break;
        case 4: SortRowsFixed<4, B>(src, rows, planes, planeStride); break;
        case 5: SortRowsFixed<5, B>(src, rows, planes, planeStride); break;
        case 6: SortRowsFixed<6, B>(src, rows, planes, planeStride); break;
        case 7: SortRowsFixed<7, B>(src, rows, planes, planeStride); break;
        default: SortRowsFixed<8, B>(src, rows, planes, planeStride); break;
    }
}

void SortRows(const uint8_t* src, int64_t rows, int c, int b, uint8_t* planes, int64_t planeStride) {
    if (b == 4)
        SortRowsB<4>(src, rows, c, planes, planeStride);
    else
        SortRowsB<2>(src, rows, c, planes, planeStride);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight 32-bit channels straight from the rows into eight single- or double-precision arrays: an
// 8 x 8 transpose in registers per eight rows, then count x factor in double precision
// as everywhere else. Rows beyond a multiple of eight are left to the caller.
template <class T>
__attribute__((target("avx2"))) int64_t DecodeRows8x32Avx2(const uint8_t* src, int64_t rows, const double* factor,
                                                            T* const* dst) {
    __m256d fs[8];
    T* out[8];
    for (int ch = 0; ch < 8; ++ch) {
        fs[ch] = _mm256_set1_pd(factor[ch]);
        out[ch] = dst[ch];
    }
    int64_t i = 0;
    for (; i + 8 <= rows; i += 8) {
        const uint8_t* p = src + i * 32;
        __m256i r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
        const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
        // b0: ch0 of rows 0-3 | ch4 of rows 0-3, b4: ch0 of rows 4-7 | ch4 of rows 4-7, ...:
        // each half is four counts of one channel, widened straight from where it lies.
        const __m256i lo[4] = {b0, b1, b2, b3}, hi[4] = {b4, b5, b6, b7};
        for (int k = 0; k < 4; ++k) {
            const __m128i quads[2][2] = {{_mm256_castsi256_si128(lo[k]), _mm256_castsi256_si128(hi[k])},
                                         {_mm256_extracti128_si256(lo[k], 1), _mm256_extracti128_si256(hi[k], 1)}};
            for (int m = 0; m < 2; ++m) {
                const int ch = k + 4 * m;
                const __m256d l = _mm256_mul_pd(_mm256_cvtepi32_pd(quads[m][0]), fs[ch]);
                const __m256d h = _mm256_mul_pd(_mm256_cvtepi32_pd(quads[m][1]), fs[ch]);
                if constexpr (std::is_same_v<T, float>) {
                    _mm_storeu_ps(out[ch] + i, _mm256_cvtpd_ps(l));
                    _mm_storeu_ps(out[ch] + i + 4, _mm256_cvtpd_ps(h));
                } else {
                    _mm256_storeu_pd(out[ch] + i, l);
                    _mm256_storeu_pd(out[ch] + i + 4, h);
                }
            }
        }
    }
    return i;
}

// The same for eight 16-bit channels of data type 3 (signed counts): an 8 x 8 transpose of
// 16-bit items per eight rows.
template <class T>
__attribute__((target("avx2"))) int64_t DecodeRows8x16Avx2(const uint8_t* src, int64_t rows, const double* factor,
                                                            T* const* dst) {
    // In registers for the whole loop: the stores could otherwise be taken to change them.
    __m256d f[8];
    T* out[8];
    for (int ch = 0; ch < 8; ++ch) {
        f[ch] = _mm256_set1_pd(factor[ch]);
        out[ch] = dst[ch];
    }
    int64_t i = 0;
    for (; i + 8 <= rows; i += 8) {
        const uint8_t* p = src + i * 16;
        __m128i r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        __m128i a[8], b[8], c[8];
        for (int k = 0; k < 4; ++k) {
            a[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
            a[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
        }
        // b[0..3]: channels (0,1), (2,3), (4,5), (6,7) of rows 0-3; b[4..7] of rows 4-7.
        for (int h = 0; h < 2; ++h) {
            b[4 * h + 0] = _mm_unpacklo_epi32(a[4 * h + 0], a[4 * h + 2]);
            b[4 * h + 1] = _mm_unpackhi_epi32(a[4 * h + 0], a[4 * h + 2]);
            b[4 * h + 2] = _mm_unpacklo_epi32(a[4 * h + 1], a[4 * h + 3]);
            b[4 * h + 3] = _mm_unpackhi_epi32(a[4 * h + 1], a[4 * h + 3]);
        }
        for (int k = 0; k < 4; ++k) {
            c[2 * k] = _mm_unpacklo_epi64(b[k], b[k + 4]);
            c[2 * k + 1] = _mm_unpackhi_epi64(b[k], b[k + 4]);
        }
        for (int ch = 0; ch < 8; ++ch) {
            // The low four and the high four counts, each widened straight from its half.
            const __m256d l = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(c[ch])), f[ch]);
            const __m256d h = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(c[ch], c[ch]))), f[ch]);
            if constexpr (std::is_same_v<T, float>) {
                _mm_storeu_ps(out[ch] + i, _mm256_cvtpd_ps(l));
                _mm_storeu_ps(out[ch] + i + 4, _mm256_cvtpd_ps(h));
            } else {
                _mm256_storeu_pd(out[ch] + i, l);
                _mm256_storeu_pd(out[ch] + i + 4, h);
            }
        }
    }
    return i;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// ---- decoding in the caller's array ----
// A read puts the k items of a piece (B bytes each) at the end of the piece's own k
// elements (D >= B bytes each) in the caller's array, and they become those elements front
// to back. Element i ends below item i + 1, so no item is overwritten before it is read:
// no buffer of our own, no copy that a plain read does not make.

#if defined(__x86_64__) && defined(__GNUC__)
// The usual cases four or eight at a time, each group loaded before it is stored; returns
// how many were done (the rest go through the plain loop).
__attribute__((target("avx2"))) size_t InPlaceAvx2(int dataType, uint8_t* region, size_t k, size_t d, double factor) {
    const size_t b = dataType == 1 || dataType == 2 ? 4 : 2;
    const uint8_t* src = region + k * (d - b);
    const __m256d f = _mm256_set1_pd(factor);
    size_t i = 0;
    if (b == 4 && d == 4) {
        for (; i + 8 <= k; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
            const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(x), f));
            const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(y), f));
            _mm_storeu_ps(reinterpret_cast<float*>(region + 4 * i), lo);
            _mm_storeu_ps(reinterpret_cast<float*>(region + 4 * i + 16), hi);
        }
    } else if (b == 4) {
        for (; i + 4 <= k; i += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
            _mm256_storeu_pd(reinterpret_cast<double*>(region + 8 * i), _mm256_mul_pd(_mm256_cvtepi32_pd(x), f));
        }
    } else if (dataType == 3 && d == 4) {
        for (; i + 8 <= k; i += 8) {
            const __m256i w = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)));
            const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), f));
            const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)), f));
            _mm_storeu_ps(reinterpret_cast<float*>(region + 4 * i), lo);
            _mm_storeu_ps(reinterpret_cast<float*>(region + 4 * i + 16), hi);
        }
    } else if (dataType == 3) {
        for (; i + 4 <= k; i += 4) {
            const __m128i w = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * i)));
            _mm256_storeu_pd(reinterpret_cast<double*>(region + 8 * i), _mm256_mul_pd(_mm256_cvtepi32_pd(w), f));
        }
    }
    return i;
}
#endif

template <class T>
void InPlaceTail(int dataType, uint8_t* region, size_t k, size_t from, double factor) {
    const Decoders& dec = GetDecoders();
    const size_t b = dataType == 1 || dataType == 2 ? 4 : 2;
    const uint8_t* src = region + k * (sizeof(T) - b);
    for (size_t i = from; i < k; ++i) {
        int32_t count;
        if (b == 2)
            count = (dataType == 0 ? dec.type0 : dec.type3)[Load16(src + 2 * i)];
        else if (dec.int32Plain)
            count = Load32(src + 4 * i);
        else
            count = QDBDecodeDataItem(dataType, src + 4 * i);
        const T v = static_cast<T>(count * factor);
        std::memcpy(region + sizeof(T) * i, &v, sizeof(T));
    }
}

// The k items at the end of region (of k elements of the array's kind) into the elements.
void DecodeInPlace(int dataType, uint8_t* region, size_t k, double factor, core::TElementKind kind) {
    const size_t d = kind == core::TElementKind::RealSingle ? 4 : 8;
    size_t done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HaveAvx2() && (dataType == 3 || GetDecoders().int32Plain)) done = InPlaceAvx2(dataType, region, k, d, factor);
#endif
    if (d == 4)
        InPlaceTail<float>(dataType, region, k, done, factor);
    else
        InPlaceTail<double>(dataType, region, k, done, factor);
}

// Arrays whose elements the reads fill in place: real ones, as wide as the items or wider.
bool InPlaceKind(const core::TArray* arr, int64_t itemSize) {
    const core::TElementKind k = arr->Kind();
    return (k == core::TElementKind::RealSingle && itemSize <= 4) || k == core::TElementKind::RealDouble;
}

// ---- long reads on several threads ----
// part(a, b) over [lo, hi), split when it holds at least two minCounts, in parts (starts
// aligned to align) that share the process's kept threads; a read inside a part (the
// channel reads of a block) stays on that part's thread. Each part writes its own elements
// only. The first failure of any part is raised here once every part has ended.
template <class F>
void SplitRuns(int64_t lo, int64_t hi, int64_t minCount, int64_t align, F&& part) {
    const int64_t n = hi - lo;
    const int64_t threads = core::PartThreads();
    // Up to four parts a thread, each at least a quarter of minCount: one that the system
    // sets aside then holds up a quarter of its share, and the others take the rest.
    const int64_t least = std::max<int64_t>(minCount, 1);
    const int64_t runs = core::InPart() || threads < 2 || n < 2 * least
                             ? 1
                             : std::clamp<int64_t>(n / std::max<int64_t>(least / 4, 1), 2, 4 * threads);
    if (runs <= 1) {
        part(lo, hi);
        return;
    }
    const int64_t share = ((n + runs - 1) / runs + align - 1) / align * align;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(runs));
    core::RunParts(static_cast<int>(runs), [&](int t) {
        const int64_t a = lo + t * share, b = std::min(hi, a + share);
        if (a >= b) return;
        try {
            part(a, b);
        } catch (...) {
            errors[static_cast<size_t>(t)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace

// ---- errors, names, sizes ----

EWrongFileFormat::EWrongFileFormat(TFormatFault fault, QString fileName)
    : EFilerError(Utf8(RecordTextOf(txWrongFileFormat) + QStringLiteral(":\r\n") + FaultText(fault))),
      fault_(fault),
      fileName_(std::move(fileName)) {}

TRecordFileKind RecordFileKindOf(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("qdb")) return TRecordFileKind::Qdb;
    if (ext == QLatin1String("zdb")) return TRecordFileKind::Zdb;
    if (ext == QLatin1String("cdb")) return TRecordFileKind::Cdb;
    if (ext == QLatin1String("mseed")) return TRecordFileKind::MiniSeed;
    return TRecordFileKind::Unknown;
}

int64_t ZDBFileSize(int dataType, int64_t channels, int64_t samples) {
    const int64_t b = QDBItemSize(dataType);
    return channels * samples * b + kZdbPreamble;
}

int64_t QDBFileSize(int dataType, int64_t channels, int64_t samples) {
    const int64_t b = QDBItemSize(dataType);
    return channels * samples * b + channels * kQdbPrefixSize + static_cast<int64_t>(kQDBHeaderSize);
}

bool CheckRecordFormat(const TQDBHeader& h, int64_t size, TRecordLayout& layout, TFormatFault& fault) {
    auto fail = [&fault](TFormatFault f) {
        fault = f;
        return false;
    };
    if (size <= static_cast<int64_t>(kQDBHeaderSize)) return fail(TFormatFault::WrongLength);
    // Both rules in 64 bits: a size that would match only after 32-bit wraparound does not.
    if (size == ZDBFileSize(h.DataType, h.ChannelCount, h.Length)) {
        if (size >= kZdbSizeLimit) return fail(TFormatFault::TooLarge);
        layout = TRecordLayout::Zdb;
    } else if (size == QDBFileSize(h.DataType, h.ChannelCount, h.Length)) {
        if (size >= kQdbSizeLimit) return fail(TFormatFault::TooLarge);
        layout = TRecordLayout::Qdb;
    } else {
        return fail(TFormatFault::WrongLength);
    }
    if (!IsValidHeaderId(h) || h.DataType > 3) return fail(TFormatFault::WrongHeader);
    if (h.ChannelCount == 0 || h.ChannelCount > kMaxChannels) return fail(TFormatFault::ChannelCount);
    if (h.Length < 1) return fail(TFormatFault::RecordLength);
    return true;
}

// ---- TFileStream ----

TFileStream::TFileStream(const QString& fileName, uint16_t mode) : name_(fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    int flags = O_CLOEXEC;
    if (mode == fmCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else
        flags |= (mode & 3) == fmOpenRead ? O_RDONLY : O_RDWR;
    fd_ = path.isEmpty() ? -1 : ::open(path.constData(), flags, 0666);
    if (fd_ < 0) {
        const std::string why = ErrnoText();
        if (mode == fmCreate)
            throw EFOpenError(core::Format("Cannot create file \"%s\". %s", path.constData(), why.c_str()));
        throw EFOpenError(core::Format("Cannot open file \"%s\". %s", path.constData(), why.c_str()));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EReadError("Stream read error: " + ErrnoText());
    return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, size) != 0) throw EWriteError("Stream write error: " + ErrnoText());
}

size_t TFileStream::ReadAt(int64_t pos, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, pos + static_cast<int64_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw EReadError("Stream read error: " + ErrnoText());
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

void TFileStream::ReadExact(int64_t pos, void* buf, size_t n) {
    if (ReadAt(pos, buf, n) != n) throw EReadError("Stream read error");
}

void TFileStream::WriteAt(int64_t pos, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, pos + static_cast<int64_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw EWriteError("Stream write error: " + ErrnoText());
        }
        done += static_cast<size_t>(r);
    }
}

// ---- TZDBFile ----

TZDBFile::TZDBFile(const QString& fileName, uint16_t mode) : TZDBFile(fileName, mode, TRecordLayout::Zdb) {}

TZDBFile::TZDBFile(const QString& fileName, uint16_t mode, TRecordLayout createLayout, bool check)
    : TFileStream(fileName, mode) {
    param_.FileName = fileName;
    layout_ = createLayout;
    if (check) CheckFormat(mode);
}

TZDBFile::~TZDBFile() = default;

void TZDBFile::CheckFormat(uint16_t mode) {
    if (mode == fmCreate) return;
    const int64_t size = Size();
    if (size <= static_cast<int64_t>(kQDBHeaderSize)) throw EWrongFileFormat(TFormatFault::WrongLength, Name());
    THeaderBytes raw{};
    ReadExact(0, raw.data(), raw.size());
    TQDBHeader& h = param_.Header;
    h = DecodeHeader(raw.data());
    TFormatFault fault = TFormatFault::WrongLength;
    if (!CheckRecordFormat(h, size, layout_, fault)) throw EWrongFileFormat(fault, Name());

    // The in-memory copy keeps only sensor scales that can be used; the file is not changed.
    auto clean = [](float& k) {
        // In double: the float nearest to 1e-12 lies below it and must go too.
        const double a = std::fabs(static_cast<double>(k));
        if (!(a >= 1e-12 && a <= 1e12)) k = 0;
    };
    if (h.SenType == 0) h.SenScale = 0;
    int32_t types[kMaxChannels] = {};
    QDBSenWordToArray(h.SenType, h.SenWord, types);
    for (size_t i = 0; i < kMaxChannels; ++i) {
        if (types[i] != 1 && types[i] != 2) h.SenScales[i] = 0;
        clean(h.SenScales[i]);
    }
    clean(h.SenScale);
}

void TZDBFile::ReadHeader(TQDBHeader& header) {
    THeaderBytes raw{};
    ReadExact(0, raw.data(), raw.size());
    header = DecodeHeader(raw.data());
}

void TZDBFile::WriteHeader(const TQDBHeader& header) {
    if (&header != &param_.Header) param_.Header = header;
    DropCache();
    const THeaderBytes raw = EncodeHeader(param_.Header);
    WriteAt(0, raw.data(), raw.size());
    // A new record gets its full size at once (the ZDB preamble and absent samples read 0);
    // an existing file is never cut, nor grown past what its layout can hold.
    const TQDBHeader& h = param_.Header;
    if (h.ChannelCount < 1 || h.ChannelCount > kMaxChannels || h.Length < 1) return;
    const int64_t want = layout_ == TRecordLayout::Qdb ? QDBFileSize(h.DataType, h.ChannelCount, h.Length)
                                                       : ZDBFileSize(h.DataType, h.ChannelCount, h.Length);
    const int64_t limit = layout_ == TRecordLayout::Qdb ? kQdbSizeLimit : kZdbSizeLimit;
    if (want > 0 && want < limit && Size() < want) SetSize(want);
}

int64_t TZDBFile::ItemSize() const {
    const int32_t b = QDBItemSize(param_.Header.DataType);
    return b > 0 ? b : 0;
}

int64_t TZDBFile::ChannelBlockStart(int channel) const {
    return static_cast<int64_t>(kQDBHeaderSize) +
           channel * (static_cast<int64_t>(param_.Header.Length) * ItemSize() + kQdbPrefixSize);
}

void TZDBFile::DropCache() {
    cache_.clear();
    cachePos_ = -1;
    cacheRows_ = 0;
    planeStride_ = 0;
}

bool TZDBFile::HasSensorChannels(bool useSensors) const { return HeaderHasSensorChannels(param_.Header, useSensors); }

bool TZDBFile::ReadChannel(core::TArray* arr, int channel, bool useSensors, int64_t firstSample) {
    if (!arr || arr->GetCount() == 0) return false;
    bool converted = false;
    const double factor = GetChannelAmpFactor(useSensors, param_.Header, channel, converted);
    const size_t n = arr->GetCount();
    const TQDBHeader& h = param_.Header;
    const bool usable = channel >= 0 && channel < std::min<int>(h.ChannelCount, kMaxChannels) && ItemSize() > 0 &&
                        h.Length > 0;
    if (!usable) {
        ZeroElements(arr, 0, n);
        return converted;
    }
    if (layout_ == TRecordLayout::Qdb)
        ReadQdb(arr, channel, factor, firstSample);
    else
        ReadZdb(arr, channel, factor, firstSample);
    return converted;
}

// Elements [begin, end) of arr take samples [lo, hi) of the record; the rest read 0.
struct SampleWindow {
    size_t begin = 0, end = 0;
    int64_t lo = 0, hi = 0;
};
static SampleWindow Window(int64_t first, size_t n, int64_t length) {
    SampleWindow w;
    const int64_t count = static_cast<int64_t>(std::min<size_t>(n, static_cast<size_t>(INT64_MAX / 2)));
    const int64_t last = first > INT64_MAX / 2 ? INT64_MAX / 2 : first + count;  // exclusive
    w.lo = std::max<int64_t>(first, 0);
    w.hi = std::min<int64_t>(last, length);
    if (w.hi <= w.lo) {
        w.lo = w.hi = 0;
        return w;
    }
    w.begin = static_cast<size_t>(w.lo - first);
    w.end = w.begin + static_cast<size_t>(w.hi - w.lo);
    return w;
}

bool TZDBFile::ReadZdb(core::TArray* arr, int channel, double factor, int64_t firstSample) {
    const TQDBHeader& h = param_.Header;
    const size_t n = arr->GetCount();
    const SampleWindow w = Window(firstSample, n, h.Length);
    ZeroElements(arr, 0, w.begin);
    ZeroElements(arr, w.end, n);
    if (w.hi <= w.lo) return true;
    const int64_t b = ItemSize();
    const int64_t rows = w.hi - w.lo;
    auto decode = [&](int64_t fromRow, int64_t count, size_t at) {
        const uint8_t* plane = cache_.data() + channel * planeStride_ + (fromRow - cachePos_) * b;
        DecodeInto(h.DataType, plane, static_cast<size_t>(b), static_cast<size_t>(count), factor, arr, at);
    };
    if (cachePos_ >= 0 && w.lo >= cachePos_ && w.hi <= cachePos_ + cacheRows_) {
        decode(w.lo, rows, w.begin);
        return true;
    }
    const int64_t row = b * h.ChannelCount;
    if (rows * row <= kCacheLimit) {
        LoadRows(w.lo, rows);
        decode(w.lo, rows, w.begin);
        return true;
    }
    const int64_t chunkRows = std::max<int64_t>(1, kChunkBytes / row);
    for (int64_t r = w.lo; r < w.hi; r += chunkRows) {
        const int64_t k = std::min(chunkRows, w.hi - r);
        LoadRows(r, k);
        decode(r, k, w.begin + static_cast<size_t>(r - w.lo));
    }
    return true;
}

// Reads the rows through a small staging buffer and sorts them into one plane per
// channel, so every channel read afterwards walks contiguous items.
void TZDBFile::LoadRows(int64_t firstRow, int64_t rows) {
    const TQDBHeader& h = param_.Header;
    const int64_t b = ItemSize();
    const int64_t c = h.ChannelCount;
    const int64_t row = b * c;
    // Planes a power of two apart would fall into the same cache sets while they are filled
    // side by side; an odd number of cache lines between them keeps them apart.
    planeStride_ = (rows * b + 63) / 64 * 64 + 3 * 64;
    cache_.resize(static_cast<size_t>(planeStride_ * c));
    cachePos_ = -1;
    cacheRows_ = rows;
    const int64_t pieceRows = std::max<int64_t>(1, kStagingBytes / row);
    staging_.resize(static_cast<size_t>(std::min(pieceRows, rows) * row));
    for (int64_t r = 0; r < rows; r += pieceRows) {
        const int64_t k = std::min(pieceRows, rows - r);
        const size_t want = static_cast<size_t>(k * row);
        const size_t got = ReadAt(kZdbPreamble + (firstRow + r) * row, staging_.data(), want);
        std::fill(staging_.begin() + static_cast<std::ptrdiff_t>(got), staging_.begin() + static_cast<std::ptrdiff_t>(want),
                  uint8_t{0});
        SortRows(staging_.data(), k, static_cast<int>(c), static_cast<int>(b), cache_.data() + r * b, planeStride_);
    }
    cachePos_ = firstRow;
}

// Reads of at least this many samples (all channels together) go on several threads: the
// decoding, which runs with the number of samples more than with the bytes, is what the
// threads share. Below it (a viewer's block at the usual point counts) handing parts to
// other threads on a busy machine costs more than the decoding it spreads.
constexpr int64_t kParallelSamples = 1ll << 20;
// The pieces of a read that is decoded in the caller's array: a piece's items and its
// elements stay in the processor's cache between the read and the decoding.
constexpr int64_t kInPlaceBytes = 256ll << 10;

bool TZDBFile::ReadQdb(core::TArray* arr, int channel, double factor, int64_t firstSample) {
    const TQDBHeader& h = param_.Header;
    const size_t n = arr->GetCount();
    const SampleWindow w = Window(firstSample, n, h.Length);
    ZeroElements(arr, 0, w.begin);
    ZeroElements(arr, w.end, n);
    if (w.hi <= w.lo) return true;
    const int64_t b = ItemSize();
    const int64_t start = ChannelBlockStart(channel) + kQdbPrefixSize;
    if (InPlaceKind(arr, b)) {
        // Straight from the file into the caller's elements, piece by piece, decoded there.
        const core::TElementKind kind = arr->Kind();
        const int64_t d = kind == core::TElementKind::RealSingle ? 4 : 8;
        uint8_t* base = static_cast<uint8_t*>(arr->Data()) + static_cast<size_t>(w.begin) * static_cast<size_t>(d);
        const int64_t piece = kInPlaceBytes / d;
        const int dataType = h.DataType;
        auto part = [this, base, piece, d, b, start, factor, dataType, kind, lo = w.lo](int64_t s0, int64_t s1) {
            for (int64_t s = s0; s < s1; s += piece) {
                const int64_t k = std::min(piece, s1 - s);
                uint8_t* region = base + (s - lo) * d;
                uint8_t* items = region + k * (d - b);
                const size_t want = static_cast<size_t>(k * b);
                const size_t got = ReadAt(start + s * b, items, want);
                if (got < want) std::memset(items + got, 0, want - got);
                DecodeInPlace(dataType, region, static_cast<size_t>(k), factor, kind);
            }
        };
        SplitRuns(w.lo, w.hi, kParallelSamples / 2, piece, part);
        return true;
    }
    // Other arrays through pieces of the buffer the reads keep (no allocation per call).
    const int64_t chunk = std::max<int64_t>(1, kStagingBytes / b);
    std::vector<uint8_t>& buf = staging_;
    for (int64_t s = w.lo; s < w.hi; s += chunk) {
        const int64_t k = std::min(chunk, w.hi - s);
        const size_t want = static_cast<size_t>(k * b);
        if (buf.size() < want) buf.resize(want);
        const size_t got = ReadAt(start + s * b, buf.data(), want);
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.begin() + static_cast<std::ptrdiff_t>(want), uint8_t{0});
        DecodeInto(h.DataType, buf.data(), static_cast<size_t>(b), static_cast<size_t>(k), factor, arr,
                   w.begin + static_cast<size_t>(s - w.lo));
    }
    return true;
}

uint32_t TZDBFile::ReadChannels(std::span<core::TArray* const> arrays, bool useSensors, int64_t firstSample) {
    const TQDBHeader& h = param_.Header;
    if (layout_ == TRecordLayout::Zdb && ItemSize() > 0 && h.Length > 0 && h.ChannelCount >= 1 &&
        h.ChannelCount <= kMaxChannels)
        return ReadZdbChannels(arrays, useSensors, firstSample);
    // QDB: the channels are apart in the file; a long block reads them side by side, when
    // every array takes its samples in place (no buffer of the file's is shared).
    const size_t count = std::min<size_t>(arrays.size(), 32);
    int64_t samples = 0;
    bool inPlace = true;
    for (size_t ch = 0; ch < count; ++ch) {
        if (!arrays[ch]) continue;
        samples += static_cast<int64_t>(arrays[ch]->GetCount());
        inPlace = inPlace && InPlaceKind(arrays[ch], ItemSize());
    }
    bool got[32] = {};
    auto part = [&](int64_t a, int64_t b) {
        for (int64_t ch = a; ch < b; ++ch)
            got[ch] = ReadChannel(arrays[static_cast<size_t>(ch)], static_cast<int>(ch), useSensors, firstSample);
    };
    const int64_t n = static_cast<int64_t>(count);
    // Only this class's own channel reads run side by side: a subclass's (a miniSEED file's)
    // keep buffers of their own between calls.
    const bool ownReads = typeid(*this) == typeid(TZDBFile) || typeid(*this) == typeid(TQDBFile);
    if (inPlace && ownReads && layout_ == TRecordLayout::Qdb && samples >= kParallelSamples && n > 1)
        SplitRuns(0, n, std::max<int64_t>(1, n * kParallelSamples / 2 / samples), 1, part);
    else
        part(0, n);
    uint32_t converted = 0;
    for (size_t ch = 0; ch < count; ++ch)
        if (got[ch]) converted |= 1u << ch;
    return converted;
}

// Rows go through the staging buffer piece by piece; each piece is sorted into channel
// planes and decoded into the arrays while it is still in the processor's cache.
uint32_t TZDBFile::ReadZdbChannels(std::span<core::TArray* const> arrays, bool useSensors, int64_t firstSample) {
    const TQDBHeader& h = param_.Header;
    const int c = h.ChannelCount;
    const int64_t b = ItemSize();
    const int64_t row = b * c;
    uint32_t converted = 0;
    double factor[kMaxChannels] = {};
    SampleWindow win[kMaxChannels];
    int64_t lo = std::numeric_limits<int64_t>::max(), hi = 0;
    for (size_t ch = 0; ch < arrays.size(); ++ch) {
        core::TArray* arr = arrays[ch];
        if (!arr || arr->GetCount() == 0) continue;
        bool conv = false;
        if (ch >= static_cast<size_t>(c)) {
            // Beyond the record's channels: zeros, as ReadChannel gives.
            if (ReadChannel(arr, static_cast<int>(ch), useSensors, firstSample) && ch < 32) converted |= 1u << ch;
            continue;
        }
        factor[ch] = GetChannelAmpFactor(useSensors, h, static_cast<int>(ch), conv);
        if (conv) converted |= 1u << ch;
        win[ch] = Window(firstSample, arr->GetCount(), h.Length);
        ZeroElements(arr, 0, win[ch].begin);
        ZeroElements(arr, win[ch].end, arr->GetCount());
        if (win[ch].hi > win[ch].lo) {
            lo = std::min(lo, win[ch].lo);
            hi = std::max(hi, win[ch].hi);
        }
    }
    if (hi <= lo) return converted;
    // The rows in pieces that stay in the processor's cache, each decoded from there straight
    // into the arrays; a long range on several threads, each with its own piece buffer and
    // its own rows of the arrays.
    const int64_t pieceRows = std::max<int64_t>(1, kStagingBytes / row);
    const int dataType = h.DataType;
    bool eight = false, eight16 = false;
#if defined(__x86_64__) && defined(__GNUC__)
    eight = c == 8 && b == 4 && (dataType == 1 || dataType == 2) && GetDecoders().int32Plain && HaveAvx2();
    eight16 = c == 8 && dataType == 3 && GetDecoders().int16Plain && HaveAvx2();
#endif
    auto rowsPart = [&, this](int64_t r0, int64_t r1, std::vector<uint8_t>& staging) {
        staging.resize(static_cast<size_t>(std::min(pieceRows, r1 - r0) * row));
        for (int64_t r = r0; r < r1; r += pieceRows) {
            const int64_t k = std::min(pieceRows, r1 - r);
            const size_t want = static_cast<size_t>(k * row);
            const size_t got = ReadAt(kZdbPreamble + r * row, staging.data(), want);
            if (got < want) std::memset(staging.data() + got, 0, want - got);
            int64_t done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
            if (eight || eight16) {
                // All eight arrays of one precision (the viewer's are double), each taking these rows.
                bool direct = arrays.size() >= 8;
                const core::TElementKind kind =
                    direct && arrays[0] ? arrays[0]->Kind() : core::TElementKind::ComplexSingle;
                direct = direct && (kind == core::TElementKind::RealSingle || kind == core::TElementKind::RealDouble);
                float* fdst[kMaxChannels];
                double* ddst[kMaxChannels];
                for (int ch = 0; direct && ch < 8; ++ch) {
                    core::TArray* arr = arrays[ch];
                    direct = arr && arr->Kind() == kind && win[ch].lo <= r && win[ch].hi >= r + k;
                    if (!direct) break;
                    const size_t at = win[ch].begin + static_cast<size_t>(r - win[ch].lo);
                    if (kind == core::TElementKind::RealSingle)
                        fdst[ch] = static_cast<float*>(arr->Data()) + at;
                    else
                        ddst[ch] = static_cast<double*>(arr->Data()) + at;
                }
                if (direct && kind == core::TElementKind::RealSingle)
                    done = eight ? DecodeRows8x32Avx2(staging.data(), k, factor, fdst)
                                 : DecodeRows8x16Avx2(staging.data(), k, factor, fdst);
                else if (direct)
                    done = eight ? DecodeRows8x32Avx2(staging.data(), k, factor, ddst)
                                 : DecodeRows8x16Avx2(staging.data(), k, factor, ddst);
            }
#endif
            if (done == k) continue;
            // The rows the fast path left (all of them when it does not apply), channel by
            // channel from the rows themselves.
            const int64_t q0 = r + done, q1 = r + k;
            for (int ch = 0; ch < c && ch < static_cast<int>(arrays.size()); ++ch) {
                const SampleWindow& w = win[ch];
                if (!arrays[ch] || w.hi <= w.lo) continue;
                const int64_t from = std::max(q0, w.lo), to = std::min(q1, w.hi);
                if (to <= from) continue;
                DecodeInto(dataType, staging.data() + (from - r) * row + ch * b, static_cast<size_t>(row),
                           static_cast<size_t>(to - from), factor[ch], arrays[ch],
                           w.begin + static_cast<size_t>(from - w.lo));
            }
        }
    };
    SplitRuns(lo, hi, kParallelSamples / 2 / c, 64, [&](int64_t r0, int64_t r1) {
        if (r0 == lo) {
            rowsPart(r0, r1, staging_);
        } else {
            // The pool's threads keep theirs between reads.
            thread_local std::vector<uint8_t> own;
            rowsPart(r0, r1, own);
        }
    });
    return converted;
}

int64_t TZDBFile::EncodeChannel(std::vector<uint8_t>& stream, const core::TArray* arr, int32_t& maxValue,
                                bool useSensors, int64_t count, int64_t srcFirst, int channel) {
    stream.clear();
    maxValue = 0;
    const int64_t b = ItemSize();
    if (!arr || b == 0 || count <= 0 || srcFirst < 0) return 0;
    const int64_t avail = static_cast<int64_t>(arr->GetCount());
    if (srcFirst >= avail) return 0;
    const int64_t last = srcFirst + std::min(count, avail - srcFirst);
    bool converted = false;
    const double factor = GetChannelAmpFactor(useSensors, param_.Header, channel, converted);
    const double g = 1.0 / factor;
    if (factor == 0.0 || !std::isfinite(factor) || !std::isfinite(g))
        throw EMathError(QString::asprintf(RecordTexts().Utf8(txZeroFactor), channel).toStdString());
    int64_t lo, hi;
    ItemRange(param_.Header.DataType, lo, hi);
    stream.resize(static_cast<size_t>((last - srcFirst) * b));
    uint8_t* out = stream.data();
    int64_t maxSeen = 0;
    for (int64_t i = srcFirst; i < last; ++i, out += b) {
        const double v = arr->GetRe(static_cast<size_t>(i)) * g;
        if (!std::isfinite(v)) {
            stream.clear();
            throw EMathError(
                QString::asprintf(RecordTexts().Utf8(txNotFinite), static_cast<int>(i), channel).toStdString());
        }
        // Beyond the data item's range the count saturates instead of wrapping.
        const double r = std::nearbyint(v);
        const int64_t c = r <= static_cast<double>(lo) ? lo : r >= static_cast<double>(hi) ? hi : static_cast<int64_t>(r);
        maxSeen = std::max(maxSeen, c);
        QDBEncodeDataItem(param_.Header.DataType, static_cast<int32_t>(c), out);
    }
    maxValue = static_cast<int32_t>(maxSeen);
    return last - srcFirst;
}

int64_t TZDBFile::WriteChannel(const core::TArray* arr, int channel, bool useSensors, int64_t count,
                               int64_t destFirst, int64_t srcFirst) {
    const TQDBHeader& h = param_.Header;
    if (!arr || channel < 0 || channel >= std::min<int>(h.ChannelCount, kMaxChannels) || destFirst < 0 ||
        destFirst >= h.Length || ItemSize() == 0)
        return 0;
    count = std::min<int64_t>(count, h.Length - destFirst);
    std::vector<uint8_t> items;
    int32_t maxValue = 0;
    const int64_t n = EncodeChannel(items, arr, maxValue, useSensors, count, srcFirst, channel);
    if (n == 0) return 0;
    DropCache();
    if (layout_ == TRecordLayout::Qdb) {
        const int64_t start = ChannelBlockStart(channel);
        if (destFirst == 0) {
            uint8_t prefix[4];
            for (int i = 0; i < 4; ++i) prefix[i] = static_cast<uint8_t>(static_cast<uint32_t>(maxValue) >> (8 * i));
            WriteAt(start, prefix, sizeof prefix);
        }
        WriteAt(start + kQdbPrefixSize + destFirst * ItemSize(), items.data(), items.size());
    } else {
        WriteZdb(items, channel, destFirst);
    }
    return n;
}

void TZDBFile::WriteZdb(const std::vector<uint8_t>& items, int channel, int64_t destFirst) {
    const TQDBHeader& h = param_.Header;
    const int64_t b = ItemSize();
    const int64_t row = b * h.ChannelCount;
    const int64_t total = static_cast<int64_t>(items.size()) / b;
    const int64_t chunkRows = std::max<int64_t>(1, kChunkBytes / row);
    std::vector<uint8_t> buf;
    for (int64_t r = 0; r < total; r += chunkRows) {
        const int64_t k = std::min(chunkRows, total - r);
        const int64_t pos = kZdbPreamble + (destFirst + r) * row;
        buf.resize(static_cast<size_t>(k * row));
        const size_t got = ReadAt(pos, buf.data(), buf.size());
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), uint8_t{0});
        for (int64_t i = 0; i < k; ++i)
            std::memcpy(buf.data() + i * row + channel * b, items.data() + (r + i) * b, static_cast<size_t>(b));
        WriteAt(pos, buf.data(), buf.size());
    }
}

// ---- TQDBFile ----

TQDBFile::TQDBFile(const QString& fileName, uint16_t mode) : TZDBFile(fileName, mode, TRecordLayout::Qdb) {}

TQDBFile::TQDBFile(const QString& fileName, uint16_t mode, bool check)
    : TZDBFile(fileName, mode, TRecordLayout::Qdb, check) {}

// ---- helpers ----

int64_t ReadFileHeader(const QString& fileName, TQDBHeader& header) {
    header = TQDBHeader{};
    if (fileName.isEmpty()) return 0;
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile()) return 0;
    if (RecordFileKindOf(fileName) == TRecordFileKind::MiniSeed) {
        TMiniSeedFile file(fileName, fmOpenRead | fmShareDenyWrite);
        file.ReadHeader(header);
        return file.Size();
    }
    TQDBFile file(fileName, fmOpenRead | fmShareDenyWrite);
    header = file.Header();
    return file.Size();
}

int GetChannelSensorType(TZDBFile& file, int channel, bool force, bool useSensors) {
    return GetHeaderChannelSensorType(file.Header(), channel, force, useSensors, file.SensorsQueried,
                                      file.SensorsUsed);
}

}  // namespace records
