#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>

using namespace app;

namespace {

const QString kKey = QStringLiteral("Software\\Varko\\ZELVO_41");

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = qEnvironmentVariable("ZELVO_TEST_TMP");
        ASSERT_FALSE(tmp_.isEmpty());
        prog_ = tmp_ + "/prog/";
        QDir().mkpath(prog_);
        SetProgramFolderOverride(prog_);
        // Each test starts from an empty store.
        QFile::remove(platform::RegistryKey(kKey).FileName());
    }
    void TearDown() override {
        SetProgramFolderOverride(QString());
        SetFolderErrorHandler({});
        SetWindowRoutine({});
    }
    static void Put(const QString& section, const QString& ident, const QString& text) {
        platform::RegistryKey k(kKey);
        k.WriteString(section, ident, text);
        k.Flush();
    }
    static QString Stored(const QString& section, const QString& ident) {
        platform::RegistryKey k(kKey);
        return k.ReadString(section, ident, QStringLiteral("<missing>"));
    }
    QString tmp_, prog_;
};

}  // namespace

TEST_F(Settings, DefaultsFromAnEmptyStore) {
    TGlbDlg g;
    const TGlbValues v = g.Values();
    EXPECT_EQ(v.DataFolder, prog_);
    EXPECT_EQ(v.CacheFolder, prog_);
    EXPECT_EQ(v.BackupFolder, prog_);
    EXPECT_EQ(v.CurrentFolder, prog_);
    EXPECT_EQ(g.DataSubdirSltr(), 0);
    EXPECT_EQ(g.DataOverwriteSltr(), 0);
    EXPECT_FALSE(g.UseCacheFlag());
    ASSERT_EQ(g.GetStaticStationCount(), 1);
    EXPECT_EQ(g.GetStationNumberByRow(0), 1);
    EXPECT_EQ(g.GetStationAddress(1), "10.0.0.200");
    EXPECT_EQ(g.UUTVNum(), 0);
    EXPECT_EQ(g.UUTVAddr(), "10.0.0.197");
    EXPECT_EQ(g.UUTVInterval(), 1);
    EXPECT_FALSE(g.UUTVAutoUse());
    EXPECT_EQ(v.Extensions, QStringList{"*.qdb"});
    EXPECT_EQ(g.GetOpenDialogFilter(), "Data (*.qdb)|*.qdb|All files (*.*)|*.*");
    EXPECT_EQ(g.GetChannelName(0), "1");
    EXPECT_EQ(g.GetChannelName(7), "8");
    EXPECT_EQ(g.GetMaxGraphPointCount(), 8192);
    EXPECT_EQ(g.FragmentLength(), 1440);
    EXPECT_TRUE(g.UseVelAksSensorsFlag());
    EXPECT_EQ(g.ZDBAutoConvert(), 0);
    EXPECT_DOUBLE_EQ(g.GetIntegratorCutFreq(), 0.1);
    EXPECT_EQ(g.SpectrScale().GraphType, 4);
    EXPECT_EQ(g.SpectrScale().AfterColor, 1);
    EXPECT_EQ(g.GraphScale().GraphType, 0);
    ASSERT_EQ(g.GetFilterCount(), 1);
    const TFilterParams f = g.GetFilter(0);
    EXPECT_EQ(f.Name, "Filter0");
    EXPECT_EQ(f.Length, 64);
    EXPECT_EQ(f.BandCount, 1);
    EXPECT_DOUBLE_EQ(f.Bands[0].LoFreq, 1.0);
    EXPECT_DOUBLE_EQ(f.Bands[0].HiFreq, 2.0);
    EXPECT_DOUBLE_EQ(f.Bands[0].Amp, 1.0);
    EXPECT_DOUBLE_EQ(f.SampleRate, 100.0);
    EXPECT_FALSE(g.UseRSSGrpFlag());
    EXPECT_FALSE(g.UseStreaming());
}

