#pragma once
// The intensity estimate of an event record: per channel the largest amplitude, how long the
// signal stays above half of it, the amplitude corrected by that duration and the intensity
// score of the corrected level (1.0 to 6.0 in steps of 0.5). Plain functions of the samples,
// so the worker that reads the files and the tests share them.

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace monitor {

// The duration factor of a time above half the maximum (seconds) and the score of a level.
// Each table is read by counting the leading breakpoints the value exceeds.
double DurationFactor(double seconds);
double IntensityScore(double level);

// The half-window of the walk around the maximum: round(0.2 * rate), at least 2 below 3.
int AnalyserWindow(double rate);

struct TChannelIntensity {
    double amplitude = 0;  // the largest absolute value after the mean is removed
    size_t at = 0;         // its first position
    double duration = 0;   // seconds above half of it
    double corrected = 0;  // amplitude * factor(duration)
    double score = 0;
};

// values: one channel in physical units. differentiate: velocity sensors, and acceleration
// sensors of an integrating recorder, are turned into their rate of change first; the first
// derivative is 0, since nothing precedes the first sample. Nothing when there are no
// samples or the rate is not positive.
std::optional<TChannelIntensity> AnalyseChannel(std::vector<double> values, double rate, bool differentiate);

}  // namespace monitor

namespace monitor {

// One record file analysed: its first three channels, the recorder and the moment of the
// maximum, and the channel texts the alarm row shows.
struct TFileIntensity {
    QString recorder;
    double rate = 0;
    int samples = 0;
    std::vector<TChannelIntensity> channels;
    double eventTime = 0;  // days since 30 December 1899, at the last channel's maximum
    QString text;          // "%s: %3.1f scores (%3.1f %s) during %3.1f %s" per channel, "; " between
};

// Reads the file (QDB, ZDB, CDB or miniSEED by its name) and analyses it. Nothing, with
// error set, when it cannot be read or holds no samples or no rate; nothing and no error
// when it no longer exists.
std::optional<TFileIntensity> AnalyseRecordFile(const QString& fileName, int fixedMult, QString* error);

}  // namespace monitor
