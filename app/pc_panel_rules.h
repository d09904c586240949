#pragma once
// The PC file panel's rules without its widgets: which names are record files, the filter
// masks, how one list item is read from its file, the time-frequency filter, the progress
// texts of a long listing, which commands are enabled, the sort order of the columns, what
// "Open" does with a file, the sequence of "Copy to all" and the deletion of files. Plain
// functions of their arguments (and of the files they are given), tested headless.

#include "records/qdb_header.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace app {

// ---- names ----

// ".qdb", ".zdb" or ".cdb", without regard to case.
bool IsPCRecordFile(const QString& name);
// A record file or a ".mseed" file: the files whose header the list shows.
bool HasPCHeaderKind(const QString& name);
// ".zdb" or ".cdb": times with a fraction in 1/1024 s.
bool IsZdbKind(const QString& name);
// The name's extension without regard to case ("cfg" for "A.CFG").
bool HasExtension(const QString& name, const char* ext);

// ---- the filter ----

struct TPCFilterEntry {
    QString caption;
    QString mask;  // "*.qdb", "*.*"
};
// The entries of a filter text "caption|mask|caption|mask...".
std::vector<TPCFilterEntry> ParseFilterText(const QString& text);
// A name matches a mask ("*" and "?" wildcards) without regard to case; "*.*" and an empty
// mask match every name.
bool MatchesMask(const QString& name, const QString& mask);

// The mount point that holds the folder: the longest of mounts that is the folder or one of
// its parents; empty when none.
QString MountPointOf(const QString& folder, const QStringList& mounts);

// ---- list items ----

struct TPCListItem {
    QString name;
    std::optional<records::TQDBHeader> header;
    QString timeText, lengthText;  // empty without a header
    QString sizeText;              // bytes, or "???" when the file cannot be opened
};

// Time-frequency tag 0 ("Any") passes every header; tag 1..5 passes a detection record
// (record kind 0) whose interval mask has bit tag - 1 set.
bool PassesTimeFreq(int tag, const records::TQDBHeader& h);

// Reads one listed file. keep is false when the time-frequency tag leaves the record out.
// A header that cannot be read (wrong format, a file or open error) leaves the item without
// a header: it stays listed so that it can be repaired. Never throws.
TPCListItem ReadPCListItem(const QString& folder, const QString& name, int tag, bool* keep,
                           QString* error = nullptr);

// The progress text of a listing: "%s (%d from %d)" in the current language; shown for the
// indices 0, 100, 200, ... of a listing of more than 100 names.
bool ShowsListingProgress(int count);
bool IsListingProgressIndex(int index, int count);
QString ListingProgressText(const QString& name, int index, int count);

// ---- enabling rules ----

struct TPCPanelState {
    bool popupOnTree = false;  // the popup opens on the folder tree
    bool hasFocused = false;
    QString focusedName;
    bool focusedHasHeader = false;
    int selectedCount = 0;
    bool rssPanelVisible = false;
    bool hasActivePage = false;
    bool activePageIdle = false;
    int pageCount = 0;
    // Every recorder page is idle and shows its recorder's root directory.
    bool allPagesIdleAtRoot = false;
    // The settings' "Use SSR groups" check box is visible (the settings dialog hides it).
    bool useGroupsVisible = false;
};

struct TPCCommandState {
    bool open = false, copy = false, copyAll = false, del = false;
    bool convert = false, integrate = false, differentiate = false, removeMean = false;
    bool repair = false, analyse = false, analyseVisible = false, advanced = false;
    bool sensors = false, coords = false, fragment = false;
    bool showHeader = false;  // else the parameters grid is emptied
    bool operator==(const TPCCommandState&) const = default;
};
TPCCommandState PCCommandState(const TPCPanelState& s);

// ---- sorting ----

struct TPCSortKey {
    QString caption;
    std::optional<double> time;  // header start time; none without a header (or not finite)
    std::optional<int64_t> length;
    QString sizeText;
};
TPCSortKey SortKeyOf(const TPCListItem& item);
// Ascending by column 0 (caption, locale comparison), 1 (start time), 2 (samples per
// channel) or 3 (size). In columns 1 and 2 items without a value follow the others and are
// equal among themselves; in column 3 a size that is no integer ("???") follows every
// number and such sizes are equal among themselves. A strict weak ordering in every column.
bool PCItemLess(const TPCSortKey& a, const TPCSortKey& b, int column);

// ---- Open ----

enum class TPCOpenAction { None, Graph, ParamDialog, SensorEditor, TextViewer };
// One item: a record or miniSEED file with a header opens in a graph window; otherwise by
// the upper-cased name: "SYSTEM" with ".cfg" the parameter-file dialog, "SENSOR" with ".cfg"
// the sensor file editor, "MODEM.CFG" or ".log" the text viewer, anything else nothing.
TPCOpenAction PCOpenAction(const QString& name, bool hasHeader);
// Several items: only QDB, ZDB and CDB files with a header open, each in a graph window.
bool OpensInGraphWhenSeveral(const QString& name, bool hasHeader);

// ---- Copy to all ----

// The uploads of one file to every recorder page, one after the other. The caller starts
// the sequence, then calls Step whenever a page may have become idle (an idle report, a
// timer); Step starts the next upload once the page of the previous one is idle again. It
// never waits.
class TCopyToAllRun {
public:
    struct TTarget {
        int page = 0;       // the caller's page index
        QString label;      // the recorder number text
    };
    // start: activates the page and starts its upload; the page is busy when it returns
    // true, and false means nothing was started (the sequence moves on).
    TCopyToAllRun(std::vector<TTarget> targets, std::function<bool(const TTarget&)> start,
                  std::function<bool(int page)> idle);
    // Starts the first upload or, when the running one has ended, the next (once its page
    // is idle). False once every target is done or the run was cancelled.
    bool Step();
    // No further upload starts; the running one ends on its page.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    bool Finished() const { return cancelled_ || (next_ >= targets_.size() && !running_); }
    size_t Started() const { return next_; }
    const TTarget* Current() const { return running_ ? &targets_[next_ - 1] : nullptr; }

private:
    std::vector<TTarget> targets_;
    std::function<bool(const TTarget&)> start_;
    std::function<bool(int)> idle_;
    size_t next_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
};

// "%s -> %s": the file name and the recorder number text.
QString CopyToAllText(const QString& file, const QString& recorder);

// ---- Delete ----

// The question before a deletion: "Delete selected files?", then the first five names, a
// line for the rest when there are more, and the number of files.
QString DeleteQuestionText(const QStringList& names);

// Deletes the named files of the folder; returns the names that could not be deleted (a
// name that is already gone counts as deleted).
QStringList DeletePCFiles(const QString& folder, const QStringList& names);

}  // namespace app
