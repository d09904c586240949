#pragma once
// The PC catalogue: the record folders on the PC ("root folders"), the QDB and ZDB files in
// them and below them with a copy of each header and its start and stop time, the watching
// points the files are assigned to, the files the operator excluded and the descriptions of
// the volumes. It lives in an INI file (".rdb"), written whole through a temporary file, and
// a watcher thread keeps the monitored roots up to date while a window shows it.
//
// Threads: every operation runs in the GUI thread. The watcher (pcdb_watcher.h) only waits
// for change notifications and asks the GUI thread for each rescan through a queued call;
// it never touches the catalogue, and stopping it never waits for the GUI thread.
//
// Walks: Scan, Rebuild and a rescan let the GUI run between folders. While one runs, Load,
// Save and Rebuild are refused (ECatalogueError), a further rescan is skipped, and the file
// lists handed out stay valid only as long as Generation() has not moved. An owner that lets
// go of the catalogue while one of its walks runs calls Close() first; the walk keeps the
// object alive (when it is held by a shared_ptr) until it has returned.

#include "catalogue/ini_file.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QObject;

namespace records {
class TRecordPanel;
}

namespace catalogue {

using records::TDateTime;

class TPCDBWatcher;

constexpr int kMaxRoots = 64;
// The span of a point without usable files, and of an empty catalogue.
constexpr TDateTime kNoStart = 1.7e308;
constexpr TDateTime kNoStop = -1.7e308;

// The option bits of a root row (the editor's table and Rebuild).
enum TRootFlag : int { rfUseSubdir = 1, rfMonitor = 2, rfUseZDB = 4 };

// Errors of Load, Save, Rebuild and the serial texts; the text is for the operator.
class ECatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFileDescription {
    QString FileName;
    records::THeaderBytes Header{};  // all zero when the file could not be read
    int32_t PointNum = 0;
    QString PointName;
    bool Excluded = false;
    bool Missing = false;
    bool Bad = false;
    bool Changed = false;
    int32_t FileTime = 0;  // packed DOS date (high word) and time
    TDateTime StartTime = 0;
    TDateTime StopTime = 0;

    // The watching-point number of the header copy (offset 40).
    uint16_t HeaderPointNum() const;
    // The start-time fraction counts 1/1024 s (".zdb" and ".cdb" files).
    bool FractionIs1024() const;
    bool Usable() const { return !Bad && !Excluded; }
};

struct TFolderDescription;

template <class T>
struct TEntry {
    QString path;  // full path; a folder's ends in '/'
    std::unique_ptr<T> desc;
};
using TFileEntries = std::vector<TEntry<TFileDescription>>;
using TFolderEntries = std::vector<TEntry<TFolderDescription>>;

// One root folder or one sub-folder. Sub-folders take the flags, the drive type and the
// serial of the folder above them.
struct TFolderDescription {
    bool UseSubdir = false;
    bool Monitor = true;
    bool UseZDB = false;
    std::unique_ptr<TFolderEntries> SubFolders;  // none: never listed
    std::unique_ptr<TFileEntries> Files;         // none: never listed
    int32_t DriveType = 0;
    int32_t SerialNum = -1;

