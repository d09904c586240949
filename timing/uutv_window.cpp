#include "timing/uutv_window.h"

#include "link/conn/conn_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace timing {

namespace {

QString Css(uint32_t colour) {
    if (colour == kDefaultColour)
        return QString();
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return QStringLiteral("color: rgb(%1,%2,%3)").arg(r).arg(g).arg(b);
}

QPointer<TUUTVMainForm> gForm;

}  // namespace

TUUTVMainForm::TUUTVMainForm(bool asDevice, TUUTVOptions options, QWidget* parent)
    : QDialog(parent), model_(asDevice, std::move(options)) {
    setObjectName(asDevice ? QStringLiteral("RSSAsUUTVMainForm") : QStringLiteral("UUTVMainForm"));
    auto* top = new QVBoxLayout(this);

    idGroup_ = new QGroupBox(UT(utIdGroup));
    auto* ig = new QGridLayout(idGroup_);
    devNum_ = new QComboBox;
    devNum_->setObjectName(QStringLiteral("DevNumBox"));
    devNum_->setEditable(true);
    // Digits only: other keys are discarded.
    devNum_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), devNum_));
    ip_ = new QLineEdit;
    ip_->setObjectName(QStringLiteral("EditUUTVIPAddr"));
    mask_ = new QLabel;
    mask_->setObjectName(QStringLiteral("SubnetMaskLbl"));
    version_ = new QLabel;
    version_->setObjectName(QStringLiteral("SWVerLbl"));
    ig->addWidget(new QLabel(UT(utDevNumber)), 0, 0);
    ig->addWidget(devNum_, 0, 1);
    ig->addWidget(new QLabel(UT(utDevIP)), 1, 0);
    ig->addWidget(ip_, 1, 1);
    ig->addWidget(new QLabel(UT(utMask)), 0, 2);
    ig->addWidget(mask_, 0, 3);
    ig->addWidget(new QLabel(UT(utVersion)), 1, 2);
    ig->addWidget(version_, 1, 3);
    auto button = [this](TUUTVControl c, TUUTVText t, const char* name) {
        auto* b = new QPushButton(UT(t));
        b->setObjectName(QString::fromLatin1(name));
        buttons_[c] = b;
        return b;
    };
    ig->addWidget(button(ucSearchBtn, utSearch, "SearchBtn"), 0, 4);
    ig->addWidget(button(ucConnectBtn, utConnect, "ConnectBtn"), 1, 4);
    top->addWidget(idGroup_);

    statusGroup_ = new QGroupBox(UT(utStatusGroup));
    statusGroup_->setObjectName(QStringLiteral("GroupBoxUUTVStatus"));
    auto* sg = new QGridLayout(statusGroup_);
    rtcDate_ = new QLabel;
    rtcTime_ = new QLabel;
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("LabelStatus"));
    status2_ = new QLabel;
    gpsTime_ = new QLabel;
    gpsTime_->setObjectName(QStringLiteral("LabelTime"));
    coord_ = new QLabel;
    sg->addWidget(new QLabel(UT(utDate)), 0, 0);
    sg->addWidget(rtcDate_, 0, 1);
    sg->addWidget(new QLabel(UT(utTime)), 1, 0);
    sg->addWidget(rtcTime_, 1, 1);
    sg->addWidget(new QLabel(UT(utGPSStatus)), 0, 2);
    sg->addWidget(status_, 0, 3);
    sg->addWidget(status2_, 1, 3);
    sg->addWidget(new QLabel(UT(utGPSTime)), 2, 2);
    sg->addWidget(gpsTime_, 2, 3);
    sg->addWidget(coord_, 0, 4, 3, 1);
    top->addWidget(statusGroup_);

    rssGroup_ = new QGroupBox(UT(utRSSGroup));
    auto* rg = new QGridLayout(rssGroup_);
    spin_ = new QSpinBox;
    spin_->setObjectName(QStringLiteral("SpinEditRSSQty"));
    spin_->setRange(1, model_.SpinMax());
    table_ = new QTableWidget(1, 4);
    table_->setObjectName(QStringLiteral("RSSTable"));
    table_->setHorizontalHeaderLabels({UT(utColNumber), UT(utColIP), UT(utColStatus), UT(utColError)});
    table_->verticalHeader()->hide();
    table_->setColumnWidth(0, 80);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    rg->addWidget(new QLabel(UT(utCount)), 0, 0);
    rg->addWidget(spin_, 0, 1);
    rg->addWidget(button(ucSearchRSSBtn, utSearchRSS, "SearchRSSBtn"), 0, 2);
    rg->addWidget(button(ucSendOptions, utSendList, "ButtonSendOptions"), 0, 3);
    rg->addWidget(table_, 1, 0, 1, 4);
    top->addWidget(rssGroup_, 1);

    info_ = new QLabel;
    top->addWidget(info_);
    auto* bl = new QHBoxLayout;
    bl->addWidget(button(ucSetTime, utSetTime, "ButtonSetTime"));
    bl->addWidget(button(ucTestTime, utCheckTime, "ButtonTestTime"));
    bl->addWidget(button(ucTransportBtn, utConnections, "TransportBtn"));
    bl->addWidget(button(ucEmulateBtn, utEmulate, "EmulateTimerBtn"));
    bl->addStretch(1);
    bl->addWidget(button(ucExit, utExit, "ButtonExit"));
    top->addLayout(bl);
    resize(720, 560);

    connect(buttons_[ucSearchBtn], &QPushButton::clicked, this, [this] { model_.SearchBtnClick(); });
    connect(buttons_[ucConnectBtn], &QPushButton::clicked, this, [this] { model_.ConnectBtnClick(); });
    connect(buttons_[ucSearchRSSBtn], &QPushButton::clicked, this, [this] { model_.SearchRSSBtnClick(); });
    connect(buttons_[ucSendOptions], &QPushButton::clicked, this, [this] { model_.ButtonSendOptionsClick(); });
    connect(buttons_[ucSetTime], &QPushButton::clicked, this, [this] { model_.ButtonSetTimeClick(); });
    connect(buttons_[ucTestTime], &QPushButton::clicked, this, [this] { model_.ButtonTestTimeClick(); });
    connect(buttons_[ucTransportBtn], &QPushButton::clicked, this, [] { zlink::ShowRSSConnForm(true); });
    connect(buttons_[ucEmulateBtn], &QPushButton::clicked, this, [this] { model_.SetCheckTimerTick(true); });
    connect(buttons_[ucExit], &QPushButton::clicked, this, [this] { close(); });
    connect(devNum_, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (!updating_)
            model_.SetDevNumText(t, true);
    });
    connect(devNum_, &QComboBox::activated, this, [this](int i) { model_.SelectDevice(i); });
    connect(ip_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetIPText(t); });
    connect(spin_, &QSpinBox::valueChanged, this, [this](int n) {
        if (!updating_)
            model_.SetRSSCount(n);
    });
    connect(table_, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!updating_ && table_->item(r, c))
            model_.SetCell(r + 1, c, table_->item(r, c)->text());
    });
    model_.onChanged = [this] { Update(); };
    model_.onMessage = [this](const QString& t) { QMessageBox::warning(this, windowTitle(), t); };
    model_.FormCreate();
    Update();
}

