#include "pages/ext_params_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "pages/pages_texts.h"
#include "records/qdb_time.h"
#include "records/record_texts.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

namespace pages {
namespace {

TExtParamsDlg::TFileChooser& Chooser() {
    static TExtParamsDlg::TFileChooser chooser;
    return chooser;
}

// Date and time masks: optional digits, so a cleared part reads as "not set".
const QString kDateMask = QStringLiteral("00/00/00;*");
const QString kTimeMask = QStringLiteral("00:00:00;*");
const QString kDurationMask = QStringLiteral("00:00:00;_");

QComboBox* Combo(const QStringList& items, const char* name) {
    auto* c = new QComboBox;
    c->addItems(items);
    c->setObjectName(QLatin1String(name));
    return c;
}

QSpinBox* Spin(int lo, int hi, const char* name) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setObjectName(QLatin1String(name));
    s->setKeyboardTracking(false);
    return s;
}

QLineEdit* TextEdit(int maxLength, const char* name) {
    auto* e = new QLineEdit;
    e->setMaxLength(maxLength);
    e->setObjectName(QLatin1String(name));
    return e;
}

QLabel* Label(const QString& text, const char* name = "") {
    auto* l = new QLabel(text);
    if (*name) l->setObjectName(QLatin1String(name));
    return l;
}

void SetItems(QComboBox* c, const QStringList& items, int index) {
    QStringList now;
    for (int i = 0; i < c->count(); ++i) now << c->itemText(i);
    if (now != items) {
        c->clear();
        c->addItems(items);
    }
    c->setCurrentIndex(TExtParamsModel::ShownIndex(index, int(items.size())));
}

records::TDateTime Now() {
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return records::EncodeDateTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), h.msec());
}

}  // namespace

TMaskEditNoException::TMaskEditNoException(const QString& mask, QWidget* parent) : QLineEdit(parent) {
    setInputMask(mask);
}

void TExtParamsDlg::SetFileChooser(TFileChooser chooser) { Chooser() = std::move(chooser); }

TExtParamsDlg::TExtParamsDlg(const QString& fileName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExtParamsDlg"));
    model_.SetFileName(fileName);
    Build();
    setWindowTitle(model_.Caption());
    if (!fileName.isEmpty()) OpenOnCreation(fileName);
    Refresh();
}

TExtParamsDlg::~TExtParamsDlg() {
    *alive_ = false;
    if (clockRequest_ && model_.Recorder() > 0) zlink::TerminateRSSConnector(model_.Recorder(), false);
}