    int Flags() const;
    void SetFlags(int flags);
};

struct TPointDescription {
    int32_t Number = 0;
    TDateTime FirstStart = kNoStart;
    TDateTime LastStop = kNoStop;
};
struct TPointEntry {
    QString name;
    TPointDescription desc;
};

struct TDriveDescription {
    QString text;
    int32_t serial = -1;
};

// An entry of a list the catalogue hands out: the file's path and its description.
struct TFileRef {
    QString path;
    TFileDescription* desc = nullptr;
};
using TFileRefs = std::vector<TFileRef>;

// The editor's rows as Rebuild and SetPoints take them.
struct TPointRow {
    QString name;
    int32_t number = -1;
};
struct TRootRow {
    QString path;  // ends in '/'
    int flags = 0;  // TRootFlag bits
};

// GetDriveList's entries: "drive type text, blank, drive root" with the root's serial.
struct TDriveEntry {
    QString text;
    int32_t serial = -1;
};

// What the editor may change and its Cancel puts back.
struct TCatalogueEdits {
    struct TFileEdit {
        int32_t pointNum = 0;
        QString pointName;
        bool excluded = false;
    };
    std::vector<std::pair<QString, TFileEdit>> files;
    std::vector<TPointEntry> points;
    std::vector<TDriveDescription> drives;
};

class TPCDatabase;

// The change callback: a rescan found new, re-timed or vanished files in a root. Called in
// the GUI thread at the end of the rescan; the lists are the catalogue's caches (valid as
// the lists of GetFolderFiles/GetPointFiles). The callback may Load, Save, open an editor
// that does so, or Close the catalogue.
using TPCDBChangeEvent = std::function<void(TPCDatabase& sender, const QString& rootPath, const QString& pointName,
                                            const TFileRefs* folderFiles, const TFileRefs* pointFiles, bool changed)>;

// Creates the progress panel of a build (caption, bar maximum); none means records'
// default panel.
using TScanPanelFactory = std::function<std::unique_ptr<records::TRecordPanel>(const QString& caption, int64_t max)>;

// The drive facts of a folder: platform::ReadDriveInfo unless a test puts in its own.
struct TDriveFacts {
    int type = 0;
    int32_t serial = -1;
};
using TDriveInfoReader = std::function<TDriveFacts(const QString& path)>;

// ---- the unit's helpers ----

// The description of a record file as its header gives it (see the .cpp for the rules).
std::unique_ptr<TFileDescription> CreateFileDescription(const QString& fileName);
// Drive type texts in the interface language; FromText gives 0 for any other text.
QString DriveTypeText(int type);
int DriveTypeFromText(const QString& text);
// "%8.8x" of the serial, and back ("ffffffff" is -1); ECatalogueError for a text that is no
// hexadecimal number of at most eight digits.
QString SerialHex(int32_t serial);
int32_t SerialFromHex(const QString& text);
// A file time as packed DOS date and time (local time; years before 1980 give 1980).
int32_t DosFileTime(int64_t unixSeconds);
// The shortest decimal form with at most 15 significant digits, always with '.', and the
// reading of either separator; false for a text that is no finite number.
std::string TimeText(TDateTime t);
bool ParseTime(std::string_view text, TDateTime& t);
// "a" holds "b" or "b" holds "a" as folders: equal, or one a leading part of the other that
// ends at a '/'. Exact comparison (Linux names are case-sensitive).
bool FoldersNest(const QString& a, const QString& b);

class TPCDatabase : public std::enable_shared_from_this<TPCDatabase> {
public:
    // Opens the catalogue file (it need not exist) and loads it. ECatalogueError when the
    // file exists but cannot be read.
    TPCDatabase(const QString& fileName, bool monitor);
    static std::shared_ptr<TPCDatabase> Create(const QString& fileName, bool monitor);
    ~TPCDatabase();
    TPCDatabase(const TPCDatabase&) = delete;
    TPCDatabase& operator=(const TPCDatabase&) = delete;

    const QString& FileName() const { return fileName_; }
    bool Monitor() const { return monitor_; }

    void Load();
    // Writes the whole catalogue; with updateHeaders the point numbers go into the files'
    // headers (offset 40 alone). ECatalogueError when the file cannot be written, or after
    // it was written when some headers could not be.
    void Save(bool updateHeaders);

    void StartWatcher();
    void StopWatcher();
    bool WatcherRunning() const;
    const TPCDBWatcher* Watcher() const { return watcher_.get(); }
    // True while the GUI thread runs a rescan that the watcher asked for.
    bool InRescan() const { return inRescan_; }
    // The owner lets go: no more callbacks, the watcher stops, a running walk stops at its
    // next folder.
    void Close();

