// The page's download of a group event's fragment against the simulated recorder, through
// the real command layer: forced recording stopped and started again (as application 1,
// whatever the Mode sheet selects), the data folder of "PCMCIA 1" listed, the header of the
// file before the running one read, only the event's blocks fetched and the copy named with
// the event time; an event outside the file, a second event while one runs, a recorder
// without forced recording, and a page that goes mid-download.
#include "pages/assk_event.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "gaugix/gaugix.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/records/record_fixture.h"
#include "tests/support/rss_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testsupport;
using pages::TRSSPageModel;

namespace {

constexpr int32_t kSamples = 10000;

// A ZDB record of two 32-bit channels (8 bytes a row) whose samples count up by bytes.
Bytes Record(int32_t samples = kSamples) {
    records::TQDBHeader h = rectest::MakeHeader(2, 2, samples);
    Bytes b(512 + 8 * size_t(samples), 0);
    records::EncodeHeader(h, b.data());
    for (size_t i = 512; i < b.size(); ++i)
        b[i] = uint8_t(i * 7);
    return b;
}

records::TDateTime FileStart() {
    return records::HeaderTimeToDateTime(rectest::MakeHeader(2, 2, kSamples).StartTime, 0, false);
}

class ASSKEvent : public pagestest::PagesLayerTest {
protected:
    ASSKEvent() : PagesLayerTest({{17, "10.0.0.5"}}) {}

