// The download of a recorder file over the TCP data connection, against recorder 21 calling
// in from 10.0.0.6 with its command and data connections, each test in its own network
// namespace with its own adapter address 10.0.0.n. The recorder's side streams the file and
// breaks the stream in the ways a real link does.
#include "link/conn/conn_interfaces.h"
#include "link/rss/rss_command_layer.h"
#include "link/transfer/rss_tcp_reader.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/rss_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zlink;
using namespace testsupport;

namespace {

struct Outcome {
    int calls = 0;
    int cmd = -1;
    int code = 999;
};

class TcpReader : public CommandLayerTest {
protected:
    void SetUp() override {
        CommandLayerTest::SetUp();
        pcDir = root / "pc";
        fs::create_directories(pcDir);
        ASSERT_NO_FATAL_FAILURE(Create());
        rec = std::make_unique<simrec::SimRecorderTcp>("10.0.0.6", 21);
        set = std::make_unique<simrec::SimCommandSet>(root / "rec", 21);
        set->Drives().AddDrive(0, 1u << 20, 1u << 19);
        server = std::make_unique<simrec::SimTcpCommandServer>(*rec, *set);
        TRSSTCPFileReader::SetLastDataTickMs(10);
        TRSSTCPFileReader::SetStallTickMs(10);
        TRSSTCPFileReader::SetStartHook([this](TRSSTCPFileReader& r) { reader = &r; });
        ConnectTcp(*rec);
    }
    void TearDown() override {
        TRSSTCPFileReader::SetStartHook({});
        TRSSTCPFileReader::SetLastDataTickMs(1000);
        TRSSTCPFileReader::SetStallTickMs(10000);
        EXPECT_TRUE(Pump([] { return LiveFilers() == 0; }, 2000));
        SetAlarmLog(nullptr);
        server.reset();
        rec.reset();
        set.reset();
        CommandLayerTest::TearDown();
    }
    TRoutePtr Route() { return form->GetTransport(21)->FindRSSTableItem(21); }
    // A file on the recorder's drive 0 (in sub when given).
    Bytes Remote(const std::string& name, size_t n, const std::string& sub = {}) {
        fs::path d = set->Drives().DrivePath(0);
        if (!sub.empty())
            fs::create_directories(d /= sub);
        const Bytes b = Pattern(n, int(n % 251));
        WriteFile(d / name, b);
        return b;
    }
    int Start(const std::string& name, int64_t size, const fs::path& local, Outcome& out, const QString& dir = {},
              bool changeDir = false, TTCPReadRefusal* why = nullptr) {
        reader = nullptr;
        // The last command's route is free only once its callback has returned.
        Pump([] { return AskRSSConnectorStatus(21, cTCPOpenFile) != rsBusy; }, 2000);
        return AskTCPReadFileFromRSS(QPoint(), 21, 0, dir, QString::fromStdString(name),
                                     QString::fromStdString(local.string()), "c1", "c2", size, changeDir,
                                     [&out](int, int cmd, const TRSSAnswer& a) {
                                         ++out.calls;
                                         out.cmd = cmd;
                                         out.code = a.FAnsCode;
                                     },
                                     why);
    }
    bool Done(const Outcome& out, int ms = 8000) { return Pump([&] { return out.calls > 0; }, ms); }
    // Runs a download to its end, moving the window's clock on by the resume delay whenever
    // a resume waits for it (the only minutes-long wait on the way).
    bool DoneMovingTheClock(const Outcome& out, TRSSTCPFileReader* r, int resumes = 8) {
        // What the download was at when it stopped moving.
        auto stuck = [&](const char* where) {
            ADD_FAILURE() << where << ": fp=" << r->FilePos() << " resume=" << r->ResumePending()
                          << " busy=" << LinkBusy() << " data=" << DataUp() << " opens=" << server->OpenBlocks().size()
                          << " dirs=" << server->Served(cChangeDir) << " streaming=" << server->Streaming();
            return false;
        };
        for (int i = 0; i <= resumes; ++i) {
            if (!Pump([&] { return out.calls > 0 || r->ResumePending(); }, 8000))
                return stuck("no end and no resume");
            if (out.calls > 0)
                return true;
            // Time jumps only while no command waits for its answer (the answer's time-out
            // runs on the same clock).
            if (!Pump([&] { return out.calls > 0 || !LinkBusy(); }, 8000))
                return stuck("link busy");
            clock->Advance(kResumeDelayMs);
            if (!Pump([&] { return out.calls > 0 || !r->ResumePending(); }, 8000))
                return stuck("resume not taken");
        }
        return Done(out);
    }
    bool LinkBusy() { return AskRSSConnectorStatus(21, cTCPOpenFile) == rsBusy; }
    bool DataUp() { return form->DataSocketConnected(form->PageTransport(0), 21); }
    // Temporary files left in the PC folder.
    int Leftovers() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(pcDir))
            n += e.path().filename().string().front() == '.';
        return n;
    }

    fs::path pcDir;
    std::unique_ptr<simrec::SimRecorderTcp> rec;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<simrec::SimTcpCommandServer> server;
    TRSSTCPFileReader* reader = nullptr;
};

}  // namespace

