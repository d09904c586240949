// The serial frame decoder: whatever the line carries, every frame it hands on has a
// length of at most 570 and a matching checksum, and the frames do not depend on how the
// bytes were cut into reads.
//
// Input: byte 0 seeds the read sizes (1..64 bytes each), the rest is the line.
#include "link/transport/serial_frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zlink;

namespace {
struct Seen {
    uint16_t dest, src;
    std::vector<uint8_t> data;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Decode(const uint8_t* p, size_t n, uint8_t seed) {
    TSerialFrameDecoder d;
    std::vector<Seen> out;
    const auto take = [&](const TSerialFrame& f) {
        if (f.len > kSerialMaxData || (f.len && !f.data))
            __builtin_trap();
        out.push_back({f.dest, f.src, std::vector<uint8_t>(f.data, f.data + f.len)});
    };
    uint32_t r = seed | 1u;
    size_t i = 0;
    while (i < n) {
        size_t step = seed == 0 ? n - i : 1 + (r % 64);
        r = r * 1103515245u + 12345u;
        if (step > n - i)
            step = n - i;
        d.Feed(p + i, step, take);
        i += step;
    }
    if (d.Frames() != out.size() || d.Frames() > d.Syncs())
        __builtin_trap();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t seed = data[0];
    const auto whole = Decode(data + 1, size - 1, 0);
    const auto cut = Decode(data + 1, size - 1, seed ? seed : 1);
    if (whole != cut)
        __builtin_trap();
    // A frame handed on encodes back to bytes that decode to the same frame.
    for (const Seen& s : whole) {
        const auto f = EncodeSerialFrame(s.dest, s.src, s.data.data(), static_cast<uint16_t>(s.data.size()));
        const auto again = Decode(f.data(), f.size(), 0);
        if (again.size() != 1 || !(again[0] == s))
            __builtin_trap();
    }
    return 0;
}
