// The recorder page's file operations and its batch worker against the simulated recorder,
// through the real command layer and transfers: uploads with the existence question and the
// parameter-file check, downloads and copies with the overwrite and sensor questions
// carried along a batch, failures, hostile names, and a page that goes mid-batch.
#include "pages/conf_file.h"
#include "pages/multi_files_thread.h"
#include "pages/rss_backup.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "link/conn/conn_texts.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_queries.h"
#include "platform/registry.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"
#include "settings/settings_glb.h"
#include "settings/settings_overwrite.h"
#include "tests/records/record_fixture.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/support/rss_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace testsupport;
using namespace zlink;
using pages::TRSSPageModel;

namespace {

// A ZDB record of two 32-bit channels and 100 samples (1312 bytes) unless told, its header
// of version 5.7 without sensors.
Bytes Record(uint16_t station, int32_t samples = 100) {
    records::TQDBHeader h = rectest::MakeHeader(2, 2, samples);
    h.StationNum = station;
    Bytes b(512 + 2 * size_t(samples) * 4, 0);
    records::EncodeHeader(h, b.data());
    for (size_t i = 512; i < b.size(); ++i)
        b[i] = uint8_t(i * 7);
    return b;
}

Bytes ReadAll(const fs::path& p) {
    QFile f(QString::fromStdString(p.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray a = f.readAll();
    return Bytes(a.begin(), a.end());
}

// A parameter file with the editor's defaults but the channel count and the off-mask given.
QByteArray ConfFile(uint16_t channels, uint16_t offMask) {
    pages::TRSSConfImage image = pages::DefaultImage();
    image.System.ChannelNum = channels;
    image.System.ChannelMask = offMask;
    return pages::SaveToBytes(image);
}

class RSSPageFiles : public pagestest::PagesLayerTest {
protected:
    RSSPageFiles() : PagesLayerTest({{17, "10.0.0.5"}}) {}

    void SetUp() override {
        PagesLayerTest::SetUp();
        pages::FileTexts().Select(core::kLangEnglish);
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "pc");
        fs::create_directories(root / "dest");
        pages::TPageFileServices sv;
        sv.tempFolder = [this] { return Q(root / "tmp"); };
        sv.ask = [this](const QString& text, pages::TAskButtons) {
            asked.push_back(text);
            return answers.empty() ? int(pages::mrNo) : [this] {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }();
        };
        sv.sensors = [this](int, int channels, int, std::array<int32_t, 8>& types, std::array<float, 8>& scales) {
            ++sensorAsks;
            for (int c = 0; c < channels; ++c) {
                types[size_t(c)] = 1;
                scales[size_t(c)] = 2.5f;
            }
            return sensorAnswer;
        };
        sv.raiseViewer = [this](const QString& caption) {
            return std::find(viewers.begin(), viewers.end(), caption) != viewers.end();
        };
        sv.showViewer = [this](const QString& file, const QString& caption) {
            viewerFiles.push_back(file);
            viewers.push_back(caption);
            return true;
        };
        pages::SetPageFileServices(sv);
        app::SetOverwriteQuestion([this](const QString&) {
            ++overwriteAsks;
            return overwriteAnswer;
        });
    }
    void TearDown() override {
        page.reset();
        PumpFor(20);
        pages::SetPageFileServices({});
        app::SetOverwriteQuestion({});
        if (udp)
            udp->Stop();
        set.reset();
        EndLayer();
    }

    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Recorder 17 over UDP: RAM and drive 3 holding the files given (name, bytes).
    void Start(const std::vector<std::pair<std::string, Bytes>>& files) {
        ASSERT_NO_FATAL_FAILURE(Create());
        udp = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        ASSERT_TRUE(udp->Start());
        set = std::make_unique<simrec::SimCommandSet>(root / "rec", 17);
        set->Drives().AddDrive(0, 4096, 1000);
        set->Drives().AddDrive(3, 8192, 4000);
        for (const auto& [name, bytes] : files)
            WriteFile(Drive3() / name, bytes);
        set->Attach(*udp);
        page = std::make_unique<TRSSPageModel>();
        TRSSPageModel::Hooks h;
        h.onIdleChange = [this](bool idle) { idle ? ++idles : ++busies; };
        page->SetHooks(h);
        page->SetRSSNum(17);
        page->InitConnection(true);
        ASSERT_TRUE(WaitIdle(1));
        set->ClearHistory();
    }
    fs::path Drive3() const { return set->Drives().DrivePath(3); }
    bool WaitIdle(int n, int ms = 15000) {
        const int target = idles + n;
        return Pump([&] { return idles >= target && page->IsIdle(); }, ms);
    }
    int Row(const QString& name) const { return page->RowOf(name); }
    void Select(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            ASSERT_GE(Row(n), 0) << n;
            page->SetSelected(Row(n), true);
        }
    }
    // Until the batch has ended and the page is idle.
    bool WaitBatchEnd(int ms = 30000) {
        return Pump([&] { return !page->Batch() && page->IsIdle(); }, ms);
    }
    bool Logged(const QString& part) const {
        for (const QString& e : log.events)
            if (e.contains(part))
                return true;
        return false;
    }
    QStringList TempFiles() const { return QDir(Q(root / "tmp")).entryList(QDir::Files); }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<TRSSPageModel> page;
    int idles = 0, busies = 0;
    std::vector<QString> asked;
    std::vector<int> answers;
    int sensorAsks = 0;
    int sensorAnswer = pages::mrNo;
    int overwriteAsks = 0;
    int overwriteAnswer = pages::mrNo;
    std::vector<QString> viewers, viewerFiles;
};

}  // namespace

