// The selector's recorder chains over real sockets in their own network namespace: the
// simulated recorder 17 over UDP at 10.0.0.5 keeps its records in "DATA" of drive 1.

#include "app/autoloader_chain.h"
#include "gaugix/gaugix.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "records/zdb_file.h"
#include "tests/records/record_fixture.h"
#include "tests/support/rss_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace app;
using namespace testsupport;

namespace {

records::TQDBHeader Rec(int hh, int mm, int ss, int samples) {
    records::TQDBHeader h = rectest::MakeHeader(1, 1, samples);
    h.StationNum = 17;
    h.DiscrFreq = 25;
    h.StartTime = {24, 3, 15, uint16_t(hh), uint16_t(mm), uint16_t(ss), 0};
    return h;
}

Bytes ZdbBytes(const records::TQDBHeader& h) {
    const auto b = rectest::HeaderFile(h, size_t(records::ZDBFileSize(h.DataType, h.ChannelCount, h.Length)));
    Bytes out(b.begin(), b.end());
    for (size_t i = records::kQDBHeaderSize; i < out.size(); ++i)
        out[i] = uint8_t(i * 7);
    return out;
}

class AutoLoaderChain : public UdpRecorderTest {
protected:
    AutoLoaderChain() : UdpRecorderTest({{17, "10.0.0.5"}}) {}
    void TearDown() override {
        if (udp)
            udp->Stop();
        set.reset();
        CloseLayer();
        EndLink();
    }
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) override {
        auto s = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        s->Drives().AddDrive(1, 4096, 1000);
        return s;
    }
    bool Run(TAutoLoaderChain& c, const std::function<bool()>& start, bool& ok) {
        int finished = 0;
        auto conn = QObject::connect(&c, &TAutoLoaderChain::Finished, [&](bool r) {
            ok = r;
            ++finished;
        });
        if (!start())
            return false;
        const bool done = Pump([&] { return finished > 0; }, 60000);
        QObject::disconnect(conn);
        return done && finished == 1;
    }
};

}  // namespace

