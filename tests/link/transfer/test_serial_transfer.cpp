// File transfers over the connection window's serial line: the command layer and the
// transfers as they run over UDP, over a pseudo-terminal whose other side is the simulated
// recorder's serial side.
#include "tests/link/transfer/transfer_fixture.h"

#include <fcntl.h>
#include <stdlib.h>

namespace transfertest {
namespace {

class SerialTransfer : public CommandLayerTest {
protected:
    // Recorder 23 is configured at an address no adapter reaches: it goes over the line.
    SerialTransfer() : CommandLayerTest({{23, "192.168.50.23"}}) {}

    void SetUp() override {
        CommandLayerTest::SetUp();
        formClock = std::make_shared<TScaledClock>(1.0);
        SetTimedQuestion({});
        local = root / "pc";
        fs::create_directories(local);
    }
    void TearDown() override {
        if (set)
            set->Detach();
        rec.Stop();
        CloseLayer();
        set.reset();
        EndLink();
        EXPECT_EQ(LiveFilers(), 0);
    }
    // The line: the recorder takes the master side, the window opens the terminal side.
    void StartLine(int kind = pkCom) {
        ASSERT_NO_FATAL_FAILURE(Create());
        const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m, 0);
        ASSERT_EQ(::grantpt(m), 0);
        ASSERT_EQ(::unlockpt(m), 0);
        char name[128] = {};
        ASSERT_EQ(::ptsname_r(m, name, sizeof name), 0);
        ASSERT_TRUE(rec.StartSerialFd(m, 23));
        set = std::make_unique<simrec::SimCommandSet>(root / "rec23", 23);
        set->Drives().AddDrive(0, 1u << 20, 1u << 19);
        set->Attach(rec);
        TSerialLineOptions o;
        o.kind = kind;
        o.port.name = name;
        o.port.dcb.baudRate = 115200;
        ASSERT_TRUE(form->UseSerialLine(o));
    }
    bool Finish(Result& r, int status, int ms = 30000) {
        EXPECT_EQ(status, 0);
        if (status != 0)
            return false;
        const bool done = PumpEvents([&] { return r.calls > 0 && LiveFilers() == 0; }, ms);
        PumpFor(5);
        EXPECT_EQ(r.calls, 1);
        return done;
    }

    simrec::SimRecorder rec{"127.0.0.2", 32794};  // its UDP side is never started
    std::unique_ptr<simrec::SimCommandSet> set;
    fs::path local;
};

TEST_F(SerialTransfer, RecordFileBothWaysOverTheLine) {
    ASSERT_NO_FATAL_FAILURE(StartLine());
    ASSERT_EQ(form->GetTransport(23), form->SerialLine());
    // A record file of a few hundred blocks, with an odd tail.
    const Bytes content = Pattern(150 * 512 + 77, 5);
    WriteFile(set->Drives().DrivePath(0) / "R0000017.QDB", content);
    Result down;
    ASSERT_TRUE(Finish(down, ReadFileFromRSS(QPoint(), 23, 0, "R0000017.QDB",
                                             QString::fromStdString((local / "r.qdb").string()), "a", "b", down.Cb())));
    EXPECT_EQ(down.Code(), 0);
    EXPECT_EQ(ReadFile(local / "r.qdb"), content);
    EXPECT_EQ(PartFiles(local), 0);

    const Bytes up = Pattern(3 * 512 + 1, 6);
    WriteFile(local / "up.bin", up);
    Result sent;
    ASSERT_TRUE(Finish(sent, WriteFileToRSS(QPoint(), 23, 0, QString::fromStdString((local / "up.bin").string()),
                                            "UP.BIN", sent.Cb())));
    EXPECT_EQ(sent.Code(), 0);
    EXPECT_EQ(ReadFile(set->Drives().DrivePath(0) / "UP.BIN"), up);
    EXPECT_TRUE(set->Drives().OpenHandles().empty());
    // Everything went as frames: the recorder has no socket.
    EXPECT_GT(rec.SerialFramesIn(), 150u);
    // The route keeps the serial address whatever address the settings name.
    TRoutePtr route = form->SerialLine()->FindRSSTableItem(23);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->FIP.load(), 0u);
    EXPECT_EQ(route->FPort.load(), 23u);
}

TEST_F(SerialTransfer, ALineThatCannotOpenLeavesTheProgramRunning) {
    ASSERT_NO_FATAL_FAILURE(Create());
    QStringList restarts;
    SetTransportStartFailedHandler([&](const QString& e) { restarts << e; });
    TSerialLineOptions o;
    o.port.name = "/dev/zelvo-no-such-line";
    EXPECT_FALSE(form->UseSerialLine(o));
    EXPECT_EQ(form->SerialLine(), nullptr);
    EXPECT_TRUE(restarts.isEmpty());
    SetTransportStartFailedHandler({});
    // Without the line no adapter reaches the recorder.
    EXPECT_EQ(form->GetTransport(23), nullptr);
}

}  // namespace
}  // namespace transfertest
