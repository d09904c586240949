// One file moved five ways on loopback inside the benchmark's own network namespace:
//   BM_RawUdpPingPong    a raw blocking UDP lock-step ping-pong of 512-byte blocks, the floor
//                        any block-per-round-trip protocol can reach here;
//   BM_TftpHpa           Debian's tftp-hpa client fetching it from tftpd-hpa (512-byte blocks);
//   BM_PlainTcpCopy      a plain TCP copy of it into a file (a sender thread, a reader that
//                        writes what it gets, syncs the file and renames it into place);
//   BM_ZelvoUdpDownload  the program's download over the command link from the simulated
//                        recorder (one 512-byte block per command and answer);
//   BM_ZelvoTcpDownload  the program's download over the recorder's TCP data connection.
// Each reports bytes per second; the program's two report their ratios to the raw
// ping-pong, to tftp-hpa and to the plain TCP copy as counters, and the run ends with a
// summary of the ratios. The file is 16 MiB, 1 MiB when ZELVO_BENCH_SMOKE is set.
// ZELVO_BENCH_LOAD=n (or "all") runs n threads of busy arithmetic beside the whole run, at
// most one per processor and never longer than the run, for the figures under load.
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder/sim_recorder.h"

#include "core/cmdline.h"
#include "core/threads.h"
#include "link/conn/conn_manager.h"
#include "link/rss/rss_command_layer.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_tcp_reader.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "platform/registry.h"
#include "tests/support/link_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/ip.h>
#include <atomic>
#include <fcntl.h>
#include <iterator>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 512;
constexpr const char* kFileName = "BENCH.DAT";

size_t FileSize() { return std::getenv("ZELVO_BENCH_SMOKE") ? (size_t(1) << 20) : (size_t(16) << 20); }

const std::vector<uint8_t>& Content() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(FileSize());
        uint32_t x = 0x2545F491u;
        for (auto& c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = uint8_t(x);
        }
        return b;
    }();
    return bytes;
}

// A scratch folder readable by everyone (the tftp server may change its user).
const fs::path& Scratch() {
    static const fs::path dir = [] {
        const char* base = std::getenv("ZELVO_TEST_TMP");
        fs::path p = fs::path(base && *base ? base : "/tmp") / ("zelvo-bench-transfer-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return dir;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

bool SameAsContent(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), {});
    return got == Content();
}

// Rates of the finished runs of each benchmark (one per repetition), for the ratios: the
// loopback's wake-up latency varies with the host's load, so the ratios use medians.
std::map<std::string, std::vector<double>>& Rates() {
    static std::map<std::string, std::vector<double>> r;
    return r;
}

double Median(const std::string& key) {
    auto it = Rates().find(key);
    if (it == Rates().end() || it->second.empty())
        return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Finish(benchmark::State& state, const char* key, std::chrono::steady_clock::duration spent, int64_t files) {
    const double secs = std::chrono::duration<double>(spent).count();
    const int64_t bytes = files * int64_t(FileSize());
    state.SetBytesProcessed(bytes);
    if (secs > 0)
        Rates()[key].push_back(double(bytes) / secs);
}

[[maybe_unused]] void AddRatios(benchmark::State& state, const char* key) {
    const double rate = Rates().count(key) ? Rates()[key].back() : 0;
    if (rate <= 0)
        return;
    if (Median("raw") > 0)
        state.counters["vs_raw"] = rate / Median("raw");
    if (Median("tftp") > 0)
        state.counters["vs_tftp"] = rate / Median("tftp");
    if (Median("tcpcopy") > 0)
        state.counters["vs_tcpcopy"] = rate / Median("tcpcopy");
}

// The end of a program download: a failure, or bytes that differ from the file, skip the
// run; otherwise the rate and the ratios to the reference transfers are recorded.
[[maybe_unused]] void ConcludeDownload(benchmark::State& state, const char* key, std::string failure,
                                       const fs::path& local, std::chrono::steady_clock::duration spent,
                                       int64_t files) {
    if (failure.empty() && !SameAsContent(local))
        failure = "download moved wrong bytes";
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    Finish(state, key, spent, files);
    AddRatios(state, key);
}

uint32_t Addr(const char* s) {
    in_addr a{};
    ::inet_pton(AF_INET, s, &a);
    return a.s_addr;
}

// ---- raw ping-pong ----

// Serves block n of the content for a 4-byte request n, blocking, one at a time.
class RawBlockServer {
public:
    RawBlockServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Addr("127.0.0.1");
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] {
            const auto& c = Content();
            uint8_t req[16];
            while (!stop_) {
                sockaddr_in from{};
                socklen_t l = sizeof from;
                const ssize_t n = ::recvfrom(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &l);
                if (n < 4)
                    continue;
                const uint32_t block = uint32_t(req[0]) | uint32_t(req[1]) << 8 | uint32_t(req[2]) << 16 |
                                       uint32_t(req[3]) << 24;
                const size_t off = size_t(block) * kBlock;
                const size_t len = off < c.size() ? std::min(kBlock, c.size() - off) : 0;
                ::sendto(fd_, c.data() + off, len, 0, reinterpret_cast<sockaddr*>(&from), l);
            }
        });
    }
    ~RawBlockServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_RawUdpPingPong(benchmark::State& state) {
    RawBlockServer server;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Addr("127.0.0.1");
    to.sin_port = htons(server.Port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const auto& c = Content();
    const uint32_t blocks = uint32_t((c.size() + kBlock - 1) / kBlock);
    std::vector<uint8_t> out(c.size());
    std::chrono::steady_clock::duration spent{};
    int64_t files = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks;) {
            const uint8_t req[4] = {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
            ::send(fd, req, sizeof req, 0);
            const ssize_t n = ::recv(fd, out.data() + size_t(b) * kBlock, kBlock, 0);
            if (n < 0)
                continue;  // lost on loopback: ask again
            ++b;
        }
        spent += std::chrono::steady_clock::now() - t0;
        ++files;
    }
    ::close(fd);
    if (out != c) {
        state.SkipWithError("raw ping-pong moved wrong bytes");
        return;
    }
    Finish(state, "raw", spent, files);
}