void TExtParamsDlg::Build() {
    auto* top = new QVBoxLayout(this);
    PageControl = new QTabWidget;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    top->addWidget(PageControl);
    const QStringList offOn{records::RecordTextOf(records::txOff), records::RecordTextOf(records::txOn)};
    const QStringList noYes{records::RecordTextOf(records::txNo), records::RecordTextOf(records::txYes)};
    const QStringList NoYes{PText(ptNo), PText(ptYes)};

    // ---- System ----
    auto* sys = new QWidget;
    auto* sf = new QFormLayout(sys);
    ProfNumStr = Spin(0, 65535, "ProfNumStr");
    PunktNumStr = Spin(0, 65535, "PunktNumStr");
    ExplosNumStr = Spin(0, 65535, "ExplosNumStr");
    ChannelNumStr = Spin(1, 8, "ChannelNumStr");
    sf->addRow(PText(ptProfNum), ProfNumStr);
    sf->addRow(PText(ptPunktNum), PunktNumStr);
    sf->addRow(PText(ptExplosNum), ExplosNumStr);
    sf->addRow(PText(ptChannelNum), ChannelNumStr);
    auto* boxes = new QHBoxLayout;
    for (int k = 0; k < 8; ++k) {
        ChannelFlag[size_t(k)] = new QCheckBox;
        ChannelFlag[size_t(k)]->setObjectName(QStringLiteral("ChannelFlag%1").arg(k + 1));
        ChannelLbl[size_t(k)] = Label(QString::number(k + 1));
        boxes->addWidget(ChannelLbl[size_t(k)]);
        boxes->addWidget(ChannelFlag[size_t(k)]);
        connect(ChannelFlag[size_t(k)], &QCheckBox::clicked, this,
                [this, k](bool on) { Edit([&] { model_.ClickChannel(k + 1, on); }); });
    }
    sf->addRow(PText(ptUsedChannels), boxes);
    FreqStr = Combo(model_.RateList(), "FreqStr");
    BandLbl = Label(QString(), "BandLbl");
    auto* freqRow = new QHBoxLayout;
    freqRow->addWidget(FreqStr);
    freqRow->addWidget(BandLbl);
    sf->addRow(PText(ptFreq), freqRow);
    AmpChannelStr = Combo({}, "AmpChannelStr");
    AmpStr = Combo(model_.GainList(), "AmpStr");
    AmpZelvo5RFlag = new QCheckBox(QString::fromUtf8("Зельво 5Р"));
    AmpZelvo5RFlag->setObjectName(QStringLiteral("AmpZelvo5RFlag"));
    auto* ampRow = new QHBoxLayout;
    ampRow->addWidget(AmpChannelStr);
    ampRow->addWidget(AmpStr);
    ampRow->addWidget(AmpZelvo5RFlag);
    sf->addRow(PText(ptAmp), ampRow);
    OldSoftLbl = Label(QString(), "OldSoftLbl");
    sf->addRow(OldSoftLbl);
    IntegrSltr = Combo(offOn, "IntegrSltr");
    FilterSltr = Combo(offOn, "FilterSltr");
    MakeDeviceLogSltr = Combo(noYes, "MakeDeviceLogSltr");
    Make16BitRecordSltr =
        Combo({records::RecordTextOf(records::tx32Bit), records::RecordTextOf(records::tx16Bit)}, "Make16BitRecordSltr");
    Data16ShiftStr = Spin(0, 16, "Data16ShiftStr");
    Data16ShiftLbl = Label(PText(ptData16Shift), "Data16ShiftLbl");
    PulseRecordLengthStr = Spin(1, INT_MAX, "PulseRecordLengthStr");
    RecordSplittingStr = Spin(0, INT_MAX, "RecordSplittingStr");
    GenSetGPSSltr = Combo(offOn, "GenSetGPSSltr");
    RegionIDStr = TextEdit(4, "RegionIDStr");
    AutostartRecordSltr = Combo(model_.AutostartList(), "AutostartRecordSltr");
    sf->addRow(PText(ptIntegr), IntegrSltr);
    sf->addRow(PText(ptRejector), FilterSltr);
    sf->addRow(PText(ptWriteLog), MakeDeviceLogSltr);
    sf->addRow(PText(ptDigitCapacity), Make16BitRecordSltr);
    sf->addRow(Data16ShiftLbl, Data16ShiftStr);
    sf->addRow(PText(ptPulseLength), PulseRecordLengthStr);
    sf->addRow(PText(ptSplitting), RecordSplittingStr);
    sf->addRow(PText(ptGenGPS), GenSetGPSSltr);
    sf->addRow(PText(ptRegionID), RegionIDStr);
    sf->addRow(PText(ptAutostart), AutostartRecordSltr);
    SysCalibrationFlag = new QCheckBox(PText(ptCalibration));
    SysCalibrationFlag->setObjectName(QStringLiteral("SysCalibrationFlag"));
    SysCalibrationDateStr = new TMaskEditNoException(kDateMask);
    SysCalibrationDateStr->setObjectName(QStringLiteral("SysCalibrationDateStr"));
    SysCalibrationTimeStr = new TMaskEditNoException(kTimeMask);
    SysCalibrationTimeStr->setObjectName(QStringLiteral("SysCalibrationTimeStr"));
    SysCorrectionFlag = new QCheckBox(PText(ptCorrection));
    SysCorrectionFlag->setObjectName(QStringLiteral("SysCorrectionFlag"));
    SysCorrectionDateStr = new TMaskEditNoException(kDateMask);
    SysCorrectionDateStr->setObjectName(QStringLiteral("SysCorrectionDateStr"));
    SysCorrectionTimeStr = new TMaskEditNoException(kTimeMask);
    SysCorrectionTimeStr->setObjectName(QStringLiteral("SysCorrectionTimeStr"));
    auto* calRow = new QHBoxLayout;
    calRow->addWidget(SysCalibrationFlag);
    calRow->addWidget(SysCalibrationDateStr);
    calRow->addWidget(SysCalibrationTimeStr);
    calRow->addWidget(SysCorrectionFlag);
    calRow->addWidget(SysCorrectionDateStr);
    calRow->addWidget(SysCorrectionTimeStr);
    sf->addRow(calRow);
    const QStringList sensors{PText(ptSensorCustom), PText(ptSensorSPV3K), PText(ptSensorLE3D), PText(ptSensorA0531),
                              PText(ptSensorSK1P)};
    for (int g = 0; g < 2; ++g) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        CalibrGroupLbl[size_t(g)] = Label(QString());
        SysCalibrPolarGrp[size_t(g)] = Combo({QStringLiteral("-"), QStringLiteral("+")}, g ? "SysCalibrPolar2Grp" : "SysCalibrPolar1Grp");
        SysCalibrTypeGrp[size_t(g)] = Combo({QStringLiteral("A"), QStringLiteral("D")}, g ? "SysCalibrType2Grp" : "SysCalibrType1Grp");
        SysCalibrationDevSltr[size_t(g)] = Combo(sensors, g ? "SysCalibrationDev2Sltr" : "SysCalibrationDev1Sltr");
        row->addWidget(CalibrGroupLbl[size_t(g)]);
        row->addWidget(Label(PText(ptCalibrPolarity)));
        row->addWidget(SysCalibrPolarGrp[size_t(g)]);
        row->addWidget(Label(PText(ptCalibrType)));
        row->addWidget(SysCalibrTypeGrp[size_t(g)]);
        row->addWidget(Label(PText(ptCalibrSensor)));
        row->addWidget(SysCalibrationDevSltr[size_t(g)]);
        CalibrGroupBox[size_t(g)] = box;
        sf->addRow(box);
        connect(SysCalibrPolarGrp[size_t(g)], &QComboBox::activated, this,
                [this, g](int i) { Edit([&] { model_.SetCalibrPolarity(g + 1, i); }); });
        connect(SysCalibrTypeGrp[size_t(g)], &QComboBox::activated, this,
                [this, g](int i) { Edit([&] { model_.SetCalibrType(g + 1, i); }); });
        connect(SysCalibrationDevSltr[size_t(g)], &QComboBox::activated, this,
                [this, g](int i) { Edit([&] { model_.PickCalibrSensor(g + 1, i); }); });
    }
    PageControl->addTab(sys, PText(ptTabSystem));

    connect(ProfNumStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.ProfNum = uint16_t(v); }); });
    connect(PunktNumStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.PunktNum = uint16_t(v); }); });
    connect(ExplosNumStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.ExplosNum = uint16_t(v); }); });
    connect(ChannelNumStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetChannelCount(v); }); });
    connect(FreqStr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.SelectRate(i); }); });
    connect(AmpChannelStr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.SelectAmpChannel(i); }); });
    connect(AmpStr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.PickGain(i); }); });
    connect(AmpZelvo5RFlag, &QCheckBox::clicked, this, [this](bool on) { Edit([&] { model_.SetZelvo5R(on); }); });
    connect(IntegrSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().System.Integr = uint16_t(i); }); });
    connect(FilterSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().System.Filter = uint16_t(i); }); });
    connect(MakeDeviceLogSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().System.MakeDeviceLog = uint16_t(i); }); });
    connect(Make16BitRecordSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().System.Make16Bit = uint16_t(i); }); });
    connect(Data16ShiftStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.Data16Shift = uint16_t(v); }); });
    connect(PulseRecordLengthStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.PulseRecordLength = v; }); });
    connect(RecordSplittingStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().System.RecordSplitting = v; }); });
    connect(GenSetGPSSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().System.GenSetGPS = uint16_t(i); }); });
    connect(RegionIDStr, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (updating_) return;
        model_.TypeRegion(t);
        const int pos = RegionIDStr->cursorPosition();
        RegionIDStr->setText(t.toUpper());
        RegionIDStr->setCursorPosition(pos);
    });
    connect(RegionIDStr, &QLineEdit::editingFinished, this, [this] { Edit([] {}); });
    connect(AutostartRecordSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.SelectAutostart(i); }); });
    connect(SysCalibrationFlag, &QCheckBox::clicked, this, [this](bool on) { Edit([&] { model_.MutableImage().System.Calibration = on; }); });
    connect(SysCorrectionFlag, &QCheckBox::clicked, this, [this](bool on) { Edit([&] { model_.MutableImage().System.Correction = on; }); });
    connect(SysCalibrationDateStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveCalibrationDate(SysCalibrationDateStr->displayText()); }); });
    connect(SysCalibrationTimeStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveCalibrationTime(SysCalibrationTimeStr->displayText()); }); });
    connect(SysCorrectionDateStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveCorrectionDate(SysCorrectionDateStr->displayText()); }); });
    connect(SysCorrectionTimeStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveCorrectionTime(SysCorrectionTimeStr->displayText()); }); });

    // ---- Detection (common) ----
    auto* det = new QWidget;
    auto* df = new QFormLayout(det);
    ADTChannelStr = Spin(1, 16, "ADTChannelStr");
    ADTChannelNameLbl = Label(QString(), "ADTChannelNameLbl");
    auto* chRow = new QHBoxLayout;
    chRow->addWidget(ADTChannelStr);
    chRow->addWidget(ADTChannelNameLbl);
    df->addRow(PText(ptDetChannel), chRow);
    FragmentStr = Spin(1, 256, "FragmentStr");
    TailFragmentStr = Spin(1, 256, "TailFragmentStr");
    AdditionValueStr = Spin(1, 32, "AdditionValueStr");
    SendEventSltr = Combo(NoYes, "SendEventSltr");
    BackgroundDetectSltr = Combo(NoYes, "BackgroundDetectSltr");
    EventThresholtValueStr = Spin(1, 32, "EventThresholtValueStr");
    EventThresholdLbl = Label(PText(ptEventThreshold), "EventThresholdLbl");
    df->addRow(PText(ptFragment), FragmentStr);
    df->addRow(PText(ptTailFragment), TailFragmentStr);
    df->addRow(PText(ptAccumulation), AdditionValueStr);
    df->addRow(PText(ptSendEvents), SendEventSltr);
    df->addRow(PText(ptBackground), BackgroundDetectSltr);
    df->addRow(EventThresholdLbl, EventThresholtValueStr);
    PageControl->addTab(det, PText(ptTabDetect));
    connect(ADTChannelStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetDetectChannel(v); }); });
    connect(FragmentStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().Detect.Fragments = uint16_t(v); }); });
    connect(TailFragmentStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().Detect.TailFragments = uint16_t(v); }); });
    connect(AdditionValueStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().Detect.Addition = uint16_t(v); }); });
    connect(EventThresholtValueStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.MutableImage().Detect.EventThreshold = uint16_t(v); }); });
    connect(SendEventSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().Detect.SendEvent = uint8_t(i); }); });
    connect(BackgroundDetectSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.MutableImage().Detect.Background = uint8_t(i); }); });

    // ---- Detection (Time-Freq) ----
    auto* tf = new QWidget;
    auto* tl = new QVBoxLayout(tf);
    tl->addWidget(Label(PText(ptTimeFreqHeading)));
    IntervalGrid = new QTableWidget(kMaxTimeFreq, 5);
    IntervalGrid->setObjectName(QStringLiteral("IntervalGrid"));
    IntervalGrid->setHorizontalHeaderLabels(
        {PText(ptGridNum), PText(ptGridLength), PText(ptGridStart), PText(ptGridEnd), PText(ptGridThreshold)});
    IntervalGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    IntervalGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    IntervalGrid->verticalHeader()->hide();
    // Each column as wide as its header text and 4 pixels, at least an equal share.
    for (int c = 0; c < IntervalGrid->columnCount(); ++c) {
        const int text = IntervalGrid->fontMetrics().horizontalAdvance(IntervalGrid->horizontalHeaderItem(c)->text()) + 4;
        IntervalGrid->setColumnWidth(c, std::max(text, IntervalGrid->width() / IntervalGrid->columnCount()));
    }
    tl->addWidget(IntervalGrid);
    auto* tff = new QFormLayout;
    SignalLengthSltr = Combo({}, "SignalLengthSltr");
    SamplesLbl = Label(QString(), "SamplesLbl");
    auto* lenRow = new QHBoxLayout;
    lenRow->addWidget(SignalLengthSltr);
    lenRow->addWidget(SamplesLbl);
    tff->addRow(PText(ptSignalLength), lenRow);
    StartStr = Spin(0, 1024, "StartStr");
    StartFreqLbl = Label(QString(), "StartFreqLbl");
    auto* stRow = new QHBoxLayout;
    stRow->addWidget(StartStr);
    stRow->addWidget(StartFreqLbl);
    tff->addRow(PText(ptIntervalStart), stRow);
    EndStr = Spin(0, 1024, "EndStr");
    EndFreqLbl = Label(QString(), "EndFreqLbl");
    auto* enRow = new QHBoxLayout;
    enRow->addWidget(EndStr);
    enRow->addWidget(EndFreqLbl);
    tff->addRow(PText(ptIntervalEnd), enRow);
    ThresholdStr = Spin(1, 32, "ThresholdStr");
    tff->addRow(PText(ptThreshold), ThresholdStr);
    AddIntervalBtn = new QPushButton(PText(ptAdd));
    AddIntervalBtn->setObjectName(QStringLiteral("AddIntervalBtn"));
    DeleteIntervalBtn = new QPushButton(PText(ptDelete));
    DeleteIntervalBtn->setObjectName(QStringLiteral("DeleteIntervalBtn"));
    auto* ib = new QHBoxLayout;
    ib->addWidget(AddIntervalBtn);
    ib->addWidget(DeleteIntervalBtn);
    tff->addRow(ib);
    tl->addLayout(tff);
    PageControl->addTab(tf, PText(ptTabTimeFreq));
    connect(IntervalGrid, &QTableWidget::cellClicked, this, [this](int row, int) { Edit([&] { model_.SelectInterval(row); }); });
    connect(SignalLengthSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.SelectLength(i); }); });
    connect(StartStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetIntervalStart(v); }); });
    connect(EndStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetIntervalEnd(v); }); });
    connect(ThresholdStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetIntervalThreshold(v); }); });
    connect(AddIntervalBtn, &QPushButton::clicked, this, [this] { Edit([&] { model_.AddInterval(); }); });
    connect(DeleteIntervalBtn, &QPushButton::clicked, this, [this] { Edit([&] { model_.DeleteInterval(); }); });

    // ---- Calendar ----
    auto* cal = new QWidget;
    auto* cl = new QHBoxLayout(cal);
    auto* left = new QVBoxLayout;
    left->addWidget(Label(PText(ptAlarms)));
    AlarmList = new QListWidget;
    AlarmList->setObjectName(QStringLiteral("AlarmList"));
    left->addWidget(AlarmList);
    AddAlarmBtn = new QPushButton(PText(ptAdd));
    AddAlarmBtn->setObjectName(QStringLiteral("AddAlarmBtn"));
    DeleteAlarmBtn = new QPushButton(PText(ptDelete));
    DeleteAlarmBtn->setObjectName(QStringLiteral("DeleteAlarmBtn"));
    left->addWidget(AddAlarmBtn);
    left->addWidget(DeleteAlarmBtn);
    cl->addLayout(left);
    auto* cf = new QFormLayout;
    WorkStartDateStr = new TMaskEditNoException(kDateMask);
    WorkStartDateStr->setObjectName(QStringLiteral("WorkStartDateStr"));
    WorkStartTimeStr = new TMaskEditNoException(kTimeMask);
    WorkStartTimeStr->setObjectName(QStringLiteral("WorkStartTimeStr"));
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(WorkStartDateStr);
    startRow->addWidget(WorkStartTimeStr);
    cf->addRow(PText(ptWorkStart), startRow);
    RecordModeSltr = Combo(model_.ModeList(), "RecordModeSltr");
    cf->addRow(PText(ptRecordMode), RecordModeSltr);
    WorkTimeLbl = Label(QString(), "WorkTimeLbl");
    WorkDateStr = new TMaskEditNoException(kDateMask);
    WorkDateStr->setObjectName(QStringLiteral("WorkDateStr"));
    WorkTimeStr = new TMaskEditNoException(kDurationMask);
    WorkTimeStr->setObjectName(QStringLiteral("WorkTimeStr"));
    auto* workRow = new QHBoxLayout;
    workRow->addWidget(WorkDateStr);
    workRow->addWidget(WorkTimeStr);
    cf->addRow(WorkTimeLbl, workRow);
    WorkCountLbl = Label(PText(ptRecordCount), "WorkCountLbl");
    WorkCountStr = Spin(1, 500, "WorkCountStr");
    cf->addRow(WorkCountLbl, WorkCountStr);
    IntervalLbl = Label(PText(ptInterval), "IntervalLbl");
    IntervalTimeStr = new TMaskEditNoException(kDurationMask);
    IntervalTimeStr->setObjectName(QStringLiteral("IntervalTimeStr"));
    cf->addRow(IntervalLbl, IntervalTimeStr);
    ClockLbl = Label(model_.ClockCaption(), "ClockLbl");
    ClockStr = Label(QString(), "ClockStr");
    cf->addRow(ClockLbl, ClockStr);
    cl->addLayout(cf);
    PageControl->addTab(cal, PText(ptTabCalendar));
    ClockTimer = new QTimer(this);
    ClockTimer->setObjectName(QStringLiteral("ClockTimer"));
    ClockTimer->setInterval(1000);
    connect(ClockTimer, &QTimer::timeout, this, &TExtParamsDlg::ClockTick);
    connect(AlarmList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) Edit([&] { model_.SelectAlarm(row); });
    });
    connect(AddAlarmBtn, &QPushButton::clicked, this, [this] { Edit([&] { model_.AddAlarm(); }); });
    connect(DeleteAlarmBtn, &QPushButton::clicked, this, [this] { Edit([&] { model_.DeleteAlarm(); }); });
    connect(RecordModeSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.PickMode(i); }); });
    connect(WorkCountStr, &QSpinBox::valueChanged, this, [this](int v) { Edit([&] { model_.SetWorkCount(v); }); });
    connect(WorkStartDateStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveStartDate(WorkStartDateStr->displayText()); }); });
    connect(WorkStartTimeStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveStartTime(WorkStartTimeStr->displayText()); }); });
    connect(WorkDateStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveWorkDate(WorkDateStr->displayText()); }); });
    connect(WorkTimeStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveWorkTime(WorkTimeStr->displayText()); }); });
    connect(IntervalTimeStr, &QLineEdit::editingFinished, this, [this] { Edit([&] { model_.LeaveInterval(IntervalTimeStr->displayText()); }); });

    // ---- Link ----
    auto* link = new QWidget;
    auto* lf = new QFormLayout(link);
    GPRSUseSltr = Combo({QString::fromUtf8("Нет"), QStringLiteral("GPRS"), QStringLiteral("LAN")}, "GPRSUseSltr");
    lf->addRow(PText(ptServerConn), GPRSUseSltr);
    GPRSModemStr = TextEdit(15, "GPRSModemStr");
    GPRSModemStr->setReadOnly(true);
    GPRSUserStr = TextEdit(15, "GPRSUserStr");
    GPRSPassStr = TextEdit(15, "GPRSPassStr");
    GPRSPassStr->setEchoMode(QLineEdit::Password);  // shown masked; the file keeps it as it is
    GPRSAPNStr = TextEdit(31, "GPRSAPNStr");
    ServerIPAddrStr1 = TextEdit(15, "ServerIPAddrStr1");
    ServerIPAddrStr2 = TextEdit(15, "ServerIPAddrStr2");
    ServerIPAddrStr3 = TextEdit(15, "ServerIPAddrStr3");
    LANGateIPAddrStr = TextEdit(15, "LANGateIPAddrStr");
    RSSIPAddrStr = TextEdit(15, "RSSIPAddrStr");
    GPRSModemLbl = Label(PText(ptModem));
    GPRSUserLbl = Label(PText(ptUser));
    GPRSPassLbl = Label(PText(ptPassword));
    GPRSAPNLbl = Label(PText(ptAPN));
    ServerIPLbl1 = Label(PText(ptServer1));
    ServerIPLbl2 = Label(PText(ptServer2));
    ServerIPLbl3 = Label(PText(ptServer3));
    LANGateLbl = Label(PText(ptGateway));
    GatewayNoteLbl = Label(PText(ptGatewayNote), "GatewayNoteLbl");
    lf->addRow(GPRSModemLbl, GPRSModemStr);
    lf->addRow(GPRSUserLbl, GPRSUserStr);
    lf->addRow(GPRSPassLbl, GPRSPassStr);
    lf->addRow(GPRSAPNLbl, GPRSAPNStr);
    lf->addRow(ServerIPLbl1, ServerIPAddrStr1);
    lf->addRow(ServerIPLbl2, ServerIPAddrStr2);
    lf->addRow(ServerIPLbl3, ServerIPAddrStr3);
    lf->addRow(GatewayNoteLbl);
    RSSIPAutoFlag = new QCheckBox(PText(ptDHCP));
    RSSIPAutoFlag->setObjectName(QStringLiteral("RSSIPAutoFlag"));
    auto* ipRow = new QHBoxLayout;
    ipRow->addWidget(RSSIPAddrStr);
    ipRow->addWidget(RSSIPAutoFlag);
    lf->addRow(PText(ptRSSIP), ipRow);
    lf->addRow(LANGateLbl, LANGateIPAddrStr);
    BackgroundFileTransferFlag = new QCheckBox(PText(ptBackgroundTransfer));
    BackgroundFileTransferFlag->setObjectName(QStringLiteral("BackgroundFileTransferFlag"));
    lf->addRow(BackgroundFileTransferFlag);
    PageControl->addTab(link, PText(ptTabLink));
    using LT = TExtParamsModel::TLinkText;
    connect(GPRSUseSltr, &QComboBox::activated, this, [this](int i) { Edit([&] { model_.SetLinkMode(i); }); });
    const std::pair<QLineEdit*, LT> texts[] = {{GPRSUserStr, LT::User},         {GPRSPassStr, LT::Password},
                                               {GPRSAPNStr, LT::APN},           {ServerIPAddrStr1, LT::Server1},
                                               {ServerIPAddrStr2, LT::Server2}, {ServerIPAddrStr3, LT::Server3},
                                               {LANGateIPAddrStr, LT::Gateway}};
    for (const auto& [edit, field] : texts)
        connect(edit, &QLineEdit::textEdited, this, [this, f = field](const QString& t) {
            if (!updating_) model_.SetLinkText(f, t);
        });
    connect(RSSIPAddrStr, &QLineEdit::textEdited, this, [this](const QString& t) { Edit([&] { model_.SetRSSAddress(t); }); });
    connect(RSSIPAutoFlag, &QCheckBox::clicked, this, [this](bool on) { Edit([&] { model_.SetDhcp(on); }); });
    connect(BackgroundFileTransferFlag, &QCheckBox::clicked, this, [this](bool on) { Edit([&] { model_.SetBackground(on); }); });

    // ---- buttons ----
    auto* buttons = new QHBoxLayout;
    SaveBtn = new QPushButton(PText(ptSave));
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CancelBtn = new QPushButton(PText(ptCancel));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    FromFileBtn = new QPushButton(PText(ptFromFile));
    FromFileBtn->setObjectName(QStringLiteral("FromFileBtn"));
    ToFileBtn = new QPushButton(PText(ptToFile));
    ToFileBtn->setObjectName(QStringLiteral("ToFileBtn"));
    DefaultBtn = new QPushButton(PText(ptDefault));
    DefaultBtn->setObjectName(QStringLiteral("DefaultBtn"));
    for (QPushButton* b : {SaveBtn, CancelBtn, FromFileBtn, ToFileBtn, DefaultBtn}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    connect(SaveBtn, &QPushButton::clicked, this, [this] {
        if (SaveClicked()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &TExtParamsDlg::reject);
    connect(FromFileBtn, &QPushButton::clicked, this, &TExtParamsDlg::FromFile);
    connect(ToFileBtn, &QPushButton::clicked, this, [this] { ToFile(); });
    connect(DefaultBtn, &QPushButton::clicked, this, [this] { Edit([&] { model_.SetDefaults(); }); });
    connect(PageControl, &QTabWidget::currentChanged, this, &TExtParamsDlg::TabChanged);
}

void TExtParamsDlg::Edit(const std::function<void()>& change) {
    if (updating_) return;
    change();
    Refresh();
}

void TExtParamsDlg::Refresh() {
    updating_ = true;
    RefreshSystem();
    const auto& d = model_.Image().Detect;
    ADTChannelStr->setValue(d.Channel + 1);
    ADTChannelNameLbl->setText(app::GlbDlg() ? app::GlbDlg()->GetChannelName(d.Channel) : QString::number(d.Channel + 1));
    FragmentStr->setValue(d.Fragments);
    TailFragmentStr->setValue(d.TailFragments);
    AdditionValueStr->setValue(d.Addition);
    EventThresholtValueStr->setValue(d.EventThreshold);
    SendEventSltr->setCurrentIndex(TExtParamsModel::ShownIndex(d.SendEvent, 2));
    BackgroundDetectSltr->setCurrentIndex(TExtParamsModel::ShownIndex(d.Background, 2));
    EventThresholtValueStr->setVisible(model_.EventThresholdVisible());
    EventThresholdLbl->setVisible(model_.EventThresholdVisible());
    RefreshIntervals();
    RefreshCalendar();
    RefreshLink();
    updating_ = false;
}

void TExtParamsDlg::RefreshSystem() {
    const auto& s = model_.Image().System;
    ProfNumStr->setValue(s.ProfNum);
    PunktNumStr->setValue(s.PunktNum);
    ExplosNumStr->setValue(s.ExplosNum);
    ChannelNumStr->setMaximum(std::max<int>(model_.ChannelMax(), s.ChannelNum));
    ChannelNumStr->setValue(s.ChannelNum);
    for (int k = 1; k <= 8; ++k) {
        ChannelFlag[size_t(k - 1)]->setChecked(model_.ChannelChecked(k));
        ChannelFlag[size_t(k - 1)]->setVisible(model_.ChannelVisible(k));
        ChannelLbl[size_t(k - 1)]->setVisible(model_.ChannelVisible(k));
    }
    SetItems(FreqStr, model_.RateList(), model_.RateIndex());
    BandLbl->setText(model_.BandText());
    SetItems(AmpChannelStr, model_.AmpChannelList(), model_.AmpChannelIndex());
    AmpChannelStr->setToolTip(model_.AmpChannelHint());
    SetItems(AmpStr, model_.GainList(), model_.GainIndex());
    AmpZelvo5RFlag->setChecked(model_.Zelvo5R());
    AmpZelvo5RFlag->setEnabled(model_.Zelvo5REnabled());
    OldSoftLbl->setText(model_.OldSoftFactorText());
    IntegrSltr->setCurrentIndex(TExtParamsModel::ShownIndex(s.Integr, 2));
    FilterSltr->setCurrentIndex(TExtParamsModel::ShownIndex(s.Filter, 2));
    MakeDeviceLogSltr->setCurrentIndex(TExtParamsModel::ShownIndex(s.MakeDeviceLog, 2));
    Make16BitRecordSltr->setCurrentIndex(TExtParamsModel::ShownIndex(s.Make16Bit, 2));
    Data16ShiftStr->setValue(s.Data16Shift);
    Data16ShiftStr->setVisible(model_.Data16ShiftVisible());
    Data16ShiftLbl->setVisible(model_.Data16ShiftVisible());
    PulseRecordLengthStr->setValue(s.PulseRecordLength);
    RecordSplittingStr->setValue(s.RecordSplitting);
    GenSetGPSSltr->setCurrentIndex(TExtParamsModel::ShownIndex(s.GenSetGPS, 2));
    if (!RegionIDStr->hasFocus()) RegionIDStr->setText(model_.RegionText());
    AutostartRecordSltr->setCurrentIndex(model_.AutostartIndex());
    SysCalibrationFlag->setChecked(s.Calibration != 0);
    SysCorrectionFlag->setChecked(s.Correction != 0);
    SysCalibrationDateStr->setText(model_.CalibrationDateText());
    SysCalibrationTimeStr->setText(model_.CalibrationTimeText());
    SysCorrectionDateStr->setText(model_.CorrectionDateText());
    SysCorrectionTimeStr->setText(model_.CorrectionTimeText());
    for (int g = 1; g <= 2; ++g) {
        CalibrGroupBox[size_t(g - 1)]->setVisible(model_.CalibrGroupVisible(g));
        CalibrGroupLbl[size_t(g - 1)]->setText(model_.CalibrGroupCaption(g));
        SysCalibrPolarGrp[size_t(g - 1)]->setCurrentIndex(model_.CalibrPolarity(g));
        SysCalibrTypeGrp[size_t(g - 1)]->setCurrentIndex(model_.CalibrType(g));
        SysCalibrationDevSltr[size_t(g - 1)]->setCurrentIndex(TExtParamsModel::ShownIndex(model_.CalibrSensor(g), 5));
    }
}

void TExtParamsDlg::RefreshIntervals() {
    for (int row = 0; row < kMaxTimeFreq; ++row) {
        const QStringList cells = model_.IntervalRow(row);
        for (int col = 0; col < 5; ++col) {
            auto* item = IntervalGrid->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                IntervalGrid->setItem(row, col, item);
            }
            item->setText(cells.value(col));
        }
    }
    IntervalGrid->selectRow(model_.IntervalIndex());
    const auto& r = model_.Image().TimeFreq[size_t(model_.IntervalIndex())];
    SetItems(SignalLengthSltr, model_.LengthList(), model_.LengthIndex());
    SamplesLbl->setText(model_.SamplesText());
    StartStr->setValue(r.Start);
    EndStr->setValue(r.End);
    ThresholdStr->setValue(r.Threshold);
    StartFreqLbl->setText(model_.LineFrequencyText(r.Start));
    EndFreqLbl->setText(model_.LineFrequencyText(r.End));
    AddIntervalBtn->setEnabled(model_.CanAddInterval());
    DeleteIntervalBtn->setEnabled(model_.CanDeleteInterval());
}

void TExtParamsDlg::RefreshCalendar() {
    const QStringList names = model_.AlarmList();
    if (AlarmList->count() != names.size()) {
        AlarmList->clear();
        AlarmList->addItems(names);
    } else {
        for (int i = 0; i < names.size(); ++i) AlarmList->item(i)->setText(names[i]);
    }
    AlarmList->setCurrentRow(model_.AlarmIndex());
    const auto& a = model_.Image().Alarms[size_t(model_.AlarmIndex())];
    SetItems(RecordModeSltr, model_.ModeList(), a.Mode);
    WorkStartDateStr->setText(model_.StartDateText());
    WorkStartTimeStr->setText(model_.StartTimeText());
    WorkCountStr->setValue(a.Count);
    WorkTimeLbl->setText(model_.WorkTimeLabel());
    WorkTimeLbl->setVisible(model_.WorkTimeVisible());
    const QString mask = model_.WorkTimeIsEndTime() ? kTimeMask : kDurationMask;
    if (WorkTimeStr->inputMask() != mask) WorkTimeStr->setInputMask(mask);
    WorkTimeStr->setText(model_.WorkTimeText());
    WorkTimeStr->setVisible(model_.WorkTimeVisible());
    WorkDateStr->setText(model_.WorkDateText());
    WorkDateStr->setVisible(model_.WorkDateVisible());
    IntervalTimeStr->setText(model_.IntervalText());
    for (QWidget* w : std::initializer_list<QWidget*>{WorkCountLbl, WorkCountStr, IntervalLbl, IntervalTimeStr})
        w->setVisible(model_.CountAndIntervalVisible());
    AddAlarmBtn->setEnabled(model_.CanAddAlarm());
    DeleteAlarmBtn->setEnabled(model_.CanDeleteAlarm());
    ClockLbl->setText(model_.ClockCaption());
}

void TExtParamsDlg::RefreshLink() {
    const auto& l = model_.Image().Link;
    GPRSUseSltr->setCurrentIndex(TExtParamsModel::ShownIndex(l.Mode, 3));
    GPRSModemStr->setText(ConfText(l.Modem));
    const std::pair<QLineEdit*, QString> texts[] = {
        {GPRSUserStr, ConfText(l.User)},         {GPRSPassStr, ConfText(l.Password)},
        {GPRSAPNStr, ConfText(l.APN)},           {ServerIPAddrStr1, ConfText(l.Server1)},
        {ServerIPAddrStr2, ConfText(l.Server2)}, {ServerIPAddrStr3, ConfText(l.Server3)},
        {LANGateIPAddrStr, ConfText(l.Gateway)}, {RSSIPAddrStr, model_.RSSAddress()}};
    for (const auto& [edit, text] : texts)
        if (edit->text() != text) edit->setText(text);
    for (QWidget* w : std::initializer_list<QWidget*>{GPRSModemLbl, GPRSModemStr, GPRSUserLbl, GPRSUserStr, GPRSPassLbl,
                                                      GPRSPassStr, GPRSAPNLbl, GPRSAPNStr})
        w->setVisible(model_.GPRSFieldsVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{ServerIPLbl1, ServerIPAddrStr1, ServerIPLbl2, ServerIPAddrStr2,
                                                      ServerIPLbl3, ServerIPAddrStr3, GatewayNoteLbl})
        w->setVisible(model_.ServerFieldsVisible());
    BackgroundFileTransferFlag->setVisible(model_.BackgroundVisible());
    BackgroundFileTransferFlag->setChecked(l.Background != 0);
    LANGateLbl->setVisible(model_.GatewayVisible());
    LANGateIPAddrStr->setVisible(model_.GatewayVisible());
    RSSIPAutoFlag->setChecked(model_.Dhcp());
    RSSIPAddrStr->setEnabled(model_.AddressEditable());
}

void TExtParamsDlg::ApplyRecorder(int recorder, const TRSSInfo& info) {
    model_.ApplyRecorder(recorder, info);
    // The recorder's retry interval; without a link layer it answers with a status code,
    // and the clock polls once a second then.
    const int wait = zlink::GetRSSWaitInterval(recorder);
    ClockTimer->setInterval(wait >= 1000 ? wait : 1000);
    Refresh();
}

void TExtParamsDlg::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ExtParamsError"));
    box.exec();
}

