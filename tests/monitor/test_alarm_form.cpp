// The alarm window offscreen: rows and log lines shown, the buttons, the captions with their
// counts, closing that only hides and acknowledges and the choices kept for the next start;
// the group page over the registry.
#include "core/lang.h"
#include "link/conn/conn_routes.h"
#include "monitor/alarm_texts.h"
#include "monitor/rss_alarm_form.h"
#include "monitor/rss_grp_edit_form.h"
#include "platform/registry.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "settings/names_recorder.h"
#include "settings/names_texts.h"
#include "tests/records/settings_scope.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace monitor;

namespace {

class AlarmForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "test_monitor_gui";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override {
        app::GlbTexts().Select(core::kLangEnglish);
        AlarmTexts().Select(core::kLangEnglish);
        records::SetRecordFormats({"yyyy-MM-dd", "hh:mm:ss", '.'});
        ASSERT_TRUE(logs.isValid());
        env.LogFolder = [this] { return logs.path() + "/"; };
        env.Now = [] { return records::EncodeDateTime(2024, 3, 2, 8, 30, 0, 0); };
    }
    QTemporaryDir logs;
    TAlarmEnv env;
};

TEST_F(AlarmForm, RowsButtonsAndCaptions) {
    TRSSAlarmForm form(env);
    QString summary;
    form.AddAlarm("5", "Voltage", env.Now(), "low", false, summary);
    form.AddAlarm("6", "Other", env.Now(), "x", false, summary);
    ASSERT_EQ(form.AlarmList()->topLevelItemCount(), 2);
    EXPECT_EQ(form.AlarmList()->topLevelItem(0)->text(1), "6");
    EXPECT_EQ(form.AlarmList()->topLevelItem(1)->text(3), "low");
    // Remove takes the focused row when one is selected.
    form.AlarmList()->setCurrentItem(form.AlarmList()->topLevelItem(0));
    QTest::mouseClick(form.DelEventBtn(), Qt::LeftButton);
    ASSERT_EQ(form.AlarmList()->topLevelItemCount(), 1);
    EXPECT_EQ(form.AlarmList()->topLevelItem(0)->text(1), "5");

    form.Model().AddLogEvent("one", false);
    form.Model().AddLogEvent("two", false);
    ASSERT_EQ(form.EventList()->count(), 2);
    EXPECT_EQ(form.EventList()->item(0)->text(), "2024-03-02 08:30:00: two");
    // Clear empties the list of the page shown.
    form.Pages()->setCurrentIndex(1);
    QTest::mouseClick(form.DelAllEventsBtn(), Qt::LeftButton);
    EXPECT_EQ(form.EventList()->count(), 0);
    EXPECT_EQ(form.AlarmList()->topLevelItemCount(), 1);
    // The HTTP page belongs to the group layer.
    EXPECT_FALSE(form.Pages()->isTabVisible(2));
}

TEST_F(AlarmForm, RussianCaptionsCarryTheCounts) {
    AlarmTexts().Select(core::kLangRussian);
    TRSSAlarmForm form(env);
    QString summary;
    form.AddAlarm("5", "x", env.Now(), "", false, summary);
    form.AddAlarm("6", "y", env.Now(), "", false, summary);
    form.Model().AddLogEvent("z", false);
    form.ShowAlarmWindow(true, true);
    EXPECT_EQ(form.Pages()->tabText(0), QString::fromUtf8("Тревоги (2)"));
    EXPECT_EQ(form.Pages()->tabText(1), QString::fromUtf8("События (1)"));
    EXPECT_EQ(form.Pages()->currentIndex(), 0);
    EXPECT_TRUE(form.isVisible());
    AlarmTexts().Select(core::kLangEnglish);
}

TEST_F(AlarmForm, DetectionsThroughTheRegisteredHandlerAndClosing) {
    auto* form = new TRSSAlarmForm(env);
    form->SetRestoreOnAlarm(true);
    zlink::TRSSMessage msg;
    const uint8_t body[] = {2, 0, 16, 0, 0, 0,                 // code 2, 16 parameter bytes
                            0x00, 0x60, 0x61, 0x30,             // 1 March 2024 12:00:00
                            0xE8, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0};
    msg.Set(0, 0, body, sizeof body);
    form->Model().DetectHandler(12, msg);
    ASSERT_EQ(form->AlarmList()->topLevelItemCount(), 1);
    EXPECT_EQ(form->AlarmList()->topLevelItem(0)->text(3), "Signal/Noise: 20.0 dB");
    EXPECT_TRUE(form->isVisible()) << "restore on alarm brings the window up";
    EXPECT_TRUE(form->AlarmTimer()->isActive());
    EXPECT_FALSE(form->Model().Acknowledged());
    // Closing hides and acknowledges; the blinking ends on the next plain icon.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Model().Acknowledged());
    // Two ticks of the 500 ms timer, driven here: the alarm icon, then the plain one, and
    // the timer stops.
    ASSERT_TRUE(QMetaObject::invokeMethod(form->AlarmTimer(), "timeout"));
    EXPECT_EQ(form->IconName(), "Z_ALARMICON");
    EXPECT_TRUE(form->AlarmTimer()->isActive());
    ASSERT_TRUE(QMetaObject::invokeMethod(form->AlarmTimer(), "timeout"));
    EXPECT_FALSE(form->AlarmTimer()->isActive());
    EXPECT_EQ(form->IconName(), "MAINICON");
    delete form;
    // The choices were stored for the next start.
    platform::RegistryKey key(app::GetAppRegistryKey());
    EXPECT_TRUE(key.ReadBool(QString(), "Alarm_Restore", false));
}

