#include "core/progress_forms.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/progress_texts.h"
#include "core/trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace core {

namespace {
QPointer<TLoaderForm> g_loader;
QPointer<QWidget> g_mainWindow;

int LoaderTraceLevel() {
    static const int level = [] {
        const int l = TraceLevelFor("2", 2);
        if (l >= 0 && !DebugFile())
            OpenDebugFile("Loader");
        return l;
    }();
    return level;
}
}  // namespace

TProgressForm::TProgressForm(QPoint pos, const QString& caption, int64_t max, QWidget* parentSheet)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(caption, max) {
    setObjectName(QString::fromStdString(Format("TProgressForm%8.8llx", static_cast<unsigned long long>(
                                                                             reinterpret_cast<uintptr_t>(this)))));
    setWindowTitle(caption);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    setFixedHeight(46);
    resize(369, 46);
    ProgressStatusLbl = new QLabel(this);
    ProgressStatusLbl->setGeometry(2, 0, 321, 14);
    ProgressIndicator = new QProgressBar(this);
    ProgressIndicator->setTextVisible(false);
    ProgressIndicator->setRange(0, static_cast<int>(std::min<int64_t>(state_.Maximum(), INT32_MAX)));
    ProgressIndicator->setGeometry(2, 16, 321, 12);
    ProgressValueLbl = new QLabel(this);
    ProgressValueLbl->setGeometry(2, 32, 160, 14);
    ProgressTimeLbl = new QLabel(this);
    ProgressTimeLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressTimeLbl->setGeometry(160, 32, 207, 14);
    CancelBtn = new QToolButton(this);
    CancelBtn->setText(QStringLiteral("X"));
    CancelBtn->setToolTip(ProgressTexts().Text(ptCancelHint));
    CancelBtn->setGeometry(327, 13, 18, 18);
    RetryBtn = new QToolButton(this);
    RetryBtn->setText(QStringLiteral(">"));
    RetryBtn->setToolTip(ProgressTexts().Text(ptContinueHint));
    RetryBtn->setGeometry(347, 13, 18, 18);
    RetryBtn->hide();
    connect(CancelBtn, &QToolButton::clicked, this, &TProgressForm::CancelBtnClick);

    if (parentSheet) {
        setWindowFlags(Qt::Widget);
        setParent(parentSheet);
        if (auto* l = qobject_cast<QVBoxLayout*>(parentSheet->layout()))
            l->insertWidget(l->count() - 1, this);  // above the closing stretch: creation order
        // Docked, the panel has no title bar: its top line names what it does.
        ProgressStatusLbl->setText(caption);
        show();
        parentSheet->show();
        // The sheet with the panel comes to the front, not the queue that may be showing.
        if (g_loader && parentSheet == g_loader->ProgressSheet) {
            QTabWidget* pages = g_loader->LoaderPageControl;
            pages->setTabVisible(pages->indexOf(parentSheet), true);
            pages->setCurrentWidget(parentSheet);
        }
    } else {
        const QScreen* s = QGuiApplication::primaryScreen();
        const QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
        if (pos.x() > 0 || pos.y() > 0)
            move(std::max(0, std::min(pos.x(), r.width() - width())), std::max(0, std::min(pos.y(), r.height() - height())));
        else
            move(r.center() - QPoint(width() / 2, height() / 2));
        show();
    }
    UpdateProgressLbl();
}

TProgressForm::~TProgressForm() {
    // Off the sheet: an empty sheet disappears with its last panel.
    QWidget* sheet = parentWidget();
    hide();
    setParent(nullptr);
    if (sheet && g_loader && sheet == g_loader->ProgressSheet)
        g_loader->PanelGone();
}

void TProgressForm::SetPosition(int64_t value) {
    state_.SetPosition(value);
    ProgressIndicator->setValue(static_cast<int>(std::min<int64_t>(state_.Position(), INT32_MAX)));
    UpdateProgressLbl();
}

void TProgressForm::SetBarMaximum(int64_t max) {
    state_.SetBarMaximum(max);
    ProgressIndicator->setRange(0, static_cast<int>(std::min<int64_t>(state_.Maximum(), INT32_MAX)));
    SetPosition(state_.Position());
}

void TProgressForm::StepIt() { SetPosition(state_.Position() + 1); }

void TProgressForm::UpdateProgressLbl() {
    state_.UpdateProgressLbl();
    ProgressValueLbl->setText(state_.ValueText());
    ProgressTimeLbl->setText(state_.TimeText());
    QPalette p = ProgressTimeLbl->palette();
    p.setColor(QPalette::WindowText, state_.TimeTextRed() ? QColor(255, 0, 0) : QColor(0, 0, 0));
    ProgressTimeLbl->setPalette(p);
}

void TProgressForm::CancelBtnClick() {
    QPalette p = CancelBtn->palette();
    p.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    CancelBtn->setPalette(p);
    state_.PressCancel();
}

void TProgressForm::CancelAndHide() {
    if (state_.CancelFlag() == 0)
        CancelBtnClick();
    hide();
}

intptr_t TProgressForm::MessageResult(uint32_t msg) const {
    if (msg == WM_PROGRESS_CANCELFLAG)
        return state_.CancelFlag();
    if (msg == WM_PROGRESS_CANCELCOUNT)
        return state_.CancelCount();
    return 0;
}