void TExtParamsDlg::OpenOnCreation(const QString& fileName) {
    try {
        model_.LoadFile(fileName);
    } catch (const records::EFilerError& e) {
        ShowError(QString::fromStdString(e.what()));
        model_.SetDefaults();
    }
}

QString TExtParamsDlg::ChooseFile(bool save, const QString& proposed) {
    if (Chooser()) return Chooser()(save, proposed);
    const QString filter = PText(ptFilter).replace(QLatin1Char('|'), QStringLiteral(" (")) + QLatin1Char(')');
    QFileDialog dlg(this, QString(), proposed, filter);
    dlg.setDefaultSuffix(QStringLiteral("cfg"));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

bool TExtParamsDlg::Write(const QString& name) {
    if (clockRequest_ && model_.Recorder() > 0) {
        zlink::TerminateRSSConnector(model_.Recorder(), false);
        clockRequest_ = false;
    }
    ClockTimer->stop();
    try {
        model_.WriteFile(name);
    } catch (const records::EFilerError& e) {
        ShowError(QString::fromStdString(e.what()));
        return false;
    }
    Refresh();  // the writer clears bad addresses in the image
    return true;
}

bool TExtParamsDlg::ToFile() {
    QString proposed = model_.FileName();
    if (proposed.isEmpty()) {
        const QString folder = app::GlbDlg() ? app::GlbDlg()->GetCurrentFolder() : QDir::currentPath() + QLatin1Char('/');
        proposed = folder + QStringLiteral("SYSTEM.cfg");
    }
    const QString name = ChooseFile(true, proposed);
    if (name.isEmpty()) return false;
    savedFileName_ = name;
    model_.SetFileName(name);
    return Write(name);
}

bool TExtParamsDlg::SaveClicked() {
    // A cancelled save dialog or a failed write keeps the editor and its edits.
    if (model_.SaveAction() == TSaveAction::WriteFile) return Write(model_.FileName());
    return ToFile();
}

void TExtParamsDlg::FromFile() {
    const QString folder = app::GlbDlg() ? app::GlbDlg()->GetCurrentFolder() : QDir::currentPath() + QLatin1Char('/');
    const QString name = ChooseFile(false, folder);
    if (name.isEmpty()) return;
    try {
        model_.LoadFile(name);
    } catch (const records::EFilerError& e) {
        ShowError(QString::fromStdString(e.what()));
    }
    Refresh();
}

void TExtParamsDlg::reject() {
    if (model_.CloseAction() == TCloseAction::AskToSave) {
        QMessageBox box(QMessageBox::Question, windowTitle(), PText(ptChanged),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("ExtParamsChanged"));
        const int r = box.exec();
        if (r == QMessageBox::Cancel) return;
        if (r == QMessageBox::Yes) {
            if (SaveClicked()) accept();
            return;
        }
    }
    QDialog::reject();
}

void TExtParamsDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ControlModifier)) {
        PageControl->setCurrentIndex((PageControl->currentIndex() + 1) % PageControl->count());
        return;
    }
    QDialog::keyPressEvent(e);
}

