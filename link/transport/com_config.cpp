#include "link/transport/com_config.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zlink {

namespace {
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// DCBlength u32, BaudRate u32, flags u32, wReserved u16, XonLim u16, XoffLim u16, ByteSize,
// Parity, StopBits, XonChar, XoffChar, ErrorChar, EofChar, EvtChar, wReserved1 u16.
void TComDcb::Encode(uint8_t* out) const {
    std::memset(out, 0, kSize);
    Put32(out, kSize);
    Put32(out + 4, baudRate);
    Put32(out + 8, flags);
    Put16(out + 14, xonLim);
    Put16(out + 16, xoffLim);
    out[18] = byteSize;
    out[19] = parity;
    out[20] = stopBits;
    out[21] = xonChar;
    out[22] = xoffChar;
    out[23] = errorChar;
    out[24] = eofChar;
    out[25] = evtChar;
}

bool TComDcb::Decode(const uint8_t* in, int size) {
    if (!in || size < kSize)
        return false;
    baudRate = Get32(in + 4);
    flags = Get32(in + 8);
    xonLim = Get16(in + 14);
    xoffLim = Get16(in + 16);
    byteSize = in[18];
    parity = in[19];
    stopBits = in[20];
    xonChar = in[21];
    xoffChar = in[22];
    errorChar = in[23];
    eofChar = in[24];
    evtChar = in[25];
    return true;
}

std::vector<uint8_t> TComPortParams::Encode() const {
    std::vector<uint8_t> r(4 + TComDcb::kSize, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 4));
    dcb.Encode(r.data() + 4);
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    return r;
}

bool TComPortParams::Decode(const uint8_t* params, int size, TComPortParams& out) {
    if (!params || size < 4 + TComDcb::kSize)
        return false;
    out.dcb.Decode(params + 4, size - 4);
    const int extra = size - (4 + TComDcb::kSize);
    const char* p = reinterpret_cast<const char*>(params);
    if (extra > 0) {
        const char* full = p + 4 + TComDcb::kSize;
        out.name.assign(full, strnlen(full, static_cast<size_t>(extra)));
    } else {
        out.name.assign(p, strnlen(p, 4));
    }
    return true;
}

std::string ComDevicePath(const std::string& name) {
    if (!name.empty() && name[0] == '/')
        return name;
    if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M' && name.size() <= 8 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const long n = std::stol(name.substr(3));
        if (n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name;
}

const std::vector<uint32_t>& ComBaudRates() {
    static const std::vector<uint32_t> rates = {50,     75,     110,    134,     150,     200,     300,    600,
                                                1200,   1800,   2400,   4800,    9600,    19200,   38400,  57600,
                                                115200, 230400, 460800, 500000,  576000,  921600,  1000000,
                                                1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    return rates;
}

bool IsComBaudRate(uint32_t rate) {
    const auto& r = ComBaudRates();
    return std::find(r.begin(), r.end(), rate) != r.end();
}

}  // namespace zlink
