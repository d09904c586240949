// The editor and the sensor dialog on the offscreen platform, driven with QTest.
#include "pages/ext_params_dlg.h"
#include "pages/sensor_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/lang.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "pages/pages_texts.h"
#include "platform/registry.h"
#include "records/record_texts.h"
#include "settings/settings_glb.h"
#include "tests/support/qt_app_env.h"

using namespace pages;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv(
    [] {
        PagesTexts().Select(core::kLangEnglish);
        records::RecordTexts().Select(core::kLangEnglish);
        zlink::ConnTexts().Select(core::kLangEnglish);
    },
    [] { FreeQDBSenDlg(); });

QWidget* FindShown(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName)) return w;
    return nullptr;
}

// Runs fn once the named window is up (polling, so it works inside a modal loop).
void WhenShown(const char* objectName, std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (QWidget* w = FindShown(objectName)) {
            timer->stop();
            timer->deleteLater();
            fn(w);
        }
    });
    timer->start(5);
}

void Press(QMessageBox* box, QMessageBox::StandardButton which) { QTest::mouseClick(box->button(which), Qt::LeftButton); }

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override { TExtParamsDlg::SetFileChooser(nullptr); }
    QString Write(TRSSConfImage im, const QString& name) {
        const QString path = dir_.filePath(name);
        WriteConfFile(path, SaveToBytes(im));
        return path;
    }
    static TRSSConfImage Stable() {
        TRSSConfImage im = DefaultImage();
        im.TimeFreq[0].End = 511;
        return im;
    }
    QTemporaryDir dir_;
};

