#pragma once
// The fixtures of the link tests that run the connection window over real sockets: the
// window on an adapter address of the test's own, the recorder command layer over it, the
// simulated recorder over UDP or calling in over TCP, and what a test collects of the
// answers and the event log.
#include "core/cmdline.h"
#include "core/lang.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/cache/answer_cache.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_manager.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "link/transport/transport_clock.h"
#include "platform/registry.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder/sim_recorder.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/support/link_fixture.h"
#include "tests/support/status_names.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The answers one test collects, in order.
struct Calls {
    struct Call {
        int rss, cmd;
        zlink::TRSSAnswer ans;
    };
    std::vector<Call> list;
    std::function<void(int, int, const zlink::TRSSAnswer&)> inside;  // runs inside the callback
    zlink::TRSSAnswerCallback Cb() {
        return [this](int rss, int cmd, const zlink::TRSSAnswer& a) {
            list.push_back({rss, cmd, a});
            if (inside)
                inside(rss, cmd, a);
        };
    }
    // Until n answers have come, and the route of the last is free again: over TCP the link
    // thread lifts the busy mark just after the callback has returned, and a test that asks
    // again at once must not meet that moment (callers wait for the link the same way).
    bool Wait(size_t n, int ms = 8000) {
        if (!Pump([&] { return list.size() >= n; }, ms))
            return false;
        Pump([&] { return zlink::AskRSSConnectorStatus(list.back().rss, 0) != zlink::rsBusy; }, 1000);
        return true;
    }
    const Call& Last() const { return list.back(); }
};

// The alarm window's event log.
struct EventLog : zlink::IAlarmLog {
    std::vector<QString> events;
    void AddLogEvent(const QString& text, bool) override { events.push_back(text); }
    void NotifyStationState(int, const std::string&, bool) override {}
};

// The configured (UDP) address of each recorder number a test uses.
using RecorderAddresses = std::map<int, std::string>;

// The connection window on the adapter address pc = 10.0.0.n, n new for every test (the last
// test's sockets may still linger on its own), with the fake clock, no saved pages and no
// command line. The trace is on when the environment variable traceVar is set.
class ConnFormTest : public ::testing::Test {
protected:
    explicit ConnFormTest(RecorderAddresses recorders = {}, const char* traceVar = "ZELVO_RSS_TRACE")
        : recorders_(std::move(recorders)), traceVar_(traceVar) {}

    void SetUp() override {
        // A test of a window may have made the GUI application first.
        if (!QCoreApplication::instance())
            App();
        core::SetCommandLine(QStringList{});
        if (std::getenv(traceVar_)) {
            core::SetCommandLine(QStringList{"2"});
            core::SetTraceFolder(std::getenv("ZELVO_TEST_TMP"));
            zlink::ConnWinInit();
        }
        platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
        if (!recorders_.empty())
            zlink::SetRecorderAddressLookup([r = recorders_](int rss) {
                const auto it = r.find(rss);
                return it == r.end() ? std::string() : it->second;
            });
        static int n = 10;
        host = ++n;
        pc = "10.0.0." + std::to_string(host);
        root = fs::path(std::getenv("ZELVO_TEST_TMP")) / ("t" + std::to_string(host));
        clock = std::make_shared<zlink::TFakeClock>();
    }
    void TearDown() override {
        CloseForm();
        ForgetRecorders();
    }

    // The window on the given adapters (none: pc alone), its supervision timer not started.
    void CreateForm(zlink::TEnumAdaptersFn adapters = {}) {
        zlink::TConnFormOptions o;
        o.enumAdapters = adapters ? std::move(adapters) : Adapters({{pc, "255.255.255.0"}});
        o.clock = formClock ? formClock : clock;
        o.startTimer = false;
        o.vettingLimitMs = vettingLimitMs;
        o.dataSlaves = dataSlaves;
        form = std::make_unique<zlink::TRSSConnForm>(o);
        ASSERT_TRUE(form->FormCreate());
    }
    // The window goes, and what it still had queued runs.
    void CloseForm() {
        form.reset();
        PumpFor(20);
    }
    void ForgetRecorders() { zlink::SetRecorderAddressLookup({}); }

    int host = 0;
    std::string pc;
    fs::path root;  // the test's own folder (not made here)
    std::shared_ptr<zlink::TFakeClock> clock;
    std::shared_ptr<zlink::TTransportClock> formClock;  // the window's when set, else clock
    int vettingLimitMs = zlink::kVettingLimitMs;        // real time a TCP caller has to announce
    int dataSlaves = zlink::kTcpBacklog;                // slaves of the TCP data port
    std::unique_ptr<zlink::TRSSConnForm> form;

private:
    RecorderAddresses recorders_;
    const char* traceVar_;
};

// The window with the recorder command layer over it.
class CommandLayerTest : public ConnFormTest {
protected:
    using ConnFormTest::ConnFormTest;

    void TearDown() override {
        CloseLayer();
        EndLink();
    }

    // The window on pc and its command layer.
    void Create() {
        ASSERT_NO_FATAL_FAILURE(CreateForm());
        layer = std::make_unique<zlink::TRSSCommandLayer>(*form);
    }
    void CloseLayer() {
        layer.reset();
        CloseForm();
    }
    // After the layer and the window: delayed posts still pending (a test that stopped
    // early) are joined here.
    void EndLink() {
        ForgetRecorders();
        core::ShutdownThreads();
        core::ResetThreadsAfterShutdown();
    }

    // Answers are cached from now on, in the test's own folder.
    void UseAnswerCache() {
        const QString folder = QString::fromStdString((root / "cache").string()) + "/";
        fs::create_directories(root / "cache");
        zlink::SetRSSCacheProvider({[] { return true; }, [folder] { return folder; },
                                    [](int n) { return QString::number(n); },
                                    [](const char* r) { return QString::fromLatin1(r, 11); }});
    }

    // The recorder calls in over TCP and announces itself; back once the window has taken
    // the announcement.
    void ConnectTcp(simrec::SimRecorderTcp& rec) {
        // The page's listening socket may still be coming up.
        bool connected = false;
        for (int i = 0; i < 40 && !connected; ++i) {
            connected = rec.Connect(pc);
            if (!connected)
                PumpFor(50);
        }
        ASSERT_TRUE(connected);
        // The announcement of a new connection first ends whatever the route had pending;
        // the number handler runs after that.
        std::atomic<bool> announced{false};
        form->Dispatch().SetDeviceNumHandler([&](int, const zlink::TRSSMessage&) { announced = true; });
        ASSERT_TRUE(rec.Announce());
        ASSERT_TRUE(Pump([&] { return announced.load(); }));
        form->Dispatch().SetDeviceNumHandler({});
        ASSERT_TRUE(form->IsRSSOverTCP(rec.Number()));
    }

    std::unique_ptr<zlink::TRSSCommandLayer> layer;
};

// The command layer and the simulated recorder 17 over UDP at its configured address
// 10.0.0.5 (StartUdp), serving the commands of the set MakeSet gives.
class UdpRecorderTest : public CommandLayerTest {
protected:
    using CommandLayerTest::CommandLayerTest;

    // A recorder's command set with its drives.
    virtual std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) = 0;
    void StartUdp() {
        Create();
        udp = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        ASSERT_TRUE(udp->Start());
        set = MakeSet(17);
        set->Attach(*udp);
    }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
};

}  // namespace testsupport
