#include "timing/uutv_codec.h"

#include <algorithm>
#include <cstdio>

namespace timing {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The four bytes of a dotted address, first part first.
uint32_t Addr(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
float F32(const uint8_t* p) {
    const uint32_t bits = U32(p);
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutAddr(std::vector<uint8_t>& b, uint32_t a) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(a >> shift));
}
}  // namespace

int RequestKind(uint16_t code) {
    switch (code) {
        case cSearchUUTV:
        case cSetIPAddr: return ukNoReceipt;
        case cGetIPAdddrInfo:
        case cGetUUTVStatus: return ukAnswer;
        default: return ukReceipt;
    }
}

std::vector<uint8_t> EncodeSetIPAddr(uint16_t device, uint32_t addr) {
    std::vector<uint8_t> b;
    Put16(b, device);
    PutAddr(b, addr);
    Put16(b, kSetIPConstant);
    return b;
}

std::vector<uint8_t> EncodeRSSList(std::span<const TUUTVRow> rows) {
    std::vector<uint8_t> b;
    Put16(b, static_cast<uint16_t>(rows.size()));
    for (const TUUTVRow& r : rows) {
        Put16(b, r.number);
        PutAddr(b, r.addr);
    }
    return b;
}

std::vector<uint8_t> WrapForRecorder(uint16_t code, std::span<const uint8_t> data) {
    const size_t body = 2 + data.size();
    const size_t p = std::min<size_t>(body, 32);
    const size_t d = body - p;
    std::vector<uint8_t> b;
    b.reserve(4 + body);
    Put16(b, static_cast<uint16_t>(p));
    Put16(b, static_cast<uint16_t>(d));
    Put16(b, code);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::optional<TDevInfo> DecodeDevInfo(const uint8_t* payload, int words) {
    if (!payload || words < kDevInfoWords)
        return std::nullopt;
    TDevInfo d;
    d.number = U16(payload + 4);
    d.major = payload[6];
    d.minor = payload[7];
    d.ip = Addr(payload + 8);
    d.mask = Addr(payload + 12);
    return d;
}

std::optional<TUUTVRow> DecodeRecorderReply(const uint8_t* payload, int words) {
    if (!payload || words < kRecorderReplyWords)
        return std::nullopt;
    TUUTVRow r;
    r.number = U16(payload + 4);
    r.addr = Addr(payload + 8);
    return r;
}

std::optional<TTimeResult> DecodeTimeResult(const uint8_t* payload, int words) {
    if (!payload || words < kTimeResultWords)
        return std::nullopt;
    TTimeResult t;
    t.code = U16(payload);
    t.rss = U16(payload + 4);
    t.status = U16(payload + 6);
    t.errorMs = t.status == 0 ? static_cast<int32_t>(U32(payload + 8)) : 0;
    return t;
}

std::optional<TIPInfo> DecodeIPInfo(const uint8_t* payload, int words) {
    if (!payload || words <= 5)
        return std::nullopt;
    TIPInfo i;
    i.result = static_cast<int16_t>(U16(payload));
    i.ip = Addr(payload + 8);
    return i;
}

std::optional<TUUTVStatus> DecodeStatus(const uint8_t* payload, int words) {
    if (!payload || words < kStatusWords)
        return std::nullopt;
    TUUTVStatus s;
    s.result = static_cast<int16_t>(U16(payload));
    if (s.result == 0) {
        s.hasGPS = true;
        s.state = payload[4];
        s.errors = payload[5];
        s.day = U16(payload + 6);
        s.month = U16(payload + 8);
        s.year = U16(payload + 10);
        s.hour = U16(payload + 14);
        s.minute = U16(payload + 16);
        s.second = U16(payload + 18);
        s.latitude = F32(payload + 20);
        s.longitude = F32(payload + 24);
        s.height = F32(payload + 28);
    }
    if (words >= kStatusClockWords) {
        s.hasClock = true;
        s.clockDay = U16(payload + 32);
        s.clockMonth = U16(payload + 34);
        s.clockYear = U16(payload + 36);
        s.clockHour = U16(payload + 38);
        s.clockMinute = U16(payload + 40);
        s.clockSecond = U16(payload + 42);
    }
    return s;
}

TMsgDecision ClassifyMessage(TMsgPhase phase, const uint8_t* payload, int words, uint32_t from, uint32_t fromPort,
                             uint32_t peer, bool asDevice) {
    TMsgDecision d;
    if (phase == TMsgPhase::search) {
        const auto dev = DecodeDevInfo(payload, words);
        d.verdict = dev ? TMsgVerdict::device : TMsgVerdict::shortDevice;
        if (dev)
            d.dev = *dev;
        return d;
    }
    if (phase == TMsgPhase::searchRSS) {
        const auto row = DecodeRecorderReply(payload, words);
        d.verdict = row ? TMsgVerdict::recorder : TMsgVerdict::shortRecorder;
        if (row)
            d.row = *row;
        return d;
    }
    if (from != peer) {
        d.verdict = TMsgVerdict::wrongAddress;
        return d;
    }
    if (!asDevice && fromPort != kUUTVPort) {
        d.verdict = TMsgVerdict::wrongPort;
        return d;
    }
    const auto t = DecodeTimeResult(payload, words);
    if (!t) {
        d.verdict = TMsgVerdict::shortTime;
        return d;
    }
    d.time = *t;
    d.verdict = t->code == cAnsSetTime || t->code == cAnsCheckTime || t->code == cAnsGPSProhibit ? TMsgVerdict::time
                                                                                                  : TMsgVerdict::ignored;
    return d;
}

int StateTextWindow(uint8_t state) {
    if (state <= 12)
        return state;
    return state == 0xFF ? gsReceiverOff : kStateNone;
}

int StateTextDialogs(uint8_t state) {
    if (state == 0xFF)
        return gsReceiverOff;
    const int low = state & 0x0F;
    if (low == 5 || low == 6 || low == 7 || low > 12)
        return kStateNone;
    return low;
}

std::string DottedText(uint32_t addr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", addr >> 24, (addr >> 16) & 0xFF, (addr >> 8) & 0xFF, addr & 0xFF);
    return buf;
}

std::optional<uint32_t> ParseDotted(const std::string& text) {
    uint32_t out = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        uint32_t v = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
            if (++digits > 3 || v > 255)
                return std::nullopt;
            ++i;
        }
        out = (out << 8) | v;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

}  // namespace timing