TEST_F(Settings, BoundsAndFallbacks) {
    struct {
        const char* section;
        const char* ident;
        const char* stored;
        std::function<int(const TGlbDlg&)> read;
        int expected;
    } cases[] = {
        {"Data", "SubFolder", "5", [](const TGlbDlg& g) { return g.DataSubdirSltr(); }, 2},
        {"Data", "SubFolder", "-1", [](const TGlbDlg& g) { return g.DataSubdirSltr(); }, 0},
        {"Data", "Overwrite", "x", [](const TGlbDlg& g) { return g.DataOverwriteSltr(); }, 0},
        {"Data", "MaxGraphPointCount", "10", [](const TGlbDlg& g) { return g.GetMaxGraphPointCount(); }, 8192},
        {"Data", "MaxGraphPointCount", "99999999", [](const TGlbDlg& g) { return g.GetMaxGraphPointCount(); }, 33554432},
        {"Data", "FragmentLength", "0", [](const TGlbDlg& g) { return g.FragmentLength(); }, 1},
        {"Data", "ZDBAutoConvert", "9", [](const TGlbDlg& g) { return g.ZDBAutoConvert(); }, 4},
        {"Data", "FixedMult", "7", [](const TGlbDlg& g) { return g.GetFixedMultIndex(); }, 3},
        {"COM", "UDP_DEV_COUNT", "0", [](const TGlbDlg& g) { return g.GetStaticStationCount(); }, 1},
        {"COM", "UDP_DEV_COUNT", "300", [](const TGlbDlg& g) { return g.GetStaticStationCount(); }, 256},
        {"COM", "UUTVNum", "70000", [](const TGlbDlg& g) { return g.UUTVNum(); }, 65535},
        {"COM", "UUTVInterval", "30", [](const TGlbDlg& g) { return g.UUTVInterval(); }, 24},
        {"Spectr", "GraphStyle", "7", [](const TGlbDlg& g) { return int(g.SpectrScale().GraphType); }, 4},
        {"Spectr", "GraphStyle", "3", [](const TGlbDlg& g) { return int(g.SpectrScale().GraphType); }, 3},
        {"FilterList", "FilterListCount", "0", [](const TGlbDlg& g) { return g.GetFilterCount(); }, 1},
        {"FilterList", "FilterListCount", "25", [](const TGlbDlg& g) { return g.GetFilterCount(); }, 10},
        {"FilterList\\Filter0", "FilterLength", "5000", [](const TGlbDlg& g) { return g.GetFilter(0).Length; }, 1024},
        {"FilterList\\Filter0", "FilterCount", "200", [](const TGlbDlg& g) { return g.GetFilter(0).BandCount; }, 100},
    };
    for (const auto& c : cases) {
        QFile::remove(platform::RegistryKey(kKey).FileName());
        Put(c.section, c.ident, c.stored);
        TGlbDlg g;
        EXPECT_EQ(c.read(g), c.expected) << c.section << "/" << c.ident << "=" << c.stored;
    }
}