TEST_F(TcpReader, WholeFilesByteExact) {
    // Close codes 29 and 0 are both a normal end; the old copy is replaced only now.
    const struct {
        size_t size;
        uint16_t close;
    } table[] = {{0, 29}, {511, 0}, {512, 29}, {513, 29}, {(1u << 20) + 1, 0}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.size);
        const Bytes content = Remote("F.ZDB", c.size);
        const fs::path local = pcDir / "f.zdb";
        WriteFile(local, Bytes(3, 1));
        simrec::StreamFaults f;
        f.closeCode = c.close;
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("F.ZDB", int64_t(c.size), local, out), 0);
        // The download's own file is preallocated to the size before the first byte.
        ASSERT_NE(reader, nullptr);
        struct stat st {};
        ASSERT_EQ(::stat(reader->TempFile().toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_size, off_t(c.size));
        EXPECT_GE(int64_t(st.st_blocks) * 512, int64_t(c.size));
        EXPECT_EQ(Route()->FTCPFileReader.Get(), reader->Link());
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.cmd, cTCPCloseFile);
        EXPECT_EQ(out.code, c.close);
        EXPECT_EQ(ReadFile(local), content);
        EXPECT_EQ(Leftovers(), 0);
        EXPECT_FALSE(Route()->FTCPFileReader.Get());
        ASSERT_TRUE(server->WaitIdle(2000));
    }
    EXPECT_EQ(server->OpenBlocks(), std::vector<uint32_t>(std::size(table), 0));
}

TEST_F(TcpReader, ExtraBytesAreClippedAndTrickleIsAwaited) {
    const Bytes content = Remote("X.ZDB", 20000);
    const fs::path local = pcDir / "x.zdb";
    simrec::StreamFaults f;
    f.extraBytes = 1500;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("X.ZDB", 20000, local, out), 0);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(ReadFile(local), content);
    ASSERT_TRUE(server->WaitIdle(2000));

    // The close message before the last 3000 bytes: the wait shows its count-down and ends
    // when they have come.
    f = {};
    f.trickleBytes = 3000;
    f.trickleMs = 200;
    server->SetStreamFaults(f);
    Outcome out2;
    ASSERT_EQ(Start("X.ZDB", 20000, local, out2), 0);
    TRSSTCPFileReader* r = reader;
    ASSERT_TRUE(Pump([&] { return out2.calls > 0 || r->WaitingForLastData(); }));
    ASSERT_TRUE(Pump([&] { return out2.calls > 0 || r->Panel().StatusText().endsWith(" sec"); }));
    ASSERT_TRUE(Done(out2));
    EXPECT_EQ(out2.code, 29);
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, ShortDataFailKeepingTheOldCopy) {
    Remote("S.ZDB", 30000);
    const fs::path local = pcDir / "s.zdb";
    const Bytes old = Pattern(77, 9);
    WriteFile(local, old);
    // The recorder says "done" after 5000 bytes and the data connection stays open: the
    // last-data wait runs out, and what came is no copy of the file.
    simrec::StreamFaults f;
    f.endEarlyAt = 5000;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("S.ZDB", 30000, local, out), 0);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, kFilerSizeMismatch);
    EXPECT_EQ(ReadFile(local), old);
    EXPECT_EQ(Leftovers(), 0);
    ASSERT_TRUE(server->WaitIdle(2000));

    // Ending early with the data connection gone finishes once a second has brought nothing
    // (the rest might come on a connection not yet accepted), the same way.
    f.endEarlyAt = 7000;
    f.dropDataAtEnd = true;
    server->SetStreamFaults(f);
    f.dropDataAtEnd = false;
    Outcome out2;
    ASSERT_EQ(Start("S.ZDB", 30000, local, out2), 0);
    ASSERT_TRUE(Done(out2));
    EXPECT_EQ(out2.code, kFilerSizeMismatch);
    EXPECT_EQ(ReadFile(local), old);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, OpenAnswerThatMisstatesTheStreamFailsKeepingTheOldCopy) {
    // The caller knows the file's true size; the recorder's open answer says 3000 bytes less
    // (the stream then runs past it) or more (the stream ends short of it). Every byte up to
    // the caller's size is kept, and the file never passes as whole.
    Remote("M.ZDB", 30000);
    const fs::path local = pcDir / "m.zdb";
    const Bytes old = Pattern(91, 4);
    WriteFile(local, old);
    for (const int64_t delta : {-3000, 3000}) {
        SCOPED_TRACE(delta);
        simrec::StreamFaults f;
        f.answerSizeDelta = delta;
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("M.ZDB", 30000, local, out), 0);
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, kFilerSizeMismatch);
        EXPECT_EQ(ReadFile(local), old);
        EXPECT_EQ(Leftovers(), 0);
        ASSERT_TRUE(server->WaitIdle(2000));
    }
}

