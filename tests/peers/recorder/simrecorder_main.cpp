// simrecorder: the simulated recorder as a program, for manual runs and other tests.
//   simrecorder [--addr 127.0.0.2] [--port 32794] [--drop-in p] [--drop-out p] [--dup p]
//               [--reorder p] [--delay ms] [--wrong-id p] [--wrong-form p] [--wrong-source p]
//               [--seed n]
#include "tests/peers/recorder/sim_recorder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string addr = "127.0.0.2";
    int port = 32794;
    simrec::Faults f;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--addr") addr = v;
        else if (k == "--port") port = std::atoi(v);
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
    if (!rec.Start(&err)) {
        std::fprintf(stderr, "simrecorder: %s\n", err.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("listening %s:%u\n", addr.c_str(), rec.Port());
    std::fflush(stdout);
    while (!g_stop)
        ::usleep(100000);
    rec.Stop();
    std::printf("delivered %zu\n", rec.DeliveredCount());
    return 0;
}
