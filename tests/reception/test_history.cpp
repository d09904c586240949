// The history replay through the reception model over a scripted link: the switch into the
// past at the next block, the replay asked as mode 2 from the history start to its end,
// and the return to the live stream from its last block.
#include "reception/dir_recv_model.h"
#include "tests/peers/direct/sim_direct.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

using namespace reception;

namespace {

struct ScriptLink : IDirRecvLink {
    std::vector<std::pair<int, TDirRequest>> requests;
    std::deque<std::function<void()>> posted;
    std::vector<int> delays;
    int refuseSys = 0;        // first answers of AskSysParams refused with "no route"
    int16_t directCode = 0;   // the outcome of every direct-data request
    std::vector<uint8_t> sys = simdirect::SysParams(3, 5, 30, 100, 3, 11);
    int AskSysParams(int, Outcome cb) override {
        if (refuseSys > 0) {
            --refuseSys;
            return 3;
        }
        posted.push_back([cb] { cb(0); });
        return 0;
    }
    bool GetSysParams(int, uint8_t* buf42) override {
        std::copy(sys.begin(), sys.end(), buf42);
        return true;
    }
    int AskDirectData(int rss, const TDirRequest& r, Outcome cb) override {
        requests.push_back({rss, r});
        posted.push_back([cb, c = directCode] { cb(c); });
        return 0;
    }
    int RouteStatus(int) override { return 0; }
    void Post(int ms, std::function<void()> fn) override {
        delays.push_back(ms);
        posted.push_back(std::move(fn));
    }
    QString StatusText(int, int code) override { return QString::number(code); }
    QString RefusalText(int, int r) override { return QString::number(r); }
    void Run() {
        while (!posted.empty()) {
            auto f = std::move(posted.front());
            posted.pop_front();
            f();
        }
    }
};

std::vector<uint8_t> Msg(simdirect::DirectStreamer& st) {
    simdirect::Bytes par, data;
    st.Next(par, data);
    std::vector<uint8_t> m = {0x4D, 0x10, 18, 0, 0, 2};
    m.insert(m.end(), par.begin(), par.end());
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

TEST(Sequence, RefusalWaitsAndErrorsGoOn) {
    QTemporaryDir data;
    ScriptLink link;
    link.refuseSys = 2;
    link.directCode = 19;  // every recorder answers the start with an error
    TDirRecvModel model(link, data.path().toStdString(), {{3, "", true, 11}, {4, "", true, 11}, {5, "", false, 0}});
    model.Start();
    // Refused twice: asked again each time after a delay, never at once.
    ASSERT_GE(link.delays.size(), 1u);
    EXPECT_EQ(link.delays[0], TDirRecvModel::kRefusedRetryMs);
    link.Run();
    EXPECT_EQ(link.delays.size(), 2u);
    // Each recorder is started although the one before it answered with an error.
    ASSERT_EQ(link.requests.size(), 3u);
    EXPECT_EQ(link.requests[2].first, 5);
    EXPECT_EQ(model.Rows()[2].cells[dcStatus], "19");
    EXPECT_EQ(model.Rows()[1].rss, 4);
    bool closed = false;
    model.closed = [&] { closed = true; };
    model.Stop();
    link.Run();
    EXPECT_TRUE(closed);
    EXPECT_EQ(link.requests.size(), 6u);
    EXPECT_EQ(link.requests[5].second.mode, 0);
}

TEST(History, ReplayAndReturn) {
    QTemporaryDir data;
    ScriptLink link;
    TDirRecvModel model(link, data.path().toStdString(), {{3, "", true, 11}});
    model.Start();
    link.Run();
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].second.mode, 2);  // new software on the circular record
    model.SetWrite(true);
    simdirect::DirectStreamer live({3, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
    for (int i = 0; i < 5; ++i) {
        const auto m = Msg(live);
        model.OnBlock(3, m.data(), m.size());
    }
    model.Worker().Drain();
    model.RunHistory({2024, 3, 1, 11, 0, 0, 0}, 60);
    auto m = Msg(live);  // the switch happens here; this block is dropped
    model.OnBlock(3, m.data(), m.size());
    model.Worker().Drain();
    link.Run();
    ASSERT_EQ(link.requests.size(), 2u);
    const TDirRequest& h = link.requests[1].second;
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.start, (std::array<uint16_t, 6>{2024, 3, 1, 11, 0, 0}));
    EXPECT_EQ(h.end, (std::array<uint16_t, 6>{2024, 3, 1, 11, 1, 0}));
    EXPECT_TRUE(model.Core().InHistory(3));
    // The replayed stream starts at block 0 of the past minute and is taken.
    simdirect::DirectStreamer past({3, 3, 100, 100, {2024, 3, 1, 11, 0, 0, 0}});
    for (int i = 0; i < 4; ++i) {
        const auto p = Msg(past);
        model.OnBlock(3, p.data(), p.size());
    }
    model.RestoreHistory();
    link.Run();  // the delay fires before another block
    model.Worker().Drain();
    link.Run();
    ASSERT_EQ(link.requests.size(), 3u);
    const TDirRequest& back = link.requests[2].second;
    EXPECT_EQ(back.mode, 2);
    // From the last live block written (block 4 of the live stream, 12:00:01.28).
    EXPECT_EQ(back.start, (std::array<uint16_t, 6>{2024, 3, 1, 12, 0, 1}));
    EXPECT_FALSE(model.Core().InHistory(3));
    model.Finish();
    // The live part, the history part: two files, none of them mixing the two.
    EXPECT_EQ(model.Core().Files().size(), 2u);
    EXPECT_EQ(model.Core().Counts().lost, 0u);
}

}  // namespace
