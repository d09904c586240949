// The block accounting, the block codec and the detection and report decisions.
#include "reception/dir_block.h"
#include "reception/dir_detect.h"
#include "reception/dir_stream.h"
#include "reception/grp_report.h"
#include "tests/peers/direct/sim_direct.h"

#include <gtest/gtest.h>

using namespace reception;

namespace {

simdirect::StreamSpec Spec() { return {17, 3, 100, 100, {2024, 3, 1, 12, 0, 5, 512}}; }
TBlockTime At(int block) {
    const auto t = simdirect::TimeOfFrame(Spec(), static_cast<uint64_t>(block) * 32);
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6]};
}

struct Step {
    uint16_t number;
    int timeBlock;  // block periods after the start
};
struct StreamCase {
    const char* name;
    bool newSoftware;
    bool forceRestartFirst;
    std::vector<Step> steps;
    TBlockOutcome last;
    bool proceed;
    int64_t gap;
    uint32_t lost;
    bool recreate;
};

TEST(Stream, DecisionTable) {
    const std::vector<StreamCase> cases = {
        {"first block 0 expected", false, false, {{0, 0}}, TBlockOutcome::Expected, true, 0, 0, false},
        {"65535 then 0 one period later", false, false, {{65534, 0}, {65535, 1}, {0, 2}}, TBlockOutcome::Expected, true, 0, 0, false},
        {"65535 then 0 two periods later", false, false, {{65534, 0}, {65535, 1}, {0, 3}}, TBlockOutcome::Restart, true, 0, 0, true},
        {"same time dropped", false, false, {{0, 0}, {1, 0}}, TBlockOutcome::Expected, false, 0, 0, false},
        {"three periods: two zero blocks", false, false, {{0, 0}, {1, 3}}, TBlockOutcome::Expected, true, 2, 0, false},
        {"first block 5, old software", false, false, {{5, 0}}, TBlockOutcome::Late, true, 0, 5, false},
        {"first block 5, new software", true, false, {{5, 0}}, TBlockOutcome::RestartRequest, false, 0, 0, false},
        {"lower number, old software", false, false, {{0, 0}, {100, 1}, {90, 2}}, TBlockOutcome::Late, true, 0, 65525, true},
        {"lower number, new software", true, false, {{0, 0}, {1, 1}, {0xFFF0, 2}}, TBlockOutcome::RestartRequest, false, 0, 0, false},
        {"restart pending ignores newer", false, true, {{0, 0}, {1, 1}, {7, 9}}, TBlockOutcome::Ignored, false, 0, 0, false},
        {"restart pending takes block 0", false, true, {{0, 0}, {1, 1}, {7, 9}, {0, 10}}, TBlockOutcome::Expected, true, 0, 0, false},
        {"recorder restart by number", false, false, {{0, 0}, {1, 1}, {0, 2}}, TBlockOutcome::Restart, true, 0, 0, true},
        // One file split (1440 minutes) at 100 Hz is 270000 blocks: more is no gap to fill.
        {"clock jump beyond a split", false, false, {{0, 0}, {1, 300000}}, TBlockOutcome::Restart, true, 0, 0, true},
        {"clock back", false, false, {{0, 10}, {1, 2}}, TBlockOutcome::Restart, true, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDirStream s;
        TStreamConfig cfg;
        cfg.newSoftware = c.newSoftware;
        cfg.gapCapBlocks = SplitBlocks(0, 100, 32);
        s.Configure(cfg);
        TBlockDecision d;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.forceRestartFirst && i == 2)
                s.ForceRestart();
            d = s.Take(c.steps[i].number, At(c.steps[i].timeBlock), 45000);
        }
        EXPECT_EQ(d.outcome, c.last);
        EXPECT_EQ(d.proceed, c.proceed);
        EXPECT_EQ(d.gapBlocks, c.gap);
        EXPECT_EQ(d.lost, c.lost);
        EXPECT_EQ(d.recreateFiles, c.recreate);
    }
}

TEST(Stream, CountsAndUnconvertibleTimes) {
    TDirStream s;
    s.Configure({});
    s.Take(0, At(0), 45000);
    s.Take(1, At(1), 45000);
    s.Take(4, At(4), 45000);  // two lost, three periods
    EXPECT_EQ(s.Lost(), 2u);
    EXPECT_EQ(s.Counted(), 5u);
    // A month of 13 cannot be converted: the block counts by number and goes nowhere.
    TBlockTime bad = At(5);
    bad[1] = 13;
    const TBlockDecision d = s.Take(5, bad, 45000);
    EXPECT_TRUE(d.timeReplaced);
    EXPECT_FALSE(d.proceed);
    EXPECT_EQ(s.LastNumber(), 5);
}