TEST(RSSPageFileRules, NamesAndTheSystemCheck) {
    for (const char* good : {"A1.ZDB", "SYSTEM.CFG", "README", "x y.txt"})
        EXPECT_TRUE(pages::IsPlainRecorderName(good)) << good;
    for (const char* bad : {"", ".", "..", "..\\A.ZDB", "A/B.ZDB", "C:EVIL.ZDB", "\\EVIL.ZDB", "A\x01.ZDB", "A..B"})
        EXPECT_FALSE(pages::IsPlainRecorderName(QString::fromLatin1(bad))) << bad;

    const std::pair<const char*, const char*> upload[] = {
        {"mysystem1.cfg", "SYSTEM.CFG"}, {"sensor_b.CFG", "SENSOR.CFG"}, {"system.txt", "SYSTEM.TXT"},
        {"modem.cfg", "MODEM.CFG"}, {"a1.zdb", "A1.ZDB"}};
    for (const auto& [pc, rec] : upload)
        EXPECT_EQ(pages::RecorderUploadName(pc), rec) << pc;
    for (const char* fits : {"A1.ZDB", "ABCDEFGH.ZDB", "README", "A_1-2.X"})
        EXPECT_TRUE(pages::FitsDosName(fits)) << fits;
    for (const char* not83 : {"LONGNAME12.ZDB", "A.ZDBX", "A.B.C", "A B.ZDB", ".ZDB", "A.", "A+B.ZDB"})
        EXPECT_FALSE(pages::FitsDosName(not83)) << not83;

    // Software above 5.5 only.
    EXPECT_FALSE(pages::SystemCheckNeeded(5, 5));
    EXPECT_TRUE(pages::SystemCheckNeeded(5, 6));
    EXPECT_TRUE(pages::SystemCheckNeeded(6, 0));
    EXPECT_FALSE(pages::SystemCheckNeeded(4, 9));
    // Four channels on a 4-channel recorder; two of them off; more than it has; not a file.
    EXPECT_TRUE(pages::SystemCfgFitsRecorder(ConfFile(4, 0), 4));
    EXPECT_FALSE(pages::SystemCfgFitsRecorder(ConfFile(4, 0x3), 4));
    EXPECT_TRUE(pages::SystemCfgFitsRecorder(ConfFile(2, 0xC), 4));
    EXPECT_FALSE(pages::SystemCfgFitsRecorder(ConfFile(8, 0), 4));
    EXPECT_FALSE(pages::SystemCfgFitsRecorder(QByteArray("no markers here"), 4));
    // The detection marker before the system marker: a negative length.
    EXPECT_FALSE(pages::SystemCfgFitsRecorder(QByteArray("DETECT/UN xxxxSYSTEM    yyyy"), 4));
}