TEST_F(GuiTest, OldSoftwareCancelAsksToSave) {
    TRSSConfImage im = Stable();
    im.System.Freq = 25;
    const QString path = Write(im, "SYSTEM.cfg");
    QString rate, question;
    bool asked = false;
    WhenShown("ExtParamsDlg", [&](QWidget* w) {
        auto* d = static_cast<TExtParamsDlg*>(w);
        rate = d->FreqStr->currentText();
        WhenShown("ExtParamsChanged", [&](QWidget* b) {
            asked = true;
            auto* box = static_cast<QMessageBox*>(b);
            question = box->text();
            Press(box, QMessageBox::No);
        });
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    const TRSSInfo info{5, 9, 0, 8};
    QString saved = "x";
    EXPECT_FALSE(ShowExtParamsDlg(path, QString(), 7, &info, &saved));
    EXPECT_EQ(rate, "31.25");
    EXPECT_TRUE(asked);
    EXPECT_EQ(question, "Parameters changed. Save?");
    EXPECT_EQ(saved, "");
    // The file is as it was.
    TRSSConfImage back = DefaultImage();
    LoadFromBytes(back, ReadConfFile(path), true);
    EXPECT_EQ(back.System.Freq, 25);
}

TEST_F(GuiTest, SaveWithACancelledSaveDialogKeepsTheEditorAndItsEdits) {
    const QString path = Write(Stable(), "SYSTEM.cfg");
    const QString other = dir_.filePath("COPY.cfg");
    QString answer;  // what the save dialog gives back
    QStringList proposals;
    TExtParamsDlg::SetFileChooser([&](bool save, const QString& proposed) {
        EXPECT_TRUE(save);
        proposals << proposed;
        return answer;
    });
    bool stillOpen = false;
    WhenShown("ExtParamsDlg", [&](QWidget* w) {
        auto* d = static_cast<TExtParamsDlg*>(w);
        d->ProfNumStr->setValue(321);
        QTest::mouseClick(d->SaveBtn, Qt::LeftButton);
        stillOpen = d->isVisible();
        answer = other;
        QTest::mouseClick(d->SaveBtn, Qt::LeftButton);
    });
    QString saved;
    EXPECT_TRUE(ShowExtParamsDlg(path, QString(), -1, nullptr, &saved));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(proposals, (QStringList{path, path}));
    EXPECT_EQ(saved, other);
    TRSSConfImage back = DefaultImage();
    LoadFromBytes(back, ReadConfFile(other), true);
    EXPECT_EQ(back.System.ProfNum, 321);
    LoadFromBytes(back, ReadConfFile(path), true);
    EXPECT_EQ(back.System.ProfNum, 1);  // the file opened stays as it was
}

TEST_F(GuiTest, TmpCopySavesSilentlyWithTheMaskedPassword) {
    const QString path = Write(Stable(), "SYSTEM.tmp");
    TExtParamsDlg::SetFileChooser([](bool, const QString&) {
        ADD_FAILURE() << "no dialog for a .tmp copy";
        return QString();
    });
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    WhenShown("ExtParamsDlg", [&](QWidget* w) {
        auto* d = static_cast<TExtParamsDlg*>(w);
        d->PageControl->setCurrentIndex(4);
        d->GPRSUseSltr->setCurrentIndex(1);
        emit d->GPRSUseSltr->activated(1);
        echo = d->GPRSPassStr->echoMode();
        QTest::keyClicks(d->GPRSPassStr, "pw1234");
        QTest::mouseClick(d->SaveBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteExtParams(path, QStringLiteral("SSR 7"), -1, nullptr));
    EXPECT_EQ(echo, QLineEdit::Password);
    TRSSConfImage back = DefaultImage();
    LoadFromBytes(back, ReadConfFile(path), true);
    EXPECT_EQ(ConfText(back.Link.Password), "pw1234");
    EXPECT_EQ(back.Link.Mode, 1);
}

TEST_F(GuiTest, UncheckingTheLastChannelChecksChannelOne) {
    TExtParamsDlg d{QString()};
    d.show();
    d.ChannelNumStr->setValue(1);
    ASSERT_TRUE(d.ChannelFlag[0]->isChecked());
    QTest::mouseClick(d.ChannelFlag[0], Qt::LeftButton);
    EXPECT_TRUE(d.ChannelFlag[0]->isChecked());
    EXPECT_EQ(d.ChannelNumStr->value(), 1);
    QTest::mouseClick(d.ChannelFlag[4], Qt::LeftButton);
    EXPECT_EQ(d.ChannelNumStr->value(), 2);
    EXPECT_EQ(d.AmpChannelStr->itemText(0), "1, 5");
    // A new file closes without asking.
    d.reject();
    EXPECT_FALSE(d.isVisible());
}

TEST_F(GuiTest, BadFileOnCreationShowsTheErrorAndTakesTheDefaults) {
    QFile f(dir_.filePath("SYSTEM.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RSS Conf_2 V2.1 junk");
    f.close();
    QString message;
    WhenShown("ExtParamsError", [&](QWidget* b) {
        auto* box = static_cast<QMessageBox*>(b);
        message = box->text();
        Press(box, QMessageBox::Ok);
    });
    TExtParamsDlg d(f.fileName());
    EXPECT_EQ(message, "Wrong file format");
    EXPECT_EQ(d.Model().Image(), [] {
        TRSSConfImage im = DefaultImage();
        im.TimeFreq[0].End = 511;
        return im;
    }());
    EXPECT_FALSE(d.Model().HasComparison());
}

TEST_F(GuiTest, TabsClockAndIntervalControls) {
    TExtParamsDlg d{QString()};
    d.show();
    QTest::keyClick(&d, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.PageControl->currentIndex(), 1);
    d.PageControl->setCurrentIndex(4);
    QTest::keyClick(&d, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.PageControl->currentIndex(), 0);
    d.PageControl->setCurrentIndex(3);
    EXPECT_FALSE(d.ClockStr->text().isEmpty());
    EXPECT_TRUE(d.ClockTimer->isActive());
    EXPECT_EQ(d.ClockLbl->text(), "Current time");
    d.PageControl->setCurrentIndex(2);
    EXPECT_FALSE(d.ClockTimer->isActive());
    d.StartStr->setValue(600);
    EXPECT_EQ(d.StartStr->value(), 510);
    d.SignalLengthSltr->setCurrentIndex(0);
    emit d.SignalLengthSltr->activated(0);
    EXPECT_EQ(d.EndStr->value(), 7);
    EXPECT_EQ(d.StartStr->value(), 6);
    for (int i = 0; i < 9; ++i) QTest::mouseClick(d.AddIntervalBtn, Qt::LeftButton);
    EXPECT_FALSE(d.AddIntervalBtn->isEnabled());
    EXPECT_EQ(d.IntervalGrid->item(7, 0)->text(), "8");
    // The link tab's rules on the controls.
    d.PageControl->setCurrentIndex(4);
    d.GPRSUseSltr->setCurrentIndex(2);
    emit d.GPRSUseSltr->activated(2);
    EXPECT_TRUE(d.LANGateIPAddrStr->isVisible());
    QTest::mouseClick(d.RSSIPAutoFlag, Qt::LeftButton);
    EXPECT_EQ(d.RSSIPAddrStr->text(), "0.0.0.0");
    EXPECT_FALSE(d.RSSIPAddrStr->isEnabled());
    EXPECT_FALSE(d.LANGateIPAddrStr->isVisible());
    d.reject();
}

TEST_F(GuiTest, MaskedDateAndTimeEditors) {
    TExtParamsDlg d{QString()};
    d.show();
    const TRSSConfSystem before = d.Model().Image().System;
    emit d.SysCalibrationDateStr->editingFinished();  // blank parts stay "not set"
    emit d.SysCalibrationTimeStr->editingFinished();
    EXPECT_EQ(d.Model().Image().System, before);
    d.SysCalibrationDateStr->setFocus();
    d.SysCalibrationDateStr->setCursorPosition(0);
    QTest::keyClicks(d.SysCalibrationDateStr, "051124");
    emit d.SysCalibrationDateStr->editingFinished();
    EXPECT_EQ(d.Model().Image().System.CalibrationTime[0], 24);
    EXPECT_EQ(d.Model().Image().System.CalibrationTime[1], 11);
    EXPECT_EQ(d.Model().Image().System.CalibrationTime[2], 5);
    EXPECT_EQ(d.SysCalibrationDateStr->displayText(), "05/11/24");
    // The calendar: a cleared duration reads one second.
    d.PageControl->setCurrentIndex(3);
    d.WorkTimeStr->clear();
    emit d.WorkTimeStr->editingFinished();
    EXPECT_EQ(d.Model().Image().Alarms[0].Param[5], 1);
    EXPECT_EQ(d.WorkTimeStr->displayText(), "00:00:01");
    d.RecordModeSltr->setCurrentIndex(1);
    emit d.RecordModeSltr->activated(1);
    EXPECT_TRUE(d.WorkDateStr->isVisible());
    EXPECT_FALSE(d.IntervalTimeStr->isVisible());
    EXPECT_EQ(d.WorkTimeLbl->text(), "Work end");
    d.reject();
}

TEST_F(GuiTest, RecorderClockShowsTheLinkStatusWithoutALink) {
    TExtParamsDlg d{QString()};
    d.ApplyRecorder(7, TRSSInfo{5, 12, 0, 8});
    d.show();
    d.PageControl->setCurrentIndex(3);
    EXPECT_EQ(d.ClockLbl->text(), "Device time");
    EXPECT_EQ(d.ClockStr->text(), zlink::ConnectorStatusStr(7, zlink::AskRSSConnectorStatus(7, 0x25)));
    EXPECT_TRUE(d.ClockTimer->isActive());
    EXPECT_GE(d.ClockTimer->interval(), 1000);
    EXPECT_EQ(d.RecordModeSltr->count(), 5);
    d.reject();
}

TEST_F(GuiTest, SensorDialogRefusesBadScalesAndPersistsItsRows) {
    int32_t types[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    float scales[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    QString error;
    bool openAfterError = false;
    int rows = 0;
    WhenShown("QDBSenDlg", [&](QWidget* w) {
        auto* d = static_cast<TQDBSenDlg*>(w);
        rows = d->Grid->rowCount();
        d->Grid->item(0, 1)->setText("0");
        WhenShown("QDBSenDlgError", [&](QWidget* b) {
            auto* box = static_cast<QMessageBox*>(b);
            error = box->text();
            Press(box, QMessageBox::Ok);
            openAfterError = d->isVisible();
            d->Grid->item(0, 1)->setText("2.5");
            d->Grid->item(2, 2)->setText("2");
            QTest::mouseClick(d->YesBtn, Qt::LeftButton);
        });
        QTest::mouseClick(d->YesBtn, Qt::LeftButton);
    });
    const int r = ExecuteQDBSenDlg(5, 3, 1, types, scales, nullptr, true, false, false, true);
    EXPECT_EQ(r, srYes);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(error, "'0' is not a valid sensor scale (a finite number above 0 is needed)");
    EXPECT_TRUE(openAfterError);
    EXPECT_EQ(scales[0], 2.5f);
    EXPECT_EQ(types[2], 2);
    int32_t t[8];
    float s[8];
    GetQDBSenDlgData(t, s);
    EXPECT_EQ(s[0], 2.5f);
    EXPECT_EQ(SharedQDBSenDlg()->ProcessingLbl->text(), "Integration 1 times");
    EXPECT_EQ(SharedQDBSenDlg()->VelocityPicture->text(), "Displacement");

    // "No" after editing keeps the previous values.
    WhenShown("QDBSenDlg", [&](QWidget* w) {
        auto* d = static_cast<TQDBSenDlg*>(w);
        EXPECT_TRUE(d->NoBtn->isVisible());
        d->Grid->item(1, 1)->setText("9");
        QTest::mouseClick(d->NoBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ExecuteQDBSenDlg(5, 3, 0, types, scales, nullptr, false, false, true, true), srNo);
    GetQDBSenDlgData(t, s);
    EXPECT_EQ(s[1], 1.0f);
    // Nothing asked without the option and without force.
    EXPECT_EQ(ExecuteQDBSenDlg(5, 3, 0, types, scales, nullptr, false, false, false, false), srNo);

    // At the end only the three rows are written.
    platform::RegistryKey{core::kKeyZelvo}.WriteString("Data", "UseVelAksSensorScale5", "7.5");
    FreeQDBSenDlg();
    platform::RegistryKey key(core::kKeyZelvo);
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale1", ""), "2.5");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorType3", ""), "2");
    EXPECT_FALSE(key.ValueExists("Data", "UseVelAksSensorScale4"));
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale5", ""), "7.5");
    // A new shared instance reads them back.
    GetQDBSenDlgData(t, s);
    EXPECT_EQ(s[0], 2.5f);
    EXPECT_EQ(s[4], 7.5f);
}

TEST_F(GuiTest, SensorDialogAsksWhenTheSettingsSaySoAndNamesTheChannels) {
    app::TGlbDlg glb;
    app::SetGlbDlg(&glb);
    ASSERT_TRUE(glb.UseVelAksSensorsFlag());
    int32_t types[8] = {};
    float scales[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int number = 17;
    QString channel;
    bool numberShown = false;
    WhenShown("QDBSenDlg", [&](QWidget* w) {
        auto* d = static_cast<TQDBSenDlg*>(w);
        channel = d->Grid->item(1, 0)->text();
        numberShown = d->SensorNumberStr->isVisible();
        d->SensorNumberStr->setValue(42);
        QTest::mouseClick(d->YesAllBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ExecuteQDBSenDlg(5, 2, 0, types, scales, &number, false, false, true, false), srYesToAll);
    EXPECT_EQ(channel, glb.GetChannelName(1));
    EXPECT_TRUE(numberShown);
    EXPECT_EQ(number, 42);
    app::SetGlbDlg(nullptr);
}

TEST_F(GuiTest, EditingDialogCopiesDownAndCancelDropsEdits) {
    int32_t types[8] = {0, 1, 2, 0, 0, 0, 0, 0};
    float scales[8] = {0, 3, 4, -1, std::numeric_limits<float>::quiet_NaN(), 1, 1, 1};
    WhenShown("QDBSenDlg", [&](QWidget* w) {
        auto* d = static_cast<TQDBSenDlg*>(w);
        EXPECT_FALSE(d->NoBtn->isVisible());
        EXPECT_EQ(d->Grid->item(0, 1)->text(), "1");  // a scale of 0 shows 1
        EXPECT_EQ(d->Grid->item(3, 1)->text(), "1");  // and so do scales that are none
        EXPECT_EQ(d->Grid->item(4, 1)->text(), "1");
        d->Grid->item(3, 1)->setText("2.5");
        emit d->Grid->cellDoubleClicked(3, 1);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(d->Grid->item(r, 1)->text(), "2.5") << r;
        QTest::mouseClick(d->YesBtn, Qt::LeftButton);
    });
    EXPECT_EQ(EditQDBSenDlg(-1, types, scales), srYes);
    for (float s : scales) EXPECT_EQ(s, 2.5f);
    WhenShown("QDBSenDlg", [&](QWidget* w) {
        auto* d = static_cast<TQDBSenDlg*>(w);
        d->Grid->item(0, 1)->setText("8");
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(EditQDBSenDlg(0, types, scales), srCancel);
    EXPECT_EQ(scales[0], 2.5f);
}

}  // namespace