// ---- tftp-hpa ----

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Addr("127.0.0.1");
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

pid_t Spawn(const std::vector<std::string>& args, bool quiet, const char* preload = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (preload)
            ::setenv("LD_PRELOAD", preload, 1);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Exit code of the program, -1 when it had to be killed after timeoutMs.
int Run(const std::vector<std::string>& args, int timeoutMs) {
    const pid_t pid = Spawn(args, true);
    if (pid < 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_TftpHpa(benchmark::State& state) {
    const char* server = "/usr/sbin/in.tftpd";
    const char* client = "/usr/bin/tftp";
    if (!Executable(server) || !Executable(client)) {
        state.SkipWithError("tftp-hpa not installed (apt-get install tftpd-hpa tftp-hpa)");
        return;
    }
    const fs::path dir = Scratch() / "tftp";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    WriteFile(dir / kFileName, Content());
    WriteFile(dir / "PROBE", {1, 2, 3});
    const uint16_t port = FreeUdpPort();
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    // Foreground, serving only the folder, as root (the namespace maps no other user).
    const pid_t pid = Spawn({server, "-L", "-u", "root", "-s", dir.string(), "-a", addr}, true, ZELVO_TFTPD_SHIM);
    const fs::path local = Scratch() / "tftp-out.dat";
    const fs::path probe = Scratch() / "tftp-probe";
    auto get = [&](const char* name, const fs::path& to, int timeoutMs) {
        return Run({client, "127.0.0.1", std::to_string(port), "-m", "binary", "-c", "get", name, to.string()},
                   timeoutMs);
    };
    bool up = false;
    for (int i = 0; i < 20 && !up; ++i) {
        up = get("PROBE", probe, 500) == 0 && fs::exists(probe) && fs::file_size(probe) == 3;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto stopServer = [&] {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    };
    if (!up) {
        stopServer();
        // It needs an address other than 127/8 in the namespace to resolve its own.
        state.SkipWithError("tftpd-hpa did not serve");
        return;
    }
    std::chrono::steady_clock::duration spent{};
    int64_t files = 0;
    bool ok = true;
    for (auto _ : state) {
        fs::remove(local);
        const auto t0 = std::chrono::steady_clock::now();
        ok = ok && get(kFileName, local, 120000) == 0;
        spent += std::chrono::steady_clock::now() - t0;
        ++files;
    }
    stopServer();
    if (!ok || !SameAsContent(local)) {
        state.SkipWithError("tftp-hpa did not fetch the file");
        return;
    }
    Finish(state, "tftp", spent, files);
}

// ---- plain TCP copy ----

// A listener on loopback that sends the whole content to each caller and closes.
class PlainTcpSender {
public:
    PlainTcpSender() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Addr("127.0.0.1");
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd_, 4);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] {
            const auto& c = Content();
            while (!stop_) {
                const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn < 0)
                    continue;
                size_t off = 0;
                while (off < c.size()) {
                    const ssize_t n = ::send(conn, c.data() + off, std::min<size_t>(65536, c.size() - off), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    off += size_t(n);
                }
                ::close(conn);
            }
        });
    }
    ~PlainTcpSender() {
        stop_ = true;
        // Wakes the accept.
        const int k = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Addr("127.0.0.1");
        sa.sin_port = htons(port_);
        ::connect(k, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::close(k);
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads one copy into a temporary file beside local, syncs it and renames it into place, as
// the program's download finishes its file; false on any failure.
bool PlainTcpFetch(uint16_t port, const fs::path& local) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Addr("127.0.0.1");
    sa.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return false;
    }
    const fs::path temp = local.string() + ".part";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> buf(65536);
    size_t got = 0;
    bool ok = out >= 0;
    while (ok) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        ok = ::write(out, buf.data(), size_t(n)) == n;
        got += size_t(n);
    }
    ::close(fd);
    ok = ok && got == FileSize() && ::fsync(out) == 0;
    if (out >= 0)
        ::close(out);
    ok = ok && ::rename(temp.c_str(), local.c_str()) == 0;
    return ok;
}