// A PC file whose name holds SYSTEM lands as SYSTEM.CFG; the existence question names that
// file, and only Yes uploads.
TEST_F(RSSPageFiles, SystemFileUploadedUnderItsRecorderNameAfterTheQuestion) {
    ASSERT_NO_FATAL_FAILURE(Start({{"SYSTEM.CFG", Pattern(300, 4)}}));
    const QByteArray conf = ConfFile(4, 0);
    const fs::path pc = root / "pc" / "mysystem1.cfg";
    WriteFile(pc, Bytes(conf.begin(), conf.end()));

    answers = {pages::mrNo};
    int answer = 0;
    page->CopyFileToRSS(Q(pc), answer);
    EXPECT_EQ(asked, (std::vector<QString>{"File SYSTEM.CFG exists. Overwrite?"}));
    EXPECT_EQ(answer, pages::mrNo);
    EXPECT_EQ(set->Executed(0x13), 0);
    EXPECT_TRUE(page->IsIdle());

    answers = {pages::mrYes};
    answer = 0;
    page->CopyFileToRSS(Q(pc), answer);
    EXPECT_EQ(asked.size(), 2u);
    // The upload of a SYSTEM file goes on with the application of the parameters.
    // (Counted, not looked at: the step after it may already run when the test looks.)
    ASSERT_TRUE(Pump([&] { return set->Executed(0x15) >= 1 && page->StepsRun(10) >= 1 && page->IsIdle(); }, 15000));
    EXPECT_EQ(page->StepsRun(10), 1);
    EXPECT_EQ(ReadAll(Drive3() / "SYSTEM.CFG"), Bytes(conf.begin(), conf.end()));
    EXPECT_FALSE(fs::exists(Drive3() / "MYSYSTEM1.CFG"));
    EXPECT_EQ(Row("SYSTEM.CFG"), 0);
    EXPECT_EQ(page->Rows().size(), 1u);
}

// Above software 5.5 the parameter file must fit the recorder's channels; at 5.5 it is not
// looked at. A name that does not fit 8.3 is refused.
TEST_F(RSSPageFiles, SystemCheckAndTheDosNameRefusal) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    set->SetChannelCount(4);
    const QByteArray bad = ConfFile(4, 0x3);
    const fs::path pc = root / "pc" / "system.cfg";
    WriteFile(pc, Bytes(bad.begin(), bad.end()));

    set->SetSoftwareVersion(5, 6);
    page->Refresh();
    ASSERT_TRUE(WaitIdle(1));
    int answer = 0;
    page->CopyFileToRSS(Q(pc), answer);
    EXPECT_TRUE(Logged("The file SYSTEM.CFG is not CFG-file, or channels flags are not conform to SSR 17 channel count."));
    EXPECT_EQ(set->Executed(0x13), 0);
    EXPECT_TRUE(asked.empty());

    const fs::path longName = root / "pc" / "longname12.zdb";
    WriteFile(longName, Pattern(600, 1));
    page->CopyFileToRSS(Q(longName), answer);
    EXPECT_TRUE(Logged("The file name LONGNAME12.ZDB does not fit the SSR (8.3 names)."));
    EXPECT_EQ(set->Executed(0x13), 0);

    set->SetSoftwareVersion(5, 5);
    page->Refresh();
    ASSERT_TRUE(WaitIdle(1));
    page->CopyFileToRSS(Q(pc), answer);
    ASSERT_TRUE(Pump([&] { return set->Executed(0x15) >= 1; }, 15000));
    EXPECT_EQ(ReadAll(Drive3() / "SYSTEM.CFG"), Bytes(bad.begin(), bad.end()));
}