TEST_F(AutoLoaderChain, ListsIntoDataReadsHeadersAndDownloadsGroups) {
    ASSERT_NO_FATAL_FAILURE(StartUdp());
    const fs::path data = set->Drives().DrivePath(1) / "DATA";
    fs::create_directories(data);
    const Bytes a = ZdbBytes(Rec(10, 0, 0, 250)), b = ZdbBytes(Rec(10, 0, 5, 250)), c = ZdbBytes(Rec(11, 0, 0, 25));
    WriteFile(data / "A.ZDB", a);
    WriteFile(data / "B.ZDB", b);
    WriteFile(data / "C.ZDB", c);
    WriteFile(data / "NOTE.TXT", Pattern(10, 1));

    TAutoLoaderChain chain;
    TSelRow row;
    row.recorder = QStringLiteral("17");
    chain.Rows().push_back(row);
    bool ok = false;
    ASSERT_TRUE(Run(chain, [&] { return chain.StartListing(0, true); }, ok));
    ASSERT_TRUE(ok) << chain.LastError().toStdString();
    const auto& files = chain.Rows()[0].files;
    ASSERT_EQ(files.size(), 3u);  // the ".TXT" entry is no record
    for (const auto& f : files)
        ASSERT_TRUE(f.header.has_value()) << f.name.toStdString();
    EXPECT_EQ(files[0].size, int64_t(a.size()));
    bool changed = false;
    for (const auto& h : set->History())
        changed = changed || h.cmd == 0x4A;
    EXPECT_TRUE(changed);  // the recorder was at the root and went into "DATA"

    const auto groups = GroupRecords(chain.Rows(), 10, 2);
    ASSERT_EQ(groups.size(), 1u);
    const auto lines = SelectedLines(chain.Rows(), groups, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("17://PCMCIA 1/DATA/A.ZDB"));

    // An earlier run was interrupted: a stale part file and a short fetched file.
    const QString cur = QString::fromStdString((root / "current").string()) + "/";
    const QString out = QString::fromStdString((root / "out").string()) + "/";
    QDir().mkpath(cur);
    rectest::WriteFile(cur + "17-A.ZDB.tmp.part", std::vector<uint8_t>(a.size(), 0xEE));
    rectest::WriteFile(cur + "17-B.ZDB.tmp", std::vector<uint8_t>(100, 0xEE));
    int sensorAsked = 0;
    TSensorChoice choice;
    choice.answer = TAnswer::YesToAll;
    choice.types = {2, 1, 2, 1, 2, 1, 2, 1};
    choice.scales = {0.5f, 7, 7, 7, 7, 7, 7, 7};
    chain.SetSensorRoutine([&](int rec, int channels, int) {
        ++sensorAsked;
        EXPECT_EQ(rec, 17);
        EXPECT_EQ(channels, 1);
        return choice;
    });
    ASSERT_TRUE(Run(chain, [&] { return chain.StartDownload(lines, out, cur, {}); }, ok));
    ASSERT_TRUE(ok) << chain.LastError().toStdString();
    EXPECT_EQ(chain.Copied(), 2);
    const QString group = out + "2024-03-15_10-00-00/";
    // Output names: the recorder's four-digit number before the short names.
    EXPECT_EQ(QDir(group).entryList(QDir::Files, QDir::Name), (QStringList{"0017a.zdb", "0017b.zdb"}));
    const QByteArray ga = rectest::ReadFile(group + "0017a.zdb"), gb = rectest::ReadFile(group + "0017b.zdb");
    // The sensors chosen once ("Yes to all") went into both headers; the samples are the recorder's.
    EXPECT_EQ(sensorAsked, 1);
    for (const QString& name : {QStringLiteral("0017a.zdb"), QStringLiteral("0017b.zdb")}) {
        records::TQDBHeader h;
        ASSERT_GT(records::ReadFileHeader(group + name, h), 0);
        EXPECT_EQ(h.SenWord, uint16_t(QDBSenArrayToWord(choice.types.data())));
        EXPECT_EQ(h.SenScales[0], 0.5f);
        EXPECT_EQ(h.SenScales[1], 0.0f);  // beyond the channel count
    }
    EXPECT_EQ(Bytes(ga.begin() + records::kQDBHeaderSize, ga.end()), Bytes(a.begin() + records::kQDBHeaderSize, a.end()));
    EXPECT_EQ(Bytes(gb.begin() + records::kQDBHeaderSize, gb.end()), Bytes(b.begin() + records::kQDBHeaderSize, b.end()));
    EXPECT_FALSE(QFileInfo::exists(cur + "17-A.ZDB.tmp.part"));
    EXPECT_EQ(QFileInfo(cur + "17-B.ZDB.tmp").size(), qint64(b.size()));

    // A second run: "No to all" at the reload question skips every existing target at once.
    int reloadAsked = 0, asked = 0;
    auto overwrite = [&](const QString&) { ++asked; return TAnswer::All; };
    ASSERT_TRUE(Run(chain, [&] {
        return chain.StartDownload(lines, out, cur, overwrite, [&](const QString&) { ++reloadAsked; return TAnswer::NoToAll; });
    }, ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(reloadAsked, 1);
    EXPECT_EQ(chain.Copied(), 0);
    // "Yes" loads again, from the fetched files kept in the current folder: nothing goes
    // to the recorder, and the copy asks before it replaces a target.
    const size_t before = set->History().size();
    reloadAsked = 0;
    ASSERT_TRUE(Run(chain, [&] {
        return chain.StartDownload(lines, out, cur, overwrite, [&](const QString&) { ++reloadAsked; return TAnswer::Yes; });
    }, ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(set->History().size(), before);
    EXPECT_EQ(reloadAsked, 2);
    EXPECT_EQ(asked, 1);  // "All" answers the rest of the run
    EXPECT_EQ(chain.Copied(), 2);
}

TEST_F(AutoLoaderChain, RefusedStartEndsTheChain) {
    // No command layer: the start is refused and the chain is idle again at once.
    TAutoLoaderChain chain;
    TSelRow row;
    row.recorder = QStringLiteral("17");
    chain.Rows().push_back(row);
    bool ok = true;
    int finished = 0;
    QObject::connect(&chain, &TAutoLoaderChain::Finished, [&](bool r) { ok = r; ++finished; });
    // The step runs from its message: the link wait finds no connection window.
    ASSERT_TRUE(chain.StartListing(0, true));
    ASSERT_TRUE(Pump([&] { return finished > 0; }, 5000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(chain.Busy());
    EXPECT_EQ(chain.LastError(), zlink::ConnectorStatusStr(17, zlink::rsNoWindow));
}

TEST_F(AutoLoaderChain, ABusyLinkIsWaitedForThroughTheCommandLayer) {
    ASSERT_NO_FATAL_FAILURE(StartUdp());
    fs::create_directories(set->Drives().DrivePath(1) / "DATA");
    WriteFile(set->Drives().DrivePath(1) / "DATA" / "A.ZDB", ZdbBytes(Rec(10, 0, 0, 250)));
    TAutoLoaderChain chain;
    TSelRow row;
    row.recorder = QStringLiteral("17");
    chain.Rows().push_back(row);
    int finished = 0, other = 0;
    bool ok = false;
    QObject::connect(&chain, &TAutoLoaderChain::Finished, [&](bool r) { ok = r; ++finished; });
    // The listing's step is posted; before it runs, another command holds the route until
    // its answer has been handed to this thread, which happens only after that step.
    ASSERT_TRUE(chain.StartListing(0, false));
    ASSERT_EQ(zlink::AskRSSDrives(17, [&](int, int, const zlink::TRSSAnswer&) { ++other; }), zlink::rsOk);
    ASSERT_TRUE(Pump([&] { return finished > 0; }, 60000));
    EXPECT_TRUE(ok) << chain.LastError().toStdString();
    EXPECT_EQ(other, 1);
    EXPECT_GE(chain.BusyRetries(), 1);
    ASSERT_EQ(chain.Rows()[0].files.size(), 1u);
    EXPECT_TRUE(chain.Rows()[0].files[0].header.has_value());
}
