#pragma once
// The ring of the last 1024 chunks received on TCP command connections, kept for diagnosis
// and written to "TCPDebugBuf.log" on request.

#include "link/transport/packet_record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zlink {

class TTCPDumpRing {
public:
    static constexpr int kSlots = 1024;
    static constexpr int kSlotBytes = 1112;
    static constexpr const char* kFileName = "TCPDebugBuf.log";

    // On: write index 0; off: -1. Clears every slot.
    void Reset(bool on);
    bool On() const { return index_.load() >= 0; }
    int WriteIndex() const { return index_.load(); }

    // A received record of recLen bytes (peer address, port, packet): kept in the next slot
    // when the ring is on. Never waits for anything but the copy of another slot.
    void Store(const TPacketRecord& rec, int recLen);

    // Switches the ring off and writes it, oldest slot first, to the file in folder (the
    // writable log folder when empty). Returns the path written, empty on failure. It takes
    // the write position with an atomic exchange, so it never waits behind a message handler
    // that is itself waiting for the GUI thread.
    std::string Dump(const std::string& folder = {});
    // The text that Dump writes.
    std::string DumpText();

private:
    struct Slot {
        uint32_t count = 0;
        std::array<uint8_t, kSlotBytes> bytes{};
    };
    std::atomic<int> index_{-1};
    std::mutex slotLock_;  // guards slot copies only
    std::array<Slot, kSlots> slots_{};
};

TTCPDumpRing& TCPDumpRing();
// Writes the process ring; empty path on failure.
std::string DumpTCPDebugBuf();

}  // namespace zlink