    void SetUp() override {
        PagesLayerTest::SetUp();
        pages::FileTexts().Select(core::kLangEnglish);
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "grp");
        pages::TPageFileServices sv;
        sv.tempFolder = [this] { return Q(root / "tmp"); };
        sv.ask = [](const QString&, pages::TAskButtons) { return int(pages::mrNo); };
        sv.sensors = [](int, int, int, std::array<int32_t, 8>&, std::array<float, 8>&) { return int(pages::mrNo); };
        pages::SetPageFileServices(sv);
        pages::SetASSKDestDirProvider([this](int) { return Q(root / "grp"); });
    }
    void TearDown() override {
        page.reset();
        PumpFor(20);
        pages::SetPageFileServices({});
        pages::SetASSKDestDirProvider({});
        if (udp)
            udp->Stop();
        set.reset();
        EndLayer();
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Recorder 17 running forced recording, "PCMCIA 1" holding DATA with two records (the
    // second the one being written) and a parameter file.
    void Start(bool forced = true, bool withDrive1 = true) {
        ASSERT_NO_FATAL_FAILURE(Create());
        udp = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        ASSERT_TRUE(udp->Start());
        set = std::make_unique<simrec::SimCommandSet>(root / "rec", 17);
        set->Drives().AddDrive(0, 4096, 1000);
        if (withDrive1) {
            set->Drives().AddDrive(1, 8192, 4000);
            const fs::path data = set->Drives().DrivePath(1) / "DATA";
            fs::create_directories(data);
            WriteFile(data / "A0000001.ZDB", Record());
            WriteFile(data / "SYSTEM.CFG", Bytes(64, 1));
            WriteFile(data / "A0000002.ZDB", Record(100));
        }
        set->SetRunningApp(forced ? 1 : 0);
        set->Attach(*udp);
        page = std::make_unique<TRSSPageModel>();
        page->SetRSSNum(17);
        page->InitConnection(true);
        ASSERT_TRUE(Pump([&] { return page->IsIdle() && !page->Drives().isEmpty(); }, 15000));
        PumpFor(200);
        ASSERT_TRUE(Pump([&] { return page->IsIdle(); }, 15000));
        set->ClearHistory();
    }
    bool Run(records::TDateTime event) {
        pages::TASSKTimes t;
        t.postHistoryMs = 0;
        t.startPauseMs = 100;
        t.stepMs = 15000;
        t.idleMs = 15000;
        return page->StartASSKEventHandler(event, t);
    }
    bool WaitEnd(int ms = 60000) { return Pump([&] { return !page->ASSKHandler(); }, ms); }
    bool Logged(const QString& part) const {
        for (const QString& e : log.events)
            if (e.contains(part))
                return true;
        return false;
    }
    QStringList Downloads() const { return QDir(Q(root / "grp")).entryList(QDir::Files); }
    QString Events() const {
        QString all;
        for (const QString& e : log.events)
            all += e + " | ";
        return all;
    }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<TRSSPageModel> page;
};

}  // namespace

TEST_F(ASSKEvent, TheEventsBlocksOfTheClosedFileLandUnderTheEventTime) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const double rate = QDBRealDiscrFreq(100);
    ASSERT_GT(rate, 0);
    const records::TDateTime event = FileStart() + 30.0 / 86400.0;
    ASSERT_TRUE(Run(event));
    EXPECT_FALSE(page->StatusTimerActive());
    // A second event for the same recorder while the first runs is ignored.
    EXPECT_FALSE(Run(event));
    ASSERT_TRUE(WaitEnd()) << Events().toStdString();
    // Stopped, then started again as forced recording (application 1).
    const auto starts = set->Starts();
    ASSERT_GE(starts.size(), 2u) << Events().toStdString();
    EXPECT_EQ(starts[starts.size() - 2][0], 0);
    EXPECT_EQ(starts.back()[0], 1);
    const QStringList files = Downloads();
    ASSERT_EQ(files.size(), 1) << Events().toStdString();
    const QString stamp =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(std::llround(event * 86400000.0)))
            .toString("_yyyy-MM-dd_hh-mm-ss");
    EXPECT_TRUE(files[0].contains(stamp)) << files[0].toStdString() << " " << stamp.toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("готов"))) << Events().toStdString();
    // One second either side at the rate: (P + Q) x rate rows of 8 bytes, in whole blocks,
    // far less than the 80 000 data bytes of the file.
    const qint64 blocks = qint64(std::floor(2 * rate)) * 8 / 512;
    const qint64 size = QFileInfo(Q(root / "grp") + "/" + files[0]).size();
    EXPECT_GT(size, 512);
    EXPECT_LE(size, 512 + (blocks + 1) * 512);
    EXPECT_TRUE(QDir(Q(root / "tmp")).entryList(QDir::Files).isEmpty());
    // The samples from one second before the event: the recorder's bytes from that block on.
    QFile got(Q(root / "grp") + "/" + files[0]);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    const QByteArray data = got.readAll().mid(512);
    const qint64 first = qint64(std::floor(29 * rate)) * 8 / 512;
    const Bytes whole = Record();
    ASSERT_LE(size_t(512 + first * 512 + data.size()), whole.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin() + 512 + first * 512,
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

TEST_F(ASSKEvent, AnEventOutsideTheFileDownloadsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Run(FileStart() - 10.0 / 86400.0));
    ASSERT_TRUE(WaitEnd()) << Events().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("раньше начала файла"))) << Events().toStdString();
    EXPECT_TRUE(Downloads().isEmpty());
    ASSERT_TRUE(Pump([&] { return page->IsIdle(); }, 5000));
    ASSERT_TRUE(Run(FileStart() + 1.0));  // a day later
    ASSERT_TRUE(WaitEnd()) << Events().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("позже конца файла"))) << Events().toStdString();
    EXPECT_TRUE(Downloads().isEmpty());
}

TEST_F(ASSKEvent, WithoutForcedRecordingOrTheDriveTheSequenceStops) {
    ASSERT_NO_FATAL_FAILURE(Start(false));
    ASSERT_TRUE(Run(FileStart() + 30.0 / 86400.0));
    ASSERT_TRUE(WaitEnd()) << Events().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("нет принудительной записи"))) << Events().toStdString();
    EXPECT_TRUE(set->Starts().empty());
    EXPECT_TRUE(Downloads().isEmpty());
}

TEST_F(ASSKEvent, TheDownloadEndsWithItsPage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    pages::TASSKTimes t;
    t.postHistoryMs = 200;
    ASSERT_TRUE(page->StartASSKEventHandler(FileStart() + 30.0 / 86400.0, t));
    page.reset();
    PumpFor(500);
    EXPECT_TRUE(set->Starts().empty());
    EXPECT_TRUE(Downloads().isEmpty());
}
