#include "link/conn/conn_tcpdump.h"

#include "core/format.h"
#include "core/trace.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>

namespace zlink {

void TTCPDumpRing::Reset(bool on) {
    std::lock_guard lock(slotLock_);
    for (auto& s : slots_)
        s.count = 0;
    index_.store(on ? 0 : -1);
}

void TTCPDumpRing::Store(const TPacketRecord& rec, int recLen) {
    int idx = index_.load();
    do {
        if (idx < 0)
            return;
    } while (!index_.compare_exchange_weak(idx, (idx + 1) % kSlots));
    const int n = std::clamp(recLen, 0, std::min(kSlotBytes, kRecordHeaderSize + kMaxPacketSize));
    uint8_t tmp[kRecordHeaderSize + kMaxPacketSize];
    rec.Encode(tmp, n);
    std::lock_guard lock(slotLock_);
    Slot& s = slots_[static_cast<size_t>(idx)];
    s.count = static_cast<uint32_t>(n);
    std::memcpy(s.bytes.data(), tmp, static_cast<size_t>(n));
}

std::string TTCPDumpRing::DumpText() {
    const int taken = index_.exchange(-1);
    std::unique_ptr<std::array<Slot, kSlots>> copy = std::make_unique<std::array<Slot, kSlots>>();
    {
        std::lock_guard lock(slotLock_);
        *copy = slots_;
    }
    // The taken index is the next slot to be written, so it holds the oldest chunk; a ring
    // that was off starts at slot 0.
    const int start = taken < 0 ? 0 : taken;
    std::string out;
    constexpr int kSkip = kRecordHeaderSize + kShortHeaderSize;
    for (int j = 0; j < kSlots; ++j) {
        const Slot& s = (*copy)[static_cast<size_t>((start + j) % kSlots)];
        const uint32_t n = std::min<uint32_t>(s.count, kSlotBytes);
        const uint32_t addr = n >= 4 ? GetU32(s.bytes.data()) : 0;
        const uint32_t port = n >= 8 ? GetU32(s.bytes.data() + 4) : 0;
        out += core::Format("--- Пакет %6.6d из %8.8x:%4.4x, длина %d\r\n", j, addr, port, static_cast<int>(n));
        for (uint32_t i = kSkip; i < n; ++i)
            out += core::Format("%2.2x\r\n", s.bytes[i]);
        out += "----------------\r\n\r\n";
    }
    return out;
}

std::string TTCPDumpRing::Dump(const std::string& folder) {
    const std::string text = DumpText();
    std::string dir = folder.empty() ? core::TraceFolder() : folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const std::string path = dir + kFileName;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        core::DebugWriteLn(core::DebugFile(), -1, "DumpTCPDebugBuf: не удалось создать " + path);
        return {};
    }
    const qint64 w = f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    return w == static_cast<qint64>(text.size()) ? path : std::string{};
}

TTCPDumpRing& TCPDumpRing() {
    static TTCPDumpRing ring;
    return ring;
}

std::string DumpTCPDebugBuf() { return TCPDumpRing().Dump(); }

}  // namespace zlink
