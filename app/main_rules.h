#pragma once
// The main window's rules without its widgets: the layout bounds, the enabling of the
// recorder menus, the file-selection rule, the status colours, the address poll's clock, the
// label of an announced file, the folder monitor's comparison and the group folder name.
// Everything here is a plain function of its arguments, so it is tested headless.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace app {

// ---- layout ----

struct TWindowRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TWindowRect&) const = default;
};

// A stored position that is not fully on the screen: a window narrower than the screen goes
// to the right edge, a wider one gets left 0 and the screen width; the same for the height.
TWindowRect ClampWindowToScreen(TWindowRect r, int screenWidth, int screenHeight);
// The PC panel: at least 50, at most the client width less 50.
int ClampPCPanelWidth(int stored, int clientWidth);
// The PC view sheets and the recorder page control: at least 50, at most the client height
// less 50.
int ClampPanelHeight(int stored, int clientHeight);
// Their default: the larger of half the client height and what the panel leaves below its
// tool bar, splitter and parameter grid.
int DefaultPanelHeight(int clientHeight, int toolBar, int splitter, int gridRows, int rowHeight);
// The disk panel: at least 30, at most half the PC panel's client width.
int ClampDiskPanelWidth(int stored, int pcClientWidth);
// A splitter takes a new size only when it stays more than its minimum away from both edges.
bool SplitterAccepts(int newSize, int parentSize, int minSize);

// ---- recorder menus ----

// What the menus are decided on.
struct TRSSPanelState {
    QString selectorText;
    int selectorItems = 0;
    int pageCount = 0;
    bool addressPollRunning = false;
    bool hasConnWindow = false;
    bool connWindowVisible = false;
    // The active page (meaningful when pageCount > 0).
    bool pageIdle = true;
    bool pageHasSystemCfg = false;
    int pageDriveCount = 0;
    bool pageDirectMode = false;
    bool pageRecordMode = false;
    bool pcPanelVisible = true;
};

struct TRSSMenuEnabled {
    bool connect = false, connectAll = false, disconnect = false;
    bool autoconnect06 = true, autoconnect41 = false;
    bool parameters = false, backup = false, autoload = false;
    bool timeSetup = false, gpsTime = false, uutv = true;
    bool directView = false, directRecord = false, recordMode = false, recordModeChecked = false;
    bool reset = false, clearDrive = false;
    bool cacheDriveList = false, cacheFileList = false, cacheFile = false, cacheAll = true;
    bool router = false, routerChecked = false;
    // Record mode hides most of the menu (and the tool bar is disabled).
    bool recordModeHides = false;
    bool operator==(const TRSSMenuEnabled&) const = default;
};

// A selector text that Connect accepts: empty, a recorder number 1..65501 or one of the two
// special names.
bool ConnectableSelectorText(const QString& text);
TRSSMenuEnabled RSSMenuState(const TRSSPanelState& s);

// A page runs a direct mode when its recorder is the SCD or its selected application is 12
// with the run button down.
bool PageInDirectMode(int rss, int selectedApp, bool runDown);

// The file commands after a page reported a file selection.
struct TFileSelection {
    int pageCount = 0;
    bool itemGiven = false;
    bool pageHasFiles = false;
    bool pageIdle = true;
    bool pcPanelVisible = true;
    // The item is a ZDB or CDB record with a known header, a ".cfg" or ".log" file, or a file
    // the page marks as a record.
    bool itemOpenable = false;
    bool itemHasHeader = false;
};
struct TFileCommands {
    bool open = false, copy = false, del = false;
    bool showHeader = false;  // else the header grid is emptied
    bool changed = true;      // false: leave open and the grid as they are
    bool operator==(const TFileCommands&) const = default;
};
TFileCommands FileCommandState(const TFileSelection& s);
bool IsOpenableRecorderFile(const QString& name, bool knownHeader, bool pageMarksRecord);

// ---- status bar ----

enum class TStatusColour { Normal, Yellow, Red };
// Panels 1 and 2 by the lowest link quality while a connection window exists.
TStatusColour LinkQualityColour(bool hasConnWindow, int quality);
// Panel 0 while exception copies have been counted.
TStatusColour ExceptionColour(uint32_t count);

// ---- the autoconnect address poll ----

// The poll's clock, driven by the one-second timer. replyTime: -1 idle, 0 waiting for the
// first reply, > 0 the time (ms) of the last reply.
class TAddressPoll {
public:
    enum class TAction { None, Collected, NoReply };

    // A poll starts: waiting for the first reply, with its own count of ticks (an earlier
    // poll's ticks must not shorten this one's wait).
    void Start();
    void Stop() { replyTime_ = -1; }
    void Reply(double nowMs) { replyTime_ = nowMs > 0 ? nowMs : 1; }
    bool Running() const { return replyTime_ >= 0; }
    bool Waiting() const { return replyTime_ == 0; }
    double ReplyTime() const { return replyTime_; }
    int WaitTicks() const { return waitTicks_; }
    // One tick: the tenth tick without a reply reports NoReply; more than a second after
    // the last reply, Collected.
    TAction Tick(double nowMs);

    static constexpr int kNoReplyTicks = 10;

private:
    double replyTime_ = -1;
    int waitTicks_ = 0;
};

// ---- announced files ----

// "%s://%s/" + "%s%s/" of the directory + the file name.
QString AnnouncedPath(const QString& recorderText, const QString& driveText, const QString& dir, const QString& file);
// The label with " (%s %s)": the date, two blanks, the long time, and the source word.
QString AnnouncedLabel(const QString& path, const QDateTime& when, const QString& sourceWord);

// ---- the folder monitor's comparison ----

struct TListedFile {
    QString name;
    int64_t size = 0;
    qint64 mtimeMs = 0;
};
// The plain files of a folder that match the mask (a "*.ext" pattern or "*.*"), in name
// order; subfolders are not listed.
std::vector<TListedFile> ListFolder(const QString& folder, const QString& mask);
// Differs when the counts differ, or a name (without regard to case), a size or a time
// differs at the same position.
bool ListsDiffer(const std::vector<TListedFile>& a, const std::vector<TListedFile>& b);

// ---- folders ----

// A group name as one folder name: path delimiters, "..", control characters and leading
// dots go; empty when nothing usable is left.
QString SafePathComponent(const QString& name);

}  // namespace app