    int FindRoot(const QString& path, int32_t serial) const;
    QString GetDriveDescription(int32_t serial) const;
    void GetDriveList(const QString& path, std::vector<TDriveEntry>& list, bool append) const;
    // The root that holds the file or folder path (deepest first); -1 when none.
    int RootOf(const QString& path) const;
    void SetPoints(const std::vector<TPointRow>& points);
    void Rebuild(const std::vector<TPointRow>& points, const std::vector<TRootRow>& roots, int index,
                 const QStringList& serialTexts);
    const TFileRefs* GetFolderFiles(const QString& rootPath, const QString& serialHex, bool force);
    const TFileRefs* GetPointFiles(const QString& pointName, bool force);
    int GetChangedFileCount() const;
    void RescanRoot(int index, bool force);
    void RescanAll();
    void GetPointRange(int32_t pointNum, TDateTime& first, TDateTime& last) const;

    TCatalogueEdits SnapshotEdits() const;
    void RestoreEdits(const TCatalogueEdits& edits);

    // ---- the data ----
    const std::vector<TEntry<TFolderDescription>>& Roots() const { return roots_; }
    const std::vector<TPointEntry>& Points() const { return points_; }
    std::vector<TDriveDescription>& DriveDescriptions() { return drives_; }
    const std::vector<TDriveDescription>& DriveDescriptions() const { return drives_; }
    TDateTime FirstStart = kNoStart;
    TDateTime LastStop = kNoStop;
    TPCDBChangeEvent OnChange;

    // Moves on whenever file descriptions may have been freed (loads, rebuilds, rescans
    // that dropped files): a list or pointer kept from before is stale then.
    uint64_t Generation() const { return generation_; }
    // A walk (scan, rebuild, rescan) or a load or save is running.
    bool Busy() const { return busy_ > 0; }

    // ---- for tests and the program's wiring ----
    void SetPanelFactory(TScanPanelFactory f) { panelFactory_ = std::move(f); }
    void SetDriveInfoReader(TDriveInfoReader r) { driveInfo_ = std::move(r); }
    TDriveFacts ReadDriveFacts(const QString& path) const;
    // The watcher's wait per root (1000 ms).
    void SetWatchWaitMs(int ms) { watchWaitMs_ = ms; }
    // How many rescans the watcher asked for and the GUI thread ran.
    int WatcherRescans() const { return watcherRescans_; }

private:
    friend class TWalkGuard;
    void ReadFromFile();
    void ReadTree(const TIniFile& ini, TFolderDescription& folder, const QString& folderPath, const std::string& prefix,
                  const TFolderDescription* parent, int depth);
    void FreeRoots();
    void ClearCaches();
    void Changed();  // descriptions freed: Generation moves
    void RescanCurrent(uint64_t watcher, int index);
    void RefreshCaches();
    std::unique_ptr<records::TRecordPanel> MakePanel(int64_t max) const;
    void RequireIdle() const;

    QString fileName_;
    bool monitor_;
    std::vector<TEntry<TFolderDescription>> roots_;
    std::vector<TPointEntry> points_;
    std::vector<TDriveDescription> drives_;

    TFileRefs folderFiles_;
    bool folderFilesValid_ = false;
    int folderFilesRoot_ = -1;
    uint64_t folderFilesGen_ = 0;
    TFileRefs pointFiles_;
    bool pointFilesValid_ = false;
    int pointFilesPoint_ = -1;
    uint64_t pointFilesGen_ = 0;

    std::unique_ptr<QObject> gate_;  // the GUI thread's end of the watcher's requests
    std::unique_ptr<TPCDBWatcher> watcher_;
    uint64_t watcherId_ = 0;
    bool inRescan_ = false;
    bool restartAfterRescan_ = false;
    int watchWaitMs_ = 1000;
    int watcherRescans_ = 0;

    int busy_ = 0;
    bool closed_ = false;
    uint64_t generation_ = 1;
    TScanPanelFactory panelFactory_;
    TDriveInfoReader driveInfo_;
};

}  // namespace catalogue