void BM_PlainTcpCopy(benchmark::State& state) {
    PlainTcpSender sender;
    const fs::path local = Scratch() / "tcpcopy-out.dat";
    std::chrono::steady_clock::duration spent{};
    int64_t files = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = ok && PlainTcpFetch(sender.Port(), local);
        spent += std::chrono::steady_clock::now() - t0;
        ++files;
    }
    if (!ok || !SameAsContent(local)) {
        state.SkipWithError("plain TCP copy failed");
        return;
    }
    Finish(state, "tcpcopy", spent, files);
}

// ---- background load ----

// Busy threads beside the run: a bounded number, stopped when the run ends.
class BackgroundLoad {
public:
    BackgroundLoad() {
        const char* v = std::getenv("ZELVO_BENCH_LOAD");
        if (!v || !*v)
            return;
        const int cpus = int(std::max(1u, std::thread::hardware_concurrency()));
        const int n = std::string(v) == "all" ? cpus : std::clamp(std::atoi(v), 0, cpus);
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, i] {
                uint64_t x = 0x9E3779B97F4A7C15ull + uint64_t(i);
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_ += x;
            });
        std::printf("background load: %d busy threads on %d processors\n", n, cpus);
    }
    ~BackgroundLoad() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// ---- timing trace ----

// With ZELVO_BENCH_TRACE set, the UDP download is traced on the loopback interface: every
// datagram to and from the recorder's port with its kernel time stamp. Each block's round
// trip then splits into the recorder's share (request seen -> answer seen) and the PC's
// share (answer seen -> next request seen), which is where the program's own costs lie.
class LoopbackTrace {
public:
    explicit LoopbackTrace(uint16_t port) : port_(port) {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd_ < 0)
            return;
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Loop(); });
    }
    ~LoopbackTrace() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // Prints the split of the recorded round trips.
    void Report() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        std::vector<double> rec, pc;
        for (size_t i = 0; i + 1 < events_.size(); ++i) {
            if (events_[i].toRecorder && !events_[i + 1].toRecorder)
                rec.push_back(events_[i + 1].ns - events_[i].ns);
            else if (!events_[i].toRecorder && events_[i + 1].toRecorder)
                pc.push_back(events_[i + 1].ns - events_[i].ns);
        }
        auto line = [](const char* what, std::vector<double> v) {
            if (v.empty()) {
                std::printf("  %-28s no samples\n", what);
                return;
            }
            std::sort(v.begin(), v.end());
            double sum = 0;
            for (double x : v)
                sum += x;
            std::printf("  %-28s n=%zu mean %.1f us, median %.1f us, p90 %.1f us, p99 %.1f us\n", what, v.size(),
                        sum / double(v.size()) / 1000, v[v.size() / 2] / 1000, v[v.size() * 9 / 10] / 1000,
                        v[v.size() * 99 / 100] / 1000);
        };
        size_t toRec = 0;
        for (const auto& e : events_)
            toRec += e.toRecorder;
        std::printf("UDP download trace: %zu datagrams to the recorder, %zu from it\n", toRec, events_.size() - toRec);
        line("recorder (request->answer)", rec);
        line("PC (answer->next request)", pc);
    }

private:
    struct Event {
        double ns;
        bool toRecorder;
    };
    void Loop() {
        uint8_t buf[2048];
        char ctrl[256];
        while (!stop_) {
            sockaddr_ll from{};
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = ctrl;
            msg.msg_controllen = sizeof ctrl;
            const ssize_t n = ::recvmsg(fd_, &msg, 0);
            if (n < 28 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            const int ihl = (buf[0] & 0x0F) * 4;
            if (buf[9] != IPPROTO_UDP || n < ihl + 8)
                continue;
            const uint16_t sport = uint16_t(buf[ihl] << 8 | buf[ihl + 1]);
            const uint16_t dport = uint16_t(buf[ihl + 2] << 8 | buf[ihl + 3]);
            if (sport != port_ && dport != port_)
                continue;
            double ns = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    ns = double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
                }
            events_.push_back({ns, dport == port_});
        }
    }

    uint16_t port_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Event> events_;
};

