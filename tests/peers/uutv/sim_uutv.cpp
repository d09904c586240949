#include "tests/peers/uutv/sim_uutv.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simuutv {

// Request codes of the device's table.
namespace {
constexpr uint16_t kTest = 0, kList = 1, kStatus = 2, kSet = 3, kCheck = 4, kIPInfo = 5, kSave = 6,
                   kSearch = 0x81, kSearchRSS = 0x82, kSetIP = 0xFFFF;
constexpr uint16_t kAnsSet = 0x1003, kAnsCheck = 0x1004, kAnsProhibit = 0x1005;
constexpr uint16_t kSearchReply = 0x1081, kRecorderReply = 0x1082;

int OpenUdp(uint32_t addrNet, uint16_t port, bool reuse) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    if (reuse) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addrNet;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void PutFloatBE(std::vector<uint8_t>& b, size_t off, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i)
        b[off + size_t(i)] = uint8_t(u >> (24 - 8 * i));
}
void PutFloatLE(std::vector<uint8_t>& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    wire::Put32(b, u);
}
void Set16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> StatusPayload(const Status& s) {
    std::vector<uint8_t> b;
    wire::Put16(b, uint16_t(s.result));
    wire::Put16(b, uint16_t(s.words * 2 - 4));
    b.push_back(s.state);
    b.push_back(s.errors);
    for (uint16_t v : {s.day, s.month, s.year, uint16_t(0), s.hour, s.minute, s.second})
        wire::Put16(b, v);
    PutFloatLE(b, s.latitude);
    PutFloatLE(b, s.longitude);
    PutFloatLE(b, s.height);
    for (uint16_t v : {s.clockDay, s.clockMonth, s.clockYear, s.clockHour, s.clockMinute, s.clockSecond})
        wire::Put16(b, v);
    b.resize(size_t(s.words) * 2, 0);
    return b;
}

std::vector<uint8_t> TimeMessage(uint16_t code, uint16_t rss, uint16_t status, int32_t errorMs) {
    std::vector<uint8_t> b;
    wire::Put16(b, code);
    wire::Put16(b, 8);
    wire::Put16(b, rss);
    wire::Put16(b, status);
    wire::Put32(b, uint32_t(errorMs));
    return b;
}

// The recorder list of a cSendRSSList: count, then number and address per row.
std::vector<std::pair<uint16_t, uint32_t>> ParseList(const uint8_t* d, size_t n) {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    if (n < 2)
        return out;
    const size_t count = wire::Get16(d);
    for (size_t i = 0; i < count && 2 + 6 * (i + 1) <= n; ++i)
        out.emplace_back(wire::Get16(d + 2 + 6 * i), wire::GetAddr(d + 4 + 6 * i));
    return out;
}
}  // namespace