TEST_F(Settings, StationRowsListsAndFolders) {
    Put("COM", "UDP_DEV_COUNT", "3");
    Put("COM", "UDP_DEV_NUM0", "11");
    Put("COM", "UDP_DEV_ADDR1", "10.1.1.1");
    Put("Extensions", "Mask", "*.zdb");  // no "Ext0": an empty list, not the default
    Put("Channels", "Channel1", "N");
    Put("Channels", "Channel0", "Z");
    Put("Channels", "Channel4", "Up");  // a hole at 2 and 3 keeps its place
    Put("Channels", "Note", "x");
    Put("Data", "Folder", tmp_ + "/missing");
    TGlbDlg g;
    EXPECT_EQ(g.GetStationNumberByRow(0), 11);
    EXPECT_EQ(g.GetStationNumberByRow(1), 2);
    EXPECT_EQ(g.GetStationAddressByRow(1), "10.1.1.1");
    EXPECT_EQ(g.GetStationAddressByRow(2), "10.0.0.202");
    EXPECT_EQ(g.GetStationAddressByRow(9), "10.0.0.200");
    EXPECT_EQ(g.GetStationNumberByRow(9), 0);
    QStringList numbers;
    g.GetStationNumbers(numbers);
    EXPECT_EQ(numbers, (QStringList{"11", "2", "3"}));
    EXPECT_TRUE(g.Values().Extensions.isEmpty());
    EXPECT_EQ(g.GetOpenDialogFilter(), "All files (*.*)|*.*");
    EXPECT_EQ(g.GetChannelName(0), "Z");
    EXPECT_EQ(g.GetChannelName(1), "N");
    EXPECT_EQ(g.GetChannelName(2), "");
    EXPECT_EQ(g.GetChannelName(4), "Up");
    EXPECT_EQ(g.GetChannelName(5), "6");
    EXPECT_EQ(g.GetDataFolder(), prog_);  // a missing folder is not taken
    EXPECT_EQ(g.GetLogFolder(), prog_ + "Log/");
    EXPECT_TRUE(QDir(prog_ + "Log").exists());

    QFile::remove(platform::RegistryKey(kKey).FileName());
    Put("Extensions", "Ext0", "*.zdb");
    Put("Extensions", "Ext1", "");
    Put("Extensions", "Ext2", "*.cdb");
    TGlbDlg h;
    EXPECT_EQ(h.Values().Extensions, (QStringList{"*.cdb", "*.zdb"}));
}

TEST_F(Settings, AValueThatDoesNotParseKeepsTheRestOfTheLoad) {
    Put("FilterList", "FilterListCount", "2");
    Put("FilterList\\Filter0\\FilterParams0", "FilterLoFreq", "abc");
    Put("FilterList\\Filter0\\FilterParams0", "FilterHiFreq", "7,5");  // the other decimal form
    Put("FilterList\\Filter0\\Wind", "Param0", "junk");
    Put("Wind\\Param", "Param0", "zz");
    Put("Wind\\Param", "Param1", "0.25");
    Put("FilterList\\Filter1", "FilterName", "Second");
    Put("COM", "UUTVAddr", "10.9.9.9");
    Put("Channels", "Channel0", "East");
    TGlbDlg g;
    const TFilterParams f0 = g.GetFilter(0);
    EXPECT_DOUBLE_EQ(f0.Bands[0].LoFreq, 1.0);
    EXPECT_DOUBLE_EQ(f0.Bands[0].HiFreq, 7.5);
    EXPECT_DOUBLE_EQ(f0.WindParams[0], 1.0);  // filter windows read a bad number as 1
    EXPECT_DOUBLE_EQ(g.SpectrWindParams()[0], 0.0);
    EXPECT_DOUBLE_EQ(g.SpectrWindParams()[1], 0.25);
    EXPECT_EQ(g.GetFilter(1).Name, "Second");
    EXPECT_EQ(g.UUTVAddr(), "10.9.9.9");
    EXPECT_EQ(g.GetChannelName(0), "East");
}

