// Redrawing a graph box of 1920 x 300 pixels over 2^20 and 2^25 samples in each line
// style: the picture the box caches, drawn per pixel column (the block extremes already
// built, as they are between redraws). The marks (points, circles, squares, crosses) need
// every visible sample's row: the first picture at a vertical scale costs a pass over the
// samples (NewScale), which keeps the rows of each block for the redraws that follow at
// that scale (a pan, an X zoom, a new width); OnePassBaseline is a bare pass alone.
// "First" also builds the extremes, as the first picture of new data does. ZELVO_BENCH_SMOKE shrinks the arrays to 2^16 samples.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "graphs/axis_widgets.h"
#include "graphs/graph_styles.h"
#include "graphs/plot_geometry.h"

using namespace graphs;

namespace {

constexpr int kWidth = 1920, kHeight = 300;

int64_t Samples(int log2) { return std::getenv("ZELVO_BENCH_SMOKE") ? int64_t{1} << 16 : int64_t{1} << log2; }

const core::TArr_r_d& Trace(int64_t n) {
    static std::map<int64_t, std::unique_ptr<core::TArr_r_d>> cache;
    auto& a = cache[n];
    if (!a) {
        a = std::make_unique<core::TArr_r_d>(static_cast<size_t>(n));
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0, 0.2);
        double* d = a->ElementsAs<double>();
        for (int64_t i = 0; i < n; ++i) d[i] = std::sin(static_cast<double>(i) * 1e-4) + noise(gen);
    }
    return *a;
}

TPlotFrame Frame(const core::TArray& a) {
    TPlotFrame f;
    f.data = &a;
    f.width = kWidth;
    f.height = kHeight;
    f.xFullMax = f.xhi = static_cast<double>(a.GetCount());
    f.ylo = -2;
    f.yhi = 2;
    return f;
}

void BM_Redraw(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    const int style = static_cast<int>(state.range(1));
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    const TPlotFrame f = Frame(a);
    for (auto _ : state) {
        RenderPlot(img, f, style, false, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["samples"] = static_cast<double>(a.GetCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.GetCount()));
}

void BM_RedrawFilled(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    const TPlotFrame f = Frame(a);
    for (auto _ : state) {
        RenderPlot(img, f, static_cast<int>(state.range(1)), true, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_FirstDraw(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    const TPlotFrame f = Frame(a);
    for (auto _ : state) {
        TBlockSummary s;
        s.Build(&a, gsReal, 0);
        RenderPlot(img, f, 0, false, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// A mark picture at a vertical scale not drawn before: every iteration moves the top of
// the Y range, so the kept rows of the blocks are rebuilt.
void BM_NewScale(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    TPlotFrame f = Frame(a);
    bool odd = false;
    for (auto _ : state) {
        f.yhi = (odd = !odd) ? 2.001 : 2;
        RenderPlot(img, f, static_cast<int>(state.range(1)), false, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// A mark picture after a pan along X at the same vertical scale, as a box redraws when the
// X axis moves: every iteration shifts the visible range by one percent back or forth.
void BM_PanMarks(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    TBlockSummary s;
    s.Build(&a, gsReal, 0);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    TPlotFrame f = Frame(a);
    const double n = static_cast<double>(a.GetCount());
    RenderPlot(img, f, static_cast<int>(state.range(1)), false, Qt::gray, &s);
    bool odd = false;
    for (auto _ : state) {
        f.xlo = (odd = !odd) ? n * 0.01 : 0;
        f.xhi = f.xlo + n * 0.99;
        RenderPlot(img, f, static_cast<int>(state.range(1)), false, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The least any picture that must see every sample costs: one pass taking the extremes.
void BM_OnePassBaseline(benchmark::State& state) {
    const core::TArr_r_d& a = Trace(Samples(static_cast<int>(state.range(0))));
    const double* d = a.ElementsAs<double>();
    const size_t n = a.GetCount();
    for (auto _ : state) {
        double lo = d[0], hi = d[0];
        for (size_t i = 1; i < n; ++i) {
            lo = std::min(lo, d[i]);
            hi = std::max(hi, d[i]);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

void Styles(benchmark::internal::Benchmark* b) {
    for (int log2 : {20, 25})
        for (int style = 0; style < kLineStyleCount; ++style) b->Args({log2, style});
}

BENCHMARK(BM_Redraw)->Apply(Styles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFilled)->Args({25, 0})->Args({25, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanMarks)->Args({25, 2})->Args({25, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewScale)->Args({25, 2})->Args({25, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassBaseline)->Arg(20)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDraw)->Arg(20)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // QImage painting needs the GUI application's font and raster setup, no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
