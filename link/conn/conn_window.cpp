#include "link/conn/conn_window.h"

#include "link/conn/conn_texts.h"
#include "link/conn/options_panel_form.h"
#include "link/transport/transport_host_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zlink {
namespace {
QPointer<TRSSConnWindow> gWindow;
}

TRSSConnWindow::TRSSConnWindow(TRSSConnForm* form, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), form_(form) {
    setObjectName(QStringLiteral("RSSConnForm"));
    setWindowTitle(CText(ctCaption));
    auto* top = new QHBoxLayout;
    adapters_ = new QComboBox(this);
    apply_ = new QPushButton(this);
    refresh_ = new QPushButton(CText(ctRefresh), this);
    top->addWidget(adapters_, 1);
    top->addWidget(apply_);
    top->addWidget(refresh_);
    pages_ = new QTabWidget(this);
    pages_->setTabPosition(QTabWidget::South);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(pages_, 1);
    connect(apply_, &QPushButton::clicked, this, &TRSSConnWindow::OnApply);
    connect(refresh_, &QPushButton::clicked, this, &TRSSConnWindow::OnRefresh);
    connect(adapters_, &QComboBox::currentIndexChanged, this, &TRSSConnWindow::OnAdapterChanged);
    connect(pages_, &QTabWidget::currentChanged, this, &TRSSConnWindow::OnPageChanged);
    connect(form_, &TRSSConnForm::PagesChanged, this, &TRSSConnWindow::Rebuild);
    QSize screen(1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->availableSize();
    setGeometry(form_->LoadWindowRect(QRect(100, 100, 640, 420), screen));
    form_->SetWindowRectProvider([this] { return geometry(); });
    Rebuild();
}

TRSSConnWindow::~TRSSConnWindow() {
    form_->SetWindowRectProvider({});
    if (gWindow == this)
        gWindow = nullptr;
}

TRSSConnTools* TRSSConnWindow::Tools(int page) const {
    return page >= 0 && page < static_cast<int>(tools_.size()) ? tools_[static_cast<size_t>(page)] : nullptr;
}

void TRSSConnWindow::Rebuild() {
    syncing_ = true;
    const int current = form_->CurrentPage();
    while (pages_->count() > 0) {
        QWidget* w = pages_->widget(0);
        pages_->removeTab(0);
        delete w;
    }
    tools_.clear();
    hosts_.clear();
    adapters_->clear();
    for (int i = 0; i < form_->AdapterCount(); ++i)
        adapters_->addItem(form_->AdapterText(i));
    for (int p = 0; p < form_->PageCount(); ++p) {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        auto* tools = new TRSSConnTools(page);
        tools->SetState(form_->PageOptions(p));
        v->addWidget(tools);
        TUDPDebugWinForm* host = nullptr;
        if (TRSSPageTransport* t = form_->PageTransport(p)) {
            host = new TUDPDebugWinForm(t->Host(), page);
            v->addWidget(host, 1);
        } else {
            v->addStretch(1);
        }
        tools_.push_back(tools);
        hosts_.push_back(host);
        pages_->addTab(page, form_->PageCaption(p));
    }
    pages_->setCurrentIndex(current);
    adapters_->setCurrentIndex(current / 2);
    syncing_ = false;
    UpdateButton();
}

void TRSSConnWindow::UpdateButton() { apply_->setText(form_->ButtonCaption(pages_->currentIndex())); }

void TRSSConnWindow::TakeOptions(int page) {
    if (TRSSConnTools* t = Tools(page)) {
        const int tag = form_->PageOptions(page).RSSOldVerTag;
        form_->PageOptions(page) = t->State();
        form_->PageOptions(page).RSSOldVerTag = tag;
    }
}

void TRSSConnWindow::OnApply() {
    const int page = pages_->currentIndex();
    TakeOptions(page);
    form_->ApplyPage(page);
}

void TRSSConnWindow::OnRefresh() {
    refresh_->setEnabled(false);
    for (int p = 0; p < form_->PageCount(); ++p)
        TakeOptions(p);
    form_->RefreshAdapters();
    refresh_->setEnabled(true);
}

void TRSSConnWindow::OnAdapterChanged(int index) {
    if (syncing_ || index < 0)
        return;
    syncing_ = true;
    pages_->setCurrentIndex(2 * index);
    form_->SetCurrentPage(2 * index);
    syncing_ = false;
    UpdateButton();
}

void TRSSConnWindow::OnPageChanged(int index) {
    if (syncing_ || index < 0)
        return;
    syncing_ = true;
    adapters_->setCurrentIndex(index / 2);
    form_->SetCurrentPage(index);
    syncing_ = false;
    UpdateButton();
}

bool TRSSConnWindow::ShowConn(bool show) {
    if (!isVisible() || !show)
        setVisible(show);
    if (isVisible()) {
        raise();
        activateWindow();
    }
    return isVisible();
}

void TRSSConnWindow::SavePosition() { form_->SaveWindowRect(geometry()); }

void SetRSSConnWindow(TRSSConnWindow* window) { gWindow = window; }

bool ShowRSSConnForm(bool show) { return gWindow ? gWindow->ShowConn(show) : false; }

}  // namespace zlink