// The selection stays on the rows the operator chose while new rows arrive above them.
TEST_F(AlarmForm, SelectionFollowsItsRowsAsAlarmsArrive) {
    TRSSAlarmForm form(env);
    QString summary;
    for (const char* st : {"1", "2", "3"})
        form.AddAlarm(st, "E", env.Now(), "", false, summary);
    QTreeWidget* list = form.AlarmList();
    list->setCurrentItem(list->topLevelItem(1));  // "2"
    list->topLevelItem(2)->setSelected(true);     // and "1"
    form.AddAlarm("4", "E", env.Now(), "", false, summary);
    form.AddAlarm("5", "E", env.Now(), "", false, summary);
    QStringList chosen;
    for (QTreeWidgetItem* it : list->selectedItems())
        chosen << it->text(1);
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{"1", "2"}));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(1), "2");
    // Remove takes them; nothing else becomes selected.
    QTest::mouseClick(form.DelEventBtn(), Qt::LeftButton);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    form.AddAlarm("6", "E", env.Now(), "", false, summary);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

// The program's rules: an extended record is believed from a recorder whose address the
// settings also give the named recorder (it relays for it), and from no other.
TEST_F(AlarmForm, ARelayedRecordersEventIsListedUnderItsNumber) {
    rectest::SettingsScope settings([](app::TGlbValues& v) {
        v.Stations = {{"7", "10.0.0.7", {}}, {"9", "10.0.0.7", {}}, {"11", "10.0.0.11", {}}};
    });
    TAlarmEnv program = ProgramAlarmEnv();
    program.Now = env.Now;
    program.LogFolder = env.LogFolder;
    TRSSAlarmForm form(program);
    auto detect = [&](uint16_t named) {
        zlink::TRSSMessage msg;
        const uint8_t body[] = {2, 0, 26, 0, 0, 0,                  // code 2, 26 parameter bytes
                                0x00, 0x60, 0x61, 0x30,              // 1 March 2024 12:00:00
                                0xE8, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 10, 0, uint8_t(named), uint8_t(named >> 8)};
        msg.Set(0, 0, body, sizeof body);
        form.Model().DetectHandler(7, msg);
        return form.AlarmList()->topLevelItem(0)->text(1);
    };
    EXPECT_EQ(detect(9), "9");
    EXPECT_EQ(detect(11), "7");
    EXPECT_EQ(detect(7), "7");
}

TEST_F(AlarmForm, GroupPageLoadsAndReturnsItsParameters) {
    {
        platform::RegistryKey k(app::GetAppRegistryKey());
        k.EraseSection("Groups");
        k.WriteString("Groups", "GroupList2", "12;*;2 V/m/с;;;;;;Point A;1;0x000000FF#13");
        k.WriteString("Groups", "ASSK2", "0");
        k.WriteString("Groups", "ASSKAlarmThr2", "20");
        k.WriteString("Groups", "LSSTimeInterval2", "30");
        k.Flush();
    }
    TRSSGrpEditForm page;
    page.LoadGroup(2, "West");
    EXPECT_EQ(page.windowTitle(), "West");
    EXPECT_TRUE(page.LSSFlag()->isChecked());
    EXPECT_FALSE(page.ASSKFlag()->isChecked());
    ASSERT_EQ(page.RSSList()->topLevelItemCount(), 2);
    EXPECT_EQ(page.RSSList()->topLevelItem(0)->text(8), "Point A");
    EXPECT_EQ(page.RSSList()->topLevelItem(0)->background(0).color(), QColor(255, 0, 0));
    TRSSGroupParams p;
    page.GetGroupParams(&p);
    EXPECT_EQ(p.ASSK, 0);
    EXPECT_EQ(p.ASSKAlarmThr, 12);
    EXPECT_EQ(p.LSSTimeInterval, 30);
    EXPECT_EQ(p.ASSKCrashThr, 1);
    page.GetGroupParams(nullptr);  // nothing happens
    page.ASSKFlag()->setChecked(true);
    page.MK104TimeFlag()->setChecked(true);
    page.GetGroupParams(&p);
    EXPECT_EQ(p.ASSK, -1);
    EXPECT_EQ(p.ASSKMK104TimeUse, -1);
    const TRSSGroup g = page.Group();
    EXPECT_EQ(g.rows[0][gfColor], "0x000000FF");
    EXPECT_EQ(g.KindText(), "ASSK");
}

}  // namespace
