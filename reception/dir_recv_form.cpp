#include "reception/dir_recv_form.h"

#include "reception/sweep_view.h"

#include "core/lang.h"
#include "core/threads.h"
#include "platform/registry.h"
#include "link/conn/conn_dispatch.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace reception {

namespace {
QPointer<TDirectRecvForm> gForm;
const char* kHeaders[dcCount] = {"SSR", "State", "Amplifiers", "Frequency", "Channels", "Losted", "File", "U", "Mode", ""};

QToolButton* Button(QWidget* parent, const QString& text, const QString& hint, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    return b;
}
}  // namespace

TDirectRecvForm::TDirectRecvForm(std::vector<TDirRecvInput> recorders, const QString& dataFolder, QWidget* parent)
    : QDialog(parent), link_(&context_) {
    QStringList names;
    for (const auto& r : recorders)
        names << QString::number(r.rss);
    setWindowTitle(QString("Direct view: SSR %1").arg(names.join(", ")));
    model_ = std::make_unique<TDirRecvModel>(link_, dataFolder.toStdString(), std::move(recorders));

    auto* top = new QHBoxLayout;
    pauseBtn_ = Button(this, "Pause", "Pause (F1)", true);
    stopBtn_ = Button(this, "Stop", "Stop (F2)", false);
    stepBtn_ = Button(this, "Step", "Step (F3)", false);
    writeBtn_ = Button(this, "Write", "Write files (F4)", true);
    catchBtn_ = Button(this, "Events", "Event monitor (F5)", true);
    catchBtn_->setEnabled(false);  // the group layer is off
    stepBtn_->setEnabled(false);
    splitting_ = new QSpinBox(this);
    splitting_->setRange(0, 1440);
    splitting_->setToolTip("File splitting, minutes");
    rssTime_ = new QCheckBox("Use SRR time as file name", this);
    // The history: a past interval replayed from every recorder, and the return to live.
    auto* histStart = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    histStart->setDisplayFormat("yyyy.MM.dd HH:mm:ss");
    histStart->setToolTip("Start (YYYY.MM.DD HH:MM:CC)");
    auto* histLength = new QSpinBox(this);
    histLength->setRange(1, 90 * 3600);
    histLength->setValue(60);
    histLength->setSuffix(" s");
    histLength->setToolTip("Length");
    auto* histRun = Button(this, "History", "Replay the interval", false);
    auto* histBack = Button(this, "Live", "Return from history", false);
    for (QWidget* w : std::initializer_list<QWidget*>{pauseBtn_, stopBtn_, stepBtn_, writeBtn_, catchBtn_, splitting_, rssTime_,
                                                      histStart, histLength, histRun, histBack})
        top->addWidget(w);
    connect(histRun, &QToolButton::clicked, this, [this, histStart, histLength] {
        const QDateTime t = histStart->dateTime();
        model_->RunHistory({static_cast<uint16_t>(t.date().year()), static_cast<uint16_t>(t.date().month()),
                            static_cast<uint16_t>(t.date().day()), static_cast<uint16_t>(t.time().hour()),
                            static_cast<uint16_t>(t.time().minute()), static_cast<uint16_t>(t.time().second()), 0},
                           histLength->value());
    });
    connect(histBack, &QToolButton::clicked, this, [this] { model_->RestoreHistory(); });
    top->addStretch();
    grid_ = new QTableWidget(static_cast<int>(model_->Rows().size()), dcCount, this);
    for (int c = 0; c < dcCount; ++c)
        grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(kHeaders[c]));
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setMaximumHeight(static_cast<int>((model_->Rows().size() + 1.5) * 22));
    sweep_ = new TSweepView(model_->Core(), this);
    sweep_->SetZoom(model_->State().zoom);
    model_->Core().EnableSweep(true);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(grid_);
    lay->addWidget(sweep_, 1);

    // "DirViewState" is shared with the direct view: read whole, own fields changed, written whole.
    {
        const QByteArray saved = platform::RegistryKey(core::kKeyZelvo).ReadBinary("", "DirViewState");
        TDirViewState st = DecodeDirViewState(reinterpret_cast<const uint8_t*>(saved.constData()), size_t(saved.size()));
        if (st.graphMask == 0)
            st.graphMask = 255;
        model_->SetState(st);
    }
    const TDirViewState st = model_->State();
    splitting_->setValue(st.splitting >= 0 && st.splitting <= 1440 ? st.splitting : 0);
    rssTime_->setChecked(st.rssTimeNames != 0);

    connect(pauseBtn_, &QToolButton::toggled, this, [this](bool on) {
        model_->SetPaused(on);
        stepBtn_->setEnabled(on);
    });
    connect(stepBtn_, &QToolButton::clicked, this, [this] { model_->StepOnce(); });
    connect(writeBtn_, &QToolButton::toggled, this, [this](bool on) { model_->SetWrite(on); });
    connect(splitting_, &QSpinBox::valueChanged, this, [this](int v) { model_->SetSplitting(v); });
    connect(rssTime_, &QCheckBox::toggled, this, [this](bool on) { model_->SetRenameByTime(on); });
    connect(stopBtn_, &QToolButton::clicked, this, [this] { model_->Stop(); });
    // The Channels column: while the write button is up, a click opens the channel menu.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col != dcChannels || writeBtn_->isChecked() || row < 0 || row >= static_cast<int>(model_->Rows().size()))
            return;
        const TDirRecvRow& r = model_->Rows()[static_cast<size_t>(row)];
        const int n = r.haveSys ? ChannelCount(r.sys) : 8;
        const QString cell = r.cells[dcChannels];
        const bool all = cell.isEmpty() || cell.contains('-');
        const uint8_t m = ChannelsFromText(cell, n);
        QMenu menu(this);
        QAction* a0 = menu.addAction(QString("1-%1").arg(n));
        a0->setCheckable(true);
        a0->setChecked(all);
        a0->setData(0);
        for (int c = 1; c <= 8; ++c) {
            QAction* a = menu.addAction(QString::number(c));
            a->setCheckable(true);
            a->setEnabled(!all && c <= n);
            a->setChecked(!all && c <= n && (m >> (c - 1) & 1));
            a->setData(c);
        }
        if (QAction* chosen = menu.exec(QCursor::pos()))
            model_->SetChannels(r.rss, ToggleChannelCell(cell, n, chosen->data().toInt()));
        Redraw();
    });
    auto* zoomIn = Button(this, "+", "F7", false);
    auto* zoomOut = Button(this, "-", "F8", false);
    top->insertWidget(5, zoomIn);
    top->insertWidget(6, zoomOut);
    connect(zoomIn, &QToolButton::clicked, this, [this] {
        sweep_->SetZoom(sweep_->Zoom() * 2);
        sweep_->update();
    });
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        sweep_->SetZoom(sweep_->Zoom() / 2);
        sweep_->update();
    });
    model_->closed = [this] { QTimer::singleShot(0, this, [this] { accept(); }); };
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        model_->Refresh();
        Redraw();
    });
    // The traces are repainted a few times a second from what has arrived.
    paint_ = new QTimer(this);
    connect(paint_, &QTimer::timeout, sweep_, qOverload<>(&QWidget::update));
    zlink::SetRSSDirectDataHandler([this](int rss, const zlink::TRSSMessage& m, uint32_t) {
        model_->OnBlock(rss, m.buf.data(), static_cast<size_t>(m.len));
    });
    gForm = this;
    Redraw();
    resize(1200, 800);
}

