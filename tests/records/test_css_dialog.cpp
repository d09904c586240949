// The CSS converter's model: the station questions, the proposed descriptor, append and
// rewrite over a run, the remembered descriptors and the station table.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "convert_fixture.h"
#include "core/lang.h"
#include "platform/registry.h"
#include "records/css_dialog.h"
#include "settings_scope.h"

using namespace records;
using namespace rectest;

namespace {

QString Record(const QString& dir, const QString& name, int recorder, int channels = 2) {
    TQDBHeader h = MakeHeader(1, channels, 0);
    h.StationNum = static_cast<uint16_t>(recorder);
    Channels c(static_cast<size_t>(channels), std::vector<int32_t>{1, 2, 3});
    if (name.endsWith(".qdb"))
        WriteQdb(dir + name, h, c);
    else
        WriteZdb(dir + name, h, c);
    return dir + name;
}

struct Asker {
    TAskStationCode Fn() {
        return [this](int number, QString&, QString& code) {
            numbers << number;
            if (codes.isEmpty())
                return false;
            code = codes.takeFirst();
            return true;
        };
    }
    QList<int> numbers;
    QStringList codes;
};

int Lines(const QString& file) { return static_cast<int>(ReadFile(file).count("\r\n")); }

class CssDialog : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsScope::ClearStore();
        dir = FreshDir("css-dlg");
    }
    void TearDown() override { SettingsScope::ClearStore(); }
    QString dir;
};

}  // namespace

TEST_F(CssDialog, PickingAsksOncePerUnknownRecorderAndProposesADescriptor) {
    const QStringList files = {Record(dir, "a.zdb", 12), Record(dir, "b.qdb", 12), Record(dir, "c.qdb", 15)};
    TCssConverterModel m;
    Asker ask;
    ask.codes = {"ST12"};  // 15 is cancelled: it keeps its number
    m.PickSources(files, ask.Fn());
    EXPECT_EQ(ask.numbers, QList<int>({12, 15}));
    EXPECT_EQ(m.Table().Rows(), (TCssTable{{"12", "ST12"}, {"15", "15"}}));
    EXPECT_EQ(m.Descriptor(), dir + "12.wfd");  // a first ZDB file: its recorder's descriptor
    EXPECT_FALSE(m.DecisionShown());

    // Adding lists each file once and asks nothing more; a QDB first file proposes its own name.
    m.AddSources({dir + "b.qdb", Record(dir, "d.qdb", 15)}, ask.Fn());
    EXPECT_EQ(m.Sources().size(), 4);
    EXPECT_EQ(ask.numbers.size(), 2);
    TCssConverterModel q;
    q.PickSources({dir + "b.qdb"}, ask.Fn());
    EXPECT_EQ(q.Descriptor(), dir + "b.wfd");
    q.RemoveSources({0});
    EXPECT_TRUE(q.Sources().isEmpty());
}

TEST_F(CssDialog, CodesWithBlanksAreAskedForAgain) {
    TCssConverterModel m;
    Asker ask;
    ask.codes = {"AB CD", "\tX", "ABCD"};
    m.PickSources({Record(dir, "a.qdb", 7)}, ask.Fn());
    EXPECT_EQ(ask.numbers, QList<int>({7, 7, 7}));
    EXPECT_EQ(m.Table().Rows(), (TCssTable{{"7", "ABCD"}}));
    EXPECT_FALSE(IsValidStationCode("A B"));
    EXPECT_FALSE(IsValidStationCode(""));
    EXPECT_TRUE(IsValidStationCode("ABCDEF"));
    EXPECT_FALSE(IsValidStationCode("ABCDEFG"));
}