// A copy batch of three records: the overwrite question once, its "Yes to all" carried to the
// other two, the sensor question once with its "Yes to all" written into every header.
TEST_F(RSSPageFiles, CopyBatchCarriesYesToAll) {
    ASSERT_NO_FATAL_FAILURE(Start({{"R1.ZDB", Record(17)}, {"R2.ZDB", Record(17)}, {"R3.ZDB", Record(17)},
                                   {"X.DAT", Pattern(50, 1)}}));
    for (const char* n : {"0017r1.zdb", "0017r2.zdb", "0017r3.zdb"})
        WriteFile(root / "dest" / n, Pattern(10, 9));
    Select({"R1.ZDB", "R2.ZDB", "R3.ZDB"});
    overwriteAnswer = pages::mrYesToAll;
    sensorAnswer = pages::mrYesToAll;
    page->CopySelectedFilesFromRSS(Q(root / "dest"));
    ASSERT_TRUE(WaitBatchEnd()) << log.events.size();
    EXPECT_EQ(overwriteAsks, 1);
    EXPECT_EQ(sensorAsks, 1);
    EXPECT_EQ(set->Executed(0x14), 3);
    for (const char* n : {"0017r1.zdb", "0017r2.zdb", "0017r3.zdb"}) {
        const Bytes b = ReadAll(root / "dest" / n);
        ASSERT_EQ(b.size(), 1312u) << n;
        const records::TQDBHeader h = records::DecodeHeader(b.data());
        // Velocity on both channels: bits 0-1 and 2-3 hold 1.
        EXPECT_EQ(h.SenWord, 0x5) << n;
        EXPECT_EQ(h.SenScales[0], 2.5f) << n;
        EXPECT_EQ(h.SenScales[2], 0.0f) << n;
        EXPECT_EQ(h.SenType, 0) << n;
        // The samples came through unchanged.
        EXPECT_TRUE(std::equal(b.begin() + 512, b.end(), Record(17).begin() + 512)) << n;
    }
    for (const auto& r : page->Rows())
        EXPECT_FALSE(r.selected) << r.caption.toStdString();
}

