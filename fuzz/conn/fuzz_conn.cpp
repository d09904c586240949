// Random bytes through the TCP stream framing at every split point, the frame walk of a chunk
// and the TCP and UDP message handlers over a transport double. The framing must never read
// past what is available (it may only drop an oversized answer whole, by its announced
// length), must make progress whenever a whole frame or garbage is in front, and must cut
// the same frames whatever the reads were.
#include "link/conn/conn_defrag.h"
#include "link/conn/conn_dispatch.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zlink;

namespace {

class FuzzTransport : public TRSSAbstractTransport {
public:
    explicit FuzzTransport(bool tcp) : TRSSAbstractTransport(tcp, 0, 0x0100000A, 0x00FFFFFF) {}
    ~FuzzTransport() override { Routes().Clear(); }
    bool SendAnswer(uint32_t, uint32_t, const uint8_t*, int) override { return true; }
    bool SendCommand(TRSSTableAbstractItem&, uint16_t, int, const uint8_t*, int) override { return true; }
};

class FuzzRouter : public IConnRouter {
public:
    TRSSAbstractTransport* TCPTransportByAddr(uint32_t) override { return tcp; }
    TRSSAbstractTransport* GetUDPTransport(uint32_t) override { return udp; }
    TRSSAbstractTransport* GetTCPTransport(uint32_t) override { return tcp; }
    QObject* SyncControl() override { return QCoreApplication::instance(); }
    TRSSAbstractTransport* tcp = nullptr;
    TRSSAbstractTransport* udp = nullptr;
};

struct Frames {
    std::vector<std::vector<uint8_t>> list;
};

// The socket reader's loop over reads of the given sizes, with the rest of a frame that the
// framing dropped whole (an oversized answer) left out of the reads that follow.
Frames Read(const uint8_t* data, size_t size, size_t firstRead) {
    Frames out;
    std::vector<uint8_t> buf;
    size_t pos = 0, skip = 0;
    while (pos < size) {
        const size_t take = pos == 0 ? std::min(firstRead, size) : size - pos;
        const size_t dropped = std::min(skip, take);
        skip -= dropped;
        buf.insert(buf.end(), data + pos + dropped, data + pos + take);
        pos += take;
        while (!buf.empty()) {
            // An exact-size copy, so any read past the available bytes is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[buf.size()]);
            std::memcpy(exact.get(), buf.data(), buf.size());
            int msgLen = 0, consumed = 0;
            TCPDefragmenter(exact.get(), static_cast<int>(buf.size()), msgLen, consumed);
            const int avail = static_cast<int>(buf.size());
            if (msgLen < 0 || consumed < 0 || msgLen > avail || msgLen > kMaxMessageFrame)
                std::abort();
            if (msgLen > 0 && consumed != msgLen)
                std::abort();
            if (consumed > avail) {
                // Only an answer dropped whole goes past what came, by its announced length.
                if (msgLen != 0 || consumed > 4 + 0xFFFF || consumed <= 4 + kMaxFrameData)
                    std::abort();
                skip = static_cast<size_t>(consumed - avail);
                buf.clear();
                break;
            }
            if (consumed == 0) {
                // Waiting is only allowed while a frame could still be completing.
                if (avail >= kMaxMessageFrame)
                    std::abort();
                break;
            }
            if (msgLen > 0)
                out.list.emplace_back(buf.begin(), buf.begin() + msgLen);
            buf.erase(buf.begin(), buf.begin() + consumed);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1400)
        return 0;
    const Frames whole = Read(data, size, size);
    // Every split point for small inputs, a spread of them for larger ones.
    const size_t step = size <= 128 ? 1 : size / 32;
    for (size_t cut = 1; cut < size; cut += step) {
        const Frames split = Read(data, size, cut);
        if (split.list != whole.list)
            std::abort();
    }

    // The walk over one chunk of exactly the chunk's bytes.
    const size_t chunkLen = std::min<size_t>(size, kMaxPayload);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[chunkLen ? chunkLen : 1]);
    if (chunkLen)
        std::memcpy(chunk.get(), data, chunkLen);
    int sum = 0;
    const int walked = WalkChunk(chunk.get(), static_cast<int>(chunkLen), [&](const TChunkFrame& f) {
        if (f.size <= 0 || f.frame < chunk.get() || f.frame + f.size > chunk.get() + chunkLen)
            std::abort();
        sum += f.size;
        return true;
    });
    if (walked != sum || walked > static_cast<int>(chunkLen))
        std::abort();

    // The handlers: chunk as received on TCP, and the same bytes as a UDP message record
    // whose claimed size comes from the input.
    static FuzzTransport tcp(true), udp(false);
    static FuzzRouter router;
    router.tcp = &tcp;
    router.udp = &udp;
    static TRSSConnDispatch d(router);
    static bool once = [] {
        d.SetAnyMsgHandler([](int, const TRSSMessage& m) { (void)m.ParamWord(m.ParamLen() / 2); });
        d.SetFileReadyHandler([](int, int, const QString&, const QString&, uint32_t, TRSSTableAbstractItem*) {});
        return true;
    }();
    (void)once;
    // The table stays small: every input starts from the same two routes.
    tcp.Routes().Clear();
    udp.Routes().Clear();
    tcp.AddRoute(7, 0x0500000A, 1000);
    udp.AddRoute(7, 0x0500000A, 32794);
    TPacketRecord rec;
    rec.peerAddr = 0x0500000A;
    rec.peerPort = 1000;
    const int recLen = BuildTcpChunk(rec, data, static_cast<int>(chunkLen));
    d.MsgHandlerTCP(nullptr, &tcp, rec, recLen);
    if (size >= 2) {
        TPacketRecord u;
        u.peerAddr = 0x0500000A;
        u.peerPort = 32794;
        u.SetPacket(data + 2, static_cast<int>(size - 2));
        const int claimed = (data[0] | (data[1] << 8)) % (kRecordHeaderSize + kMaxPacketSize + 64);
        d.MsgHandlerUDP(nullptr, &udp, u, claimed);
    }
    return 0;
}
