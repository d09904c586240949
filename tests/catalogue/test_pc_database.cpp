// The catalogue model and its file: loading, saving, scans and rescans, the header
// write-back, rebuilds, and the guards between walks.
#include "catalogue_fixture.h"

#include "catalogue/pc_database.h"
#include "records/record_progress.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <ctime>

using namespace catalogue;
using cattest::DateTime;

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new cattest::CoreAppEnv);

namespace {

std::string B(const QString& s) { return s.toStdString(); }

// A root of the given files (each a one-channel QDB of 1000 samples at 100 Hz).
QString MakeRoot(const QString& dir, const QStringList& files) {
    for (const QString& f : files) {
        QDir().mkpath(QFileInfo(dir + f).absolutePath());
        cattest::WriteRecord(dir + f, pctest::TRecord{});
    }
    return dir;
}

TFileDescription* Desc(TPCDatabase& db, const QString& path) {
    return const_cast<TFileDescription*>(cattest::FindFile(db, path));
}

}  // namespace

TEST(Catalogue, ExampleCatalogueLoadsAndSavesToTheSameSections) {
    const QString dir = pctest::Scratch("example");
    const QString root = dir + "/Rec/";
    MakeRoot(root, {"Day1/rec.qdb"});
    // The serial 0x87654321 written as a signed decimal.
    const std::string S = "-2023406815", R = B(root);
    const std::string text = "[DriveDescription]\n" + S + "=Field disk 1\n[PointsList]\n7=Hill\n[DirList]\nDir0_" + S +
                             "=" + R + "\n[" + S + " " + R + "]\nUseSubdir=1\nMonitor=1\nUseZDB=0\nDriveType=3\nSerialNum=" +
                             S + "\n[" + S + " " + R + " * DirList]\nDir0=" + R + "Day1/\n[" + S + " " + R +
                             "Day1/ * FileList]\nFile0=" + R + "Day1/rec.qdb\n[" + S + " " + R +
                             "Day1/rec.qdb * FileProps]\nFileUse=1\nPointNum=7\nFileTime=1483603272\n"
                             "FileStartTime=45366.5\nFileStopTime=45366.625\n";
    cattest::WriteText(dir + "/expected.rdb", text);
    cattest::WriteText(dir + "/cat.rdb", text);

    TPCDatabase db(dir + "/cat.rdb", false);
    ASSERT_EQ(db.Roots().size(), 1u);
    const TFolderDescription& r = *db.Roots()[0].desc;
    EXPECT_EQ(db.Roots()[0].path, root);
    EXPECT_TRUE(r.UseSubdir);
    EXPECT_EQ(r.DriveType, 3);
    EXPECT_EQ(r.SerialNum, static_cast<int32_t>(0x87654321u));
    EXPECT_EQ(SerialHex(r.SerialNum), "87654321");
    ASSERT_TRUE(r.SubFolders && r.SubFolders->size() == 1);
    EXPECT_EQ((*r.SubFolders)[0].path, root + "Day1/");
    const TFileDescription* f = cattest::FindFile(db, root + "Day1/rec.qdb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->PointNum, 7);
    EXPECT_EQ(f->PointName, "Hill");
    EXPECT_EQ(f->FileTime, 1483603272);
    EXPECT_DOUBLE_EQ(f->StartTime, 45366.5);  // the file's values over the header's
    EXPECT_FALSE(f->Bad || f->Missing || f->Excluded);
    ASSERT_EQ(db.Points().size(), 1u);
    EXPECT_EQ(db.Points()[0].desc.Number, 7);
    EXPECT_DOUBLE_EQ(db.Points()[0].desc.LastStop, 45366.625);
    EXPECT_DOUBLE_EQ(db.FirstStart, 45366.5);
    EXPECT_EQ(db.GetDriveDescription(static_cast<int32_t>(0x87654321u)), "Field disk 1");

    db.Save(false);
    EXPECT_EQ(cattest::ReadSections(dir + "/cat.rdb"), cattest::ReadSections(dir + "/expected.rdb"));
}

TEST(Catalogue, FileTimesComeFromTheHeader) {
    const QString dir = pctest::Scratch("times") + "/";
    struct Case {
        const char* name;
        uint16_t fraction;
        double startMs;  // fraction as it counts for the extension
    } cases[] = {{"a.qdb", 250, 250}, {"b.zdb", 512, 500}, {"c.QDB", 512, 512}};
    for (const Case& c : cases) {
        pctest::TRecord r;
        r.time[6] = c.fraction;
        cattest::WriteRecord(dir + c.name, r);
        const auto d = CreateFileDescription(dir + c.name);
        const double start = DateTime(2024, 3, 15, 10, 20, 30) + c.startMs / 86400000.0;
        EXPECT_FALSE(d->Bad) << c.name;
        EXPECT_NEAR(d->StartTime, start, 1e-9) << c.name;
        EXPECT_NEAR(d->StopTime, start + 10.0 / 86400, 1e-9) << c.name;  // 1000 samples at 100 Hz
    }
    // Missing, not a record, not a regular file (never opened: a pipe would block).
    const auto missing = CreateFileDescription(dir + "none.qdb");
    EXPECT_TRUE(missing->Missing);
    pctest::Write(dir + "short.qdb", QByteArray(300, 'x'));
    const auto bad = CreateFileDescription(dir + "short.qdb");
    EXPECT_TRUE(bad->Bad);
    EXPECT_EQ(bad->Header, records::THeaderBytes{});
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "pipe.qdb").constData(), 0600), 0);
    EXPECT_TRUE(CreateFileDescription(dir + "pipe.qdb")->Bad);
}

