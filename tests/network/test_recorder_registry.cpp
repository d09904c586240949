// The registry of recorders: its rules on their own (admission of pages for unknown numbers,
// the binding of pages, the highlight, the files waiting), and its state following the
// routes of a real connection window that simulated recorders call over TCP and UDP.
#include "network/recorder_registry.h"
#include "network/registry_link.h"
#include "tests/support/rss_fixture.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace network;
using testsupport::Pump;
using testsupport::PumpFor;

std::string KindText(TLinkKind k) { return k == TLinkKind::Tcp ? "TCP" : k == TLinkKind::Udp ? "UDP" : "none"; }

// The registry's signals as text lines, in the order they came.
struct SignalLog {
    std::vector<std::string> lines;
    void Watch(TRecorderRegistry& r) {
        QObject::connect(&r, &TRecorderRegistry::recorderAdded, [this, &r](int rss) {
            lines.push_back("added " + std::to_string(rss));
            WatchEntry(r.Find(rss));
        });
        QObject::connect(&r, &TRecorderRegistry::recorderRemoved,
                         [this](int rss) { lines.push_back("removed " + std::to_string(rss)); });
        QObject::connect(&r, &TRecorderRegistry::linkChanged, [this](int rss, const TRecorderLink& l) {
            lines.push_back("link " + std::to_string(rss) + " " + KindText(l.kind) + " " + zlink::IPv4Text(l.addr) +
                            (l.command ? " cmd" : "") + (l.data ? " data" : ""));
        });
        QObject::connect(&r, &TRecorderRegistry::announced, [this](int rss, bool resume) {
            lines.push_back("announced " + std::to_string(rss) + (resume ? " resume" : ""));
        });
        QObject::connect(&r, &TRecorderRegistry::fileAnnounced, [this](const TAnnouncedFile& f) {
            lines.push_back("file " + std::to_string(f.rss) + " " + f.name.toStdString() + " " +
                            std::to_string(f.size) + (f.overTcp ? " tcp" : " udp"));
        });
        QObject::connect(&r, &TRecorderRegistry::pageBound,
                         [this](int rss) { lines.push_back("bound " + std::to_string(rss)); });
        QObject::connect(&r, &TRecorderRegistry::pageUnbound,
                         [this](int rss) { lines.push_back("unbound " + std::to_string(rss)); });
        QObject::connect(&r, &TRecorderRegistry::pageStateChanged, [this](int rss, bool idle) {
            lines.push_back((idle ? "idle " : "busy ") + std::to_string(rss));
        });
    }
    void WatchEntry(TRecorder* e) {
        const std::string n = std::to_string(e->Number());
        QObject::connect(e, &TRecorder::cancelRequested, [this, n] { lines.push_back("cancel " + n); });
        QObject::connect(e, &TRecorder::activity, [this, n] { lines.push_back("activity " + n); });
        QObject::connect(e, &TRecorder::highlightChanged,
                         [this, n](bool on) { lines.push_back("highlight " + n + (on ? " on" : " off")); });
    }
    // The lines since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

using Lines = std::vector<std::string>;

// ---- the rules ----

TEST(RegistryRules, PagesOfUnknownNumbersAreBoundedAndRefusalsCounted) {
    std::vector<std::string> traced;
    TRegistryOptions o;
    o.configured = [](int rss) { return rss <= 10; };
    o.unknownPageBound = 2;
    o.trace = [&](const std::string& line) { traced.push_back(line); };
    TRecorderRegistry reg(o);
    QObject a, b, c;
    EXPECT_TRUE(reg.AdmitPage(5));
    EXPECT_TRUE(reg.AdmitPage(100));
    ASSERT_TRUE(reg.BindPage(100, &a));
    EXPECT_TRUE(reg.AdmitPage(101));
    ASSERT_TRUE(reg.BindPage(101, &b));
    EXPECT_EQ(reg.UnknownPages(), 2);
    EXPECT_FALSE(reg.AdmitPage(102));  // the bound is reached
    EXPECT_TRUE(reg.AdmitPage(100));   // its page is open already
    EXPECT_TRUE(reg.AdmitPage(7));     // the settings know it
    ASSERT_TRUE(reg.BindPage(7, &c));
    EXPECT_EQ(reg.UnknownPages(), 2);  // a known number's page does not count
    for (int rss : {-1, 65502, 65535})
        EXPECT_FALSE(reg.AdmitPage(rss)) << rss;
    EXPECT_EQ(reg.Refusals(), 1u);
    reg.UnbindPage(&a);
    EXPECT_EQ(reg.UnknownPages(), 1);
    EXPECT_TRUE(reg.AdmitPage(102));

    // One trace line for the first refusal and then one per 1000.
    ASSERT_TRUE(reg.BindPage(102, &a));
    traced.clear();
    for (int i = 0; i < 2000; ++i)
        reg.AdmitPage(2000 + i);
    EXPECT_EQ(reg.Refusals(), 2001u);
    EXPECT_EQ(traced.size(), 2u);
}

TEST(RegistryRules, TwoPagesNeverBindOneNumber) {
    TRegistryOptions o;
    o.configured = [](int rss) { return rss == 7; };
    TRecorderRegistry reg(o);
    SignalLog log;
    log.Watch(reg);
    auto a = std::make_unique<QObject>();
    QObject b;
    EXPECT_TRUE(reg.BindPage(7, a.get()));
    EXPECT_FALSE(reg.BindPage(7, &b));
    EXPECT_EQ(reg.PageOf(7), a.get());
    EXPECT_TRUE(reg.BindPage(7, a.get()));  // the same page again changes nothing
    EXPECT_TRUE(reg.BindPage(8, &b));
    EXPECT_FALSE(reg.BindPage(8, a.get()));
    EXPECT_EQ(reg.PageOf(7), a.get());
    // A page that takes another number leaves its own; the known number's entry stays.
    EXPECT_TRUE(reg.BindPage(9, a.get()));
    EXPECT_EQ(reg.PageOf(7), nullptr);
    ASSERT_NE(reg.Find(7), nullptr);
    // A page that goes leaves its number, and an unknown number without page goes too.
    reg.SetPageState(a.get(), false, QStringLiteral("Read file"));
    EXPECT_EQ(reg.Find(9)->PageWaiting(), QStringLiteral("Read file"));
    a.reset();
    EXPECT_EQ(reg.PageOf(9), nullptr);
    EXPECT_EQ(reg.UnknownPages(), 1);  // b on 8
    EXPECT_EQ(log.Take(), (Lines{"added 7", "bound 7", "added 8", "bound 8", "unbound 7", "added 9", "bound 9",
                                 "busy 9", "unbound 9", "idle 9", "removed 9"}));
}

TEST(RegistryRules, HighlightGoesASecondAfterTheLastAnnouncement) {
    double now = 1000;
    TRegistryOptions o;
    o.nowMs = [&] { return now; };
    TRecorderRegistry reg(o);
    SignalLog log;
    log.Watch(reg);
    reg.Announce(21, false);
    now += 600;
    reg.Announce(21, true);  // renews the time, the light is on already
    now += 1000;
    reg.Tick();
    EXPECT_TRUE(reg.Find(21)->Highlighted());
    now += 1;
    reg.Tick();
    EXPECT_FALSE(reg.Find(21)->Highlighted());
    EXPECT_EQ(log.Take(), (Lines{"added 21", "highlight 21 on", "announced 21", "announced 21 resume",
                                 "highlight 21 off"}));
}

TEST(RegistryRules, FilesOfUnknownNumbersWaitOnlyWithinTheirBound) {
    TRegistryOptions o;
    o.configured = [](int rss) { return rss == 7; };
    TRecorderRegistry reg(o);
    auto file = [](int rss, int i) {
        TAnnouncedFile f;
        f.rss = rss;
        f.name = QStringLiteral("A%1.ZDB").arg(i, 7, 10, QChar('0'));
        return f;
    };
    // A known number's files wait whatever their count; an unknown number's only once the
    // registry keeps it (an announcement admitted it), and then within the bound.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(reg.AnnounceFile(file(7, i)));
    EXPECT_EQ(reg.Find(7)->Waiting().size(), 200u);
    EXPECT_FALSE(reg.AnnounceFile(file(300, 0)));
    EXPECT_EQ(reg.Find(300), nullptr);
    QObject page;
    ASSERT_TRUE(reg.BindPage(300, &page));
    size_t taken = 0;
    for (int i = 0; i < 100; ++i)
        taken += reg.AnnounceFile(file(300, i));
    EXPECT_EQ(taken, TRecorderRegistry::kUnknownWaitingBound);
    reg.TakeFile(7, file(7, 5).name);
    EXPECT_EQ(reg.Find(7)->Waiting().size(), 199u);
    EXPECT_EQ(reg.Find(7)->Waiting()[5].name, file(7, 6).name);
}

// ---- the state following the routes ----

// The connection window and its command layer on an adapter of the test's own, the registry
// and its feed over them. Recorder 21's configured address is 10.0.0.6, 17's 10.0.0.5.
class RegistryLink : public testsupport::CommandLayerTest {
protected:
    RegistryLink() : CommandLayerTest({{21, "10.0.0.6"}, {17, "10.0.0.5"}}) {}
    void SetUp() override {
        CommandLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Create());
        TRegistryOptions o;
        o.configured = [](int rss) { return zlink::RecorderKnown(static_cast<uint32_t>(rss)); };
        registry = std::make_unique<TRecorderRegistry>(o);
        log.Watch(*registry);
        feed = std::make_unique<TRegistryLink>(*registry, *form, layer.get());
    }
    void TearDown() override {
        feed.reset();
        registry.reset();
        CommandLayerTest::TearDown();
    }
    void Call(simrec::SimRecorderTcp& rec) {
        bool connected = false;
        for (int i = 0; i < 40 && !connected; ++i)
            if (!(connected = rec.Connect(pc)))
                PumpFor(50);
        ASSERT_TRUE(connected);
    }
    // Until the log holds the line (or the time is up); the lines up to it are left.
    bool WaitLine(const std::string& line) {
        return Pump([&] { return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end(); });
    }
    // Until a link refresh after this point has run.
    bool WaitSync(int before) {
        return Pump([&] { return feed->SyncRuns() > before; });
    }

