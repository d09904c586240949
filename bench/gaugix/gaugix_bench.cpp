// Encode and decode of 10^7 data items of each data type through the library's exports.
#include "gaugix/gaugix.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t kItems = 10'000'000;

// Samples within each type's range, so that no call takes the logging path.
const std::vector<int32_t>& Samples(int type) {
  static std::vector<int32_t> cache[4];
  std::vector<int32_t>& v = cache[type];
  if (v.empty()) {
    std::mt19937 rng(1234 + type);
    int32_t lo = type == 0 ? -130944 : type == 3 ? -32768 : INT32_MIN;
    int32_t hi = type == 0 ? 130944 : type == 3 ? 32767 : INT32_MAX;
    std::uniform_int_distribution<int32_t> dist(lo, hi);
    v.resize(kItems);
    for (int32_t& x : v) x = dist(rng);
  }
  return v;
}

void BM_Encode(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const std::vector<int32_t>& samples = Samples(type);
  const size_t size = static_cast<size_t>(QDBItemSize(type));
  std::vector<uint8_t> items(kItems * size);
  for (auto _ : state) {
    uint8_t* p = items.data();
    for (int32_t v : samples) {
      QDBEncodeDataItem(type, v, p);
      p += size;
    }
    benchmark::DoNotOptimize(items.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

void BM_Decode(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const std::vector<int32_t>& samples = Samples(type);
  const size_t size = static_cast<size_t>(QDBItemSize(type));
  std::vector<uint8_t> items(kItems * size);
  uint8_t* p = items.data();
  for (int32_t v : samples) {
    QDBEncodeDataItem(type, v, p);
    p += size;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    const uint8_t* q = items.data();
    for (size_t i = 0; i < kItems; ++i, q += size) sum += QDBDecodeDataItem(type, q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

BENCHMARK(BM_Encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