TEST(Catalogue, SerialTextsInTheirThreeForms) {
    EXPECT_EQ(SerialHex(INT32_MIN), "80000000");
    EXPECT_EQ(SerialHex(-1), "ffffffff");
    EXPECT_EQ(SerialFromHex("80000000"), INT32_MIN);
    EXPECT_EQ(SerialFromHex("FFFFFFFF"), -1);
    for (const char* bad : {"", "xyz", "123456789", "-1"})
        EXPECT_THROW(SerialFromHex(bad), ECatalogueError) << bad;

    const QString dir = pctest::Scratch("serial");
    const QString root = MakeRoot(dir + "/r/", {"a.qdb"});
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(INT32_MIN));
    db.Rebuild({}, {{root, rfMonitor}}, -1, {"80000000"});
    db.Save(false);
    const auto s = cattest::ReadSections(dir + "/cat.rdb");
    EXPECT_EQ(s.at("DirList").at("Dir0_-2147483648"), B(root));
    EXPECT_EQ(s.at("-2147483648 " + B(root)).at("SerialNum"), "-2147483648");
    EXPECT_TRUE(s.count("-2147483648 " + B(root) + "a.qdb * FileProps"));
}

TEST(Catalogue, RescanMarksNewAndRetimedFilesAndDropsGoneOnes) {
    const QString dir = pctest::Scratch("rescan");
    const QString root = MakeRoot(dir + "/r/", {"a.qdb", "b.qdb", "gone.qdb"});
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(7));
    db.Rebuild({}, {{root, rfMonitor}}, -1, {"00000007"});
    EXPECT_EQ(db.GetChangedFileCount(), 0);  // a new root is not "changed"
    const double bStart = Desc(db, root + "b.qdb")->StartTime;

    // b is re-timed and its header rewritten; c is new; gone goes.
    pctest::TRecord later;
    later.time[0] = 25;
    cattest::WriteRecord(root + "b.qdb", later);
    cattest::SetMTime(root + "b.qdb", std::time(nullptr) - 3600);
    cattest::WriteRecord(root + "c.qdb", pctest::TRecord{});
    QFile::remove(root + "gone.qdb");
    std::vector<QString> reported;
    db.OnChange = [&](TPCDatabase&, const QString& rootPath, const QString&, const TFileRefs*, const TFileRefs*,
                      bool changed) {
        if (changed)
            reported.push_back(rootPath);
    };
    db.RescanRoot(0, true);
    EXPECT_EQ(reported, std::vector<QString>{root});
    EXPECT_FALSE(Desc(db, root + "a.qdb")->Changed);
    EXPECT_TRUE(Desc(db, root + "b.qdb")->Changed);
    EXPECT_DOUBLE_EQ(Desc(db, root + "b.qdb")->StartTime, bStart);  // header and times kept
    EXPECT_TRUE(Desc(db, root + "c.qdb")->Changed);
    EXPECT_EQ(Desc(db, root + "gone.qdb"), nullptr);
    EXPECT_EQ(db.GetChangedFileCount(), 2);

    // Unchanged: nothing to report. Saving clears the marks.
    reported.clear();
    db.RescanRoot(0, true);
    EXPECT_TRUE(reported.empty());
    db.Save(false);
    EXPECT_EQ(db.GetChangedFileCount(), 0);
}