    SignalLog log;
    std::unique_ptr<TRecorderRegistry> registry;
    std::unique_ptr<TRegistryLink> feed;
};

TEST_F(RegistryLink, StateFollowsConnectLossReannouncementAndFiles) {
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    int syncs = feed->SyncRuns();
    ASSERT_NO_FATAL_FAILURE(Call(rec));
    ASSERT_TRUE(WaitSync(syncs));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(WaitLine("announced 21"));
    EXPECT_EQ(log.Take(), (Lines{"added 21", "link 21 TCP 10.0.0.6 cmd", "highlight 21 on", "announced 21"}));

    // A page binds the number and waits for an answer.
    QObject page;
    ASSERT_TRUE(registry->BindPage(21, &page));
    registry->SetPageState(&page, false, QStringLiteral("List files"));
    // The data connection comes and goes; the recorder announces a file.
    ASSERT_TRUE(rec.ConnectData(pc));
    ASSERT_TRUE(WaitLine("link 21 TCP 10.0.0.6 cmd data"));
    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(21, 0, "", "A0000001ZDB", 4096)));
    ASSERT_TRUE(WaitLine("file 21 A0000001.ZDB 4096 tcp"));
    rec.DropData();
    ASSERT_TRUE(WaitLine("link 21 TCP 10.0.0.6 cmd"));
    EXPECT_EQ(log.Take(), (Lines{"bound 21", "busy 21", "link 21 TCP 10.0.0.6 cmd data", "file 21 A0000001.ZDB 4096 tcp",
                                 "link 21 TCP 10.0.0.6 cmd"}));
    ASSERT_EQ(registry->Find(21)->Waiting().size(), 1u);

    // The command connection is lost while the page waits: the light goes out and the
    // page is asked to end its operation.
    rec.Drop();
    ASSERT_TRUE(WaitLine("cancel 21"));
    EXPECT_EQ(log.Take(), (Lines{"link 21 TCP 10.0.0.6", "cancel 21"}));

    // The recorder calls again from another address as a new connection while the page
    // waits: the route follows it, the page's operation ends, the announcement says resume.
    registry->SetPageState(&page, true, {});
    simrec::SimRecorderTcp moved("10.0.0.7", 21);
    syncs = feed->SyncRuns();
    ASSERT_NO_FATAL_FAILURE(Call(moved));
    ASSERT_TRUE(WaitSync(syncs));
    registry->SetPageState(&page, false, QStringLiteral("List files"));
    log.Take();
    ASSERT_TRUE(moved.Announce(1));
    ASSERT_TRUE(WaitLine("announced 21 resume"));
    EXPECT_EQ(log.Take(), (Lines{"link 21 TCP 10.0.0.7 cmd", "cancel 21", "announced 21 resume"}));
    EXPECT_EQ(registry->Find(21)->Link().addr, zlink::ParseIPv4("10.0.0.7"));
}

