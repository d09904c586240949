#include "tests/peers/direct/sim_direct.h"

#include <chrono>
#include <cmath>

namespace simdirect {

namespace {
void W16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void W32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

int32_t Sample(int rss, int channel, uint64_t index) {
    // Distinct per recorder, channel and sample, both signs, never all zero.
    uint64_t x = (static_cast<uint64_t>(rss) << 40) ^ (static_cast<uint64_t>(channel + 1) << 32) ^ (index + 1);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 29;
    return static_cast<int32_t>(static_cast<int64_t>(x % 2000001) - 1000000);
}

Bytes SysParams(uint16_t rss, uint16_t major, uint8_t minor, uint16_t rateCode, uint16_t channels, uint16_t app) {
    Bytes b;
    W16(b, rss);
    W16(b, major);
    b.push_back(minor);
    b.push_back(0);
    W16(b, 1);  // profile
    W16(b, 2);  // watching point
    W16(b, 3);  // explosion point
    W16(b, rateCode);
    W16(b, 0);  // amplifier 1 code
    W16(b, 1);  // amplifier 2 code: the multiplier
    W16(b, channels);
    W16(b, app);
    W16(b, 0);  // processing
    W16(b, 0);  // link kind
    for (int i = 0; i < 8; ++i)
        W16(b, 0);
    return b;
}

std::array<uint16_t, 7> TimeOfFrame(const StreamSpec& s, uint64_t frame) {
    using namespace std::chrono;
    const auto day = sys_days(year_month_day(year(s.start[0]), month(s.start[1]), std::chrono::day(s.start[2])));
    // Whole 1/1024 s ticks from the start of that day.
    const double startTicks = ((s.start[3] * 60.0 + s.start[4]) * 60.0 + s.start[5]) * 1024.0 + s.start[6];
    const double ticks = startTicks + std::round(frame * 1024.0 / s.rate);
    const int64_t t = static_cast<int64_t>(ticks);
    const int64_t daysOn = t / (86400LL * 1024);
    const int64_t rest = t % (86400LL * 1024);
    const year_month_day ymd(day + days(daysOn));
    const int64_t secs = rest / 1024;
    return {static_cast<uint16_t>(static_cast<int>(ymd.year()) % 100), static_cast<uint16_t>(unsigned(ymd.month())),
            static_cast<uint16_t>(unsigned(ymd.day())), static_cast<uint16_t>(secs / 3600),
            static_cast<uint16_t>(secs / 60 % 60), static_cast<uint16_t>(secs % 60), static_cast<uint16_t>(rest % 1024)};
}

void DirectStreamer::Next(Bytes& params, Bytes& data) {
    params.clear();
    data.clear();
    W16(params, s_.rss);  // word 0: the sender's number, as every recorder message names it
    W16(params, number_);
    for (uint16_t w : TimeOfFrame(s_, frame_))
        W16(params, w);
    const int frames = Frames(), slots = Slots();
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < slots; ++k)
            W32(data, k >= s_.channels           ? 0u
                      : f == 0 && k == spikeChannel_ ? static_cast<uint32_t>(spikeValue_)
                                                     : static_cast<uint32_t>(Sample(s_.rss, k, frame_ + f)));
    spikeChannel_ = -1;
    ++number_;
    frame_ += frames;
    ++sent_;
}

}  // namespace simdirect