TEST(Catalogue, RescanLeavesRootsThatAreNotFixedOrNotThere) {
    const QString dir = pctest::Scratch("rescan-kinds");
    const QString root = MakeRoot(dir + "/r/", {"a.qdb"});
    for (int type : {2, 4, 5}) {
        TPCDatabase db(dir + "/cat.rdb", false);
        db.SetDriveInfoReader([type](const QString&) { return TDriveFacts{type, 1}; });
        db.Rebuild({}, {{root, rfMonitor}}, -1, {"00000001"});
        cattest::WriteRecord(root + "new.qdb", pctest::TRecord{});
        db.RescanRoot(0, true);
        EXPECT_EQ(db.GetChangedFileCount(), 0) << type;
        QFile::remove(root + "new.qdb");
    }
    // A fixed root whose folder is away keeps its files.
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(1));
    db.Rebuild({}, {{root, rfMonitor}}, -1, {"00000001"});
    QDir(root).removeRecursively();
    db.RescanRoot(0, true);
    EXPECT_NE(Desc(db, root + "a.qdb"), nullptr);
}

TEST(Catalogue, WriteBackChangesOnlyThePointNumber) {
    const QString dir = pctest::Scratch("writeback");
    const QString root = MakeRoot(dir + "/r/", {"rec.qdb"});
    pctest::Write(root + "bad.qdb", QByteArray(400, 'x'));
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(3));
    db.Rebuild({}, {{root, rfMonitor}}, -1, {"00000003"});
    // A newer header on disk than the catalogue's copy: its recorder number changed.
    QByteArray before;
    {
        QFile f(root + "rec.qdb");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(36);
        f.write("\x63\x00", 2);
    }
    before = [&] {
        QFile f(root + "rec.qdb");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Desc(db, root + "rec.qdb")->PointNum = 0x71234;  // only the low 16 bits fit
    Desc(db, root + "bad.qdb")->PointNum = 5;
    db.Save(true);
    QFile f(root + "rec.qdb");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (i != 40 && i != 41) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(static_cast<uint8_t>(after[40]), 0x34);
    EXPECT_EQ(static_cast<uint8_t>(after[41]), 0x12);
    EXPECT_EQ(static_cast<uint8_t>(after[36]), 0x63);  // the newer recorder number stays
    EXPECT_EQ(Desc(db, root + "rec.qdb")->HeaderPointNum(), 0x1234);
    EXPECT_EQ(QFile(root + "bad.qdb").size(), 400);  // a bad file is never written
    // The catalogue's own write is no change to the next rescan.
    db.RescanRoot(0, true);
    EXPECT_EQ(db.GetChangedFileCount(), 0);
}

