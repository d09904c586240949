#include "monitor/camera_form.h"

#include "core/cmdline.h"
#include "core/trace.h"
#include "monitor/http_alarm.h"
#include "monitor/jpeg_image.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace monitor {

namespace {

TRSSCameraListForm* g_list = nullptr;
TCameraPower g_power;

void CameraTrace(const QString& line) {
    const int level = core::IsCmdLineParam(QStringLiteral("1")) ? 1 : -1;
    core::DebugWriteLn(core::DebugFile(), level, ("RSSCamera: " + MaskUrlCredentials(line)).toStdString());
}

QString CameraFolder() {
    app::TGlbDlg* d = app::GlbDlg();
    return d ? d->GetCameraFolder() : QString();
}

}  // namespace

TRSSCameraForm::TRSSCameraForm(int index, TCameraPower power, QWidget* parent)
    : QWidget(parent), index_(index), power_(std::move(power)) {
    {
        platform::RegistryKey reg(app::GetAppRegistryKey());
        sched_.cfg.Load(reg, index_);
    }
    reader_ = new TCameraReader(index_, CameraFolder(), this);
    reader_->Trace = CameraTrace;
    reader_->Now = [this] { return Now ? Now() : QDateTime::currentDateTime(); };
    connect(reader_, &TCameraReader::finished, this,
            [this](bool ok, const QString& file, const QString& error, const QString&) { Handled(ok, file, error); });

    auto* l = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    url_ = new QLineEdit;
    user_ = new QLineEdit;
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    auto* urlLbl = new QLabel(QStringLiteral("URL"));
    form->addRow(urlLbl, url_);
    form->addRow(QStringLiteral("User"), user_);
    form->addRow(QStringLiteral("Password"), password_);
    l->addLayout(form);
    hours_ = new QTableWidget(1, 24);
    hours_->verticalHeader()->hide();
    for (int h = 0; h < 24; ++h)
        hours_->setColumnWidth(h, 26);
    hours_->setFixedHeight(56);
    hours_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(hours_);
    auto* row = new QHBoxLayout;
    useSched_ = new QCheckBox(WatchText(wtCamScheduler));
    period_ = new QSpinBox;
    period_->setRange(1, 59);
    recorder_ = new QSpinBox;
    recorder_->setRange(0, 65499);
    mode_ = new QComboBox;
    mode_->addItems({WatchText(wtCamAlwaysOn), WatchText(wtCamByHours), WatchText(wtCamByQuery),
                     WatchText(wtCamAlwaysOff)});
    mode_->setToolTip(WatchText(wtCamPower));
    auto* refresh = new QPushButton(QStringLiteral("⟳"));
    refresh->setToolTip(WatchText(wtCamRefresh));
    row->addWidget(useSched_);
    row->addWidget(period_);
    row->addWidget(new QLabel(WatchText(wtCamMin)));
    row->addWidget(new QLabel(WatchText(wtCamSSR)));
    row->addWidget(recorder_);
    row->addWidget(mode_);
    row->addWidget(refresh);
    l->addLayout(row);
    status1_ = new QLabel;
    status2_ = new QLabel;
    l->addWidget(status1_);
    l->addWidget(status2_);
    auto* scroll = new QScrollArea;
    image_ = new QLabel;
    scroll->setWidget(image_);
    scroll->setWidgetResizable(true);
    l->addWidget(scroll, 1);
    ShowConfig();

    connect(hours_, &QTableWidget::cellClicked, this, [this](int, int c) {
        sched_.cfg.hours[static_cast<size_t>(c)] = !sched_.cfg.hours[static_cast<size_t>(c)];
        ShowConfig();
    });
    connect(refresh, &QPushButton::clicked, this, [this] {
        ReadFields();
        Scheduler(true);
    });
    connect(mode_, &QComboBox::activated, this, [this](int m) {
        if (m == cpAlwaysOff) {
            useSched_->setChecked(false);
            ReadFields();
            Scheduler(true);
        }
    });
}

TRSSCameraForm::~TRSSCameraForm() {
    ReadFields();
    platform::RegistryKey reg(app::GetAppRegistryKey());
    sched_.cfg.Save(reg, index_);
}

void TRSSCameraForm::ShowConfig() {
    const TCameraCredentials c = SplitCameraUrl(sched_.cfg.url);
    url_->setText(c.address);
    user_->setText(c.user);
    password_->setText(c.password);
    hours_->setHorizontalHeaderLabels([] {
        QStringList h;
        for (int i = 0; i < 24; ++i)
            h << QString::number(i);
        return h;
    }());
    for (int h = 0; h < 24; ++h) {
        auto* it = new QTableWidgetItem(sched_.cfg.hours[static_cast<size_t>(h)] ? QStringLiteral("X") : QStringLiteral(" "));
        it->setTextAlignment(Qt::AlignCenter);
        hours_->setItem(0, h, it);
    }
    useSched_->setChecked(sched_.cfg.useScheduler);
    period_->setValue(sched_.cfg.period);
    recorder_->setValue(sched_.cfg.recorder);
    mode_->setCurrentIndex(sched_.cfg.power);
}

void TRSSCameraForm::ReadFields() {
    sched_.cfg.url = JoinCameraUrl({url_->text().trimmed(), user_->text(), password_->text()});
    sched_.cfg.useScheduler = useSched_->isChecked();
    sched_.cfg.period = period_->value();
    sched_.cfg.recorder = recorder_->value();
    sched_.cfg.power = mode_->currentIndex();
}

