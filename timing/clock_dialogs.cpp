#include "timing/clock_dialogs.h"

#include "settings/names_recorder.h"
#include "timing/gps_texts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace timing {

namespace {

QLabel* Named(const char* name) {
    auto* l = new QLabel;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* Btn(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// ---- GPS and SCD ------------------------------------------------------------------------------

TClockDlg::TClockDlg(int rss, QWidget* parent) : QDialog(parent) {
    GPSTexts();
    const bool scd = rss == app::kDeviceSCD;
    setObjectName(scd ? QStringLiteral("BPTVTimeDlg") : QStringLiteral("UUTVTimeDlg"));
    auto* top = new QVBoxLayout(this);
    auto* pc = new QGroupBox(GT(gtComputerTime));
    auto* pl = new QHBoxLayout(pc);
    intDate_ = Named("IntDateLbl");
    intTime_ = Named("IntTimeLbl");
    pl->addWidget(intDate_);
    pl->addWidget(intTime_);
    top->addWidget(pc);
    if (!scd) {
        auto* rg = new QGroupBox;
        rg->setObjectName(QStringLiteral("RSSDateTimeLbl"));
        auto* rl = new QHBoxLayout(rg);
        rssDate_ = Named("RSSDateLbl");
        rssTime_ = Named("RSSTimeLbl");
        rl->addWidget(rssDate_);
        rl->addWidget(rssTime_);
        top->addWidget(rg);
    }
    auto* dev = new QGroupBox(scd ? GT(gtSCDTime) : GT(gtGPSGroup));
    dev->setObjectName(QStringLiteral("DeviceTimeGrp"));
    auto* dl = new QGridLayout(dev);
    extDate_ = Named("ExtDateLbl");
    extTime_ = Named("ExtTimeLbl");
    error_ = Named("ErrorLbl");
    dl->addWidget(extDate_, 0, 0);
    dl->addWidget(extTime_, 0, 1);
    dl->addWidget(error_, 1, 0, 1, 2);
    if (!scd) {
        coord_ = Named("UUTVCoordLbl");
        dl->addWidget(coord_, 2, 0, 1, 2);
    }
    top->addWidget(dev);
    auto* sl = new QGridLayout;
    gpsStatus_ = Named(scd ? "BPTVStatusLbl" : "UUTVGPSStatusLbl");
    gpsError_ = Named(scd ? "BPTVErrorLbl" : "UUTVGPSErrorLbl");
    int row = 0;
    if (!scd) {
        setStatus_ = Named("UUTVSetTimeStatusLbl");
        sl->addWidget(new QLabel(GT(gtSSRStatus)), row, 0);
        sl->addWidget(setStatus_, row++, 1);
    }
    sl->addWidget(new QLabel(scd ? GT(gtSCDStatus) : GT(gtGPSStatus)), row, 0);
    sl->addWidget(gpsStatus_, row++, 1);
    sl->addWidget(new QLabel(scd ? GT(gtSCDError) : GT(gtGPSErrors)), row, 0);
    sl->addWidget(gpsError_, row++, 1);
    top->addLayout(sl);
    status_ = Named("StatusLbl");
    top->addWidget(status_);
    auto* bl = new QHBoxLayout;
    set_ = Btn(GT(gtSet), "SetTimeBtn");
    check_ = Btn(GT(gtCheck), "CheckTimeBtn");
    cancel_ = Btn(GT(gtBreak), "CancelBtn");
    ok_ = Btn(GT(gtClose), "OKBtn");
    for (QPushButton* b : {set_, check_, cancel_})
        bl->addWidget(b);
    bl->addStretch(1);
    bl->addWidget(ok_);
    top->addLayout(bl);

    if (scd) {
        setWindowTitle(GT(gtSCDCaption));
        scd_ = std::make_unique<TBPTVTimeDlgModel>();
        scd_->onChanged = [this] { Update(); };
        scd_->onError = [this](const QString& t) { QMessageBox::critical(this, windowTitle(), t); };
        scd_->onInfo = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
        connect(set_, &QPushButton::clicked, this, [this] { scd_->SetClick(false); });
        connect(check_, &QPushButton::clicked, this, [this] { scd_->SetClick(true); });
        connect(cancel_, &QPushButton::clicked, this, [this] { scd_->CancelClick(); });
    } else {
        setWindowTitle(GT(gtGPSDlgCaption));
        gps_ = std::make_unique<TUUTVTimeDlgModel>(rss);
        findChild<QGroupBox*>(QStringLiteral("RSSDateTimeLbl"))->setTitle(gps_->RSSTimeCaption());
        gps_->onChanged = [this] { Update(); };
        gps_->onError = [this](const QString& t) { QMessageBox::critical(this, windowTitle(), t); };
        gps_->onInfo = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
        gps_->onAsk = [this](const QString& q) {
            const auto b = QMessageBox::question(this, windowTitle(), q,
                                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            return b == QMessageBox::Yes ? 1 : b == QMessageBox::No ? 2 : 0;
        };
        connect(set_, &QPushButton::clicked, this, [this] { gps_->SetClick(false); });
        connect(check_, &QPushButton::clicked, this, [this] { gps_->SetClick(true); });
        connect(cancel_, &QPushButton::clicked, this, [this] { gps_->CancelClick(); });
    }
    connect(ok_, &QPushButton::clicked, this, [this] { close(); });
    Update();
}

TClockDlg::~TClockDlg() {
    if (gps_) {
        gps_->onChanged = nullptr;
        if (!closing_)
            gps_->Close();
    }
    if (scd_)
        scd_->onChanged = nullptr;
}

const TClockDlgView& TClockDlg::View() const { return gps_ ? gps_->View() : scd_->View(); }

void TClockDlg::Update() {
    const TClockDlgView& v = View();
    intDate_->setText(v.intDate);
    intTime_->setText(v.intTime);
    if (rssDate_) {
        rssDate_->setText(v.rssDate);
        rssTime_->setText(v.rssTime);
    }
    extDate_->setText(v.extDate);
    extTime_->setText(v.extTime);
    error_->setText(v.error);
    if (coord_)
        coord_->setText(v.coord);
    gpsStatus_->setText(v.gpsStatus);
    gpsError_->setText(v.gpsError);
    if (setStatus_)
        setStatus_->setText(v.setStatus);
    status_->setText(v.status);
    set_->setEnabled(v.setEnabled);
    check_->setEnabled(v.checkEnabled);
    cancel_->setEnabled(v.cancelEnabled);
    ok_->setEnabled(v.okEnabled);
}

void TClockDlg::closeEvent(QCloseEvent* e) {
    // The dialog's own close goes through reject(): the question is asked there, once. (A
    // reject() that called close() again was a no-op inside the close, and the dialog could
    // never be closed.)
    QDialog::closeEvent(e);
}

void TClockDlg::reject() {
    // Escape, the close button and the window's close box ask the same question.
    if (gps_ && !closing_) {
        if (!gps_->CloseQuery())
            return;
        closing_ = true;
        gps_->Close();
    }
    QDialog::reject();
}

bool ShowUUTVTimeDlg(int rss) {
    TClockDlg d(rss);
    d.exec();
    return d.GPS() && d.GPS()->Result();
}

void ShowBPTVTimeDlg() {
    TClockDlg d(app::kDeviceSCD);
    d.exec();
}

// ---- the minute pulse --------------------------------------------------------------------------

TTimeDlg::TTimeDlg(int rss, TPulseDlgOptions options, QWidget* parent)
    : QDialog(parent), model_(rss, std::move(options)) {
    setObjectName(QStringLiteral("TimeDlg"));
    setWindowTitle(model_.Caption());
    auto* top = new QVBoxLayout(this);
    auto* pc = new QHBoxLayout;
    intDate_ = Named("IntDateLbl");
    intTime_ = Named("IntTimeLbl");
    pc->addWidget(intDate_);
    pc->addWidget(intTime_);
    top->addLayout(pc);
    auto* in = new QGroupBox;
    in->setObjectName(QStringLiteral("IntTimeGrp"));
    auto* il = new QGridLayout(in);
    date_ = new QLineEdit;
    date_->setObjectName(QStringLiteral("IntDateStr"));
    date_->setInputMask(QStringLiteral("99/99/99;_"));
    time_ = new QLineEdit;
    time_->setObjectName(QStringLiteral("IntTimeStr"));
    time_->setInputMask(QStringLiteral("99:99;_"));
    now_ = Btn(QString(), "SetNowBtn");
    il->addWidget(date_, 0, 0);
    il->addWidget(time_, 0, 1);
    il->addWidget(now_, 0, 2);
    top->addWidget(in);
    auto* dev = new QGroupBox(model_.GroupCaption());
    dev->setObjectName(QStringLiteral("DeviceTimeGrp"));
    auto* dl = new QGridLayout(dev);
    extDate_ = Named("ExtDateLbl");
    extTime_ = Named("ExtTimeLbl");
    error_ = Named("ErrorLbl");
    dl->addWidget(extDate_, 0, 0);
    dl->addWidget(extTime_, 0, 1);
    dl->addWidget(error_, 1, 0, 1, 2);
    top->addWidget(dev);
    auto* bl = new QHBoxLayout;
    set_ = Btn(QString(), "SetTimeBtn");
    check_ = Btn(QString(), "CheckTimeBtn");
    cancel_ = Btn(QString(), "CancelBtn");
    ok_ = Btn(QString(), "OKBtn");
    for (QPushButton* b : {set_, check_, cancel_})
        bl->addWidget(b);
    bl->addStretch(1);
    bl->addWidget(ok_);
    top->addLayout(bl);
    status_ = new QLineEdit;
    status_->setObjectName(QStringLiteral("StatusStr"));
    status_->setReadOnly(true);
    top->addWidget(status_);
    using M = TTimeDlgModel;
    in->setTitle(model_.CaptionOf(M::pcTimeToSet));
    now_->setText(model_.CaptionOf(M::pcOnCurrent));
    set_->setText(model_.CaptionOf(M::pcSet));
    check_->setText(model_.CaptionOf(M::pcCheck));
    cancel_->setText(model_.CaptionOf(M::pcBreak));
    ok_->setText(model_.CaptionOf(M::pcClose));

    model_.onChanged = [this] { Update(); };
    model_.onError = [this](const QString& t) { QMessageBox::critical(this, windowTitle(), t); };
    model_.onInfo = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
    model_.onConfirm = [this](const QString& q) {
        return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    connect(date_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetDateText(t); });
    connect(time_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetTimeText(t); });
    connect(now_, &QPushButton::clicked, this, [this] { model_.SetNowClick(); });
    connect(set_, &QPushButton::clicked, this, [this] { model_.SetClick(); });
    connect(check_, &QPushButton::clicked, this, [this] { model_.CheckClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.CancelClick(); });
    connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
    Update();
}

TTimeDlg::~TTimeDlg() { model_.onChanged = nullptr; }

void TTimeDlg::Update() {
    intDate_->setText(model_.IntDate());
    intTime_->setText(model_.IntTime());
    extDate_->setText(model_.ExtDate());
    extTime_->setText(model_.ExtTime());
    error_->setText(model_.ErrorText());
    if (date_->text() != model_.DateText())
        date_->setText(model_.DateText());
    if (time_->text() != model_.TimeText())
        time_->setText(model_.TimeText());
    status_->setText(model_.Status());
    set_->setEnabled(model_.SetEnabled());
    check_->setEnabled(model_.CheckEnabled());
    cancel_->setEnabled(model_.CancelEnabled());
    ok_->setEnabled(model_.OKEnabled());
}

void TTimeDlg::done(int r) {
    model_.Close();
    QDialog::done(r);
}

int ExecuteTimeDlg(int rss) {
    if (!app::IsValidDeviceNumber(rss))
        return 0;
    TTimeDlg d(rss);
    d.exec();
    return d.Model().Result() ? 1 : 0;
}

}  // namespace timing