// The settings' automatic conversion gets a record only when its copy reached the folder: a
// copy that fails over an older file of the same name leaves that file out of the queue.
TEST_F(RSSPageFiles, AutoConversionOnlyAfterASuccessfulCopy) {
    const QString key = QStringLiteral("Software\\Test\\PageFiles");
    {
        platform::RegistryKey k(key);
        k.WriteString("Data", "ZDBAutoConvert", "2");
        k.WriteString("Data", "Overwrite", "1");  // overwrite without asking
        k.Flush();
    }
    app::TGlbDlg glb(app::TSettingsVariant::Program, key);
    app::SetGlbDlg(&glb);
    QStringList queued;
    app::SetAutoConvertRoutine([&](const QString& f, bool) { queued << f; });
    struct Restore {
        ~Restore() {
            app::SetAutoConvertRoutine({});
            app::SetGlbDlg(nullptr);
        }
    } restore;
    // 40 KB: the failed write below shows while the copy writes, not only when it ends.
    const Bytes record = Record(17, 5000);
    ASSERT_NO_FATAL_FAILURE(Start({{"R1.ZDB", record}}));
    page->CopyFileFromRSS(Q(root / "dest"), 3, QString(), Row("R1.ZDB"));
    ASSERT_TRUE(WaitIdle(1));
    const QStringList made = QDir(Q(root / "dest")).entryList(QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QString target = Q(root / "dest") + "/" + made[0];
    EXPECT_EQ(queued, QStringList{target});
    ASSERT_EQ(ReadAll(target.toStdString()), record);
    // An older file in the way, and the second copy (from the temporary copy the first left)
    // cannot be written: the file system takes no file longer than 512 bytes meanwhile.
    WriteFile(target.toStdString(), Pattern(100, 4));
    ASSERT_FALSE(page->Rows()[size_t(Row("R1.ZDB"))].obj->LocalFile.isEmpty());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    page->CopyFileFromRSS(Q(root / "dest"), 3, QString(), Row("R1.ZDB"));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(queued.size(), 1);
    EXPECT_EQ(ReadAll(target.toStdString()), Pattern(100, 4));
    EXPECT_TRUE(page->IsIdle());
}

// Selecting a row while a batch runs leaves the answers the batch carried into it: the
// sensor question of "Yes to all" is asked once for the whole batch.
TEST_F(RSSPageFiles, SelectingARowMidBatchKeepsTheCarriedAnswers) {
    ASSERT_NO_FATAL_FAILURE(Start({{"R1.ZDB", Record(17)}, {"R2.ZDB", Record(17)}}));
    Select({"R1.ZDB", "R2.ZDB"});
    sensorAnswer = pages::mrYesToAll;
    page->CopySelectedFilesFromRSS(Q(root / "dest"));
    const pages::TRSSFileObject* second = page->Rows()[size_t(Row("R2.ZDB"))].obj;
    // The first item is done and its answer carried on; the worker pauses before the next.
    ASSERT_TRUE(Pump([&] { return second->SensorAnswer == pages::mrYesToAll; }, 15000));
    page->SelectRow(Row("R2.ZDB"));
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(sensorAsks, 1);
    EXPECT_EQ(QDir(Q(root / "dest")).entryList(QDir::Files).size(), 2);
}

// A download that fails removes its temporary copy and ends the batch: the second file is
// never asked for and nothing reaches the folder.
TEST_F(RSSPageFiles, FailedDownloadDeletesTheCopyAndStopsTheBatch) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(3000, 1)}, {"B.DAT", Pattern(3000, 2)}}));
    Select({"A.DAT", "B.DAT"});
    set->FailNext(0x17, 16, 50);
    page->CopySelectedFilesFromRSS(Q(root / "dest"));
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(set->Executed(0x14), 1);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(",").toStdString();
    EXPECT_TRUE(QDir(Q(root / "dest")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(page->Rows()[size_t(Row("A.DAT"))].obj->LocalFile.isEmpty());
    EXPECT_TRUE(Logged(RSSErrorStr(17, 16)));
}

// A recorder that lists a name with a drive or folder part gets nothing written for it.
TEST_F(RSSPageFiles, HostileRecorderNameIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Start({{"C:EVIL.DAT", Pattern(600, 1)}, {"\\UP.DAT", Pattern(600, 2)}}));
    for (const char* n : {"C:EVIL.DAT", "\\UP.DAT"}) {
        const int row = Row(n);
        ASSERT_GE(row, 0) << n;
        page->CopyFileFromRSS(Q(root / "dest"), 3, QString(), row);
        EXPECT_TRUE(page->IsIdle());
        EXPECT_TRUE(Logged(QString("SSR 17: the file name \"%1\" cannot be used on the PC").arg(n))) << n;
    }
    EXPECT_EQ(set->Executed(0x14), 0);
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_TRUE(QDir(Q(root / "dest")).entryList(QDir::Files).isEmpty());
}

// An open batch opens every selected record in turn, though the page stays busy between.
TEST_F(RSSPageFiles, OpenBatchOpensEverySelectedRecord) {
    ASSERT_NO_FATAL_FAILURE(Start({{"R1.ZDB", Record(17)}, {"R2.ZDB", Record(17)}}));
    Select({"R1.ZDB", "R2.ZDB"});
    page->OpenSelectedFiles();
    ASSERT_TRUE(WaitBatchEnd());
    ASSERT_EQ(viewers.size(), 2u);
    EXPECT_EQ(viewers[0], "17\\\\3\\R1.ZDB");
    EXPECT_EQ(viewers[1], "17\\\\3\\R2.ZDB");
    for (const QString& f : viewerFiles)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    // Opening again brings the viewer up instead of downloading once more.
    page->OpenFile(Row("R1.ZDB"));
    EXPECT_EQ(viewers.size(), 2u);
    EXPECT_EQ(set->Executed(0x14), 2);
}

