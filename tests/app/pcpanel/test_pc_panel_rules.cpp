// The PC panel's rules without widgets: names and masks, items read from real files, the
// interval filter, the listing's progress texts, enabling, the sort order, the Open
// dispatch, the Copy to all sequence and Delete.
#include "app/main_texts.h"
#include "app/pc_panel_rules.h"
#include "tests/app/pcpanel/pc_fixture.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace app;

class PCRules : public ::testing::Test {
protected:
    void SetUp() override { MainTexts().Select(core::kLangEnglish); }
};

TEST_F(PCRules, NamesMasksAndMountPoints) {
    struct {
        const char* name;
        bool record, headerKind, zdb;
    } names[] = {
        {"a.qdb", true, true, false}, {"A.QDB", true, true, false}, {"b.Zdb", true, true, true},
        {"c.CDB", true, true, true},  {"d.mseed", false, true, false}, {"e.qdbx", false, false, false},
        {"qdb", false, false, false}, {"f.cfg", false, false, false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(IsPCRecordFile(n.name), n.record) << n.name;
        EXPECT_EQ(HasPCHeaderKind(n.name), n.headerKind) << n.name;
        EXPECT_EQ(IsZdbKind(n.name), n.zdb) << n.name;
    }
    struct {
        const char *name, *mask;
        bool match;
    } masks[] = {
        {"A.QDB", "*.qdb", true}, {"a.qdb", "*.QDB", true}, {"a.zdb", "*.qdb", false},
        {"noext", "*.*", true},   {"x.cfg", "", true},      {"a.qdb.bak", "*.qdb", false},
    };
    for (const auto& m : masks)
        EXPECT_EQ(MatchesMask(m.name, m.mask), m.match) << m.name << " " << m.mask;

    const QStringList mounts{"/", "/home", "/home/u", "/mnt/data"};
    EXPECT_EQ(MountPointOf("/home/u/rec", mounts), "/home/u");
    EXPECT_EQ(MountPointOf("/home", mounts), "/home");
    EXPECT_EQ(MountPointOf("/homework/x", mounts), "/");  // a prefix of the text is not a parent
    EXPECT_EQ(MountPointOf("/mnt/data/", mounts), "/mnt/data");
    EXPECT_EQ(MountPointOf("/x", QStringList{"/mnt"}), "");

    const auto entries = ParseFilterText(MainTexts()[txPCFilterText]);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].mask, "*.zdb");  // index 1 is the ZDB entry
    EXPECT_EQ(entries[5].mask, "*.*");
}

TEST_F(PCRules, TimeFrequencyTagThree) {
    struct {
        int tag;
        uint16_t kind, mask;
        bool passes;
    } cases[] = {
        {3, 0, 0x0004, true}, {3, 0, 0x0003, false}, {3, 1, 0x0004, false}, {0, 1, 0x0000, true},
        {1, 0, 0x0001, true}, {5, 0, 0x0010, true},  {5, 0, 0x000f, false},
    };
    for (const auto& c : cases) {
        records::TQDBHeader h;
        h.RecordKind = c.kind;
        h.TFInterval = c.mask;
        EXPECT_EQ(PassesTimeFreq(c.tag, h), c.passes) << c.tag << " " << c.kind << " " << c.mask;
    }
}

