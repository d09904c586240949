// The multi-step recorder queries over real sockets in their own network namespace, against
// the simulated recorder's command set: UDP recorder 17 at 10.0.0.5, TCP recorder 21 calling
// in from 10.0.0.6. Each test takes its own adapter address 10.0.0.n.
#include "link/cache/answer_cache.h"
#include "link/conn/conn_interfaces.h"
#include "link/transfer/rss_queries.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/rss_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace zlink;
using namespace testsupport;

namespace {

std::vector<QString> Names(const TRSSFileList& l) {
    std::vector<QString> out;
    for (const auto& [n, e] : l)
        out.push_back(n);
    return out;
}

// The handles the recorder was asked to close, in order.
std::vector<uint16_t> Closes(const simrec::SimCommandSet& set) {
    std::vector<uint16_t> out;
    for (const auto& c : set.History())
        if (c.cmd == 0x15)
            out.push_back(c.word0);
    return out;
}

std::vector<uint16_t> Commands(const simrec::SimCommandSet& set) {
    std::vector<uint16_t> out;
    for (const auto& c : set.History())
        out.push_back(c.cmd);
    return out;
}

class RssQueries : public UdpRecorderTest {
protected:
    RssQueries() : UdpRecorderTest({{17, "10.0.0.5"}, {21, "10.0.0.6"}}) {}

    void SetUp() override {
        UdpRecorderTest::SetUp();
        SetAlarmLog(&log);
        SetTimedQuestion({});
    }
    void TearDown() override {
        if (udp)
            udp->Stop();
        set.reset();
        CloseLayer();
        SetAlarmLog(nullptr);
        SetTimedQuestion({});
        SetListEntryCap(kMaxListEntries);
        SetRSSCacheProvider({});
        EndLink();
    }
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) override {
        auto s = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        s->Drives().AddDrive(0, 4096, 1000);
        return s;
    }
    void StartUdp() {
        ASSERT_NO_FATAL_FAILURE(UdpRecorderTest::StartUdp());
        d0 = set->Drives().DrivePath(0);
    }
    // Seven files F0..F6 in a subdirectory SUB (so the listing starts with "..").
    void FillSub(const fs::path& drive) {
        fs::create_directories(drive / "SUB");
        for (int i = 0; i < 7; ++i)
            WriteFile(drive / "SUB" / ("F" + std::to_string(i) + ".ZDB"), Pattern(100 + size_t(i), i));
    }
    void EnterSub(int rss, Calls& c) {
        const size_t n = c.list.size();
        ASSERT_EQ(AskRSSChangeDir(rss, 0, "SUB", c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(n + 1));
        ASSERT_EQ(c.Last().ans.FAnsCode, 0);
    }
    // Lists the current directory; the listing taken inside the callback.
    int List(int rss, bool all, Calls& c, TRSSFileList& out) {
        const size_t n = c.list.size();
        c.inside = [&](int r, int, const TRSSAnswer&) { GetRSSDriveFiles(r, out); };
        const int s = AskRSSDriveFiles(rss, 0, all, c.Cb());
        EXPECT_EQ(s, 0);
        EXPECT_TRUE(c.Wait(n + 1, 60000));
        c.inside = nullptr;
        return c.list.size() > n ? c.Last().ans.FAnsCode : -999;
    }

    fs::path d0;
    EventLog log;
};

const std::vector<QString> kSubNames = {"..",     "F0.ZDB", "F1.ZDB", "F2.ZDB",
                                        "F3.ZDB", "F4.ZDB", "F5.ZDB", "F6.ZDB"};

}  // namespace

TEST(RssQueryHelpers, DeleteExtraWait) {
    const std::pair<uint32_t, int> table[] = {{0, 0}, {1000000, 230}, {10000000, 1276}};
    for (auto [size, ms] : table)
        EXPECT_EQ(DeleteExtraWaitMs(size), ms) << size;
}

