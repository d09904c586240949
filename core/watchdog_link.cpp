#include "core/watchdog_link.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/trace.h"
#include "platform/watchdog_shm.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTime>

#include <algorithm>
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

// ---- the link to the watchdog program ----

namespace {

using Shm = platform::WatchdogShm;

constexpr int kMinRSS = 1;
constexpr int kMaxRSS = 65501;

struct TLinkState {
    std::mutex lock;  // one message (or save) at a time
    TWatchdogEnv env;
    bool started = false;        // this instance has started the watchdog
    bool failureShown = false;   // a failed start was reported
    QElapsedTimer sinceStart;
};

TLinkState& Link() {
    static TLinkState s;
    return s;
}

void WDTrace(const std::string& text) { DebugWriteLn(DebugFile(), 1, "TZelvo41Form: " + text); }

bool Active(const TWatchdogEnv& e) { return e.memory && e.memory->IsOpen() && e.isActive && e.isActive(); }

}  // namespace

void SetWatchdogEnv(TWatchdogEnv env) {
    TLinkState& s = Link();
    const std::lock_guard<std::mutex> g(s.lock);
    s.env = std::move(env);
    s.started = false;
    s.failureShown = false;
}

bool IsWDActive() {
    TLinkState& s = Link();
    std::function<bool()> active;
    {
        const std::lock_guard<std::mutex> g(s.lock);
        active = s.env.isActive;
    }
    return active && active();
}

void NotifyWD(int channel, int code, const QString& text) {
    if (channel < 0 || channel > 1)
        return;
    TLinkState& s = Link();
    const std::lock_guard<std::mutex> g(s.lock);
    const TWatchdogEnv& e = s.env;
    if (!e.controlMode || !Active(e) || !e.programExists || !e.programExists())
        return;
    if (!e.windowFound || !e.windowFound()) {
        const bool justStarted = s.started && s.sinceStart.isValid() && s.sinceStart.elapsed() < kWDStartGraceMs;
        if (!justStarted && (!s.started || e.memory->ReadInt(Shm::kOffRestartPermission) != 0)) {
            QString why;
            if (e.start && e.start(&why)) {
                s.started = true;
                s.failureShown = false;
                s.sinceStart.start();
                WDTrace("the watchdog was started");
            } else {
                WDTrace("Can't create ZELVO41 WD process: " + why.toStdString());
                if (!s.failureShown) {
                    s.failureShown = true;
                    if (e.message)
                        e.message(QStringLiteral("Can't create ZELVO41 WD process"));
                }
            }
            return;
        }
    }
    QByteArray bytes = Encode8Bit(text);
    if (bytes.size() > static_cast<qsizetype>(Shm::kTextSize - 1))
        bytes.truncate(static_cast<qsizetype>(Shm::kTextSize - 1));
    bytes.append('\0');
    e.memory->WriteBytes(Shm::kOffMessageText, reinterpret_cast<const uint8_t*>(bytes.constData()),
                         static_cast<size_t>(bytes.size()));
    e.memory->WriteInt(Shm::kOffMessageCode, code);
    e.memory->Signal(channel);
}

void SaveWDState(const std::array<int32_t, 4>* params, const std::vector<TWDDirectEntry>& entries) {
    TLinkState& s = Link();
    const std::lock_guard<std::mutex> g(s.lock);
    const TWatchdogEnv& e = s.env;
    if (!e.pages || !Active(e))
        return;
    Shm& m = *e.memory;
    if (!params && entries.empty()) {
        const std::vector<TWDPage> pages = e.pages();
        const size_t n = std::min(pages.size(), Shm::kMaxPages);
        m.WriteInt(Shm::kOffPageCount, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const TWDPage& p = pages[i];
            if (p.rss < kMinRSS || p.rss > kMaxRSS)
                continue;
            const size_t at = Shm::kOffPages + i * Shm::kPageEntrySize;
            m.WriteInt(at, static_cast<int32_t>(p.rss));
            m.WriteInt(at + 4, p.tcp ? 1 : 0);
        }
    }
    if (params)
        for (size_t k = 0; k < 4; ++k)
            if ((*params)[k] >= 0)
                m.WriteInt(Shm::kOffRestoreParams + 4 * k, (*params)[k]);
    if (!entries.empty()) {
        const int32_t count = std::clamp<int32_t>(m.ReadInt(Shm::kOffPageCount), 0, Shm::kMaxPages);
        for (const TWDDirectEntry& d : entries)
            for (int32_t i = 0; i < count; ++i) {
                const size_t at = Shm::kOffPages + static_cast<size_t>(i) * Shm::kPageEntrySize;
                if (static_cast<uint32_t>(m.ReadInt(at)) == d.rss) {
                    m.WriteBytes(at + 8, d.state.data(), d.state.size());
                    break;
                }
            }
    }
    m.WriteInt(Shm::kOffStateSaved, -1);
}

TWDSavedState ReadWDState() {
    TLinkState& s = Link();
    const std::lock_guard<std::mutex> g(s.lock);
    TWDSavedState st;
    Shm* m = s.env.memory;
    if (!m || !m->IsOpen())
        return st;
    st.saved = m->ReadInt(Shm::kOffStateSaved) != 0;
    for (size_t k = 0; k < 4; ++k)
        st.params[k] = m->ReadInt(Shm::kOffRestoreParams + 4 * k);
    const int32_t count = m->ReadInt(Shm::kOffPageCount);
    if (count < 0 || count > static_cast<int32_t>(Shm::kMaxPages)) {
        WDTrace(Format("the saved page list of %d pages is refused", count));
        return st;
    }
    int skipped = 0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = Shm::kOffPages + static_cast<size_t>(i) * Shm::kPageEntrySize;
        const int32_t rss = m->ReadInt(at);
        if (rss < kMinRSS || rss > kMaxRSS) {
            ++skipped;
            continue;
        }
        st.pages.push_back({i, static_cast<uint32_t>(rss), (m->ReadInt(at + 4) & 1) != 0});
    }
    if (skipped > 0)
        WDTrace(Format("%d saved pages without a valid recorder number are skipped", skipped));
    return st;
}

QString WDTimeText(const QDateTime& t) {
    const QLocale loc;
    return loc.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') + loc.toString(t.time(), QLocale::LongFormat);
}

void EndWDWatch() {
    TLinkState& s = Link();
    const std::lock_guard<std::mutex> g(s.lock);
    if (s.env.memory)
        s.env.memory->WriteInt(Shm::kOffWatchFlag, 0);
}

}  // namespace core