TEST_F(PCRules, ItemsReadFromTheirFiles) {
    const QString dir = pctest::Scratch("items");
    pctest::TRecord r;
    r.tfMask = 0x0004;
    pctest::WriteRecord(dir + "/good.qdb", r);
    std::vector<uint8_t> cut = pctest::RecordBytes(r);
    cut.resize(100);  // shorter than a header
    pctest::Write(dir + "/cut.qdb", cut);
    pctest::Write(dir + "/note.txt", QByteArray("hello"));
    ASSERT_TRUE(QFile::link(dir + "/gone", dir + "/dangling.cfg"));

    bool keep = false;
    QString goodError;
    TPCListItem good = ReadPCListItem(dir, "good.qdb", 3, &keep, &goodError);
    EXPECT_TRUE(goodError.isEmpty()) << goodError.toStdString();
    EXPECT_TRUE(keep);
    ASSERT_TRUE(good.header.has_value());
    EXPECT_EQ(good.lengthText, "1000");
    EXPECT_FALSE(good.timeText.isEmpty());
    EXPECT_EQ(good.sizeText, QString::number(256 + 4 + 4 * 1000));
    ReadPCListItem(dir, "good.qdb", 2, &keep);
    EXPECT_FALSE(keep);  // bit 1 not set

    QString error;
    TPCListItem bad = ReadPCListItem(dir, "cut.qdb", 3, &keep, &error);
    EXPECT_TRUE(keep);  // listed, so it can be repaired
    EXPECT_FALSE(bad.header.has_value());
    EXPECT_TRUE(bad.timeText.isEmpty());
    EXPECT_TRUE(bad.lengthText.isEmpty());
    EXPECT_EQ(bad.sizeText, "100");
    EXPECT_FALSE(error.isEmpty());

    TPCListItem txt = ReadPCListItem(dir, "note.txt", 3, &keep);
    EXPECT_TRUE(keep);
    EXPECT_EQ(txt.sizeText, "5");
    EXPECT_EQ(ReadPCListItem(dir, "dangling.cfg", 0, &keep).sizeText, "???");
}

TEST_F(PCRules, ProgressTextsEveryHundredOfMoreThanAHundred) {
    EXPECT_FALSE(ShowsListingProgress(100));
    EXPECT_TRUE(ShowsListingProgress(101));
    std::vector<int> shown;
    for (int i = 0; i < 250; ++i)
        if (IsListingProgressIndex(i, 250))
            shown.push_back(i);
    EXPECT_EQ(shown, (std::vector<int>{0, 100, 200}));
    EXPECT_FALSE(IsListingProgressIndex(0, 100));
    EXPECT_EQ(ListingProgressText("a.qdb", 100, 250), "a.qdb (100 from 250)");
    MainTexts().Select(core::kLangRussian);
    EXPECT_EQ(ListingProgressText("a.qdb", 200, 250), QString::fromUtf8("a.qdb (200 из 250)"));
}

TEST_F(PCRules, EnablingTable) {
    TPCPanelState recorderReady;
    recorderReady.hasFocused = true;
    recorderReady.selectedCount = 1;
    recorderReady.rssPanelVisible = true;
    recorderReady.hasActivePage = true;
    recorderReady.activePageIdle = true;
    recorderReady.pageCount = 2;
    recorderReady.allPagesIdleAtRoot = true;

    // Nothing focused: nothing that needs a file.
    EXPECT_EQ(PCCommandState(TPCPanelState{}), TPCCommandState{});

    auto with = [&](const char* name, bool header, auto change) {
        TPCPanelState s = recorderReady;
        s.focusedName = name;
        s.focusedHasHeader = header;
        change(s);
        return PCCommandState(s);
    };
    auto same = [](TPCPanelState&) {};

    const TPCCommandState zdb = with("a.zdb", true, same);
    EXPECT_TRUE(zdb.open && zdb.copy && zdb.del && zdb.convert && zdb.integrate && zdb.fragment && zdb.showHeader);
    EXPECT_FALSE(zdb.copyAll || zdb.repair);
    EXPECT_FALSE(with("a.qdb", true, same).convert);  // QDB is converted already
    const TPCCommandState broken = with("a.qdb", false, same);
    EXPECT_TRUE(broken.repair && broken.open && broken.del);
    EXPECT_FALSE(broken.integrate || broken.sensors || broken.fragment || broken.showHeader);
    EXPECT_FALSE(with("a.qdb", true, [](TPCPanelState& s) { s.selectedCount = 2; }).fragment);
    EXPECT_TRUE(with("a.mseed", true, same).open);
    EXPECT_FALSE(with("a.mseed", true, same).integrate);
    EXPECT_FALSE(with("x.log", false, same).open);  // double-click still opens it
    EXPECT_FALSE(with("a.txt", false, same).open);

    // Copy to all: a ".cfg" file alone, every page idle at its root, Copy possible.
    EXPECT_TRUE(with("system.cfg", false, same).copyAll);
    for (const char* name : {"a.qdb", "A.QDB", "a.zdb", "a.txt"})
        for (bool header : {false, true})
            EXPECT_FALSE(with(name, header, same).copyAll) << name;
    EXPECT_FALSE(with("system.cfg", false, [](TPCPanelState& s) { s.selectedCount = 2; }).copyAll);
    EXPECT_FALSE(with("system.cfg", false, [](TPCPanelState& s) { s.allPagesIdleAtRoot = false; }).copyAll);
    EXPECT_FALSE(with("system.cfg", false, [](TPCPanelState& s) { s.activePageIdle = false; }).copyAll);
    const TPCCommandState viewer = with("system.cfg", false, [](TPCPanelState& s) { s.rssPanelVisible = false; });
    EXPECT_FALSE(viewer.copy || viewer.copyAll);

    // The popup on the tree converts the folder; the file commands do not apply there.
    const TPCCommandState tree = with("a.qdb", true, [](TPCPanelState& s) { s.popupOnTree = true; });
    EXPECT_TRUE(tree.convert);
    EXPECT_FALSE(tree.integrate || tree.differentiate || tree.removeMean || tree.copy || tree.del || tree.open);
    EXPECT_FALSE(with("a.qdb", true, same).analyseVisible);
}

