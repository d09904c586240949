#pragma once
// Serial frames: one transport packet per frame on a serial, radio or modem line.
//
//   offset 0  u16  sync 0xABAA (bytes AA AB on the line)
//   offset 2  u16  destination address
//   offset 4  u16  source address
//   offset 6  u16  length of the data in bytes (a receiver takes at most 570)
//   offset 8       data (one packet)
//   then      u16  checksum
//
// All fields little-endian. Plain C++ without the toolkit: the decoder takes bytes from the
// line, which is outside input, and is fuzzed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zlink {

constexpr uint16_t kSerialSync = 0xABAA;
constexpr int kSerialHeaderSize = 8;
constexpr int kSerialMaxData = 570;
// The port's buffer: a whole frame of the largest accepted length fits with room to spare.
constexpr int kSerialBufSize = 1156;
// The radio's trailer after each frame.
constexpr uint8_t kRadioTrailer[3] = {0xFF, 0xFF, 0xFF};

// Sum of the destination, source and length words and of the data's whole little-endian
// words (an odd last byte is not summed), folded to 16 bits and complemented.
uint16_t SerialChecksum(uint16_t dest, uint16_t src, uint16_t len, const uint8_t* data);

// The frame's bytes: header, data, checksum.
std::vector<uint8_t> EncodeSerialFrame(uint16_t dest, uint16_t src, const uint8_t* data, uint16_t len);

struct TSerialFrame {
    uint16_t dest = 0;
    uint16_t src = 0;
    uint16_t len = 0;
    const uint8_t* data = nullptr;  // valid during the callback only
};

// Assembles frames from the bytes of the line in the order they come. It hunts the sync
// word (the last two bytes AA AB; a lone AB before AA is no sync), takes the header, drops a
// frame whose length is above 570 without waiting for its data (the hunt starts again on
// the following bytes), and hands on every frame whose checksum matches. Whether the frame
// is addressed to the port is the port's decision.
class TSerialFrameDecoder {
public:
    using TOnFrame = std::function<void(const TSerialFrame& frame)>;

    // Feeds n bytes; onFrame runs for each complete frame with a good checksum.
    void Feed(const uint8_t* bytes, size_t n, const TOnFrame& onFrame);
    // Back to the sync hunt (a read that timed out or failed mid-frame).
    void Reset();
    // True between a sync word and the end of its frame.
    bool InFrame() const { return state_ != State::Hunt; }

    // Counters: sync words seen, frames handed on, dropped for length or checksum.
    uint64_t Syncs() const { return syncs_; }
    uint64_t Frames() const { return frames_; }
    uint64_t TooLong() const { return tooLong_; }
    uint64_t BadChecksum() const { return badChecksum_; }

private:
    enum class State { Hunt, Header, Body };
    State state_ = State::Hunt;
    int last_ = -1;  // the previous byte during the hunt, -1 none
    uint8_t buf_[kSerialBufSize] = {};
    size_t fill_ = 0;  // bytes of the frame after the sync word
    size_t need_ = 0;
    uint64_t syncs_ = 0, frames_ = 0, tooLong_ = 0, badChecksum_ = 0;
};

}  // namespace zlink
