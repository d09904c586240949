// The time-service device's replies, answers and time messages, and the GPS state record,
// decoded from any bytes: the first byte picks the phase and the length the packet claims
// (which may exceed what came in); nothing may read past the bytes given.
#include "timing/gps_time.h"
#include "timing/uutv_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const int claimed = data[1];
    // The payload as the transport hands it: whole words only, and never more than the
    // packet's length field says.
    std::vector<uint8_t> payload(data + 2, data + size);
    const int words = std::min<int>(claimed, int(payload.size() / 2));
    const uint8_t* p = payload.empty() ? nullptr : payload.data();
    using namespace timing;
    const TMsgPhase phase = mode % 3 == 0 ? TMsgPhase::search : mode % 3 == 1 ? TMsgPhase::searchRSS : TMsgPhase::other;
    const TMsgDecision d = ClassifyMessage(phase, p, words, 0x0A0000C5, mode & 0x80 ? 6912 : 6913, 0x0A0000C5, mode & 0x40);
    volatile uint32_t sink = d.dev.ip ^ d.row.addr ^ uint32_t(d.time.errorMs);
    if (const auto s = DecodeStatus(p, words))
        sink = sink ^ s->clockSecond ^ s->errors;
    if (const auto i = DecodeIPInfo(p, words))
        sink = sink ^ i->ip;
    TGPSTimeState g;
    if (DecodeGPSTimeState(p, payload.size(), g)) {
        const auto t = GPSTimeToDays(g, g.Utc());
        if (t)
            sink = sink ^ uint32_t(CivilOf(*t).year);
    }
    if (const auto scd = DecodeSCDState(p, payload.size()))
        sink = sink ^ scd->finished;
    (void)sink;
    return 0;
}