bool TProgressForm::event(QEvent* e) {
    if (e->type() == TWindowMessageEvent::EventType()) {
        auto* m = static_cast<TWindowMessageEvent*>(e);
        if (m->Msg() == WM_PROGRESS_SETPOS)
            SetPosition(m->LParam());
        else if (m->Msg() == WM_PROGRESS_STEPIT)
            StepIt();
        return true;
    }
    return QWidget::event(e);
}

void TProgressForm::closeEvent(QCloseEvent* e) {
    // The owner frees the panel; closing only cancels its operation.
    e->ignore();
    CancelAndHide();
}

TLoaderForm::TLoaderForm() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("LoaderForm"));
    setWindowTitle(ProgressTexts().Text(ptLoaderCaption));
    resize(480, 326);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    PauseBtn = new QToolButton(bar);
    PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    PauseBtn->setCheckable(true);
    PauseBtn->setText(ProgressTexts().Text(ptPause));
    PauseBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(PauseBtn);
    top->addWidget(bar);
    LoaderPageControl = new QTabWidget(this);
    ProgressSheet = new QWidget;
    ProgressSheet->setObjectName(QStringLiteral("ProgressSheet"));
    sheetLayout_ = new QVBoxLayout(ProgressSheet);
    sheetLayout_->setContentsMargins(0, 0, 0, 0);
    sheetLayout_->setSpacing(0);
    sheetLayout_->addStretch(1);
    QueueList = new QListWidget;
    QueueList->setObjectName(QStringLiteral("QueueList"));
    LoaderPageControl->addTab(ProgressSheet, ProgressTexts().Text(ptProgressSheet));
    LoaderPageControl->addTab(QueueList, ProgressTexts().Text(ptQueueSheet));
    top->addWidget(LoaderPageControl);
    queue_.TraceLevel = LoaderTraceLevel();
    QueueTimer = new QTimer(this);
    QueueTimer->setInterval(1000);
    connect(QueueTimer, &QTimer::timeout, this, [this] { QueueTimerTick(); });
    QueueTimer->start();
}

TLoaderForm::~TLoaderForm() {
    QueueTimer->stop();
    queue_.Clear();
    // Panels still on the sheet belong to their owners: take them off before the sheet goes.
    for (auto* p : ProgressSheet->findChildren<TProgressForm*>(Qt::FindDirectChildrenOnly)) {
        p->CancelAndHide();
        p->setParent(nullptr);
    }
}

int TLoaderForm::PanelCount() const {
    return static_cast<int>(ProgressSheet->findChildren<TProgressForm*>(Qt::FindDirectChildrenOnly).size());
}

void TLoaderForm::PanelGone() {
    if (PanelCount() == 0)
        LoaderPageControl->setTabVisible(LoaderPageControl->indexOf(ProgressSheet), false);
}

void TLoaderForm::AddQueueItem(const QString& name, TLoaderQueueItemPtr item) {
    queue_.Add(name, std::move(item));
    LoaderPageControl->setCurrentWidget(QueueList);
    SyncQueueList();
}

void TLoaderForm::SyncQueueList() {
    QueueList->clear();
    for (int i = 0; i < queue_.Count(); ++i)
        QueueList->addItem(queue_.Name(i));
}

TLoaderQueue::TTick TLoaderForm::QueueTimerTick() {
    if (isVisible() && queue_.Empty() && PanelCount() == 0)
        hide();
    const int modal = QApplication::activeModalWidget() ? 1 : 0;
    QueueTimer->stop();
    const TLoaderQueue::TTick r = queue_.Tick(modal, PauseBtn->isChecked());
    // The handler may have closed the window; the timer is restarted in any case.
    QueueTimer->start();
    SyncQueueList();
    return r;
}

void TLoaderForm::closeEvent(QCloseEvent* e) {
    for (auto* p : ProgressSheet->findChildren<TProgressForm*>(Qt::FindDirectChildrenOnly))
        p->CancelAndHide();
    e->accept();  // hides; the window and its queue live on
}

void CancelLoaderPanels() {
    if (TLoaderForm* f = LoaderForm())
        for (auto* p : f->ProgressSheet->findChildren<TProgressForm*>(Qt::FindDirectChildrenOnly))
            p->CancelAndHide();
}

QWidget* ShowLoaderForm() {
    if (!g_loader) {
        g_loader = new TLoaderForm;
        // Gone before the application object is; FreeLoaderForm does the same for programs
        // that end without leaving their event loop.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete g_loader.data(); });
    }
    TLoaderForm* f = g_loader;
    f->LoaderPageControl->setTabVisible(f->LoaderPageControl->indexOf(f->ProgressSheet), true);
    if (!g_mainWindow || !g_mainWindow->isMinimized()) {
        f->show();
        f->raise();
    }
    return f->ProgressSheet;
}

TLoaderForm* LoaderForm() { return g_loader; }

void SetLoaderMainWindow(QWidget* mainWindow) { g_mainWindow = mainWindow; }

void FreeLoaderForm() { delete g_loader.data(); }

void AddLoaderQueueItem(const QString& name, TLoaderQueueItemPtr item) {
    if (!g_loader)
        ShowLoaderForm();
    g_loader->AddQueueItem(name, std::move(item));
}

}  // namespace core