TEST_F(TcpReader, TrickleBelowTheFloorEndsWithinTheStallPeriod) {
    // One byte at a time, each taken as a second of the window's clock: a trickle of about a
    // byte a second ends after the stall period (and one check) with "not delivered" and the
    // old copy; 64 bytes a second is above the floor and keeps going past it.
    struct Case {
        size_t chunk;
        bool ends;
    };
    for (const Case c : {Case{1, true}, Case{64, false}}) {
        SCOPED_TRACE(c.chunk);
        Remote("T.ZDB", 200000);
        const fs::path local = pcDir / "t.zdb";
        const Bytes old = Pattern(33, 8);
        WriteFile(local, old);
        simrec::StreamFaults f;
        f.chunk = c.chunk;
        f.chunkPauseMs = 15;
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("T.ZDB", 200000, local, out), 0);
        TRSSTCPFileReader* r = reader;
        // The open answer has come before the clock moves (its time-out runs on it too).
        ASSERT_TRUE(Pump([&] { return !LinkBusy() && r->FilePos() > 0; }));
        const double start = clock->NowMs();
        int64_t pos = r->FilePos();
        for (int s = 0; s < 700 && out.calls == 0; ++s) {
            ASSERT_TRUE(Pump([&] { return out.calls > 0 || r->FilePos() >= pos + int64_t(c.chunk); }, 4000));
            if (out.calls > 0)
                break;
            pos = r->FilePos();
            clock->Advance(1000);
            // The stall check (every 10 ms here) sees the new time.
            Pump([&] { return out.calls > 0; }, 12);
        }
        // The clock stands still once the download has ended.
        const double endedAfter = clock->NowMs() - start;
        if (c.ends) {
            ASSERT_TRUE(Done(out));
            EXPECT_EQ(out.code, kAnsNotDelivered);
            EXPECT_GT(endedAfter, kStallLimitMs);
            EXPECT_LE(endedAfter, kStallLimitMs + 10000);
            EXPECT_EQ(ReadFile(local), old);
            EXPECT_EQ(Leftovers(), 0);
        } else {
            EXPECT_EQ(out.calls, 0);
            r->Panel().PressCancel();
            ASSERT_TRUE(Done(out));
            EXPECT_EQ(out.code, kFilerCancelled);
        }
        server->SetStreamFaults({});
        ASSERT_TRUE(server->WaitIdle(4000));
        ASSERT_TRUE(Pump([&] { return !LinkBusy(); }));
    }
}