// ---- the program's own downloads ----

using namespace zlink;

// The connection window and the command layer beside a simulated recorder 17 at 10.0.0.5
// (UDP) and, once the TCP benchmark runs, recorder 21 calling in from 10.0.0.6; built once
// for the whole run.
struct LinkRig {
    std::unique_ptr<simrec::SimRecorder> recorder;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<TRSSConnForm> form;
    std::unique_ptr<TRSSCommandLayer> layer;
    std::string error;
    std::atomic<bool> stopSweep{false};
    std::thread sweeper;
    // Recorder 21 over TCP, calling in from 10.0.0.6 when the TCP benchmark first runs.
    std::unique_ptr<simrec::SimRecorderTcp> tcpRec;
    std::unique_ptr<simrec::SimCommandSet> tcpSet;
    std::unique_ptr<simrec::SimTcpCommandServer> tcpServer;
    std::string tcpError;

    bool StartTcp() {
        if (tcpServer || !tcpError.empty())
            return tcpError.empty();
        tcpRec = std::make_unique<simrec::SimRecorderTcp>("10.0.0.6", 21);
        tcpSet = std::make_unique<simrec::SimCommandSet>(Scratch() / "rec21", 21);
        tcpSet->Drives().AddDrive(0, 1u << 22, 1u << 21);
        WriteFile(tcpSet->Drives().DrivePath(0) / kFileName, Content());
        tcpServer = std::make_unique<simrec::SimTcpCommandServer>(*tcpRec, *tcpSet);
        // The recorder sends as the plain copy's sender does, 64 KiB per call, so that the
        // two TCP figures differ by their receiving sides.
        simrec::StreamFaults f;
        f.chunk = 65536;
        tcpServer->SetStreamFaults(f);
        // The page listens asynchronously: retry the call.
        bool connected = false;
        for (int i = 0; i < 40 && !connected; ++i)
            if (!(connected = tcpRec->Connect("10.0.0.11")))
                testsupport::PumpFor(50);
        bool announced = false;
        if (connected) {
            form->Dispatch().SetDeviceNumHandler([&](int, const TRSSMessage&) { announced = true; });
            tcpRec->Announce();
            testsupport::Pump([&] { return announced; }, 4000);
            form->Dispatch().SetDeviceNumHandler({});
        }
        if (!connected || !announced || !form->IsRSSOverTCP(21))
            tcpError = "the TCP recorder did not connect";
        return tcpError.empty();
    }

    LinkRig() {
        testsupport::App();
        core::SetCommandLine(QStringList{});
        platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
        SetRecorderAddressLookup([](int rss) -> std::string { return rss == 17 ? "10.0.0.5" : std::string(); });
        TConnFormOptions o;
        o.enumAdapters = testsupport::Adapters({{"10.0.0.11", "255.255.255.0"}});
        o.startTimer = false;
        form = std::make_unique<TRSSConnForm>(o);
        if (!form->FormCreate()) {
            error = "the connection window did not start (run in the benchmark's namespace)";
            return;
        }
        layer = std::make_unique<TRSSCommandLayer>(*form);
        recorder = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        std::string why;
        if (!recorder->Start(&why)) {
            error = "simulated recorder did not start: " + why;
            return;
        }
        set = std::make_unique<simrec::SimCommandSet>(Scratch() / "rec17", 17);
        set->Drives().AddDrive(0, 1u << 22, 1u << 21);
        set->Attach(*recorder);
        WriteFile(set->Drives().DrivePath(0) / kFileName, Content());
        // The simulated recorder keeps every delivered message for inspection, and its
        // plain-message thread copies that list under the lock its reader takes for each
        // datagram: over 32768 blocks the recorder itself would slow down. Nothing here
        // inspects the list, so it is emptied as the download runs.
        sweeper = std::thread([this] {
            while (!stopSweep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                recorder->ClearMessages();
            }
        });
    }
    ~LinkRig() {
        tcpServer.reset();
        tcpRec.reset();
        tcpSet.reset();
        stopSweep = true;
        if (sweeper.joinable())
            sweeper.join();
        if (set)
            set->Detach();
        layer.reset();
        form.reset();
        testsupport::PumpFor(20);
        SetRecorderAddressLookup({});
        core::ShutdownThreads();
        core::ResetThreadsAfterShutdown();
    }
};

