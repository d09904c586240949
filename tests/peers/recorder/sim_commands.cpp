#include "tests/peers/recorder/sim_commands.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace simrec {

namespace {
uint16_t G16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t G32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void A16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void A32(std::vector<uint8_t>& v, uint32_t x) {
    A16(v, uint16_t(x));
    A16(v, uint16_t(x >> 16));
}
// Applications that record: while one runs, the drives are not to be changed.
bool Recording(uint16_t app) { return app == 1 || app == 2 || app == 3 || app == 4 || app == 8 || app == 9 || app == 11; }

// The parameter block of each command as the command table gives it, to the byte: a request
// that differs in any length, in the word count of a write or in the flag of a block handle
// is not a request the recorder knows. Data come only with a write.
constexpr uint16_t kBlockHandleFlag = 0x100;
bool MatchesTable(uint16_t cmd, const uint8_t* par, size_t parLen, size_t dataLen) {
    if (cmd != 0x16 && dataLen != 0)
        return false;
    switch (cmd) {
    case 0x11: case 0x1D: case 0x25: case 0x26: case 0x27: case 0x44: case 0x46: case 0x49: case 0x1015:
        return parLen == 0;
    case 0x12: case 0x15: case 0x1B: case 0x1C:
        return parLen == 2;
    case 0x4E:
        return parLen == 2 && G16(par) <= 1;
    case 0x13: case 0x14: case 0x19: case 0x1E: case 0x43: case 0x4A:
        return parLen == 14;
    case 0x16:  // handle | 0x100, word count (rounded up), block; at most 512 data bytes
        return parLen == 10 && (G16(par) & kBlockHandleFlag) && dataLen <= 512 && G32(par + 2) == (dataLen + 1) / 2;
    case 0x17:
        return parLen == 6 && (G16(par) & kBlockHandleFlag);
    case 0x18:
        return parLen == 6;
    case 0x21:  // a recorder's clock, or none for the time unit
        return parLen == 14 || parLen == 0;
    case 0x22:
        return parLen == 4 || parLen == 0;
    case 0x45: case 0x1101:
        return parLen == 4;
    case 0x47:  // word, length, that many bytes
        return parLen >= 4 && parLen == 4 + size_t(G16(par + 2));
    case 0x4D:  // mode 0 or 1 alone; mode 2 with two 12-byte clocks
        return parLen >= 2 && (G16(par) <= 1 ? parLen == 2 : G16(par) == 2 && parLen == 26);
    default:
        return false;
    }
}

constexpr uint16_t kOk = 0, kWrongCommand = 15, kNotFound = 17, kAccessDenied = 27, kOpenHandles = 28,
                   kMorePages = 31, kResetError = 67, kAppRunning = 70;
constexpr uint16_t kBackupApp = 6;
namespace fs = std::filesystem;
}  // namespace

SimCommandSet::SimCommandSet(std::filesystem::path root, uint16_t rss) : drives_(std::move(root)), rss_(rss) {}

SimCommandSet::~SimCommandSet() {
    StopBroadcastListener();
    Detach();
}

void SimCommandSet::Detach() {
    plainStop_ = true;
    if (plainThread_.joinable())
        plainThread_.join();
}

std::vector<uint8_t> SimCommandSet::UdpPayload(const SimAnswer& a) {
    std::vector<uint8_t> v;
    A16(v, a.code);
    A16(v, uint16_t(a.data.size()));
    v.insert(v.end(), a.data.begin(), a.data.end());
    return v;
}

std::vector<uint8_t> SimCommandSet::TcpFrame(const SimAnswer& a) {
    std::vector<uint8_t> v;
    A16(v, uint16_t(a.code | 0x8000));
    A16(v, uint16_t(a.data.size()));
    v.insert(v.end(), a.data.begin(), a.data.end());
    return v;
}

std::vector<uint16_t> SimCommandSet::LastSetTime() const {
    std::lock_guard lock(lock_);
    return setTime_;
}

void SimCommandSet::SetStatusRecord(std::vector<uint8_t> record) {
    std::lock_guard lock(lock_);
    statusRecord_ = std::move(record);
}

std::vector<std::array<uint16_t, 3>> SimCommandSet::Starts() const {
    std::lock_guard lock(lock_);
    return starts_;
}

void SimCommandSet::FailNext(uint16_t cmd, uint16_t code, int count) {
    std::lock_guard lock(lock_);
    failNext_[cmd] = {code, count};
}

std::vector<SimCommandSet::Call> SimCommandSet::History() const {
    std::lock_guard lock(lock_);
    return history_;
}

void SimCommandSet::ClearHistory() {
    std::lock_guard lock(lock_);
    history_.clear();
}