TEST(Catalogue, RebuildOfOneRootKeepsTheOthers) {
    const QString dir = pctest::Scratch("rebuild");
    const QString a = MakeRoot(dir + "/a/", {"a1.qdb", "a2.qdb"});
    const QString b = MakeRoot(dir + "/b/", {"b1.qdb"});
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(9));
    const std::vector<TRootRow> rows = {{a, rfMonitor}, {b, rfMonitor}};
    const QStringList serials = {"00000009", "00000009"};
    const std::vector<TPointRow> points = {{"Hill", 3}, {"Ridge", 5}};
    db.Rebuild(points, rows, -1, serials);
    Desc(db, a + "a1.qdb")->PointNum = 3;
    Desc(db, a + "a2.qdb")->Excluded = true;
    Desc(db, b + "b1.qdb")->PointNum = 5;
    const TFileDescription* b1 = Desc(db, b + "b1.qdb");
    cattest::WriteRecord(a + "a3.qdb", pctest::TRecord{});
    cattest::WriteRecord(b + "b2.qdb", pctest::TRecord{});

    db.Rebuild(points, rows, 0, serials);
    EXPECT_EQ(Desc(db, a + "a1.qdb")->PointNum, 3);
    EXPECT_TRUE(Desc(db, a + "a2.qdb")->Excluded);
    ASSERT_NE(Desc(db, a + "a3.qdb"), nullptr);
    for (const char* n : {"a1.qdb", "a2.qdb", "a3.qdb"})
        EXPECT_TRUE(Desc(db, a + n)->Changed) << n;
    EXPECT_EQ(Desc(db, b + "b1.qdb"), b1);  // untouched
    EXPECT_EQ(b1->PointNum, 5);
    EXPECT_FALSE(b1->Changed);
    EXPECT_EQ(Desc(db, b + "b2.qdb"), nullptr);
    // A root left out of the table goes.
    db.Rebuild(points, {{b, rfMonitor}}, -1, {"00000009"});
    ASSERT_EQ(db.Roots().size(), 1u);
    EXPECT_EQ(db.Roots()[0].path, b);
}

TEST(Catalogue, SaveErasesListsOfFoldersThatHaveNone) {
    const QString dir = pctest::Scratch("lists");
    const QString root = MakeRoot(dir + "/r/", {"top.qdb", "Day1/in.qdb"});
    const QString file = dir + "/cat.rdb";
    {
        TPCDatabase db(file, false);
        db.SetDriveInfoReader(cattest::FixedDisk(4));
        db.Rebuild({}, {{root, rfMonitor | rfUseSubdir}}, -1, {"00000004"});
        db.Save(false);
        EXPECT_TRUE(cattest::ReadSections(file).count("4 " + B(root) + " * DirList"));
        // Sub-folders off: the rebuilt root has no folder list any more.
        db.Rebuild({}, {{root, rfMonitor}}, -1, {"00000004"});
        db.Save(false);
    }
    EXPECT_FALSE(cattest::ReadSections(file).count("4 " + B(root) + " * DirList"));
    TPCDatabase back(file, false);
    ASSERT_EQ(back.Roots().size(), 1u);
    EXPECT_FALSE(back.Roots()[0].desc->SubFolders);
    EXPECT_EQ(cattest::FindFile(back, root + "Day1/in.qdb"), nullptr);
}

TEST(Catalogue, TimesReadWithEitherSeparatorAndOddDriveKeysArePassedOver) {
    const QString dir = pctest::Scratch("separators");
    const QString root = MakeRoot(dir + "/r/", {"a.qdb"});
    const std::string R = B(root);
    cattest::WriteText(dir + "/cat.rdb", "[DriveDescription]\nabc=Junk\n-1=Spare\n[DirList]\nDir0_-1=" + R + "\n[-1 " + R +
                                             "]\nDriveType=3\n[-1 " + R + " * FileList]\nFile0=" + R + "a.qdb\n[-1 " +
                                             R + "a.qdb * FileProps]\nFileStartTime=45366,25\nFileStopTime= 45366.5\n");
    TPCDatabase db(dir + "/cat.rdb", false);
    ASSERT_EQ(db.DriveDescriptions().size(), 1u);
    EXPECT_EQ(db.DriveDescriptions()[0].text, "Spare");
    const TFileDescription* f = cattest::FindFile(db, root + "a.qdb");
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->StartTime, 45366.25);
    EXPECT_DOUBLE_EQ(f->StopTime, 45366.5);
    db.Save(false);
    const auto s = cattest::ReadSections(dir + "/cat.rdb");
    EXPECT_EQ(s.at("-1 " + R + "a.qdb * FileProps").at("FileStartTime"), "45366.25");
}