TDirectRecvForm::~TDirectRecvForm() {
    zlink::SetRSSDirectDataHandler({});
    Finish();
    platform::RegistryKey key(core::kKeyZelvo);
    const QByteArray saved = key.ReadBinary("", "DirViewState");
    TDirViewState st = DecodeDirViewState(reinterpret_cast<const uint8_t*>(saved.constData()), size_t(saved.size()));
    st.splitting = splitting_->value();
    st.zoom = static_cast<float>(sweep_->Zoom());
    st.rssTimeNames = rssTime_->isChecked() ? -1 : 0;
    if (st.graphMask == 0)
        st.graphMask = 255;
    uint8_t out[kDirViewStateLen];
    EncodeDirViewState(st, out);
    key.WriteBinary("", "DirViewState", QByteArray(reinterpret_cast<const char*>(out), int(sizeof out)));
}

void TDirectRecvForm::Finish() {
    if (finished_)
        return;
    finished_ = true;
    folder_ = model_->Finish();
}

bool TDirectRecvForm::event(QEvent* e) {
    // The main window's word that a TCP recorder has reconnected: start again from step 1.
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        if (static_cast<core::TWindowMessageEvent*>(e)->Msg() == core::WM_USER + 102 && shown_)
            model_->Resume();
        return true;
    }
    return QDialog::event(e);
}

void TDirectRecvForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    model_->SetSplitting(splitting_->value());
    model_->SetRenameByTime(rssTime_->isChecked());
    model_->Start();
    timer_->start(1000);
    paint_->start(250);
}

void TDirectRecvForm::closeEvent(QCloseEvent* e) {
    // The streams are stopped first; the window goes when the last recorder has answered.
    if (!model_->Stopping()) {
        model_->Stop();
        e->ignore();
        return;
    }
    Finish();
    QDialog::closeEvent(e);
}

void TDirectRecvForm::Redraw() {
    const auto& rows = model_->Rows();
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < dcCount; ++c) {
            QTableWidgetItem* it = grid_->item(static_cast<int>(r), c);
            if (!it) {
                it = new QTableWidgetItem;
                grid_->setItem(static_cast<int>(r), c, it);
            }
            if (it->text() != rows[r].cells[static_cast<size_t>(c)])
                it->setText(rows[r].cells[static_cast<size_t>(c)]);
        }
}

QString ExecuteDirectRecv(const std::vector<std::pair<QString, int>>& list) {
    if (list.empty() || gForm)
        return {};
    std::vector<TDirRecvInput> in;
    for (const auto& [text, obj] : list) {
        const int rss = app::StrToDeviceNumber(text);
        if (rss > 0)
            in.push_back({rss, QString(), (obj & 0xFFFF) != 0, obj >> 16});
    }
    if (in.empty())
        return {};
    QString data = app::GlbDlg() ? app::GlbDlg()->GetDataFolder() : QString();
    TDirectRecvForm form(std::move(in), data);
    form.exec();
    form.Finish();
    return form.Folder();
}

TDirectRecvForm* DirectRecvForm() { return gForm.data(); }

void DirRecvSetRSSConnected(int rss, bool connected) {
    if (gForm)
        gForm->Model().SetConnected(rss, connected);
}

}  // namespace reception
