#include "records/mseed_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "records/qdb_time.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace records {
namespace {

static_assert(std::endian::native == std::endian::little, "the miniSEED codecs assume a little-endian host");

inline uint16_t Load16(const uint8_t* p, bool big) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return big ? __builtin_bswap16(v) : v;
}
inline uint32_t Load32(const uint8_t* p, bool big) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return big ? __builtin_bswap32(v) : v;
}
inline void Store16(uint8_t* p, uint16_t v, bool big) {
    if (big) v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void Store32(uint8_t* p, uint32_t v, bool big) {
    if (big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline int32_t SignExtend(uint32_t v, int bits) {
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The decoders' output: the first difference of a record is never used, every later
// sample is the previous one plus its difference, in wrapping 32-bit arithmetic.
struct SteimSink {
    int32_t* out;
    int n;
    int k = 0;
    uint32_t last = 0;
    bool skip = true;  // the next difference is the record's first
    inline bool Full() const { return k >= n; }
    inline void Put(int32_t d) {
        if (skip) {
            skip = false;
            return;
        }
        last += static_cast<uint32_t>(d);
        out[k++] = static_cast<int32_t>(last);
    }
    // Four byte differences at once when all four fit.
    inline void Put4(const uint8_t* b) {
        if (!skip && k + 4 <= n) {
            uint32_t s = last;
            s += static_cast<uint32_t>(static_cast<int8_t>(b[0]));
            out[k] = static_cast<int32_t>(s);
            s += static_cast<uint32_t>(static_cast<int8_t>(b[1]));
            out[k + 1] = static_cast<int32_t>(s);
            s += static_cast<uint32_t>(static_cast<int8_t>(b[2]));
            out[k + 2] = static_cast<int32_t>(s);
            s += static_cast<uint32_t>(static_cast<int8_t>(b[3]));
            out[k + 3] = static_cast<int32_t>(s);
            last = s;
            k += 4;
            return;
        }
        for (int i = 0; i < 4 && !Full(); ++i) Put(static_cast<int8_t>(b[i]));
    }
};

// Words w to 15 of a STEIM1 frame into the sink, which has room for all of them; returns 16.
inline int DecodeSteim1Words(const uint8_t* p, uint32_t ctrl, int w, bool swap, SteimSink& sink) {
    uint32_t s = sink.last;
    int32_t* o = sink.out + sink.k;
    for (; w < 16; ++w) {
        const uint8_t* q = p + 4 * w;
        switch ((ctrl >> (30 - 2 * w)) & 3u) {
            case 1:
                s += static_cast<uint32_t>(static_cast<int8_t>(q[0]));
                o[0] = static_cast<int32_t>(s);
                s += static_cast<uint32_t>(static_cast<int8_t>(q[1]));
                o[1] = static_cast<int32_t>(s);
                s += static_cast<uint32_t>(static_cast<int8_t>(q[2]));
                o[2] = static_cast<int32_t>(s);
                s += static_cast<uint32_t>(static_cast<int8_t>(q[3]));
                o[3] = static_cast<int32_t>(s);
                o += 4;
                break;
            case 2:
                s += static_cast<uint32_t>(static_cast<int16_t>(Load16(q, swap)));
                o[0] = static_cast<int32_t>(s);
                s += static_cast<uint32_t>(static_cast<int16_t>(Load16(q + 2, swap)));
                o[1] = static_cast<int32_t>(s);
                o += 2;
                break;
            case 3:
                s += Load32(q, swap);
                *o++ = static_cast<int32_t>(s);
                break;
            default: break;
        }
    }
    sink.last = s;
    sink.k = static_cast<int>(o - sink.out);
    return w;
}

// The frame at index f, padded with zeros when the data ends inside it.
inline const uint8_t* Frame(const uint8_t* data, int dataLen, int f, uint8_t* pad) {
    const int at = f * static_cast<int>(kSteimFrameSize);
    if (at + static_cast<int>(kSteimFrameSize) <= dataLen) return data + at;
    std::memset(pad, 0, kSteimFrameSize);
    std::memcpy(pad, data + at, static_cast<size_t>(dataLen - at));
    return pad;
}

template <bool Steim2>
int DecodeSteim(const uint8_t* data, int dataLen, bool swap, int32_t* out, int n) {
    if (!data || !out) return -1;
    if (dataLen <= 0) return 0;
    if (n <= 0 || dataLen < static_cast<int>(kSteimFrameSize)) return -1;
    const int frames = (dataLen + static_cast<int>(kSteimFrameSize) - 1) / static_cast<int>(kSteimFrameSize);
    SteimSink sink{out, n};
    uint8_t pad[kSteimFrameSize];
    for (int f = 0; f < frames && !sink.Full(); ++f) {
        const uint8_t* p = Frame(data, dataLen, f, pad);
        const uint32_t ctrl = Load32(p, swap);
        int w = 1;
        if (f == 0) {
            const uint32_t x0 = Load32(p + 4, swap);
            sink.out[0] = static_cast<int32_t>(x0);
            sink.last = x0;
            sink.k = 1;
            w = 3;
        }
        for (; w < 16 && !sink.Full(); ++w) {
            const uint32_t nib = (ctrl >> (30 - 2 * w)) & 3u;
            const uint8_t* q = p + 4 * w;
            if constexpr (!Steim2) {
                // Room for the rest of the frame at four samples a word: no checks per sample.
                if (!sink.skip && sink.n - sink.k >= 4 * (16 - w)) {
                    w = DecodeSteim1Words(p, ctrl, w, swap, sink);
                    break;
                }
            }
            if (nib == 0) continue;
            if (nib == 1) {
                sink.Put4(q);
                continue;
            }
            if constexpr (!Steim2) {
                if (nib == 2) {
                    sink.Put(static_cast<int16_t>(Load16(q, swap)));
                    if (!sink.Full()) sink.Put(static_cast<int16_t>(Load16(q + 2, swap)));
                } else {
                    sink.Put(static_cast<int32_t>(Load32(q, swap)));
                }
            } else {
                const uint32_t v = Load32(q, swap);
                const uint32_t dnib = v >> 30;
                int count, bits;
                if (nib == 2) {
                    if (dnib == 0) return -1;
                    count = static_cast<int>(dnib);  // 1 x 30, 2 x 15, 3 x 10 bits
                    bits = dnib == 1 ? 30 : dnib == 2 ? 15 : 10;
                } else {
                    if (dnib == 3) return -1;
                    count = 5 + static_cast<int>(dnib);  // 5 x 6, 6 x 5, 7 x 4 bits
                    bits = 6 - static_cast<int>(dnib);
                }
                const uint32_t mask = (uint32_t{1} << bits) - 1;
                for (int i = count - 1; i >= 0 && !sink.Full(); --i)
                    sink.Put(SignExtend((v >> (i * bits)) & mask, bits));
            }
        }
    }
    return sink.k;
}

}  // namespace

// ---- layouts ----

void EncodeMiniSeedFixed(const TMiniSeedFixed& f, bool big, uint8_t* out) {
    std::memcpy(out + 0, f.Sequence, 6);
    out[6] = static_cast<uint8_t>(f.Quality);
    out[7] = static_cast<uint8_t>(f.Reserved);
    std::memcpy(out + 8, f.Station, 5);
    std::memcpy(out + 13, f.Location, 2);
    std::memcpy(out + 15, f.Channel, 3);
    std::memcpy(out + 18, f.Network, 2);
    Store16(out + 20, f.Year, big);
    Store16(out + 22, f.Day, big);
    out[24] = f.Hour;
    out[25] = f.Minute;
    out[26] = f.Second;
    out[27] = f.Unused;
    Store16(out + 28, f.Fraction, big);
    Store16(out + 30, f.SampleCount, big);
    Store16(out + 32, static_cast<uint16_t>(f.RateFactor), big);
    Store16(out + 34, static_cast<uint16_t>(f.RateMultiplier), big);
    out[36] = f.ActivityFlags;
    out[37] = f.IoFlags;
    out[38] = f.QualityFlags;
    out[39] = f.BlocketteCount;
    Store32(out + 40, static_cast<uint32_t>(f.TimeCorrection), big);
    Store16(out + 44, f.DataOffset, big);
    Store16(out + 46, f.FirstBlockette, big);
}

TMiniSeedFixed DecodeMiniSeedFixed(const uint8_t* in, bool big) {
    TMiniSeedFixed f;
    std::memcpy(f.Sequence, in + 0, 6);
    f.Quality = static_cast<char>(in[6]);
    f.Reserved = static_cast<char>(in[7]);
    std::memcpy(f.Station, in + 8, 5);
    std::memcpy(f.Location, in + 13, 2);
    std::memcpy(f.Channel, in + 15, 3);
    std::memcpy(f.Network, in + 18, 2);
    f.Year = Load16(in + 20, big);
    f.Day = Load16(in + 22, big);
    f.Hour = in[24];
    f.Minute = in[25];
    f.Second = in[26];
    f.Unused = in[27];
    f.Fraction = Load16(in + 28, big);
    f.SampleCount = Load16(in + 30, big);
    f.RateFactor = static_cast<int16_t>(Load16(in + 32, big));
    f.RateMultiplier = static_cast<int16_t>(Load16(in + 34, big));
    f.ActivityFlags = in[36];
    f.IoFlags = in[37];
    f.QualityFlags = in[38];
    f.BlocketteCount = in[39];
    f.TimeCorrection = static_cast<int32_t>(Load32(in + 40, big));
    f.DataOffset = Load16(in + 44, big);
    f.FirstBlockette = Load16(in + 46, big);
    return f;
}

void EncodeBlockette1000(const TBlockette1000& b, bool big, uint8_t* out) {
    Store16(out + 0, b.Type, big);
    Store16(out + 2, b.Next, big);
    out[4] = b.Encoding;
    out[5] = b.WordOrder;
    out[6] = b.LengthExp;
    out[7] = b.Reserved;
}

void EncodeBlockette100(const TBlockette100& b, bool big, uint8_t* out) {
    Store16(out + 0, b.Type, big);
    Store16(out + 2, b.Next, big);
    Store32(out + 4, std::bit_cast<uint32_t>(b.Rate), big);
    out[8] = b.Flags;
    std::memcpy(out + 9, b.Reserved, 3);
}

int MiniSeedItemSize(int encoding) {
    switch (encoding) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 4;
        case 5: return 8;
        case 10:
        case 11: return 0;
        case 12: return 3;
        case 13:
        case 14: return 2;
        default: return -1;
    }
}

bool IsSteimEncoding(int encoding) { return encoding == 10 || encoding == 11; }

double MiniSeedFactorRate(int f, int m) {
    if (f == 0 || m == 0) return 0;
    if (f > 0 && m > 0) return static_cast<double>(f) * m;
    if (f > 0) return -static_cast<double>(f) / m;
    if (m > 0) return -static_cast<double>(m) / f;
    return 1.0 / (static_cast<double>(f) * m);
}

// ---- one record ----

namespace {

// The first bytes of a fixed section: six digits (or blanks) and a quality indicator.
bool LooksLikeRecordStart(const uint8_t* p, size_t n) {
    if (n < 7) return false;
    for (int i = 0; i < 6; ++i)
        if (!(p[i] == ' ' || (p[i] >= '0' && p[i] <= '9'))) return false;
    return p[6] == 'D' || p[6] == 'M' || p[6] == 'Q' || p[6] == 'R';
}

}  // namespace

bool ParseMiniSeedRecord(const uint8_t* data, size_t avail, uint64_t remain, uint64_t offset, TMiniSEEDBlock& b,
                         uint64_t& next, bool* cut) {
    b = TMiniSEEDBlock{};
    b.Offset = offset;
    if (cut) *cut = false;
    if (avail > remain) avail = static_cast<size_t>(remain);
    if (!data) return false;
    if (avail < kMiniSeedFixedSize) {
        if (cut) *cut = LooksLikeRecordStart(data, avail);
        return false;
    }
    // The year tells the byte order: no plausible year reads above 2055 the right way round.
    b.Swap = Load16(data + 20, false) > 2055;
    const TMiniSeedFixed& f = b.Fixed = DecodeMiniSeedFixed(data, b.Swap);
    if (f.RateFactor == 0 || f.RateMultiplier == 0) return false;
    if (f.Quality != 'D' && f.Quality != 'M' && f.Quality != 'Q' && f.Quality != 'R') return false;
    // The blockettes lie between the fixed section and the data; the data begins beyond
    // the fixed section and blockette 1000 at least, so an offset of 0 is never valid.
    if (f.BlocketteCount == 0 || f.FirstBlockette < kMiniSeedFixedSize || f.DataOffset < 8 ||
        f.FirstBlockette > f.DataOffset - 8)
        return false;
    if (avail < f.DataOffset) {
        if (cut) *cut = true;
        return false;
    }

    const uint32_t limit = f.DataOffset - 8u;  // the last place a blockette may start
    bool seen1000 = false, seen1001 = false, seen100 = false;
    uint32_t pos = f.FirstBlockette;
    for (int i = 0; i < f.BlocketteCount; ++i) {
        if (pos < f.FirstBlockette || pos > limit) break;
        const uint16_t type = Load16(data + pos, b.Swap);
        const uint16_t nextAt = Load16(data + pos + 2, b.Swap);
        uint32_t size = 0;
        if (type == 1000 && !seen1000) {
            seen1000 = true;
            size = 8;
            b.B1000.Type = type;
            b.B1000.Next = nextAt;
            b.B1000.Encoding = data[pos + 4];
            b.B1000.WordOrder = data[pos + 5];
            b.B1000.LengthExp = data[pos + 6];
            b.B1000.Reserved = data[pos + 7];
            b.HasB1000 = true;
        } else if (type == 1001 && !seen1001) {
            seen1001 = true;
            size = 8;
            b.B1001.Type = type;
            b.B1001.Next = nextAt;
            b.B1001.TimingQuality = data[pos + 4];
            b.B1001.Microseconds = static_cast<int8_t>(data[pos + 5]);
            b.B1001.Reserved = data[pos + 6];
            b.B1001.FrameCount = data[pos + 7];
            b.HasB1001 = true;
        } else if (type == 100 && !seen100) {
            seen100 = true;
            size = 12;
            if (pos + size > f.DataOffset) return false;
            b.B100.Type = type;
            b.B100.Next = nextAt;
            b.B100.Rate = std::bit_cast<float>(Load32(data + pos + 4, b.Swap));
            b.B100.Flags = data[pos + 8];
            std::memcpy(b.B100.Reserved, data + pos + 9, 3);
            b.HasB100 = true;
        } else {
            return false;  // a repeated or unknown blockette
        }
        if (nextAt == 0) break;
        // Each blockette points past itself, so the walk always ends.
        if (nextAt > limit || nextAt < pos + size) return false;
        pos = nextAt;
    }
    if (!b.HasB1000) return false;
    const int item = MiniSeedItemSize(b.B1000.Encoding);
    if (item < 0) return false;
    if (b.B1000.LengthExp < kMinRecordExponent || b.B1000.LengthExp > kMaxRecordExponent) return false;
    const uint32_t length = b.RecordLength();
    if (f.DataOffset > length) return false;
    const uint32_t area = length - f.DataOffset;
    if (static_cast<uint64_t>(item) * f.SampleCount > area) return false;

    // Rate: blockette 100 when present, and then it must agree with factor and multiplier.
    const double byFactor = MiniSeedFactorRate(f.RateFactor, f.RateMultiplier);
    double rate = byFactor;
    if (b.HasB100) {
        const double r = b.B100.Rate;
        if (!std::isfinite(r) || r <= 0 || r > 1e9) return false;
        if (std::llround(r * 1000) != std::llround(byFactor * 1000)) return false;
        rate = r;
    }
    if (!(rate > 0) || !std::isfinite(rate)) return false;
    b.Rate = rate;

    // Start: fields that form no moment make the record invalid.
    if (f.Year < 1 || f.Year > 9999 || f.Day < 1 || f.Day > (IsLeap(f.Year) ? 366 : 365) || f.Hour > 23 ||
        f.Minute > 59 || f.Second > 60 || f.Fraction > 9999)
        return false;
    TDateTime day0;
    try {
        day0 = EncodeDateTime(f.Year, 1, 1, 0, 0, 0, 0);
    } catch (const EConvertError&) {
        return false;
    }
    // The whole fraction (0.1 ms) and blockette 1001's microseconds, as SEED readers take
    // them: cut to milliseconds, records of high rates land a sample off.
    const int64_t us = ((int64_t{f.Hour} * 60 + f.Minute) * 60 + f.Second) * 1000000 + int64_t{f.Fraction} * 100 +
                       (b.HasB1001 ? b.B1001.Microseconds : 0);
    const int64_t day = static_cast<int64_t>(day0) + (f.Day - 1);
    b.StartUs = day * 86400000000 + us;
    b.Start = static_cast<double>(day) + static_cast<double>(us) / 86400e6;

    // A record that the end of the file cuts short would decode frames it does not have
    // into samples nobody recorded: it is no record.
    if (remain < length) {
        if (cut) *cut = true;
        return false;
    }
    b.DataBytes = area;
    b.Samples = f.SampleCount;
    next = offset + length;
    return true;
}

// ---- STEIM ----

int DecodeSteim1(const uint8_t* data, int dataLen, bool swap, int32_t* out, int n) {
    return DecodeSteim<false>(data, dataLen, swap, out, n);
}

int DecodeSteim2(const uint8_t* data, int dataLen, bool swap, int32_t* out, int n) {
    return DecodeSteim<true>(data, dataLen, swap, out, n);
}

int EncodeSteim1(const int32_t* samples, int n, bool swap, int& bytes, int32_t previous, int maxBytes,
                 uint8_t* frames) {
    bytes = 0;
    if (!samples || !frames || maxBytes < static_cast<int>(kSteimFrameSize)) return -1;
    if (n <= 0) return 0;
    const int maxFrames = maxBytes / static_cast<int>(kSteimFrameSize);
    const uint32_t* s = reinterpret_cast<const uint32_t*>(samples);
    // The next difference is s[j] - last: for the first sample that gives previous.
    uint32_t last = s[0] - static_cast<uint32_t>(previous);
    int j = 0;  // differences (and so samples) packed
    int f = 0;
    for (; f < maxFrames && j < n; ++f) {
        uint8_t* p = frames + f * kSteimFrameSize;
        uint32_t ctrl = 0;
        int w = 1;
        if (f == 0) {
            Store32(p + 4, s[0], swap);
            Store32(p + 8, 0, swap);
            w = 3;
        }
        for (; w < 16 && j < n; ++w) {
            uint8_t* q = p + 4 * w;
            const uint32_t d0 = s[j] - last;
            // A difference fits a byte when adding 128 leaves it below 256 (and likewise a
            // half); the first one decides which packings are worth trying.
            if (d0 + 128u < 256u && j + 4 <= n) {
                const uint32_t d1 = s[j + 1] - s[j], d2 = s[j + 2] - s[j + 1], d3 = s[j + 3] - s[j + 2];
                if (((d1 + 128u) | (d2 + 128u) | (d3 + 128u)) < 256u) {
                    const uint32_t packed = (d0 & 0xFF) | (d1 & 0xFF) << 8 | (d2 & 0xFF) << 16 | d3 << 24;
                    std::memcpy(q, &packed, 4);  // bytes in order, never swapped
                    ctrl |= 1u << (30 - 2 * w);
                    last = s[j + 3];
                    j += 4;
                    continue;
                }
            }
            if (d0 + 32768u < 65536u && j + 2 <= n) {
                const uint32_t d1 = s[j + 1] - s[j];
                if (d1 + 32768u < 65536u) {
                    Store16(q, static_cast<uint16_t>(d0), swap);
                    Store16(q + 2, static_cast<uint16_t>(d1), swap);
                    ctrl |= 2u << (30 - 2 * w);
                    last = s[j + 1];
                    j += 2;
                    continue;
                }
            }
            Store32(q, d0, swap);
            ctrl |= 3u << (30 - 2 * w);
            last = s[j];
            j += 1;
        }
        // Words left over stay zero (no data).
        if (w < 16) std::memset(p + 4 * w, 0, static_cast<size_t>(4 * (16 - w)));
        Store32(p, ctrl, swap);
    }
    // The reverse integration constant: the last sample packed.
    Store32(frames + 8, s[j - 1], swap);
    bytes = f * static_cast<int>(kSteimFrameSize);
    return j;
}

namespace {

constexpr double kCountLo = -2147483648.0, kCountHi = 2147483647.0;
// Adding and taking away 1.5 x 2^52 rounds to the nearest integer, halves to even (and
// leaves larger values large).
constexpr double kRound = 6755399441055744.0;

// Rounded and clamped, a value that is not a number sent to the bottom for now.
inline int32_t RoundClampOne(double x) {
    const double r = (x * 1000.0 + kRound) - kRound;
    double c = r < kCountLo ? kCountLo : r;
    c = c > kCountHi ? kCountHi : c;
    c = c == c ? c : kCountLo;
    return static_cast<int32_t>(c);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same in vector registers: max and min give their second operand for a value that is
// not a number, so it lands at the bottom as above; the values are whole numbers by then,
// so the conversion to integers is exact.
// Both also note whether any value reached either end (or was not a number).
__attribute__((target("avx2"))) size_t RoundClampAvx2(const double* v, size_t n, int32_t* out, bool& ends) {
    const __m256d k = _mm256_set1_pd(1000.0), rnd = _mm256_set1_pd(kRound);
    const __m256d lo = _mm256_set1_pd(kCountLo), hi = _mm256_set1_pd(kCountHi);
    __m256d edge = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d r = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(v + i), k), rnd), rnd);
        edge = _mm256_or_pd(edge, _mm256_or_pd(_mm256_cmp_pd(r, lo, _CMP_NGT_UQ), _mm256_cmp_pd(r, hi, _CMP_NLT_UQ)));
        r = _mm256_min_pd(_mm256_max_pd(r, lo), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtpd_epi32(r));
    }
    ends = ends || _mm256_movemask_pd(edge) != 0;
    return i;
}