// Delete batch: a failed delete reaches the event log and the batch goes on.
TEST_F(RSSPageFiles, DeleteBatchLogsItsErrors) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(60, 1)}, {"B.DAT", Pattern(60, 2)}, {"C.DAT", Pattern(60, 3)}}));
    Select({"A.DAT", "B.DAT", "C.DAT"});
    set->FailNext(0x19, 16, 1);
    page->DeleteSelectedFiles();
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_TRUE(Logged(RSSErrorStr(17, 16)));
    EXPECT_TRUE(fs::exists(Drive3() / "A.DAT"));
    EXPECT_FALSE(fs::exists(Drive3() / "B.DAT"));
    EXPECT_FALSE(fs::exists(Drive3() / "C.DAT"));
    EXPECT_GE(Row("A.DAT"), 0);
    EXPECT_LT(Row("B.DAT"), 0);
}

// The page goes while its batch waits for a download that never ends: the worker is stopped
// and joined, and nothing it started reaches the freed page.
TEST_F(RSSPageFiles, PageDestroyedMidBatch) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(30000, 1)}, {"B.DAT", Pattern(3000, 2)}, {"C.DAT", Pattern(3000, 3)}}));
    Select({"A.DAT", "B.DAT", "C.DAT"});
    std::atomic<int> reads{0};
    page->CopySelectedFilesFromRSS(Q(root / "dest"));
    // The first blocks come, then the recorder goes silent mid-file.
    ASSERT_TRUE(Pump([&] { return set->Executed(0x17) >= 2; }, 15000));
    set->SetSilent(true);
    ASSERT_NE(page->Batch(), nullptr);
    EXPECT_FALSE(page->IsIdle());
    page.reset();
    // What was under way winds up without its page.
    PumpFor(300);
    set->SetSilent(false);
    EXPECT_FALSE(fs::exists(root / "dest" / "B.DAT"));
    (void)reads;
}

// The page goes at once after the batch started: whatever the worker waits for (the GUI
// thread, the link, the event), it ends and is joined.
TEST_F(RSSPageFiles, PageDestroyedRightAfterTheBatchStarts) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(3000, 1)}, {"B.DAT", Pattern(3000, 2)}}));
    for (int delay : {0, 5, 40, 120}) {
        Select({"A.DAT", "B.DAT"});
        page->CopySelectedFilesFromRSS(Q(root / "dest"));
        PumpFor(delay);
        page->Shutdown();
        EXPECT_EQ(page->Batch(), nullptr) << delay;
        page.reset();
        PumpFor(200);
        page = std::make_unique<TRSSPageModel>();
        page->SetRSSNum(17);
        page->InitConnection(true);
        ASSERT_TRUE(Pump([&] { return page->IsIdle() && page->Rows().size() >= 2; }, 15000)) << delay;
    }
}

TEST(RSSBackupRules, FilterAndOpening) {
    const QStringList files{"B.ZDB", "a.zdb", "C.CDB", "README", "S.CFG"};
    EXPECT_EQ(pages::FilterBackupFiles(files, "Records (*.ZDB)"), (QStringList{"a.zdb", "B.ZDB"}));
    EXPECT_EQ(pages::FilterBackupFiles(files, "*.cdb;*.cfg"), (QStringList{"C.CDB", "S.CFG"}));
    EXPECT_EQ(pages::FilterBackupFiles(files, "All files (*.*)"), (QStringList{"a.zdb", "B.ZDB", "C.CDB", "README", "S.CFG"}));
    EXPECT_FALSE(pages::TRSSBackUpModel::MayOpen(65500, {"RAM", "3"}));
    EXPECT_FALSE(pages::TRSSBackUpModel::MayOpen(0, {"RAM", "3"}));
    EXPECT_FALSE(pages::TRSSBackUpModel::MayOpen(17, {}));
    EXPECT_TRUE(pages::TRSSBackUpModel::MayOpen(17, {"RAM", "3"}));
    EXPECT_TRUE(pages::TRSSBackUpModel::MayOpen(65501, {"RAM"}));
    EXPECT_EQ(pages::BackupResultText(4), "Destination file write error");
    EXPECT_EQ(pages::BackupResultText(7), "Unknown error");
    // Every drive but the source is a destination; no extensions give "*.*".
    pages::TRSSBackUpModel m(17, 3, files, {}, {"RAM", "1", "3"});
    EXPECT_EQ(m.DestDrives(), (QStringList{"RAM", "1"}));
    EXPECT_EQ(m.Extensions(), (QStringList{"*.*"}));
    EXPECT_EQ(m.Selected(), (QStringList{"a.zdb"}));
}