TEST(Catalogue, SpansOfEmptyAndOneInstantCatalogues) {
    const QString dir = pctest::Scratch("spans");
    TPCDatabase empty(dir + "/none.rdb", false);
    EXPECT_TRUE(empty.Roots().empty() && empty.Points().empty());
    EXPECT_EQ(empty.FirstStart, kNoStart);
    EXPECT_EQ(empty.LastStop, kNoStop);

    const QString root = MakeRoot(dir + "/r/", {"a.qdb", "b.qdb"});
    const std::string R = B(root);
    std::string text = "[PointsList]\n1=P\n[DirList]\nDir0_-1=" + R + "\n[-1 " + R + " * FileList]\nFile0=" + R +
                       "a.qdb\nFile1=" + R + "b.qdb\nFile2=" + R + "lost.qdb\n";
    for (const char* f : {"a.qdb", "b.qdb"})
        text += "[-1 " + R + f + " * FileProps]\nPointNum=1\nFileStartTime=45000.5\nFileStopTime=45000.5\n";
    cattest::WriteText(dir + "/one.rdb", text);
    TPCDatabase one(dir + "/one.rdb", false);
    EXPECT_DOUBLE_EQ(one.FirstStart, 45000.5);
    EXPECT_NEAR(one.LastStop - one.FirstStart, 1.0 / 86400, 1e-10);
    // The missing file is listed with the point's files; an excluded one is not.
    const TFileDescription* lost = cattest::FindFile(one, root + "lost.qdb");
    ASSERT_NE(lost, nullptr);
    EXPECT_TRUE(lost->Missing);
    const_cast<TFileDescription*>(cattest::FindFile(one, root + "b.qdb"))->Excluded = true;
    const TFileRefs* all = one.GetPointFiles("", true);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->size(), 2u);  // a and lost
    EXPECT_EQ(one.GetPointFiles("p", true), one.GetPointFiles("P", false));  // names without case
    EXPECT_EQ(one.GetPointFiles("nobody", true), nullptr);
}

TEST(Catalogue, HostileCatalogueFilesAreReadSafely) {
    const QString dir = pctest::Scratch("hostile");
    const QString root = dir + "/r/";
    QDir().mkpath(root);
    const std::string R = B(root);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "pipe.qdb").constData(), 0600), 0);
    // A folder list naming its own folder and the one above it, a pipe as a record file.
    cattest::WriteText(dir + "/cat.rdb", "[DirList]\nDir0_1=" + R + "\n[1 " + R + "]\nSerialNum=1\nUseSubdir=1\n[1 " + R +
                                             " * DirList]\nDir0=" + R + "\nDir1=" + B(dir) + "/\nDir2=" + R +
                                             "sub/\n[1 " + R + "sub/ * DirList]\nDir0=" + R + "sub/\n[1 " + R +
                                             " * FileList]\nFile0=" + R + "pipe.qdb\n");
    TPCDatabase db(dir + "/cat.rdb", false);
    ASSERT_EQ(db.Roots().size(), 1u);
    const auto& subs = *db.Roots()[0].desc->SubFolders;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].path, root + "sub/");
    EXPECT_TRUE(subs[0].desc->SubFolders->empty());
    EXPECT_TRUE(cattest::FindFile(db, root + "pipe.qdb")->Bad);
    // A catalogue file that is a pipe is refused, not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.rdb").constData(), 0600), 0);
    EXPECT_THROW(TPCDatabase(dir + "/pipe.rdb", false), ECatalogueError);
}

