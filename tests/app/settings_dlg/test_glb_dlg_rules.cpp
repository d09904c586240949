// The settings dialog's editing rules, validation, Save and Cancel against a real store in
// the test's own settings folder.

#include "app/glb_dlg_rules.h"
#include "core/trace.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace app;

namespace {

const QString kKey = QStringLiteral("Software\\Varko\\ZELVO_41");

class GlbDlgRules : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = qEnvironmentVariable("ZELVO_TEST_TMP");
        ASSERT_FALSE(tmp_.isEmpty());
        prog_ = tmp_ + "/prog/";
        QDir(prog_).removeRecursively();
        QDir().mkpath(prog_);
        SetProgramFolderOverride(prog_);
        QFile::remove(platform::RegistryKey(kKey).FileName());
        GlbDlgTexts().Select(core::kLangEnglish);
    }
    void TearDown() override { SetProgramFolderOverride(QString()); }
    static QString Stored(const QString& section, const QString& ident) {
        platform::RegistryKey k(kKey);
        return k.ReadString(section, ident, QStringLiteral("<missing>"));
    }
    QString tmp_, prog_;
};

}  // namespace

TEST_F(GlbDlgRules, ExtensionMasks) {
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.Values().Extensions = QStringList{QStringLiteral("*.qdb")};
    struct Case {
        const char* typed;
        bool added;
        const char* mask;
    } cases[] = {
        {"abc", false, ""},        // no "*."
        {"*.", false, ""},         // shorter than 3
        {"", false, ""},
        {"*.zdbx", true, "*.zdb"}, // cut to 5 characters
        {"*.q", true, "*.q"},
        {"x*.zdb", false, ""},
    };
    for (const Case& c : cases) {
        const qsizetype before = m.Values().Extensions.size();
        EXPECT_EQ(m.AddExtension(QString::fromUtf8(c.typed)), c.added) << c.typed;
        if (c.added)
            EXPECT_EQ(m.Values().Extensions.back(), QString::fromUtf8(c.mask));
        else
            EXPECT_EQ(m.Values().Extensions.size(), before) << c.typed;
    }
    ASSERT_EQ(m.Values().Extensions.size(), 3);
    EXPECT_TRUE(m.DeleteExtension(0));
    EXPECT_TRUE(m.DeleteExtension(0));
    // The last mask stays.
    EXPECT_FALSE(m.DeleteExtension(0));
    EXPECT_EQ(m.Values().Extensions, QStringList{QStringLiteral("*.q")});
}

TEST_F(GlbDlgRules, ChannelsMoveWithinTheList) {
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.Values().Channels.clear();
    EXPECT_FALSE(m.AddChannel(QString()));
    for (const char* c : {"Z", "N", "E"})
        EXPECT_TRUE(m.AddChannel(QString::fromUtf8(c)));
    EXPECT_EQ(m.MoveChannel(0, true), 0);   // not from the first place
    EXPECT_EQ(m.MoveChannel(2, false), 2);  // nor past the last
    EXPECT_EQ(m.MoveChannel(2, true), 1);
    EXPECT_EQ(m.Values().Channels, (QStringList{"Z", "E", "N"}));
    EXPECT_TRUE(m.DeleteChannel(0));
    EXPECT_FALSE(m.DeleteChannel(5));
    EXPECT_EQ(m.Values().Channels, (QStringList{"E", "N"}));
}

TEST_F(GlbDlgRules, StationCountAddsNumberedRows) {
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.Values().Stations = {{"7", "10.0.0.7", {}}, {"9", "10.0.0.9", {}}};
    m.SetStationCount(4);
    ASSERT_EQ(m.Values().Stations.size(), 4u);
    const char* numbers[] = {"7", "9", "10", "11"};
    const char* addresses[] = {"10.0.0.7", "10.0.0.9", "", ""};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.Values().Stations[i].number, QString::fromUtf8(numbers[i]));
        EXPECT_EQ(m.Values().Stations[i].address, QString::fromUtf8(addresses[i]));
    }
    m.SetStationCount(1);
    ASSERT_EQ(m.Values().Stations.size(), 1u);
    EXPECT_EQ(m.Values().Stations[0].number, QStringLiteral("7"));
    // A row above that holds no number gives the new row none.
    m.Values().Stations[0].number = QStringLiteral("x");
    m.SetStationCount(2);
    EXPECT_EQ(m.Values().Stations[1].number, QString());
}

