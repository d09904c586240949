// simuutv: the UUTV device, recorders with GPS receivers and the SCD unit as a program, for
// manual tries inside a network namespace (their addresses must be on its loopback).
//   simuutv [--uutv ADDR NUMBER] [--lists N=ADDR,...] [--recorder NUMBER ADDR]... [--scd ADDR]
//           [--root FOLDER]
#include "tests/peers/uutv/sim_uutv.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Recorder {
    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<simuutv::SimDeviceRecorder> gps;
};
}  // namespace

int main(int argc, char** argv) {
    std::string uutvAddr, lists, scd, root = "/tmp/simuutv";
    int uutvNumber = 1;
    std::vector<std::pair<int, std::string>> recorders;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "simuutv: %s needs a value\n", k.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (k == "--uutv") {
            uutvAddr = next();
            uutvNumber = std::atoi(next().c_str());
        } else if (k == "--lists") {
            lists = next();
        } else if (k == "--recorder") {
            const int n = std::atoi(next().c_str());
            recorders.emplace_back(n, next());
        } else if (k == "--scd") {
            scd = next();
        } else if (k == "--root") {
            root = next();
        } else {
            std::fprintf(stderr, "simuutv: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (!scd.empty())
        recorders.emplace_back(65500, scd);
    std::unique_ptr<simuutv::SimUUTV> uutv;
    if (!uutvAddr.empty()) {
        uutv = std::make_unique<simuutv::SimUUTV>(uutvAddr, uint16_t(uutvNumber));
        std::vector<std::pair<uint16_t, std::string>> found;
        std::stringstream ss(lists);
        for (std::string item; std::getline(ss, item, ',');)
            if (const auto eq = item.find('='); eq != std::string::npos)
                found.emplace_back(uint16_t(std::atoi(item.substr(0, eq).c_str())), item.substr(eq + 1));
        uutv->SetRecorders(found);
        std::string err;
        if (!uutv->Start(&err)) {
            std::fprintf(stderr, "simuutv: %s\n", err.c_str());
            return 1;
        }
        std::printf("UUTV %d at %s:6912\n", uutvNumber, uutvAddr.c_str());
    }
    std::vector<Recorder> recs;
    for (const auto& [n, addr] : recorders) {
        Recorder r;
        r.udp = std::make_unique<simrec::SimRecorder>(addr, 32794);
        std::string err;
        if (!r.udp->Start(&err)) {
            std::fprintf(stderr, "simuutv: recorder %d: %s\n", n, err.c_str());
            return 1;
        }
        const auto folder = std::filesystem::path(root) / std::to_string(n);
        std::filesystem::create_directories(folder);
        r.set = std::make_unique<simrec::SimCommandSet>(folder, uint16_t(n));
        r.set->Drives().AddDrive(0, 4096, 1000);
        r.set->Drives().AddDrive(1, 65536, 30000);
        r.set->Attach(*r.udp);
        r.set->StartBroadcastListener(*r.udp);
        r.gps = std::make_unique<simuutv::SimDeviceRecorder>(*r.udp, *r.set);
        std::printf("recorder %d at %s:32794\n", n, addr.c_str());
        recs.push_back(std::move(r));
    }
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop)
        ::usleep(100000);
    for (auto& r : recs) {
        r.gps.reset();
        r.set->StopBroadcastListener();
        r.set->Detach();
        r.udp->Stop();
    }
    if (uutv)
        uutv->Stop();
    return 0;
}
