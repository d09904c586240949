#pragma once
// The record viewer's block tools without their windows: the spectrum of a stretch of the
// block, a fragment written as a QDB file, the FIR filter with the repair of the block's
// ends from the neighbouring samples, and the removal of the mean.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/arr_classes.h"
#include "records/qdb_header.h"

namespace graphs {

// The spectrum of n samples of src from first: weighted with window code over the n samples,
// transformed (zero-padded to the next power of two, the first half of the bins) and scaled
// by 2 / (n gain), so that a sine of amplitude A peaks near A. Empty for n < 1 or a window
// the arrays refuse.
core::TArrayPtr BlockSpectrum(const core::TArray& src, int64_t first, int64_t n, uint8_t code,
                              const core::TWindowParams& params, double gain);

// The header of a fragment of n samples starting startSec after the record's start: the
// source's header with the new start time (milliseconds in the fraction; the source's
// fraction read in 1/1024 s when srcTicks) and the sample count; nothing else changes.
records::TQDBHeader FragmentHeader(const records::TQDBHeader& src, bool srcTicks, double startSec, int64_t n);

// Writes the fragment as a QDB file: header, then n values of each channel's array from
// first. Written under a temporary name beside the target and renamed when complete, so a
// failure leaves neither a partial file nor a damaged earlier file of that name. Throws
// std::runtime_error with the reason.
void SaveFragment(const QString& fileName, const records::TQDBHeader& header,
                  const std::vector<const core::TArray*>& arrays, int64_t first, int64_t n, bool useSensors);

// Reads count samples of every channel from record sample first into margins[c] (sized by
// the caller); samples outside the record come back as 0.
using TMarginReader = std::function<void(int64_t first, std::vector<core::TArr_r_d*>& margins)>;

struct TFilterBlock {
    int64_t blockStart = 0;
    int64_t recordLength = 0;
    int32_t halfLength = 0;   // FL: the filter has 2 FL + 1 taps
    bool repairLeading = false;   // not at the first position
    bool repairTrailing = false;  // not at the last position
    const std::vector<double>* means = nullptr;  // subtracted from the margins when set
};

// Filters every array in place with taps; then, as asked, replaces the first and the last
// 2 FL samples of the block by the same samples filtered inside a margin of 8 FL samples
// read around them, clamped to the record, so that the block's ends equal filtering of
// the whole record. The repair is left out for a block shorter than twice the filter.
// Returns false (arrays untouched) when the taps are refused.
bool FilterWithEndRepair(const std::vector<core::TArr_r_d*>& arrays, const core::TArr_r_d& taps,
                         const TFilterBlock& block, const TMarginReader& read);

// A filter list written "Name (*.a)|*.a;*.b|..." as the file dialogs of the settings keep
// it, in the form Qt's file dialog reads: "Name (*.a *.b);;...".
QString QtFileFilter(const QString& pipeFilter);

// Mean and deviation of each array into the vectors, and the mean subtracted.
void RemoveMeans(const std::vector<core::TArr_r_d*>& arrays, std::vector<double>& means,
                 std::vector<double>& deviations);

}  // namespace graphs
