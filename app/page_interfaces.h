#pragma once
// What the main window uses of the windows built on top of it: the recorder page (one per
// connected recorder), the graph windows, the alarm window, direct reception and the
// administration dialogs. The main window holds them only through these interfaces; each
// window installs its own when it is built, and until then the program runs with the
// placeholders of rss_page_stub.h and with services that do nothing. What a page shows of
// its recorder's link it takes from the recorder registry (network/recorder_registry.h),
// to which it binds its number.

#include "records/qdb_header.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QObject;
class QWidget;

namespace network {
class TRecorderRegistry;
}

namespace app {

class IRSSTabPage;

// The seven callbacks a page calls in the GUI thread.
struct TRSSPageCallbacks {
    std::function<void(const QStringList& drives)> onDiskListChange;
    std::function<void()> onFileListChange;
    std::function<void(bool hasCfg)> onFileListLoaded;
    // name empty: no item; openable/hasHeader as the page judges the item.
    std::function<void(const QString& name, bool openable, bool hasHeader)> onFileSelect;
    std::function<void(IRSSTabPage* page, bool idle)> onIdleChange;
    std::function<void(IRSSTabPage* page, int number)> onRSSNumDetected;
    std::function<void(IRSSTabPage* page, bool recordMode)> onModeChange;
};

class IRSSTabPage {
public:
    virtual ~IRSSTabPage() = default;
    virtual QWidget* Widget() = 0;

    // The registry the page binds its number in (before SetRSSNum), by its Widget(); it
    // follows its recorder's entry from then on: its lights and information label, the
    // requests to end its waiting operation, the activity of its UDP route.
    virtual void AttachRegistry(network::TRecorderRegistry* registry) = 0;
    virtual int RSSNum() const = 0;
    // Binds the page to the number; the registry refuses a number another page holds.
    virtual void SetRSSNum(int number) = 0;
    virtual QString Caption() const = 0;
    // No operation of the page waits for its recorder.
    virtual bool IsIdle() const = 0;
    virtual bool HasSystemCfg() const = 0;
    virtual QStringList Drives() const = 0;
    virtual bool HasFiles() const = 0;
    virtual int GetSelectedApp() const { return 0; }
    virtual bool RunButtonDown() const { return false; }
    virtual int AppMode() const { return 0; }
    virtual bool RecordMode() const { return false; }
    virtual int TimeFreqInt() const = 0;
    virtual void SetTimeFreqInt(int index) = 0;
    virtual QDateTime RSSTime() const { return QDateTime(); }

    // First contact after the page was made or reselected.
    virtual void InitConnection(bool byProgram) = 0;
    virtual void DetectRSSNumber() = 0;

    // The Cancel button: whether it has a handler now, and pressing it.
    virtual bool HasCancelHandler() const = 0;
    virtual void CancelClick() = 0;

    // Files of the page's current drive and directory.
    virtual QString CurrentDrive() const = 0;
    virtual QString CurrentDir() const = 0;
    // True when already there; otherwise starts the change and returns false.
    virtual bool ChangeDir(int drive, const QString& dir) = 0;
    // Whether the list holds the name; size gets what the row held.
    virtual bool FindFileItem(const QString& name, int64_t* size) const = 0;
    // The record header the page read from its recorder for the listed file (its fraction
    // already in milliseconds); false while it holds none.
    virtual bool FileHeader(const QString& /*name*/, records::TQDBHeader& /*header*/) const { return false; }
    // Adds or updates a row; false when no row could be made.
    virtual bool AddFileItem(const QString& name, int64_t size) = 0;
    // Starts copying the file into the folder; returns at once.
    virtual void CopyFileFromRSS(const QString& localFolder, int drive, const QString& name, const QString& dir) = 0;
    // Starts uploading the PC files (full paths) into the page's current directory; returns
    // at once with the page busy until the upload ends, or false when nothing was started.
    virtual bool CopyFilesToRSS(const QStringList& /*paths*/) { return false; }
    // The page shows its recorder's root directory.
    virtual bool AtRootDir() const { return CurrentDir().isEmpty(); }

    // The commands the recorder menu forwards.
    virtual void OpenSystemCfg() {}
    virtual void ApplySystemParams() {}
    virtual void OpenSelectedFiles() {}
    virtual void CopySelectedFilesFromRSS(const QString& /*localFolder*/) {}
    virtual void DeleteSelectedFiles() {}
    virtual void BackupDrive() {}
    virtual void NextModePage() {}
    virtual void ResetRSS() {}
    virtual void ClearDrive() {}
    virtual void RequestFileList() {}

