#include "sorvik/block_streamer.h"

#include "link/transport/port_abstract.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace sorvik {

using zlink::TPacketRecord;

namespace {
constexpr uint8_t kStart = 0x10;
constexpr uint8_t kEndBoth = 0x30;
constexpr uint8_t kData = 0x40;
constexpr int kKindStart = 4;
constexpr int kKindControl = 6;
constexpr int kKindEnd = 7;
// A control message goes out as soon as the start's receipt has released the sender.
constexpr int kIdleWaitUs = 2000000;
}  // namespace

TVarkoStreamer::TVarkoStreamer(zlink::TUDPTransport* transport) : transport_(transport) {
    if (!transport_)
        throw zlink::EUDPSocketError("Streamer can't work without transport");
    zlink::THandlerSet set;
    set.recAns = [this](zlink::TWaitPortThread*, const TPacketRecord& rec, int) { OnAnswer(rec); };
    set.recMsg = [this](zlink::TMsgHandler*, bool, const TPacketRecord& rec, int) { OnMessage(rec); };
    set.transp = [this](zlink::TUDPTransport*, zlink::TUDPTransport*, const TPacketRecord& rec, int) {
        OnDelivery(rec);
    };
    transport_->SetStreamSet(std::move(set));
    thread_ = std::thread([this] { Run(); });
}