TEST_F(Settings, EveryValueIsWrittenAtSaveAndAtTheEnd) {
    {
        // A save with nothing changed still writes every value, so that a later reader
        // never meets a missing value and takes a default of its own.
        TGlbDlg g;
        ASSERT_TRUE(g.Save());
        EXPECT_EQ(Stored("Data", "Folder"), prog_);
        EXPECT_EQ(Stored("Data", "ZDBAutoConvert"), "0");
        EXPECT_EQ(Stored("Data", "Overwrite"), "0");
        EXPECT_EQ(Stored("Data", "FragmentLength"), "1440");
        EXPECT_EQ(Stored("Data", "UseStrm"), "0");
        EXPECT_EQ(Stored("COM", "UDP_DEV_COUNT"), "1");
        EXPECT_EQ(Stored("COM", "UDP_DEV_ADDR0"), "10.0.0.200");
        EXPECT_EQ(Stored("COM", "UUTVAddr"), "10.0.0.197");
        EXPECT_EQ(Stored("Extensions", "Ext0"), "*.qdb");
        EXPECT_EQ(Stored("Spectr", "GraphStyle"), "4");
        EXPECT_EQ(Stored("FilterList", "FilterListCount"), "1");
        EXPECT_EQ(Stored("FilterList\\Filter0", "FilterName"), "Filter0");
    }
    // The companion program reads the stored 0 as "no conversion" and keeps it.
    { TGlbDlg companion(TSettingsVariant::Companion); }
    EXPECT_EQ(Stored("Data", "ZDBAutoConvert"), "0");

    // The companion program's end writes back what it holds, its bounds applied; rows beyond
    // its eight stay in the key, no longer read.
    Put("COM", "UDP_DEV_COUNT", "20");
    Put("COM", "UDP_DEV_NUM19", "99");
    Put("Data", "ZDBAutoConvert", "3");
    { TGlbDlg companion(TSettingsVariant::Companion); }
    EXPECT_EQ(Stored("COM", "UDP_DEV_COUNT"), "8");
    EXPECT_EQ(Stored("Data", "ZDBAutoConvert"), "1");
    EXPECT_EQ(Stored("COM", "UDP_DEV_NUM7"), "8");
    EXPECT_EQ(Stored("COM", "UDP_DEV_NUM19"), "99");

    // Lists are written whole: the old entries go first.
    Put("Channels", "Channel5", "old");
    {
        TGlbDlg g;
        TGlbValues v = g.Values();
        v.Channels = {"A", "B"};
        ASSERT_TRUE(g.Apply(v));
    }
    EXPECT_EQ(Stored("Channels", "Channel1"), "B");
    EXPECT_EQ(Stored("Channels", "Channel5"), "<missing>");
}

TEST_F(Settings, RealsAreStoredWithAPoint) {
    TGlbDlg g;
    TGlbValues v = g.Values();
    v.Filters[0].Bands[0].LoFreq = 0.35;
    v.WindParams[2] = -1.5;
    ASSERT_TRUE(g.Apply(v));
    EXPECT_EQ(Stored("FilterList\\Filter0\\FilterParams0", "FilterLoFreq"), "0.35");
    EXPECT_EQ(Stored("Wind\\Param", "Param2"), "-1.5");
    TGlbDlg again;
    EXPECT_DOUBLE_EQ(again.GetFilter(0).Bands[0].LoFreq, 0.35);
    EXPECT_DOUBLE_EQ(again.SpectrWindParams()[2], -1.5);
}

