// The received-datagram path: packet decode, receipts against the message in flight, the
// automatic receipt, the repeat filter and the message handler, over a port without sockets.
//
// Input: byte 0 picks the kind of a message put in flight (when none is), then datagrams as
// [length][source][bytes...]; source bit 0 picks the message's destination or a stranger.
#include "link/transport/transport_engine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zlink;

namespace {
class TNullPort : public TUDPAbstractSocket {
public:
    TNullPort() : TUDPAbstractSocket(nullptr) { ipFlag_ = true; }
    ~TNullPort() override { Shutdown(); }
    std::string GetPortName() const override { return "null"; }
    int SendTo(uint32_t, uint32_t, const uint8_t*, int len) override { return len; }

protected:
    int CreateSocket(const uint8_t*, int) override { return 0; }
    void SetParams(const uint8_t*, int) override {}
    int SetOptions() override { return 0; }
    int Bind() override { return 0; }
    TRecvResult Receive(uint8_t*, int) override { return {}; }
};

struct World {
    std::shared_ptr<TFakeClock> clock = std::make_shared<TFakeClock>();
    TUDPTransport transport{nullptr, std::make_unique<TNullPort>(), true, 32540, clock};
    World() {
        THandlerSet s;
        s.recAns = [](TWaitPortThread*, const TPacketRecord& r, int len) {
            if (len != r.Size() || r.DataSize() > kMaxPayload + 8)
                __builtin_trap();
        };
        s.recMsg = [](TMsgHandler*, bool, const TPacketRecord& r, int len) {
            if (len > kMaxPacketSize + kRecordHeaderSize)
                __builtin_trap();
            (void)r.Command();
        };
        transport.SetMessageSet(s);
        transport.SetStreamSet(s);
        transport.Resume();
    }
};

World& TheWorld() {
    static World* w = new World;  // lives for the whole run
    return *w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    if (size == 0)
        return 0;
    const uint32_t dest = 0x0200007F, stranger = 0x0300007F;
    if (!w.transport.Busy()) {
        const uint8_t payload[4] = {1, 2, 3, 4};
        w.transport.SetCurrentID(0xFF);  // the message gets ID 0, so seeds can answer it
        w.transport.TransportUDP(dest, 32794, 0x25, data[0] & 7, 4, payload, 0);
    }
    size_t at = 1;
    std::vector<uint8_t> buf;
    while (at + 2 <= size) {
        const size_t len = data[at];
        const uint8_t source = data[at + 1];
        at += 2;
        const size_t n = std::min(len, size - at);
        buf.assign(data + at, data + at + n);
        at += n;
        int consumed = 0;
        w.transport.DoOnUDPReceive(nullptr, (source & 1) ? stranger : dest, (source & 2) ? 32540 : 32794,
                                   buf.empty() ? nullptr : buf.data(), static_cast<int>(buf.size()), consumed);
        if (consumed != static_cast<int>(buf.size()))
            __builtin_trap();
    }
    w.clock->Advance(100000);
    return 0;
}
