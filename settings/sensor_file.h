#pragma once
// The sensor file: which kind of sensor each of a recorder's eight channels carries, with
// which scale, and the sensor-set number. "SENSOR.cfg" is the common file, SENSOR and a
// five-digit recorder number the file of one recorder. Files are read leniently (sections
// repaired, blank lines dropped, "," accepted as decimal separator) and always written in
// one canonical form.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace app {

constexpr int kSensorChannels = 8;

// Load and save failures of the file (missing folder, access denied).
class ESensorFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TSensorFileData {
    std::array<int32_t, kSensorChannels> Types{};
    std::array<float, kSensorChannels> Scales{1, 1, 1, 1, 1, 1, 1, 1};
    int32_t SetNumber = 1;
};

struct TSensorFileRead {
    TSensorFileData Data;
    bool Existed = false;
    // Channel lines after the eighth: not held, left out of the next write.
    QStringList IgnoredLines;
};

// The lines of a file that does not exist yet.
QStringList DefaultSensorFileLines();
// The sections repaired, blank lines dropped and the values read.
TSensorFileRead ParseSensorFileLines(QStringList lines);
// The file's content, or the default one when it does not exist; ESensorFileError when it
// exists but cannot be read.
TSensorFileRead ReadSensorFile(const QString& fileName);

// One scale as written: two decimals when above 1 and at most 1000 or exactly 0, else one
// digit, one decimal and a signed three-digit exponent ("5.0E-001").
QString FormatSensorScale(float scale);
QStringList SensorFileLines(const TSensorFileData& data);
// Writes the canonical form under a temporary name and renames it over fileName, so a
// failure never leaves a half-written file; ESensorFileError when that fails.
void WriteSensorFile(const QString& fileName, const TSensorFileData& data);

// The recorder a sensor file belongs to, from its name: 0 for "SENSOR.cfg", the number
// after "SENSOR" otherwise, -1 when that is not a recorder number. A name ending in ".tmp"
// (a fetched copy) is judged without it.
int SensorFileRecorder(const QString& fileName);
// The file name of a recorder's sensor file (0: the common one), lower case.
QString SensorFileName(int recorder);
// folder + name, or the existing entry of folder whose name differs from name only in
// case, so that editing never makes a second file beside one written in other case.
QString FindFileIgnoringCase(const QString& folder, const QString& name);

// The sensor dialog: shown with the recorder, the channel count, the values to edit (in
// and out) and the set number; answers with its modal result (6 Yes, 10 Yes to all).
using TSensorDialog = std::function<int(int recorder, int channels, TSensorFileData& data)>;

// Reads fileName (or the default content), lets the dialog edit it and rewrites it when the
// answer is Yes or Yes to all. True when the file was written; any other answer leaves the
// file as it was (a missing file stays missing). Errors of reading and writing raise.
bool EditSensorFile(const QString& fileName, const TSensorDialog& dialog);

}  // namespace app