TVarkoStreamer::~TVarkoStreamer() {
    transport_->SetStreamSet({});
    {
        std::lock_guard l(lock_);
        terminate_ = true;
        cancel_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TVarkoStreamer::SetAnswerHandler(TAnswerHandler h) {
    std::lock_guard l(lock_);
    answer_ = std::move(h);
}

void TVarkoStreamer::SetDeliveryHandler(TDeliveryHandler h) {
    std::lock_guard l(lock_);
    delivery_ = std::move(h);
}

void TVarkoStreamer::SetBlockWait(int ms) {
    std::lock_guard l(lock_);
    blockWait_ = std::max(ms, 0);
}

bool TVarkoStreamer::Attached() const {
    std::lock_guard l(lock_);
    return stream_ != nullptr;
}

bool TVarkoStreamer::Prepare(uint32_t peerAddr, uint32_t peerPort, int cmdLen, const uint8_t* cmd, uint32_t size,
                             uint32_t startBlock, QIODevice* stream) {
    std::lock_guard l(lock_);
    if (stream_ || busy_.load() || !stream || !cmd || cmdLen < 2 || cmdLen > kMaxCommand)
        return false;
    peerAddr_ = peerAddr;
    peerPort_ = peerPort;
    cmdLen_ = cmdLen;
    std::memcpy(cmd_.data(), cmd, static_cast<size_t>(cmdLen));
    size_ = size;
    startBlock_ = startBlock;
    blockCount_ = size / kBlockSize + (size % kBlockSize ? 1 : 0);
    remainder_ = size % kBlockSize;
    cancel_ = false;
    firstDelivery_ = false;
    started_ = false;
    queue_.clear();
    status_ = -1;
    repeats_ = 0;
    stream_ = stream;
    return true;
}

bool TVarkoStreamer::Start(uint32_t peerAddr, uint32_t peerPort, int cmdLen, const uint8_t* cmd, uint32_t size,
                           uint32_t startBlock, QIODevice* stream) {
    if (!Prepare(peerAddr, peerPort, cmdLen, cmd, size, startBlock, stream))
        return false;
    const qint64 streamSize = stream->size();
    if (streamSize < 0 || static_cast<quint64>(startBlock) * kBlockSize > static_cast<quint64>(streamSize) ||
        !stream->seek(static_cast<qint64>(startBlock) * kBlockSize)) {
        Detach();
        return false;
    }
    const uint16_t offered = size >= 1 && size <= kBlockSize ? 1 : kWindowLimit;
    const uint16_t high = blockCount_ == 0 ? 0xFFFF : 0;
    uint16_t command;
    int len;
    const uint8_t* rest;
    {
        std::lock_guard l(lock_);
        currentKind_ = kKindStart;
        command = static_cast<uint16_t>(cmd_[0] | (cmd_[1] << 8));
        len = cmdLen_ - 2;
        rest = cmd_.data() + 2;
    }
    if (!transport_->StrmTransportUDP(peerAddr, peerPort, command, kKindStart, len, offered, high, rest, 0)) {
        Detach();
        return false;
    }
    return true;
}

void TVarkoStreamer::Cancel() {
    if (!busy_.load())
        return;
    cancel_ = true;
    cv_.notify_all();
}

void TVarkoStreamer::Detach() {
    std::lock_guard l(lock_);
    stream_ = nullptr;
}

bool TVarkoStreamer::FromPeer(const TPacketRecord& rec) const {
    return rec.peerAddr == peerAddr_ && rec.peerPort == peerPort_;
}

void TVarkoStreamer::Finish(TPacketRecord rec) {
    TAnswerHandler h;
    {
        std::lock_guard l(lock_);
        stream_ = nullptr;
        h = answer_;
    }
    if (rec.IsStream())
        zlink::PutU16(rec.packet.data() + 4, static_cast<uint16_t>(status_.load()));
    if (h)
        h(&rec);
}

void TVarkoStreamer::OnAnswer(const TPacketRecord& rec) {
    std::unique_lock l(lock_);
    if (!stream_ || !FromPeer(rec))
        return;
    if (currentKind_ == kKindStart) {
        const uint32_t granted = rec.Block() & 0xFFFF;
        if (blockCount_ == 1 || (blockCount_ == 0 && granted == 1)) {
            // The payload comes padded to whole words: a known size says where the data end.
            int n = std::min(kBlockSize, std::max(rec.DataSize(), 0));
            if (blockCount_ == 1)
                n = std::min<int>(n, static_cast<int>(size_));
            const qint64 written = n > 0 ? stream_->write(reinterpret_cast<const char*>(rec.Payload()), n) : 0;
            status_ = written == n ? 0 : 1;
            stream_ = nullptr;
            TAnswerHandler h = answer_;
            l.unlock();
            if (h)
                h(&rec);
            return;
        }
        if (granted > 1 && (rec.Flags() & kEndBoth) == kStart) {
            window_ = static_cast<int>(std::min<uint32_t>(kWindowLimit, granted));
            queue_.clear();
            started_ = true;
            busy_ = true;  // blocks may come before the thread has woken
            l.unlock();
            cv_.notify_all();
            return;
        }
        l.unlock();
        Finish(rec);
        return;
    }
    if (currentKind_ == kKindEnd) {
        l.unlock();
        Finish(rec);
    }
}

void TVarkoStreamer::OnMessage(const TPacketRecord& rec) {
    const uint8_t flags = rec.Flags();
    if (!(flags & kEndBoth)) {
        std::unique_lock l(lock_);
        // Blocks count only from the peer the transfer was started with.
        if (!(flags & kData) || !busy_.load() || !stream_ || !FromPeer(rec) || queue_.size() >= kMaxQueued)
            return;
        TBlock b;
        b.number = rec.Block();
        b.bytes = rec.DataSize();
        std::memcpy(b.data.data(), rec.Payload(), static_cast<size_t>(std::clamp(b.bytes, 0, kBlockSize + 2)));
        queue_.push_back(b);
        l.unlock();
        cv_.notify_all();
        return;
    }
    if ((flags & kEndBoth) == kEndBoth && busy_.load()) {
        bool ours;
        {
            std::lock_guard l(lock_);
            ours = FromPeer(rec);
        }
        if (ours) {
            Cancel();
            return;
        }
    }
    // A transfer the peer starts (or an end outside one) gets a bare receipt.
    transport_->StrmClientAnswer(rec.peerAddr, rec.peerPort, rec.ID(), 0x06, 0, 0, -1, nullptr);
}

void TVarkoStreamer::OnDelivery(const TPacketRecord& rec) {
    TDeliveryHandler h;
    bool pass = false;
    {
        std::lock_guard l(lock_);
        if (rec.IsFailure()) {
            stream_ = nullptr;
            cancel_ = true;
        }
        if (!firstDelivery_) {
            firstDelivery_ = true;
            pass = true;
        } else if (rec.IsFailure() && currentKind_ == kKindEnd) {
            pass = true;
        }
        h = delivery_;
    }
    cv_.notify_all();
    if (pass && h)
        h(rec);
}

bool TVarkoStreamer::SendControl(int kind, uint16_t blockHigh, const uint8_t* data, int len, uint16_t command) {
    uint32_t addr, port;
    {
        std::lock_guard l(lock_);
        addr = peerAddr_;
        port = peerPort_;
        currentKind_ = kind;
    }
    if (!transport_->WaitIdleUs(kIdleWaitUs))
        return false;
    return transport_->StrmTransportUDP(addr, port, command, kind, len, 0, blockHigh, data, 0);
}

void TVarkoStreamer::Run() {
    for (;;) {
        {
            std::unique_lock l(lock_);
            cv_.wait(l, [this] { return started_ || terminate_; });
            if (terminate_)
                return;
            started_ = false;
        }
        busy_ = true;
        Transfer();
        busy_ = false;
    }
}

void TVarkoStreamer::Transfer() {
    int wait;
    uint32_t startBlock, blockCount, remainder;
    bool ip;
    {
        std::lock_guard l(lock_);
        ip = transport_->Port() && transport_->Port()->IsIP();
        const int base = transport_->Port() ? transport_->Port()->BaseWaitTime() : 100;
        wait = blockWait_ > 0 ? blockWait_ : base * (ip ? 32 : 4);
        startBlock = startBlock_;
        blockCount = blockCount_;
        remainder = remainder_;
    }
    const bool unknown = blockCount == 0;
    const int win = std::max(1, window_.load());
    const uint32_t total = unknown ? 0 : (blockCount > startBlock ? blockCount - startBlock : 0);
    const uint32_t windows = unknown ? 0 : total / win + (total % win ? 1 : 0);
    auto report = [this](const TPacketRecord* rec) {
        TAnswerHandler h;
        {
            std::lock_guard l(lock_);
            h = answer_;
        }
        if (h)
            h(rec);
    };

    uint32_t wstart = startBlock;
    int missingAtEnd = 0;
    bool error = false, stopped = false;
    std::array<bool, kWindowLimit> received{};
    std::array<uint8_t, kBlockSize + 2> lastData{};
    for (uint32_t w = 0; unknown || w < windows; ++w) {
        const int nblocks = unknown ? win : static_cast<int>(std::min<uint32_t>(win, total - (wstart - startBlock)));
        received.fill(false);
        lengths_.fill(0);
        bool lastSeen = false;
        int lastLen = 0;
        int maxPos = -1;
        int have = 0;
        auto expected = [&] { return lastSeen ? maxPos + 1 : nblocks; };
        // The last block of a listing does not say where it goes: once every block before it
        // is in, the block after the highest one is asked for, and only the last block coming
        // again (or a peer that stays silent to a few asks) confirms that none was lost.
        bool confirmed = false;
        int probes = 0;
        auto complete = [&] {
            if (lastSeen)
                return have == maxPos + 1 && (confirmed || maxPos + 1 >= nblocks);
            return have == nblocks;
        };
        int idleRounds = 0;
        for (;;) {
            // One collecting round: until the window is complete, or no block for the wait.
            const int before = have + (lastSeen ? 1 : 0);
            while (!complete()) {
                TBlock b;
                {
                    std::unique_lock l(lock_);
                    const bool got = cv_.wait_for(l, std::chrono::milliseconds(wait), [this] {
                        return !queue_.empty() || cancel_.load() || terminate_;
                    });
                    if (terminate_ || cancel_.load()) {
                        stopped = true;
                        break;
                    }
                    if (!got)
                        break;  // time-out: this round is over
                    b = queue_.front();
                    queue_.pop_front();
                }
                if (unknown && b.number == kLastBlock) {
                    if (lastSeen) {
                        confirmed = true;
                        continue;
                    }
                    if (b.bytes < 0 || b.bytes > kBlockSize) {
                        error = true;
                        break;
                    }
                    std::memcpy(lastData.data(), b.data.data(), static_cast<size_t>(b.bytes));
                    lastLen = b.bytes;
                    lastSeen = true;
                } else {
                    const int64_t pos = static_cast<int64_t>(b.number) - static_cast<int64_t>(wstart);
                    // A late copy of a block of a window already written is harmless.
                    if (pos < 0 && b.number >= startBlock)
                        continue;
                    if (pos < 0 || pos >= nblocks) {
                        error = true;
                        break;
                    }
                    int want = kBlockSize;
                    if (unknown) {
                        if (b.bytes < 0 || b.bytes > kBlockSize) {
                            error = true;
                            break;
                        }
                        want = b.bytes;
                    } else {
                        if (remainder != 0 && b.number == blockCount - 1)
                            want = static_cast<int>(remainder);
                        // An odd remainder comes padded to whole words.
                        if (b.bytes != want && !(want % 2 == 1 && b.bytes == want + 1)) {
                            error = true;
                            break;
                        }
                    }
                    if (received[static_cast<size_t>(pos)])
                        continue;  // a repeat we already have
                    std::memcpy(buffer_.data() + pos * kBlockSize, b.data.data(), static_cast<size_t>(want));
                    lengths_[static_cast<size_t>(pos)] = want;
                    received[static_cast<size_t>(pos)] = true;
                    maxPos = std::max(maxPos, static_cast<int>(pos));
                    ++have;
                }
                if (!ip)
                    report(nullptr);
            }
            if (error || stopped || complete())
                break;
            // Still missing: ask again for exactly those.
            const int after = have + (lastSeen ? 1 : 0);
            idleRounds = after == before ? idleRounds + 1 : 0;
            if (idleRounds > kMaxIdleRounds) {
                error = true;
                break;
            }
            std::vector<uint8_t> list;
            int n = 0;
            for (int p = 0; p < expected(); ++p)
                if (!received[static_cast<size_t>(p)]) {
                    const uint32_t number = wstart + static_cast<uint32_t>(p);
                    list.resize(list.size() + 4);
                    zlink::PutU32(list.data() + list.size() - 4, number);
                    ++n;
                }
            if (n == 0) {
                if (!lastSeen)
                    break;
                if (probes >= 3) {
                    confirmed = true;
                    break;
                }
                ++probes;
                --idleRounds;  // asking to confirm is no lack of progress
                list.resize(4);
                zlink::PutU32(list.data(), wstart + static_cast<uint32_t>(maxPos + 1));
                n = 1;
            }
            std::this_thread::yield();
            ++repeats_;
            if (!SendControl(kKindControl, static_cast<uint16_t>(n), list.data() + 2, static_cast<int>(list.size()) - 2,
                             zlink::GetU16(list.data()))) {
                error = true;
                break;
            }
        }
        if (error || stopped) {
            int missing = 0;
            for (int p = 0; p < expected(); ++p)
                missing += received[static_cast<size_t>(p)] ? 0 : 1;
            if (!unknown)
                missing += static_cast<int>(total - (wstart - startBlock) - static_cast<uint32_t>(nblocks));
            missingAtEnd = std::max(missing, 1);
            break;
        }
        // The window's bytes: in place for a known size; a listing's blocks are compacted
        // in the order of their numbers, so blocks that came out of order stay in place.
        int bytes = 0;
        if (unknown) {
            for (int p = 0; p <= maxPos; ++p) {
                const int len = lengths_[static_cast<size_t>(p)];
                if (bytes != p * kBlockSize)
                    std::memmove(buffer_.data() + bytes, buffer_.data() + p * kBlockSize, static_cast<size_t>(len));
                bytes += len;
            }
            if (lastSeen) {
                std::memcpy(buffer_.data() + bytes, lastData.data(), static_cast<size_t>(lastLen));
                bytes += lastLen;
            }
        } else {
            for (int p = 0; p < nblocks; ++p)
                bytes += lengths_[static_cast<size_t>(p)];
        }
        qint64 written = -1;
        {
            std::lock_guard l(lock_);
            if (stream_)
                written = bytes > 0 ? stream_->write(reinterpret_cast<const char*>(buffer_.data()), bytes) : 0;
        }
        if (written != bytes) {
            missingAtEnd = unknown ? 1 : static_cast<int>(total - (wstart - startBlock));
            error = true;
            break;
        }
        if (ip)
            report(nullptr);
        wstart += static_cast<uint32_t>(nblocks);
        const bool more = unknown ? !lastSeen : w + 1 < windows;
        if (!more)
            break;
        std::this_thread::yield();
        if (!SendControl(kKindControl, 0, nullptr, 0, 0)) {
            missingAtEnd = unknown ? 1 : static_cast<int>(total - (wstart - startBlock));
            error = true;
            break;
        }
    }
    {
        std::lock_guard l(lock_);
        if (terminate_)
            return;
    }
    status_ = missingAtEnd;
    uint8_t st[2];
    zlink::PutU16(st, static_cast<uint16_t>(missingAtEnd));
    if (!SendControl(kKindEnd, 0, st, 2, 0)) {
        // The end could not go out: the caller hears of it as of a failed delivery.
        TPacketRecord rec;
        rec.packet[0] = kEndBoth | zlink::kFailureMark;
        TDeliveryHandler h;
        {
            std::lock_guard l(lock_);
            stream_ = nullptr;
            h = delivery_;
        }
        if (h)
            h(rec);
    }
}

}  // namespace sorvik