LinkRig*& RigSlot() {
    static LinkRig* rig = nullptr;
    return rig;
}

LinkRig& GetRig() {
    if (!RigSlot())
        RigSlot() = new LinkRig;
    return *RigSlot();
}

// Times one program download per iteration into local: start begins it with the callback
// (an empty text) or says why it refused; between iterations, untimed, settle runs.
void TimeDownloads(benchmark::State& state, const char* key, const QString& local,
                   const std::function<std::string(TRSSAnswerCallback)>& start, const std::function<void()>& settle) {
    std::chrono::steady_clock::duration spent{};
    int64_t files = 0;
    std::string failure;
    for (auto _ : state) {
        bool done = false;
        int code = 0;
        // A real event loop: the transfer's steps and answers are posted events, and a
        // polling pump would put its own sleeps between them.
        QEventLoop loop;
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        const auto t0 = std::chrono::steady_clock::now();
        failure = start([&](int, int, const TRSSAnswer& a) {
            done = true;
            code = a.FAnsCode;
            loop.quit();
        });
        if (!failure.empty())
            break;
        if (!done)
            loop.exec();
        spent += std::chrono::steady_clock::now() - t0;
        ++files;
        if (!done || (code != 0 && code != 29)) {
            failure = "download failed: code " + std::to_string(code);
            break;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    ConcludeDownload(state, key, failure, local.toStdString(), spent, files);
}

void BM_ZelvoUdpDownload(benchmark::State& state) {
    LinkRig& rig = GetRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const QString local = QString::fromStdString((Scratch() / "udp-out.dat").string());
    std::unique_ptr<LoopbackTrace> trace;
    if (std::getenv("ZELVO_BENCH_TRACE"))
        trace = std::make_unique<LoopbackTrace>(32794);
    TimeDownloads(
        state, "udp", local,
        [&](TRSSAnswerCallback cb) -> std::string {
            const int s =
                ReadFileFromRSS(QPoint(), 17, 0, QString::fromLatin1(kFileName), local, QString(), QString(), cb);
            return s == 0 ? std::string() : "ReadFileFromRSS refused: " + std::to_string(s);
        },
        [] {});
    if (trace && trace->Ok())
        trace->Report();
}

void BM_ZelvoTcpDownload(benchmark::State& state) {
    LinkRig& rig = GetRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    if (!rig.StartTcp()) {
        state.SkipWithError(rig.tcpError.c_str());
        return;
    }
    const QString local = QString::fromStdString((Scratch() / "tcp-out.dat").string());
    TimeDownloads(
        state, "tcp", local,
        [&](TRSSAnswerCallback cb) -> std::string {
            TTCPReadRefusal why = TTCPReadRefusal::none;
            const int s = AskTCPReadFileFromRSS(QPoint(), 21, 0, QString(), QString::fromLatin1(kFileName), local,
                                                QString(), QString(), int64_t(FileSize()), false, cb, &why);
            return s == 0 ? std::string()
                          : "AskTCPReadFileFromRSS refused: " + std::to_string(s) + " (" +
                                std::to_string(int(why)) + ")";
        },
        // The recorder's stream ends after the close message; the next download starts clean.
        [&] { rig.tcpServer->WaitIdle(2000); });
}

}  // namespace

BENCHMARK(BM_RawUdpPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TftpHpa)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZelvoUdpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZelvoTcpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto load = std::make_unique<BackgroundLoad>();
    benchmark::RunSpecifiedBenchmarks();
    load.reset();
    benchmark::Shutdown();
    delete RigSlot();
    RigSlot() = nullptr;
    // One "name value" line per figure; n/a when a side did not run.
    auto ratio = [](const char* a, const char* b) {
        const double x = Median(a), y = Median(b);
        const std::string name = std::string(a) + "/" + b;
        if (x > 0 && y > 0)
            std::printf("%s %.3f\n", name.c_str(), x / y);
        else
            std::printf("%s n/a\n", name.c_str());
    };
    std::printf("transfer rates, median of the runs (MiB/s):");
    for (const auto& [k, v] : Rates())
        std::printf(" %s %.2f (%zu runs)", k.c_str(), Median(k) / (1 << 20), v.size());
    std::printf("\nratios (targets: udp/tftp >= 1.0, udp/raw >= 0.9, tcp/tcpcopy >= 0.8)\n");
    ratio("udp", "tftp");
    ratio("udp", "raw");
    ratio("tcp", "tcpcopy");
    ratio("tftp", "raw");
    fs::remove_all(Scratch());
    return 0;
}
