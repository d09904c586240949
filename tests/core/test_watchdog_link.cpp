// The brackets of long operations as the watchdog sees them: the watch flag and the notes.

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

#include "core/watchdog_link.h"

using namespace core;

namespace {

struct Watchdog {
    int flag = -1;  // as the memory starts: watched
    QStringList notes;
    TWatchdogLink Link() {
        TWatchdogLink l;
        l.setWatchFlag = [this](bool watch) { flag = watch ? -1 : 0; };
        l.notify = [this](const QString& n) { notes << n; };
        l.clock = [] { return QStringLiteral("10:20:30"); };
        return l;
    }
};

}  // namespace

TEST(WatchdogLink, NestedBrackets) {
    Watchdog wd;
    SetWatchdogLink(wd.Link());
    SuspendWD();
    EXPECT_EQ(wd.flag, 0);
    SuspendWD();
    EXPECT_EQ(SuspendWDCount(), 2);
    ResumeWD();
    EXPECT_EQ(wd.flag, 0) << "an outer operation still runs";
    ResumeWD();
    EXPECT_EQ(wd.flag, -1);
    // One more end than starts: the count stays at 0 and the flag set.
    ResumeWD();
    EXPECT_EQ(SuspendWDCount(), 0);
    EXPECT_EQ(wd.flag, -1);
    EXPECT_EQ(wd.notes, QStringList({"10:20:30 - Suspend WD (1)", "10:20:30 - Suspend WD (2)", "10:20:30 - Suspend WD (1)",
                                     "10:20:30 - Resume WD", "10:20:30 - Resume WD"}));
    SetWatchdogLink({});
}

TEST(WatchdogLink, ExceptionEndsTheBracketAndNoMemoryNoCount) {
    Watchdog wd;
    SetWatchdogLink(wd.Link());
    try {
        TSuspendWD bracket;
        EXPECT_EQ(wd.flag, 0);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(wd.flag, -1);
    EXPECT_EQ(SuspendWDCount(), 0);
    // Without the memory nothing is counted, so a link made later starts from 0.
    SetWatchdogLink({});
    SuspendWD();
    SuspendWD();
    EXPECT_EQ(SuspendWDCount(), 0);
    SetWatchdogLink(wd.Link());
    wd.notes.clear();
    SuspendWD();
    EXPECT_EQ(wd.notes, QStringList({"10:20:30 - Suspend WD (1)"}));
    ResumeWD();
    SetWatchdogLink({});
}
