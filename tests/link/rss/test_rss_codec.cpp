// The recorder command set as bytes: requests against the command table, answers decoded
// from short, long and hostile records.
#include "link/rss/rss_cmd_codec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zlink;
using Bytes = std::vector<uint8_t>;

namespace {

TRSSAnswer Ans(const Bytes& data, int16_t code = 0) {
    TRSSAnswer a;
    a.FAnsCode = code;
    a.FAnsLen = static_cast<uint16_t>(data.size());
    std::copy(data.begin(), data.end(), a.FAnsData.begin());
    return a;
}

Bytes Params(const TRSSRequest& r) { return Bytes(r.body.begin(), r.body.begin() + r.parLen); }

}  // namespace

TEST(RssRequest, LayoutOnUdpAndTcp) {
    const TRSSRequest r = req::SeekFile(7, 3, 0x01020304);
    EXPECT_EQ(r.Encode(), (Bytes{7, 0, 0x18, 0, 6, 0, 0, 0, 3, 0, 4, 3, 2, 1}));
    EXPECT_EQ(r.UdpData(), (Bytes{6, 0, 0, 0, 3, 0, 4, 3, 2, 1}));
    EXPECT_EQ(r.TcpBytes(), (Bytes{0x18, 0, 6, 0, 0, 0, 3, 0, 4, 3, 2, 1}));
    // 544 body bytes go out whole (548 bytes of message data); nothing larger is built.
    TRSSRequest big = req::Plain(1, 0x16);
    EXPECT_TRUE(big.AddData(Bytes(544, 0xAB)));
    EXPECT_EQ(big.UdpData().size(), 548u);
    EXPECT_FALSE(big.AddData(Bytes(1, 0)));
    EXPECT_FALSE(big.AddParam16(1));
}

