// The record operations in the windows: a conversion's panel sits in the loader window and
// its Cancel button stops the conversion; the automatic conversion goes into the queue.

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "convert_fixture.h"
#include "core/progress_forms.h"
#include "records/auto_convert.h"
#include "records/record_convert.h"
#include "records/record_windows.h"
#include "settings/settings_overwrite.h"
#include "settings_scope.h"
#include "tests/support/qt_app_env.h"

using namespace records;
using namespace rectest;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv({}, [] { core::FreeLoaderForm(); });

}  // namespace

TEST(RecordWindows, CancelOnTheLoaderPanelStopsTheConversion) {
    InstallRecordWindows();
    Messages m;  // in place of the message boxes, which would wait for a press
    const QString dir = FreshDir("gui-cancel");
    Channels ch(1, std::vector<int32_t>(18 * 65536, 3));
    WriteZdb(dir + "c.zdb", MakeHeader(1, 1, 0), ch);
    int panels = 0;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        core::TLoaderForm* loader = core::LoaderForm();
        if (!loader) return;
        for (auto* form : loader->ProgressSheet->findChildren<core::TProgressForm*>()) {
            ++panels;
            QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
            press.stop();
        }
    });
    press.start(0);
    EXPECT_FALSE(ConvertZDBToQDB(dir + "c.zdb", dir + "c.qdb"));
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(m.notes, QStringList({"Cancel copy"}));
    EXPECT_EQ(FilesIn(dir), QStringList({"c.zdb"}));
    // The panel is gone from the sheet once the conversion ended.
    EXPECT_TRUE(core::LoaderForm()->ProgressSheet->findChildren<core::TProgressForm*>().isEmpty());
}

TEST(RecordWindows, DownloadedFilesQueueTheirConversion) {
    InstallRecordWindows();
    SettingsScope s([](app::TGlbValues& v) { v.ZDBAutoConvert = 1; });
    const QString dir = FreshDir("gui-queue");
    WriteZdb(dir + "00170009.zdb", MakeHeader(1, 1, 0), {{1, 2}});
    app::QueueAutoConvert(dir + "00170009.zdb", false);
    core::TLoaderForm* loader = core::LoaderForm();
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader->Queue().Count(), 1);
    EXPECT_EQ(loader->QueueTimerTick(), core::TLoaderQueue::TTick::Handled);
    EXPECT_EQ(FilesIn(dir), QStringList({"00170009.qdb"}));
    SetAutoConvertAnswer(app::oaNone);
}