TEST_F(TcpReader, CloseWithAnErrorCodeFails) {
    Remote("E.ZDB", 9000);
    const fs::path local = pcDir / "e.zdb";
    for (uint16_t code : {16, 23}) {
        SCOPED_TRACE(code);
        simrec::StreamFaults f;
        f.closeCode = code;
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("E.ZDB", 9000, local, out), 0);
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, code);
        EXPECT_FALSE(fs::exists(local));
        EXPECT_EQ(Leftovers(), 0);
        ASSERT_TRUE(server->WaitIdle(2000));
    }
    // A file the recorder does not have: its answer is the outcome, nothing is left.
    Outcome out;
    ASSERT_EQ(Start("NONE.ZDB", 10, local, out), 0);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 17);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, DataConnectionDropResumesAtTheLastWholeBlock) {
    const Bytes content = Remote("D.ZDB", 300000);
    const fs::path local = pcDir / "d.zdb";
    simrec::StreamFaults f;
    f.dropDataAt = 100100;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("D.ZDB", 300000, local, out), 0);
    TRSSTCPFileReader* r = reader;
    // The stream stops at the drop; the recorder calls the data port again.
    ASSERT_TRUE(Pump([&] {
        return r->FilePos() == 100100 && !server->Streaming() && rec->DataConnected() && r->ResumePending();
    }));
    PumpFor(400);
    EXPECT_EQ(out.calls, 0);
    // The connection window's resume comes 150 s after the drop, on its clock.
    clock->Advance(kResumeDelayMs);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(server->OpenBlocks(), (std::vector<uint32_t>{0, 100100 / 512}));
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, CommandReconnectChangesDirectoryAndReopens) {
    // In a subdirectory, and in the root (where ".." has nowhere to go).
    const struct {
        std::string dir;
    } table[] = {{"SUB"}, {""}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.dir);
        const Bytes content = Remote("C.ZDB", 200000, c.dir);
        const fs::path local = pcDir / "c.zdb";
        simrec::StreamFaults f;
        f.dropCommandAt = 70003;
        server->SetStreamFaults(f);
        const int dirs = server->Served(cChangeDir);
        const size_t opens = server->OpenBlocks().size();
        Outcome out;
        ASSERT_EQ(Start("C.ZDB", 200000, local, out, QString::fromStdString(c.dir), true), 0);
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, 29);
        EXPECT_EQ(ReadFile(local), content);
        // Into the directory before the first open and again after the reconnect.
        EXPECT_EQ(server->Served(cChangeDir), dirs + 2);
        const auto blocks = server->OpenBlocks();
        ASSERT_EQ(blocks.size(), opens + 2);
        EXPECT_EQ(blocks[opens], 0u);
        EXPECT_EQ(blocks[opens + 1], 70003u / 512);
        EXPECT_EQ(Leftovers(), 0);
        ASSERT_TRUE(server->WaitIdle(2000));
        if (!c.dir.empty())
            set->Drives().ChangeDir(0, "..");
    }
}

TEST_F(TcpReader, AnswerTwentySevenRunsTheApplicationCheck) {
    EventLog log;
    SetAlarmLog(&log);
    const Bytes content = Remote("A.ZDB", 5000);
    const fs::path local = pcDir / "a.zdb";
    const struct {
        const char* what;
        int refusals;
        uint16_t app;
        int code;
        size_t opens;
    } table[] = {
        {"free: one more open", 1, 0, 29, 2},
        {"still refused", 2, 0, 27, 2},
        {"a recording holds it", 1, 2, 27, 1},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const uint8_t start[] = {14, 0, 0, 0, uint8_t(c.app), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        set->Execute(0x43, start, sizeof start);
        ASSERT_EQ(set->RunningApp(), c.app);
        simrec::StreamFaults f;
        f.answer27 = c.refusals;
        server->SetStreamFaults(f);
        const size_t opens = server->OpenBlocks().size();
        const int checks = server->Served(cAppStatus);
        const size_t events = log.events.size();
        fs::remove(local);
        Outcome out;
        ASSERT_EQ(Start("A.ZDB", 5000, local, out), 0);
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(server->Served(cAppStatus), checks + 1);
        EXPECT_EQ(server->OpenBlocks().size(), opens + c.opens);
        EXPECT_EQ(server->Served(cSeekFile), 0);
        EXPECT_EQ(log.events.size(), events + (c.app ? 1 : 0));
        if (c.code == 29)
            EXPECT_EQ(ReadFile(local), content);
        else
            EXPECT_FALSE(fs::exists(local));
        EXPECT_EQ(Leftovers(), 0);
        ASSERT_TRUE(server->WaitIdle(2000));
    }
}

TEST_F(TcpReader, CancelStopsTheStream) {
    Remote("K.ZDB", 400000);
    const fs::path local = pcDir / "k.zdb";
    const Bytes old = Pattern(40, 4);
    WriteFile(local, old);
    simrec::StreamFaults f;
    f.chunkPauseMs = 10;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("K.ZDB", 400000, local, out), 0);
    TRSSTCPFileReader* r = reader;
    ASSERT_TRUE(Pump([&] { return r->FilePos() > 20000; }));
    // The data thread's progress reaches the panel in the GUI thread.
    ASSERT_TRUE(Pump([&] { return r->Panel().Position() > 0; }));
    r->Panel().PressCancel();
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.cmd, cTCPCloseFile);
    EXPECT_EQ(server->Served(cTCPCloseFile), 1);
    EXPECT_TRUE(server->WaitIdle(2000));
    EXPECT_LT(server->BytesStreamed(), 400000);
    EXPECT_EQ(ReadFile(local), old);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, ChunksOfAnOlderDataConnectionAreDiscarded) {
    // The recorder answers the opens but streams nothing: the chunks are handed in as the
    // connection window hands them, named by their connections' accept serials. One thread
    // delivers both, as a server slave that accepted the newer after the older had gone.
    const Bytes content = Pattern(1500, 6);
    std::mutex m;
    std::vector<uint32_t> blocks;
    server->SetHook([&](uint16_t code, const Bytes& msg) -> std::optional<simrec::SimAnswer> {
        if (code != cTCPOpenFile)
            return std::nullopt;
        {
            std::lock_guard lock(m);
            blocks.push_back(uint32_t(msg[18] | msg[19] << 8 | msg[20] << 16 | msg[21] << 24));
        }
        simrec::SimAnswer a;
        a.data = {5, 0, uint8_t(1500 & 0xFF), uint8_t(1500 >> 8), 0, 0};
        return a;
    });
    const fs::path local = pcDir / "o.zdb";
    Outcome out;
    ASSERT_EQ(Start("O.ZDB", 1500, local, out), 0);
    auto link = reader->Link();
    TRSSTCPFileReader* r = reader;
    ASSERT_TRUE(Pump([&] { return server->Served(cTCPOpenFile) == 1; }));
    PumpFor(50);
    auto write = [&](uint64_t conn, Bytes b) { link->FileWriteHandler(21, nullptr, conn, b.data(), int(b.size())); };
    const uint64_t older = 1001, newer = 1002;
    write(older, Bytes(content.begin(), content.begin() + 1000));
    EXPECT_EQ(r->FilePos(), 1000);
    // A re-open goes back to block 1; what the older connection still delivers is not its.
    link->FileReconnectHandler();
    ASSERT_TRUE(Pump([&] { return server->Served(cTCPOpenFile) == 2; }));
    PumpFor(50);
    EXPECT_EQ(r->FilePos(), 512);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(blocks, (std::vector<uint32_t>{0, 1}));
    }
    write(older, Bytes(600, 0xAB));
    EXPECT_EQ(r->FilePos(), 512);
    write(newer, Bytes(content.begin() + 512, content.end()));
    write(older, Bytes(100, 0xCD));
    EXPECT_EQ(r->FilePos(), 1500);
    ASSERT_TRUE(rec->Send(simrec::tcpwire::Message(0x1015, simrec::tcpwire::Words({29}))));
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(ReadFile(local), content);
}