TEST_F(Settings, CompanionWritesNothingWhenItsValuesAreInvalid) {
    TGlbDlg c(TSettingsVariant::Companion);
    TGlbValues v = c.Values();
    v.Stations[0].number = "abc";
    v.UseCache = true;
    QString error;
    EXPECT_FALSE(c.Apply(v, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Stored("Data", "UseCache"), "<missing>");
}

TEST_F(Settings, StationAddressLookup) {
    Put("COM", "UDP_DEV_COUNT", "3");
    Put("COM", "UDP_DEV_NUM0", "5");
    Put("COM", "UDP_DEV_ADDR0", "10.0.0.5");
    Put("COM", "UDP_DEV_NUM1", "65500");
    Put("COM", "UDP_DEV_ADDR1", "10.0.0.50");
    Put("COM", "UDP_DEV_NUM2", "9");
    Put("COM", "UDP_DEV_ADDR2", "");
    Put("COM", "UUTVNum", "77");
    Put("COM", "UUTVAddr", "10.7.7.7");
    TGlbDlg g;
    EXPECT_EQ(g.GetStationAddress(0), "255.255.255.255");
    EXPECT_EQ(g.GetStationAddress(5), "10.0.0.5");
    EXPECT_EQ(g.GetStationAddress(65500), "10.0.0.50");
    EXPECT_EQ(g.GetStationAddress(9), "10.0.0.200");
    EXPECT_EQ(g.GetStationAddress(77), "10.7.7.7");
    EXPECT_EQ(g.GetStationAddress(78), "");
    EXPECT_EQ(g.GetStationByAddress("10.0.0.5"), 5);
    EXPECT_EQ(g.GetStationByAddress("255.255.255.255"), 0);

    // Learnt addresses: the dynamic table wins, and the special recorders are found by name.
    g.SetDynamicStationAddress(5, "10.5.5.5");
    g.SetDynamicStationAddress(65501, "10.0.0.51");
    g.SetDynamicStationAddress(6, "10.0.0.256");  // no IPv4 address
    g.SetDynamicStationAddress(7, "10.0.0");
    g.SetDynamicStationAddress(65502, "10.0.0.1");  // no recorder
    EXPECT_EQ(g.GetStationAddress(5), "10.5.5.5");
    EXPECT_EQ(g.GetStationAddress(65501), "10.0.0.51");
    EXPECT_EQ(g.GetStationAddress(6), "");
    EXPECT_EQ(g.GetStationCount(), 5);
    EXPECT_EQ(g.GetStationNumberByRow(4), 65501);

    g.SetDynamicStations({{"12", "10.0.0.12", "", "", "+"},
                          {"13", "10.0.0.13", "", "", "-"},
                          {"14", "not an address", "", "", "+"}});
    ASSERT_EQ(g.DynamicStations().size(), 1u);
    EXPECT_EQ(g.GetStationAddress(12), "10.0.0.12");
    EXPECT_EQ(g.GetStationAddress(5), "10.0.0.5");
    // Configured is the static table alone: a learnt address makes no number configured,
    // the time unit's row is found by its number, the time service's number is no row.
    for (auto [n, want] : {std::pair{5, true}, {65500, true}, {9, true}, {12, false}, {15, false}, {77, false}})
        EXPECT_EQ(g.IsConfiguredStation(n), want) << n;

    g.ClearDynamicStations();
    EXPECT_EQ(g.GetStationCount(), 3);
    g.SetDynamicStationAddress(15, "10.0.0.15");  // reuses the empty row
    EXPECT_EQ(g.DynamicStations().size(), 1u);

    TGlbDlg c(TSettingsVariant::Companion);
    EXPECT_EQ(c.GetStationAddress(4242), "10.0.0.200");
}

TEST_F(Settings, LimitFilterFreqs) {
    TGlbDlg g;
    TGlbValues v = g.Values();
    v.FilterCount = 2;
    v.Filters[0].BandCount = 2;
    v.Filters[0].Bands[0] = {80, 10, 1};
    v.Filters[0].Bands[1] = {60, 48, 1};
    v.Filters[1].Bands[0] = {20, 5, 1};
    ASSERT_TRUE(g.Apply(v));
    g.LimitFilterFreqs(100);
    const TFilterArray f = g.GetFilters();
    EXPECT_DOUBLE_EQ(f[0].Bands[0].HiFreq, 50);
    EXPECT_DOUBLE_EQ(f[0].Bands[0].LoFreq, 10);
    EXPECT_DOUBLE_EQ(f[0].Bands[1].HiFreq, 50);
    EXPECT_DOUBLE_EQ(f[0].Bands[1].LoFreq, 45);
    EXPECT_DOUBLE_EQ(f[1].Bands[0].HiFreq, 20);
    EXPECT_DOUBLE_EQ(f[1].SampleRate, 100);
}

TEST_F(Settings, FilterListUpkeep) {
    TGlbDlg g;
    TGlbValues v = g.Values();
    v.Filters[0].Length = 128;
    ASSERT_TRUE(g.Apply(v));
    ASSERT_TRUE(g.AddFilter("Low"));
    EXPECT_EQ(g.GetFilter(1).Name, "Low");
    EXPECT_EQ(g.GetFilter(1).Length, 128);
    while (g.GetFilterCount() < kMaxStoredFilters)
        ASSERT_TRUE(g.AddFilter("more"));
    EXPECT_FALSE(g.AddFilter("eleventh"));
    ASSERT_TRUE(g.DeleteFilter(0));
    EXPECT_EQ(g.GetFilter(0).Name, "Low");
    EXPECT_EQ(g.GetFilterCount(), 9);
}

TEST_F(Settings, WindowGain) {
    TWindowParams hann{};
    ASSERT_TRUE(WindowCoefficientSet(14, hann));
    EXPECT_DOUBLE_EQ(ComputeWindowGain(0, {}), 1.0);
    EXPECT_DOUBLE_EQ(ComputeWindowGain(16, {}), 1.0);
    EXPECT_NEAR(ComputeWindowGain(14, hann), 0.5, 1e-6);
    SetWindowRoutine([](float* d, size_t n, uint8_t code, const TWindowParams&) {
        if (code != 5)
            return false;
        for (size_t i = 0; i < n; ++i)
            d[i] *= (i % 2) ? 1.0f : 0.0f;
        return true;
    });
    EXPECT_DOUBLE_EQ(ComputeWindowGain(5, {}), 0.5);
    EXPECT_DOUBLE_EQ(ComputeWindowGain(14, hann), 1.0);  // the installed routine does not know it

    SetWindowRoutine({});
    TGlbDlg g;
    g.SetSpectrWindow(14, hann);
    EXPECT_NEAR(g.SpectrWindowGain(), 0.5, 1e-6);

    TWindowParams p{9, 9, 9, 9};
    FillWindowParamsByCode(4, 0.3, 0.7, p);
    EXPECT_EQ(p, (TWindowParams{0.3, 9, 9, 9}));
    FillWindowParamsByCode(6, 0.3, 0.7, p);
    EXPECT_EQ(p, (TWindowParams{0.3, 0.7, 9, 9}));
    FillWindowParamsByCode(9, 0, 0, p);
    EXPECT_EQ(p, (TWindowParams{0.35875, 0.48829, 0.14128, 0.01168}));
    EXPECT_EQ(AllowedWindowSet(), 0xE7BF);
}

TEST_F(Settings, FolderFallbackAndFailures) {
    // The program's folder is an installation: even where it could be written, every
    // default folder is the user's data folder, made on first use.
    SetProgramFolderOverride(QString());
    const QString userData = qEnvironmentVariable("XDG_DATA_HOME") + "/Zelvo41/";
    QDir(userData).removeRecursively();
    EXPECT_EQ(TGlbDlg::DefaultFolder(), userData);
    TGlbDlg g;
    for (const QString& f : {g.Values().DataFolder, g.Values().CacheFolder, g.Values().BackupFolder})
        EXPECT_EQ(f, userData);
    EXPECT_EQ(g.GetCurrentFolder(), userData);
    EXPECT_TRUE(QDir(userData).exists());
    EXPECT_EQ(g.GetDataFolder(), userData);

    // A data folder that cannot be created is reported.
    QStringList reported;
    SetFolderErrorHandler([&](const QString& m) { reported << m; });
    const QString file = tmp_ + "/plainfile";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TGlbValues v = g.Values();
    v.DataFolder = file + "/data";
    ASSERT_TRUE(g.Apply(v));
    g.GetMapFolder();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(file + "/data/Map/")) << reported[0].toStdString();
}