size_t RoundClampSse2(const double* v, size_t n, int32_t* out, bool& ends) {
    const __m128d k = _mm_set1_pd(1000.0), rnd = _mm_set1_pd(kRound);
    const __m128d lo = _mm_set1_pd(kCountLo), hi = _mm_set1_pd(kCountHi);
    __m128d edge = _mm_setzero_pd();
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        __m128d r = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(v + i), k), rnd), rnd);
        edge = _mm_or_pd(edge, _mm_or_pd(_mm_cmpngt_pd(r, lo), _mm_cmpnlt_pd(r, hi)));
        r = _mm_min_pd(_mm_max_pd(r, lo), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvtpd_epi32(r));
    }
    ends = ends || _mm_movemask_pd(edge) != 0;
    return i;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// True when a value reached either end of the range (or was not a number).
bool RoundClamp(const double* v, size_t n, int32_t* out) {
    bool ends = false;
    size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    i = HaveAvx2() ? RoundClampAvx2(v, n, out, ends) : RoundClampSse2(v, n, out, ends);
#endif
    for (; i < n; ++i) {
        out[i] = RoundClampOne(v[i]);
        ends = ends || out[i] == std::numeric_limits<int32_t>::max() || out[i] == std::numeric_limits<int32_t>::min();
    }
    return ends;
}

}  // namespace

void ScaleToCounts(const double* v, size_t n, int32_t* out, int64_t& clipped) {
    constexpr double kLo = kCountLo, kHi = kCountHi;
    // Only a count at either end can have been clipped; those few are looked at one by one.
    if (!RoundClamp(v, n, out)) return;
    for (size_t i = 0; i < n; ++i) {
        if (out[i] != std::numeric_limits<int32_t>::max() && out[i] != std::numeric_limits<int32_t>::min()) continue;
        const double r = (v[i] * 1000.0 + kRound) - kRound;
        if (r != r) {
            out[i] = 0;
            ++clipped;
        } else if (r < kLo || r > kHi) {
            ++clipped;
        }
    }
}

}  // namespace records
