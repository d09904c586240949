// The IP assignment's build against a pinger of the test's own (which addresses answer), and
// the program's pinger running the system's ping against loopback in the test's namespace.
#include "core/lang.h"
#include "platform/registry.h"
#include "timing/net_setup_model.h"
#include "timing/uutv_codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace timing;

namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return app;
}

template <class P>
bool Pump(P pred, int ms = 4000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pred())
            return true;
        QThread::msleep(1);
    }
    return pred();
}

// Answers at once from a set of addresses in use.
class FakePinger : public IPinger {
public:
    explicit FakePinger(std::set<std::string> used, std::vector<uint32_t>* log) : used_(std::move(used)), log_(log) {}
    void Ping(uint32_t addr, std::function<void(TPingResult)> done) override {
        log_->push_back(addr);
        const TPingResult r = used_.count(DottedText(addr)) ? TPingResult::inUse : TPingResult::free;
        QMetaObject::invokeMethod(qApp, [done, r] { done(r); }, Qt::QueuedConnection);
    }
    void Cancel() override {}

private:
    std::set<std::string> used_;
    std::vector<uint32_t>* log_;
};

struct Build {
    std::vector<uint32_t> pinged;
    QStringList errors;
    std::unique_ptr<TRSSNetSetupModel> model;
    // Adapter 0 is 10.0.0.1/24; every recorder's configured address is 10.0.0.200.
    explicit Build(std::set<std::string> used, int start = 1, int stop = 240) {
        App();
        platform::RegistryKey(core::kKeyZelvo).EraseSection("RSSDHCP");
        TNetSetupEnv env;
        env.adapters = [] { return std::vector<TNetAdapter>{{"eth0: 10.0.0.1", 0x0A000001, 0xFFFFFF00}}; };
        env.adapterOf = [](int) { return 0; };
        env.configured = [](int) { return QStringLiteral("10.0.0.200"); };
        model = std::make_unique<TRSSNetSetupModel>(env, std::make_unique<FakePinger>(std::move(used), &pinged));
        model->onError = [this](const QString& t) { errors << t; };
        model->SetRange(start, stop);
    }
    bool Built() {
        return Pump([&] { return !model->Building(); }) && Pump([&] { return !model->Building(); }, 50);
    }
};

std::string Str(uint32_t a) { return DottedText(a); }

}  // namespace

TEST(NetSetup, KeepsFittingAddressesAndGivesTheOthersFreeOnes) {
    Build s({"10.0.0.2", "10.0.0.3"});
    s.model->LoadGrid({{"12", "10.0.0.50", "255.255.255.0", ""},     // fits: kept
                       {"13", "10.0.0.200", "255.255.255.0", ""},    // the factory address: never kept
                       {"14", "192.168.5.5", "255.255.255.0", "X"},  // locked by the caller
                       {"15", "10.0.0.50", "255.255.255.0", ""}});   // the address row 12 keeps
    s.model->RequestBuild();
    ASSERT_TRUE(s.Built());
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join("|").toStdString();
    const auto g = s.model->SaveGrid();
    EXPECT_EQ(g[0], (QStringList{"12", "10.0.0.50", "255.255.255.0", "", "+"}));
    // .1 is the adapter's own, .2 and .3 answer a ping.
    EXPECT_EQ(g[1], (QStringList{"13", "10.0.0.4", "255.255.255.0", "", "+"}));
    EXPECT_EQ(g[2], (QStringList{"14", "192.168.5.5", "255.255.255.0", "X", "+"}));
    EXPECT_EQ(g[3], (QStringList{"15", "10.0.0.5", "255.255.255.0", "", "+"}));
    for (uint32_t a : s.pinged)
        EXPECT_NE(Str(a), "10.0.0.200");
    EXPECT_EQ(Str(s.pinged.front()), "10.0.0.2");
    EXPECT_TRUE(s.model->CloseConnectEnabled());
}

TEST(NetSetup, DuplicateNumbersStopTheBuild) {
    Build s({});
    s.model->LoadGrid({{"12", "10.0.0.50", "", ""}, {"7", "10.0.0.51", "", ""}, {"12", "10.0.0.52", "", ""}});
    s.model->RequestBuild();
    ASSERT_TRUE(s.Built());
    EXPECT_EQ(s.errors, QStringList{"Find SSR with equal numbers (12)"});
    EXPECT_TRUE(s.pinged.empty());
    EXPECT_FALSE(s.model->CloseConnectEnabled());
    EXPECT_TRUE(s.model->CloseEnabled());
}

TEST(NetSetup, HighestHostFirstAndAnExhaustedRange) {
    Build s({"10.0.0.240", "10.0.0.239"}, 240, 238);
    s.model->LoadGrid({{"12", "10.0.0.200", "", ""}, {"13", "10.0.0.200", "", ""}});
    s.model->RequestBuild();
    ASSERT_TRUE(s.Built());
    ASSERT_GE(s.pinged.size(), 3u);
    EXPECT_EQ(Str(s.pinged[0]), "10.0.0.240");
    EXPECT_EQ(s.model->SaveGrid()[0][1], "10.0.0.238");
    // Nothing is left for the second row.
    EXPECT_EQ(s.errors, QStringList{"All IP are used (13)"});
    EXPECT_TRUE(s.model->Stopped());
    EXPECT_FALSE(s.model->CloseConnectEnabled());
}

TEST(NetSetup, UntickingARowLocksItWithItsAddress) {
    Build s({});
    s.model->LoadGrid({{"12", "10.0.0.200", "255.255.0.0", ""}});
    s.model->ClickCell(0, ncUse);
    EXPECT_EQ(s.model->Row(0)[ncLocked], "X");
    s.model->RequestBuild();
    ASSERT_TRUE(s.Built());
    EXPECT_EQ(s.model->SaveGrid()[0], (QStringList{"12", "10.0.0.200", "255.255.0.0", "X", ""}));
    EXPECT_TRUE(s.pinged.empty());
    // A row the caller locked cannot be toggled.
    s.model->LoadGrid({{"12", "10.0.0.9", "", "X"}});
    s.model->ClickCell(0, ncLocked);
    EXPECT_EQ(s.model->Row(0)[ncLocked], "X");
}

TEST(NetSetup, TheRangeIsKeptInTheRegistry) {
    {
        Build s({}, 20, 30);
    }
    const platform::RegistryKey k(core::kKeyZelvo);
    EXPECT_EQ(k.ReadInteger("RSSDHCP", "MinValue", 0), 20);
    EXPECT_EQ(k.ReadInteger("RSSDHCP", "MaxValue", 0), 30);
}

// The real ping, inside the namespace: loopback answers, an address nobody has does not.
TEST(SystemPinger, LoopbackAnswersAndAnUnreachableAddressIsNotFree) {
    App();
    TSystemPinger p;
    QStringList lines;
    p.onLine = [&](const QString& l) { lines << l; };
    std::optional<TPingResult> r;
    p.Ping(0x7F000001, [&](TPingResult x) { r = x; });
    ASSERT_TRUE(Pump([&] { return r.has_value(); }, 10000)) << lines.join("\n").toStdString();
    EXPECT_EQ(*r, TPingResult::inUse) << lines.join("\n").toStdString();
    // No route there in the namespace: the ping fails without statistics, so not free.
    r.reset();
    p.Ping(0xC0A86401, [&](TPingResult x) { r = x; });
    ASSERT_TRUE(Pump([&] { return r.has_value(); }, 10000));
    EXPECT_EQ(*r, TPingResult::unknown);
}
