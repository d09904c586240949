// The backup copier on real folders: where copies land, what is dropped or queued again,
// and that a backup folder equal to the data folder never harms a record.

#include "app/backup_copier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace app;

namespace {

class BackupCopier : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qEnvironmentVariable("ZELVO_TEST_TMP") + "/backup_" +
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(root_).removeRecursively();
        data_ = root_ + "/data/";
        backup_ = root_ + "/backup/";
        QDir().mkpath(data_);
    }
    void TearDown() override { QDir(root_).removeRecursively(); }
    static void Write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // Waits for a counter the copier shows; a bound, not a pause.
    template <class Pred>
    static bool Eventually(Pred p) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (p())
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    QString root_, data_, backup_;
};

}  // namespace

TEST_F(BackupCopier, TargetsByPlace) {
    Write(data_ + "123/A.ZDB", "a");
    Write(root_ + "/other/B.ZDB", "b");
    EXPECT_EQ(BackupTarget(data_ + "123/A.ZDB", data_, backup_), QFileInfo(root_).canonicalFilePath() + "/backup/123/A.ZDB");
    EXPECT_EQ(BackupTarget(root_ + "/other/B.ZDB", data_, backup_), QFileInfo(root_).canonicalFilePath() + "/backup/B.ZDB");
    // Backup = data folder: below its own "Backup" folder, also through another spelling.
    EXPECT_EQ(BackupTarget(data_ + "123/A.ZDB", data_, root_ + "/data/../data"),
              QFileInfo(root_).canonicalFilePath() + "/data/Backup/123/A.ZDB");
    EXPECT_EQ(BackupTarget(root_ + "/missing.ZDB", data_, backup_), QString());
    EXPECT_EQ(BackupTarget(data_ + "123/A.ZDB", data_, QString()), QString());
    // A file that already is its own target (in the backup folder, outside the data folder).
    Write(backup_ + "C.ZDB", "c");
    EXPECT_EQ(BackupTarget(backup_ + "C.ZDB", data_, backup_), QString());
}

TEST_F(BackupCopier, CopiesDropsAndRequeues) {
    Write(data_ + "123/2026/A.ZDB", "inside");
    Write(root_ + "/elsewhere/B.ZDB", "outside");
    TBackupCopier c;
    c.SetRetryDelayMs(10);
    c.SetFolders(data_, backup_);
    c.Queue(data_ + "123/2026/A.ZDB");
    c.Queue(root_ + "/elsewhere/B.ZDB");
    c.Queue(data_ + "vanished.ZDB");
    ASSERT_TRUE(c.WaitIdle(20000));
    EXPECT_EQ(Read(backup_ + "123/2026/A.ZDB"), "inside");
    EXPECT_EQ(Read(backup_ + "B.ZDB"), "outside");
    EXPECT_EQ(c.Counts().copied, 2);
    EXPECT_EQ(c.Counts().dropped, 1);

    // A target folder that cannot be created (a file stands in its way) keeps the entry
    // queued; once the way is clear the copy happens and the copier went on meanwhile.
    Write(root_ + "/blocked", "file");
    c.SetFolders(data_, root_ + "/blocked/backup/");
    c.Queue(data_ + "123/2026/A.ZDB");
    ASSERT_TRUE(Eventually([&] { return c.Counts().requeued >= 2; }));
    EXPECT_EQ(c.Pending(), 1);
    ASSERT_TRUE(QFile::remove(root_ + "/blocked"));
    ASSERT_TRUE(c.WaitIdle(20000));
    EXPECT_EQ(Read(root_ + "/blocked/backup/123/2026/A.ZDB"), "inside");
    EXPECT_EQ(c.Counts().copied, 3);
}

TEST_F(BackupCopier, BackupEqualToDataLeavesRecordsIntact) {
    const QByteArray record(300000, 'r');
    Write(data_ + "A.ZDB", record);
    Write(data_ + "7/B.ZDB", "bb");
    TBackupCopier c;
    c.SetFolders(data_, data_);
    c.Queue(data_ + "A.ZDB");
    c.Queue(data_ + "7/B.ZDB");
    ASSERT_TRUE(c.WaitIdle(20000));
    EXPECT_EQ(Read(data_ + "A.ZDB"), record);
    EXPECT_EQ(Read(data_ + "7/B.ZDB"), "bb");
    EXPECT_EQ(Read(data_ + "Backup/A.ZDB"), record);
    EXPECT_EQ(Read(data_ + "Backup/7/B.ZDB"), "bb");
    // A copy queued again from the backup itself is no copy onto itself either.
    c.Queue(data_ + "Backup/A.ZDB");
    ASSERT_TRUE(c.WaitIdle(20000));
    EXPECT_EQ(Read(data_ + "Backup/A.ZDB"), record);
}

TEST_F(BackupCopier, PausedWhileTheDialogIsOpenAndFailuresGoOn) {
    Write(data_ + "A.ZDB", "a");
    Write(data_ + "B.ZDB", "b");
    int calls = 0;
    TBackupCopier c([&](const QString& s, const QString& d, QString* e) {
        if (++calls == 1) {
            *e = QStringLiteral("disk full");
            return false;
        }
        if (calls == 2)
            throw std::runtime_error("copy routine failed");
        return QFile::copy(s, d);
    });
    c.SetFolders(data_, backup_);
    c.SetPaused(true);
    Write(data_ + "C.ZDB", "c");
    c.Queue(data_ + "A.ZDB");
    c.Queue(data_ + "C.ZDB");
    c.Queue(data_ + "B.ZDB");
    EXPECT_FALSE(c.WaitIdle(50));
    EXPECT_EQ(calls, 0);
    c.SetPaused(false);
    ASSERT_TRUE(c.WaitIdle(20000));
    EXPECT_EQ(c.Counts().dropped, 2);
    EXPECT_EQ(c.Counts().copied, 1);
    EXPECT_EQ(Read(backup_ + "B.ZDB"), "b");
}