int SimCommandSet::Executed(uint16_t cmd) const {
    std::lock_guard lock(lock_);
    auto it = executed_.find(cmd);
    return it == executed_.end() ? 0 : it->second;
}

SimAnswer SimCommandSet::Execute(uint16_t cmd, const uint8_t* msg, size_t len) {
    SimAnswer a;
    size_t parLen = 0, dataLen = 0;
    if (len >= 4) {
        parLen = G16(msg);
        dataLen = G16(msg + 2);
    }
    // Shorter than it says, or longer (beyond the one byte that pads a UDP message to words).
    if (4 + parLen + dataLen > len || len > 4 + parLen + dataLen + 1) {
        a.code = kWrongCommand;
        return a;
    }
    const uint8_t* par = msg + 4;
    const uint8_t* data = par + parLen;
    auto word = [&](size_t off) -> uint16_t { return off + 2 <= parLen ? G16(par + off) : 0; };
    {
        std::lock_guard lock(lock_);
        ++executed_[cmd];
        // Long runs (benchmarks) keep only the recent past.
        if (history_.size() >= 100000)
            history_.erase(history_.begin(), history_.begin() + 50000);
        history_.push_back(Call{cmd, word(0)});
        // Past this check every command has the parameter length its case reads.
        if (!MatchesTable(cmd, par, parLen, dataLen)) {
            a.code = kWrongCommand;
            return a;
        }
        if (auto it = failNext_.find(cmd); it != failNext_.end() && it->second.second > 0) {
            a.code = it->second.first;
            if (--it->second.second == 0)
                failNext_.erase(it);
            return a;
        }
    }
    const bool recording = Recording(app_.load());
    switch (cmd) {
    case 0x1D:  // drive list
        for (int d = 0; d < kSimDriveCount; ++d)
            A16(a.data, drives_.Present(d) ? 0 : 1);
        break;
    case 0x1B: {  // drive size
        const int d = word(0);
        {
            std::lock_guard lock(lock_);
            currentDrive_ = d;
        }
        if (!drives_.Present(d)) {
            a.code = 16;
            break;
        }
        A32(a.data, drives_.TotalSectors(d));
        if (drives_.FreeSectors(d) >= 0)
            A32(a.data, uint32_t(drives_.FreeSectors(d)));
        break;
    }
    case 0x11: {  // clear the current drive
        if (recording) {
            a.code = kAccessDenied;
            break;
        }
        std::lock_guard lock(lock_);
        a.code = uint16_t(drives_.Clear(currentDrive_));
        break;
    }
    case 0x12:
    case 0x1C: {  // directory pages
        const int d = word(0);
        std::lock_guard lock(lock_);
        currentDrive_ = d;
        if (!drives_.Present(d)) {
            a.code = 16;
            break;
        }
        if (endless_) {
            for (int i = 0; i < pageEntries_.load(); ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "E%07u.DAT", unsigned(endlessNext_++ % 10000000u));
                const auto e = DirEntry(name, false, 1);
                a.data.insert(a.data.end(), e.begin(), e.end());
            }
            a.code = kMorePages;
            break;
        }
        if (cmd == 0x1C && repeatPage_ && !lastPage_.empty()) {
            a.data = lastPage_;
            a.code = kMorePages;
            break;
        }
        if (cmd == 0x12) {
            listing_ = drives_.List(d);
            listingPos_ = 0;
        }
        const size_t n = std::min(listing_.size() - std::min(listingPos_, listing_.size()), size_t(pageEntries_.load()));
        for (size_t i = 0; i < n; ++i)
            a.data.insert(a.data.end(), listing_[listingPos_ + i].begin(), listing_[listingPos_ + i].end());
        listingPos_ += n;
        if (listingPos_ < listing_.size())
            a.code = kMorePages;
        lastPage_ = a.data;
        break;
    }
    case 0x4A:  // change directory
    case 0x1E:  // file check
    case 0x19:  // delete
    case 0x13:  // create
    case 0x14: {  // open
        const auto n = NameFromRecord(par + 2);
        if (!n) {
            a.code = kNotFound;
            break;
        }
        const int d = word(0);
        {
            std::lock_guard lock(lock_);
            currentDrive_ = d;
        }
        const bool dirAttr = par[13] == 0x10;
        if (cmd == 0x4A) {
            a.code = uint16_t(drives_.ChangeDir(d, *n));
        } else if (cmd == 0x1E) {
            a.code = !drives_.Present(d) ? 16 : drives_.Exists(d, *n, dirAttr) ? kOk : kNotFound;
        } else if (cmd == 0x19) {
            a.code = recording ? kAccessDenied : uint16_t(drives_.Remove(d, *n));
        } else {
            if (cmd == 0x13 && recording) {
                a.code = kAccessDenied;
                break;
            }
            uint16_t h = 0;
            uint32_t size = 0;
            a.code = uint16_t(drives_.Open(d, *n, cmd == 0x13, h, size));
            if (a.code == kOk) {
                A16(a.data, h);
                A32(a.data, size);
            }
        }
        break;
    }
    case 0x15: {  // close
        a.code = uint16_t(drives_.Close(word(0)));
        if (a.code == kOpenHandles)
            for (uint16_t h : drives_.OpenHandles())
                A16(a.data, h);
        break;
    }
    case 0x17:  // read block
        a.code = uint16_t(drives_.Read(uint16_t(word(0) & ~kBlockHandleFlag), G32(par + 2), a.data));
        break;
    case 0x16:  // write block
        a.code = recording ? kAccessDenied
                           : uint16_t(drives_.Write(uint16_t(word(0) & ~kBlockHandleFlag), uint64_t(G32(par + 6)) * 512,
                                                    data, dataLen));
        break;
    case 0x18:  // seek
        a.code = uint16_t(drives_.Seek(word(0), uint64_t(G32(par + 2)) * 512));
        break;
    case 0x25: {  // clock and status
        const std::time_t now = std::time(nullptr) + clockOffsetSec_;
        std::tm tm{};
        gmtime_r(&now, &tm);
        A16(a.data, uint16_t(tm.tm_year + 1900));
        A16(a.data, uint16_t(tm.tm_mon + 1));
        A16(a.data, uint16_t(tm.tm_mday));
        A16(a.data, 0);
        A16(a.data, uint16_t(tm.tm_hour));
        A16(a.data, uint16_t(tm.tm_min));
        A16(a.data, uint16_t(tm.tm_sec));
        if (statusLen_.load() >= 16)
            A16(a.data, voltage_.load());
        break;
    }
    case 0x21: {  // set the clock
        std::lock_guard lock(lock_);
        setTime_.clear();
        for (size_t i = 0; i < parLen / 2; ++i)
            setTime_.push_back(word(2 * i));
        if (parLen == 14) {
            std::tm tm{};
            tm.tm_year = 100 + setTime_[0];
            tm.tm_mon = setTime_[1] - 1;
            tm.tm_mday = setTime_[2];
            tm.tm_hour = setTime_[4];
            tm.tm_min = setTime_[5];
            tm.tm_sec = setTime_[6];
            clockOffsetSec_ = int64_t(timegm(&tm)) - int64_t(std::time(nullptr));
        }
        a.code = timeStateCode_.load();
        break;
    }
    case 0x22:  // check the clock: answered only once the minute pulse came
        std::this_thread::sleep_for(std::chrono::milliseconds(checkDelayMs_.load()));
        A32(a.data, checkResult_.load());
        a.code = timeStateCode_.load();
        break;
    case 0x26:  // time state
        A32(a.data, 1);
        A32(a.data, checkResult_.load());
        a.code = timeStateCode_.load();
        break;
    case 0x27:
        break;
    case 0x43: {  // start (or stop, type 0) an application
        const uint16_t type = word(0);
        {
            std::lock_guard lock(lock_);
            starts_.push_back({type, word(2), word(4)});
        }
        // The backup application is started once per file copied: a start of it while it
        // runs starts it afresh.
        if (type != 0 && app_.load() != 0 && !(type == kBackupApp && app_.load() == kBackupApp)) {
            a.code = kAppRunning;
            break;
        }
        if (!startIgnored_.load())
            app_ = type;
        break;
    }
    case 0x44: {  // application status
        std::lock_guard lock(lock_);
        if (statusRecord_.empty()) {
            a.data.assign(64, 0);
        } else {
            a.data.assign(1, 0);
            a.data.insert(a.data.end(), statusRecord_.begin(), statusRecord_.begin() + std::min<size_t>(63, statusRecord_.size()));
        }
        a.data[0] = uint8_t(app_.load());
        break;
    }
    case 0x45:  // reset
        if (G32(par) != 0x6B1D4E92u) {
            a.code = kResetError;
            break;
        }
        ++resets_;
        app_ = 0;
        break;
    case 0x46:  // system parameters
        a.data.assign(42, 0);
        a.data[0] = uint8_t(rss_);
        a.data[1] = uint8_t(rss_ >> 8);
        a.data[2] = uint8_t(version_.load() >> 8);
        a.data[4] = uint8_t(version_.load());
        a.data[5] = hwFlags_.load();
        a.data[12] = uint8_t(rateCode_.load());
        a.data[13] = uint8_t(rateCode_.load() >> 8);
        a.data[18] = uint8_t(channels_.load());
        a.data[22] = uint8_t(app_.load());
        break;
    case 0x47: {  // backup: the block of the last write comes back
        std::lock_guard lock(lock_);
        // While the backup application runs, the copy order (1, 16, source drive,
        // destination drive, name record) copies the file and answers the u32 result.
        if (app_.load() == kBackupApp && word(0) == 1 && word(2) == 16 && parLen >= 20) {
            const auto n = NameFromRecord(par + 8);
            uint32_t result = 1;
            if (n && backupResult_ >= 0) {
                result = uint32_t(backupResult_);
            } else if (n) {
                std::error_code ec;
                const auto src = drives_.CurrentPath(word(4)) / *n;
                if (!drives_.Present(word(4)) || !fs::is_regular_file(src, ec))
                    result = 1;
                else if (!drives_.Present(word(6)))
                    result = 2;
                else
                    result = fs::copy_file(src, drives_.CurrentPath(word(6)) / *n, fs::copy_options::overwrite_existing, ec)
                                 ? 0 : 4;
            }
            if (n)
                backups_.push_back(*n);
            a.data.clear();
            A32(a.data, result);
            a.data.resize(512, 0);
            break;
        }
        const size_t n = std::min<size_t>(word(2), parLen - 4);
        if (n)
            backup_.assign(par + 4, par + 4 + n);
        a.data.assign(512, 0);
        std::copy(backup_.begin(), backup_.begin() + std::min<size_t>(backup_.size(), 512), a.data.begin());
        break;
    }
    case 0x49:  // detection
        A16(a.data, rss_);
        break;
    case 0x4D:
        directMode_ = word(0);
        break;
    case 0x4E:
        camera_ = word(0);
        break;
    case 0x1101:
        connMinutes_ = G32(par);
        break;
    case 0x1015:
        break;
    default:
        a.code = kWrongCommand;
        break;
    }
    return a;
}

