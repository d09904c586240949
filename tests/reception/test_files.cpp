// Record and event files on real files, read back by an independent reader; the expected
// samples come from the simulated recorder's generator.
#include "reception/dir_files.h"
#include "reception/dir_reception.h"
#include "records/qdb_header.h"
#include "tests/peers/direct/sim_direct.h"
#include "tests/reception/reader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace reception;

namespace {

struct Tmp {
    QTemporaryDir dir;
    fs::path Path() const { return dir.path().toStdString(); }
};

TSysParams Sys(int rss, int channels, uint16_t rate = 100, uint16_t major = 5, uint8_t minor = 20) {
    const auto b = simdirect::SysParams(static_cast<uint16_t>(rss), major, minor, rate, static_cast<uint16_t>(channels), 1);
    TSysParams s;
    EXPECT_TRUE(DecodeSysParams(b.data(), b.size(), s));
    return s;
}

// Feeds a streamer's next block to the core as the dispatch hands it over.
void Feed(TDirReception& core, simdirect::DirectStreamer& st, int rss) {
    simdirect::Bytes par, data;
    st.Next(par, data);
    std::vector<uint8_t> m = {0x4D, 0x10, 18, 0, 0, 2};
    m.insert(m.end(), par.begin(), par.end());
    m.insert(m.end(), data.begin(), data.end());
    ASSERT_EQ(core.OnMessage(rss, m.data(), m.size()), TBlockError::None);
}

TEST(Files, NamesFoldersAndCollisions) {
    Tmp t;
    const fs::path folder = StationDataFolder(t.Path(), 123, true, "");
    const fs::path a = MakeDirFileName(folder, 123, {24, 3, 1, 12, 0, 5, 512}, false);
    EXPECT_EQ(fs::relative(a, t.Path()).string(), "00123/_2024-03-01_12-00-05.512.zdb");
    EXPECT_TRUE(fs::is_directory(folder));
    std::ofstream(a.string()) << "x";
    const fs::path b = MakeDirFileName(folder, 123, {24, 3, 1, 12, 0, 5, 512}, false);
    EXPECT_EQ(b.filename().string(), "_2024-03-01_12-00-05.512#001.zdb");
    EXPECT_EQ(MakeDirFileName(t.Path() / "G", 7, {99, 12, 31, 23, 59, 59, 1023}, true).filename().string(),
              "_1999-12-31_23-59-59.1023_00007.zdb");
    // A group name is one component: it never climbs out of the data folder.
    for (const char* g : {"../up", "a/b", "..", "c:\\d"}) {
        const fs::path f = StationDataFolder(t.Path(), 1, true, g);
        EXPECT_EQ(f.parent_path(), t.Path()) << g;
        EXPECT_NE(f.filename().string(), "..");
    }
    EXPECT_EQ(ChannelsFromText("1, 3", 3), 0b101);
    EXPECT_EQ(ChannelsFromText("-", 3), 0b111);
    EXPECT_EQ(ChannelsFromText("7", 3), 0b111);
    // The channel menu: unchecking every channel leaves the all-channels text.
    struct T {
        const char* cell;
        int item;
        const char* after;
    };
    for (const T& c : {T{"1-3", 0, "1"}, T{"1", 1, "1-3"}, T{"1", 3, "1, 3"}, T{"1, 3", 1, "3"}, T{"3", 3, "1-3"},
                       T{"", 2, "1-3"}, T{"1, 2", 0, "1-3"}, T{"1", 5, "1"}})
        EXPECT_EQ(ToggleChannelCell(c.cell, 3, c.item), c.after) << c.cell << " " << c.item;
}

TEST(Files, WriterHeaderChannelsAndRename) {
    Tmp t;
    TDirFileWriter w;
    w.SetImage(BuildHeaderImage(Sys(123, 3), {}));
    const fs::path name = MakeDirFileName(t.Path(), 123, {24, 3, 1, 12, 0, 0, 0}, false);
    ASSERT_TRUE(w.Open(name, false));
    EXPECT_FALSE(fs::exists(name));  // written under a temporary name
    simdirect::StreamSpec spec{123, 3, 100, 100, {2024, 3, 1, 11, 59, 58, 0}};
    simdirect::DirectStreamer st(spec);
    simdirect::Bytes par, data;
    for (int i = 0; i < 3; ++i) {
        st.Next(par, data);
        const auto tw = simdirect::TimeOfFrame(spec, uint64_t(i) * 32);
        // The first block arrives after a gap: the new file does not begin with zeros.
        ASSERT_TRUE(w.Write(data.data(), i == 0 ? 4 : (i == 2 ? 1 : 0), {tw[0], tw[1], tw[2], tw[3], tw[4], tw[5], tw[6]}, 3,
                            ChannelsFromText("1, 3", 3), nullptr));
    }
    const fs::path done = w.Finalize(true);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.filename().string(), "_2024-03-01_11-59-58.000.zdb");  // by recorder time
    rtest::Zdb z;
    ASSERT_TRUE(rtest::ReadZdb(done, z));
    EXPECT_EQ(z.channels, 2);
    EXPECT_EQ(z.mask, 0xFA);
    EXPECT_EQ(z.dataType, 2);
    EXPECT_EQ(z.kind, 1);
    EXPECT_EQ(z.rss, 123);
    EXPECT_EQ(z.length, 4u * 32);  // 3 blocks and one zero block
    EXPECT_EQ(z.samples.size(), size_t(z.length) * 2);
    EXPECT_EQ(z.time[3], 11);
    EXPECT_EQ(z.time[5], 58);
    for (int f = 0; f < 64; ++f) {
        EXPECT_EQ(z.samples[size_t(f) * 2], simdirect::Sample(123, 0, uint64_t(f)));
        EXPECT_EQ(z.samples[size_t(f) * 2 + 1], simdirect::Sample(123, 2, uint64_t(f)));
    }
    for (int f = 64; f < 96; ++f)
        EXPECT_EQ(z.samples[size_t(f) * 2], 0);
    EXPECT_EQ(z.samples[96 * 2], simdirect::Sample(123, 0, 64));
    // A second file of the same start never replaces the first.
    TDirFileWriter w2;
    w2.SetImage(BuildHeaderImage(Sys(123, 3), {}));
    ASSERT_TRUE(w2.Open(MakeDirFileName(t.Path(), 123, {24, 3, 1, 12, 0, 1, 0}, false), false));
    const auto tw = simdirect::TimeOfFrame(spec, 0);
    w2.Write(data.data(), 0, {tw[0], tw[1], tw[2], tw[3], tw[4], tw[5], tw[6]}, 3, 7, nullptr);
    const fs::path done2 = w2.Finalize(true);
    EXPECT_EQ(done2.filename().string(), "_2024-03-01_11-59-58.000#001.zdb");
    // Nothing written: nothing left.
    TDirFileWriter w3;
    ASSERT_TRUE(w3.Open(t.Path() / "empty.zdb", false));
    EXPECT_TRUE(w3.Finalize(false).empty());
    EXPECT_FALSE(fs::exists(t.Path() / "empty.zdb.part"));
}

