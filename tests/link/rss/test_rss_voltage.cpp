// The supply-voltage check over a recorder route: group lookup, thresholds and clock are
// injected; the alarm window and the station-state hook are recording doubles.
#include "settings/names_texts.h"
#include "settings/settings_glb.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_cmd_codec.h"
#include "link/rss/rss_voltage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zlink;

namespace {

constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kSecond = kMinute / 60;

struct Row {
    QString station, event, params;
    double time;
};

class RecordingAlarms : public IVoltageAlarms, public IAlarmLog {
public:
    void AddAlarm(const QString& station, const QString& event, double time, const QString& params, bool bringUp,
                  QString& summary) override {
        EXPECT_TRUE(bringUp);
        rows.push_back({station, event, params, time});
        summary = station + ": " + event + ": " + params;
    }
    int AddSuperAlarm(const QString& text, int) override {
        if (!linesWork)
            return -1;
        lines.push_back({nextId, text});
        return nextId++;
    }
    void RemoveSuperAlarm(int id, int) override {
        std::erase_if(lines, [id](const auto& l) { return l.first == id; });
        removed.push_back(id);
    }
    void PostHTTPMessage(const QString& text) override { http.push_back(text); }
    void AddLogEvent(const QString&, bool) override {}
    void NotifyStationState(int rss, const std::string& code, bool flag) override {
        EXPECT_TRUE(flag);
        states.push_back(std::to_string(rss) + code);
    }

    bool linesWork = true;
    int nextId = 7;
    std::vector<Row> rows;
    std::vector<std::pair<int, QString>> lines;
    std::vector<int> removed;
    std::vector<QString> http;
    std::vector<std::string> states;
};

class VoltageCheck : public ::testing::Test {
protected:
    void SetUp() override {
        SetVoltageAlarms(&alarms);
        SetAlarmLog(&alarms);
        Select(core::kLangEnglish);
        SetGroups(QStringLiteral("ASSK"), 11.0, 9.0);
    }
    void TearDown() override {
        SetVoltageSettings({});
        SetVoltageAlarms(nullptr);
        SetAlarmLog(nullptr);
    }
    static void Select(int lang) {
        ConnTexts().Select(lang);
        app::GlbTexts().Select(lang);
    }
    void SetGroups(QString kind, double assk, double lss, int nameSltr = 0, QChar sep = QChar('.')) {
        TVoltageSettings s;
        s.UseGroups = [] { return true; };
        s.FindGroup = [kind](int rss, QString& name, QString& k) {
            if (rss != 17)
                return false;
            name = QStringLiteral("North");
            k = kind;
            return true;
        };
        s.ASSKMinVoltage = [assk] { return assk; };
        s.LSSMinVoltage = [lss] { return lss; };
        s.VoltageNameSltr = [nameSltr] { return nameSltr; };
        s.PointName = [](int) { return QStringLiteral("P12"); };
        s.MakeHTTPEventRequest = [](int rss, const QString& prefix, const QString& place, const QString& d,
                                    const QString& v) {
            return QStringLiteral("%1%2|%3|%4|%5").arg(prefix).arg(rss).arg(place, d, v);
        };
        s.RecorderText = [](int rss) { return QString::number(rss); };
        s.ASSKKindText = [] { return app::GlbText(app::txtASSK); };
        s.LSSKindText = [] { return app::GlbText(app::txtLSS); };
        s.Now = [this] { return now; };
        s.DateFormat = QStringLiteral("dd.MM.yyyy");
        s.TimeFormat = QStringLiteral("HH:mm:ss");
        s.DecimalSeparator = sep;
        SetVoltageSettings(std::move(s));
    }
    void Reading(double volts, int rss = 17) { Reading(route, volts, rss); }
    static void Reading(TRSSTableAbstractItem& r, double volts, int rss = 17) {
        r.FLastVoltage = volts;
        RSSVoltageCheck(r, rss);
    }
    bool Nothing() const { return alarms.rows.empty() && alarms.http.empty() && alarms.states.empty(); }