void TExtParamsDlg::TabChanged(int index) {
    if (index == 3) {
        if (!clockRequest_ && !model_.Saving()) {
            ClockTick();
            if (!clockRequest_) ClockTimer->start();
        }
    } else {
        ClockTimer->stop();
    }
}

void TExtParamsDlg::ClockTick() {
    if (!model_.HasRecorder()) {
        ClockStr->setText(records::DateTimeToText(Now()));
        return;
    }
    const int rss = model_.Recorder();
    int status = zlink::AskRSSConnectorStatus(rss, 0x25);
    if (status == 0) {
        std::weak_ptr<bool> alive = alive_;
        QPointer<TExtParamsDlg> self(this);
        status = zlink::AskRSSTime(rss, [alive, self](int, int, const zlink::TRSSAnswer& ans) {
            if (alive.lock() && self) self->ClockAnswer(ans);
        });
        if (status == 0) {
            ClockTimer->stop();
            clockRequest_ = true;
            return;
        }
    }
    ClockStr->setText(zlink::ConnectorStatusStr(rss, status));
}

void TExtParamsDlg::ClockAnswer(const zlink::TRSSAnswer& ans) {
    clockRequest_ = false;
    std::array<uint16_t, 8> clock{};
    if (ans.FAnsCode == 0 && zlink::GetRSSTime(model_.Recorder(), clock) == 0) {
        try {
            const records::TQDBTime t{clock[0], clock[1], clock[2], clock[3], clock[4], clock[5], clock[6]};
            ClockStr->setText(records::DateTimeToText(records::HeaderTimeToDateTime(t, 0, false)));
        } catch (const records::EConvertError&) {
        }
    }
    if (!model_.Saving()) ClockTimer->start();
}

bool ShowExtParamsDlg(const QString& fileName, const QString& caption, int recorder, const TRSSInfo* info,
                      QString* savedFileName) {
    TExtParamsDlg dlg(fileName);
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    if (app::IsValidDeviceNumber(recorder) && info) dlg.ApplyRecorder(recorder, *info);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (savedFileName) *savedFileName = dlg.SavedFileName();
    return ok;
}

bool ExecuteExtParams(const QString& fileName, const QString& caption, int recorder, const TRSSInfo* info) {
    return ShowExtParamsDlg(fileName, caption, recorder, info, nullptr);
}

}  // namespace pages