TEST(Block, DecodeRejectsWrongLengths) {
    simdirect::DirectStreamer st(Spec());
    simdirect::Bytes par, data;
    st.Next(par, data);
    auto msg = [&](uint16_t code, uint16_t pl, uint16_t dl, size_t cut) {
        std::vector<uint8_t> m = {uint8_t(code), uint8_t(code >> 8), uint8_t(pl), uint8_t(pl >> 8), uint8_t(dl), uint8_t(dl >> 8)};
        m.insert(m.end(), par.begin(), par.end());
        m.insert(m.end(), data.begin(), data.end());
        m.resize(m.size() - cut);
        return m;
    };
    struct C {
        std::vector<uint8_t> m;
        TBlockError e;
    };
    const std::vector<C> cases = {{msg(0x104D, 18, 512, 0), TBlockError::None},
                                  {msg(0x104D, 18, 512, 1), TBlockError::Short},
                                  {msg(0x104D, 16, 512, 0), TBlockError::ParamLen},
                                  {msg(0x104D, 18, 500, 0), TBlockError::DataLen},
                                  {msg(0x1049, 18, 512, 0), TBlockError::Code}};
    for (const auto& c : cases) {
        TDirBlockView v;
        EXPECT_EQ(DecodeDirBlock(c.m.data(), c.m.size(), v), c.e);
    }
    TDirBlockView v;
    const auto m = msg(0x104D, 18, 512, 0);
    ASSERT_EQ(DecodeDirBlock(m.data(), m.size(), v), TBlockError::None);
    EXPECT_EQ(v.number, 0);
    EXPECT_EQ(v.time, (TBlockTime{24, 3, 1, 12, 0, 5, 512}));
    const TFrameLayout l = FrameLayout(3);
    EXPECT_EQ(SlotSample(v.data, l, 31, 2), simdirect::Sample(17, 2, 31));
    EXPECT_EQ(SlotSample(v.data, l, 31, 3), 0);
}

TEST(Block, LayoutKeepsEveryChannel) {
    // 5 to 7 channels do not fit 4 slots: 16 frames of 8, like 8 channels.
    for (int ch = 1; ch <= 8; ++ch) {
        const TFrameLayout l = FrameLayout(ch);
        EXPECT_GE(l.width, ch);
        EXPECT_EQ(l.frames * l.width * 4, 512);
    }
    simdirect::DirectStreamer st({5, 6, 100, 100, {2024, 3, 1, 0, 0, 0, 0}});
    simdirect::Bytes par, data;
    st.Next(par, data);
    EXPECT_EQ(SlotSample(data.data(), FrameLayout(6), 15, 5), simdirect::Sample(5, 5, 15));
}

TEST(Block, RequestModes) {
    uint8_t b[26];
    TDirRequest r;
    r.mode = 1;
    EXPECT_EQ(EncodeDirRequest(r, b), 2u);
    EXPECT_EQ(b[0], 1);
    r.mode = 2;
    r.start = {2024, 3, 1, 12, 0, 0};
    EXPECT_EQ(EncodeDirRequest(r, b), 26u);
    EXPECT_EQ(b[2] | b[3] << 8, 2024);
    EXPECT_EQ(b[14], 0);
    r.hasStart = false;
    EXPECT_EQ(EncodeDirRequest(r, b), 2u);
    EXPECT_EQ(b[0], 1);
    r.mode = 9;
    r.hasStart = true;
    EXPECT_EQ(EncodeDirRequest(r, b), 26u);
}

std::vector<uint8_t> BlockOf(std::initializer_list<int32_t> firstFrameValues, int channels) {
    std::vector<uint8_t> b(512, 0);
    const TFrameLayout l = FrameLayout(channels);
    int f = 0;
    for (int32_t v : firstFrameValues) {
        const uint32_t u = static_cast<uint32_t>(v);
        uint8_t* p = b.data() + f * l.width * 4;
        p[0] = uint8_t(u), p[1] = uint8_t(u >> 8), p[2] = uint8_t(u >> 16), p[3] = uint8_t(u >> 24);
        ++f;
    }
    return b;
}

