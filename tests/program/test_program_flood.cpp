// The program as a user starts it, offscreen in the test's namespace, while strangers flood
// its TCP command port: one connection that announces 2,000 numbers 2 ms apart, and thirty
// connections that each announce a number the settings do not know and stay open. A
// genuine recorder (a number of the settings' station table) calls in during the flood: it
// must be heard at once and keep getting its keepalive answers, the strangers must open no
// more than a bounded number of pages, and the program must not grow without bound.
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/support/program_run.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {
// The bound on the program's growth. Under AddressSanitizer every free waits in a quarantine of
// up to 256 MB before it is reused, so growth there measures the sanitizer, not the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kGrowthBoundKb = 400 * 1024;
#else
constexpr long kGrowthBoundKb = 100 * 1024;
#endif

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr const char* kPc = "10.0.0.1";
// The settings' only station: number 1 at its default address.
constexpr uint16_t kGenuine = 1;
constexpr const char* kGenuineAddr = "10.0.0.200";
// What the program may open for numbers it does not know.
constexpr int kUnknownPageBound = 16;

long MsSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The genuine recorder: it calls in, announces itself and sends a keepalive every second.
class TGenuine {
public:
    TGenuine() : rec_(kGenuineAddr, kGenuine) {}
    ~TGenuine() { Stop(); }
    // Calls in; returns the ms from the call to the first keepalive answer, -1 without one
    // within the limit.
    long CallIn(int limitMs) {
        const auto start = Clock::now();
        if (!WaitFor([&] { return rec_.Connect(kPc); }, limitMs))
            return -1;
        if (!rec_.Announce())
            return -1;
        thread_ = std::thread([this] {
            while (!stop_) {
                rec_.SendKeepalive();
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        if (!WaitFor([&] { return rec_.KeepaliveReplies() > 0; }, limitMs))
            return -1;
        return MsSince(start);
    }
    int Replies() const { return rec_.KeepaliveReplies(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    simrec::SimRecorderTcp rec_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ProgramFlood : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        static int n = 0;
        tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/flood" + QString::number(++n);
        QDir().mkpath(tmp);
        prog = CopyProgram(tmp, QStringLiteral(ZELVO41_EXE));
        ASSERT_TRUE(QFile::exists(prog + "/zelvo41"));
        // The PC panel shows a data folder of its own, not the program's folder, where the
        // trace grows with every announcement.
        QDir().mkpath(tmp + "/data");
        {
            QSettings ini(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko/ZELVO_41.ini",
                          QSettings::IniFormat);
            ini.setValue("Data/Folder", tmp + "/data/");
            ini.setValue("Data/CurrentFolder", tmp + "/data/");
        }
        ASSERT_NO_FATAL_FAILURE(Launch(program, tmp, prog, {"1"}));
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    // The genuine recorder's keepalive answers over three consecutive 10-second windows
    // while the flood goes on, and the largest resident size seen meanwhile.
    void WatchWindows(TGenuine& genuine, std::vector<int>& perWindow, long& maxKb) {
        int last = genuine.Replies();
        for (int w = 0; w < 3; ++w) {
            const auto start = Clock::now();
            while (MsSince(start) < 10000) {
                maxKb = std::max(maxKb, ResidentKb(program.processId()));
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            const int now = genuine.Replies();
            perWindow.push_back(now - last);
            last = now;
        }
    }
    int PagesOpened() { return static_cast<int>(ProgramTrace(TraceDir()).count("TZelvo41Form.CreatePage:")); }

    QString tmp, prog;
    QProcess program;
};

TEST_F(ProgramFlood, OneConnectionAnnouncingTwoThousandNumbers) {
    simrec::SimRecorderTcp flooder("10.0.0.9", 0);
    ASSERT_TRUE(WaitFor([&] { return flooder.Connect(kPc); }, 15000)) << "no listening command port";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long baseKb = ResidentKb(program.processId());
    ASSERT_GT(baseKb, 0);

    const long guiCpuBefore = CpuMs(program.processId(), program.processId());
    std::atomic<bool> floodDone{false};
    std::thread flood([&] {
        for (int i = 0; i < 2000; ++i) {
            flooder.Send(simrec::tcpwire::Announce(static_cast<uint16_t>(2000 + i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        floodDone = true;
    });
    // The GUI thread's time for the announcements: from the flood's start until a second
    // after its last one (the pages the bound lets open included).
    long guiCpuFlood = -1;
    std::thread watchFlood([&] {
        while (!floodDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        guiCpuFlood = CpuMs(program.processId(), program.processId()) - guiCpuBefore;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TGenuine genuine;
    const long heard = genuine.CallIn(10000);
    std::vector<int> windows;
    long maxKb = baseKb;
    if (heard >= 0)
        WatchWindows(genuine, windows, maxKb);
    flood.join();
    watchFlood.join();
    EXPECT_TRUE(floodDone);
    // The GUI thread's time for all of it: the announcements, the pages the bound let
    // open, the genuine recorder's page and half a minute of their polling.
    const long guiCpu = CpuMs(program.processId(), program.processId()) - guiCpuBefore;
    std::printf("heard after %ld ms, answers per window", heard);
    for (int w : windows)
        std::printf(" %d", w);
    std::printf(", memory %+ld KiB, GUI thread %ld ms for the flood, %ld ms in all\n", maxKb - baseKb, guiCpuFlood,
                guiCpu);
    ASSERT_GE(heard, 0) << "the genuine recorder was never answered";
    EXPECT_LT(heard, 2000);
    for (size_t w = 0; w < windows.size(); ++w)
        EXPECT_GE(windows[w], 5) << "window " << w;
    EXPECT_LT(maxKb - baseKb, kGrowthBoundKb) << "from " << baseKb << " KiB to " << maxKb << " KiB";
    // The strangers' numbers opened no more than the bound of pages; the genuine one its own.
    EXPECT_LE(PagesOpened(), kUnknownPageBound + 1);
    EXPECT_TRUE(ProgramTrace(TraceDir()).contains("TZelvo41Form.CreatePage: страница РСС 1\r\n"));
    genuine.Stop();
    ASSERT_NO_FATAL_FAILURE(Terminate(program, 5000));
}

TEST_F(ProgramFlood, ThirtyStrangersHoldingTheirConnections) {
    std::vector<std::unique_ptr<simrec::SimRecorderTcp>> strangers;
    for (int i = 0; i < 30; ++i) {
        strangers.push_back(std::make_unique<simrec::SimRecorderTcp>("10.0.0." + std::to_string(100 + i),
                                                                     static_cast<uint16_t>(3000 + i)));
        ASSERT_TRUE(WaitFor([&] { return strangers.back()->Connect(kPc); }, 15000)) << "stranger " << i;
        ASSERT_TRUE(strangers.back()->Announce());
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long baseKb = ResidentKb(program.processId());
    ASSERT_GT(baseKb, 0);

    TGenuine genuine;
    const long heard = genuine.CallIn(10000);
    std::vector<int> windows;
    long maxKb = baseKb;
    if (heard >= 0)
        WatchWindows(genuine, windows, maxKb);
    std::printf("heard after %ld ms, answers per window", heard);
    for (int w : windows)
        std::printf(" %d", w);
    std::printf(", memory %+ld KiB\n", maxKb - baseKb);
    ASSERT_GE(heard, 0) << "the genuine recorder was never answered";
    EXPECT_LT(heard, 2000);
    for (size_t w = 0; w < windows.size(); ++w)
        EXPECT_GE(windows[w], 5) << "window " << w;
    EXPECT_LT(maxKb - baseKb, kGrowthBoundKb) << "from " << baseKb << " KiB to " << maxKb << " KiB";
    EXPECT_LE(PagesOpened(), kUnknownPageBound + 1);
    genuine.Stop();
    ASSERT_NO_FATAL_FAILURE(Terminate(program, 5000));
}

}  // namespace
