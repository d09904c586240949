// Speed of the spectrogram: a whole recalculation at 1600 columns with N = 256 and 4096
// against FFTW doing the same transforms in the same run (each column: 2N samples copied,
// a real-input transform, N magnitudes), and the recalculation after a scroll at N = 4096
// as the window redraws it; FIR filtering with end repair over 8 channels of 2^22 samples
// with 2049 taps. Ends with the ratios (targets: spectrogram/fftw within 1.5, the scroll
// under 100 ms).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/fir_dialog_rules.h"
#include "graphs/spectrogram_model.h"
#include "graphs/viewer_tools.h"

namespace {

using Clock = std::chrono::steady_clock;
std::map<std::string, double>& Figures() {
    static std::map<std::string, double> f;
    return f;
}

constexpr int kColumns = 1600;
constexpr int kHeight = 400;

const std::vector<float>& Source() {
    static const std::vector<float> v = [] {
        // Enough for 1600 columns of 8192 samples each, without overlap.
        std::vector<float> x(static_cast<size_t>(kColumns) * 8192);
        std::mt19937 g(11);
        std::normal_distribution<float> d(0, 100);
        for (size_t i = 0; i < x.size(); ++i) x[i] = d(g) + 500 * std::sin(0.01f * static_cast<float>(i % 100000));
        return x;
    }();
    return v;
}

// The model zoomed to resolution n over a view of 1600 columns of 2N samples each.
void Prepare(graphs::TSgModel& m, int n) {
    const std::vector<float>& x = Source();
    m.SetBox(kColumns, kHeight);
    m.SetSource(x.data(), static_cast<int64_t>(kColumns) * 2 * n, 1000);
    m.ResetAll();
    while (m.Resolution() < n) m.ZoomInFrequency();
    while (m.Resolution() > n) m.SetResolution(m.Resolution() / 2);
}

double FftwColumns(int n, float* in, fftwf_complex* out, fftwf_plan plan, std::vector<float>& mags) {
    const std::vector<float>& x = Source();
    const auto t0 = Clock::now();
    for (int p = 0; p < kColumns; ++p) {
        std::copy(x.begin() + static_cast<ptrdiff_t>(p) * 2 * n, x.begin() + static_cast<ptrdiff_t>(p + 1) * 2 * n, in);
        fftwf_execute(plan);
        float* col = mags.data() + static_cast<size_t>(p) * n;
        for (int k = 0; k < n; ++k) col[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
    }
    benchmark::DoNotOptimize(mags.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SpectrogramVsFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graphs::TSgModel m;
    Prepare(m, n);
    float* in = fftwf_alloc_real(static_cast<size_t>(2 * n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(2 * n, in, out, FFTW_ESTIMATE);
    std::vector<float> mags(static_cast<size_t>(kColumns) * n);
    double ours = 0, theirs = 0;
    bool flip = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // A switch of the weighting off and on again is a whole recalculation each.
        m.SetWindowed(flip = !flip);
        benchmark::DoNotOptimize(m.Image().data());
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
        theirs += FftwColumns(n, in, out, plan, mags);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    const double it = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / it * 1e3;
    state.counters["fftw_ms"] = theirs / it * 1e3;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    Figures()["spectrogram_" + std::to_string(n) + "/fftw"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_SpectrogramVsFftw)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_SpectrogramScroll4096(benchmark::State& state) {
    graphs::TSgModel m;
    Prepare(m, 4096);
    m.ZoomInTime();  // room to scroll both ways
    double total = 0;
    int64_t step = m.ViewLength() / 8;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!m.ScrollTime(m.ViewStart() + step)) {
            step = -step;
            m.ScrollTime(m.ViewStart() + step);
        }
        benchmark::DoNotOptimize(m.VisibleImage());
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double ms = total / static_cast<double>(state.iterations()) * 1e3;
    state.counters["scroll_ms"] = ms;
    Figures()["spectrogram_scroll_4096_ms"] = ms;
}
BENCHMARK(BM_SpectrogramScroll4096)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_FirEndRepair8x4M(benchmark::State& state) {
    // The smoke run (ZELVO_BENCH_SMOKE) only shows that it runs.
    const int64_t kBlock = std::getenv("ZELVO_BENCH_SMOKE") ? int64_t{1} << 16 : int64_t{1} << 22;
    constexpr int fl = 1024;  // 2049 taps
    app::TFilterParams f;
    f.SampleRate = 100;
    f.Length = fl;
    f.BandCount = 1;
    f.WindType = 14;
    f.WindParams = {0.5, 0.5, 0, 0};
    f.Bands[0] = {10, 1, 1};
    core::TArr_r_d taps;
    taps.DesignFIR(graphs::ToFIRParams(f));
    std::vector<std::unique_ptr<core::TArr_r_d>> own;
    std::vector<core::TArr_r_d*> arrays;
    for (int c = 0; c < 8; ++c) {
        own.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(kBlock)));
        own.back()->AddNoise(100);
        arrays.push_back(own.back().get());
    }
    const graphs::TFilterBlock block{kBlock, 3 * kBlock, fl, true, true, nullptr};
    auto reader = [](int64_t first, std::vector<core::TArr_r_d*>& m) {
        for (auto* a : m)
            for (size_t i = 0; i < a->GetCount(); ++i) a->SetRe(i, static_cast<double>((first + static_cast<int64_t>(i)) % 97));
    };
    for (auto _ : state) {
        graphs::FilterWithEndRepair(arrays, taps, block, reader);
        benchmark::DoNotOptimize(arrays[7]->Data());
    }
    state.SetItemsProcessed(state.iterations() * 8 * kBlock);
}
BENCHMARK(BM_FirEndRepair8x4M)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nratios (targets: spectrogram/fftw <= 1.5, scroll under 100 ms):\n");
    for (const char* name : {"spectrogram_256/fftw", "spectrogram_4096/fftw", "spectrogram_scroll_4096_ms"}) {
        const auto it = Figures().find(name);
        if (it != Figures().end())
            std::printf("%s %.3f\n", name, it->second);
        else
            std::printf("%s n/a\n", name);
    }
    return 0;
}