TEST_F(Settings, GlobalReferenceAndAccessorsWithoutSettings) {
    EXPECT_EQ(GlbDlg(), nullptr);
    EXPECT_FALSE(UseCache());
    EXPECT_FALSE(UseStreaming());
    ClearStationARP("5");  // nothing to do without settings
    Put("Data", "UseCache", "1");
    Put("COM", "UDP_DEV_NUM0", "5");
    Put("COM", "UDP_DEV_ADDR0", "10.0.0.5");
    {
        TGlbDlg g;
        SetGlbDlg(&g);
        EXPECT_TRUE(UseCache());
        QStringList cleared;
        SetARPClearRoutine([&](const QString& a) { cleared << a; });
        ClearStationARP("5");
        ClearStationARP("x");
        EXPECT_EQ(cleared, QStringList{"10.0.0.5"});
        SetARPClearRoutine({});
    }
    EXPECT_EQ(GlbDlg(), nullptr);  // the reference goes with the object
}

#include "settings/settings_overwrite.h"

TEST_F(Settings, OverwriteRule) {
    const QString dir = tmp_ + "/x.zdb/";  // a folder holding the extension text
    QDir().mkpath(dir);
    const QString target = dir + "rec.zdb";
    int answer = oaNone;
    EXPECT_EQ(ResolveOverwrite(target, answer), target);  // free: written as it is
    for (const QString& p : {target, dir + "rec#001.zdb"}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList asked;
    SetOverwriteQuestion([&](const QString& text) {
        asked << text;
        return oaNo;
    });
    Put("Data", "Overwrite", "2");
    {
        TGlbDlg g;
        SetGlbDlg(&g);
        EXPECT_EQ(ResolveOverwrite(target, answer), dir + "rec#002.zdb");
        SetGlbDlg(nullptr);
    }
    Put("Data", "Overwrite", "1");
    {
        TGlbDlg g;
        SetGlbDlg(&g);
        EXPECT_EQ(ResolveOverwrite(target, answer), target);
        SetGlbDlg(nullptr);
    }
    // Without settings: ask; No skips the file, Yes to all is kept for the batch.
    EXPECT_EQ(ResolveOverwrite(target, answer), "");
    EXPECT_EQ(answer, oaNo);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "File \r\n" + target + "\r\n exists. Overwrite?");
    SetOverwriteQuestion([](const QString&) { return oaYesToAll; });
    EXPECT_EQ(ResolveOverwrite(target, answer), target);
    EXPECT_EQ(answer, oaYesToAll);
    SetOverwriteQuestion([](const QString&) -> int { ADD_FAILURE() << "asked again"; return oaNo; });
    EXPECT_EQ(ResolveOverwrite(target, answer), target);
    answer = oaNoToAll;
    EXPECT_EQ(ResolveOverwrite(target, answer), "");
    SetOverwriteQuestion({});
}

