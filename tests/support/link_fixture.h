#pragma once
// Shared by the link-layer tests: the application object, pumping its event loop while
// waiting, adapter records laid out as the adapter library lays them out, and the file
// contents the transfers move.

#include "link/transport/packet_record.h"
#include "link/transport/port_adapters.h"
#include "platform/hublix.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "zelvo-link-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// Runs the event loop until the condition holds or the time is up.
template <class Pred>
bool Pump(Pred pred, int ms = 4000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    return pred();
}

inline void PumpFor(int ms) {
    Pump([] { return false; }, ms);
}

// (address, mask) pairs as an adapter enumeration.
inline zlink::TEnumAdaptersFn Adapters(std::vector<std::pair<std::string, std::string>> list) {
    return [list](uint8_t* buf, uint32_t* size) {
        const uint32_t need = static_cast<uint32_t>(list.size() * kAdapterRecordSize);
        if (*size < need) {
            *size = need;
            return kHublixBufferOverflow;
        }
        std::memset(buf, 0, *size);
        for (size_t i = 0; i < list.size(); ++i) {
            uint8_t* r = buf + i * kAdapterRecordSize;
            const uint32_t next =
                i + 1 < list.size() ? static_cast<uint32_t>((i + 1) * kAdapterRecordSize) : 0;
            zlink::PutU32(r, next);
            const std::string desc = "eth" + std::to_string(i);
            std::memcpy(r + 268, desc.data(), desc.size());
            std::memcpy(r + 432, list[i].first.data(), list[i].first.size());
            std::memcpy(r + 448, list[i].second.data(), list[i].second.size());
        }
        *size = need;
        return 0;
    };
}

// File contents in which no 256-byte stretch repeats within 16 MiB (its even bytes carry
// the low byte of its number, its odd bytes the high one), so a block sent twice, lost or
// put in the wrong place shows in the comparison.
inline Bytes Pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 31 + size_t(seed)) ^ (i & 1 ? i >> 16 : i >> 8));
    return b;
}

inline void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The whole file; empty when it cannot be read.
inline Bytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace testsupport