TEST(RssQueryHelpers, NoWindowNoQuery) {
    ASSERT_EQ(RSSCommands(), nullptr);
    int calls = 0;
    auto cb = [&](int, int, const TRSSAnswer&) { ++calls; };
    EXPECT_EQ(AskRSSDriveFiles(17, 0, true, cb), rsNoWindow);
    EXPECT_EQ(AskRSSOpenFile(17, 0, "A.ZDB", 0, cb), rsNoWindow);
    EXPECT_EQ(AskRSSDeleteFile(17, 0, "A.ZDB", 10, cb), rsNoWindow);
    EXPECT_EQ(AskRSSDeleteDir(17, 0, "D", cb), rsNoWindow);
    EXPECT_EQ(AskRSSZDBHeader(17, 0, "A.ZDB", cb), rsNoWindow);
    EXPECT_EQ(calls, 0);
}

TEST_F(RssQueries, StartWithoutRouteSendsNothing) {
    StartUdp();
    int calls = 0;
    auto cb = [&](int, int, const TRSSAnswer&) { ++calls; };
    // A name that is no 8.3 name is refused before anything goes out.
    EXPECT_EQ(AskRSSOpenFile(17, 0, "much_too_long.zdb", 0, cb), rsNoRoute);
    EXPECT_EQ(AskRSSDeleteFile(17, 0, "a/b", 10, cb), rsNoRoute);
    // With the UDP page out of use there is no route at all.
    for (int p = 0; p < form->PageCount(); ++p)
        if (form->PageInUse(p))
            form->ApplyPage(p);
    EXPECT_EQ(AskRSSDriveFiles(17, 0, true, cb), rsNoRoute);
    EXPECT_EQ(AskRSSOpenFile(17, 0, "A.ZDB", 0, cb), rsNoRoute);
    EXPECT_EQ(AskRSSDeleteFile(17, 0, "A.ZDB", 10, cb), rsNoRoute);
    EXPECT_EQ(AskRSSDeleteDir(17, 0, "D", cb), rsNoRoute);
    EXPECT_EQ(AskRSSZDBHeader(17, 0, "A.ZDB", cb), rsNoRoute);
    PumpFor(200);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(set->History().empty());
}

TEST_F(RssQueries, UdpListingPages) {
    StartUdp();
    FillSub(d0);
    set->SetListPageEntries(3);
    Calls c;
    EnterSub(17, c);

    // Read-all: three pages of three, code 0 at the end, entries in order.
    TRSSFileList l;
    EXPECT_EQ(List(17, true, c, l), 0);
    EXPECT_EQ(c.Last().cmd, 0x1C);
    EXPECT_EQ(Names(l), kSubNames);
    EXPECT_EQ(l[1].second[11], 0x20);
    EXPECT_EQ(uint8_t(l[1].second[28]), 100);
    EXPECT_EQ(set->Executed(0x1C), 2);
    // The listing was moved out: a second take hands over nothing.
    TRSSFileList again;
    EXPECT_EQ(GetRSSDriveFiles(17, again), rsOk);
    EXPECT_TRUE(again.empty());
    // The reader's mark is gone: other list commands are free again (once the transport
    // has let go of the last page).
    EXPECT_TRUE(Pump([&] { return AskRSSConnectorStatus(17, 0x12) == rsOk; }));

    // First page only: code 31 passed on, three entries.
    l.clear();
    EXPECT_EQ(List(17, false, c, l), 31);
    EXPECT_EQ(c.Last().cmd, 0x12);
    EXPECT_EQ(l.size(), 3u);

    // A first page that already ends: one page, code 0.
    set->SetListPageEntries(16);
    l.clear();
    EXPECT_EQ(List(17, true, c, l), 0);
    EXPECT_EQ(c.Last().cmd, 0x12);
    EXPECT_EQ(Names(l), kSubNames);
}

TEST_F(RssQueries, UdpRepeatedPageEndsTheListing) {
    StartUdp();
    FillSub(d0);
    set->SetListPageEntries(3);
    set->SetRepeatListPage(true);
    Calls c;
    EnterSub(17, c);
    TRSSFileList l;
    EXPECT_EQ(List(17, true, c, l), 31);
    EXPECT_EQ(c.Last().cmd, 0x1C);
    EXPECT_EQ(l.size(), 3u);  // the repeated page is not added
    EXPECT_EQ(set->Executed(0x1C), 1);
}

