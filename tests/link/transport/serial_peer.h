#pragma once
// The far end of a serial line in the tests, with a frame codec of its own written from the
// frame table (nothing shared with the program's code): sync AA AB, destination, source,
// length, data, then the complement of the folded sum of the three words and the data words.
#include <cstdint>
#include <vector>

namespace serialpeer {

using Bytes = std::vector<uint8_t>;

inline uint16_t Sum(uint16_t dest, uint16_t src, const Bytes& data, size_t len) {
    uint32_t s = dest + src + static_cast<uint32_t>(len);
    for (size_t i = 0; i + 1 < len && i + 1 < data.size(); i += 2)
        s += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(~s);
}

// lengthField and sum override the true values (-1: the true ones).
inline Bytes Frame(uint16_t dest, uint16_t src, const Bytes& data, int lengthField = -1, int sum = -1) {
    const uint16_t len = static_cast<uint16_t>(lengthField < 0 ? data.size() : lengthField);
    const uint16_t cs = static_cast<uint16_t>(sum < 0 ? Sum(dest, src, data, data.size()) : sum);
    Bytes f;
    f.reserve(10 + data.size());
    for (uint16_t w : {uint16_t(0xABAA), dest, src, len}) {
        f.push_back(uint8_t(w));
        f.push_back(uint8_t(w >> 8));
    }
    for (uint8_t b : data)
        f.push_back(b);
    f.push_back(uint8_t(cs));
    f.push_back(uint8_t(cs >> 8));
    return f;
}

struct Parsed {
    uint16_t dest = 0, src = 0;
    Bytes data;
};

// Takes whole good frames off the front of the bytes seen so far (noise and bad frames go).
class Reader {
public:
    void Add(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
    bool Next(Parsed& out) {
        for (;;) {
            size_t i = 0;
            while (i + 1 < buf_.size() && !(buf_[i] == 0xAA && buf_[i + 1] == 0xAB))
                ++i;
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(i));
            if (buf_.size() < 8)
                return false;
            const size_t len = static_cast<size_t>(buf_[6] | (buf_[7] << 8));
            if (len > 570) {
                buf_.erase(buf_.begin(), buf_.begin() + 2);
                continue;
            }
            if (buf_.size() < 8 + len + 2)
                return false;
            Parsed p;
            p.dest = static_cast<uint16_t>(buf_[2] | (buf_[3] << 8));
            p.src = static_cast<uint16_t>(buf_[4] | (buf_[5] << 8));
            p.data.assign(buf_.begin() + 8, buf_.begin() + 8 + static_cast<long>(len));
            const uint16_t cs = static_cast<uint16_t>(buf_[8 + len] | (buf_[9 + len] << 8));
            const bool good = cs == Sum(p.dest, p.src, p.data, len);
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(8 + len + 2));
            if (good) {
                out = std::move(p);
                return true;
            }
        }
    }

private:
    Bytes buf_;
};

// A kind-0 message: flags, ID, one word of length, the command.
inline Bytes Message(uint8_t id, uint16_t command, uint8_t flags = 0x00) {
    return {flags, id, 1, 0, uint8_t(command), uint8_t(command >> 8)};
}

}  // namespace serialpeer