// A drive-to-drive backup from drive 3 to RAM: No skips one existing file, All copies every
// later one unasked; Cancel stops before the start; a copy result 4 ends the run with its text.
TEST_F(RSSPageFiles, BackupNoAllCancelAndWriteError) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(700, 1)}, {"B.DAT", Pattern(700, 2)}, {"C.DAT", Pattern(700, 3)},
                                   {"D.DAT", Pattern(700, 4)}}));
    const fs::path ram = set->Drives().DrivePath(0);
    for (const char* n : {"B.DAT", "C.DAT", "D.DAT"})
        WriteFile(ram / n, Pattern(10, 9));
    pages::TRSSBackUpModel m(17, 3, {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}, {"All files (*.*)"}, {"RAM", "3"});
    std::vector<QString> questions;
    std::vector<int> replies;
    pages::TRSSBackUpModel::Hooks h;
    h.ask = [&](const QString& text) {
        questions.push_back(text);
        const int r = replies.empty() ? int(pages::mrNo) : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        return r;
    };
    m.SetHooks(h);
    auto run = [&](bool all) {
        m.Run(all);
        return Pump([&] { return !m.Running(); }, 20000);
    };

    replies = {pages::mrNo, pages::mrAll};
    ASSERT_TRUE(run(true));
    EXPECT_EQ(questions, (std::vector<QString>{"File B.DAT exists. Overwrite?", "File C.DAT exists. Overwrite?"}));
    EXPECT_EQ(m.DestFiles(), (QStringList{"A.DAT", "C.DAT", "D.DAT"}));
    EXPECT_EQ(set->Backups(), (std::vector<std::string>{"A.DAT", "C.DAT", "D.DAT"}));
    EXPECT_EQ(ReadAll(ram / "A.DAT"), Pattern(700, 1));
    EXPECT_EQ(ReadAll(ram / "B.DAT"), Pattern(10, 9));
    EXPECT_EQ(ReadAll(ram / "D.DAT"), Pattern(700, 4));
    EXPECT_EQ(m.StatusText(), "");
    EXPECT_EQ(m.ProgressPosition(), 4);
    EXPECT_EQ(set->Executed(0x43), 3);
    EXPECT_EQ(set->RunningApp(), pages::kBackupApp);

    // The answer All held for that run only.
    questions.clear();
    replies = {pages::mrCancel};
    ASSERT_TRUE(run(true));
    EXPECT_EQ(questions, (std::vector<QString>{"File A.DAT exists. Overwrite?"}));
    EXPECT_TRUE(m.DestFiles().isEmpty());
    EXPECT_EQ(set->Executed(0x43), 3);
    EXPECT_EQ(m.StatusText(), "");

    questions.clear();
    set->SetBackupResult(4);
    m.SetSelected({"B.DAT"});
    replies = {pages::mrYes};
    ASSERT_TRUE(run(false));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(m.StatusText(), "Destination file write error");
    EXPECT_TRUE(m.DestFiles().isEmpty());
    EXPECT_EQ(ReadAll(ram / "B.DAT"), Pattern(10, 9));
}

// Closing the dialog mid-run: the worker is stopped and joined even while a step waits.
TEST_F(RSSPageFiles, BackupStoppedMidRun) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(700, 1)}, {"B.DAT", Pattern(700, 2)}}));
    auto m = std::make_unique<pages::TRSSBackUpModel>(17, 3, QStringList{"A.DAT", "B.DAT"}, QStringList{}, QStringList{"RAM", "3"});
    set->SetSilent(true);
    m->Run(true);
    ASSERT_TRUE(Pump([&] { return set->Executed(0x1E) >= 1; }, 10000));
    m.reset();
    PumpFor(100);
    set->SetSilent(false);
}