TEST_F(TcpReader, RefusalsReturnThreeWithoutCallback) {
    Remote("R.ZDB", 100);
    const fs::path local = pcDir / "r.zdb";
    Outcome out;
    TTCPReadRefusal why = TTCPReadRefusal::none;
    EXPECT_EQ(Start("R.ZDB", int64_t(1) << 60, local, out, {}, false, &why), 3);
    EXPECT_EQ(why, TTCPReadRefusal::noSpace);
    // Recorder 17 has no TCP route.
    why = TTCPReadRefusal::none;
    EXPECT_EQ(AskTCPReadFileFromRSS(QPoint(), 17, 0, {}, "R.ZDB", QString::fromStdString(local.string()), "", "", 100,
                                    false, [&](int, int, const TRSSAnswer&) { ++out.calls; }, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::noRoute);
    // A destination folder that does not exist: no file to preallocate.
    why = TTCPReadRefusal::none;
    EXPECT_EQ(Start("R.ZDB", 100, pcDir / "none" / "r.zdb", out, {}, false, &why), 3);
    EXPECT_NE(why, TTCPReadRefusal::none);
    PumpFor(100);
    EXPECT_EQ(out.calls, 0);
    EXPECT_EQ(Leftovers(), 0);
    EXPECT_FALSE(Route()->FTCPFileReader.Get());
    EXPECT_EQ(server->OpenBlocks().size(), 0u);
}

namespace {
// A data port with one slave: a connection that follows another is accepted by the same
// thread, the one that delivered the older connection's chunks.
class TcpReaderOneDataSlave : public TcpReader {
protected:
    void SetUp() override {
        dataSlaves = 1;
        TcpReader::SetUp();
        ASSERT_EQ(form->PageTransport(0)->DataSocket()->SlaveCount(), 1);
    }
};
}  // namespace

TEST_F(TcpReaderOneDataSlave, EmptyComebackClosedBySupervisionStillResumesAfter150s) {
    const Bytes content = Remote("V.ZDB", 260000);
    const fs::path local = pcDir / "v.zdb";
    simrec::StreamFaults f;
    f.dropDataAt = 90000;
    f.redialMs = 0;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("V.ZDB", 260000, local, out), 0);
    TRSSTCPFileReader* r = reader;
    auto link = r->Link();
    // Cut mid-stream; the data connection comes back at once and carries nothing.
    ASSERT_TRUE(Pump([&] { return r->ResumePending() && DataUp() && link->LastDataBlockTime() < 0; }));
    EXPECT_EQ(r->FilePos(), 90000);
    form->ZeroMsgTimerTick();  // the supervision starts timing the silent connection
    clock->Advance(101000);
    form->ZeroMsgTimerTick();
    ASSERT_TRUE(rec->WaitDataClosedByPeer(3000));
    // The recorder calls again at its next round; with one slave, the close has been handled
    // once the new connection is up.
    rec->DropData();
    ASSERT_TRUE(rec->ConnectData(pc));
    ASSERT_TRUE(Pump([&] { return DataUp() && link->LastDataBlockTime() < 0; }));
    EXPECT_TRUE(r->ResumePending());
    EXPECT_EQ(server->OpenBlocks().size(), 1u);
    EXPECT_EQ(out.calls, 0);
    // 150 s after the first loss the resume comes, and the stream goes on on the new connection.
    clock->Advance(kResumeDelayMs - 101000);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(server->OpenBlocks(), (std::vector<uint32_t>{0, 90000 / 512}));
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReaderOneDataSlave, ReconnectAcceptedByTheSameSlaveIsHeard) {
    // Both connections dropped mid-stream; the recorder calls back and announces itself, and
    // the new data connection is accepted by the slave that carried the old one.
    const Bytes content = Remote("W.ZDB", 180000);
    const fs::path local = pcDir / "w.zdb";
    simrec::StreamFaults f;
    f.dropCommandAt = 61000;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("W.ZDB", 180000, local, out), 0);
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(server->OpenBlocks(), (std::vector<uint32_t>{0, 61000 / 512}));
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReaderOneDataSlave, TwentyDownloadsWithDropsAtRandomPointsAreByteExact) {
    std::mt19937 rng(20261229);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const size_t size = std::uniform_int_distribution<size_t>(2000, 300000)(rng);
        const Bytes content = Remote("R.ZDB", size);
        const fs::path local = pcDir / "r.zdb";
        WriteFile(local, Pattern(100, 1));
        auto at = [&] { return int64_t(std::uniform_int_distribution<size_t>(1, size - 1)(rng)); };
        simrec::StreamFaults f;
        f.chunk = std::uniform_int_distribution<size_t>(700, 9000)(rng);
        const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
        // The data connection alone (back at once, a little later, or only with the resume),
        // both connections, or the data and later both.
        if (kind != 1) {
            f.dropDataAt = at();
            f.redialMs = std::array<int, 3>{0, 20, -1}[size_t(run % 3)];
        }
        if (kind == 1 || kind == 3)
            f.dropCommandAt = kind == 3 ? std::max<int64_t>(f.dropDataAt + 1, at()) : at();
        if (f.dropCommandAt >= int64_t(size))
            f.dropCommandAt = -1;
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("R.ZDB", int64_t(size), local, out), 0);
        ASSERT_TRUE(DoneMovingTheClock(out, reader));
        EXPECT_EQ(out.code, 29);
        EXPECT_EQ(ReadFile(local), content);
        EXPECT_EQ(Leftovers(), 0);
        ASSERT_TRUE(server->WaitIdle(2000));
        ASSERT_TRUE(Pump([&] { return rec->Connected(); }));
    }
}