TEST_F(RssQueries, UdpEndlessListingIsCapped) {
    EXPECT_EQ(ListEntryCap(), kMaxListEntries);
    // A smaller cap, so the test needs three pages of 16, not 4096.
    SetListEntryCap(40);
    StartUdp();
    set->SetEndlessListing(true);
    Calls c;
    TRSSFileList l;
    int code = List(17, true, c, l);
    EXPECT_EQ(code, 31);
    EXPECT_EQ(l.size(), 40u);
    EXPECT_EQ(l.back().first, "E0000039.DAT");
    EXPECT_EQ(set->Executed(0x12) + set->Executed(0x1C), 3);

    // A last page (code 0) cut by the cap does not read as a complete listing.
    set->SetEndlessListing(false);
    for (int i = 0; i < 8; ++i)
        WriteFile(d0 / ("F" + std::to_string(i) + ".ZDB"), Pattern(10, i));
    SetListEntryCap(5);
    l.clear();
    code = List(17, true, c, l);
    SetListEntryCap(kMaxListEntries);
    EXPECT_EQ(code, 31);
    EXPECT_EQ(l.size(), 5u);
}

TEST_F(RssQueries, UdpCacheShortcut) {
    UseAnswerCache();
    StartUdp();
    FillSub(d0);
    set->SetListPageEntries(3);
    Calls c;
    EnterSub(17, c);
    TRSSFileList full;
    ASSERT_EQ(List(17, true, c, full), 0);
    ASSERT_EQ(full.size(), 8u);  // taken, so now in the cache

    // The cached listing starts with the page and is longer: it is the answer, with nothing
    // more asked.
    set->ClearHistory();
    TRSSFileList l;
    EXPECT_EQ(List(17, true, c, l), 0);
    EXPECT_EQ(c.Last().cmd, 0x1C);
    EXPECT_EQ(c.Last().ans.FAnsLen, 0);
    EXPECT_EQ(Names(l), kSubNames);
    EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x12}));

    // A cached listing that is not longer than the page, or differs in one byte, is ignored.
    TRSSFileList shorter(full.begin(), full.begin() + 3);
    TRSSFileList changed = full;
    changed[2].second[28] ^= 1;
    for (const TRSSFileList* cached : {&shorter, &changed}) {
        ASSERT_TRUE(WriteRSSFileList(17, 0, true, *cached));
        set->ClearHistory();
        l.clear();
        EXPECT_EQ(List(17, true, c, l), 0);
        EXPECT_EQ(Names(l), kSubNames);
        EXPECT_EQ(uint8_t(l[2].second[28]), uint8_t(full[2].second[28]));
        EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x12, 0x1C, 0x1C}));
    }

    // Without the cache in use the first page is all a first-page read gets.
    SetRSSCacheProvider({});
    l.clear();
    EXPECT_EQ(List(17, false, c, l), 31);
    EXPECT_EQ(l.size(), 3u);
}

TEST_F(RssQueries, UdpNoAnswerAsksAndResumesOrCancels) {
    StartUdp();
    FillSub(d0);
    set->SetListPageEntries(3);
    Calls c;
    EnterSub(17, c);
    std::vector<QString> asked;
    bool answerOk = true;
    SetTimedQuestion([&](const QString& text, int seconds) {
        asked.push_back(text);
        EXPECT_EQ(seconds, 10);
        udp->SetFaults(simrec::Faults{});  // the link is back
        return answerOk;
    });
    for (bool ok : {true, false}) {
        answerOk = ok;
        simrec::Faults lost;
        lost.dropIn = 1;
        udp->SetFaults(lost);
        TRSSFileList l;
        const size_t n = c.list.size();
        c.inside = [&](int r, int, const TRSSAnswer&) { GetRSSDriveFiles(r, l); };
        const size_t q = asked.size();
        ASSERT_EQ(AskRSSDriveFiles(17, 0, true, c.Cb()), rsOk);
        // The transport's receipt waits run on the fake clock, until the question comes.
        for (int i = 0; i < 3000 && asked.size() == q; ++i) {
            clock->Advance(200);
            PumpFor(2);
        }
        ASSERT_TRUE(c.Wait(n + 1));
        ASSERT_EQ(asked.size(), ok ? 1u : 2u);
        EXPECT_TRUE(asked.back().contains("Wait error")) << asked.back().toStdString();
        EXPECT_TRUE(asked.back().contains("РСС 17 drive RAM")) << asked.back().toStdString();
        EXPECT_TRUE(asked.back().endsWith("after 10 second."));
        if (ok) {
            // The lost first page is asked for again and the listing completes.
            EXPECT_EQ(c.Last().ans.FAnsCode, 0);
            EXPECT_EQ(Names(l), kSubNames);
        } else {
            EXPECT_EQ(c.Last().cmd, 0x1C);
            EXPECT_EQ(c.Last().ans.FAnsCode, -4);
            EXPECT_TRUE(l.empty());
        }
        c.inside = nullptr;
    }
    EXPECT_TRUE(Pump([&] { return AskRSSConnectorStatus(17, 0x12) == rsOk; }));
}