TEST(Files, RingWrapsOnWholeFrames) {
    Tmp t;
    TPreHistoryRing r;
    ASSERT_TRUE(r.Open(t.Path() / "ring.tmp", 12, 125));
    EXPECT_EQ(r.Capacity(), 120);  // whole frames only
    std::vector<uint8_t> fr(12);
    for (int i = 0; i < 25; ++i) {
        for (int c = 0; c < 3; ++c)
            fr[size_t(c) * 4] = static_cast<uint8_t>(i * 3 + c);
        ASSERT_TRUE(r.Append(fr.data(), 12));
    }
    EXPECT_EQ(r.Frames(), 10);
    std::vector<int> got;
    uint8_t buf[36];  // three frames per read: the read crosses the wrap in pieces
    ASSERT_TRUE(r.ReadLast(7, buf, sizeof buf, [&](const uint8_t* p, int64_t k) {
        for (int64_t f = 0; f < k; ++f)
            got.push_back(p[f * 12] / 3);
    }));
    EXPECT_EQ(got, (std::vector<int>{18, 19, 20, 21, 22, 23, 24}));
    TPreHistoryRing big;
    ASSERT_TRUE(big.Open(t.Path() / "big.tmp", 28));
    EXPECT_EQ(big.Capacity() % 28, 0);
    big.Close(true);
    EXPECT_FALSE(fs::exists(t.Path() / "big.tmp"));
}