TEST_F(TcpReader, DataThatNeverComeBackEndTheDownloadWithinTheBound) {
    // After the drop the recorder answers the re-open and sends nothing, or answers nothing
    // at all (the re-open then waits for an answer that never comes).
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        Remote("N.ZDB", 200000);
        const fs::path local = pcDir / "n.zdb";
        const Bytes old = Pattern(55, 3);
        WriteFile(local, old);
        simrec::StreamFaults f;
        f.dropDataAt = 40000;
        f.redialMs = -1;
        server->SetStreamFaults(f);
        const int closes = server->Served(cTCPCloseFile);
        const size_t opens = server->OpenBlocks().size();
        Outcome out;
        ASSERT_EQ(Start("N.ZDB", 200000, local, out), 0);
        TRSSTCPFileReader* r = reader;
        ASSERT_TRUE(Pump([&] { return r->ResumePending(); }));
        f = {};
        f.silentStreams = 100;
        server->SetStreamFaults(f);
        server->SetSilent(silent);
        clock->Advance(kResumeDelayMs);
        ASSERT_TRUE(Pump([&] { return server->OpenBlocks().size() == opens + 2 && (silent || !LinkBusy()); }));
        // The last byte came at the drop: the bound runs from there.
        clock->Advance(kStallLimitMs - kResumeDelayMs - 1000);
        EXPECT_EQ(out.calls, 0);
        EXPECT_EQ(server->Served(cTCPCloseFile), closes);
        clock->Advance(2000);
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, kAnsNotDelivered);
        // A recorder that answers is told to stop (one that does not still holds the link with
        // the unanswered re-open); the old copy stays, nothing is left.
        if (!silent) {
            EXPECT_TRUE(Pump([&] { return server->Served(cTCPCloseFile) == closes + 1; }));
        }
        EXPECT_EQ(ReadFile(local), old);
        EXPECT_EQ(Leftovers(), 0);
        EXPECT_FALSE(Route()->FTCPFileReader.Get());
        server->SetSilent(false);
        server->SetStreamFaults({});
        ASSERT_TRUE(Pump([&] { return !LinkBusy(); }));
    }
}