TUUTVMainForm::~TUUTVMainForm() {
    model_.onChanged = nullptr;
    model_.onMessage = nullptr;
}

QPushButton* TUUTVMainForm::Button(TUUTVControl c) const { return buttons_[c]; }

QWidget* TUUTVMainForm::Widget(TUUTVControl c) const {
    switch (c) {
        case ucForm: return nullptr;
        case ucIdGroup: return idGroup_;
        case ucStatusGroup: return statusGroup_;
        case ucRSSGroup: return rssGroup_;
        case ucDevNumBox: return devNum_;
        case ucIPEdit: return ip_;
        case ucSpin: return spin_;
        case ucTable: return table_;
        default: return buttons_[c];
    }
}

void TUUTVMainForm::Update() {
    updating_ = true;
    setWindowTitle(model_.Caption());
    for (int i = ucIdGroup; i < UUTVControlCount; ++i) {
        const auto c = TUUTVControl(i);
        if (QWidget* w = Widget(c)) {
            w->setEnabled(model_.Enabled(c) && model_.Enabled(ucForm));
            w->setVisible(model_.Shown(c));
        }
    }
    statusGroup_->setVisible(model_.StatusGroupVisible());
    if (devNum_->count() != int(model_.Devices().size()) || devNum_->currentText() != model_.DevNumText()) {
        devNum_->clear();
        for (const TDevInfo& d : model_.Devices())
            devNum_->addItem(QString::number(d.number));
        if (model_.SelectedDevice() >= 0)
            devNum_->setCurrentIndex(model_.SelectedDevice());
        devNum_->setEditText(model_.DevNumText());
    }
    if (ip_->text() != model_.IPText())
        ip_->setText(model_.IPText());
    mask_->setText(model_.MaskText());
    version_->setText(model_.VersionText());
    rtcDate_->setText(model_.RTCDate());
    rtcTime_->setText(model_.RTCTime());
    status_->setText(model_.LabelStatus().text);
    status_->setStyleSheet(Css(model_.LabelStatus().colour));
    status2_->setText(model_.LabelStatus2().text);
    status2_->setStyleSheet(Css(model_.LabelStatus2().colour));
    gpsTime_->setText(model_.LabelTime());
    coord_->setText(model_.LabelCoord());
    info_->setText(model_.InfoShown() ? UT(utLookFor) : QString());
    spin_->setMaximum(model_.SpinMax());
    spin_->setValue(model_.RSSCount());
    table_->setRowCount(model_.RowCount());
    for (int r = 1; r <= model_.RowCount(); ++r)
        for (int c = 0; c < 4; ++c) {
            const QString& t = model_.Row(r)[size_t(c)];
            QTableWidgetItem* it = table_->item(r - 1, c);
            if (!it)
                table_->setItem(r - 1, c, it = new QTableWidgetItem);
            if (it->text() != t)
                it->setText(t);
            if (c >= 2)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        }
    setCursor(model_.Enabled(ucForm) ? Qt::ArrowCursor : Qt::BusyCursor);
    updating_ = false;
}