TEST(RssRequest, CommandTableParameters) {
    struct Case {
        const char* what;
        std::optional<TRSSRequest> r;
        uint16_t cmd;
        Bytes params;
    };
    const std::array<uint8_t, 12> clk{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Case cases[] = {
        {"drives", req::Drives(5), 0x1D, {}},
        {"size", req::DriveSize(5, 2), 0x1B, {2, 0}},
        {"clear", req::ClearDrive(5), 0x11, {}},
        {"dir first", req::DirPage(5, 1, true), 0x12, {1, 0}},
        {"dir next", req::DirPage(5, 1, false), 0x1C, {1, 0}},
        {"open", req::DriveName(5, cOpenFile, 1, "data.zdb", kAttrFile), 0x14,
         {1, 0, 'D', 'A', 'T', 'A', ' ', ' ', ' ', ' ', 'Z', 'D', 'B', 0x20}},
        {"chdir", req::DriveName(5, cChangeDir, 0, "..", kAttrDir), 0x4A,
         {0, 0, '.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x10}},
        {"close", req::CloseFile(5, 9), 0x15, {9, 0}},
        {"read", req::ReadBlock(5, 2, 7), 0x17, {2, 1, 7, 0, 0, 0}},
        {"write", req::WriteBlock(5, 2, 0x200, Bytes(3, 0xEE)), 0x16, {2, 1, 2, 0, 0, 0, 0, 2, 0, 0}},
        {"tcp open", req::TCPOpenFile(5, 0, "A.B", 4, 0xFFFFFFFF), 0x1014,
         {0, 0, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', ' ', ' ', 0x20, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"check time", req::CheckTime(5, req::CheckTimeValue(14, 30)), 0x22, {14, 0, 30, 0}},
        {"bptv check", req::BPTVSetTime(2), 0x22, {}},
        {"start app", req::StartApp(5, 2, 0, 1), 0x43, {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"reset", req::Reset(5), 0x45, {0x92, 0x4E, 0x1D, 0x6B}},
        {"cam", req::SwitchCam(5, true), 0x4E, {1, 0}},
        {"conn time", req::TCPConnTime(5, 90), 0x1101, {90, 0, 0, 0}},
        {"direct stop", req::DirectData(5, -3, nullptr, nullptr), 0x4D, {0, 0}},
        {"direct 5 no clock", req::DirectData(5, 5, nullptr, nullptr), 0x4D, {1, 0}},
        {"set addr", req::SetIPAddr(12, "10.0.0.55"), 0xFFFF, {0x0C, 0, 0x0A, 0, 0, 0x37, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.r);
        EXPECT_EQ(c.r->cmd, c.cmd);
        EXPECT_EQ(Params(*c.r), c.params);
    }
    // The write carries its bytes as data after the parameters.
    EXPECT_EQ(req::WriteBlock(5, 2, 0, Bytes(3, 0xEE))->dataLen, 3);
    // Direct data from a time: 26 parameter bytes, the second clock zero when not given.
    const auto dd = req::DirectData(5, 5, &clk, nullptr);
    ASSERT_EQ(dd.parLen, 26);
    EXPECT_EQ(dd.ParamWord(0), 2);
    EXPECT_EQ(dd.body[2], 1);
    EXPECT_EQ(dd.body[13], 12);
    EXPECT_EQ(dd.body[25], 0);
    // The address command travels as its bare 8 parameter bytes.
    EXPECT_EQ(req::SetIPAddr(12, "10.0.0.55")->UdpData(), (Bytes{0x0C, 0, 0x0A, 0, 0, 0x37, 5, 0}));
}

TEST(RssRequest, SetTimeForAFriday) {
    const auto w = SetTimeWords(TRSSClock{2025, 1, 10, 14, 5, 9});
    EXPECT_EQ(w, (std::array<uint16_t, 7>{25, 1, 10, 6, 14, 5, 9}));
    const auto r = req::SetTime(3, w);
    EXPECT_EQ(Params(r), (Bytes{25, 0, 1, 0, 10, 0, 6, 0, 14, 0, 5, 0, 9, 0}));
    // Sunday is 1, Saturday 7.
    EXPECT_EQ(SetTimeWords(TRSSClock{2025, 1, 12, 0, 0, 0})[3], 1);
    EXPECT_EQ(SetTimeWords(TRSSClock{2025, 1, 11, 0, 0, 0})[3], 7);
}

TEST(RssRequest, Refusals) {
    // Names that are no 8.3 name.
    for (const char* n : {"", "toolongname.zdb", "a.long", "a/b.zdb", "..\\x", "a.b.c", "x\x01.zdb"}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(req::DriveName(1, cOpenFile, 0, QString::fromLatin1(n), kAttrFile));
    }
    // Backup: up to 540 bytes; above would overflow the request.
    const Bytes data(600, 1);
    EXPECT_TRUE(req::Backup(1, 3, 540, data));
    EXPECT_EQ(req::Backup(1, 3, 540, data)->parLen, 544);
    EXPECT_FALSE(req::Backup(1, 3, 541, data));
    EXPECT_FALSE(req::Backup(1, 3, 10, Bytes(9, 0)));
    EXPECT_FALSE(req::WriteBlock(1, 1, 0, Bytes(513, 0)));
    // Addresses that may not be given to a recorder, and texts that are no address.
    for (const char* a : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.1.2.3", "127.0.0.1", "10.0.0", "10.0.0.256",
                          "10.0.0.5 ", " 10.0.0.5", "10..0.5", "a.b.c.d", "10.0.0.5.6", "1000.0.0.1", ""}) {
        SCOPED_TRACE(a);
        EXPECT_FALSE(req::SetIPAddr(12, a));
    }
    EXPECT_TRUE(req::SetIPAddr(12, "192.168.1.254"));
}

TEST(RssAnswer, ShortAnswersNeverShowOldBytes) {
    // Copy what the answer holds, zero the rest, report the short answer.
    TRSSAnswer a = Ans({1, 2, 3});
    a.FAnsData[3] = 0x77;  // left over from an earlier, longer answer
    uint8_t buf[8];
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_FALSE(a.CopyTo(buf, 8));
    EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Ans(Bytes(8, 9)).CopyTo(buf, 8));

    uint16_t h = 1;
    uint32_t s = 1;
    EXPECT_FALSE(ans::OpenFile(a, h, s));
    EXPECT_EQ(h, 0x0201);
    EXPECT_EQ(s, 0u);
    EXPECT_TRUE(ans::OpenFile(Ans({4, 0, 0x10, 0x27, 0, 0}), h, s));
    EXPECT_EQ(h, 4);
    EXPECT_EQ(s, 10000u);
}

TEST(RssAnswer, DrivesAndSizes) {
    const auto all = ans::Drives(Ans(Bytes(22, 0)));
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[0], "RAM");
    EXPECT_EQ(all[1], "PCMCIA 1");
    EXPECT_EQ(all[2], "PCMCIA 2");
    EXPECT_EQ(all[10], "10");
    EXPECT_TRUE(ans::Drives(Ans({0})).empty());
    const auto some = ans::Drives(Ans({1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(some, (std::vector<QString>{"PCMCIA 1", "3"}));

    int64_t total = 0, free = 0;
    // Sector counts are unsigned: 0xFFFFFFFF sectors are almost 2 TiB, not -512.
    EXPECT_TRUE(ans::DriveSize(Ans({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80}), total, free));
    EXPECT_EQ(total, int64_t(0xFFFFFFFFu) * 512);
    EXPECT_EQ(free, int64_t(0x80000000u) * 512);
    EXPECT_TRUE(ans::DriveSize(Ans({0, 2, 0, 0}), total, free));
    EXPECT_EQ(total, 512 * 512);
    EXPECT_EQ(free, -1);
    EXPECT_FALSE(ans::DriveSize(Ans({1, 2}), total, free));
}

TEST(RssAnswer, StatusOf14And16Bytes) {
    // 2025-01-10 14:05:09; offset 6 unused.
    Bytes b{0xE9, 7, 1, 0, 10, 0, 0xAA, 0xAA, 14, 0, 5, 0, 9, 0};
    ans::Status st;
    ASSERT_TRUE(ans::RSSStatus(Ans(b), st));
    EXPECT_EQ(st.clock, (std::array<uint16_t, 8>{2025, 1, 10, 14, 5, 9, 0, 0}));
    EXPECT_EQ(st.voltage, -1);
    EXPECT_EQ(st.rssTime, -1);
    b.push_back(123);
    b.push_back(0);
    ASSERT_TRUE(ans::RSSStatus(Ans(b), st));
    EXPECT_DOUBLE_EQ(st.voltage, 12.3);
    EXPECT_NEAR(st.rssTime, 45667.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
    // 15 bytes: no voltage read from a half word.
    b.pop_back();
    ASSERT_TRUE(ans::RSSStatus(Ans(b), st));
    EXPECT_EQ(st.voltage, -1);
    // Invalid clock fields and short answers are errors, not exceptions.
    for (auto bad : {Bytes{0xE9, 7, 13, 0, 10, 0, 0, 0, 14, 0, 5, 0, 9, 0, 1, 0},
                     Bytes{0xE9, 7, 2, 0, 30, 0, 0, 0, 14, 0, 5, 0, 9, 0, 1, 0},
                     Bytes{0xE9, 7, 1, 0, 10, 0, 0, 0, 24, 0, 5, 0, 9, 0, 1, 0},
                     Bytes{0xE9, 7, 1, 0, 10, 0, 0, 0, 14, 0, 5, 0, 60, 0, 1, 0}, Bytes{0xE9, 7, 1, 0}}) {
        EXPECT_FALSE(ans::RSSStatus(Ans(bad), st));
        EXPECT_EQ(st.voltage, -1);
    }
}

TEST(RssAnswer, PacketsAndFrames) {
    // Plain answer: code, length, data; the length is capped by what arrived.
    const Bytes p{31, 0, 40, 0, 1, 2, 3, 4};
    TRSSAnswer a = AnswerFromPacket(0x12, 0x06, 0, p.data(), int(p.size()));
    EXPECT_EQ(a.FAnsCode, 31);
    EXPECT_EQ(a.FAnsLen, 4);
    // A bare receipt, and any answer while no command is pending.
    EXPECT_EQ(AnswerFromPacket(0x12, 0x02, 0, p.data(), 2).FAnsLen, 0);
    EXPECT_EQ(AnswerFromPacket(0, 0x06, 0, p.data(), int(p.size())).FAnsCode, 0);
    // Stream packets.
    EXPECT_EQ(AnswerFromPacket(0x17, 0x30, 1, nullptr, 0).FAnsCode, 0x4000);
    EXPECT_EQ(AnswerFromPacket(0x17, 0x30, 0x20000, nullptr, 0).FAnsCode, 0x401B);
    const Bytes blk(600, 7);
    a = AnswerFromPacket(0x17, 0x36, 3, blk.data(), int(blk.size()));
    EXPECT_EQ(a.FAnsCode, 0x4000);
    EXPECT_EQ(a.FAnsLen, 512);
    EXPECT_EQ(AnswerFromPacket(0x17, 0x10, 3, blk.data(), 8).FAnsLen, 0);
    // TCP frame with bit 15 set.
    const Bytes f{0x1C, 0x80, 0xFF, 0x7F, 9, 8};
    a = AnswerFromTcpFrame(f.data(), int(f.size()));
    EXPECT_EQ(a.FAnsCode, 28);
    EXPECT_EQ(a.FAnsLen, 2);
    EXPECT_EQ(AnswerFromTcpFrame(f.data(), 3).FAnsLen, 0);
}

TEST(RssAnswer, SmallDecoders) {
    uint16_t n = 0;
    EXPECT_TRUE(ans::DetectNum(Ans({12, 0}), n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(ans::DetectNum(Ans({12}), n));
    uint32_t v = 0;
    EXPECT_TRUE(ans::U32(Ans({1, 0, 0, 1}), v));
    EXPECT_EQ(v, 0x01000001u);
    EXPECT_DOUBLE_EQ(Word48ToFloat(1, 2, 3), 1 + 2 * 65536.0 + 3 * 4294967296.0);
    EXPECT_TRUE(IsWord48Zero(0, 0, 0));
    EXPECT_FALSE(IsWord48Zero(0, 0, 1));
    // The time-service state: big-endian fields turned round, bit 7 of byte 16 keeps the first.
    Bytes u(46, 0);
    for (int i = 0; i < 46; ++i)
        u[size_t(i)] = uint8_t(i);
    std::array<uint8_t, 46> out{};
    EXPECT_TRUE(ans::UUTVTimeState(Ans(u), out));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), (Bytes{3, 2, 1, 0, 5, 4, 9, 8, 7, 6}));
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 24), (Bytes{23, 22, 21, 20}));
    EXPECT_EQ(out[38], 40);
    EXPECT_EQ(out[44], 0);
    u[16] = 0x80;
    ans::UUTVTimeState(Ans(u), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(ans::UUTVTimeState(Ans(Bytes(20, 0)), out));
}