// An upload batch: the existence question's Cancel ends it after that file; Yes to all
// uploads every later existing file unasked.
TEST_F(RSSPageFiles, UploadBatchCancelAndYesToAll) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(10, 9)}, {"B.DAT", Pattern(10, 9)}}));
    for (const char* n : {"a.dat", "b.dat"})
        WriteFile(root / "pc" / n, Pattern(900, n[0]));
    const QStringList paths{Q(root / "pc" / "a.dat"), Q(root / "pc" / "b.dat")};

    answers = {pages::mrCancel};
    ASSERT_TRUE(page->CopyFilesToRSS(paths));
    // Busy from the start: a caller waiting for the idle report sees this batch's end, and a
    // second upload is refused rather than replacing it.
    EXPECT_FALSE(page->IsIdle());
    EXPECT_FALSE(page->CopyFilesToRSS(paths));
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(asked, (std::vector<QString>{"File A.DAT exists. Overwrite?"}));
    EXPECT_EQ(set->Executed(0x13), 0);

    asked.clear();
    answers = {pages::mrYesToAll};
    ASSERT_TRUE(Pump([&] { return page->IsIdle(); }));
    ASSERT_TRUE(page->CopyFilesToRSS(paths));
    ASSERT_TRUE(Pump([&] { return !page->Batch() && set->Executed(0x15) >= 2; }, 20000));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ReadAll(Drive3() / "A.DAT"), Pattern(900, 'a'));
    EXPECT_EQ(ReadAll(Drive3() / "B.DAT"), Pattern(900, 'b'));
}

// Inside a folder: a selection holding ".." deletes the files and passes over "..".
TEST_F(RSSPageFiles, DeleteBatchPassesOverTheParentEntry) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    fs::create_directories(Drive3() / "DATA");
    WriteFile(Drive3() / "DATA" / "X.DAT", Pattern(60, 1));
    page->Refresh();
    ASSERT_TRUE(WaitIdle(1));
    page->EnterDir(Row("DATA"));
    ASSERT_TRUE(Pump([&] { return page->IsIdle() && Row("X.DAT") >= 0; }, 15000));
    Select({"..", "X.DAT"});
    set->ClearHistory();
    page->DeleteSelectedFiles();
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(set->Executed(0x19), 1);
    EXPECT_FALSE(fs::exists(Drive3() / "DATA" / "X.DAT"));
    EXPECT_EQ(Row(".."), 0);
    EXPECT_LT(Row("X.DAT"), 0);
}

// The progress panel's Cancel ends the run after the file in hand.
TEST_F(RSSPageFiles, BackupProgressCancel) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A.DAT", Pattern(700, 1)}, {"B.DAT", Pattern(700, 2)}}));
    WriteFile(set->Drives().DrivePath(0) / "A.DAT", Pattern(10, 9));
    pages::TRSSBackUpModel m(17, 3, {"A.DAT", "B.DAT"}, {}, {"RAM", "3"});
    pages::TRSSBackUpModel::Hooks h;
    h.ask = [&](const QString&) {
        EXPECT_NE(m.Panel(), nullptr);
        if (m.Panel()) {
            EXPECT_EQ(m.Panel()->StatusText(), "A.DAT");
            m.Panel()->PressCancel();
        }
        return int(pages::mrYes);
    };
    m.SetHooks(h);
    m.Run(true);
    ASSERT_TRUE(Pump([&] { return !m.Running(); }, 20000));
    EXPECT_EQ(set->Backups(), (std::vector<std::string>{"A.DAT"}));
    EXPECT_EQ(m.DestFiles(), (QStringList{"A.DAT"}));
    EXPECT_EQ(m.Panel(), nullptr);
    EXPECT_EQ(m.StatusText(), "");
}