TEST_F(GlbDlgRules, TenFiltersDisablePlus) {
    TGlbDlg g;
    TGlbDlgModel m(g);
    ASSERT_EQ(m.Values().FilterCount, 1);
    EXPECT_FALSE(m.CanDeleteFilter());
    m.Values().Filters[0].Length = 128;
    EXPECT_FALSE(m.AddFilter(QString()));
    for (int i = 1; i < 10; ++i)
        ASSERT_TRUE(m.AddFilter(QStringLiteral("F%1").arg(i)));
    EXPECT_EQ(m.Values().FilterCount, 10);
    // Each new filter copied the fields of the one before it.
    EXPECT_EQ(m.Values().Filters[9].Length, 128);
    EXPECT_EQ(m.Values().Filters[9].Name, QStringLiteral("F9"));
    EXPECT_FALSE(m.CanAddFilter());
    EXPECT_FALSE(m.AddFilter(QStringLiteral("F10")));
    EXPECT_TRUE(m.DeleteFilter(3));
    EXPECT_TRUE(m.CanAddFilter());
    EXPECT_EQ(m.FilterNames().at(3), QStringLiteral("F4"));
}

TEST_F(GlbDlgRules, BadRecorderNumbersRefuseSaveAndWriteNothing) {
    const char* bad[] = {"12a", "", "0", "65502", "70000", "-3"};
    for (const char* text : bad) {
        QFile::remove(platform::RegistryKey(kKey).FileName());
        TGlbDlg g;
        TGlbDlgModel m(g);
        QStringList shown;
        m.SetMessageSink([&](const QString& t) { shown << t; });
        m.Values().Stations = {{"5", "10.0.0.5", {}}, {QString::fromUtf8(text), "10.0.0.6", {}}};
        m.Values().Extensions = QStringList{QStringLiteral("*.abc")};
        EXPECT_FALSE(m.Save()) << text;
        EXPECT_EQ(shown, QStringList{QStringLiteral("Wrong device name: ") + QString::fromUtf8(text)});
        EXPECT_EQ(Stored("COM", "UDP_DEV_NUM0"), QStringLiteral("<missing>")) << text;
        EXPECT_EQ(Stored("Extensions", "Ext0"), QStringLiteral("<missing>")) << text;
        // The dialog keeps the typed values for the user to correct.
        EXPECT_EQ(m.Values().Stations[1].number, QString::fromUtf8(text));
    }
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.Values().Stations = {{"1", "10.0.0.5", {}}, {"65501", "10.0.0.6", {}}};
    EXPECT_TRUE(m.Save());
    EXPECT_EQ(Stored("COM", "UDP_DEV_NUM1"), QStringLiteral("65501"));
}

TEST_F(GlbDlgRules, CancelRestoresEveryListFromTheStore) {
    {
        TGlbDlg g;
        TGlbDlgModel m(g);
        m.Values().Extensions = QStringList{"*.qdb", "*.zdb"};
        m.Values().Channels = QStringList{"Z", "N"};
        m.Values().Stations = {{"3", "10.0.0.3", {}}};
        m.Values().FragmentLength = 30;
        ASSERT_TRUE(m.Save());
    }
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.AddExtension(QStringLiteral("*.cdb"));
    m.DeleteExtension(0);
    m.AddChannel(QStringLiteral("E"));
    m.SetStationCount(3);
    m.AddFilter(QStringLiteral("low"));
    m.Values().FragmentLength = 600;
    m.Values().DataFolder = tmp_ + "/elsewhere/";
    m.Cancel();
    EXPECT_EQ(m.Values().Extensions, (QStringList{"*.qdb", "*.zdb"}));
    EXPECT_EQ(m.Values().Channels, (QStringList{"Z", "N"}));
    ASSERT_EQ(m.Values().Stations.size(), 1u);
    EXPECT_EQ(m.Values().Stations[0].number, QStringLiteral("3"));
    EXPECT_EQ(m.Values().FilterCount, 1);
    EXPECT_EQ(m.Values().FragmentLength, 30);
    EXPECT_EQ(m.Values().DataFolder, prog_);
    EXPECT_FALSE(QFileInfo::exists(tmp_ + "/elsewhere"));
}