TEST_F(TcpReader, StaleHandleOnTheFileIsSweptBeforeTheStream) {
    EventLog log;
    SetAlarmLog(&log);
    const Bytes content = Remote("H.ZDB", 70000);
    const fs::path local = pcDir / "h.zdb";
    // A handle left open for writing (a cut connection leaves one) holds the file: before the
    // first open, and before the re-open after a drop.
    for (const bool atResume : {false, true}) {
        SCOPED_TRACE(atResume);
        const size_t opens = server->OpenBlocks().size();
        const int checks = server->Served(cAppStatus);
        simrec::StreamFaults f;
        if (atResume) {
            f.dropDataAt = 30000;
            f.redialMs = -1;
        } else {
            ASSERT_EQ(set->Drives().OpenStale(0, "H.ZDB", true, 4), 4);
        }
        server->SetStreamFaults(f);
        Outcome out;
        ASSERT_EQ(Start("H.ZDB", 70000, local, out), 0);
        if (atResume) {
            TRSSTCPFileReader* r = reader;
            ASSERT_TRUE(Pump([&] { return r->ResumePending() && !server->Streaming() && !LinkBusy(); }));
            ASSERT_EQ(set->Drives().OpenStale(0, "H.ZDB", true, 9), 9);
            clock->Advance(kResumeDelayMs);
        }
        ASSERT_TRUE(Done(out));
        EXPECT_EQ(out.code, 29);
        EXPECT_EQ(ReadFile(local), content);
        EXPECT_EQ(server->Served(cAppStatus), checks + 1);
        const auto blocks = server->OpenBlocks();
        const uint32_t at = atResume ? 30000 / 512 : 0;
        ASSERT_EQ(blocks.size(), opens + (atResume ? 3 : 2));
        EXPECT_EQ(blocks[blocks.size() - 2], at);
        EXPECT_EQ(blocks.back(), at);
        EXPECT_TRUE(log.events.empty());
        ASSERT_TRUE(server->WaitIdle(2000));
        EXPECT_TRUE(set->Drives().OpenHandles().empty());
        EXPECT_EQ(Leftovers(), 0);
    }
}

