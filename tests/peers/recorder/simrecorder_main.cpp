// simrecorder: the simulated recorder as a program, for manual runs and other tests.
//   simrecorder [--addr 127.0.0.2] [--port 32794] [--no-udp]
//               [--rss n --root DIR [--files DIR]]   serve the command set of recorder n,
//                                                    drive 0 in DIR/0 (files copied in
//                                                    from --files)
//               [--serial DEVICE | --pty] [--serial-addr a]
//                                                    the serial side on a terminal device,
//                                                    or on a new pseudo-terminal whose
//                                                    terminal path is printed; its own
//                                                    address defaults to the recorder number
//               [--drop-in p] [--drop-out p] [--dup p] [--reorder p] [--delay ms]
//               [--wrong-id p] [--wrong-form p] [--wrong-source p] [--seed n]
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder/sim_recorder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string addr = "127.0.0.2";
    int port = 32794;
    bool udp = true, pty = false;
    std::string serial, root, files;
    int rss = 0, serialAddr = -1;
    simrec::Faults f;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--no-udp") {
            udp = false;
            continue;
        }
        if (k == "--pty") {
            pty = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "simrecorder: %s needs a value\n", k.c_str());
            return 2;
        }
        const char* v = argv[++i];
        if (k == "--addr") addr = v;
        else if (k == "--port") port = std::atoi(v);
        else if (k == "--rss") rss = std::atoi(v);
        else if (k == "--root") root = v;
        else if (k == "--files") files = v;
        else if (k == "--serial") serial = v;
        else if (k == "--serial-addr") serialAddr = std::atoi(v);
        else if (k == "--drop-in") f.dropIn = std::atof(v);
        else if (k == "--drop-out") f.dropOut = std::atof(v);
        else if (k == "--dup") f.duplicate = std::atof(v);
        else if (k == "--reorder") f.reorder = std::atof(v);
        else if (k == "--delay") f.delayMs = std::atoi(v);
        else if (k == "--wrong-id") f.wrongId = std::atof(v);
        else if (k == "--wrong-form") f.wrongForm = std::atof(v);
        else if (k == "--wrong-source") f.wrongSource = std::atof(v);
        else if (k == "--seed") f.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else {
            std::fprintf(stderr, "simrecorder: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    simrec::SimRecorder rec(addr, static_cast<uint16_t>(port));
    rec.SetFaults(f);
    std::string err;
    if (udp) {
        if (!rec.Start(&err)) {
            std::fprintf(stderr, "simrecorder: %s\n", err.c_str());
            return 1;
        }
        std::printf("listening %s:%u\n", addr.c_str(), rec.Port());
    }
    const uint16_t own = static_cast<uint16_t>(serialAddr >= 0 ? serialAddr : rss);
    if (pty) {
        const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0 ||
            !rec.StartSerialFd(m, own)) {
            std::fprintf(stderr, "simrecorder: no pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("serial %s address %u\n", name, own);
    } else if (!serial.empty()) {
        if (!rec.StartSerial(serial, own, &err)) {
            std::fprintf(stderr, "simrecorder: %s\n", err.c_str());
            return 1;
        }
        std::printf("serial %s address %u\n", serial.c_str(), own);
    }
    std::unique_ptr<simrec::SimCommandSet> set;
    if (rss > 0 && !root.empty()) {
        set = std::make_unique<simrec::SimCommandSet>(std::filesystem::path(root), static_cast<uint16_t>(rss));
        set->Drives().AddDrive(0, 65536, 32768);
        if (!files.empty()) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(files, ec))
                if (e.is_regular_file())
                    std::filesystem::copy_file(e.path(), std::filesystem::path(root) / "0" / e.path().filename(),
                                               std::filesystem::copy_options::overwrite_existing, ec);
        }
        set->Attach(rec);
        if (udp)
            set->StartBroadcastListener(rec, static_cast<uint16_t>(port));
        std::printf("recorder %d, drive 0 in %s/0\n", rss, root.c_str());
    }
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop)
        ::usleep(100000);
    if (set)
        set->Detach();
    rec.Stop();
    std::printf("delivered %zu\n", rec.DeliveredCount());
    return 0;
}
