// Redrawing a graph box of 1920 x 300 pixels over 2^20 and 2^25 samples in each line
// style: the picture the box caches, drawn per pixel column (the block extremes already
// built, as they are between redraws). The marks (points, circles, squares, crosses) need
// every visible sample's row: the first picture at a vertical scale costs a pass over the
// samples (NewScale), which keeps the rows of each block for the redraws that follow at
// that scale (a pan, an X zoom, a new width); OnePassBaseline is a bare pass alone.
// "First" also builds the extremes (and for the marks the rows), as the first picture of
// new data does. "XChange" is a change of the X range of a record viewer holding eight
// channels of 2^25 samples in one block: the amplitude read-out of every channel from its
// block summaries and the eight new pictures. The run ends with the "ratios" summary:
// xchange_2^25_ms, first_picture_2^25_ms (the slowest line style) and worst_style_2^25_ms
// (the slowest redraw of any line or mark style, filled or not, after a pan or at a new
// scale). ZELVO_BENCH_SMOKE shrinks the arrays to 2^16 samples.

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
#include "graphs/trace_summary.h"
#include "bench/support/ratios.h"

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
        RenderPlot(img, f, static_cast<int>(state.range(1)), false, Qt::gray, &s);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// Eight channels of 2^25 samples, as a viewer holds them with the whole record in one
// block, with what the block's read and the first pictures left: the block summaries of
// the read-out and the boxes' extremes.
struct TViewerBlock {
    std::vector<std::unique_ptr<core::TArr_r_d>> arrays;
    std::vector<TTraceSummary> stats;
    std::vector<TBlockSummary> boxes;
    explicit TViewerBlock(int64_t n) {
        std::vector<const core::TArray*> ptrs;
        for (int c = 0; c < 8; ++c) {
            arrays.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(n)));
            double* d = arrays.back()->ElementsAs<double>();
            uint32_t x = 12345u + static_cast<uint32_t>(c);
            for (int64_t i = 0; i < n; ++i) {
                x = x * 1664525u + 1013904223u;
                d[i] = std::sin(static_cast<double>(i) * (1e-4 + 1e-5 * c)) + (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.4;
            }
            ptrs.push_back(arrays.back().get());
        }
        TTraceSummary::BuildAll(stats, ptrs);
        boxes.resize(8);
        QImage img(kWidth, kHeight, QImage::Format_RGB32);
        for (int c = 0; c < 8; ++c) {
            boxes[static_cast<size_t>(c)].Build(arrays[static_cast<size_t>(c)].get(), gsReal, 0);
            RenderPlot(img, Frame(*arrays[static_cast<size_t>(c)]), 1, false, Qt::gray, &boxes[static_cast<size_t>(c)]);
        }
    }
};

// Each iteration moves the visible X range (a zoom in, then back out) in the box's line
// style (1, vertical lines, as a new box has).
void BM_XChange(benchmark::State& state) {
    const int64_t n = Samples(25);
    static TViewerBlock block(n);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    bool odd = false;
    double sum = 0;
    for (auto _ : state) {
        odd = !odd;
        const double lo = odd ? 0.1 * static_cast<double>(n) : 0, hi = odd ? 0.9 * static_cast<double>(n) : static_cast<double>(n);
        for (int c = 0; c < 8; ++c) {
            TPlotFrame f = Frame(*block.arrays[static_cast<size_t>(c)]);
            f.xlo = lo;
            f.xhi = hi;
            int64_t first, last;
            VisibleIndexRange(f, lo, hi, first, last);
            double m = 0;
            AmplitudeDeviation(*block.arrays[static_cast<size_t>(c)], &block.stats[static_cast<size_t>(c)], first, last, m);
            sum += m;
            RenderPlot(img, f, 1, false, Qt::gray, &block.boxes[static_cast<size_t>(c)]);
            benchmark::DoNotOptimize(img.constBits());
        }
    }
    benchmark::DoNotOptimize(sum);
}

// The read-out alone by the plain pass over the samples, for comparison (one channel).
void BM_XChangePlainStatistic(benchmark::State& state) {
    const int64_t n = Samples(25);
    const core::TArr_r_d& a = Trace(n);
    for (auto _ : state) {
        double m = 0;
        AmplitudeDeviationPlain(a, n / 10, n - n / 10, m);
        benchmark::DoNotOptimize(m);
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
BENCHMARK(BM_FirstDraw)->Args({20, 0})->Apply([](benchmark::internal::Benchmark* b) {
    for (int style = 0; style < kLineStyleCount; ++style) b->Args({25, style});
})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XChangePlainStatistic)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // QImage painting needs the GUI application's font and raster setup, no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchsupport::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The slowest of a set of benchmarks, each by its median.
    auto slowest = [&](const char* name, const std::vector<std::string>& benches) {
        benchsupport::TFigure f{name};
        for (const std::string& b : benches) {
            double v;
            if (!reporter.MedianMs(b, v)) continue;
            f.value = f.ok ? std::max(f.value, v) : v;
            f.ok = true;
        }
        return f;
    };
    std::vector<std::string> first, redraws;
    for (int style = 0; style < kLineStyleCount; ++style) {
        first.push_back("BM_FirstDraw/25/" + std::to_string(style));
        redraws.push_back("BM_Redraw/25/" + std::to_string(style));
    }
    for (const char* b : {"BM_RedrawFilled/25/0", "BM_RedrawFilled/25/2", "BM_PanMarks/25/2", "BM_PanMarks/25/4",
                          "BM_NewScale/25/2", "BM_NewScale/25/4"})
        redraws.push_back(b);
    benchsupport::TFigure xchange{"xchange_2^25_ms"};
    xchange.ok = reporter.MedianMs("BM_XChange", xchange.value);
    benchsupport::PrintRatios({xchange, slowest("first_picture_2^25_ms", first), slowest("worst_style_2^25_ms", redraws)});
    return 0;
}