    virtual void SetCallbacks(const TRSSPageCallbacks& callbacks) = 0;
    // Before the page is freed: nothing it has started may call back any more.
    virtual void ClearCallbacks() = 0;
};

// The recorder pages' file list columns, shared by every page (0: the page's default); the
// main window reads them at start and writes them at the end, a page hands its widths back
// when it is hidden.
struct TRSSFileColumns {
    int file = 0, time = 0, size = 0;
};
TRSSFileColumns& RSSFileColumnWidths();

// A record command of the PC panel: the full paths of the selected files in list order and
// the listed folder (ending with a delimiter). An empty selection with the popup opened on
// the folder tree means the whole subtree of that folder.
using TPCRecordCommand = std::function<void(const QStringList& selectedPaths, const QString& folder)>;
// Keyed by the menu item's name ("mmPCFileConvert", "mmPCFileInt", ...); an item without a
// hook stays disabled.
using TPCRecordCommands = std::map<QString, TPCRecordCommand>;

// Makes a page for the recorder panel (parent: the tab).
using TRSSPageFactory = std::function<IRSSTabPage*(QWidget* parent)>;

// The services of the graph windows, the alarm window, direct reception and the dialogs
// that the main window calls. Every member may be empty: the call then does nothing (and
// a query answers its default).
struct TMainServices {
    // Graph windows: opens a record viewer; none when the file could not be opened.
    std::function<QWidget*(const QString& path)> showFileGraph;
    // Several records on one time-line (the catalogue's double click): caption, the files
    // with their watching points' numbers and names, and the time it opens at.
    std::function<QWidget*(const QString& caption, const QStringList& paths, const std::vector<int32_t>& points,
                           const QStringList& pointNames, double time)>
        showStringsGraph;
    // While held (true), the viewer keeps its error messages instead of showing each; the
    // release (false) shows what was kept as one message, a paragraph per file. The files of
    // the command line open under a hold, so that one bad file keeps none after it waiting.
    std::function<void(bool hold)> holdViewerErrors;
    // The alarm window: made at start in control mode; whether it exists (the View menu's
    // "SSR messages" needs it), shown (Open) or closed (Close), and its restore-on-alarm
    // choice, which the View menu keeps equal to the window's own.
    std::function<void()> createAlarmWindow;
    std::function<bool()> alarmWindowExists;
    std::function<void(bool show)> showAlarmWindow;
    std::function<bool()> alarmRestore;
    std::function<void(bool on)> setAlarmRestore;
    std::function<void(const QString& text, bool flag)> addLogEvent;
    std::function<int(const QString& text, int rss)> addSuperAlarm;
    std::function<void(int id, int rss)> removeSuperAlarm;
    std::function<void(int rss, const QString& code, bool flag)> notifyStationState;
    // Direct reception and direct view.
    std::function<void(int rss, bool connected)> dirRecvSetRSSConnected;
    std::function<QObject*()> directRecvWindow;
    std::function<QObject*()> directViewWindow;
    std::function<void(const std::vector<std::pair<QString, int>>& recorders)> executeDirectRecv;
    std::function<QString(int rss)> showDirectView;
    // Administration dialogs.
    // connTime: the next TCP connection time in ms since the epoch (0 none), which the
    // dialog sets when it sends one.
    std::function<bool(const QStringList& recorders, double& connTime)> executeTCPConnTimeDlg;
    // rows of the address grid; adapterChanged out. True for "close and connect".
    std::function<bool(std::vector<QStringList>& rows, bool& adapterChanged)> executeNetSetup;
    std::function<bool()> netSetupOpen;
    std::function<void()> abortNetSetup;
    std::function<int(int rss)> executeTimeDlg;
    std::function<bool(int rss)> showUUTVTimeDlg;
    std::function<void()> showBPTVTimeDlg;
    // The time-service window: made at start (hidden) with "UUTVAutoUse", shown with the
    // recorder texts of the open pages, or told to look for the device.
    std::function<void()> createUUTVWindow;
    std::function<void(const QStringList& recorders)> showUUTVWindow;
    std::function<void()> detectUUTV;
    std::function<void(const QStringList& recorders)> showAutoLoader;
    // The record-file selector's title (the autoload item's caption is its first word).
    std::function<QString()> autoLoaderTitle;
    // The PC panel. The record commands and the sensor file (the "Create SSR sensors file"
    // items: recorder 0 for "Common"); the editors that "Open" reaches by the file's name;
    // the record-file selector on a folder.
    TPCRecordCommands pcRecordCommands;
    std::function<void(int recorder)> createSensorFile;
    std::function<void(const QString& path)> editSensorFile;
    std::function<void(const QString& path)> openParamFile;
    std::function<void(const QString& path)> showTextFile;
    std::function<void(const QString& folder)> showFileSorter;
    // Redraws the graph windows captioned so, and their spectra ("Spectrum: " + caption),
    // after the settings changed.
    std::function<void(const QString& caption)> redrawGraphWindows;
    // The group layer's windows: the alarm indicator shown or hidden, the map window, the
    // camera list (present only with the switch "Camera").
    std::function<void(bool show)> showSuperAlarms;
    std::function<void()> showMap;
    std::function<void()> showCameraList;
};

}  // namespace app
