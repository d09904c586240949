#include "core/arr_routines.h"

#include <algorithm>

namespace core::num {

void HistogramOfValues(const double* Values, std::size_t Count, double* Bins, std::size_t BinCount, double& Min,
                       double& Max, bool AutoRange) {
  if (AutoRange) {
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (std::size_t i = 0; i < Count; ++i) {
      const double v = Values[i];
      if (std::isnan(v)) continue;
      if (!any) {
        lo = hi = v;
        any = true;
      } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    Min = lo;
    Max = hi;
  }
  if (Min == Max) {
    Min -= 1.0;
    Max += 1.0;
  }
  std::fill(Bins, Bins + BinCount, 0.0);
  if (BinCount == 0 || Count == 0 || !(Min < Max) || !std::isfinite(Max - Min)) return;

  // The edges as repeated addition builds them; a value's bin is first guessed by
  // division and then settled against these edges, so the binning is that of a scan of
  // every bin without its BinCount x Count cost.
  const double w = (Max - Min) / static_cast<double>(BinCount);
  std::vector<double> edge(BinCount + 1);
  double lo = Min;
  for (std::size_t b = 0; b < BinCount; ++b) {
    edge[b] = lo;
    lo += w;
  }
  edge[BinCount] = Max;  // the last bin ends at Max, inclusive
  const std::size_t last = BinCount - 1;
  for (std::size_t i = 0; i < Count; ++i) {
    const double v = Values[i];
    if (!(v >= Min && v <= Max)) continue;  // also skips NaN
    double g = std::floor((v - Min) / w);
    std::size_t b = g <= 0.0 ? 0 : (g >= static_cast<double>(last) ? last : static_cast<std::size_t>(g));
    while (b > 0 && v < edge[b]) --b;
    while (b < last && v >= edge[b + 1]) ++b;
    if (b == last || v < edge[b + 1]) Bins[b] += 1.0;
  }
  const double n = static_cast<double>(Count);
  for (std::size_t b = 0; b < BinCount; ++b) Bins[b] /= n;
}

}  // namespace core::num
