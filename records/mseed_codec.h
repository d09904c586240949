#pragma once
// miniSEED data records without files: the fixed section and the blockettes we understand,
// each with explicit big- or little-endian encode and decode, the parse and validation of
// one record from its bytes, and the STEIM1 and STEIM2 frame codecs.

#include <cstddef>
#include <cstdint>

namespace records {

constexpr size_t kMiniSeedFixedSize = 48;
constexpr size_t kSteimFrameSize = 64;
constexpr int kMinRecordExponent = 7;   // 128 bytes
constexpr int kMaxRecordExponent = 20;  // 1 MiB
// The sequence number field holds six digits; the counter starts again at 1 after this.
constexpr int32_t kMaxSequenceNumber = 999999;

// The fixed section as its fields (codes are space padded bytes, never NUL terminated).
struct TMiniSeedFixed {
    char Sequence[6] = {'0', '0', '0', '0', '0', '1'};
    char Quality = 'D';
    char Reserved = ' ';
    char Station[5] = {' ', ' ', ' ', ' ', ' '};
    char Location[2] = {' ', ' '};
    char Channel[3] = {' ', ' ', ' '};
    char Network[2] = {' ', ' '};
    uint16_t Year = 0;
    uint16_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    uint8_t Unused = 0;
    uint16_t Fraction = 0;  // 0.0001 s
    uint16_t SampleCount = 0;
    int16_t RateFactor = 0;
    int16_t RateMultiplier = 0;
    uint8_t ActivityFlags = 0;
    uint8_t IoFlags = 0;
    uint8_t QualityFlags = 0;
    uint8_t BlocketteCount = 0;
    int32_t TimeCorrection = 0;
    uint16_t DataOffset = 0;
    uint16_t FirstBlockette = 0;
};

struct TBlockette1000 {
    uint16_t Type = 1000;
    uint16_t Next = 0;
    uint8_t Encoding = 0;
    uint8_t WordOrder = 1;  // 1 big-endian
    uint8_t LengthExp = 0;
    uint8_t Reserved = 0;
};

struct TBlockette1001 {
    uint16_t Type = 1001;
    uint16_t Next = 0;
    uint8_t TimingQuality = 0;
    int8_t Microseconds = 0;
    uint8_t Reserved = 0;
    uint8_t FrameCount = 0;
};

struct TBlockette100 {
    uint16_t Type = 100;
    uint16_t Next = 0;
    float Rate = 0;
    uint8_t Flags = 0;
    uint8_t Reserved[3] = {0, 0, 0};
};

void EncodeMiniSeedFixed(const TMiniSeedFixed& f, bool bigEndian, uint8_t* out);  // 48 bytes
TMiniSeedFixed DecodeMiniSeedFixed(const uint8_t* in, bool bigEndian);
void EncodeBlockette1000(const TBlockette1000& b, bool bigEndian, uint8_t* out);  // 8 bytes
void EncodeBlockette100(const TBlockette100& b, bool bigEndian, uint8_t* out);    // 12 bytes

// Bytes per sample of an encoding; 0 for the STEIM encodings, -1 for one we do not read.
int MiniSeedItemSize(int encoding);
bool IsSteimEncoding(int encoding);

// The rate by factor and multiplier; 0 when either is 0.
double MiniSeedFactorRate(int factor, int multiplier);

// One record as read.
struct TMiniSEEDBlock {
    TMiniSeedFixed Fixed;
    bool Swap = false;  // the fixed section is big-endian
    uint64_t Offset = 0;
    TBlockette1000 B1000;
    bool HasB1000 = false;
    TBlockette1001 B1001;
    bool HasB1001 = false;
    TBlockette100 B100;
    bool HasB100 = false;
    double Start = 0;        // TDateTime of the first sample
    // The same moment in microseconds from 30 December 1899 (the fraction's 0.1 ms and
    // blockette 1001's microseconds): records are placed against each other by it.
    int64_t StartUs = 0;
    int64_t FirstSample = 0;  // within its channel
    double Rate = 0;
    // The data area after the data offset and the samples it holds (a record is whole).
    uint32_t DataBytes = 0;
    uint32_t Samples = 0;
    // Byte order of the samples, by blockette 1000 (the host is little-endian).
    bool DataSwap() const { return B1000.WordOrder == 1; }
    uint32_t RecordLength() const { return uint32_t{1} << B1000.LengthExp; }
};

// Parses the record at offset of its file: data holds avail bytes from there (at least the
// fixed section and blockettes, up to the data offset, when the file has them), remain is
// what the file holds from offset on. False for a record that is not valid: it is then not
// used, nor anything after it. A record whose declared length runs past the end of the file
// is not valid either; cut (when given) tells it apart: true when the bytes there begin a
// record that the end of the file cuts short. On success next is the offset of the
// following record (always beyond offset).
bool ParseMiniSeedRecord(const uint8_t* data, size_t avail, uint64_t remain, uint64_t offset,
                         TMiniSEEDBlock& block, uint64_t& next, bool* cut = nullptr);

// STEIM frames of dataLen bytes to at most n samples; swap: the frames are big-endian.
// The number decoded (a short last frame reads as zeros beyond its bytes), 0 for
// dataLen <= 0, -1 for absent buffers, n <= 0, less than one frame, or (STEIM2) a word
// that no decode nibble allows. Sums wrap as 32-bit two's complement.
int DecodeSteim1(const uint8_t* data, int dataLen, bool swap, int32_t* out, int n);
int DecodeSteim2(const uint8_t* data, int dataLen, bool swap, int32_t* out, int n);

// Packs at most n samples greedily into at most maxBytes / 64 frames; previous is the
// difference of the first sample. Returns the samples packed (0 for n <= 0, -1 for absent
// buffers or maxBytes < 64) and in bytes the frames used times 64. Differences that do not
// fit 32 bits wrap, as the decoder's sums do.
int EncodeSteim1(const int32_t* samples, int n, bool swap, int& bytes, int32_t previous, int maxBytes,
                 uint8_t* frames);

// value x 1000 rounded to the nearest (halves to even), saturated to 32 bits; clipped
// counts the values that did not fit (and those that are not numbers, which become 0).
void ScaleToCounts(const double* values, size_t n, int32_t* counts, int64_t& clipped);

}  // namespace records
