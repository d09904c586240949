#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "tests/support/fsize_limit.h"

using platform::RegistryKey;

namespace {

const QString kKey = QStringLiteral("Software\\Varko\\RegistryTest");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files beside the settings file other than itself (kept or check copies left behind).
QStringList Leftovers(const QString& file) {
    const QFileInfo fi(file);
    QStringList out = fi.dir().entryList(QDir::Files | QDir::Hidden);
    out.removeAll(fi.fileName());
    return out;
}

}  // namespace

// A settings file that cannot be written whole (here a 512-byte file-size limit, as a full
// disk) keeps its old contents, and the save says it failed; a save that fits replaces it.
TEST(Registry, AFailedSaveKeepsTheOldSettings) {
    QString file;
    {
        RegistryKey k(kKey);
        file = k.FileName();
        QFile::remove(file);
        k.WriteString("Data", "Folder", "/home/op/data");
        k.WriteInteger("Data", "Overwrite", 2);
        ASSERT_TRUE(k.Flush());
    }
    const QByteArray before = ReadAll(file);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_LT(before.size(), 512);

    const std::string got = ztest::WithFileSizeLimit(512, [] {
        RegistryKey k(kKey);
        k.WriteString("Data", "Long", QString(2000, QChar('x')));
        return k.Flush() ? std::string("the save reported success") : std::string();
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(Leftovers(file), QStringList{});
    {
        RegistryKey k(kKey);
        EXPECT_EQ(k.ReadString("Data", "Folder", ""), "/home/op/data");
        EXPECT_EQ(k.ReadInteger("Data", "Overwrite", 0), 2);
        EXPECT_FALSE(k.ValueExists("Data", "Long"));
    }

    // Within the limit the new value is saved and the old file's second name is gone.
    const std::string small = ztest::WithFileSizeLimit(512, [] {
        RegistryKey k(kKey);
        k.WriteInteger("Data", "Overwrite", 1);
        return k.Flush() ? std::string() : std::string("the save failed");
    });
    EXPECT_EQ(small, "");
    EXPECT_EQ(Leftovers(file), QStringList{});
    RegistryKey k(kKey);
    EXPECT_EQ(k.ReadInteger("Data", "Overwrite", 0), 1);
    EXPECT_EQ(k.ReadString("Data", "Folder", ""), "/home/op/data");
}