TEST_F(RssQueries, UdpOpenClosesTheListedHandles) {
    StartUdp();
    WriteFile(d0 / "DATA.ZDB", Pattern(1000, 1));
    WriteFile(d0 / "OTHER.ZDB", Pattern(10, 2));
    auto& drives = set->Drives();
    // Stale handles 3 (writing, so the file is held) and 7; handle 5 is a running transfer's.
    ASSERT_EQ(drives.OpenStale(0, "DATA.ZDB", true, 3), 3);
    ASSERT_EQ(drives.OpenStale(0, "OTHER.ZDB", false, 5), 5);
    ASSERT_EQ(drives.OpenStale(0, "DATA.ZDB", false, 7), 7);
    RegisterOwnHandle(17, 0, 5);
    Calls c;
    uint16_t h = 0;
    uint32_t size = 0;
    c.inside = [&](int r, int, const TRSSAnswer&) { GetRSSOpenFile(r, h, size); };
    ASSERT_EQ(AskRSSOpenFile(17, 0, "data.zdb", 0, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    UnregisterOwnHandle(17, 0, 5);
    EXPECT_EQ(c.Last().cmd, 0x14);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(size, 1000u);
    // 14 is not open: the recorder lists 3, 5, 7; the sweep closes 7 then 3, never 5.
    EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x14, 0x44, 0x15, 0x15, 0x15, 0x14}));
    EXPECT_EQ(Closes(*set), (std::vector<uint16_t>{14, 7, 3}));
    EXPECT_EQ(drives.OpenHandles(), (std::vector<uint16_t>{h, 5}));
    EXPECT_TRUE(log.events.empty());
    PumpFor(50);
    EXPECT_EQ(c.list.size(), 1u);
}

