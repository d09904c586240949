#include "reception/mk104_stub.h"

#include "records/qdb_time.h"

#include <cmath>
#include <cstring>

namespace reception {

QWidget* GetMK104Form() { return nullptr; }
void FreeMK104Form() {}
bool ShowMK104Form(int) { return false; }
void SetRSSReady(int, int, bool, double, bool) {}
void SetRSSValues(int, int, int, const float*, const uint8_t*, int, const double*, bool) {}

std::array<uint8_t, 7> CP56Time2a(double moment) {
    records::TDateTimeFields f;
    if (!records::DecodeDateTime(moment, f))
        return {};
    const int ms = f.Second * 1000 + f.Ms;
    // Day 1 (31 December 1899) was a Sunday.
    const int64_t days = static_cast<int64_t>(std::floor(moment));
    const int dow = static_cast<int>(((days - 1) % 7 + 7) % 7) + 1;
    return {static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(f.Minute),
            static_cast<uint8_t>(f.Hour), static_cast<uint8_t>(f.Day | dow << 5), static_cast<uint8_t>(f.Month),
            static_cast<uint8_t>(f.Year % 100)};
}

namespace {
void Header(std::vector<uint8_t>& b, uint8_t type, size_t count, uint8_t cause) {
    b = {type, static_cast<uint8_t>(count), cause, 0, 1, 0};
}
void Address(std::vector<uint8_t>& b, uint32_t a) {
    for (int i = 0; i < 3; ++i)
        b.push_back(static_cast<uint8_t>(a >> (8 * i)));
}
void Time(std::vector<uint8_t>& b, double t) {
    const auto tt = CP56Time2a(t);
    b.insert(b.end(), tt.begin(), tt.end());
}
}  // namespace

std::vector<uint8_t> EncodeSinglePoints(const std::vector<TSinglePoint>& objs, uint8_t cause) {
    const size_t n = std::min<size_t>(objs.size(), 4);
    std::vector<uint8_t> b;
    Header(b, 30, n, cause);
    for (size_t i = 0; i < n; ++i) {
        Address(b, objs[i].address);
        b.push_back(objs[i].value ? 1 : 0);
        Time(b, objs[i].time);
    }
    return b;
}

std::vector<uint8_t> EncodeMeasured(const std::vector<TMeasured>& objs, uint8_t cause) {
    const size_t n = std::min<size_t>(objs.size(), 12);
    std::vector<uint8_t> b;
    Header(b, 36, n, cause);
    for (size_t i = 0; i < n; ++i) {
        Address(b, objs[i].address);
        uint32_t v;
        std::memcpy(&v, &objs[i].value, 4);
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        b.push_back(objs[i].quality);
        Time(b, objs[i].time);
    }
    return b;
}

}  // namespace reception
