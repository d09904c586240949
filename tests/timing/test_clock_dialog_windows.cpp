// The clock dialogs' forms offscreen: Close, Escape and the close box end the dialog (the
// GPS dialog once could not be closed at all), for the GPS and the SCD dialog alike.
#include "core/lang.h"
#include "timing/clock_dialogs.h"
#include "timing/gps_texts.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int argc = 1;
char arg0[] = "test_clock_dialog_windows";
char* argv[] = {arg0, nullptr};

TEST(ClockDialogWindows, CloseEscapeAndTheCloseBoxEndTheDialog) {
    QApplication app(argc, argv);
    timing::GPSTexts().Select(core::kLangEnglish);
    for (const int rss : {17, 65500}) {
        for (int way = 0; way < 3; ++way) {
            timing::TClockDlg d(rss);
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
            if (way == 0) {
                ASSERT_TRUE(d.OKBtn()->isEnabled());
                d.OKBtn()->click();
            } else if (way == 1) {
                QTest::keyClick(&d, Qt::Key_Escape);
            } else {
                d.close();
            }
            QApplication::processEvents();
            EXPECT_FALSE(d.isVisible()) << rss << " way " << way;
        }
    }
}

}  // namespace