TEST_F(RegistryLink, UdpMessagesReachTheEntryAsActivityAndEventsAsAlarmMessages) {
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    std::vector<std::pair<int, uint16_t>> alarms;
    QObject::connect(registry.get(), &TRecorderRegistry::alarmMessage,
                     [&](int rss, const zlink::TRSSMessage& m) { alarms.push_back({rss, m.Code()}); });
    QObject page;
    ASSERT_TRUE(registry->BindPage(17, &page));
    log.Take();
    // The address report makes the sender the route of its number; the event after it
    // comes on that route.
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pc, 0x104F, {17, 0, 10, 0, 0, 5, 255, 255, 255, 0, 0}));
    ASSERT_TRUE(WaitLine("activity 17"));
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pc, 2, {}, {}, 32538, 2));
    ASSERT_TRUE(Pump([&] { return !alarms.empty(); }));
    EXPECT_EQ(alarms, (std::vector<std::pair<int, uint16_t>>{{17, 2}}));
    EXPECT_EQ(log.Take(), (Lines{"activity 17", "activity 17"}));
    EXPECT_TRUE(registry->Find(17)->HasAddressReport());
    EXPECT_EQ(registry->Find(17)->AddressReport().ip, QStringLiteral("10.0.0.5"));
}

// One connection that announces many numbers the settings do not know: no more entries
// than the pages that could open, each announcement refused at once past the bound.
TEST_F(RegistryLink, AnnouncementsOfUnknownNumbersPastTheBoundLeaveNoTrace) {
    std::vector<std::unique_ptr<QObject>> pages;
    QObject::connect(registry.get(), &TRecorderRegistry::announced, [&](int rss, bool) {
        pages.push_back(std::make_unique<QObject>());
        registry->BindPage(rss, pages.back().get());
    });
    simrec::SimRecorderTcp flooder("10.0.0.9", 0);
    ASSERT_NO_FATAL_FAILURE(Call(flooder));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(flooder.Send(simrec::tcpwire::Announce(static_cast<uint16_t>(2000 + i))));
    ASSERT_TRUE(Pump([&] { return registry->Refusals() >= 300 - TRecorderRegistry::kUnknownPageBound; }, 10000))
        << registry->Refusals();
    EXPECT_EQ(static_cast<int>(pages.size()), TRecorderRegistry::kUnknownPageBound);
    EXPECT_EQ(registry->Count(), TRecorderRegistry::kUnknownPageBound);
}

}  // namespace
