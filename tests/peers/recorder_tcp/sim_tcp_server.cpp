#include "tests/peers/recorder_tcp/sim_tcp_server.h"

#include <algorithm>
#include <chrono>

namespace simrec {

namespace {
uint16_t G16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t G32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void A16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
constexpr uint16_t kWrongCommand = 15, kNotFound = 17, kAccessDenied = 27;
constexpr size_t kBlock = 512;
// Plain messages: the PC waits for no answer, so none is sent (a stray answer would be taken
// for the answer of the PC's next command).
bool Plain(uint16_t code) { return code == 0x4D || code == 0x4E || code == 0x4F || code == 0x1021 || code == 0x1022; }
}  // namespace

SimTcpCommandServer::SimTcpCommandServer(SimRecorderTcp& rec, SimCommandSet& set) : rec_(rec), set_(set) {
    thread_ = std::thread([this] { Loop(); });
}

SimTcpCommandServer::~SimTcpCommandServer() {
    stop_ = true;
    thread_.join();
    StopStream();
}

void SimTcpCommandServer::SetHook(Hook hook) {
    std::lock_guard lock(lock_);
    hook_ = std::move(hook);
}

void SimTcpCommandServer::SetStreamFaults(const StreamFaults& f) {
    std::lock_guard lock(lock_);
    faults_ = f;
    faults_.chunk = std::max<size_t>(faults_.chunk, 1);
}

StreamFaults SimTcpCommandServer::Faults() const {
    std::lock_guard lock(lock_);
    return faults_;
}

int SimTcpCommandServer::Served(uint16_t code) const {
    std::lock_guard lock(lock_);
    const auto it = served_.find(code);
    return it == served_.end() ? 0 : it->second;
}

std::vector<uint32_t> SimTcpCommandServer::OpenBlocks() const {
    std::lock_guard lock(lock_);
    return openBlocks_;
}

bool SimTcpCommandServer::WaitIdle(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (streaming_.load()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void SimTcpCommandServer::Loop() {
    size_t seen = 0;
    while (!stop_) {
        rec_.WaitReceived(seen + 1, 20);
        const auto frames = rec_.Received();
        for (; seen < frames.size() && !stop_; ++seen) {
            const auto& f = frames[seen];
            if (f.answer || f.code == 0)
                continue;
            Serve(f);
        }
    }
}

void SimTcpCommandServer::SendFrame(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(sendLock_);
    rec_.Send(bytes);
}

void SimTcpCommandServer::Answer(const SimAnswer& a) {
    if (!silent_)
        SendFrame(SimCommandSet::TcpFrame(a));
}

void SimTcpCommandServer::Serve(const tcpwire::Frame& f) {
    // The command set takes what follows the command word: the two lengths, then the body.
    std::vector<uint8_t> msg;
    A16(msg, f.paramLen);
    A16(msg, static_cast<uint16_t>(f.body.size() - f.paramLen));
    msg.insert(msg.end(), f.body.begin(), f.body.end());
    Hook hook;
    {
        std::lock_guard lock(lock_);
        ++served_[f.code];
        hook = hook_;
    }
    if (hook)
        if (auto a = hook(f.code, msg)) {
            if (!Plain(f.code))
                Answer(*a);
            return;
        }
    if (f.code == 0x1014) {
        // The open answer goes out before the first byte of the stream.
        StopStream();
        uint16_t handle = 0;
        uint32_t from = 0, blocks = 0, size = 0;
        SimAnswer a;
        const uint8_t* par = f.body.data();
        if (f.paramLen < 22 || f.body.size() < 22) {
            a.code = kWrongCommand;
        } else {
            from = G32(par + 14);
            blocks = G32(par + 18);
            {
                std::lock_guard lock(lock_);
                openBlocks_.push_back(from);
                if (faults_.answer27 > 0) {
                    --faults_.answer27;
                    a.code = kAccessDenied;
                }
            }
            const auto name = NameFromRecord(par + 2);
            if (a.code == 0 && !name)
                a.code = kNotFound;
            if (a.code == 0)
                a.code = static_cast<uint16_t>(set_.Drives().Open(G16(par), *name, false, handle, size));
            if (a.code == 0) {
                // A recorder whose open answer misstates the size it then streams.
                int64_t delta;
                {
                    std::lock_guard lock(lock_);
                    delta = faults_.answerSizeDelta;
                }
                const uint32_t told = static_cast<uint32_t>(std::max<int64_t>(0, int64_t(size) + delta));
                A16(a.data, handle);
                A16(a.data, static_cast<uint16_t>(told));
                A16(a.data, static_cast<uint16_t>(told >> 16));
            }
        }
        bool mute = false;
        {
            std::lock_guard lock(lock_);
            if (a.code == 0 && faults_.silentStreams > 0) {
                --faults_.silentStreams;
                mute = true;
            }
        }
        Answer(a);
        if (mute) {
            set_.Drives().Close(handle);
            return;
        }
        if (a.code == 0 && !silent_) {
            streaming_ = true;
            streamThread_ = std::thread([this, handle, from, blocks, size] { Stream(handle, from, blocks, size); });
        }
        return;
    }
    if (f.code == 0x1015) {
        StopStream();
        Answer(SimAnswer{});
        return;
    }
    const SimAnswer a = set_.Execute(f.code, msg.data(), msg.size());
    if (!Plain(f.code))
        Answer(a);
}

void SimTcpCommandServer::StopStream() {
    streamStop_ = true;
    sleepCv_.notify_all();
    if (streamThread_.joinable())
        streamThread_.join();
    streamStop_ = false;
}

bool SimTcpCommandServer::Sleep(int ms) {
    std::unique_lock lock(sleepLock_);
    return !sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return streamStop_.load() || stop_.load(); });
}

void SimTcpCommandServer::CloseMessage(uint16_t code) { SendFrame(tcpwire::Message(0x1015, tcpwire::Words({code}))); }

void SimTcpCommandServer::Stream(uint16_t handle, uint32_t fromBlock, uint32_t blocks, uint32_t size) {
    // The range is read up front through the handle, as the recorder's own reads would, in
    // one read (block by block, the simulated recorder would be the slow end of the stream).
    std::vector<uint8_t> bytes;
    const uint64_t first = uint64_t(fromBlock) * kBlock;
    uint64_t end = size;
    if (blocks != 0xFFFFFFFFu)
        end = std::min<uint64_t>(end, (uint64_t(fromBlock) + blocks) * kBlock);
    if (end > first)
        set_.Drives().ReadRange(handle, fromBlock, end - first, bytes);
    bytes.resize(size_t(std::max<uint64_t>(end, first) - first));

    auto finish = [&] {
        set_.Drives().Close(handle);
        streaming_ = false;
    };
    const std::string pc = rec_.PcAddress();
    // A data connection the PC has closed is dialled again, as the recorder would.
    if (rec_.DataConnected() && rec_.DataClosedByPeer())
        rec_.DropData();
    for (int i = 0; i < 40 && !rec_.DataConnected() && !streamStop_; ++i)
        if (!rec_.ConnectData(pc))
            Sleep(25);
    if (!rec_.DataConnected())
        return finish();

    int64_t off = int64_t(first);
    const int64_t last = int64_t(end);
    bool closed = false;
    while (!streamStop_ && !stop_) {
        StreamFaults f = Faults();
        const int64_t trickleAt = f.trickleBytes > 0 ? std::max<int64_t>(last - int64_t(f.trickleBytes), off) : -1;
        if (off == f.dropDataAt) {
            {
                std::lock_guard lock(lock_);
                faults_.dropDataAt = -1;
            }
            rec_.DropData();
            if (f.redialMs >= 0 && Sleep(f.redialMs))
                rec_.ConnectData(pc);
            return finish();
        }
        if (off == f.dropCommandAt) {
            {
                std::lock_guard lock(lock_);
                faults_.dropCommandAt = -1;
            }
            // Both connections go; the data connection is dialled again by the next stream.
            rec_.DropData();
            std::lock_guard lock(sendLock_);
            // A new command connection is a new session: every drive is at its root again.
            for (int d = 0; d < kSimDriveCount; ++d)
                for (int up = 0; up < 64 && set_.Drives().Present(d) && set_.Drives().ChangeDir(d, "..") == 0; ++up) {
                }
            if (rec_.Reconnect())
                rec_.Announce(1);
            return finish();
        }
        if (off == f.endEarlyAt) {
            {
                std::lock_guard lock(lock_);
                faults_.endEarlyAt = -1;
            }
            CloseMessage(0);
            if (f.dropDataAtEnd)
                rec_.DropData();
            return finish();
        }
        if (off == trickleAt && !closed) {
            CloseMessage(f.closeCode);
            closed = true;
            if (!Sleep(f.trickleMs))
                return finish();
        }
        if (off >= last)
            break;
        // The chunk ends early at the next position where a switch fires.
        int64_t stopAt = std::min<int64_t>(last, off + int64_t(f.chunk));
        for (int64_t p : {f.dropDataAt, f.dropCommandAt, f.endEarlyAt, closed ? -1 : trickleAt})
            if (p > off)
                stopAt = std::min(stopAt, p);
        const auto* from = bytes.data() + (off - int64_t(first));
        if (!rec_.SendData(std::vector<uint8_t>(from, from + (stopAt - off))))
            return finish();
        streamed_ += stopAt - off;
        off = stopAt;
        if (f.chunkPauseMs > 0)
            Sleep(f.chunkPauseMs);
    }
    if (streamStop_ || stop_)
        return finish();
    const StreamFaults f = Faults();
    if (f.extraBytes > 0) {
        rec_.SendData(std::vector<uint8_t>(f.extraBytes, 0xEE));
        streamed_ += int64_t(f.extraBytes);
    }
    if (!closed)
        CloseMessage(f.closeCode);
    if (f.dropDataAtEnd)
        rec_.DropData();
    finish();
}

}  // namespace simrec
