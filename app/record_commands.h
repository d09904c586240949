#pragma once
// The PC panel's record commands as the panel calls them: one entry per menu item, each
// taking the selected files (full paths, the focused one first) and the listed folder. The
// windows the commands open that are built elsewhere (the sensor dialog, the parameter-file
// editor, the repair, CSS and batch converter dialogs, the channel converter, the analyser,
// the coordinates window) come in through TRecordCommandServices; a command whose window is
// not there says so instead of doing nothing.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "records/qdb_header.h"

class QWidget;

namespace app {

struct TCoordEntry {
    double LatitudeDeg = 0, LongitudeDeg = 0, Altitude = 0;
    QString PointCode;
};

struct TRecordCommandServices {
    // The sensor dialog: recorder, channel count, processing count, eight types and scales
    // (in and out), the set number (null: not shown), whether the "to all" buttons show.
    // Its modal result (1 OK, 2 Cancel, 6 Yes, 7 No, 9 No to all, 10 Yes to all).
    std::function<int(int recorder, int channels, int processing, int32_t* types, float* scales, int* setNumber,
                      bool allButtons)>
        sensorDialog;
    // The coordinates window with the recorder text and the point code; its modal result and
    // the first coordinate entry.
    std::function<int(const QString& recorderText, const QString& pointCode, bool allButtons, TCoordEntry& entry)>
        coordsDialog;
    // The header repair dialog on files without a readable header; true when it changed any.
    std::function<bool(const QStringList& files)> repairDialog;
    std::function<void(const QString& file)> analyse;
    std::function<void(const std::vector<std::pair<QString, records::TQDBHeader>>& files)> channelConverter;
    // The parameter-file editor without a file; true with the saved file's name when it saved one.
    std::function<bool(QString& savedFile)> paramFileDialog;
    std::function<void(const QString& folder)> cssConverter;
    // folder, source kind (the panel's filter index), format (0 float miniSEED, 1 STEIM1, 2 DAT).
    std::function<void(const QString& folder, int sourceKind, int format)> batchConverter;
    // A recorder's station folder, for the parameter file when recorder groups are in use.
    std::function<QString(int recorder)> stationFolder;

    // The panel: its filter index, rebuilding its list, and pausing its folder monitor while
    // a command writes into the folder.
    std::function<int()> filterIndex;
    std::function<void()> rebuildList;
    std::function<void(bool suspended)> suspendMonitor;
    // The watchdog is told of a long operation (true) and of its end (false).
    std::function<void(bool running)> longOperation;
    // The save dialog of the processing commands: folder and proposed name to the chosen
    // path, empty when cancelled; a file dialog when not set.
    std::function<QString(const QString& folder, const QString& proposed)> chooseSaveName;
};

using TRecordCommand = std::function<void(const QStringList& selectedPaths, const QString& folder)>;

// Keyed by the menu item names: "mmPCFileConvert", "pmPCFileConvertTree" (the subtree of the
// folder given), "mmPCFileInt", "mmPCFileDiff", "mmPCFileDelMean", "mmPCFileRepair",
// "mmPCFileAnalize", "mmPCFileAdvanced", "mmPCFileSensorsAdd", "mmPCFileSensorsDel",
// "mmPCFileCoordsAdd", "mmPCFileCoordsDel", "mmCreateConfigFile", "mmPCFileCSSConvert",
// "mmPCFileSeedFloatConvert", "mmPCFileSeedSTEIM1Convert", "mmPCFileDatConvert",
// "mmPCFileZDBFragment", "mmCreateCommonSensorFile" (the data folder's common sensor file;
// arguments ignored) and "mmCreateSensorFile" (the sensor file of the recorder whose number
// is the first argument's text).
std::map<QString, TRecordCommand> MakeRecordCommands(QWidget* parent, const TRecordCommandServices& services);

// "This command is not available in this build": what a command whose window is not part of
// the program yet says (the record commands without their dialog, the main window's menu
// items). A command stops calling it once its window is built.
void ShowNotAvailable(QWidget* parent);

// Edits a sensor file in the sensor dialog (the panel's Open of SENSOR*.cfg); true when it
// was written. Errors are shown.
bool EditSensorFileInDialog(QWidget* parent, const TRecordCommandServices& services, const QString& fileName);
// The sensor file of recorder (0: the common one) in the data folder, found whatever the
// case of an existing file's name.
QString SensorFileInDataFolder(int recorder);

}  // namespace app