TEST(Files, SplittingEveryMinuteLeavesNoGap) {
    Tmp t;
    TDirReception core(t.Path(), {});
    core.SetSplitting(1);
    core.SetRenameByTime(true);
    TRecorderSetup s;
    s.rss = 123;
    s.sys = Sys(123, 3);
    core.AddRecorder(s);
    core.SetWrite(true);
    simdirect::StreamSpec spec{123, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}};
    simdirect::DirectStreamer st(spec);
    const int blocks = 400;  // 128 s
    for (int i = 0; i < blocks; ++i)
        Feed(core, st, 123);
    core.FinalizeAll();
    auto files = core.Files();
    ASSERT_EQ(files.size(), 3u);
    uint64_t frame = 0;
    for (const auto& f : files) {
        rtest::Zdb z;
        ASSERT_TRUE(rtest::ReadZdb(f, z));
        EXPECT_EQ(z.samples.size(), size_t(z.length) * 3) << f;
        // Each file starts with the frame after the last of the one before.
        const auto tw = simdirect::TimeOfFrame(spec, frame);
        EXPECT_EQ(std::vector<uint16_t>(z.time, z.time + 7), std::vector<uint16_t>(tw.begin(), tw.end())) << f;
        for (size_t i = 0; i < z.length; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(z.samples[i * 3 + size_t(c)], simdirect::Sample(123, c, frame + i)) << f;
        frame += z.length;
    }
    EXPECT_EQ(frame, uint64_t(blocks) * 32);
    EXPECT_EQ(SplitBlocks(0, 100, 32), SplitBlocks(1440, 100, 32));
}

TEST(Files, RecorderJoiningWhileWritingWritesAtOnce) {
    Tmp t;
    TDirReception core(t.Path(), {});
    core.SetWrite(true);
    TRecorderSetup s;
    s.rss = 5;
    s.sys = Sys(5, 8);
    core.AddRecorder(s);
    simdirect::DirectStreamer st({5, 8, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
    for (int i = 0; i < 2; ++i)
        Feed(core, st, 5);
    core.AddRecorder(s);  // the start sequence again: the same file goes on
    Feed(core, st, 5);
    core.FinalizeAll();
    ASSERT_EQ(core.Files().size(), 1u);
    rtest::Zdb z;
    ASSERT_TRUE(rtest::ReadZdb(core.Files()[0], z));
    EXPECT_EQ(z.length, 3u * 16);
    EXPECT_EQ(z.channels, 8);
    EXPECT_EQ(z.samples[47 * 8 + 7], simdirect::Sample(5, 7, 47));
}

TEST(Files, EventFileWithPreHistory) {
    Tmp t;
    std::vector<QString> alarms;
    TReceptionHooks h;
    double now = 45000;
    h.now = [&] { return now; };
    h.alarm = [&](int, const QString& ch, double) { alarms.push_back(ch); };
    TDirReception core(t.Path(), h);
    TRecorderSetup s;
    s.rss = 9;
    s.sys = Sys(9, 3);
    s.assk = true;
    bool conv = false;
    const double factor = records::GetChannelAmpFactor(false, BuildHeaderImage(s.sys, {}), 0, conv);
    ASSERT_GT(factor, 0);
    s.detect.K = {1, 0, 0};
    s.detect.P = {1.5e6 * factor, 0, 0};  // above anything the generator sends
    s.preSeconds = 5;
    s.postSeconds = 2;
    core.AddRecorder(s);
    core.SetCapture(true);
    EXPECT_TRUE(fs::exists(t.Path() / "dirrecv00009.tmp"));
    simdirect::StreamSpec spec{9, 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}};
    simdirect::DirectStreamer st(spec);
    auto step = [&] {
        Feed(core, st, 9);
        now += 0.32 / 86400;
    };
    for (int i = 0; i < 40; ++i)  // 12.8 s in the ring
        step();
    EXPECT_TRUE(alarms.empty());
    st.Spike(0, 1900000000);
    step();  // block 40 triggers
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0], "1");
    for (int i = 0; i < 12; ++i)
        step();
    core.SetCapture(false);
    EXPECT_FALSE(fs::exists(t.Path() / "dirrecv00009.tmp"));
    const auto files = core.Files();
    ASSERT_EQ(files.size(), 1u);
    rtest::Zdb z;
    ASSERT_TRUE(rtest::ReadZdb(files[0], z));
    EXPECT_EQ(z.kind, 1);
    EXPECT_EQ(z.samples.size(), size_t(z.length) * 3);
    // trunc(6 x 100) frames ending with the triggering block, then the blocks after it
    // until two seconds after the detection.
    const uint64_t first = 41 * 32 - 600;
    const auto tw = simdirect::TimeOfFrame(spec, first);
    EXPECT_EQ(std::vector<uint16_t>(z.time, z.time + 7), std::vector<uint16_t>(tw.begin(), tw.end()));
    ASSERT_GE(z.length, 600u + 32 * 6);
    ASSERT_EQ((z.length - 600) % 32, 0u);
    for (size_t i = 0; i < z.length; ++i) {
        const uint64_t f = first + i;
        const int32_t want = f == 40 * 32 ? 1900000000 : simdirect::Sample(9, 0, f);
        ASSERT_EQ(z.samples[i * 3], want) << i;
        ASSERT_EQ(z.samples[i * 3 + 2], simdirect::Sample(9, 2, f)) << i;
    }
}

}  // namespace