TEST_F(CssDialog, FirstFileRewritesOrAppendsTheOthersAlwaysAppend) {
    const QStringList files = {Record(dir, "a.qdb", 12, 3), Record(dir, "b.qdb", 12, 2)};
    const QString desc = dir + "out.wfd";
    WriteFile(desc, {'o', 'l', 'd', '\r', '\n'});
    TCssConverterModel m;
    m.PickSources(files, {});
    m.AddDescriptor(dir + "out.txt");  // given the extension .wfd
    EXPECT_EQ(m.Descriptor(), desc);
    EXPECT_TRUE(m.DecisionShown());
    TCssRunResult r = m.Convert(true, {});  // rewrite
    EXPECT_EQ(r.Converted, 2);
    EXPECT_EQ(r.Failed, -1);
    EXPECT_EQ(Lines(desc), 5);  // 3 + 2 lines, the old one gone
    EXPECT_FALSE(ReadFile(desc).startsWith("old"));
    // Append: the first file's lines follow the old ones (new data file names here).
    m.PickSources({Record(dir, "c.qdb", 12, 1)}, {});
    m.SelectDescriptor(static_cast<int>(m.Descriptors().indexOf(desc)));
    r = m.Convert(false, {});
    EXPECT_EQ(Lines(desc), 6);
}

TEST_F(CssDialog, ACdbSourceStopsTheRun) {
    TCssConverterModel m;
    m.PickSources({Record(dir, "a.qdb", 3), Record(dir, "b.cdb", 3), Record(dir, "c.qdb", 3)}, {});
    const TCssRunResult r = m.Convert(true, {});
    EXPECT_EQ(r.Converted, 1);
    EXPECT_EQ(r.Failed, 1);
    EXPECT_FALSE(QFileInfo::exists(dir + "c.Z"));
}

TEST_F(CssDialog, DescriptorsAndTablePersist) {
    WriteFile(dir + "one.wfd", {'x'});
    WriteFile(dir + "two.wfd", {'x'});
    {
        TCssConverterModel m;
        m.AddDescriptor(dir + "one.wfd");
        m.AddDescriptor(dir + "two.wfd");
        m.AddDescriptor(dir + "one.wfd");  // not twice
        EXPECT_TRUE(m.Table().Set("123456", "ABCDEFGH"));
        platform::RegistryKey key(core::kKeyZelvo);
        m.Save(key);
        EXPECT_EQ(key.ReadString("WfdList", "1", ""), dir + "two.wfd");
        EXPECT_EQ(key.ReadString("CorrTable", "12345", ""), "ABCDEF");
    }
    QFile::remove(dir + "one.wfd");
    platform::RegistryKey key(core::kKeyZelvo);
    TCssConverterModel m;
    m.Load(key);
    EXPECT_EQ(m.Descriptors(), QStringList({dir + "two.wfd"}));
    EXPECT_EQ(m.Table().Rows(), (TCssTable{{"12345", "ABCDEF"}}));
    // Table edits keep the numbers unique and the codes free of blanks.
    EXPECT_TRUE(m.Table().Set("7", "S7"));
    EXPECT_FALSE(m.Table().Edit(1, "12345", "S7"));
    EXPECT_FALSE(m.Table().Edit(1, "8", "S 7"));
    EXPECT_FALSE(m.Table().Set("x1", "S1"));
    EXPECT_TRUE(m.Table().Edit(1, "8", "S8"));
    m.Table().Delete(0);
    EXPECT_EQ(m.Table().Rows(), (TCssTable{{"8", "S8"}}));
}

TEST_F(CssDialog, DescriptorListEditor) {
    WriteFile(dir + "here.wfd", {'x'});
    TDescriptorListModel l({dir + "gone.wfd", dir + "here.wfd", dir + "also-gone.wfd"});
    l.DeleteInvalid();
    EXPECT_EQ(l.Names(), QStringList({dir + "here.wfd"}));
    EXPECT_EQ(l.Selected(), 0);
    l.Delete();
    EXPECT_TRUE(l.Names().isEmpty());
    EXPECT_EQ(l.Selected(), -1);
}

TEST(CssFitPath, ShortensTheFolderBeforeTheName) {
    auto width = [](const QString& s) { return static_cast<int>(s.size()); };
    EXPECT_EQ(FitPath(100, "/data/rec/a.qdb", width), "/data/rec/a.qdb");
    EXPECT_EQ(FitPath(15, "/data/rec/2024/a.qdb", width), "/data/.../a.qdb");
    EXPECT_EQ(FitPath(3, "/data/rec/2024/a.qdb", width), "/.../a.qdb");
}