namespace wire {
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void PutAddr(std::vector<uint8_t>& b, uint32_t a) {
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(a >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t GetAddr(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Parse(const std::string& dotted) {
    in_addr a{};
    return ::inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}
std::string Dotted(uint32_t h) {
    in_addr a{};
    a.s_addr = htonl(h);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}
}  // namespace wire

// ---- the device ---------------------------------------------------------------------------

SimUUTV::SimUUTV(std::string addr, uint16_t number, uint32_t mask, uint8_t major, uint8_t minor)
    : addr_(std::move(addr)), number_(number), mask_(mask), major_(major), minor_(minor) {}

SimUUTV::~SimUUTV() { Stop(); }

bool SimUUTV::Start(std::string* error) {
    udp_ = std::make_unique<simrec::SimRecorder>(addr_, kPort);
    if (!udp_->Start(error))
        return false;
    udp_->SetResponder([this](const simrec::Delivered& d) { return Answer(d); });
    bcFd_ = OpenUdp(INADDR_BROADCAST, kPort, true);
    altFd_ = OpenUdp(htonl(wire::Parse(addr_)), kPort + 1, false);
    if (bcFd_ < 0) {
        if (error)
            *error = "bind 255.255.255.255:6912";
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void SimUUTV::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (udp_)
        udp_->Stop();
    for (int* fd : {&bcFd_, &altFd_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

std::string SimUUTV::Address() const {
    std::lock_guard g(lock_);
    return addr_;
}

void SimUUTV::SetStatus(const Status& s) {
    std::lock_guard g(lock_);
    status_ = s;
}
void SimUUTV::SetRecorders(std::vector<std::pair<uint16_t, std::string>> list) {
    std::lock_guard g(lock_);
    recorders_ = std::move(list);
}
void SimUUTV::SetOutcome(uint16_t rss, Outcome o) {
    std::lock_guard g(lock_);
    outcomes_[rss] = o;
}
void SimUUTV::SetReportedAddress(const std::string& dotted) {
    std::lock_guard g(lock_);
    reported_ = dotted;
}
std::vector<uint16_t> SimUUTV::Requests() const {
    std::lock_guard g(lock_);
    return requests_;
}
int SimUUTV::Count(uint16_t code) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (uint16_t c : requests_)
        n += c == code;
    return n;
}
std::vector<std::pair<uint16_t, uint32_t>> SimUUTV::List() const {
    std::lock_guard g(lock_);
    return list_;
}
void SimUUTV::Note(uint16_t code) {
    std::lock_guard g(lock_);
    requests_.push_back(code);
}

bool SimUUTV::SendTo(uint32_t pcNet, uint16_t pcPort, const std::vector<uint8_t>& payload, bool wrongPort) {
    uint8_t id;
    {
        std::lock_guard g(lock_);
        id = id_++;
        if (id_ == 0)
            id_ = 1;
    }
    // payload starts with the message code.
    const uint16_t code = wire::Get16(payload.data());
    const std::vector<uint8_t> data(payload.begin() + 2, payload.end());
    if (!wrongPort)
        return udp_->SendMessage(pcNet, pcPort, 0, id, code, data);
    simrec::wire::Packet p;
    p.flags = 0;
    p.id = id;
    p.payload = payload;
    const auto bytes = simrec::wire::Encode(p);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = pcNet;
    to.sin_port = htons(pcPort);
    return ::sendto(altFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           ssize_t(bytes.size());
}

std::vector<uint8_t> SimUUTV::Answer(const simrec::Delivered& d) {
    Note(d.command);
    std::vector<uint8_t> b;
    if (d.command == kIPInfo) {
        std::string reported;
        {
            std::lock_guard g(lock_);
            reported = reported_.empty() ? addr_ : reported_;
        }
        wire::Put16(b, 0);  // result
        wire::Put16(b, 8);
        wire::Put16(b, number_);
        wire::Put16(b, 0);
        wire::PutAddr(b, wire::Parse(reported));
        wire::PutAddr(b, mask_);
        return b;
    }
    if (d.command == kStatus) {
        std::lock_guard g(lock_);
        return StatusPayload(status_);
    }
    wire::Put16(b, 4);  // wrong command
    wire::Put16(b, 0);
    return b;
}

void SimUUTV::Report(uint32_t pcNet, uint16_t pcPort, uint16_t code) {
    std::vector<std::pair<uint16_t, uint32_t>> list;
    std::map<uint16_t, Outcome> outcomes;
    {
        std::lock_guard g(lock_);
        list = list_;
        outcomes = outcomes_;
    }
    if (prohibit_.load()) {
        std::vector<uint8_t> m;
        wire::Put16(m, kAnsProhibit);
        wire::Put16(m, 8);
        wire::Put16(m, 0);
        wire::Put16(m, 0);
        wire::Put32(m, 0);
        SendTo(pcNet, pcPort, m, false);
        return;
    }
    const uint16_t ans = code == kSet ? kAnsSet : kAnsCheck;
    for (const auto& [rss, addr] : list) {
        (void)addr;
        const auto it = outcomes.find(rss);
        const Outcome o = it == outcomes.end() ? Outcome{} : it->second;
        if (o.intermediate) {
            SendTo(pcNet, pcPort, TimeMessage(ans, rss, 1, 0), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (o.fromWrongPort)
            SendTo(pcNet, pcPort, TimeMessage(ans, rss, 3, 0), true);
        if (o.final)
            SendTo(pcNet, pcPort, TimeMessage(ans, rss, o.status, o.errorMs), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SimUUTV::OnPlain(const simrec::Delivered& d) {
    Note(d.command);
    switch (d.command) {
        case kSave: saved_ = true; break;
        case kList: {
            const auto l = ParseList(d.data.data(), d.data.size());
            std::lock_guard g(lock_);
            list_ = l;
            break;
        }
        case kSearchRSS: {
            std::vector<std::pair<uint16_t, std::string>> recs;
            {
                std::lock_guard g(lock_);
                recs = recorders_;
            }
            for (const auto& [n, a] : recs) {
                std::vector<uint8_t> m;
                wire::Put16(m, kRecorderReply);
                wire::Put16(m, 12);
                wire::Put16(m, n);
                wire::Put16(m, 0);
                wire::PutAddr(m, wire::Parse(a));
                wire::PutAddr(m, mask_);
                SendTo(d.addr, d.port, m, false);
            }
            break;
        }
        case kSet:
        case kCheck: Report(d.addr, d.port, d.command); break;
        default: break;
    }
}

void SimUUTV::OnBroadcast(const uint8_t* data, size_t n, uint32_t fromNet, uint16_t port) {
    simrec::wire::Packet p;
    if (!simrec::wire::Decode(data, n, p) || p.payload.size() < 2)
        return;
    const uint16_t code = wire::Get16(p.payload.data());
    Note(code);
    if (code == kSearch && !searchSilent_.load()) {
        std::vector<uint8_t> m;
        wire::Put16(m, kSearchReply);
        wire::Put16(m, 12);
        wire::Put16(m, number_);
        m.push_back(major_);
        m.push_back(minor_);
        wire::PutAddr(m, wire::Parse(Address()));
        wire::PutAddr(m, mask_);
        SendTo(fromNet, port, m, false);
    } else if (code == kSetIP && p.payload.size() >= 10) {
        const uint8_t* d = p.payload.data() + 2;
        if (wire::Get16(d) != number_ || wire::Get16(d + 6) != 85)
            return;
        const uint32_t next = wire::GetAddr(d + 2);
        assigned_ = next;
        const std::string text = wire::Dotted(next);
        if (text == Address())
            return;
        // The device moves to its new address when the test's namespace has it.
        auto moved = std::make_unique<simrec::SimRecorder>(text, kPort);
        if (!moved->Start())
            return;
        moved->SetResponder([this](const simrec::Delivered& dd) { return Answer(dd); });
        std::unique_ptr<simrec::SimRecorder> old;
        {
            std::lock_guard g(lock_);
            addr_ = text;
            old = std::move(udp_);
            udp_ = std::move(moved);
        }
        old->Stop();
    }
}

void SimUUTV::Loop() {
    size_t next = 0;
    uint64_t clears = 0;
    simrec::SimRecorder* seen = nullptr;
    std::vector<uint8_t> buf(2048);
    while (!stop_) {
        pollfd pfd{bcFd_, POLLIN, 0};
        if (::poll(&pfd, 1, 5) > 0) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(bcFd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0)
                OnBroadcast(buf.data(), size_t(n), from.sin_addr.s_addr, ntohs(from.sin_port));
        }
        if (udp_.get() != seen) {
            seen = udp_.get();
            next = 0;
            clears = 0;
        }
        for (const simrec::Delivered& d : udp_->MessagesSince(next, clears))
            if (!simrec::wire::Stream(d.flags) && !(d.flags & (simrec::wire::kAppAnswer | simrec::wire::kNoReceipt)))
                OnPlain(d);
    }
}

// ---- the recorder with a GPS receiver, also standing in for the device ---------------------

SimDeviceRecorder::SimDeviceRecorder(simrec::SimRecorder& udp, simrec::SimCommandSet& set) : udp_(udp), set_(set) {
    udp_.SetResponder([this](const simrec::Delivered& d) { return Respond(d); });
    thread_ = std::thread([this] { Loop(); });
}

SimDeviceRecorder::~SimDeviceRecorder() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    set_.Attach(udp_);
}

void SimDeviceRecorder::SetGPS(const GPSState& s) {
    std::lock_guard g(lock_);
    gps_ = s;
}
GPSState SimDeviceRecorder::GPS() const {
    std::lock_guard g(lock_);
    return gps_;
}
void SimDeviceRecorder::SetStatus(const Status& s) {
    std::lock_guard g(lock_);
    status_ = s;
}
void SimDeviceRecorder::SetOutcome(uint16_t rss, Outcome o) {
    std::lock_guard g(lock_);
    outcomes_[rss] = o;
}
std::vector<uint16_t> SimDeviceRecorder::DeviceRequests() const {
    std::lock_guard g(lock_);
    return deviceRequests_;
}
std::vector<std::pair<uint16_t, uint32_t>> SimDeviceRecorder::List() const {
    std::lock_guard g(lock_);
    return list_;
}
std::vector<uint16_t> SimDeviceRecorder::GPSCommands() const {
    std::lock_guard g(lock_);
    return gpsCommands_;
}

std::vector<uint8_t> SimDeviceRecorder::GPSAnswer(uint16_t cmd) {
    std::lock_guard g(lock_);
    gpsCommands_.push_back(cmd);
    std::vector<uint8_t> b;
    wire::Put16(b, 0);
    if (cmd == 0x1027) {
        gps_.setTimeStatus &= uint8_t(~0x60);
        wire::Put16(b, 0);
        return b;
    }
    // 0x1026: the recorder's raw record, its numbers in the receiver's big-endian order.
    if (left_ > 0 && --left_ == 0)
        gps_.setTimeStatus &= uint8_t(~0x60);
    std::vector<uint8_t> r(48, 0);
    if (gps_.state & 0x80) {
        const uint16_t* c = gps_.clock;
        r[0] = uint8_t(c[5]);
        r[1] = uint8_t(c[4]);
        r[2] = uint8_t(c[3]);
        r[3] = uint8_t(c[2]);
        r[4] = uint8_t(c[1]);
        r[5] = uint8_t(c[0] - 2000);
    } else {
        PutFloatBE(r, 0, gps_.timeOfWeek);
        r[4] = uint8_t(gps_.week >> 8);
        r[5] = uint8_t(gps_.week);
        PutFloatBE(r, 6, gps_.utcOffset);
    }
    for (int i = 0; i < 4; ++i)
        r[10 + size_t(i)] = uint8_t(gps_.clockErrorTicks >> (8 * i));
    r[16] = gps_.state;
    r[17] = gps_.errors;
    r[19] = gps_.setTimeStatus;
    PutFloatBE(r, 20, gps_.latitude);
    PutFloatBE(r, 24, gps_.longitude);
    PutFloatBE(r, 28, gps_.height);
    static constexpr size_t kWords[6] = {32, 34, 36, 40, 42, 44};
    for (size_t i = 0; i < 6; ++i)
        Set16(r, kWords[i], gps_.clock[i]);
    wire::Put16(b, uint16_t(r.size()));
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

std::vector<uint8_t> SimDeviceRecorder::DeviceAnswer(uint16_t code, const uint8_t*, size_t) {
    std::lock_guard g(lock_);
    deviceRequests_.push_back(code);
    if (code == kStatus)
        return StatusPayload(status_);
    std::vector<uint8_t> b;
    wire::Put16(b, 4);
    wire::Put16(b, 0);
    return b;
}

std::vector<uint8_t> SimDeviceRecorder::Respond(const simrec::Delivered& d) {
    if (d.command == 0x1026 || d.command == 0x1027)
        return GPSAnswer(d.command);
    if (d.command == 0x26 && set_.Number() == 65500) {
        // The SCD unit's state: GPS state, error flags, clock error in ms, finished.
        std::lock_guard g(lock_);
        gpsCommands_.push_back(0x26);
        std::vector<uint8_t> b;
        wire::Put16(b, 0);
        wire::Put16(b, 8);
        const bool running = left_ > 0 && --left_ > 0;
        wire::Put16(b, gps_.state);
        wire::Put16(b, gps_.errors);
        wire::Put16(b, 7);
        wire::Put16(b, running ? 0 : 1);
        return b;
    }
    if (d.command == 0x47 && set_.RunningApp() == 12 && d.data.size() >= 6) {
        // P, D, then the device's code and its data.
        const uint16_t p = wire::Get16(d.data.data()), dl = wire::Get16(d.data.data() + 2);
        const size_t body = std::min<size_t>(d.data.size() - 4, size_t(p) + dl);
        return DeviceAnswer(wire::Get16(d.data.data() + 4), d.data.data() + 6, body >= 2 ? body - 2 : 0);
    }
    return simrec::SimCommandSet::UdpPayload(set_.Execute(d.command, d.data.data(), d.data.size()));
}

void SimDeviceRecorder::DevicePlain(const simrec::Delivered& d) {
    if (d.command == 0x1021 || d.command == 0x1022 || (set_.Number() == 65500 && (d.command == 0x21 || d.command == 0x22))) {
        std::lock_guard g(lock_);
        gpsCommands_.push_back(d.command);
        gps_.setTimeStatus |= (d.command & 1) ? 0x20 : 0x40;
        left_ = polls_;
        return;
    }
    if (d.command != 0x47 || set_.RunningApp() != 12 || d.data.size() < 6)
        return;
    const uint16_t code = wire::Get16(d.data.data() + 4);
    const uint8_t* data = d.data.data() + 6;
    const size_t n = d.data.size() - 6;
    std::map<uint16_t, Outcome> outcomes;
    std::vector<std::pair<uint16_t, uint32_t>> list;
    {
        std::lock_guard g(lock_);
        deviceRequests_.push_back(code);
        if (code == kList)
            list_ = ParseList(data, n);
        list = list_;
        outcomes = outcomes_;
    }
    if (code != kSet && code != kCheck)
        return;
    const uint16_t ans = code == kSet ? kAnsSet : kAnsCheck;
    for (const auto& [rss, addr] : list) {
        (void)addr;
        const auto it = outcomes.find(rss);
        const Outcome o = it == outcomes.end() ? Outcome{} : it->second;
        auto send = [&](const std::vector<uint8_t>& m) {
            uint8_t id;
            {
                std::lock_guard g(lock_);
                id = id_++;
                if (id_ == 0)
                    id_ = 1;
            }
            udp_.SendMessage(d.addr, d.port, 0, id, wire::Get16(m.data()), std::vector<uint8_t>(m.begin() + 2, m.end()));
        };
        if (o.intermediate)
            send(TimeMessage(ans, rss, 1, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (o.final)
            send(TimeMessage(ans, rss, o.status, o.errorMs));
    }
}

void SimDeviceRecorder::Loop() {
    size_t next = 0;
    uint64_t clears = 0;
    while (!stop_) {
        for (const simrec::Delivered& d : udp_.MessagesSince(next, clears))
            if (!simrec::wire::Stream(d.flags) && !(d.flags & (simrec::wire::kAppAnswer | simrec::wire::kNoReceipt)))
                DevicePlain(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace simuutv