int TUUTVMainForm::Execute(const QStringList& names) {
    model_.LoadRecorders(names);
    return exec();
}

void TUUTVMainForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    model_.SetVisible(true);
    model_.FormShow();
}

void TUUTVMainForm::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    model_.SetVisible(false);
}

void TUUTVMainForm::closeEvent(QCloseEvent* e) {
    model_.FormClose();
    QDialog::closeEvent(e);
}

TUUTVMainForm* GetUUTVMainForm() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (!gForm) {
        gForm = new TUUTVMainForm(false);
        return gForm.data();
    }
    gForm->Model().BindClient();
    return gForm.data();
}

void FreeUUTVMainForm() {
    if (gForm) {
        gForm->Model().FormClose();
        delete gForm.data();
    }
}

void DetectUUTV() {
    if (TUUTVMainForm* f = GetUUTVMainForm(); f && f->Model().EffectivelyEnabled(ucSearchBtn))
        f->Model().SearchBtnClick();
}

void RunRSSAsUUTV(int rss, const QStringList& others) {
    TUUTVMainForm form(true);
    const auto claim = ClaimRecorderClient(form.Model(), nullptr, rss, 0, 0);
    if (!claim)
        return;
    form.Execute(others);
    form.Model().FormClose();
    ReleaseRecorderClient(*claim);
}

}  // namespace timing
