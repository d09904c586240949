#pragma once
// The recorder page's file operations: open, copy, upload, delete and clear the RAM drive,
// each through a local temporary copy, with the questions they ask the operator and the
// windows they open. The operations themselves are members of the page model
// (rss_page_model.h, implemented in rss_page_files.cpp); what they need of the windows above
// (message boxes, the record viewer, the editors) comes through the services here, which the
// program installs at start and the tests replace.

#include "core/lang.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace pages {

// Modal results of the questions.
enum TModalAnswer : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
};

// Button sets of a question.
enum class TAskButtons { YesNo, YesNoCancelAll, YesNoCancelNoAllYesAll };

struct TPageFileServices {
    // A confirmation: the modal result. Unset: No (nothing is overwritten or cleared unasked).
    std::function<int(const QString& text, TAskButtons buttons)> ask;
    // The sensor question of a downloaded record (the sensor dialog): its modal result, the
    // types and scales filled in.
    std::function<int(int rss, int channels, int processing, std::array<int32_t, 8>& types,
                      std::array<float, 8>& scales)> sensors;
    // Brings a record viewer with the caption to the front; false when there is none.
    std::function<bool(const QString& caption)> raiseViewer;
    // Opens a record viewer on the file under the caption; false when it could not.
    std::function<bool(const QString& file, const QString& caption)> showViewer;
    // The editors of a downloaded configuration file; true when the operator saved it.
    std::function<bool(const QString& file, const QString& caption, int rss, const std::array<uint8_t, 42>& sys)>
        editSystem;
    std::function<bool(const QString& file)> editSensor;
    // A text file: editable (MODEM.CFG) or read-only; true when saved.
    std::function<bool(const QString& caption, const QString& file, bool editable)> showText;
    // The local folder of temporary copies (the settings' current folder); unset: the
    // system's temporary folder.
    std::function<QString()> tempFolder;
};
void SetPageFileServices(TPageFileServices services);
const TPageFileServices& PageFileServices();

// A recorder's file name may become part of a local path only when it is a plain name:
// not empty, not "." or "..", no "/", "\", ":" and no control characters. A recorder that
// lists "..\..\x" must not make the program write outside its folder.
bool IsPlainRecorderName(const QString& name);
// The name a PC file gets on the recorder: a ".cfg" whose upper-cased name holds "SYSTEM"
// is "SYSTEM.CFG", one with "SENSOR" "SENSOR.CFG", any other file its upper-cased name.
QString RecorderUploadName(const QString& pcFileName);
// True when the name fits the recorder's 8.3 names (1..8 characters, an optional extension
// of 1..3, no blanks, no characters a DOS name may not hold).
bool FitsDosName(const QString& name);
// The check of a SYSTEM file before it goes to a recorder of software above 5.5: the system
// record between its markers read over the editor's defaults, and at least as many channels
// enabled (over the recorder's channel count) as the record says. False refuses the upload.
bool SystemCfgFitsRecorder(const QByteArray& file, int recorderChannels);
// Software above 5.5 (major, minor of the system parameters).
bool SystemCheckNeeded(int major, int minor);

enum TFileText : size_t {
    tfReadFile, tfWriteFile, tfDeleteFile, tfClearDrive,
    tfExists,        // "File %s exists. Overwrite?"
    tfNotCfg,        // "The file %s is not CFG-file, ... \r\nThe file is not copied"
    tfRamOnly,       // "Can clear RAM-drive only"
    tfClearConfirm,  // "All data on drive %s will delete! Ccontinue?"
    tfBadName,       // "SSR %s: the file name \"%s\" cannot be used on the PC"
    tfNot83,         // "The file name %s does not fit the SSR (8.3 names)..."
    tfPlaceSSR, tfPlaceLocal,
    FileTextCount
};
core::TTextTable& FileTexts();
QString FlText(TFileText t);

}  // namespace pages
