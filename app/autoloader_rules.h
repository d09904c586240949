#pragma once
// The record-file selector without its window: the recorder rows with their files and
// header copies, the grouping of simultaneous records, the selected-file lines, the group
// folders, the local scan and copy, and the naming rules of a download from a recorder.

#include "records/qdb_header.h"
#include "records/qdb_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace app {

struct TSelFile {
    QString name;           // recorder mode: the 8.3 name; local mode: the full path
    uint32_t dosDateTime = 0;  // recorder mode: the directory entry's date (high) and time (low)
    int64_t size = -1;         // recorder mode: the directory entry's size
    std::optional<records::TQDBHeader> header;  // fraction in milliseconds, mark byte clear
};

struct TSelRow {
    QString recorder;  // recorder number text
    QString drive = QStringLiteral("PCMCIA 1");
    QString folder = QStringLiteral("DATA");  // empty: the drive's root
    std::vector<TSelFile> files;
};

struct TGroupEntry {
    int row = 0;
    int file = 0;
    records::TDateTime start = 0;
    records::TDateTime end = 0;
};

struct TSelGroup {
    std::vector<TGroupEntry> entries;
    records::TDateTime start = 0;
    records::TDateTime end = 0;
};

// The header copy as the selector keeps it: the fraction of ZDB and CDB starts (and of
// every file read from a recorder) in milliseconds, the last byte (the grouping mark) 0.
void PrepareHeaderCopy(records::TQDBHeader& h, bool fractionIs1024);

// Start and end of a record; false (with a trace line) when the header's date is no date
// or its rate code is none (a length over no rate).
bool RecordSpan(const records::TQDBHeader& h, records::TDateTime& start, records::TDateTime& end);

// Groups of records whose starts agree within toleranceSec or that overlap the group;
// groups of fewer than minCount records are dropped.
std::vector<TSelGroup> GroupRecords(const std::vector<TSelRow>& rows, int toleranceSec, int minCount);

// "yyyy-mm-dd_hh-nn-ss" of a moment.
QString GroupFolderName(records::TDateTime start);

struct TSelLine {
    QString text;
    int group = 0;
    int row = 0;
    int file = 0;
    records::TDateTime groupStart = 0;
    bool fetched = false;
};
// recorderMode: "rec://drive/folder/name", else the full path.
std::vector<TSelLine> SelectedLines(const std::vector<TSelRow>& rows, const std::vector<TSelGroup>& groups,
                                    bool recorderMode);

// A line's colour by group, as red, green, blue: dark red, green, navy.
uint32_t LineColor(int group);

struct TScanOptions {
    bool subfolders = false;
    bool useZdb = false;    // ZDB (and, in the program, CDB) files besides QDB files
    bool companion = false; // the companion program never takes CDB files
};
// Rows by recorder number, sorted by text. Symbolic links are not followed (no loops, no
// records from outside the folder); files that cannot be read as records or whose header
// holds no valid date are skipped with a trace line.
std::vector<TSelRow> ScanLocalFolder(const QString& folder, const TScanOptions& options);

enum class TAnswer { None, Yes, No, Cancel, All, NoToAll, YesToAll };

// The remembered answers of one run.
struct TRunAnswers {
    TAnswer sensor = TAnswer::None;
    TAnswer reload = TAnswer::None;
    TAnswer overwrite = TAnswer::None;
};

using TAskRoutine = std::function<TAnswer(const QString& target)>;
using TCopyRoutine = std::function<bool(const QString& src, const QString& dest, QString* error)>;

enum class TCopyResult { Copied, Kept, SameFile, Failed, Cancelled };
// Copy with the overwrite question: an existing target is replaced only after Yes, All or
// Yes to all (asked unless remembered); a file is never copied onto itself.
TCopyResult CopyWithOverwriteQuestion(const QString& src, const QString& target, TRunAnswers& answers,
                                      const TAskRoutine& ask, const TCopyRoutine& copy, QString* error = nullptr);

struct TLocalCopyReport {
    int copied = 0, kept = 0, same = 0, failed = 0;
    bool cancelled = false;
};
// The local run: each line's file into folder + its group folder.
TLocalCopyReport CopyLocalLines(const std::vector<TSelLine>& lines, const QString& folder, const TAskRoutine& ask,
                                const TCopyRoutine& copy = {});

// ---- recorder mode ----

struct TLineParts {
    QString recorder, drive, fileName;
};
// recorder text before ":", drive between "://" and the next "/", file after the last "/";
// the recorder and file texts are cleaned as plain names (no separators, no "..").
bool SplitSelectedLine(const QString& line, TLineParts& parts);

// Whether the listing needs a folder change first: "DATA" when the row wants "DATA" and
// the recorder is at a root that holds it, ".." when the row wants the root and the
// recorder is inside a folder; empty when the listing is of the wanted folder.
QString FolderChangeFor(const QStringList& listing, const QString& wantedFolder);

// Extension ".zdb" or ".cdb", letters compared without case.
bool IsRecorderRecordName(const QString& name);

// The fetched file of a recorder: current folder + recorder + "-" + name + ".tmp". A
// download is written to that name + ".part" and renamed only when complete.
QString DownloadTempName(const QString& currentFolder, const QString& recorder, const QString& fileName);
QString PartName(const QString& tempName);
// A fetched file that may be used again instead of a new download: it exists and, when
// the directory entry gives a size, has that size.
bool FetchedFileUsable(const QString& tempName, int64_t expectedSize);
// Puts a complete download in place: the part file renamed to the temporary name when its
// size is the entry's (any size when unknown); otherwise the part file is deleted.
bool FinishDownload(const QString& tempName, int64_t expectedSize, QString* error = nullptr);

}  // namespace app