TEST_F(TcpReader, KilledDownloadsTemporaryGoesWithTheNextDownload) {
    const Bytes content = Remote("K.ZDB", 150000);
    const fs::path local = pcDir / "k.zdb";
    // What a killed download of k.zdb leaves (preallocated to the whole size), and what is
    // not such a leftover: another destination's, names of another form, and the temporary
    // of a download still running in another program (it holds its lock).
    const fs::path killed = pcDir / ".k.zdb.Qw3rTy.part";
    WriteFile(killed, Bytes(150000, 0));
    const std::vector<fs::path> others = {pcDir / ".kk.zdb.Qw3rTy.part", pcDir / ".k.zdb.Qw3rT.part",
                                          pcDir / ".k.zdb.part", pcDir / "k.zdb.Qw3rTy.part",
                                          pcDir / ".k.zdb.Qw-rTy.part"};
    for (const auto& o : others)
        WriteFile(o, Bytes(10, 1));
    const fs::path running = pcDir / ".k.zdb.Run123.part";
    WriteFile(running, Bytes(10, 2));
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Outcome out;
    ASSERT_EQ(Start("K.ZDB", 150000, local, out), 0);
    EXPECT_FALSE(fs::exists(killed));
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(ReadFile(local), content);
    for (const auto& o : others)
        EXPECT_TRUE(fs::exists(o)) << o;
    EXPECT_TRUE(fs::exists(running));
    ::close(held);
    for (const auto& o : others)
        fs::remove(o);
    fs::remove(running);
    EXPECT_EQ(Leftovers(), 0);
    ASSERT_TRUE(server->WaitIdle(2000));

    // A download of the same destination running in this program keeps its temporary when
    // another starts: a block download of the file while the stream is under way.
    simrec::StreamFaults f;
    f.chunkPauseMs = 5;
    server->SetStreamFaults(f);
    Outcome first;
    ASSERT_EQ(Start("K.ZDB", 150000, local, first), 0);
    TRSSTCPFileReader* r = reader;
    const QString temp = r->TempFile();
    ASSERT_TRUE(Pump([&] { return r->FilePos() > 0 && !LinkBusy(); }));
    Outcome second;
    ASSERT_EQ(ReadFileFromRSS(QPoint(), 21, 0, "K.ZDB", QString::fromStdString(local.string()), "a", "b",
                              [&](int, int cmd, const TRSSAnswer& a) {
                                  ++second.calls;
                                  second.cmd = cmd;
                                  second.code = a.FAnsCode;
                              }), rsOk);
    EXPECT_TRUE(fs::exists(temp.toStdString()));
    ASSERT_TRUE(Done(first, 20000));
    ASSERT_TRUE(Done(second, 20000));
    EXPECT_EQ(first.code, 29);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TcpReader, ReconnectWhileTheOpenWaitsResumes) {
    // The recorder calls in anew while the open waits for its answer: the announcement ends
    // the open ("not delivered") and resumes the download, which is no failure.
    const Bytes content = Remote("P.ZDB", 90000);
    const fs::path local = pcDir / "p.zdb";
    // The first open is taken and not answered; the first command after it (the change of
    // directory after the reconnect) finds the recorder answering again.
    server->SetSilent(true);
    server->SetHook([&](uint16_t code, const Bytes&) -> std::optional<simrec::SimAnswer> {
        if (code != cTCPOpenFile)
            server->SetSilent(false);
        return std::nullopt;
    });
    Outcome out;
    ASSERT_EQ(Start("P.ZDB", 90000, local, out), 0);
    ASSERT_TRUE(Pump([&] { return server->Served(cTCPOpenFile) == 1; }));
    ASSERT_TRUE(rec->Reconnect());
    ASSERT_TRUE(rec->Announce(1));
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(server->Served(cChangeDir), 1);
    EXPECT_EQ(server->OpenBlocks(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(Leftovers(), 0);
    server->SetHook({});
}

namespace {
struct NoCall : IResumeCall {
    void Cancel() override {}
};
}  // namespace

TEST_F(TcpReader, LateResumeLeavesAStreamThatCameBackAlone) {
    // Both connections drop and the announcement resumes at once; the report of the old
    // data connection's end comes late and schedules the resume after a loss as well. When
    // it is due the stream runs again: a re-open would cut it, so none is sent.
    const Bytes content = Remote("L.ZDB", 200000);
    const fs::path local = pcDir / "l.zdb";
    simrec::StreamFaults f;
    f.dropCommandAt = 30000;
    f.chunk = 1024;
    f.chunkPauseMs = 5;
    server->SetStreamFaults(f);
    Outcome out;
    ASSERT_EQ(Start("L.ZDB", 200000, local, out), 0);
    TRSSTCPFileReader* r = reader;
    auto link = r->Link();
    ASSERT_TRUE(Pump([&] { return server->OpenBlocks().size() == 2 && r->FilePos() > 40000; }));
    // As the connection window does for a loss while data are missing.
    link->SetChangeDirFirst(false);
    link->KeepReconnectCall(std::make_shared<NoCall>());
    const int64_t at = r->FilePos();
    ASSERT_TRUE(Pump([&] { return r->FilePos() > at + 4096 || out.calls > 0; }));
    ASSERT_LT(r->FilePos(), 200000 - 20000);  // still streaming
    link->FileReconnectHandler();
    ASSERT_TRUE(Done(out));
    EXPECT_EQ(out.code, 29);
    EXPECT_EQ(server->OpenBlocks().size(), 2u);
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_EQ(Leftovers(), 0);
}