// Irreflexive, asymmetric, transitive, and incomparability transitive: what std::sort needs.
void ExpectStrictWeakOrder(const std::vector<TPCSortKey>& keys, int column) {
    const size_t n = keys.size();
    auto less = [&](size_t a, size_t b) { return PCItemLess(keys[a], keys[b], column); };
    auto equiv = [&](size_t a, size_t b) { return !less(a, b) && !less(b, a); };
    for (size_t a = 0; a < n; ++a) {
        ASSERT_FALSE(less(a, a)) << "column " << column;
        for (size_t b = 0; b < n; ++b) {
            ASSERT_FALSE(less(a, b) && less(b, a)) << "column " << column;
            for (size_t c = 0; c < n; ++c) {
                if (less(a, b) && less(b, c)) {
                    ASSERT_TRUE(less(a, c)) << "column " << column;
                }
                if (equiv(a, b) && equiv(b, c)) {
                    ASSERT_TRUE(equiv(a, c)) << "column " << column << ": " << keys[a].sizeText.toStdString() << " "
                                             << keys[b].sizeText.toStdString() << " " << keys[c].sizeText.toStdString();
                }
            }
        }
    }
}

TEST_F(PCRules, EveryColumnSortsByAStrictWeakOrder) {
    std::mt19937 rng(25);
    const char* sizes[] = {"???", "0", "5", "12", "5", "1000000000000", "???", "-1"};
    const char* names[] = {"a.qdb", "B.qdb", "b.qdb", "a.qdb", "z.cfg", "10.zdb", "9.zdb", ""};
    for (int round = 0; round < 20; ++round) {
        std::vector<TPCSortKey> keys(24);
        for (TPCSortKey& k : keys) {
            k.caption = names[rng() % std::size(names)];
            k.sizeText = sizes[rng() % std::size(sizes)];
            if (rng() % 3)
                k.time = static_cast<double>(rng() % 5);
            if (rng() % 3)
                k.length = static_cast<int64_t>(rng() % 4);
        }
        for (int column = 0; column < 4; ++column)
            ExpectStrictWeakOrder(keys, column);
    }
    // The Size column: numbers by value, then every "???".
    std::vector<TPCSortKey> keys;
    for (const char* s : {"???", "12", "5", "???", "100"}) {
        TPCSortKey k;
        k.sizeText = s;
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return PCItemLess(a, b, 3); });
    QStringList order;
    for (const auto& k : keys)
        order << k.sizeText;
    EXPECT_EQ(order, (QStringList{"5", "12", "100", "???", "???"}));
}