void SimCommandSet::Attach(SimRecorder& rec) {
    rec.SetResponder([this](const Delivered& d) {
        return UdpPayload(Execute(d.command, d.data.data(), d.data.size()));
    });
    Detach();
    plainStop_ = false;
    plainThread_ = std::thread([this, &rec] {
        // Only what came in since the last look is copied, so a long run does not slow down.
        size_t next = 0;
        uint64_t clears = 0;
        while (!plainStop_) {
            const auto fresh = rec.MessagesSince(next, clears);
            for (const Delivered& d : fresh)
                if (!wire::Stream(d.flags) && !(d.flags & (wire::kAppAnswer | wire::kNoReceipt)))
                    Execute(d.command, d.data.data(), d.data.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

bool SimCommandSet::StartBroadcastListener(SimRecorder& rec, uint16_t port, uint32_t mask) {
    StopBroadcastListener();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = INADDR_BROADCAST;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return false;
    }
    bcFd_ = fd;
    bcStop_ = false;
    bcThread_ = std::thread([this, &rec, mask] { ListenLoop(&rec, mask); });
    return true;
}

void SimCommandSet::StopBroadcastListener() {
    if (bcFd_ < 0)
        return;
    bcStop_ = true;
    if (bcThread_.joinable())
        bcThread_.join();
    ::close(bcFd_);
    bcFd_ = -1;
}

void SimCommandSet::ListenLoop(SimRecorder* rec, uint32_t mask) {
    uint8_t id = 0x40;
    while (!bcStop_) {
        pollfd p{bcFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(bcFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        wire::Packet pk;
        if (n <= 0 || !wire::Decode(buf, size_t(n), pk) || pk.payload.size() < 2)
            continue;
        ++broadcasts_;
        const uint16_t cmd = wire::U16(pk.payload.data());
        const uint8_t* body = pk.payload.data() + 2;
        const size_t bodyLen = pk.payload.size() - 2;
        {
            std::lock_guard lock(lock_);
            ++executed_[cmd];
        }
        if (cmd == 0x4F) {
            std::vector<uint8_t> reply;
            A16(reply, rss_);
            reply.resize(6);
            const uint32_t a = rec->AddressN();
            std::memcpy(reply.data() + 2, &a, 4);
            const uint32_t m = htonl(mask);
            reply.resize(10);
            std::memcpy(reply.data() + 6, &m, 4);
            A16(reply, 0);
            std::vector<uint8_t> msg;
            A16(msg, 0);  // parameter length 12... filled below
            A16(msg, 0);
            msg[0] = uint8_t(reply.size());
            msg.insert(msg.end(), reply.begin(), reply.end());
            rec->SendMessage(from.sin_addr.s_addr, ntohs(from.sin_port), 0, id++, 0x104F, msg);
        } else if (cmd == 0xFFFF && bodyLen >= 8 && G16(body) == rss_) {
            uint32_t a;
            std::memcpy(&a, body + 2, 4);
            assigned_ = a;
        }
    }
}

}  // namespace simrec