TEST_F(GlbDlgRules, SaveCreatesMissingFoldersAndTheBackupFolder) {
    TGlbDlg g;
    TGlbDlgModel m(g);
    QStringList shown;
    m.SetMessageSink([&](const QString& t) { shown << t; });
    const QString data = tmp_ + "/new/data/";
    m.Values().DataFolder = data;
    m.Values().BackupFolder = data;
    ASSERT_TRUE(m.Save());
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_TRUE(QFileInfo(data + "Backup").isDir());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith(data));
    EXPECT_TRUE(shown[1].endsWith(data + "Backup/"));
    EXPECT_EQ(Stored("Data", "Folder"), data);
    QDir(tmp_ + "/new").removeRecursively();
}

// A folder that cannot be made (a file stands in its way) is traced by its name.
TEST_F(GlbDlgRules, FolderThatCannotBeMadeIsTracedByName) {
    core::OpenDebugFile("test_glb_dlg_rules");
    ASSERT_NE(core::DebugFile(), nullptr);
    QFile blocker(tmp_ + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TGlbDlg g;
    TGlbDlgModel m(g);
    m.SetMessageSink([](const QString&) {});
    const QString folder = tmp_ + "/blocker/data/";
    m.Values().DataFolder = folder;
    m.Save();
    EXPECT_FALSE(QFileInfo(folder).isDir());
    QFile trace(QString::fromStdString(core::DebugFile()->CurrentPath()));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(text.contains("TGlbDlg: The folder cannot be created: " + folder)) << text.toStdString();
    EXPECT_FALSE(text.contains("%s"));
}

TEST_F(GlbDlgRules, StreamingAndGroupsStayOff) {
    platform::RegistryKey k(kKey);
    k.WriteString("Data", "UseStrm", "1");
    k.Flush();
    TGlbDlg g;
    TGlbDlgModel m(g);
    EXPECT_FALSE(m.Values().UseStrm);
    EXPECT_FALSE(m.UseGroups());
}

TEST(GlbDlgGroupNames, FolderNamesAndHTTPMessages) {
    struct Case {
        const char* name;
        bool ok;
    } names[] = {{"North", true}, {"Группа 1", true}, {"..", false}, {".", false}, {"a/b", false},
                 {"a\\b", false}, {"", false},     {"c:", false},  {" x", false}, {"../up", false}};
    for (const Case& c : names)
        EXPECT_EQ(IsValidGroupFolderName(QString::fromUtf8(c.name)), c.ok) << c.name;

    struct Http {
        const char* server;
        const char* message;
        const char* url;
    } urls[] = {
        {"host:8080", "monitoring?Name=SMAC-&Value=1", "http://host:8080/monitoring?Name=SMAC-&Value=1"},
        {"host", "a b/../c#d", "http://host/a%20b%2F..%2Fc%23d"},
        {"host", "x@evil", "http://host/x%40evil"},
        {"user@host", "m", ""},
        {"host/path", "m", ""},
        {"host:0", "m", ""},
        {"", "m", ""},
    };
    for (const Http& u : urls)
        EXPECT_EQ(MakeHTTPMessage(QString::fromUtf8(u.server), QString::fromUtf8(u.message)), QString::fromUtf8(u.url))
            << u.server << " " << u.message;
}