TEST(Detect, ThresholdTable) {
    struct C {
        const char* name;
        int32_t sample;
        double K, P, factor;
        bool flag;
    };
    // P1 0.5 in the row is 500; K1 2: the flag needs |v| above 1000.
    const std::vector<C> cases = {{"above", 1001, 2, 500, 1, true},   {"at", 1000, 2, 500, 1, false},
                                  {"negative", -1001, 2, 500, 1, true}, {"factor scales", 600, 2, 500, 2, true},
                                  {"threshold 0", 5000, 2, 0, 1, false}, {"factor 0", 5000, 0, 500, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = BlockOf({0, 0, c.sample}, 3);
        TDetectParams p;
        p.K = {c.K, 1, 1};
        p.P = {c.P, 0, 0};
        const TDetectResult r = DetectBlock(b.data(), 3, {0, 0, 0}, {c.factor, 1, 1}, p);
        EXPECT_EQ(r.flag[0], c.flag);
        EXPECT_FALSE(r.flag[1] || r.flag[2]);
    }
    // The running mean is the zero line.
    const auto b = BlockOf({1500}, 3);
    TDetectParams p;
    p.K = {2, 0, 0};
    p.P = {500, 0, 0};
    EXPECT_FALSE(DetectBlock(b.data(), 3, {1000, 0, 0}, {1, 1, 1}, p).flag[0]);
}

TEST(Detect, ClosingMomentAndOneAlarm) {
    TEventCapture c;
    const double t0 = 45000;
    EXPECT_TRUE(c.Detection(t0, 600));
    EXPECT_NEAR((c.Closing() - t0) * 86400, 600, 1e-3);
    EXPECT_FALSE(c.Detection(t0 + 60 / 86400.0, 600));  // moves the closing moment only
    EXPECT_NEAR((c.Closing() - t0) * 86400, 660, 1e-3);
    EXPECT_EQ(c.Detections(), 2);
    EXPECT_FALSE(c.ShouldClose(t0 + 600 / 86400.0, true));
    EXPECT_TRUE(c.ShouldClose(t0 + 661 / 86400.0, true));
    EXPECT_TRUE(c.ShouldClose(t0, false));
}

TASSKEventParams Ev(int rss, double amp) {
    TASSKEventParams p;
    p.rss = rss;
    p.amplitude = {amp, 0, amp * 2};
    p.duration = {1, 0, 2};
    p.score = {3, 0, 4};
    return p;
}

TEST(Report, GroupAndKeyDecisions) {
    const double t0 = 45000, s = 1 / 86400.0;
    TGroupReport g({10, 3, 0});
    TGroupDetectionResult r;
    g.Add(t0, 1, false, true, Ev(1, 10), r);
    g.Add(t0 + 2 * s, 2, false, true, Ev(2, 20), r);
    g.Add(t0 + 4 * s, 1, false, true, Ev(1, 30), r);
    EXPECT_FALSE(r.groupEvent);  // two distinct recorders
    g.Add(t0 + 6 * s, 3, false, true, Ev(3, 40), r);
    ASSERT_TRUE(r.groupEvent);
    ASSERT_EQ(r.group.count, 4);
    EXPECT_EQ(r.group.entries[0].rss, 1);
    EXPECT_EQ(r.group.entries[2].rss, 1);
    EXPECT_EQ(r.group.entries[3].rss, 3);
    EXPECT_DOUBLE_EQ(r.group.avgAmplitude[0], 25);
    EXPECT_DOUBLE_EQ(r.group.avgAmplitude[1], 0);
    EXPECT_DOUBLE_EQ(r.group.avgScore[2], 4);
    EXPECT_EQ(g.Rows()[3].result.group.count, 4);
    // Out of the interval, the window starts again.
    g.Add(t0 + 30 * s, 4, false, true, Ev(4, 1), r);
    EXPECT_FALSE(r.groupEvent);

    TGroupReport k({10, 5, 2});
    k.Add(t0, 7, true, true, Ev(7, 1), r);
    EXPECT_FALSE(r.keyEvent);
    k.Add(t0 + 3 * s, 8, true, true, Ev(8, 1), r);
    EXPECT_TRUE(r.keyEvent);
    EXPECT_EQ(r.key.count, 2);
    TGroupReport one({10, 5, 1});
    one.Add(t0, 7, true, true, Ev(7, 5), r);
    EXPECT_TRUE(r.keyEvent);
    EXPECT_DOUBLE_EQ(r.key.avgAmplitude[0], 5);
}

TEST(Report, OldestRowGoesAndIndicesFollow) {
    TGroupReport g({10, 1000, 0});
    TGroupDetectionResult r;
    for (int i = 0; i < 1025; ++i)
        g.Add(45000 + i / 86400.0, i % 7 + 1, false, true, Ev(1, 1), r);
    ASSERT_EQ(g.Rows().size(), 1025u);
    const int first = g.GroupFirst();
    const double firstTime = g.Rows()[static_cast<size_t>(first)].time;
    g.Add(45000 + 1025 / 86400.0, 1, false, true, Ev(1, 1), r);
    EXPECT_EQ(g.Rows().size(), 1025u);
    EXPECT_GE(g.GroupFirst(), 0);
    EXPECT_DOUBLE_EQ(g.Rows()[static_cast<size_t>(g.GroupFirst())].time, firstTime + 1 / 86400.0);
}

}  // namespace

