#include "core/watchdog_link.h"

#include <QTime>

#include <mutex>

namespace core {

namespace {

struct TState {
    std::mutex lock;
    TWatchdogLink link;
    int count = 0;
};

TState& State() {
    static TState s;
    return s;
}

bool Linked(const TWatchdogLink& l) { return l.setWatchFlag || l.notify; }

QString Now(const TWatchdogLink& l) {
    return l.clock ? l.clock() : QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

QString SuspendNote(const TWatchdogLink& l, int count) {
    return Now(l) + QStringLiteral(" - Suspend WD (") + QString::number(count) + QLatin1Char(')');
}

}  // namespace

void SetWatchdogLink(TWatchdogLink link) {
    TState& s = State();
    const std::lock_guard<std::mutex> g(s.lock);
    s.link = std::move(link);
    s.count = 0;
}

// The memory is written and the note passed on outside the lock, so that a note sink may
// itself bracket what it does.
void SuspendWD() {
    TState& s = State();
    TWatchdogLink link;
    int count;
    {
        const std::lock_guard<std::mutex> g(s.lock);
        if (!Linked(s.link)) return;
        count = ++s.count;
        link = s.link;
    }
    if (link.setWatchFlag) link.setWatchFlag(false);
    if (link.notify) link.notify(SuspendNote(link, count));
}

void ResumeWD() {
    TState& s = State();
    TWatchdogLink link;
    int count;
    {
        const std::lock_guard<std::mutex> g(s.lock);
        if (!Linked(s.link)) return;
        if (s.count > 0) --s.count;
        count = s.count;
        link = s.link;
    }
    if (count == 0) {
        if (link.setWatchFlag) link.setWatchFlag(true);
        if (link.notify) link.notify(Now(link) + QStringLiteral(" - Resume WD"));
    } else if (link.notify) {
        link.notify(SuspendNote(link, count));
    }
}

int SuspendWDCount() {
    TState& s = State();
    const std::lock_guard<std::mutex> g(s.lock);
    return s.count;
}

}  // namespace core