void TRSSCameraForm::Apply(const TCameraStep& s) {
    if (!s.trace.isEmpty())
        CameraTrace(s.trace);
    if (!s.status1.isEmpty()) {
        status1_->setText(s.status1);
        status2_->clear();
    }
    if ((s.switchOn || s.switchOff) && power_.Switch)
        power_.Switch(sched_.cfg.recorder, s.switchOn);
    if (s.shoot) {
        status1_->setText(WatchText(wtCamAsk));
        status2_->clear();
        reader_->Fetch(sched_.cfg.url);
    }
}

void TRSSCameraForm::Scheduler(bool forced) {
    ReadFields();
    const bool pages = power_.PagesExist && power_.PagesExist();
    const bool found = pages && power_.PageFound && power_.PageFound(sched_.cfg.recorder);
    Apply(sched_.Run(Now ? Now() : QDateTime::currentDateTime(), forced, pages, found));
}

void TRSSCameraForm::ShowSwitchStatus(bool failed, const QString& text) {
    status2_->setText(text);
    sched_.SwitchReported(failed);
}

void TRSSCameraForm::Handled(bool ok, const QString& file, const QString& error) {
    if (ok) {
        CameraTrace(QStringLiteral("TRSSCameraReader.HandleGetFile: get image from %1").arg(sched_.cfg.url));
        QFile f(file);
        QString err;
        TJpegPicture pic;
        if (f.open(QIODevice::ReadOnly))
            pic = DecodeJpeg(f.readAll(), &err);
        else
            err = f.errorString();
        if (!pic.IsNull()) {
            QImage img(pic.rgb.data(), pic.width, pic.height, pic.width * 3, QImage::Format_RGB888);
            image_->setPixmap(QPixmap::fromImage(img.copy()));
            status2_->setText(WatchText(wtCamSuccess));
        } else {
            CameraTrace(QStringLiteral("TRSSCameraReader.HandleGetFile: camera %1 raises exception \"%2\"")
                            .arg(index_)
                            .arg(err));
            status2_->setText(err);
            QFile log(file + QStringLiteral("_2.log"));
            if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
                log.write(err.toUtf8() + "\r\n");
        }
    } else {
        status2_->setText(error);
    }
    const bool found = power_.PageFound && power_.PageFound(sched_.cfg.recorder);
    Apply(sched_.PictureHandled(found));
}

TRSSCameraListForm::TRSSCameraListForm(TCameraPower power, QWidget* parent)
    : QWidget(parent), power_(std::move(power)) {
    setWindowTitle(WatchText(wtCamCaption));
    setObjectName(QStringLiteral("RSSCameraListForm"));
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(WatchText(wtCamCount)));
    count_ = new QSpinBox;
    count_->setRange(0, 65536);
    count_->setKeyboardTracking(false);
    top->addWidget(count_);
    top->addStretch();
    l->addLayout(top);
    tabs_ = new QTabWidget;
    l->addWidget(tabs_, 1);
    platform::RegistryKey reg(app::GetAppRegistryKey());
    resize(reg.ReadInteger(QStringLiteral("Camera"), QStringLiteral("Width"), 700),
           reg.ReadInteger(QStringLiteral("Camera"), QStringLiteral("Height"), 560));
    SetCount(reg.ReadInteger(QStringLiteral("Camera"), QStringLiteral("Count"), 0));
    count_->setValue(Count());
    connect(count_, &QSpinBox::valueChanged, this, &TRSSCameraListForm::SetCount);
}

TRSSCameraListForm::~TRSSCameraListForm() {
    {
        platform::RegistryKey reg(app::GetAppRegistryKey());
        reg.WriteInteger(QStringLiteral("Camera"), QStringLiteral("Count"), Count());
        reg.WriteInteger(QStringLiteral("Camera"), QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Camera"), QStringLiteral("Height"), height());
    }
    SetCount(0);
}

void TRSSCameraListForm::SetCount(int n) {
    while (Count() < n) {
        auto* p = new TRSSCameraForm(Count(), power_);
        pages_.push_back(p);
        tabs_->addTab(p, QString::number(Count()));
    }
    while (Count() > n) {
        TRSSCameraForm* p = pages_.back();
        pages_.pop_back();
        tabs_->removeTab(tabs_->indexOf(p));
        delete p;
    }
}

void TRSSCameraListForm::RunSchedulers() {
    for (TRSSCameraForm* p : pages_)
        p->Scheduler(false);
}

int TRSSCameraListForm::ShowRecorder(int recorder, bool show) {
    setVisible(show);
    if (show)
        raise();
    for (int i = 0; i < Count(); ++i)
        if (Page(i)->Recorder() == recorder) {
            tabs_->setCurrentIndex(i);
            return i;
        }
    return -1;
}

TRSSCameraListForm* RSSCameraListForm() { return g_list; }

static TRSSCameraListForm* EnsureList() {
    if (!g_list)
        g_list = new TRSSCameraListForm(g_power);
    return g_list;
}

int ShowCameraList(int recorder, bool show) { return EnsureList()->ShowRecorder(recorder, show); }

void RunCameraSchedulers() { EnsureList()->RunSchedulers(); }

void ShowCameraSwitchStatus(int recorder, bool failed, const QString& text) {
    TRSSCameraListForm* l = EnsureList();
    const int i = l->ShowRecorder(recorder, l->isVisible());
    if (i >= 0)
        l->Page(i)->ShowSwitchStatus(failed, text);
}

void SetCameraPower(TCameraPower power) { g_power = std::move(power); }

void FreeRSSCameraListForm() {
    delete g_list;
    g_list = nullptr;
}

}  // namespace monitor
