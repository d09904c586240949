#include "link/conn/conn_window.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "link/conn/conn_scenario_form.h"
#include "link/conn/conn_serial_line_form.h"
#include "link/conn/conn_texts.h"
#include "link/conn/options_panel_form.h"
#include "link/transport/transport_host_window.h"

#include <QCloseEvent>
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
    if (core::IsCmdLineParam(QStringLiteral("Scenario"))) {
        scenario_ = new TScenarioPanel([this] { return ScenarioClient(); }, this);
        v->addWidget(scenario_);
        connect(scenario_, &TScenarioPanel::ExpandedChanged, this, [this, v](bool expanded) {
            // Expanded, the panel takes half of the window, which grows to 80 % of the screen.
            v->setStretchFactor(scenario_, expanded ? 1 : 0);
            if (!expanded)
                return;
            if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
                const QRect avail = s->availableGeometry();
                QRect g = geometry();
                g.setHeight(std::max(g.height(), static_cast<int>(std::lround(avail.height() * 0.8))));
                if (g.bottom() > avail.bottom())
                    g.moveBottom(avail.bottom());
                setGeometry(g);
            }
        });
    }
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
    const bool onLine = serialTab_ >= 0 && serialTab_ == pages_->currentIndex();
    // What was typed on the serial line's page survives the new pages.
    if (linePanel_ && !form_->SerialLine())
        lineOpts_ = linePanel_->Options();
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
    serialTab_ = -1;
    linePanel_ = nullptr;
    if (SerialLineSwitch()) {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        linePanel_ = new TSerialLinePanel(page);
        if (!lineOptsTaken_) {
            lineOpts_ = form_->SerialLineOptions();
            lineOptsTaken_ = true;
        }
        TRSSPageTransport* line = form_->SerialLine();
        linePanel_->SetOptions(line ? form_->SerialLineOptions() : lineOpts_);
        linePanel_->SetLocked(line != nullptr);
        v->addWidget(linePanel_);
        if (line) {
            auto* host = new TUDPDebugWinForm(line->Host(), page);
            v->addWidget(host, 1);
        } else {
            v->addStretch(1);
        }
        serialTab_ = pages_->addTab(page, line ? QString::fromStdString(core::Format(
                                                     SlText(slPageCaption).toStdString().c_str(),
                                                     form_->SerialLineOptions().port.name.c_str()))
                                               : QStringLiteral("-"));
    }
    pages_->setCurrentIndex(onLine ? serialTab_ : current);
    adapters_->setCurrentIndex(current / 2);
    syncing_ = false;
    UpdateButton();
}

void TRSSConnWindow::UpdateButton() {
    if (serialTab_ >= 0 && pages_->currentIndex() == serialTab_) {
        apply_->setText(QString::fromStdString(core::Format(CTextStd(ctButtonCaption).c_str(),
                                                            CTextStd(form_->SerialLine() ? ctNotUse : ctUse).c_str(),
                                                            SlText(slCaption).toStdString().c_str())));
        return;
    }
    apply_->setText(form_->ButtonCaption(pages_->currentIndex()));
}

bool TRSSConnWindow::ApplySerialLine() {
    if (form_->SerialLine()) {
        form_->StopSerialLine();
        return false;
    }
    if (linePanel_)
        lineOpts_ = linePanel_->Options();
    return form_->UseSerialLine(lineOpts_);
}

TClientDescription* TRSSConnWindow::ScenarioClient() const {
    const int page = pages_->currentIndex();
    if (page < 0 || page >= form_->PageCount() || (page & 1) == 0)
        return nullptr;
    TRSSPageTransport* t = form_->PageTransport(page);
    TUDPDebugWin* host = t ? t->Host() : nullptr;
    return host && host->GetClientCount() > 0 ? host->GetClient(host->GetClientCount() - 1) : nullptr;
}

void TRSSConnWindow::closeEvent(QCloseEvent* e) {
    if (scenario_)
        scenario_->Model().Stop();
    QWidget::closeEvent(e);
}

void TRSSConnWindow::TakeOptions(int page) {
    if (TRSSConnTools* t = Tools(page)) {
        const int tag = form_->PageOptions(page).RSSOldVerTag;
        form_->PageOptions(page) = t->State();
        form_->PageOptions(page).RSSOldVerTag = tag;
    }
}

void TRSSConnWindow::OnApply() {
    const int page = pages_->currentIndex();
    if (serialTab_ >= 0 && page == serialTab_) {
        ApplySerialLine();
        return;
    }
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
    if (index == serialTab_) {
        UpdateButton();
        return;
    }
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