TEST_F(RssQueries, UdpFullHandleTableSweptBlindly) {
    StartUdp();
    WriteFile(d0 / "DATA.ZDB", Pattern(10, 1));
    auto& drives = set->Drives();
    ASSERT_EQ(drives.FillHandles(0, "DATA.ZDB"), 14);
    RegisterOwnHandle(17, 0, 5);
    Calls c;
    uint16_t h = 0;
    uint32_t size = 0;
    c.inside = [&](int r, int, const TRSSAnswer&) { GetRSSOpenFile(r, h, size); };
    // Create answered 19 (no handle free): every handle but 5 is closed, 14 down to 1.
    ASSERT_EQ(AskRSSOpenFile(17, 0, "NEW.QDB", 0xFFFF, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    UnregisterOwnHandle(17, 0, 5);
    EXPECT_EQ(c.Last().cmd, 0x13);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(Closes(*set), (std::vector<uint16_t>{14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1}));
    EXPECT_EQ(h, 1);
    EXPECT_EQ(drives.OpenHandles(), (std::vector<uint16_t>{1, 5}));
    EXPECT_TRUE(fs::exists(d0 / "NEW.QDB"));
}

TEST_F(RssQueries, UdpApplicationCheck) {
    StartUdp();
    WriteFile(d0 / "DATA.ZDB", Pattern(10, 1));
    Calls c;
    for (uint16_t type = 0; type <= 12; ++type) {
        SCOPED_TRACE(type);
        const bool blocks = (type >= 1 && type <= 6) || type == 8 || type == 9 || type == 11;
        for (uint16_t hh : set->Drives().OpenHandles())
            set->Drives().Close(hh);
        ASSERT_EQ(set->Drives().OpenStale(0, "DATA.ZDB", true), 1);
        set->SetRunningApp(type);
        set->ClearHistory();
        log.events.clear();
        const size_t n = c.list.size();
        ASSERT_EQ(AskRSSOpenFile(17, 0, "DATA.ZDB", 0, c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(n + 1));
        if (blocks) {
            EXPECT_EQ(c.Last().ans.FAnsCode, 27);
            EXPECT_TRUE(Closes(*set).empty());
            ASSERT_EQ(log.events.size(), 1u);
            EXPECT_EQ(log.events[0], QStringLiteral("File access denied DATA.ZDB in SSR 17 on drive RAM.\r\nMay be, it "
                                                    "busy with \"%1\".\r\nStop recording and try again.")
                                         .arg(RSSAppTypeStr(type)));
        } else {
            EXPECT_EQ(c.Last().ans.FAnsCode, 0);
            EXPECT_EQ(Closes(*set), (std::vector<uint16_t>{14, 1}));
            EXPECT_TRUE(log.events.empty());
        }
    }
    // A failing status ends the open with the status's answer.
    for (uint16_t hh : set->Drives().OpenHandles())
        set->Drives().Close(hh);
    ASSERT_EQ(set->Drives().OpenStale(0, "DATA.ZDB", true), 1);
    set->SetRunningApp(0);
    set->FailNext(0x44, 65);
    const size_t n = c.list.size();
    ASSERT_EQ(AskRSSOpenFile(17, 0, "DATA.ZDB", 0, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(n + 1));
    EXPECT_EQ(c.Last().ans.FAnsCode, 65);
}

TEST_F(RssQueries, UdpDeleteFile) {
    StartUdp();
    WriteFile(d0 / "A.ZDB", Pattern(1000, 1));
    WriteFile(d0 / "B.ZDB", Pattern(2000, 2));
    Calls c;
    ASSERT_EQ(AskRSSDeleteFile(17, 0, "a.zdb", 1000, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().cmd, 0x19);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_FALSE(fs::exists(d0 / "A.ZDB"));

    // Held by a stale handle: after the sweep the delete itself is sent again.
    ASSERT_EQ(set->Drives().OpenStale(0, "B.ZDB", false, 2), 2);
    set->ClearHistory();
    ASSERT_EQ(AskRSSDeleteFile(17, 0, "B.ZDB", 2000, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(2));
    EXPECT_EQ(c.Last().cmd, 0x19);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x19, 0x44, 0x15, 0x15, 0x19}));
    EXPECT_FALSE(fs::exists(d0 / "B.ZDB"));

    // A missing file: the recorder's answer is final.
    ASSERT_EQ(AskRSSDeleteFile(17, 0, "B.ZDB", 2000, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(3));
    EXPECT_EQ(c.Last().ans.FAnsCode, 17);
}

TEST_F(RssQueries, UdpDeleteDirectory) {
    StartUdp();
    fs::create_directories(d0 / "EMPTY");
    fs::create_directories(d0 / "FULL");
    WriteFile(d0 / "FULL" / "X.DAT", Bytes(3, 1));
    fs::create_directories(d0 / "BAD");
    Calls c;
    struct Case {
        const char* dir;
        int failList;  // answer code forced on the listing, 0 none
        int code;
        bool exists;  // afterwards
    };
    const Case cases[] = {{"EMPTY", 0, 0, false}, {"FULL", 0, 27, true}, {"BAD", 16, 16, true},
                          {"NONE", 0, 17, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir);
        if (k.failList)
            set->FailNext(0x12, uint16_t(k.failList));
        const size_t n = c.list.size();
        ASSERT_EQ(AskRSSDeleteDir(17, 0, k.dir, c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(n + 1));
        EXPECT_EQ(c.Last().cmd, 0x19);
        EXPECT_EQ(c.Last().ans.FAnsCode, k.code);
        EXPECT_EQ(fs::exists(d0 / k.dir), k.exists);
        // Back in the parent, whatever happened inside.
        EXPECT_EQ(set->Drives().CurrentDirText(0), "\\");
    }
    EXPECT_TRUE(Pump([&] { return AskRSSConnectorStatus(17, 0x12) == rsOk; }));
}

namespace {
// Watches the step messages of the queries: the highest retry count each step reached, and
// a hook run just before a step's first message is delivered.
class StepWatch : public QObject {
    Q_OBJECT
public:
    StepWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~StepWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == core::TWindowMessageEvent::EventType()) {
            auto* m = static_cast<core::TWindowMessageEvent*>(e);
            if (m->Msg() == WM_RSS_STEP) {
                const int step = int(m->WParam() & 0xFFFF), retry = int(m->WParam() >> 16);
                maxRetry[step] = std::max(maxRetry[step], retry);
                if (retry == 0 && before.count(step))
                    before[step]();
            }
        }
        return false;
    }
    std::map<int, int> maxRetry;
    std::map<int, std::function<void()>> before;
};
}  // namespace

TEST_F(RssQueries, UdpBusyGateGivesUpWithTwo) {
    StartUdp();
    fs::create_directories(d0 / "EMPTY");
    Calls c;
    // Someone else's listing runs: the step that would list the entered directory never gets
    // the link and gives up after its 100 tries. That listing ends when the query's way back
    // to the parent (step 7) begins.
    StepWatch watch;
    watch.before[7] = [&] { layer->SetListReaderActive(17, false); };
    layer->SetListReaderActive(17, true);
    ASSERT_EQ(AskRSSDeleteDir(17, 0, "EMPTY", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1, 20000));
    layer->SetListReaderActive(17, false);
    EXPECT_EQ(watch.maxRetry[4], 100);
    EXPECT_EQ(c.Last().cmd, 0x19);
    EXPECT_EQ(c.Last().ans.FAnsCode, 2);
    EXPECT_EQ(c.Last().ans.FAnsLen, 0);
    EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x4A, 0x4A}));
    EXPECT_TRUE(fs::exists(d0 / "EMPTY"));
    EXPECT_EQ(set->Drives().CurrentDirText(0), "\\");
}