TEST_F(PCRules, OpenDispatch) {
    struct {
        const char* name;
        bool header;
        TPCOpenAction action;
    } cases[] = {
        {"system00012.cfg", false, TPCOpenAction::ParamDialog}, {"SYSTEM.CFG", false, TPCOpenAction::ParamDialog},
        {"Sensor.cfg", false, TPCOpenAction::SensorEditor},      {"sensor00012.cfg", false, TPCOpenAction::SensorEditor},
        {"MODEM.CFG", false, TPCOpenAction::TextViewer},         {"modem.cfg", false, TPCOpenAction::TextViewer},
        {"trace.log", false, TPCOpenAction::TextViewer},         {"notes.txt", false, TPCOpenAction::None},
        {"other.cfg", false, TPCOpenAction::None},               {"system.txt", false, TPCOpenAction::None},
        {"a.qdb", true, TPCOpenAction::Graph},                   {"a.qdb", false, TPCOpenAction::None},
        {"a.mseed", true, TPCOpenAction::Graph},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PCOpenAction(c.name, c.header), c.action) << c.name;
    EXPECT_TRUE(OpensInGraphWhenSeveral("a.zdb", true));
    EXPECT_FALSE(OpensInGraphWhenSeveral("a.mseed", true));
    EXPECT_FALSE(OpensInGraphWhenSeveral("a.qdb", false));
}

TEST_F(PCRules, CopyToAllGoesOnOnlyWhenThePageIsIdleAgain) {
    std::vector<bool> idle{true, true, true};
    std::vector<int> started;
    auto make = [&](std::vector<bool> willStart) {
        return TCopyToAllRun({{0, "1"}, {1, "2"}, {2, "3"}},
                             [&, willStart](const TCopyToAllRun::TTarget& t) {
                                 if (!willStart[static_cast<size_t>(t.page)])
                                     return false;
                                 started.push_back(t.page);
                                 idle[static_cast<size_t>(t.page)] = false;
                                 return true;
                             },
                             [&](int page) { return bool(idle[static_cast<size_t>(page)]); });
    };
    TCopyToAllRun run = make({true, true, true});
    EXPECT_TRUE(run.Step());
    EXPECT_EQ(started, (std::vector<int>{0}));
    EXPECT_TRUE(run.Step());  // page 0 still busy: nothing new
    EXPECT_EQ(started.size(), 1u);
    idle[0] = true;
    EXPECT_TRUE(run.Step());
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    idle[1] = true;
    EXPECT_TRUE(run.Step());
    idle[2] = true;
    EXPECT_FALSE(run.Step());
    EXPECT_TRUE(run.Finished());
    EXPECT_FALSE(run.Cancelled());

    // A page busy at its turn is waited for.
    started.clear();
    idle = {true, false, true};
    TCopyToAllRun wait = make({true, true, true});
    EXPECT_TRUE(wait.Step());
    idle[0] = true;
    EXPECT_TRUE(wait.Step());
    EXPECT_EQ(started, (std::vector<int>{0}));
    idle[1] = true;
    EXPECT_TRUE(wait.Step());
    EXPECT_EQ(started, (std::vector<int>{0, 1}));

    // A page that starts nothing is passed over; Cancel starts nothing more.
    started.clear();
    idle = {true, true, true};
    TCopyToAllRun skip = make({false, true, true});
    EXPECT_TRUE(skip.Step());
    EXPECT_EQ(started, (std::vector<int>{1}));
    skip.Cancel();
    idle[1] = true;
    EXPECT_FALSE(skip.Step());
    EXPECT_EQ(started, (std::vector<int>{1}));
    EXPECT_EQ(CopyToAllText("SYSTEM.cfg", "12"), "SYSTEM.cfg -> 12");
}

TEST_F(PCRules, DeleteReportsWhatStayed) {
    const QString dir = pctest::Scratch("delete");
    pctest::Write(dir + "/a.qdb", QByteArray("a"));
    pctest::Write(dir + "/b.cfg", QByteArray("b"));
    // A folder in place of a file cannot be removed as a file, whoever runs the test.
    QDir().mkpath(dir + "/held.qdb/inner");
    const QStringList failed = DeletePCFiles(dir, {"a.qdb", "held.qdb", "missing.qdb", "b.cfg"});
    EXPECT_EQ(failed, QStringList{"held.qdb"});
    EXPECT_FALSE(QFile::exists(dir + "/a.qdb"));
    EXPECT_FALSE(QFile::exists(dir + "/b.cfg"));
}

}  // namespace