namespace {

// A build panel that runs a probe each time the walk lets the GUI run.
class TProbePanel : public records::TRecordPanel {
public:
    TProbePanel(std::function<void()> probe) : probe_(std::move(probe)), state_("probe", 10) {}
    core::TProgressState& State() override { return state_; }
    void Pump() override {
        if (probe_)
            probe_();
    }

private:
    std::function<void()> probe_;
    core::TProgressState state_;
};

}  // namespace

TEST(Catalogue, WalksAreGuardedAgainstLoadsSavesAndFrees) {
    const QString dir = pctest::Scratch("guard");
    const QString root = MakeRoot(dir + "/r/", {"s1/a.qdb", "s2/b.qdb", "s3/c.qdb"});
    auto owner = TPCDatabase::Create(dir + "/cat.rdb", false);
    std::weak_ptr<TPCDatabase> watch = owner;
    TPCDatabase* raw = owner.get();
    raw->SetDriveInfoReader(cattest::FixedDisk(2));
    int probes = 0, refused = 0;
    raw->SetPanelFactory([&](const QString&, int64_t) {
        return std::make_unique<TProbePanel>([&] {
            ++probes;
            try {
                raw->Save(false);
            } catch (const ECatalogueError&) {
                ++refused;
            }
            try {
                raw->Load();
            } catch (const ECatalogueError&) {
                ++refused;
            }
            raw->RescanRoot(0, true);  // skipped while the walk runs
            if (owner) {
                // The owner lets go in the middle of the walk.
                owner->Close();
                owner.reset();
            }
        });
    });
    raw->Rebuild({}, {{root, rfMonitor | rfUseSubdir}}, -1, {"00000002"});
    EXPECT_GE(probes, 1);
    EXPECT_EQ(refused, 2 * probes);
    EXPECT_TRUE(watch.expired());  // freed once the walk returned
    EXPECT_FALSE(QFile::exists(dir + "/cat.rdb"));
}

TEST(Catalogue, FoldersNestAtSeparators) {
    struct Case {
        const char *a, *b;
        bool nest;
    } cases[] = {
        {"/d/Rec/", "/d/Rec/Day1/", true}, {"/d/Rec/Day1/", "/d/Rec/", true}, {"/d/Rec/", "/d/Rec/", true},
        {"/d/Rec/", "/d/Record/", false},  {"/d/Rec", "/d/Rec2", false},      {"/d/rec/", "/d/Rec/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldersNest(c.a, c.b), c.nest) << c.a << " " << c.b;

    // Roots are found by their exact path: two that differ in case are two folders.
    const QString dir = pctest::Scratch("exact");
    const QString upper = MakeRoot(dir + "/Rec/", {"a.qdb"}), lower = MakeRoot(dir + "/rec/", {"b.qdb", "c.qdb"});
    TPCDatabase db(dir + "/cat.rdb", false);
    db.SetDriveInfoReader(cattest::FixedDisk(1));
    db.Rebuild({}, {{upper, rfMonitor}, {lower, rfMonitor}}, -1, {"00000001", "00000001"});
    ASSERT_EQ(db.Roots().size(), 2u);
    EXPECT_EQ(db.FindRoot(lower, 1), 1);
    EXPECT_EQ(db.FindRoot(dir + "/REC/", 1), -1);
    db.Save(false);
    TPCDatabase back(dir + "/cat.rdb", false);  // each keeps its own sections
    ASSERT_EQ(back.Roots().size(), 2u);
    EXPECT_EQ(back.GetFolderFiles(upper, "00000001", true)->size(), 1u);
    EXPECT_EQ(back.GetFolderFiles(lower, "00000001", true)->size(), 2u);
}
