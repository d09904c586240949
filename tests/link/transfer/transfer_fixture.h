#pragma once
// The transfer tests' fixture: the connection window, the command layer and the simulated
// recorder 17 over UDP (10.0.0.5) or 21 over TCP (calling in from 10.0.0.6), each test on
// its own adapter address 10.0.0.n, and what the tests read of requests and folders.
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_queries.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/rss_fixture.h"

#include <QCoreApplication>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>

namespace transfertest {

using namespace zlink;
using namespace testsupport;

struct Result {
    int calls = 0;
    bool offGui = false;  // a call came outside the GUI thread
    int rss = 0, cmd = 0;
    TRSSAnswer ans;
    TRSSAnswerCallback Cb() {
        return [this](int r, int c, const TRSSAnswer& a) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offGui = true;
            ++calls;
            rss = r;
            cmd = c;
            ans = a;
        };
    }
    int16_t Code() const { return ans.FAnsCode; }
};

// Temporary download files left in a folder.
inline int PartFiles(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".part"))
            ++n;
    return n;
}

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// The parameters of a delivered request (after parameter and data length).
struct Req {
    uint16_t cmd;
    Bytes par;
    Bytes data;
};
inline Req Parse(uint16_t cmd, const Bytes& msg) {
    Req r{cmd, {}, {}};
    if (msg.size() < 4)
        return r;
    const size_t pl = U16(msg.data()), dl = U16(msg.data() + 2);
    r.par.assign(msg.begin() + 4, msg.begin() + 4 + long(std::min(pl, msg.size() - 4)));
    if (msg.size() >= 4 + pl)
        r.data.assign(msg.begin() + 4 + long(pl), msg.begin() + 4 + long(std::min(pl + dl, msg.size() - 4)));
    return r;
}

// Runs the event loop until the condition holds or the time is up, waking for every event
// (a transfer takes one event per block; a sleeping pump would set its pace).
template <class Pred>
bool PumpEvents(Pred pred, int ms) {
    QTimer tick;
    tick.start(5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return pred();
}

class RssTransfer : public UdpRecorderTest {
protected:
    RssTransfer() : UdpRecorderTest({{17, "10.0.0.5"}, {21, "10.0.0.6"}}) {}

    void SetUp() override {
        UdpRecorderTest::SetUp();
        // Receipt waits run twenty times faster: a lost packet costs milliseconds.
        formClock = std::make_shared<TScaledClock>(20.0);
        local = root / "pc";
        fs::create_directories(local);
        SetTimedQuestion({});
        SetFilerStartHook([this](TRSSFiler& f) { started = &f; });
    }
    void TearDown() override {
        SetFilerStartHook({});
        SetTimedQuestion({});
        server.reset();
        tcp.reset();
        if (set)
            set->Detach();
        if (udp)
            udp->Stop();
        CloseLayer();
        set.reset();
        udp.reset();
        EndLink();
        EXPECT_EQ(LiveFilers(), 0);
    }
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) override {
        auto s = std::make_unique<simrec::SimCommandSet>(root / ("rec" + std::to_string(rss)), rss);
        s->Drives().AddDrive(0, 1u << 20, 1u << 19);
        s->Drives().AddDrive(1, 1u << 20, 1u << 19);
        return s;
    }
    void StartUdp() {
        ASSERT_NO_FATAL_FAILURE(UdpRecorderTest::StartUdp());
        rss = 17;
    }
    // Recorder 21 calling in over TCP.
    void StartTcp() {
        Create();
        set = MakeSet(21);
        tcp = std::make_unique<simrec::SimRecorderTcp>("10.0.0.6", 21);
        server = std::make_unique<simrec::SimTcpCommandServer>(*tcp, *set);
        ASSERT_NO_FATAL_FAILURE(ConnectTcp(*tcp));
        rss = 21;
    }
    fs::path Remote(const std::string& name, int drive = 0) { return set->Drives().DrivePath(drive) / name; }

    // Runs a transfer to its end; false when it did not start or did not end in time.
    bool Finish(Result& r, int status, int ms = 30000) {
        EXPECT_EQ(status, 0);
        if (status != 0)
            return false;
        const bool done = PumpEvents([&] { return r.calls > 0 && LiveFilers() == 0; }, ms);
        PumpFor(5);
        EXPECT_EQ(r.calls, 1);
        return done;
    }
    int Download(Result& r, const std::string& remote, const fs::path& to, int drive = 0) {
        return ReadFileFromRSS(QPoint(), rss, drive, QString::fromStdString(remote), QString::fromStdString(to.string()),
                               "a", "b", r.Cb());
    }
    int Upload(Result& r, const fs::path& from, const std::string& remote, int drive = 0) {
        return WriteFileToRSS(QPoint(), rss, drive, QString::fromStdString(from.string()),
                              QString::fromStdString(remote), r.Cb());
    }
    // Every handle the transfers opened is closed again.
    void ExpectNoOpenHandles() { EXPECT_TRUE(set->Drives().OpenHandles().empty()); }

    // Uploads and downloads each size and compares the files.
    void RoundTrips() {
        const size_t sizes[] = {0, 1, 511, 512, 513, 1000, 1001, (1u << 20) + 1};
        int seed = 0;
        for (size_t size : sizes) {
            SCOPED_TRACE("size " + std::to_string(size));
            const Bytes content = Pattern(size, ++seed);
            const std::string name = "S" + std::to_string(size) + ".BIN";
            const fs::path src = local / ("up" + std::to_string(size));
            WriteFile(src, content);
            // The peer keeps every request it served; a short list keeps it quick.
            if (udp)
                udp->ClearMessages();
            Result up;
            ASSERT_TRUE(Finish(up, Upload(up, src, name)));
            EXPECT_EQ(up.Code(), 0);
            EXPECT_EQ(ReadFile(Remote(name)), content);

            // The download replaces an older copy of another length.
            const fs::path dst = local / ("down" + std::to_string(size));
            WriteFile(dst, Pattern(700, 99));
            Result down;
            ASSERT_TRUE(Finish(down, Download(down, name, dst)));
            EXPECT_EQ(down.Code(), 0);
            EXPECT_EQ(down.rss, rss);
            EXPECT_EQ(ReadFile(dst), content);
            EXPECT_EQ(PartFiles(local), 0);
            ExpectNoOpenHandles();
        }
    }

    fs::path local;
    int rss = 0;
    TRSSFiler* started = nullptr;
    std::unique_ptr<simrec::SimRecorderTcp> tcp;
    std::unique_ptr<simrec::SimTcpCommandServer> server;
};

}  // namespace transfertest
