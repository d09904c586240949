// Recorder file transfers over the command link against the simulated recorder, over real
// sockets in their own network namespace: UDP (recorder 17 at 10.0.0.5, also with loss) and
// the TCP command link (recorder 21 calling in from 10.0.0.6). Files are compared byte for
// byte.
#include "tests/link/transfer/transfer_fixture.h"

#include "gaugix/gaugix.h"
#include "link/conn/conn_interfaces.h"
#include "records/qdb_header.h"

using namespace transfertest;

namespace {

// ---- whole files ----

TEST_F(RssTransfer, UdpRoundTripsByteExact) {
    StartUdp();
    RoundTrips();
}

TEST_F(RssTransfer, UdpRoundTripsByteExactWithLoss) {
    StartUdp();
    simrec::Faults f;
    f.dropIn = 0.05;
    f.dropOut = 0.05;
    f.seed = 7;
    udp->SetFaults(f);
    RoundTrips();
}

TEST_F(RssTransfer, TcpRoundTripsByteExact) {
    StartTcp();
    RoundTrips();
}

TEST_F(RssTransfer, KilledDownloadsTemporaryGoesWithTheNextDownload) {
    StartUdp();
    const Bytes content = Pattern(3000, 8);
    WriteFile(Remote("L.BIN"), content);
    const fs::path dst = local / "l.bin";
    // A killed download of l.bin left its temporary; one of m.bin and a file of another form
    // are not l.bin's leftovers.
    const fs::path killed = local / ".l.bin.a1B2c3.part";
    const std::vector<fs::path> others = {local / ".m.bin.a1B2c3.part", local / ".l.bin.a1B2c3.part.old"};
    WriteFile(killed, Bytes(5000, 0));
    for (const auto& o : others)
        WriteFile(o, Bytes(10, 0));
    Result r;
    ASSERT_TRUE(Finish(r, Download(r, "L.BIN", dst)));
    EXPECT_EQ(r.Code(), 0);
    EXPECT_EQ(ReadFile(dst), content);
    EXPECT_FALSE(fs::exists(killed));
    for (const auto& o : others) {
        EXPECT_TRUE(fs::exists(o)) << o;
        fs::remove(o);
    }
    EXPECT_EQ(PartFiles(local), 0);
}

TEST_F(RssTransfer, UploadBlocksCarryWordCountsAndPositions) {
    StartUdp();
    struct Case {
        size_t size;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // (word count, block number) per block
    } cases[] = {
        {1000, {{256, 0}, {244, 1}}},
        {1001, {{256, 0}, {245, 1}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        udp->ClearMessages();
        const fs::path src = local / "w.bin";
        WriteFile(src, Pattern(c.size, 3));
        Result r;
        ASSERT_TRUE(Finish(r, Upload(r, src, "W.BIN")));
        EXPECT_EQ(r.Code(), 0);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        std::vector<uint16_t> order;
        for (const auto& m : udp->Messages()) {
            order.push_back(m.command);
            if (m.command != 0x16)
                continue;
            const Req q = Parse(m.command, m.data);
            ASSERT_EQ(q.par.size(), 10u);
            EXPECT_EQ(q.par[1], 0x01);  // handle OR 0x100
            EXPECT_EQ(q.data.size(), std::min<size_t>(512, c.size - got.size() * 512));
            got.emplace_back(U32(q.par.data() + 2), U32(q.par.data() + 6));
        }
        EXPECT_EQ(got, c.words);
        // Created, written, closed: an empty file is created and closed only.
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order.front(), 0x13);
        EXPECT_EQ(order.back(), 0x15);
        EXPECT_EQ(ReadFile(Remote("W.BIN")), Pattern(c.size, 3));
    }
}

TEST_F(RssTransfer, LastBlockAnsweredEndOfFileWithData) {
    StartUdp();
    const Bytes content = Pattern(1300, 5);
    WriteFile(Remote("E.BIN"), content);
    // This recorder answers the file's last, short block with 29 and its data.
    std::atomic<int> reads{0};
    udp->SetResponder([this, &reads](const simrec::Delivered& d) {
        simrec::SimAnswer a = set->Execute(d.command, d.data.data(), d.data.size());
        if (d.command == 0x17) {
            ++reads;
            if (a.code == 0 && !a.data.empty() && a.data.size() < 512)
                a.code = 29;
        }
        return simrec::SimCommandSet::UdpPayload(a);
    });
    const fs::path dst = local / "e.bin";
    Result r;
    ASSERT_TRUE(Finish(r, Download(r, "E.BIN", dst)));
    EXPECT_EQ(r.Code(), 0);
    EXPECT_EQ(ReadFile(dst), content);
    EXPECT_EQ(reads.load(), 3);  // nothing is asked for after the 29
    ExpectNoOpenHandles();
}

// ---- failures ----

TEST_F(RssTransfer, FailedDownloadLeavesTheOldCopy) {
    StartUdp();
    const Bytes content = Pattern(5000, 6);
    WriteFile(Remote("F.BIN"), content);
    const Bytes old = Pattern(321, 42);
    struct Case {
        const char* what;
        const char* remote;
        std::function<void(uint16_t, simrec::SimAnswer&)> change;  // on the set's answer
        int16_t code;
    } cases[] = {
        {"missing file", "NONE.BIN", {}, 17},
        {"read error", "F.BIN",
         [](uint16_t cmd, simrec::SimAnswer& a) {
             if (cmd == 0x17 && a.data.size() == 512 && a.data[0] == Pattern(5000, 6)[3 * 512])
                 a = {25, {}};
         },
         25},
        // The open answer promises more than the reads deliver.
        {"size mismatch", "F.BIN",
         [](uint16_t cmd, simrec::SimAnswer& a) {
             if (cmd == 0x14 && a.code == 0 && a.data.size() >= 6)
                 a.data[3] = uint8_t(a.data[3] + 1);
         },
         kFilerSizeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        udp->SetResponder([this, &c](const simrec::Delivered& d) {
            simrec::SimAnswer a = set->Execute(d.command, d.data.data(), d.data.size());
            if (c.change)
                c.change(d.command, a);
            return simrec::SimCommandSet::UdpPayload(a);
        });
        const fs::path dst = local / "f.bin";
        WriteFile(dst, old);
        Result r;
        ASSERT_TRUE(Finish(r, Download(r, c.remote, dst)));
        EXPECT_EQ(r.Code(), c.code);
        EXPECT_EQ(ReadFile(dst), old);
        EXPECT_EQ(PartFiles(local), 0);
        ExpectNoOpenHandles();
    }
}

TEST_F(RssTransfer, DownloadIntoAMissingFolderDoesNotStart) {
    StartUdp();
    WriteFile(Remote("G.BIN"), Pattern(10, 1));
    Result r;
    EXPECT_EQ(Download(r, "G.BIN", local / "nofolder" / "g.bin"), 3);
    PumpFor(50);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(set->Executed(0x14), 0);
}

// The block loop runs outside the GUI thread, yet the panel moves while it runs, Cancel
// stops it within one block, and the callback comes in the GUI thread.
TEST_F(RssTransfer, CancelDuringDownload) {
    StartUdp();
    constexpr int kBlocks = 40000;
    WriteFile(Remote("BIG.BIN"), Pattern(kBlocks * 512, 8));
    const fs::path dst = local / "big.bin";
    const Bytes old = Pattern(1234, 9);
    WriteFile(dst, old);
    Result r;
    ASSERT_EQ(Download(r, "BIG.BIN", dst), 0);
    ASSERT_NE(started, nullptr);
    TRSSFiler* f = started;
    ASSERT_TRUE(Pump([&] { return r.calls > 0 || f->Panel().Position() >= 5; }, 20000));
    ASSERT_EQ(r.calls, 0);
    f->Panel().PressCancel();
    const int readsAtCancel = set->Executed(0x17);
    ASSERT_TRUE(Pump([&] { return r.calls > 0 && LiveFilers() == 0; }));
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.offGui);
    EXPECT_EQ(r.Code(), -1);
    EXPECT_EQ(ReadFile(dst), old);
    EXPECT_EQ(PartFiles(local), 0);
    ExpectNoOpenHandles();
    // At most the read in flight at the press.
    EXPECT_LE(set->Executed(0x17), readsAtCancel + 1);
    EXPECT_LT(set->Executed(0x17), kBlocks);
}

TEST_F(RssTransfer, AbortedUploadDeletesTheRemoteFileAndReportsTheFirstError) {
    StartUdp();
    const fs::path src = local / "u.bin";
    // Long enough that Cancel comes while the upload still runs.
    WriteFile(src, Pattern(200 * 512, 10));
    struct Case {
        const char* what;
        bool cancel;
        int16_t code;
    } cases[] = {{"no space", false, 24}, {"cancel", true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> writes{0};
        udp->SetResponder([&, this](const simrec::Delivered& d) {
            simrec::SimAnswer a = set->Execute(d.command, d.data.data(), d.data.size());
            if (d.command == 0x16 && ++writes == 3 && !c.cancel)
                a = {24, {}};
            return simrec::SimCommandSet::UdpPayload(a);
        });
        const int deletes = set->Executed(0x19);
        Result r;
        ASSERT_EQ(Upload(r, src, "U.BIN"), 0);
        if (c.cancel) {
            TRSSFiler* f = started;
            ASSERT_TRUE(Pump([&] { return r.calls > 0 || writes.load() >= 2; }));
            ASSERT_EQ(r.calls, 0);  // still running, so the filer is still there
            f->Panel().PressCancel();
        }
        ASSERT_TRUE(Finish(r, 0));
        EXPECT_EQ(r.Code(), c.code);
        EXPECT_EQ(set->Executed(0x19), deletes + 1);
        EXPECT_FALSE(fs::exists(Remote("U.BIN")));
        ExpectNoOpenHandles();
    }
}

TEST_F(RssTransfer, TcpRecorderGoneDuringDownload) {
    StartTcp();
    WriteFile(Remote("T.BIN"), Pattern(400 * 512, 15));
    const fs::path dst = local / "t.bin";
    const Bytes old = Pattern(77, 16);
    WriteFile(dst, old);
    Result r;
    ASSERT_EQ(Download(r, "T.BIN", dst), 0);
    TRSSFiler* f = started;
    ASSERT_TRUE(PumpEvents([&] { return r.calls > 0 || f->Panel().Position() >= 20; }, 10000));
    ASSERT_EQ(r.calls, 0);
    struct Log : IAlarmLog {
        QStringList events;
        void AddLogEvent(const QString& text, bool) override { events << text; }
        void NotifyStationState(int, const std::string&, bool) override {}
    } log;
    SetAlarmLog(&log);
    server->SetSilent(true);
    tcp->Drop();
    const bool done = Finish(r, 0, 60000);
    SetAlarmLog(nullptr);
    ASSERT_TRUE(done);
    EXPECT_NE(r.Code(), 0);
    // The lost link is in the alarm window's event log.
    ASSERT_FALSE(log.events.isEmpty());
    EXPECT_TRUE(log.events[0].startsWith("SSR 21: ")) << log.events[0].toStdString();
    EXPECT_EQ(ReadFile(dst), old);
    EXPECT_EQ(PartFiles(local), 0);
}

// ---- no answer ----

TEST_F(RssTransfer, NoAnswerAsksAndResumesOrEnds) {
    StartUdp();
    const Bytes content = Pattern(4 * 512 + 17, 11);
    WriteFile(Remote("N.BIN"), content);
    const fs::path src = local / "n-up.bin";
    WriteFile(src, content);
    struct Case {
        const char* what;
        bool upload;
        bool ok;
    } cases[] = {{"download, OK", false, true},
                 {"download, Cancel", false, false},
                 {"upload, OK", true, true},
                 {"upload, Cancel", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer to the third block command is lost for good. The recorder's thread may
        // still answer a late repeat after this case: what it uses is its own.
        auto blocks = std::make_shared<std::atomic<int>>(0);
        const uint16_t blockCmd = c.upload ? 0x16 : 0x17;
        udp->SetResponder([blocks, blockCmd, this](const simrec::Delivered& d) {
            if (d.command == blockCmd && ++*blocks == 3) {
                simrec::Faults f;
                f.dropOut = 1;
                udp->SetFaults(f);
            }
            return simrec::SimCommandSet::UdpPayload(set->Execute(d.command, d.data.data(), d.data.size()));
        });
        int asked = 0;
        QString text;
        SetTimedQuestion([&](const QString& t, int seconds) {
            ++asked;
            text = t;
            EXPECT_EQ(seconds, 10);
            udp->SetFaults({});
            return c.ok;
        });
        const int seeks = set->Executed(0x18);
        const fs::path dst = local / "n.bin";
        const Bytes old = Pattern(99, 1);
        WriteFile(dst, old);
        if (c.upload)
            fs::remove(Remote("NU.BIN"));
        Result r;
        ASSERT_TRUE(Finish(r, c.upload ? Upload(r, src, "NU.BIN") : Download(r, "N.BIN", dst)));
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(text.contains(c.upload ? "NU.BIN" : "N.BIN")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.upload ? "when write file" : "when read file")) << text.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.Code(), 0);
            EXPECT_EQ(set->Executed(0x18), seeks + 1);  // seek, then the same block again
            EXPECT_EQ(ReadFile(c.upload ? Remote("NU.BIN") : dst), content);
        } else {
            EXPECT_EQ(r.Code(), -4);
            EXPECT_EQ(set->Executed(0x18), seeks);
            if (c.upload)
                EXPECT_FALSE(fs::exists(Remote("NU.BIN")));
            else
                EXPECT_EQ(ReadFile(dst), old);
        }
        EXPECT_EQ(PartFiles(local), 0);
        ExpectNoOpenHandles();
    }
}

TEST_F(RssTransfer, BusyGateGivingUpEndsWithBusy) {
    StartUdp();
    WriteFile(Remote("B.BIN"), Pattern(6 * 512, 13));
    const fs::path dst = local / "b.bin";
    const Bytes old = Pattern(10, 14);
    WriteFile(dst, old);
    std::atomic<int> blocks{0};
    udp->SetResponder([&, this](const simrec::Delivered& d) {
        if (d.command == 0x17 && ++blocks == 3) {
            simrec::Faults f;
            f.dropOut = 1;
            udp->SetFaults(f);
        }
        return simrec::SimCommandSet::UdpPayload(set->Execute(d.command, d.data.data(), d.data.size()));
    });
    // While the question is up another caller takes the link for longer than the gate's
    // hundred tries.
    set->SetCheckTimeDelayMs(4500);
    Result other;
    SetTimedQuestion([&](const QString&, int) {
        udp->SetFaults({});
        EXPECT_EQ(AskRSSCheckTime(17, 0, other.Cb()), zlink::rsOk);
        return true;
    });
    Result r;
    ASSERT_TRUE(Finish(r, Download(r, "B.BIN", dst)));
    EXPECT_EQ(r.Code(), 2);
    EXPECT_EQ(ReadFile(dst), old);
    EXPECT_EQ(PartFiles(local), 0);
    ASSERT_TRUE(PumpEvents([&] { return other.calls > 0; }, 10000));
}

// ---- block range of a ZDB record ----

constexpr int kChannels = 3;
constexpr int kDataType = 1;  // 32-bit items

Bytes ZdbRecord(int dataBlocks, records::TQDBHeader& h) {
    h = {};
    h.StationNum = 17;
    h.ChannelCount = kChannels;
    h.DataType = kDataType;
    h.DiscrFreq = uint16_t(QDBIntDiscrFreq(100.0));
    h.StartTime = {25, 1, 10, 12, 0, 0, 0};
    const int frame = QDBItemSize(kDataType) * kChannels;
    h.Length = dataBlocks * 512 / frame;
    Bytes file(512 + size_t(h.Length) * size_t(frame));
    records::EncodeHeader(h, file.data());
    const Bytes body = Pattern(file.size() - 512, 12);
    std::copy(body.begin(), body.end(), file.begin() + 512);
    return file;
}

TEST_F(RssTransfer, RangeDownloadStartsOnASampleRow) {
    for (bool overTcp : {false, true}) {
        SCOPED_TRACE(overTcp ? "TCP" : "UDP");
        if (overTcp) {
            TearDown();
            SetUp();
            StartTcp();
        } else {
            StartUdp();
        }
        records::TQDBHeader h;
        const Bytes file = ZdbRecord(30, h);
        WriteFile(Remote("R.ZDB"), file);
        const fs::path dst = local / "r.zdb";
        Result r;
        // Blocks 5..14 asked: the range starts at block 3 (a multiple of three channels)
        // and takes 12 blocks.
        ASSERT_TRUE(Finish(r, ReadZDBPartFromRSS(QPoint(), rss, 0, "R.ZDB", QString::fromStdString(dst.string()), "a",
                                                 "b", 5, 10, file.data(), r.Cb())));
        EXPECT_EQ(r.Code(), 0);
        const Bytes got = ReadFile(dst);
        ASSERT_EQ(got.size(), 512u + 12 * 512);
        EXPECT_TRUE(std::equal(got.begin() + 512, got.end(), file.begin() + 512 + 3 * 512));
        EXPECT_TRUE(std::all_of(got.begin() + 256, got.begin() + 512, [](uint8_t b) { return b == 0; }));
        const records::TQDBHeader g = records::DecodeHeader(got.data());
        EXPECT_EQ(g.Length, 12 * 512 / 12);
        // 3 × 512 / 12 = 128 samples at 100 Hz: 1.28 s later, the fraction in 1/1024 s:
        // 280 ms × 1.024 = 286.72, rounded to 287 (a truncation would give 286).
        EXPECT_EQ(g.StartTime.Year, 25);
        EXPECT_EQ(g.StartTime.Hour, 12);
        EXPECT_EQ(g.StartTime.Minute, 0);
        EXPECT_EQ(g.StartTime.Second, 1);
        EXPECT_EQ(g.StartTime.Fraction, 287);
        EXPECT_EQ(g.ChannelCount, kChannels);
        EXPECT_EQ(PartFiles(local), 0);
        ExpectNoOpenHandles();
    }
}

TEST_F(RssTransfer, RangeOfARecordThatEndsEarly) {
    StartUdp();
    records::TQDBHeader h;
    const Bytes full = ZdbRecord(30, h);
    // The recorder's file holds only 8 data blocks, the header still says 30.
    const Bytes file(full.begin(), full.begin() + 512 + 8 * 512);
    WriteFile(Remote("S.ZDB"), file);
    const fs::path dst = local / "s.zdb";
    Result r;
    ASSERT_TRUE(Finish(r, ReadZDBPartFromRSS(QPoint(), rss, 0, "S.ZDB", QString::fromStdString(dst.string()), "a", "b",
                                             3, 10, full.data(), r.Cb())));
    EXPECT_EQ(r.Code(), 0);
    const Bytes got = ReadFile(dst);
    // Five blocks came: 213 whole rows of 12 bytes; the header counts them.
    const records::TQDBHeader g = records::DecodeHeader(got.data());
    EXPECT_EQ(g.Length, 5 * 512 / 12);
    ASSERT_EQ(got.size(), 512u + size_t(g.Length) * 12);
    EXPECT_TRUE(std::equal(got.begin() + 512, got.end(), file.begin() + 512 + 3 * 512));
}

TEST(RssZDBRangePlan, RowsAndRefusals) {
    records::TQDBHeader h;
    const Bytes file = ZdbRecord(30, h);
    struct Case {
        int start, count;
        uint32_t startBlock, blocks;
    } cases[] = {{5, 10, 3, 12}, {7, 5, 6, 6}, {0, 1, 0, 1}, {2, 1, 0, 3}};
    for (const auto& c : cases) {
        TZDBRangePlan p;
        ASSERT_TRUE(PlanZDBRange(file.data(), c.start, c.count, p));
        EXPECT_EQ(p.startBlock, c.startBlock) << c.start;
        EXPECT_EQ(p.count, c.blocks) << c.start;
        EXPECT_EQ(records::DecodeHeader(p.preamble.data()).Length, int32_t(c.blocks * 512 / 12));
    }
    records::TQDBHeader bad = h;
    bad.ChannelCount = 0;
    const auto b = records::EncodeHeader(bad);
    TZDBRangePlan p;
    EXPECT_FALSE(PlanZDBRange(b.data(), 5, 10, p));
    EXPECT_FALSE(PlanZDBRange(file.data(), -1, 10, p));
}

// ---- without a route ----

TEST_F(RssTransfer, NoWindow) {
    const fs::path src = local / "x.bin";
    WriteFile(src, Pattern(10, 1));
    Result r;
    rss = 17;
    EXPECT_EQ(Upload(r, src, "X.BIN"), 1);
    EXPECT_EQ(Download(r, "X.BIN", local / "x2.bin"), 1);
    PumpFor(20);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(PartFiles(local), 0);
    EXPECT_FALSE(fs::exists(local / "x2.bin"));
}

TEST_F(RssTransfer, CancelEndsATransferThatGetsNoAnswers) {
    StartUdp();
    WriteFile(Remote("X.BIN"), Pattern(3000, 2));
    const fs::path src = local / "x.bin";
    WriteFile(src, Pattern(3000, 1));
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        // From the first block on the recorder is silent; the question's default keeps
        // the transfer going until Cancel ends it.
        udp->SetResponder([this](const simrec::Delivered& d) {
            if (d.command == 0x16 || d.command == 0x17) {
                simrec::Faults f;
                f.dropOut = 1;
                udp->SetFaults(f);
            }
            return simrec::SimCommandSet::UdpPayload(set->Execute(d.command, d.data.data(), d.data.size()));
        });
        std::atomic<int> asked{0};
        SetTimedQuestion([&](const QString&, int) {
            ++asked;
            return true;
        });
        Result n;
        ASSERT_EQ(upload ? Upload(n, src, "Y.BIN") : Download(n, "X.BIN", local / "x2.bin"), 0);
        TRSSFiler* f = started;
        ASSERT_TRUE(PumpEvents([&] { return n.calls > 0 || asked.load() >= 2; }, 20000));
        ASSERT_EQ(n.calls, 0);
        f->Panel().PressCancel();
        ASSERT_TRUE(Finish(n, 0));
        EXPECT_EQ(n.Code(), -1);
        EXPECT_EQ(PartFiles(local), 0);
        EXPECT_FALSE(fs::exists(local / "x2.bin"));
        udp->SetFaults({});
    }
}

TEST(RssFilerTexts, PositionCountsBytes) {
    int64_t bytes = 0;
    EXPECT_EQ(FilerPositionText(3, bytes), "Byte: 1536");
    EXPECT_EQ(bytes, 1536);
    auto p = MakeHeadlessFilerPanel("cap", 0);
    EXPECT_EQ(p->Maximum(), 1);
    p->SetPosition(2);
    EXPECT_EQ(p->ValueText(), "Byte: 1024");
}

}  // namespace