#include "reception/sweep_model.h"

namespace {

TEST(Sweep, WidthsAndWritePositions) {
    const std::pair<double, int> widths[] = {{100, 5984}, {25, 1472}, {1000, 60000}, {0.1, 32}, {31.25, 1856}};
    for (auto [rate, w] : widths)
        EXPECT_EQ(SweepWidth(rate), w) << rate;
    // Lags past a minute still land inside the row.
    EXPECT_EQ(SweepWritePos(1.5, 100, 5984), 150);
    EXPECT_EQ(SweepWritePos(-1, 100, 5984), 5884);
    EXPECT_EQ(SweepWritePos(-61, 100, 5984), 5984 * 2 - 6100);
    EXPECT_EQ(SweepWritePos(-200, 100, 5984), ((-20000 % 5984) + 5984) % 5984);
    EXPECT_EQ(SweepWritePos(60, 100, 5984), 16);
}

TEST(Sweep, DrawsInOneSecondSteps) {
    TSweepRow row(100);
    const auto b = BlockOf({100, 200, 300}, 3);
    const TFrameLayout l = FrameLayout(3);
    std::vector<TSweepStep> steps;
    int64_t pos = 0;
    // First call only sets the read index; then a step of 100 samples once 100 are past it.
    row.Feed(b.data(), l, 0, 0, 1, pos, false, steps);
    EXPECT_EQ(row.ReadIndex(), 0);
    EXPECT_TRUE(steps.empty());
    for (int k = 1; k <= 2; ++k)
        row.Feed(b.data(), l, 0, 0, 1, pos += 32, false, steps);
    EXPECT_TRUE(steps.empty());  // P = 96: less than a second past the read index
    row.Feed(b.data(), l, 0, 0, 1, pos += 32, false, steps);
    ASSERT_EQ(steps.size(), 1u);  // P = 128
    EXPECT_EQ(steps[0].from, 0);
    EXPECT_EQ(steps[0].count, 100);
    EXPECT_EQ(row.ReadIndex(), 100);
    row.Feed(b.data(), l, 0, 0, 1, pos += 32, false, steps);
    EXPECT_EQ(steps.size(), 1u);  // P = 160
    // A gap of 400 blocks feeds only a row and a block of them and draws as positions allow,
    // never past the row's end.
    steps.clear();
    row.Feed(b.data(), l, 0, 400, 1, 5950, false, steps);
    for (const auto& s : steps) {
        EXPECT_GE(s.from, 0);
        EXPECT_LE(s.from + s.count, row.Width());
    }
    EXPECT_EQ(row.Total(), uint64_t(5 + 401) * 32);
}

}  // namespace

#include "reception/mk104_stub.h"
#include "records/qdb_time.h"

namespace {

TEST(MK104, EntryPointsAndEncodings) {
    EXPECT_EQ(GetMK104Form(), nullptr);
    EXPECT_FALSE(ShowMK104Form(1));
    // Friday 1 March 2024 12:34:56.789: ms 56789 = 0xDDD5, weekday 6 (Sunday = 1).
    const double t = records::EncodeDateTime(2024, 3, 1, 12, 34, 56, 789);
    EXPECT_EQ(CP56Time2a(t), (std::array<uint8_t, 7>{0xD5, 0xDD, 34, 12, uint8_t(1 | 6 << 5), 3, 24}));
    const auto sp = EncodeSinglePoints({{105, true, t}, {106, false, t}, {107, true, t}, {108, true, t}, {109, true, t}});
    ASSERT_EQ(sp.size(), 6u + 4 * 11);
    EXPECT_EQ((std::vector<uint8_t>(sp.begin(), sp.begin() + 10)), (std::vector<uint8_t>{30, 4, 3, 0, 1, 0, 105, 0, 0, 1}));
    const auto me = EncodeMeasured({{1000 + 3 * 5 + 2, 1.5f, 0, t}});
    ASSERT_EQ(me.size(), 6u + 15);
    EXPECT_EQ((std::vector<uint8_t>(me.begin(), me.begin() + 14)),
              (std::vector<uint8_t>{36, 1, 3, 0, 1, 0, 0xF9, 0x03, 0, 0x00, 0x00, 0xC0, 0x3F, 0}));
}

}  // namespace
