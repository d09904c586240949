#pragma once
// The direct-data stream's wire layouts: the data-block message a recorder sends on its own
// (0x104D) and the frame layout of its 512 sample bytes. Decoding is a view over the bytes
// the dispatch hands over; nothing is copied or allocated per block.

#include <array>
#include <cstddef>
#include <cstdint>

namespace reception {

constexpr uint16_t kDirBlockCode = 0x104D;
constexpr uint16_t kDirBlockParamLen = 18;
constexpr uint16_t kDirBlockDataLen = 512;
// The message from its code word on: 6 header bytes, the block header, the samples. The
// dispatch keeps the two transport bytes apart, so this is the 538-byte floor less two.
constexpr size_t kDirBlockMsgLen = 6 + kDirBlockParamLen + kDirBlockDataLen;
constexpr int kDirSlotBytes = 4;

using TBlockTime = std::array<uint16_t, 7>;  // two-digit year .. fraction in 1/1024 s

enum class TBlockError { None, Short, Code, ParamLen, DataLen };
const char* BlockErrorText(TBlockError e);

// A decoded block; data points into the caller's message bytes.
struct TDirBlockView {
    uint16_t word0 = 0;
    uint16_t number = 0;
    TBlockTime time{};
    const uint8_t* data = nullptr;  // 512 bytes
};

// Checks the lengths before anything is read: a short message, or lengths other than 18 and
// 512, never reach the accounting.
TBlockError DecodeDirBlock(const uint8_t* msg, size_t len, TDirBlockView& out);

// The frame layout. Eight channels: 16 frames of 8 slots; one to four channels: 32 frames of
// 4 slots. Five to seven channels cannot fit 4 slots, so they are read as 16 frames of 8
// slots: every channel's samples are kept, and the history delay's count of 16 frames holds.
struct TFrameLayout {
    int frames = 32;
    int width = 4;
};
constexpr TFrameLayout FrameLayout(int channels) {
    return channels > 4 ? TFrameLayout{16, 8} : TFrameLayout{32, 4};
}

inline int32_t SlotSample(const uint8_t* data, const TFrameLayout& l, int frame, int slot) {
    const uint8_t* p = data + (frame * l.width + slot) * kDirSlotBytes;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The block's first-sample moment as a day count (TDateTime); false when the words form no
// date (month 0, fraction 1024, ...).
bool BlockMoment(const TBlockTime& t, double& moment);
// The 7 words of a moment, two-digit year, fraction in 1/1024 s.
bool MomentToBlockTime(double moment, TBlockTime& t);

// The direct-data request's parameters (command 0x4D): mode, and for mode 2 the start and end
// as six words each (all zero: from the recorder's present, no end). Mode is clamped to 0..2;
// mode 2 without a start goes as mode 1.
struct TDirRequest {
    uint16_t mode = 0;
    bool hasStart = true;
    std::array<uint16_t, 6> start{};
    std::array<uint16_t, 6> end{};
};
// Returns the parameter length written (2 or 26).
size_t EncodeDirRequest(const TDirRequest& r, uint8_t* out26);

}  // namespace reception
