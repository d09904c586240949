#include "link/transport/serial_frame.h"

#include <algorithm>
#include <cstring>

namespace zlink {

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

uint16_t SerialChecksum(uint16_t dest, uint16_t src, uint16_t len, const uint8_t* data) {
    uint32_t sum = static_cast<uint32_t>(dest) + src + len;
    if (data)
        for (size_t i = 0; i + 2 <= len; i += 2)
            sum += Le16(data + i);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::vector<uint8_t> EncodeSerialFrame(uint16_t dest, uint16_t src, const uint8_t* data, uint16_t len) {
    std::vector<uint8_t> f(static_cast<size_t>(kSerialHeaderSize) + len + 2);
    PutLe16(f.data(), kSerialSync);
    PutLe16(f.data() + 2, dest);
    PutLe16(f.data() + 4, src);
    PutLe16(f.data() + 6, len);
    if (len && data)
        std::memcpy(f.data() + kSerialHeaderSize, data, len);
    PutLe16(f.data() + kSerialHeaderSize + len, SerialChecksum(dest, src, len, data));
    return f;
}

void TSerialFrameDecoder::Reset() {
    state_ = State::Hunt;
    last_ = -1;
    fill_ = 0;
    need_ = 0;
}

void TSerialFrameDecoder::Feed(const uint8_t* bytes, size_t n, const TOnFrame& onFrame) {
    size_t i = 0;
    while (i < n) {
        if (state_ == State::Hunt) {
            const uint8_t b = bytes[i++];
            if (last_ == 0xAA && b == 0xAB) {
                ++syncs_;
                state_ = State::Header;
                fill_ = 0;
                need_ = 6;
                last_ = -1;
            } else {
                last_ = b;
            }
            continue;
        }
        const size_t take = std::min(need_ - fill_, n - i);
        std::memcpy(buf_ + fill_, bytes + i, take);
        fill_ += take;
        i += take;
        if (fill_ < need_)
            break;
        if (state_ == State::Header) {
            const uint16_t len = Le16(buf_ + 4);
            if (len > kSerialMaxData) {
                ++tooLong_;
                Reset();
                continue;
            }
            state_ = State::Body;
            need_ = 6 + static_cast<size_t>(len) + 2;
            if (fill_ < need_)
                continue;
        }
        // A whole frame: header words, data, checksum.
        const uint16_t dest = Le16(buf_), src = Le16(buf_ + 2), len = Le16(buf_ + 4);
        const uint8_t* data = buf_ + 6;
        const uint16_t sum = Le16(data + len);
        Reset();
        if (sum != SerialChecksum(dest, src, len, data)) {
            ++badChecksum_;
            continue;
        }
        ++frames_;
        if (onFrame)
            onFrame(TSerialFrame{dest, src, len, data});
    }
}

}  // namespace zlink
