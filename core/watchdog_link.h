#pragma once
// Long operations tell the watchdog program that the program may look stalled for a while:
// SuspendWD before, ResumeWD after, nested. While the watchdog memory exists its owner
// installs the link (how to write the memory's watch flag, where the notes go); without it
// the brackets do nothing, as they must while the watchdog is not in use.

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class WatchdogShm;
}

namespace core {

struct TWatchdogLink {
    // The memory's watch flag: false clears it (the watchdog stops watching), true sets it
    // again.
    std::function<void(bool watch)> setWatchFlag;
    // The note passed on to the watchdog ("12:00:01 - Suspend WD (1)").
    std::function<void(const QString& note)> notify;
    // The time at the head of each note; the wall clock's "hh:mm:ss" when not given.
    std::function<QString()> clock;
};

// Installs the link when the memory is created, removes it (empty link) when it goes; the
// nesting count starts again at 0 either way.
void SetWatchdogLink(TWatchdogLink link);

// The start of a long operation: with a link, the nesting count goes up, the watch flag is
// cleared and "<time> - Suspend WD (<count>)" is passed on.
void SuspendWD();
// Its end: the count goes down (never below 0); at 0 the watch flag is set again and the
// note is "<time> - Resume WD", else "<time> - Suspend WD (<count>)".
void ResumeWD();
int SuspendWDCount();

// Both ends of one bracket, also when the operation ends by an exception.
class TSuspendWD {
public:
    TSuspendWD() { SuspendWD(); }
    ~TSuspendWD() { ResumeWD(); }
    TSuspendWD(const TSuspendWD&) = delete;
    TSuspendWD& operator=(const TSuspendWD&) = delete;
};

// ---- the link to the watchdog program ----
//
// Zelvo41WD supervises the program through the shared memory (platform/watchdog_shm.h) and
// its two semaphores: heartbeats and notes with their code and text, the list of recorder
// pages and the state of direct recording for a restore after a crash. The link is active
// only in control mode and only while the settings' "Use SSR groups" is visible and
// checked (the settings dialog turns it off at every load, so in this program it never is);
// the memory, the watch flag and the brackets above exist all the same.

// A recorder page as the memory keeps it: its recorder number and whether its link is TCP.
struct TWDPage {
    int index = 0;   // the page's index in the list
    uint32_t rss = 0;
    bool tcp = false;
};

// The 32 bytes of direct-recording state that direct reception keeps for one recorder.
struct TWDDirectEntry {
    uint32_t rss = 0;
    std::array<uint8_t, 32> state{};
};

struct TWatchdogEnv {
    platform::WatchdogShm* memory = nullptr;  // none: the link does nothing
    bool controlMode = false;
    // The settings' "Use SSR groups" is visible and checked.
    std::function<bool()> isActive;
    // The watchdog program is in the program's folder.
    std::function<bool()> programExists;
    // The watchdog's window runs.
    std::function<bool()> windowFound;
    // Starts the watchdog with this program's own arguments; false with the reason.
    std::function<bool(QString* error)> start;
    // The error box ("Can't create ZELVO41 WD process").
    std::function<void(const QString& text)> message;
    // The recorder pages of the main window by index (rss 0: no recorder at that index);
    // none while there is no main window.
    std::function<std::vector<TWDPage>()> pages;
};

// Installed at start once the mode is known; an empty environment removes the link.
void SetWatchdogEnv(TWatchdogEnv env);

bool IsWDActive();

// One message of channel 0 or 1: nothing unless the link is active, the program is in
// control mode and the watchdog program exists. When the watchdog's window is missing and
// this program has never started it, or the memory's restart permission is not 0, the
// watchdog is started and the message dropped (a watchdog started moments ago gets a few
// seconds to show its window before it is started again); a failed start is reported once, then tried again
// silently with the next message. Otherwise the code and at most 1023 bytes of the text
// (code page 1251, then NUL) are written and the channel's semaphore released. One message
// at a time: callers in several threads take turns.
void NotifyWD(int channel, int code, const QString& text);
// How long a watchdog just started has to show its window before it is started again.
constexpr int kWDStartGraceMs = 5000;

// The restore state: with neither parameters nor entries, the page list of the main window;
// each parameter that is 0 or more; each entry's 32 bytes into the first page entry of its
// recorder. Then the state-saved flag. Nothing while the link is inactive.
void SaveWDState(const std::array<int32_t, 4>* params = nullptr, const std::vector<TWDDirectEntry>& entries = {});

// What an earlier run saved, read back for the restore. The memory is shared with another
// program: a page count outside 0..65536 gives no pages, and entries whose recorder number
// is outside 1..65501 are skipped.
struct TWDSavedState {
    bool saved = false;  // the state-saved flag
    std::vector<TWDPage> pages;
    std::array<int32_t, 4> params{};
};
TWDSavedState ReadWDState();

// The program ends normally: the watch flag goes to 0.
void EndWDWatch();

// A time as the watchdog's notes and heartbeats carry it: the short date and the long time
// of the user's locale.
QString WDTimeText(const QDateTime& t);

}  // namespace core
