#pragma once
// Per-block summaries of the real values of one array (count, sum, sum of squares and the
// extremes of the finite values, per 256 and per 4096 samples), built in one pass, on a few
// threads for long arrays. A statistic over any index range then reads the blocks it
// covers and at most one partial block at each end, never every sample: the record viewer
// takes its amplitude read-out and its Y ranges from them on every change of the X range.

#include <cstdint>
#include <vector>

#include "core/arr_classes.h"

namespace graphs {

// Blocks shorter than this are summarised by no one: a pass over them costs less than
// building their summary.
constexpr int64_t kSummaryMinSamples = 65536;

struct TTraceStats {
    int64_t count = 0;
    double sum = 0, sumSq = 0;
    // Extremes of the finite values; lo > hi when there is none.
    double lo = 0, hi = 0;
    bool allFinite = true;
};

class TTraceSummary {
public:
    static constexpr int64_t kFine = 256, kCoarse = 4096;
    // Real arrays only (single or double); any other array leaves the summary empty.
    // threads: at most this many (a long array is split between them).
    void Build(const core::TArray* data, int threads = 4);
    // summaries[i] for arrays[i], the arrays shared out between a few threads.
    static void BuildAll(std::vector<TTraceSummary>& summaries, const std::vector<const core::TArray*>& arrays);
    void Clear();
    // Built for this array (and not cleared since).
    bool For(const core::TArray* data) const { return data && data == data_; }
    // Over [first, last) of the array it was built for, clipped to the array.
    TTraceStats Range(int64_t first, int64_t last) const;

private:
    struct TBlock {
        double sum, sumSq, lo, hi;
        bool finite;
    };
    TTraceStats Scan(int64_t first, int64_t last) const;
    static void Add(TTraceStats& s, const TBlock& b, int64_t count);

    const core::TArray* data_ = nullptr;
    int64_t n_ = 0;
    std::vector<TBlock> fine_, coarse_;
};

// The record viewer's amplitude read-out over [first, last): the largest |x - mean| with the
// mean of the range, at least the smallest positive double; false for an empty range.
// From the summary when it was built for data, else (and for ranges holding values that
// are not finite) by a pass over the samples.
bool AmplitudeDeviation(const core::TArray& data, const TTraceSummary* summary, int64_t first, int64_t last,
                        double& deviation);
// The same by a pass over every sample of the range.
bool AmplitudeDeviationPlain(const core::TArray& data, int64_t first, int64_t last, double& deviation);

// The range a new graph of representation style starts with, as InitialStyleRange gives it
// for a real array, from the summary of the whole array; false when the summary cannot
// give it (the caller then takes InitialStyleRange).
bool SummaryInitialRange(const TTraceSummary& summary, int64_t count, int style, double reference, double& min,
                         double& max);

}  // namespace graphs
