#pragma once
// The recorder's side of the direct-data stream: numbered data blocks (0x104D) of a
// recorder's channels at its rate, with losses, number wraps, restarts and clock jumps on
// command, and the system-parameters answer (0x46) that describes them. Its codec is its
// own, written from the message tables; nothing here includes the program's code.
//
// Samples come from Sample(rss, channel, index): the expected value of every test that reads
// back what the reception wrote.

#include <array>
#include <cstdint>
#include <vector>

namespace simdirect {

using Bytes = std::vector<uint8_t>;

int32_t Sample(int rss, int channel, uint64_t index);

struct StreamSpec {
    uint16_t rss = 1;
    int channels = 3;
    uint16_t rateCode = 100;
    double rate = 100;
    // Start of the first block: four-digit year, month, day, hour, minute, second, 1/1024 s.
    std::array<uint16_t, 7> start{2024, 3, 1, 12, 0, 5, 512};
};

// 0x46 answer: 42 bytes.
Bytes SysParams(uint16_t rss, uint16_t major, uint8_t minor, uint16_t rateCode, uint16_t channels, uint16_t app);

class DirectStreamer {
public:
    explicit DirectStreamer(StreamSpec s) : s_(s) {}
    int Frames() const { return s_.channels == 8 || s_.channels > 4 ? 16 : 32; }
    int Slots() const { return s_.channels > 4 ? 8 : 4; }

    // The next block's 18 parameter bytes and 512 data bytes; then the stream moves on.
    void Next(Bytes& params, Bytes& data);
    // Faults, applied to the next block.
    void Lose(int blocks) { number_ += static_cast<uint16_t>(blocks), advance(blocks); }  // never sent
    void JumpTime(int blocks) { advance(blocks); }         // the clock skips, numbers do not
    void Restart() { number_ = 0; }                        // a new stream begins at 0
    void SetNumber(uint16_t n) { number_ = n; }
    // The next block's first frame carries v on the channel (an event).
    void Spike(int channel, int32_t v) { spikeChannel_ = channel, spikeValue_ = v; }

    uint16_t Number() const { return number_; }
    uint64_t FirstFrame() const { return frame_; }  // index of the next block's first sample
    uint64_t Sent() const { return sent_; }

private:
    void advance(int blocks) { frame_ += static_cast<uint64_t>(blocks) * Frames(); }
    StreamSpec s_;
    uint16_t number_ = 0;
    uint64_t frame_ = 0;
    uint64_t sent_ = 0;
    int spikeChannel_ = -1;
    int32_t spikeValue_ = 0;
};

// The block time words (two-digit year) of frame index `frame` after the spec's start.
std::array<uint16_t, 7> TimeOfFrame(const StreamSpec& s, uint64_t frame);

}  // namespace simdirect