    RecordingAlarms alarms;
    TRSSTableUDPItem route;
    double now = 46017.5;  // 26.12.2025 12:00:00
};

// What GetRSSTime stores from a status answer of the given length (voltage word 10.0 V).
double VoltageOfAnswer(int len) {
    TRSSAnswer a;
    const uint16_t words[] = {25, 1, 10, 0, 14, 5, 9, 100};
    for (int i = 0; i < 8; ++i) {
        a.FAnsData[2 * i] = uint8_t(words[i]);
        a.FAnsData[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    a.FAnsLen = uint16_t(len);
    ans::Status st;
    EXPECT_TRUE(ans::RSSStatus(a, st));
    return st.voltage;
}

TEST_F(VoltageCheck, OnlyStatusAnswersWithAVoltageAreChecked) {
    Reading(VoltageOfAnswer(14));
    EXPECT_TRUE(Nothing());
    Reading(VoltageOfAnswer(16));
    ASSERT_EQ(alarms.rows.size(), 1u);
    EXPECT_EQ(alarms.rows[0].params, QStringLiteral("Power supply level too low: 10.00V"));
}

TEST_F(VoltageCheck, TheProgramsSettingsHaveNoGroups) {
    SetVoltageSettings({});  // back to the global settings
    route.FLastVoltage = 0.0;
    RSSVoltageCheck(route, 17);  // no settings object at all
    app::TGlbDlg dlg;
    app::SetGlbDlg(&dlg);
    RSSVoltageCheck(route, 17);
    app::SetGlbDlg(nullptr);
    EXPECT_TRUE(Nothing());
    EXPECT_EQ(route.FLowVoltCount, 0);
    EXPECT_EQ(route.FAlarmId, -1);
}

TEST_F(VoltageCheck, LowPeriodRowsIndicatorAndHttp) {
    for (int i = 0; i < 5; ++i) {
        Reading(10.5);
        now += kMinute;
    }
    ASSERT_EQ(alarms.rows.size(), 5u);
    EXPECT_EQ(alarms.rows[0].station, QStringLiteral("17"));
    EXPECT_EQ(alarms.rows[0].event, QStringLiteral("ASSK"));
    EXPECT_DOUBLE_EQ(alarms.rows[0].time, 46017.5);
    // One critical message for the whole period.
    ASSERT_EQ(alarms.http.size(), 1u);
    EXPECT_EQ(alarms.http[0],
              QStringLiteral("SMAC-17|P12|26.12.2025 12:00:00: 17 - Power supply level too low: 10.50V|1"));
    // Each row replaces the indicator line with its own.
    ASSERT_EQ(alarms.lines.size(), 1u);
    EXPECT_EQ(alarms.lines[0].second, QStringLiteral("17: ASSK: Power supply level too low: 10.50V"));
    EXPECT_EQ(route.FAlarmId, alarms.lines[0].first);
    EXPECT_EQ(alarms.removed.size(), 4u);
    EXPECT_EQ(alarms.states, std::vector<std::string>(5, "17P-"));

    // The sixth row waits for more than 59 minutes after the fifth.
    const double fifth = now - kMinute;
    now = fifth + 59 * kMinute;
    Reading(10.4);
    EXPECT_EQ(alarms.rows.size(), 5u);
    now = fifth + 59 * kMinute + kSecond;
    Reading(10.4);
    ASSERT_EQ(alarms.rows.size(), 6u);
    EXPECT_EQ(alarms.rows[5].params, QStringLiteral("Attention!!! Low power supply: 10.40V"));
    Reading(10.4);
    EXPECT_EQ(alarms.rows.size(), 6u);
    EXPECT_EQ(route.FLowVoltCount, 5);
    EXPECT_EQ(alarms.http.size(), 1u);

    // At the threshold the supply counts as good: OK message, line closed.
    Reading(11.0);
    ASSERT_EQ(alarms.http.size(), 2u);
    EXPECT_TRUE(alarms.http[1].endsWith(QStringLiteral(" - Power supply level OK: 11.00V|0"))) << alarms.http[1].toStdString();
    EXPECT_TRUE(alarms.lines.empty());
    EXPECT_EQ(route.FAlarmId, -1);
    EXPECT_EQ(route.FLowVoltCount, 0);
    EXPECT_EQ(alarms.states.back(), "17P+");

    // Good again: no second OK; a new low period gets its own critical message and rows.
    Reading(12.0);
    EXPECT_EQ(alarms.http.size(), 2u);
    Reading(10.0);
    EXPECT_EQ(alarms.rows.size(), 7u);
    ASSERT_EQ(alarms.http.size(), 3u);
    EXPECT_TRUE(alarms.http[2].endsWith(QStringLiteral("|1")));
}

TEST_F(VoltageCheck, GoodReadingWithoutLowPeriodOnlyNotifiesTheStation) {
    Reading(12.3);
    EXPECT_TRUE(alarms.rows.empty());
    EXPECT_TRUE(alarms.http.empty());
    EXPECT_TRUE(alarms.removed.empty());
    EXPECT_EQ(alarms.states, std::vector<std::string>{"17P+"});
}

// Without an indicator line the period still posts one critical message and its OK.
TEST_F(VoltageCheck, LowPeriodWithoutIndicatorLinePostsOnce) {
    alarms.linesWork = false;
    for (int i = 0; i < 3; ++i)
        Reading(8.0);
    EXPECT_EQ(alarms.rows.size(), 3u);
    EXPECT_EQ(alarms.http.size(), 1u);
    EXPECT_EQ(route.FAlarmId, -1);
    Reading(12.0);
    ASSERT_EQ(alarms.http.size(), 2u);
    EXPECT_TRUE(alarms.http[1].endsWith(QStringLiteral("|0")));
    EXPECT_TRUE(alarms.removed.empty());
}

TEST_F(VoltageCheck, NothingWithoutGroupOrAlarmWindow) {
    Reading(5.0, 18);  // not in a group
    EXPECT_TRUE(Nothing());
    SetVoltageAlarms(nullptr);
    Reading(5.0);
    EXPECT_TRUE(alarms.rows.empty());
    EXPECT_TRUE(alarms.http.empty());
}

struct KindCase {
    int lang;
    const char* kind;
    double assk, lss;
    const char* prefix;  // nullptr: nothing raised
    bool checked;        // the check ran (the station hears "P+")
};

TEST_F(VoltageCheck, GroupKindsAndThresholds) {
    const KindCase cases[] = {
        {core::kLangEnglish, "ASSK", 11.0, 9.0, "SMAC-", true},
        {core::kLangEnglish, "LSS", 9.0, 11.0, "SLAC-", true},  // the LSS threshold decides
        {core::kLangRussian, "АССК", 11.0, 9.0, "SMAC-", true},
        {core::kLangRussian, "ЛСС", 9.0, 11.0, "SLAC-", true},
        {core::kLangEnglish, "ASSK", 9.0, 11.0, nullptr, true},  // 10 V is good for ASSK
        {core::kLangEnglish, "АССК", 11.0, 11.0, nullptr, false},  // the other language's kind
        {core::kLangRussian, "LSS", 11.0, 11.0, nullptr, false},
        {core::kLangEnglish, "Other", 11.0, 11.0, nullptr, false},
        {core::kLangEnglish, "", 11.0, 11.0, nullptr, false},
        {core::kLangEnglish, "ASSK", 0.0, 11.0, nullptr, false},  // threshold 0: no check
        {core::kLangEnglish, "LSS", 11.0, 0.0, nullptr, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " lang " + std::to_string(c.lang));
        RecordingAlarms fresh;
        SetVoltageAlarms(&fresh);
        SetAlarmLog(&fresh);
        TRSSTableUDPItem fresh_route;
        Select(c.lang);
        SetGroups(QString::fromUtf8(c.kind), c.assk, c.lss);
        Reading(fresh_route, 10.0);
        if (!c.prefix) {
            EXPECT_TRUE(fresh.rows.empty());
            EXPECT_TRUE(fresh.http.empty());
            EXPECT_EQ(fresh.states.size(), c.checked ? 1u : 0u);
            continue;
        }
        ASSERT_EQ(fresh.http.size(), 1u);
        EXPECT_TRUE(fresh.http[0].startsWith(QString::fromLatin1(c.prefix) + "17|"));
        ASSERT_EQ(fresh.rows.size(), 1u);
        EXPECT_EQ(fresh.rows[0].event, QString::fromUtf8(c.kind));
    }
    SetVoltageAlarms(&alarms);
    SetAlarmLog(&alarms);
}

// Russian texts with a decimal comma: alarm rows keep the comma, HTTP texts get a point.
TEST_F(VoltageCheck, RussianTextsAndDecimalSeparator) {
    Select(core::kLangRussian);
    SetGroups(QStringLiteral("АССК"), 11.0, 9.0, /*nameSltr=*/1, QChar(','));
    Reading(10.5);
    ASSERT_EQ(alarms.rows.size(), 1u);
    EXPECT_EQ(alarms.rows[0].event, QStringLiteral("North"));  // named by the group
    EXPECT_EQ(alarms.rows[0].params, QStringLiteral("Напряжения питания ниже допустимого: 10,50В"));
    ASSERT_EQ(alarms.http.size(), 1u);
    EXPECT_EQ(alarms.http[0], QStringLiteral("SMAC-17|P12|26.12.2025 12:00:00: 17 - Падение напряжения питания ниже "
                                             "критического уровня: 10.50В|1"));
    for (int i = 0; i < 4; ++i)
        Reading(10.5);
    now += 60 * kMinute;
    Reading(10.25);
    ASSERT_EQ(alarms.rows.size(), 6u);
    EXPECT_EQ(alarms.rows[5].params, QStringLiteral("Внимание!!! Напряжения ниже допустимого: 10,25В"));
    Reading(11.5);
    ASSERT_EQ(alarms.http.size(), 2u);
    EXPECT_TRUE(alarms.http[1].endsWith(QStringLiteral(" - Напряжение питания восстановлено: 11.50В|0")));
}

}  // namespace
