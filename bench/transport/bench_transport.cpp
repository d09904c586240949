// Kind-1 round trips between the transport and the simulated recorder over loopback, beside
// a raw blocking UDP ping-pong of the same sizes in the same run. "ratio" is the transport's
// rate over the raw rate.
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"
#include "tests/peers/recorder/sim_recorder.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zlink;

namespace {
uint32_t Addr(const char* s) {
    in_addr a{};
    ::inet_pton(AF_INET, s, &a);
    return a.s_addr;
}

// A blocking echo of datagrams, the raw reference.
struct Echo {
    int fd;
    uint16_t port;
    std::thread th;
    std::atomic<bool> stop{false};
    Echo() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Addr("127.0.0.3");
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        timeval tv{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        th = std::thread([this] {
            char buf[2048];
            while (!stop) {
                sockaddr_in from{};
                socklen_t l = sizeof from;
                const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l);
                if (n > 0)
                    ::sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), l);
            }
        });
    }
    ~Echo() {
        stop = true;
        th.join();
        ::close(fd);
    }
};

void BM_Kind1RoundTrip(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    simrec::SimRecorder recorder("127.0.0.2", 0);
    if (!recorder.Start()) {
        state.SkipWithError("recorder did not start");
        return;
    }
    Echo echo;
    TIPPortParams p;
    p.localAddr = Addr("127.0.0.1");
    const auto params = p.Encode();
    TUDPTransport t(nullptr, pkUDP, 0, false, 0, params.data(), 20);
    std::mutex m;
    std::condition_variable cv;
    uint64_t done = 0;
    uint64_t failed = 0;
    THandlerSet s;
    s.transp = [&](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
        std::lock_guard l(m);
        ++done;
        failed += r.IsFailure() ? 1 : 0;
        cv.notify_all();
    };
    t.SetMessageSet(s);
    t.Resume();

    const int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(echo.port);
    to.sin_addr.s_addr = Addr("127.0.0.3");
    std::vector<uint8_t> data(static_cast<size_t>(size), 0x5A);
    // The raw datagram is the same size as the transport's packet: header, command, data.
    std::vector<char> rawBuf(static_cast<size_t>(size) + 6), back(4096);
    double engineNs = 0, rawNs = 0;
    uint64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const uint64_t want = done + 1;
        t.TransportUDP(recorder.AddressN(), recorder.Port(), 0x0100, 1, size, data.data(), 0);
        // Callers poll the transport with zero sleeps rather than block.
        while (!t.WaitIdle(1000) || [&] {
            std::lock_guard l(m);
            return done < want;
        }())
            ;
        auto t1 = std::chrono::steady_clock::now();
        ::sendto(raw, rawBuf.data(), rawBuf.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::recv(raw, back.data(), back.size(), 0);
        auto t2 = std::chrono::steady_clock::now();
        engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    ::close(raw);
    if (n > 0) {
        const double engineRate = 1e9 * static_cast<double>(n) / engineNs;
        const double rawRate = 1e9 * static_cast<double>(n) / rawNs;
        state.counters["engine_per_s"] = engineRate;
        state.counters["raw_per_s"] = rawRate;
        state.counters["ratio"] = engineRate / rawRate;
        state.counters["failed"] = static_cast<double>(failed);
    }
    t.TerminateTransport();
}
BENCHMARK(BM_Kind1RoundTrip)->Arg(16)->Arg(512)->Arg(1094)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
