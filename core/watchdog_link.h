#pragma once
// Long operations tell the watchdog program that the program may look stalled for a while:
// SuspendWD before, ResumeWD after, nested. While the watchdog memory exists its owner
// installs the link (how to write the memory's watch flag, where the notes go); without it
// the brackets do nothing, as they must while the watchdog is not in use.

#include <QString>

#include <cstdint>
#include <functional>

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

}  // namespace core
