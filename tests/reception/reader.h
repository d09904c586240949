#pragma once
// An independent reader of the ZDB files the reception writes: the 512-byte preamble's
// fields by offset and the interleaved 32-bit samples after it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace rtest {

struct Zdb {
    uint16_t rss = 0, channels = 0, rateCode = 0, mask = 0, kind = 0, dataType = 0;
    uint16_t time[7] = {};
    uint32_t length = 0;
    std::vector<int32_t> samples;  // frame after frame
    size_t size = 0;
};

inline bool ReadZdb(const std::filesystem::path& p, Zdb& z) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 512)
        return false;
    auto u16 = [&](size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    z.size = b.size();
    z.rss = u16(36);
    for (int i = 0; i < 7; ++i)
        z.time[i] = u16(44 + 2 * i);
    z.rateCode = u16(58);
    z.channels = u16(64);
    z.length = u32(66);
    z.dataType = u16(70);
    z.kind = u16(72);
    z.mask = u16(112);
    for (size_t o = 512; o + 4 <= b.size(); o += 4)
        z.samples.push_back(static_cast<int32_t>(u32(o)));
    return true;
}

}  // namespace rtest
