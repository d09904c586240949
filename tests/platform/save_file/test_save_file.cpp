#include "platform/save_file.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/fsize_limit.h"

using namespace platform;

namespace {

QString FreshDir(const QString& name) {
    const QString d = qEnvironmentVariable("ZELVO_TEST_TMP") + QStringLiteral("/save-") + name;
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    return d + QChar('/');
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// Under a 1024-byte file-size limit: 5000 bytes fit the write buffer and fail only at the
// flush; 100000 bytes go straight to the file and come back short. Both leave the old file
// and no temporary one; 1000 bytes fit and replace it.
TEST(SaveFile, WholeOrNothingUnderAWriteFault) {
    const struct {
        const char* what;
        qsizetype size;
        bool ok;
    } cases[] = {{"buffered, fails at the flush", 5000, false},
                 {"direct, short write", 100000, false},
                 {"fits", 1000, true}};
    const QByteArray old("old file\n");
    int n = 0;
    for (const auto& c : cases) {
        const QString dir = FreshDir(QString::number(++n));
        const QString path = dir + QStringLiteral("f.bin");
        Put(path, old);
        const QByteArray bytes(c.size, 'x');
        const std::string got = ztest::WithFileSizeLimit(1024, [&]() -> std::string {
            QString error;
            const bool ok = SaveWholeFile(path, bytes, &error);
            if (ok != c.ok)
                return ok ? "reported success" : "failed: " + error.toStdString();
            return !ok && error.isEmpty() ? "no error text" : "";
        });
        EXPECT_EQ(got, "") << c.what;
        EXPECT_EQ(ReadAll(path), c.ok ? bytes : old) << c.what;
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"f.bin"})) << c.what;
    }
}

// A caller that saw a short write says so; the save is then dropped even though the flush
// and the commit themselves would succeed.
TEST(SaveFile, ShortWriteSeenByTheCallerCancels) {
    const QString dir = FreshDir(QStringLiteral("short"));
    const QString path = dir + QStringLiteral("f.bin");
    Put(path, "old file\n");
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("new"), 3);
    QString error;
    EXPECT_FALSE(CommitSaveFile(f, false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("old file\n"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"f.bin"}));
}
