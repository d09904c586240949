// Speed of the numerics: the FFT side by side with FFTW (FFTW_ESTIMATE, same length and
// precision, in place), FIR and IIR filtering, the two costly windows and a histogram.
//
// BM_FFTRatio runs both transforms in every iteration and reports their mean times and
// the ratio ours / FFTW as counters.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/arr_classes.h"
#include "core/num_fft.h"
#include "core/num_filters.h"

using namespace core;

namespace {

template <class C>
std::vector<C> Noise(std::size_t n) {
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<C> v(n);
  for (auto& z : v) z = {static_cast<decltype(z.Re)>(u(gen)), static_cast<decltype(z.Re)>(u(gen))};
  return v;
}

// FFTW in the precision of C, behind one interface.
template <class C>
struct Fftw;
template <>
struct Fftw<TComplex_d> {
  fftw_complex* buf;
  fftw_plan plan;
  explicit Fftw(std::size_t n) {
    buf = fftw_alloc_complex(n);
    plan = fftw_plan_dft_1d(static_cast<int>(n), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  ~Fftw() {
    fftw_destroy_plan(plan);
    fftw_free(buf);
  }
  void* data() { return buf; }
  void run() { fftw_execute(plan); }
};
template <>
struct Fftw<TComplex_s> {
  fftwf_complex* buf;
  fftwf_plan plan;
  explicit Fftw(std::size_t n) {
    buf = fftwf_alloc_complex(n);
    plan = fftwf_plan_dft_1d(static_cast<int>(n), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  ~Fftw() {
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
  }
  void* data() { return buf; }
  void run() { fftwf_execute(plan); }
};

template <class C>
void BM_FFT(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  const std::size_t n = std::size_t{1} << K;
  auto x = Noise<C>(n);
  for (auto _ : state) {
    num::FFT(x.data(), n, K, -1);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

template <class C>
void BM_FFTW(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  const std::size_t n = std::size_t{1} << K;
  Fftw<C> f(n);
  const auto x = Noise<C>(n);
  std::memcpy(f.data(), x.data(), n * sizeof(C));
  for (auto _ : state) {
    f.run();
    benchmark::DoNotOptimize(f.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The largest ratio ours / FFTW over the sizes and precisions run, for the summary.
double& WorstFFTRatio() {
  static double worst = 0;
  return worst;
}

template <class C>
void BM_FFTRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const int K = static_cast<int>(state.range(0));
  const std::size_t n = std::size_t{1} << K;
  auto x = Noise<C>(n);
  Fftw<C> f(n);
  std::memcpy(f.data(), x.data(), n * sizeof(C));
  // One untimed run of each, so first-touch and plan set-up are not measured.
  num::FFT(x.data(), n, K, -1);
  f.run();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    num::FFT(x.data(), n, K, -1);
    benchmark::DoNotOptimize(x.data());
    const auto t1 = clock::now();
    f.run();
    benchmark::DoNotOptimize(f.data());
    const auto t2 = clock::now();
    ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
    theirs += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / it;
  state.counters["fftw_us"] = theirs / it;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  if (theirs > 0) WorstFFTRatio() = std::max(WorstFFTRatio(), ours / theirs);
}

void FFTSizes(benchmark::internal::Benchmark* b) {
  for (int k = 10; k <= 20; ++k) b->Arg(k);
}

BENCHMARK_TEMPLATE(BM_FFTRatio, TComplex_d)->Apply(FFTSizes);
BENCHMARK_TEMPLATE(BM_FFTRatio, TComplex_s)->Apply(FFTSizes);
BENCHMARK_TEMPLATE(BM_FFT, TComplex_d)->Apply(FFTSizes);
BENCHMARK_TEMPLATE(BM_FFTW, TComplex_d)->Apply(FFTSizes);
BENCHMARK_TEMPLATE(BM_FFT, TComplex_s)->Apply(FFTSizes);
BENCHMARK_TEMPLATE(BM_FFTW, TComplex_s)->Apply(FFTSizes);

TFIRParams LowPass(std::int32_t half) {
  TFIRParams p;
  p.SampleRate = 100;
  p.HalfLength = half;
  p.BandCount = 1;
  p.WindowCode = wcHann;
  WindowCoefficients(wcHann, p.WindowParams);
  p.Bands[0] = {10.0, 0.0, 1.0};
  return p;
}

template <class A>
void BM_ApplyFIR(benchmark::State& state) {
  const auto taps = static_cast<std::int32_t>(state.range(0));
  A fir;
  fir.DesignFIR(LowPass((taps - 1) / 2));
  A data(1000000);
  data.AddNoise(1.0);
  const auto* src = &data;
  A work(data.GetCount());
  for (auto _ : state) {
    work.Assign(src);
    work.ApplyFIR(&fir);
    benchmark::DoNotOptimize(work.Data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}
BENCHMARK_TEMPLATE(BM_ApplyFIR, TArr_r_d)->Arg(129)->Arg(1025)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ApplyFIR, TArr_r_s)->Arg(129)->Arg(1025)->Unit(benchmark::kMillisecond);

void BM_IIRApplyOrder8(benchmark::State& state) {
  const std::size_t n = 10000000;
  std::vector<double> b, a;
  num::DesignButterworth(8, {0.2 * kPi}, iirLowPass, b, a);
  std::vector<double> x(n);
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto& v : x) v = u(gen);
  for (auto _ : state) {
    num::IIRApply(b.data(), a.data(), x.data(), b.size(), n);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_IIRApplyOrder8)->Unit(benchmark::kMillisecond);

void BM_Window(benchmark::State& state) {
  const auto code = static_cast<std::uint8_t>(state.range(0));
  const std::size_t L = 1 << 16;
  TWindowParams p = code == wcErrorFunction ? TWindowParams{3.0, 0.5, 0, 0} : TWindowParams{8.6, 0, 0, 0};
  TArr_r_d w(L);
  for (auto _ : state) {
    w.Fill(1.0);
    w.ApplyWindow(code, 0, static_cast<std::int64_t>(L), p);
    benchmark::DoNotOptimize(w.Data());
  }
}
BENCHMARK(BM_Window)->Arg(wcErrorFunction)->Arg(wcKaizer)->Unit(benchmark::kMillisecond);

void BM_Histogram(benchmark::State& state) {
  TArr_r_d v(1000000);
  v.AddNoise(1.0);
  TArrayPtr bins;
  for (auto _ : state) {
    double lo = 0, hi = 0;
    v.Histogram(1000, bins, lo, hi, true);
    benchmark::DoNotOptimize(bins->Data());
  }
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

// The spectrum of a real record block (half-length transform and untangling).
void BM_RealSpectrum(benchmark::State& state) {
  TArr_r_d v(static_cast<std::size_t>(1) << state.range(0));
  v.AddNoise(1.0);
  TArrayPtr bins;
  for (auto _ : state) {
    v.Spectrum(bins, -1);
    benchmark::DoNotOptimize(bins->Data());
  }
}
BENCHMARK(BM_RealSpectrum)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nratios (target: fft_worst/fftw <= 1.5 over 2^10 .. 2^20, double and single):\n");
  if (WorstFFTRatio() > 0)
    std::printf("fft_worst/fftw %.3f\n", WorstFFTRatio());
  else
    std::printf("fft_worst/fftw n/a\n");
  return 0;
}
