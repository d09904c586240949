// N simulated recorders x 3 channels x 100 Hz streaming into the reception machinery (the
// worker, the block accounting and the record files) at the recorders' own pace for S
// seconds; beside it, a plain write of the same bytes. The sender thread stands for the
// dispatch in the GUI thread: its time per block handed over is the GUI figure.
//   bench_reception [--recorders N] [--seconds S]
#include "reception/dir_reception.h"
#include "tests/peers/direct/sim_direct.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    int n = 500;
    double seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--recorders"))
            n = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(0.5, std::atof(argv[++i]));
    }
    if (std::getenv("ZELVO_BENCH_SMOKE"))
        n = std::min(n, 8), seconds = std::min(seconds, 1.0);
    char tmpl[] = "/tmp/zelvo_bench_reception_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;

    // Every recorder's messages, built once by the simulated recorder; only the block number
    // and time words change per block.
    const int perRecorder = 64;
    std::vector<std::vector<std::vector<uint8_t>>> msgs(static_cast<size_t>(n));
    reception::TDirReception core(root / "data", {});
    for (int r = 0; r < n; ++r) {
        const uint16_t rss = static_cast<uint16_t>(1000 + r);
        simdirect::DirectStreamer st({rss, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
        for (int k = 0; k < perRecorder; ++k) {
            simdirect::Bytes par, data;
            st.Next(par, data);
            std::vector<uint8_t> m = {0x4D, 0x10, 18, 0, 0, 2};
            m.insert(m.end(), par.begin(), par.end());
            m.insert(m.end(), data.begin(), data.end());
            msgs[size_t(r)].push_back(std::move(m));
        }
        const auto sys = simdirect::SysParams(rss, 5, 20, 100, 3, 1);
        reception::TRecorderSetup s;
        s.rss = rss;
        reception::DecodeSysParams(sys.data(), sys.size(), s.sys);
        core.AddRecorder(s);
    }
    core.SetWrite(true);
    core.EnableSweep(true);  // the display's rows are fed as in the window
    reception::TReceptionWorker worker(core, 16384);

    const double period = 0.32;  // 32 frames at 100 Hz
    const int64_t ticks = static_cast<int64_t>(seconds / period);
    std::vector<double> holdMs;
    holdMs.reserve(static_cast<size_t>(ticks * n));
    uint64_t sent = 0;
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    for (int64_t t = 0; t < ticks; ++t) {
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(t * period));
        for (int r = 0; r < n; ++r) {
            auto& m = msgs[size_t(r)][size_t(t % perRecorder)];
            // Block number and time run on past the prepared ring.
            const uint16_t number = static_cast<uint16_t>(t);
            m[8] = uint8_t(number), m[9] = uint8_t(number >> 8);
            const auto tw = simdirect::TimeOfFrame({1, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}}, uint64_t(t) * 32);
            for (int k = 0; k < 7; ++k)
                m[size_t(10 + 2 * k)] = uint8_t(tw[size_t(k)]), m[size_t(11 + 2 * k)] = uint8_t(tw[size_t(k)] >> 8);
            const auto a = Clock::now();
            worker.Post(1000 + r, m.data(), m.size());
            holdMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            ++sent;
        }
    }
    worker.Drain();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const auto t1 = Clock::now();
    worker.Run([&] { core.FinalizeAll(); });
    const double finalize = std::chrono::duration<double>(Clock::now() - t1).count();
    const reception::TReceptionCounts c = core.Counts();
    std::sort(holdMs.begin(), holdMs.end());
    const double p99 = holdMs.empty() ? 0 : holdMs[std::min(holdMs.size() - 1, size_t(double(holdMs.size()) * 0.99))];

    // The reference: the same samples written plainly, one buffered file per recorder.
    const size_t blockBytes = 32 * 3 * 4;
    std::vector<uint8_t> buf(blockBytes, 1);
    const auto p0 = Clock::now();
    {
        std::vector<std::FILE*> files;
        for (int r = 0; r < n; ++r)
            files.push_back(std::fopen((root / ("plain" + std::to_string(r))).c_str(), "wb"));
        for (int64_t t = 0; t < ticks; ++t)
            for (int r = 0; r < n; ++r)
                std::fwrite(buf.data(), 1, blockBytes, files[size_t(r)]);
        for (auto* f : files)
            std::fclose(f);
    }
    const double plain = std::chrono::duration<double>(Clock::now() - p0).count();
    // Handling per block in the worker, measured apart from the pacing: the same messages
    // once more, as fast as they can be handed over.
    reception::TDirReception core2(root / "data2", {});
    for (int r = 0; r < n; ++r) {
        const auto sys = simdirect::SysParams(uint16_t(1000 + r), 5, 20, 100, 3, 1);
        reception::TRecorderSetup s;
        s.rss = 1000 + r;
        reception::DecodeSysParams(sys.data(), sys.size(), s.sys);
        core2.AddRecorder(s);
    }
    core2.SetWrite(true);
    core2.EnableSweep(true);
    const auto f0 = Clock::now();
    for (int64_t t = 0; t < ticks; ++t)
        for (int r = 0; r < n; ++r) {
            auto& m = msgs[size_t(r)][size_t(t % perRecorder)];
            const uint16_t number = static_cast<uint16_t>(t);
            m[8] = uint8_t(number), m[9] = uint8_t(number >> 8);
            const auto tw = simdirect::TimeOfFrame({1, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}}, uint64_t(t) * 32);
            for (int k = 0; k < 7; ++k)
                m[size_t(10 + 2 * k)] = uint8_t(tw[size_t(k)]), m[size_t(11 + 2 * k)] = uint8_t(tw[size_t(k)] >> 8);
            core2.OnMessage(1000 + r, m.data(), m.size());
        }
    core2.FinalizeAll();
    const double fast = std::chrono::duration<double>(Clock::now() - f0).count();
    std::error_code ec;
    fs::remove_all(root, ec);

    const double blocks = double(ticks) * n;
    std::printf("ratios\n");
    std::printf("reception_us_per_block %.3f\n", fast / blocks * 1e6);
    std::printf("plain_write_us_per_block %.3f\n", plain / blocks * 1e6);
    std::printf("reception_over_plain %.2f\n", plain > 0 ? fast / plain : 0);
    std::printf("finalize_ms %.1f\n", finalize * 1e3);
    std::printf("reception N=%d seconds=%.0f: sent %llu received %llu written %llu lost %llu gui_p99_ms %.3f cpu %.1f\n", n,
                seconds, static_cast<unsigned long long>(sent), static_cast<unsigned long long>(c.received),
                static_cast<unsigned long long>(c.written), static_cast<unsigned long long>(c.lost), p99,
                wall > 0 ? cpu / wall * 100 : 0);
    return c.received == sent && c.lost == 0 ? 0 : 2;
}