#include <thread>

TEST_F(Settings, AccessorsFromWorkersWhileTheDialogSaves) {
    TGlbDlg g;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::atomic<int> reads{0};
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            while (!stop.load()) {
                const QString a = g.GetStationAddress(1 + reads.load() % 3);
                EXPECT_TRUE(a.isEmpty() || IsDottedIPv4(a)) << a.toStdString();
                EXPECT_FALSE(g.GetDataFolder().isEmpty());
                (void)g.GetFilters();
                ++reads;
            }
        });
    for (int i = 0; i < 200; ++i) {
        TGlbValues v = g.Values();
        v.Stations.resize(static_cast<size_t>(1 + i % 3));
        for (auto& r : v.Stations)
            r = {QString::number(i % 3 + 1), QString("10.0.0.%1").arg(i % 250), QString()};
        g.Apply(v);
        g.SetDynamicStationAddress(2, QString("10.1.0.%1").arg(i % 250));
        if (i % 50 == 0)
            g.ClearDynamicStations();
    }
    stop.store(true);
    for (auto& t : workers)
        t.join();
    EXPECT_GT(reads.load(), 0);
}

TEST_F(Settings, WindowEntryPointsCheckTheSettingsFirst) {
    int dialogs = 0;
    QStringList converted;
    SetSettingsDialogRoutine([&](TGlbDlg&) { return ++dialogs > 0; });
    SetAutoConvertRoutine([&](const QString& f, bool) { converted << f; });
    const QString file = tmp_ + "/rec.zdb";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(ShowSettingsDialog());  // no settings yet
    QueueAutoConvert(file, false);
    {
        TGlbDlg g;
        SetGlbDlg(&g);
        QueueAutoConvert(file, false);  // conversion kind 0
        EXPECT_TRUE(ShowSettingsDialog());
        SetGlbDlg(nullptr);
    }
    Put("Data", "ZDBAutoConvert", "2");
    {
        TGlbDlg g;
        SetGlbDlg(&g);
        QueueAutoConvert(file + ".gone", false);
        QueueAutoConvert(file, true);
        SetGlbDlg(nullptr);
    }
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(converted, QStringList{file});
    SetSettingsDialogRoutine({});
    SetAutoConvertRoutine({});
}
