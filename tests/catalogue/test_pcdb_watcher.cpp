// The watcher thread against real folders: what it sees and how soon, how fast it stops
// (also while the GUI thread has not run its request yet), a save from inside its own
// callback, and roots that cannot be watched.
#include "catalogue_fixture.h"

#include "catalogue/pc_database.h"
#include "catalogue/pcdb_watcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <thread>

using namespace catalogue;

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new cattest::CoreAppEnv);

namespace {

// A monitored catalogue of the given roots on a fixed disk, built and saved.
std::shared_ptr<TPCDatabase> Watched(const QString& dir, const QStringList& roots, int waitMs = 1000) {
    auto db = TPCDatabase::Create(dir + "/cat.rdb", true);
    db->SetDriveInfoReader(cattest::FixedDisk(5));
    db->SetWatchWaitMs(waitMs);
    std::vector<TRootRow> rows;
    QStringList serials;
    for (const QString& r : roots) {
        QDir().mkpath(r);
        rows.push_back({r, rfMonitor | rfUseSubdir});
        serials << "00000005";
    }
    db->Rebuild({}, rows, -1, serials);
    return db;
}

}  // namespace

TEST(Watcher, SeesANewFileWithinASecondAndAHalf) {
    const QString dir = pctest::Scratch("watch-sees");
    auto db = Watched(dir, {dir + "/r/"});
    ASSERT_TRUE(db->WatcherRunning());
    QStringList reported;
    db->OnChange = [&](TPCDatabase& d, const QString&, const QString&, const TFileRefs*, const TFileRefs*, bool) {
        reported << QString::number(d.GetChangedFileCount());
    };
    // Let it settle into its waits, then make a file in a sub-folder made after the start.
    cattest::RunUntil([] { return false; }, 300);
    QDir().mkpath(dir + "/r/later");
    cattest::RunUntil([] { return false; }, 200);
    QElapsedTimer t;
    t.start();
    cattest::WriteRecord(dir + "/r/later/new.qdb", pctest::TRecord{});
    ASSERT_TRUE(cattest::RunUntil([&] { return db->GetChangedFileCount() == 1; }, 3000));
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_FALSE(reported.isEmpty());
}

TEST(Watcher, StopsWithinOneWaitAlsoWithARequestPending) {
    const QString dir = pctest::Scratch("watch-stop");
    auto db = Watched(dir, {dir + "/r/"}, 1000);
    cattest::RunUntil([] { return false; }, 200);
    QElapsedTimer t;
    t.start();
    db->StopWatcher();  // in the middle of a 1000 ms wait
    EXPECT_LT(t.elapsed(), 200);
    EXPECT_FALSE(db->WatcherRunning());

    // The watcher has asked for a rescan the GUI thread has not run: it waits for that, and
    // the stop must not wait for it in turn.
    db->StartWatcher();
    ASSERT_TRUE(db->Watcher());
    cattest::WriteRecord(dir + "/r/x.qdb", pctest::TRecord{});
    QElapsedTimer w;
    w.start();
    while (db->Watcher()->Turns() == 0 && w.elapsed() < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event loop: the request stays queued
    ASSERT_GT(db->Watcher()->Turns(), 0);
    t.restart();
    db->StopWatcher();
    EXPECT_LT(t.elapsed(), 200);
    // The request queued for the stopped watcher is dropped when it comes.
    const int rescans = db->WatcherRescans();
    cattest::RunUntil([] { return false; }, 100);
    EXPECT_EQ(db->WatcherRescans(), rescans);
}

TEST(Watcher, SurvivesASaveAndALoadFromItsCallback) {
    const QString dir = pctest::Scratch("watch-save");
    auto db = Watched(dir, {dir + "/r/"}, 200);
    int calls = 0;
    db->OnChange = [&](TPCDatabase& d, const QString&, const QString&, const TFileRefs*, const TFileRefs*, bool) {
        ++calls;
        d.Save(false);  // as the editor does when opened from here
        if (calls == 1)
            d.Load();
    };
    cattest::WriteRecord(dir + "/r/a.qdb", pctest::TRecord{});
    ASSERT_TRUE(cattest::RunUntil([&] { return calls >= 1; }, 3000));
    ASSERT_TRUE(cattest::RunUntil([&] { return db->WatcherRunning(); }, 1000));  // started again once it returned
    cattest::WriteRecord(dir + "/r/b.qdb", pctest::TRecord{});
    ASSERT_TRUE(cattest::RunUntil([&] { return calls >= 2; }, 3000));
    EXPECT_TRUE(db->WatcherRunning());
    EXPECT_TRUE(cattest::ReadSections(dir + "/cat.rdb").count("5 " + (dir + "/r/").toStdString() + " * FileList"));
}

TEST(Watcher, AMissingRootLeavesItsSlotEmptyAndTheOthersWatched) {
    const QString dir = pctest::Scratch("watch-missing");
    auto db = Watched(dir, {dir + "/gone/", dir + "/here/"}, 200);
    db->StopWatcher();
    QDir(dir + "/gone").removeRecursively();
    db->StartWatcher();
    ASSERT_TRUE(cattest::RunUntil([&] { return db->Watcher() && db->Watcher()->Turns() > 0; }, 2000));
    EXPECT_EQ(db->Watcher()->ArmedSlots(), 1);
    cattest::WriteRecord(dir + "/here/a.qdb", pctest::TRecord{});
    EXPECT_TRUE(cattest::RunUntil([&] { return db->GetChangedFileCount() == 1; }, 3000));
    // It is watched once it is back.
    QDir().mkpath(dir + "/gone");
    EXPECT_TRUE(cattest::RunUntil([&] { return db->Watcher()->ArmedSlots() == 2; }, 3000));
}

TEST(Watcher, NoRootsNoWatcherAndNoMoreThanSixtyFourSlots) {
    const QString dir = pctest::Scratch("watch-none");
    auto db = TPCDatabase::Create(dir + "/cat.rdb", true);
    EXPECT_FALSE(db->Watcher());

    std::vector<TWatchRoot> roots;
    for (int i = 0; i < 70; ++i) {
        const QString r = dir + QStringLiteral("/r%1/").arg(i);
        QDir().mkpath(r);
        roots.push_back({r, false});
    }
    std::atomic<int> asked{0};
    TPCDBWatcher w(roots, [&](int) { asked.fetch_add(1); }, 1000);
    ASSERT_TRUE(w.Start());
    QElapsedTimer t;
    t.start();
    while (w.ArmedSlots() < 64 && t.elapsed() < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.ArmedSlots(), 64);
    t.restart();
    w.Stop();
    EXPECT_LT(t.elapsed(), 200);
}
