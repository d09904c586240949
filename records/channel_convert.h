#pragma once
// The channel converter without its window: each of a list of QDB, ZDB or CDB records
// becomes one or more new QDB files. A connection map says which input channel feeds each
// of the eight output channels, dividers group the output channels into files, and per
// output channel the mean can be removed, the channel integrated or differentiated, a sine
// or cosine added or substituted and Gaussian noise added or substituted. The window's
// state persists in the program's key between uses.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "records/qdb_header.h"

namespace platform {
class RegistryKey;
}

namespace records {

constexpr int kConvChannels = 8;
// The output tiles' pitch: a divider section is a whole number of these.
constexpr int kConvSlot = 74;
constexpr int kConvSpan = kConvSlot * kConvChannels;
// Samples per block of a channel; the first block of a channel holds the remainder.
constexpr int64_t kChannelConvBlock = 65536;

// One output file to be made.
struct TDestFileObject {
    QString SourceName;
    // Input channel (1..8) of each output position; 0 ends the list.
    std::array<int32_t, kConvChannels> Channels{};
    uint32_t MeanMask = 0;
    uint32_t IntegrateMask = 0;
    uint32_t DifferentiateMask = 0;
    uint32_t SinCosMask = 0;  // bit set: a sine, clear: a cosine
    uint32_t SinAddMask = 0;
    uint32_t SinReplaceMask = 0;
    uint32_t NoiseAddMask = 0;
    uint32_t NoiseReplaceMask = 0;
    std::array<double, kConvChannels> SinAmplitude{};
    std::array<double, kConvChannels> SinFrequency{};
    std::array<double, kConvChannels> NoiseDeviation{};

    int ChannelCount() const;
};

// The source's folder, its name with "_" and the input channels joined by "_" before the
// extension, and ".qdb": channels 1, 2, 3 of /rec/rec.zdb give /rec/rec_1_2_3.qdb.
QString ChannelConvOutputName(const TDestFileObject& d);

// A number field: "." and "," both as the decimal separator; 0 when it reads as no finite
// number.
double ConvFieldValue(const QString& text);

// The blocks of a channel of n samples: the first holds n mod 65536 (65536 when that is
// 0), every further one 65536.
std::vector<int64_t> ChannelConvBlocks(int64_t n);

// The output header: channel count, the per-channel mask bits, attenuations, sensor scales
// and sensor types in the order of the output positions; a ZDB or CDB start fraction in
// milliseconds.
TQDBHeader ChannelConvHeader(const TQDBHeader& source, const TDestFileObject& d, bool fractionIs1024);

enum TConvToggle : int {
    ctMid,
    ctInt,
    ctDiff,
    ctSinAdd,
    ctSinReplace,
    ctSinCos,  // down: a sine ("S"), up: a cosine ("C")
    ctNoiseAdd,
    ctNoiseReplace,
    ctToggleCount
};

enum TConvField : int { cfSinAmp, cfSinFreq, cfNoiseAmp, cfFieldCount };

struct TConvSource {
    QString Path;
    std::optional<TQDBHeader> Header;  // an entry without a header yields nothing
};

class TChannelConvModel {
public:
    TChannelConvModel();

    void SetSources(std::vector<TConvSource> sources);
    const std::vector<TConvSource>& Sources() const { return sources_; }

    // ---- the connection map (1-based channels) ----
    int InputOf(int output) const { return inputOf_[static_cast<size_t>(output - 1)]; }
    int OutputOf(int input) const { return outputOf_[static_cast<size_t>(input - 1)]; }
    // Input tile dropped on output tile: swapped so the map stays a permutation. Rebuilds.
    void Connect(int input, int output);
    // The identity. Rebuilds.
    void ResetConnections();

    // ---- the dividers (sections 0..7, widths in pixels) ----
    int SectionWidth(int section) const { return widths_[static_cast<size_t>(section)]; }
    // Snaps the width down to whole slots (at least one), cuts sections back to the eight
    // slots and rebuilds.
    void ResizeSection(int section, int width);
    // The 1-based number a section shows; 0 for one that begins beyond the eighth slot.
    int SectionNumber(int section) const;
    // The section of output tile o (1-based; every tile lies in one), and its caption: its
    // 1-based position within that section.
    int SectionOfTile(int output) const;
    int TileCaption(int output) const;

    // ---- toggles and number fields of the output channels (1-based) ----
    bool Down(TConvToggle t, int output) const { return down_[static_cast<size_t>(output - 1)][t]; }
    // Presses or releases a toggle; integrate and differentiate, and the two options of
    // the sine and of the noise, release each other. Rebuilds (which may set the file's
    // later channels' mean, integrate and differentiate toggles back to its first one's).
    void SetDown(TConvToggle t, int output, bool down);
    QString SinCosCaption(int output) const;
    const QString& Field(TConvField f, int output) const { return fields_[static_cast<size_t>(output - 1)][f]; }
    void SetField(TConvField f, int output, const QString& text);

    // ---- destinations ----
    void BuildDestinations();
    // Output name and object, in the order they are made.
    const std::vector<std::pair<QString, TDestFileObject>>& Destinations() const { return dests_; }

    // ---- persistence (section "Data" of the program's key) ----
    // A connection map that is not a permutation with its inverse, or divider widths that
    // are not whole slots within the eight, fall back to the identity and one slot each.
    void Load(const platform::RegistryKey& key);
    void Save(platform::RegistryKey& key) const;

private:
    void Sections();
    std::vector<TConvSource> sources_;
    std::array<int, kConvChannels> inputOf_{};
    std::array<int, kConvChannels> outputOf_{};
    std::array<int, kConvChannels> widths_{};
    std::array<std::array<bool, ctToggleCount>, kConvChannels> down_{};
    std::array<std::array<QString, cfFieldCount>, kConvChannels> fields_{};
    std::vector<std::pair<QString, TDestFileObject>> dests_;
};

// What a run needs from its window; all optional.
struct TChannelConvRunHooks {
    std::function<void(int source)> selectSource;   // index into the model's sources
    std::function<void(int destination)> selectDest;  // index into the destinations
    // The progress bar of one destination: its maximum (channels x blocks) and a step down.
    std::function<void(int64_t max)> progressStart;
    std::function<void()> progressStep;
    // Each block as it is written: output position, first sample and length.
    std::function<void(int position, int64_t first, int64_t count)> onBlock;
    // The noise generator's seed of the run (the noise of every destination follows from it).
    uint64_t noiseSeed = 0;
};

// Writes one destination under outName: read, shaped and written block by block, then mean
// removal, differentiation and integration on the written file. False when it is skipped
// (no source name, no source file, the output is the source). An error removes the output
// and propagates.
bool ConvertChannels(const TDestFileObject& d, const QString& outName, const TChannelConvRunHooks& hooks);

// The run: rebuilds the destinations, then converts them in order. Returns the number
// written; the first error ends the run and propagates.
int RunChannelConversion(TChannelConvModel& model, const TChannelConvRunHooks& hooks);

}  // namespace records
