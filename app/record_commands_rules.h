#pragma once
// The record commands of the PC panel without their windows: the names they propose, the
// header fields the sensor and coordinate commands set or clear, writing a header back into
// its file, the conversion of a selection or a folder tree, and handing a new parameter
// file to the recorders' folders.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "records/qdb_header.h"
#include "records/record_convert.h"

namespace app {

enum class TRecordOp { Integrate, Differentiate, RemoveMean };

// The name a processed file is offered under: a QDB name with "_int", "_diff" or "_mean"
// before its extension, any other name with its extension made ".qdb".
QString ProposedOutputName(const QString& fileName, TRecordOp op);

// Whether a name is a QDB, ZDB or CDB record (by its final extension, case ignored).
bool IsRecordFileName(const QString& fileName);

// The eight sensor types of a header (the packed word, or the common type when it is 0).
records::TSensorTypes HeaderSensorTypes(const records::TQDBHeader& h);
// Whether a channel carries a velocity (1) or acceleration (2) sensor.
bool HasMotionSensor(const records::TSensorTypes& types);

// The sensor fields: common type and scale 0, the packed word from types, the eight scales
// (0 for channels beyond the record's channel count).
void SetHeaderSensors(records::TQDBHeader& h, const records::TSensorTypes& types, const records::TSensorScales& scales);
void ClearHeaderSensors(records::TQDBHeader& h);
// Coordinates given in degrees are kept in radians; the point code takes at most 4 bytes.
void SetHeaderCoords(records::TQDBHeader& h, double latitudeDeg, double longitudeDeg, double altitude,
                     const QString& pointCode);
void ClearHeaderCoords(records::TQDBHeader& h);
// The point code as text (up to its first NUL).
QString HeaderPointCode(const records::TQDBHeader& h);

// What integration and differentiation hand on to the new file's header.
struct TIntDiffSensors {
    records::TSensorTypes Types{};
    records::TSensorScales Scales{};
};
// The sensor dialog: recorder, channel count, processing count, types and scales in and out;
// its modal result (1 OK, 6 Yes, 10 Yes to all accept).
using TSensorAsk = std::function<int(int recorder, int channels, int processing, records::TSensorTypes& types,
                                     records::TSensorScales& scales)>;
bool SensorAnswerAccepts(int result);
// With sensors in use, the header's types when a channel has a velocity or acceleration
// sensor (scales 0), else the dialog's answer; without, all 0. None when the dialog was
// not accepted.
std::optional<TIntDiffSensors> IntDiffSensors(const records::TQDBHeader& h, bool useVelAksSensors,
                                              const TSensorAsk& ask);
// Runs op from src into the new QDB file dest (complete or not there at all).
bool RunRecordOp(const QString& src, const QString& dest, TRecordOp op, const TIntDiffSensors& sensors);

// Writes the 256 header bytes into the file, opened for reading and writing as the stream
// its final extension names; errors of the file layer raise.
void WriteRecordHeader(const QString& fileName, const records::TQDBHeader& h);

struct TConvertTally {
    int Converted = 0;
    bool Cancelled = false;  // a Cancel answer stopped the batch
};

// Converts each ZDB or CDB name of the folder to QDB under the overwrite rule (other names
// are left alone), with one batch answer (in/out) for all of them.
TConvertTally ConvertFiles(const QString& folder, const QStringList& names, int& answer, TConvertTally tally = {});
// The folder and its subfolders, depth first, each folder before its subfolders, in name order.
QStringList SubtreeFolders(const QString& root);
// ConvertFiles of the ZDB files of every folder of the subtree, as long as no Cancel came.
TConvertTally ConvertSubtree(const QString& root, int& answer);

// The sub-items "Create SSR sensors file" gains when opened: (caption, recorder) of every
// page whose recorder is 1..65499 and whose caption is not among the items yet, once each.
std::vector<std::pair<QString, int>> NewSensorFileItems(const QStringList& existingCaptions,
                                                        const std::vector<std::pair<QString, int>>& pages);

// Copies file, never over an existing file, to SYSTEM + the five-digit number + ".cfg" in
// folderOf(recorder) (created when missing) for every recorder; returns the copies made.
QStringList DistributeParamFile(const QString& file, const std::vector<int>& recorders,
                                const std::function<QString(int recorder)>& folderOf);

}  // namespace app