TEST_F(RssQueries, UdpHeaderRead) {
    StartUdp();
    const Bytes content = Pattern(700, 5);
    WriteFile(d0 / "REC.ZDB", content);
    Calls c;
    uint8_t header[256];
    int got = -1;
    c.inside = [&](int r, int, const TRSSAnswer&) { got = GetRSSZDBHeader(r, header); };
    ASSERT_EQ(AskRSSZDBHeader(17, 0, "rec.zdb", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().cmd, 0x17);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(0, std::memcmp(header, content.data(), 256));
    EXPECT_EQ(Commands(*set), (std::vector<uint16_t>{0x14, 0x17, 0x15}));
    EXPECT_TRUE(set->Drives().OpenHandles().empty());

    // A failing read still closes the handle; the read's failure is what the caller hears.
    set->FailNext(0x17, 26);
    ASSERT_EQ(AskRSSZDBHeader(17, 0, "rec.zdb", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(2));
    EXPECT_EQ(c.Last().cmd, 0x17);
    EXPECT_EQ(c.Last().ans.FAnsCode, 26);
    EXPECT_TRUE(set->Drives().OpenHandles().empty());
    EXPECT_EQ(set->Executed(0x15), 2);

    // A file that is not there: the open's answer.
    ASSERT_EQ(AskRSSZDBHeader(17, 0, "none.zdb", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(3));
    EXPECT_EQ(c.Last().cmd, 0x14);
    EXPECT_EQ(c.Last().ans.FAnsCode, 17);
}

TEST_F(RssQueries, TcpListingAndOpen) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    set = MakeSet(21);
    const fs::path drive = set->Drives().DrivePath(0);
    FillSub(drive);
    set->SetListPageEntries(3);
    simrec::SimTcpCommandServer server(rec, *set);
    ConnectTcp(rec);
    Calls c;
    EnterSub(21, c);
    TRSSFileList l;
    EXPECT_EQ(List(21, true, c, l), 0);
    EXPECT_EQ(Names(l), kSubNames);

    // An open past a stale handle that holds the file.
    ASSERT_EQ(set->Drives().OpenStale(0, "F3.ZDB", true, 4), 4);
    set->ClearHistory();
    uint16_t h = 0;
    uint32_t size = 0;
    c.inside = [&](int r, int, const TRSSAnswer&) { GetRSSOpenFile(r, h, size); };
    const size_t n = c.list.size();
    // The listing's last answer may still be winding up on the TCP route: wait for the link
    // as every caller does.
    ASSERT_TRUE(Pump([&] { return AskRSSConnectorStatus(21, 0) == rsOk; }));
    ASSERT_EQ(AskRSSOpenFile(21, 0, "F3.ZDB", 0, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(n + 1));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(size, 103u);
    EXPECT_EQ(Closes(*set), (std::vector<uint16_t>{14, 4}));
    EXPECT_EQ(set->Drives().OpenHandles(), (std::vector<uint16_t>{h}));
}

#include "test_rss_queries.moc"
