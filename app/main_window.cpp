#include "app/main_window.h"

#include "app/about_box.h"
#include "app/file_monitor.h"
#include "app/main_texts.h"
#include "app/offscreen.h"
#include "app/pc_panel.h"
#include "app/glb_dlg_window.h"
#include "app/record_commands.h"
#include "app/rss_connector.h"
#include "app/rss_page_stub.h"
#include "app/startup.h"
#include "app/timeline_view.h"
#include "core/cmdline.h"
#include "core/dlg_forms.h"
#include "core/format.h"
#include "core/progress_forms.h"
#include "core/trace.h"
#include "link/cache/answer_cache.h"
#include "link/conn/conn_texts.h"
#include "link/conn/conn_window.h"
#include "link/rss/rss_command_layer.h"
#include "link/transfer/rss_filer.h"
#include "link/transport/port_ip.h"
#include "network/registry_link.h"
#include "platform/registry.h"
#include "records/header_text.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QPainter>

#include <cmath>

namespace app {

namespace {

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), 1, line); }
void Trace(const QString& line) { Trace(line.toStdString()); }
void Trace(const char* line) { Trace(std::string(line)); }
void StepTrace(const char* step) { Trace(std::string("TZelvo41Form.FormCreate: ") + step); }

const QString kLayout;  // the layout values live directly in the key
const QString kPos = QStringLiteral("WindowPos_");

QString T(size_t i) { return MainTexts()[i]; }

// The PC file list's column widths, in the list's column order.
const char* const kPCColumns[] = {"PCFile_ColWidth_File", "PCFile_ColWidth_Time", "PCFile_ColWidth_Length",
                                  "PCFile_ColWidth_Size"};

void SetPanelColour(QLabel* l, TStatusColour c) {
    switch (c) {
    case TStatusColour::Red:
        l->setStyleSheet(QStringLiteral("background: red"));
        break;
    case TStatusColour::Yellow:
        l->setStyleSheet(QStringLiteral("background: yellow"));
        break;
    case TStatusColour::Normal:
        l->setStyleSheet(QString());
        break;
    }
}

// The loader queue item of an announced file.
class TLoaderRSSQueueItem : public core::TLoaderStdQueueItem {
public:
    int RSSNum = 0;
    int Drive = 0;
    QString Dir;
    QString FileName;
    uint32_t FileSize = 0;  // as announced; shown only
};

// The recorder page control: a red line under the tabs of recorders with a transfer running,
// a cross over pages without drives, the active tab's caption bold.
class TRSSTabBar : public QTabBar {
public:
    std::function<bool(int)> transferRunning;
    std::function<bool(int)> noDrives;
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* e) override {
        QTabBar::paintEvent(e);
        QPainter p(this);
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            if (transferRunning && transferRunning(i))
                p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), Qt::red);
            if (noDrives && noDrives(i)) {
                p.setPen(QPen(palette().color(QPalette::WindowText), 1));
                const QRect in = r.adjusted(2, 2, -2, -2);
                p.drawLine(in.topLeft(), in.bottomRight());
                p.drawLine(in.topRight(), in.bottomLeft());
            }
        }
    }
};

class TRSSTabWidget : public QTabWidget {
public:
    explicit TRSSTabWidget(QWidget* parent) : QTabWidget(parent), bar(new TRSSTabBar(this)) { setTabBar(bar); }
    TRSSTabBar* bar;
};

}  // namespace

// ---- construction ----

TZelvo41Form::TZelvo41Form(bool controlMode, TMainOptions options, QWidget* parent)
    : QMainWindow(parent), model_(controlMode), opts_(std::move(options)) {
    setObjectName(QStringLiteral("TZelvo41Form"));
    clock_.start();
    if (!opts_.pageFactory)
        opts_.pageFactory = [](QWidget* parent) -> IRSSTabPage* { return new TRSSStubPage(parent); };
    if (opts_.registry) {
        registry_ = opts_.registry;
    } else {
        network::TRegistryOptions ro;
        // Known is what the operator configured: the static station table (a detected address
        // that the program noted for an announced number makes no stranger known).
        ro.configured = [](int rss) {
            const TGlbDlg* d = GlbDlg();
            return d && d->IsConfiguredStation(rss);
        };
        ro.nowMs = [this] { return NowMs(); };
        ownRegistry_ = std::make_unique<network::TRecorderRegistry>(std::move(ro));
        registry_ = ownRegistry_.get();
    }
    // The recorder network's events, as the registry's feed reports them.
    connect(registry_, &network::TRecorderRegistry::announced, this, &TZelvo41Form::DoOnTCPDeviceNum);
    connect(registry_, &network::TRecorderRegistry::addressReported, this, &TZelvo41Form::DoOnRSSAddress);
    connect(registry_, &network::TRecorderRegistry::fileAnnounced, this, &TZelvo41Form::DoOnRSSFileReady);
    connect(registry_, &network::TRecorderRegistry::linkChanged, this, &TZelvo41Form::OnRecorderLink);
    BuildControls();
    BuildMenus();
    setWindowTitle(model_.Caption());
}

TZelvo41Form::~TZelvo41Form() {
    FormClose();
    FormDestroy();
    // The PC panel goes while this window is still whole: its end releases the folder
    // monitor through this window, which as a plain widget freeing its children would be
    // half gone by then.
    delete panel_;
    panel_ = nullptr;
}

double TZelvo41Form::NowMs() const {
    return opts_.nowMs ? opts_.nowMs() : static_cast<double>(clock_.elapsed());
}

void TZelvo41Form::NotBuiltYet() { ShowNotAvailable(this); }

bool TZelvo41Form::Ask(const QString& text, bool defaultNo) {
    if (opts_.question)
        return opts_.question(text);
    if (Offscreen())
        return false;
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 defaultNo ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void TZelvo41Form::BuildControls() {
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    setCentralWidget(split_);

    // PC panel: disk panel (drives, folder tree, file filter), the file list and its
    // parameters grid.
    pcPanel_ = new QWidget(split_);
    pcPanel_->setObjectName(QStringLiteral("PCPanel"));
    auto* pcLayout = new QHBoxLayout(pcPanel_);
    pcLayout->setContentsMargins(0, 0, 0, 0);
    TPCPanelHost host;
    host.folderChosen = [this](const QString& f) { SetPCDir(f); };
    host.filterChanged = [this] { RefillPCFiles(); };
    host.suspendMonitor = [this](bool on) { SuspendFileMonitor(on); };
    host.openRecordFile = [this](const QString& path) { OpenRecordFile(path); };
    // The panel asks with its own box, whose default is No, unless a test answers.
    if (opts_.question)
        host.ask = opts_.question;
    // The panel is made before the recorder side: until that exists there is none to use.
    host.rssPanelVisible = [this] { return rssPanel_ && model_.ControlMode() && !rssPanel_->isHidden(); };
    host.recorderMenuEnabled = [this] { return ssrMenu_ && ssrMenu_->menuAction()->isVisible() && ssrMenu_->isEnabled(); };
    host.pages = [this] {
        std::vector<IRSSTabPage*> v;
        for (const PageEntry& e : pages_)
            v.push_back(e.page);
        return v;
    };
    host.activePage = [this] { return pageControl_ ? ActivePage() : nullptr; };
    host.activatePage = [this](IRSSTabPage* p) {
        if (PageEntry* e = EntryOf(p))
            pageControl_->setCurrentWidget(e->tab);
    };
    host.setup = [this] { FileSetup(); };
    host.exit = [this] { close(); };
    host.catalogueShown = [this] { return panel_->CatalogueShown(); };
    host.catalogueOpen = [this] { pcdb_->PCDBGraphDblClick(); };
    panel_ = new TPCPanel(std::move(host), &opts_.services, pcPanel_);
    pcLayout->addWidget(panel_);
    TPCDBSheetHost sheet;
    sheet.openRecordFile = [this](const QString& path) { OpenRecordFile(path); };
    if (opts_.services.showStringsGraph)
        sheet.openRecordSet = [this](const QString& caption, const QStringList& paths,
                                     const std::vector<int32_t>& points, const QStringList& names, double time) {
            QWidget* w = opts_.services.showStringsGraph(caption, paths, points, names, time);
            if (!w)
                return;
            w->setWindowIcon(QApplication::windowIcon());
            w->raise();
            QAction* a = viewMenu_->addAction(caption);
            a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(w)));
            const QPointer<QWidget> window(w);
            connect(a, &QAction::triggered, this, [window] {
                if (window) {
                    window->raise();
                    window->activateWindow();
                }
            });
            graphItems_.push_back(a);
        };
    sheet.showHeader = [this](const QStringList& lines) { panel_->ShowHeaderLines(lines); };
    sheet.closeGraphWindows = [this] {
        for (QAction* a : graphItems_)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("TQDBGraphForm") && top->windowTitle() == a->text())
                    top->close();
    };
    pcdb_ = new TPCDBSheet(std::move(sheet), panel_);
    panel_->SetCatalogueSheet(pcdb_, pcdb_->ToolActions());
    pcSplit_ = panel_->findChild<QSplitter*>(QStringLiteral("PCSplitter"));

    // Recorder panel.
    rssPanel_ = new QWidget(split_);
    rssPanel_->setObjectName(QStringLiteral("RSSPanel"));
    auto* rl = new QVBoxLayout(rssPanel_);
    rl->setContentsMargins(0, 0, 0, 0);
    rssTools_ = new QToolBar(rssPanel_);
    selector_ = new QComboBox(rssPanel_);
    selector_->setObjectName(QStringLiteral("RSSNumSltr"));
    selector_->setEditable(true);
    selector_->setInsertPolicy(QComboBox::NoInsert);
    selector_->setMinimumContentsLength(8);
    connect(selector_, &QComboBox::editTextChanged, this, [this](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            selector_->setEditText(up);
            return;
        }
        UpdateSSRMenu();
    });
    rssTools_->addWidget(selector_);
    tcpLabel_ = new QLabel(rssPanel_);
    auto* tabs = new TRSSTabWidget(rssPanel_);
    pageControl_ = tabs;
    pageControl_->setObjectName(QStringLiteral("RSSSelector"));
    tabs->bar->transferRunning = [this](int i) {
        core::TLoaderForm* lf = core::LoaderForm();
        if (!lf || !lf->isVisible() || lf->PanelCount() == 0)
            return false;
        const QString cap = pageControl_->tabText(i);
        for (auto* p : lf->findChildren<core::TProgressForm*>())
            if (p->isVisible() && p->ProgressStatusLbl && p->windowTitle().contains(cap))
                return true;
        return false;
    };
    tabs->bar->noDrives = [this](int i) {
        const PageEntry* e = EntryAt(i);
        return e && e->page->Drives().isEmpty();
    };
    connect(pageControl_, &QTabWidget::currentChanged, this, [this](int) {
        if (IRSSTabPage* p = ActivePage()) {
            intervalIndex_ = p->TimeFreqInt();
            if (intervalBtn_)
                intervalBtn_->setText(intervalIndex_ == 0 ? T(txAnyInterval) : QString::number(intervalIndex_));
        }
        if (intervalBtn_)
            intervalBtn_->setEnabled(PageCount() > 0);
        UpdateSSRMenu();
    });
    grids_ = new QStackedWidget(rssPanel_);
    paramGrid_ = new QTableWidget(0, 2, grids_);
    paramGrid_->setObjectName(QStringLiteral("RSSParamGrid"));
    addrGrid_ = new QTableWidget(1, 5, grids_);
    addrGrid_->setObjectName(QStringLiteral("RSSAddrGrid"));
    for (QTableWidget* g : {paramGrid_, addrGrid_}) {
        g->verticalHeader()->hide();
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    grids_->addWidget(paramGrid_);
    grids_->addWidget(addrGrid_);
    auto* vs = new QSplitter(Qt::Vertical, rssPanel_);
    vs->setChildrenCollapsible(false);
    rssSplit_ = vs;
    vs->addWidget(pageControl_);
    vs->addWidget(grids_);
    vs->setStretchFactor(0, 3);
    vs->setStretchFactor(1, 1);
    rl->addWidget(rssTools_);
    rl->addWidget(tcpLabel_);
    rl->addWidget(vs, 1);

    // Status bar: clock, hints, link quality.
    for (int i = 0; i < 3; ++i) {
        status_[i] = new QLabel(this);
        statusBar()->addWidget(status_[i], i == 1 ? 1 : 0);
    }
    hintTimer_ = new QTimer(this);
    hintTimer_->setSingleShot(true);
    connect(hintTimer_, &QTimer::timeout, status_[1], &QLabel::clear);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TZelvo41Form::RSSTimerTick);
}

QAction* TZelvo41Form::Action(const char* name) const {
    if (auto it = actions_.find(name); it != actions_.end())
        return it->second;
    QAction* a = findChild<QAction*>(QString::fromLatin1(name));
    if (a)
        actions_.emplace(name, a);
    return a;
}

void TZelvo41Form::BuildMenus() {
    auto add = [this](QMenu* m, const char* name, size_t caption, size_t hint, std::function<void()> fn) {
        QAction* a = m->addAction(T(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (hint != static_cast<size_t>(-1)) {
            a->setStatusTip(T(hint));
            a->setToolTip(T(hint));
        }
        if (fn)
            connect(a, &QAction::triggered, this, std::move(fn));
        return a;
    };
    constexpr size_t none = static_cast<size_t>(-1);

    fileMenu_ = menuBar()->addMenu(T(txMenuFile));
    fileMenu_->setObjectName(QStringLiteral("mmPCFile"));
    panel_->FillFileMenu(fileMenu_);

    ssrMenu_ = menuBar()->addMenu(T(txMenuSSR));
    ssrMenu_->setObjectName(QStringLiteral("RSSMenu"));
    add(ssrMenu_, "miConnect", txConnect, txConnectHint, [this] { Connect(TConnectSender::ConnectItem); });
    add(ssrMenu_, "miConnectAll", txConnectAll, txConnectAllHint, [this] { ConnectAll(TConnectSender::Other); });
    add(ssrMenu_, "miDisconnect", txDisconnect, txDisconnectHint, [this] { Disconnect(); });
    add(ssrMenu_, "miAuto06", txAuto06, txAuto06Hint, [this] {
        selector_->setEditText(QString());
        Connect(TConnectSender::Autoconnect06);
    });
    add(ssrMenu_, "miAuto41", txAuto41, txAuto41Hint, [this] { Autoconnect41(); });
    ssrMenu_->addSeparator()->setObjectName(QStringLiteral("miSep1"));
    QMenu* params = ssrMenu_->addMenu(T(txParameters));
    params->menuAction()->setObjectName(QStringLiteral("miParameters"));
    add(params, "miSetup", txSetup, txSetupHint, OnActivePage(&IRSSTabPage::OpenSystemCfg));
    add(params, "miApply", txApply, txApplyHint, OnActivePage(&IRSSTabPage::ApplySystemParams));
    add(ssrMenu_, "miOpenFile", txOpenRSSFile, txOpenRSSFileHint, OnActivePage(&IRSSTabPage::OpenSelectedFiles));
    add(ssrMenu_, "miCopyFile", txCopyFile, txCopyFileHint, [this] {
        if (IRSSTabPage* p = ActivePage())
            p->CopySelectedFilesFromRSS(pcDir_);
    });
    add(ssrMenu_, "miDeleteFile", txDeleteFile, txDeleteFileHint, [this] {
        if (IRSSTabPage* p = ActivePage(); p && Ask(T(txDeleteQuestion), true))
            p->DeleteSelectedFiles();
    });
    add(ssrMenu_, "miBackup", txBackup, txBackupHint, OnActivePage(&IRSSTabPage::BackupDrive));
    QAction* autoload = add(ssrMenu_, "miAutoload", txSSR, none, [this] {
        if (opts_.services.showAutoLoader) {
            QStringList l;
            for (int i = 0; i < selector_->count(); ++i)
                l << selector_->itemText(i);
            opts_.services.showAutoLoader(l);
        }
    });
    if (opts_.services.autoLoaderTitle) {
        const QString title = opts_.services.autoLoaderTitle();
        autoload->setText(title.section(QLatin1Char(' '), 0, 0));
        autoload->setStatusTip(title);
    }
    ssrMenu_->addSeparator()->setObjectName(QStringLiteral("miSep2"));
    add(ssrMenu_, "miTimeSetup", txTimeSetup, none, [this] {
        IRSSTabPage* p = ActivePage();
        if (!p)
            return;
        if (p->RSSNum() == kDeviceSCD) {
            if (!opts_.services.showBPTVTimeDlg)
                return NotBuiltYet();
            opts_.services.showBPTVTimeDlg();
        } else if (!opts_.services.executeTimeDlg) {
            NotBuiltYet();
        } else if (opts_.services.executeTimeDlg(p->RSSNum()) != 0) {
            p->RequestFileList();
        }
    });
    add(ssrMenu_, "miTimeGPS", txTimeGPS, none, [this] {
        if (!opts_.services.showUUTVTimeDlg)
            return NotBuiltYet();
        if (IRSSTabPage* p = ActivePage(); p && opts_.services.showUUTVTimeDlg(p->RSSNum()))
            p->RequestFileList();
    });
    QMenu* uutv = ssrMenu_->addMenu(T(txUUTV));
    uutv->menuAction()->setObjectName(QStringLiteral("miUUTV"));
    add(uutv, "miUUTVDetect", txUUTVDetect, txUUTVDetectHint, [this] {
        if (!opts_.services.detectUUTV)
            return NotBuiltYet();
        opts_.services.detectUUTV();
    });
    add(uutv, "miUUTVUse", txUUTVUse, txUUTVUseHint, [this] {
        if (!opts_.services.showUUTVWindow)
            return NotBuiltYet();
        QStringList l;
        for (int i = 0; i < PageCount(); ++i)
            l << DeviceNumberToStr(Page(i)->RSSNum());
        opts_.services.showUUTVWindow(l);
    });
    add(ssrMenu_, "miDirectView", txDirectView, txDirectViewHint, [this] {
        if (!opts_.services.showDirectView)
            return NotBuiltYet();
        IRSSTabPage* p = ActivePage();
        if (!p || !IsValidDeviceNumber(p->RSSNum()) || p->Drives().isEmpty())
            return;
        const QString folder = opts_.services.showDirectView(p->RSSNum());
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            {
                const QSignalBlocker b(panel_->FilterSelector());
                panel_->SetFilterIndex(panel_->FilterSelector()->count() - 1);  // all files
            }
            SetPCDir(folder);
        }
    });
    add(ssrMenu_, "miDirectRecord", txDirectRecord, txDirectRecordHint, [this] {
        if (!opts_.services.executeDirectRecv)
            return NotBuiltYet();
        DirectRecord();
    });
    QAction* rec = add(ssrMenu_, "miRecordMode", txRecordMode, txRecordModeHint, OnActivePage(&IRSSTabPage::NextModePage));
    rec->setCheckable(true);
    add(ssrMenu_, "miReset", txResetSSR, none, OnActivePage(&IRSSTabPage::ResetRSS));
    add(ssrMenu_, "miClearDrive", txClearDrive, txClearDriveHint, OnActivePage(&IRSSTabPage::ClearDrive));
    QMenu* cache = ssrMenu_->addMenu(T(txCache));
    cache->menuAction()->setObjectName(QStringLiteral("miCache"));
    // The answer cache of the active page's recorder: its drive list, the listing of its
    // current drive (the data directory when the page is in one), its cached files, or all.
    auto cached = [this](int what) {
        IRSSTabPage* p = ActivePage();
        if (!p)
            return;
        const int rss = p->RSSNum();
        const unsigned drive = StrToMediaNumber(p->CurrentDrive());
        const bool dataDir = !p->CurrentDir().isEmpty();
        switch (what) {
        case 0: zlink::ClearRSSDriveCache(rss); break;
        case 1: zlink::ClearRSSFileListCache(rss, drive, dataDir); break;
        case 2: zlink::ClearRSSCacheFiles(rss, drive, dataDir); break;
        default: zlink::ClearRSSCache(rss); break;
        }
    };
    add(cache, "miCacheDrives", txCacheDrives, none, [cached] { cached(0); });
    add(cache, "miCacheFileList", txCacheFileList, none, [cached] { cached(1); });
    add(cache, "miCacheFiles", txCacheFiles, none, [cached] { cached(2); });
    add(cache, "miCacheAll", txCacheAll, none, [cached] { cached(3); });
    connect(ssrMenu_, &QMenu::aboutToShow, this, &TZelvo41Form::UpdateSSRMenu);
    for (const char* n : {"miConnect", "miConnectAll", "miDisconnect", "miAuto41", "miDirectRecord"})
        rssTools_->addAction(Action(n));
    // The time-frequency interval of the active page: "Any" or 1 to 5.
    intervalBtn_ = new QToolButton(rssTools_);
    intervalBtn_->setObjectName(QStringLiteral("btnSelectExtTimeFreqInt"));
    intervalBtn_->setPopupMode(QToolButton::InstantPopup);
    auto* intervals = new QMenu(intervalBtn_);
    for (int i = 0; i <= 5; ++i) {
        QAction* a = intervals->addAction(i == 0 ? T(txAnyInterval) : QString::number(i));
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] {
            intervalIndex_ = i;
            intervalBtn_->setText(i == 0 ? T(txAnyInterval) : QString::number(i));
            if (IRSSTabPage* p = ActivePage())
                p->SetTimeFreqInt(i);
        });
    }
    intervalBtn_->setMenu(intervals);
    intervalBtn_->setText(T(txAnyInterval));
    intervalBtn_->setEnabled(false);
    rssTools_->addWidget(intervalBtn_);

    connMenu_ = menuBar()->addMenu(T(txMenuConnections));
    QAction* router = add(connMenu_, "miRouter", txRouter, txRouterHint, [this] {
        if (connWin_)
            connWin_->ShowConn(!connWin_->isVisible());
    });
    router->setCheckable(true);
    QAction* mak = add(connMenu_, "miMAK104", txMAK104, txMAK104Hint, {});
    connect(connMenu_, &QMenu::aboutToShow, this, [this, router, mak] {
        router->setEnabled(connWin_ != nullptr);
        router->setChecked(connWin_ && connWin_->isVisible());
        mak->setVisible(false);
        mak->setEnabled(false);
    });

    viewMenu_ = menuBar()->addMenu(T(txMenuView));
    QAction* pcp = add(viewMenu_, "miPCPanel", txViewPCPanel, none, [this] { ShowPCPanel(pcPanel_->isHidden()); });
    pcp->setCheckable(true);
    pcp->setChecked(true);
    auto* pcView = new QActionGroup(this);
    pcView->addAction(add(viewMenu_, "miPCFiles", txViewPCFiles, none, [this] { ShowCataloguePage(false); }))
        ->setCheckable(true);
    pcView->addAction(add(viewMenu_, "miDatabase", txViewDatabase, none, [this] { ShowCataloguePage(true); }))
        ->setCheckable(true);
    Action("miPCFiles")->setChecked(true);
    QAction* refresh = add(viewMenu_, "miRefreshTree", txViewRefreshTree, none, [this] { SetPCDir(pcDir_); });
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    viewMenu_->addSeparator();
    QAction* rssp = add(viewMenu_, "miSSRPanel", txViewSSRPanel, none, [this] {
        const bool show = !rssPanel_->isVisible();
        if (!show)
            pcPanelWidth_ = pcPanel_->width();
        rssPanel_->setVisible(show);
        Action("miFileParams")->setEnabled(show);
        Action("miIPAddr")->setEnabled(show);
        ssrMenu_->menuAction()->setVisible(show);
        connMenu_->menuAction()->setVisible(show);
        if (show && pcPanelWidth_ > 0)
            split_->setSizes({pcPanelWidth_, std::max(50, width() - pcPanelWidth_)});
    });
    rssp->setCheckable(true);
    rssp->setChecked(true);
    auto* gridView = new QActionGroup(this);
    gridView->addAction(add(viewMenu_, "miFileParams", txViewFileParams, none, [this] { grids_->setCurrentWidget(paramGrid_); }))
        ->setCheckable(true);
    gridView->addAction(add(viewMenu_, "miIPAddr", txViewIPAddr, none, [this] { grids_->setCurrentWidget(addrGrid_); }))
        ->setCheckable(true);
    Action("miFileParams")->setChecked(true);
    QAction* loading = add(viewMenu_, "miLoading", txViewLoading, none, [] {
        if (core::TLoaderForm* f = core::LoaderForm())
            f->setVisible(!f->isVisible());
    });
    loading->setCheckable(true);
    QMenu* msgs = viewMenu_->addMenu(T(txViewSSRMessages));
    msgs->menuAction()->setObjectName(QStringLiteral("miSSRMessages"));
    add(msgs, "miMsgOpen", txViewOpen, none, [this] {
        if (opts_.services.showAlarmWindow)
            opts_.services.showAlarmWindow(true);
    });
    add(msgs, "miMsgClose", txViewClose, none, [this] {
        if (opts_.services.showAlarmWindow)
            opts_.services.showAlarmWindow(false);
    });
    add(msgs, "miMsgRestore", txViewRestoreOnAlarm, none, [this] {
        if (opts_.services.setAlarmRestore)
            opts_.services.setAlarmRestore(Action("miMsgRestore")->isChecked());
    })->setCheckable(true);
    QMenu* alarms = viewMenu_->addMenu(T(txViewSSRAlarms));
    alarms->menuAction()->setObjectName(QStringLiteral("miSSRAlarms"));
    add(alarms, "miAlarmOpen", txViewOpen, none, [this] {
        if (opts_.services.showSuperAlarms)
            opts_.services.showSuperAlarms(true);
    });
    add(alarms, "miAlarmClose", txViewClose, none, [this] {
        if (opts_.services.showSuperAlarms)
            opts_.services.showSuperAlarms(false);
    });
    add(alarms, "miAlarmRestore", txViewRestoreOnAlarm, none, {})->setCheckable(true);
    add(viewMenu_, "miCamera", txViewCamera, none, [this] {
        if (opts_.services.showCameraList)
            opts_.services.showCameraList();
        else
            NotBuiltYet();
    });
    viewMenu_->addSeparator();
    add(viewMenu_, "miMap", txViewMap, none, [this] {
        if (opts_.services.showMap)
            opts_.services.showMap();
    });
    viewMenu_->addSeparator();
    connect(viewMenu_, &QMenu::aboutToShow, this, [this] {
        Action("miRefreshTree")->setEnabled(Action("miPCFiles")->isChecked());
        // The alarm window exists in control mode; the check mark mirrors its own choice.
        Action("miSSRMessages")->setEnabled(opts_.services.alarmWindowExists && opts_.services.alarmWindowExists());
        Action("miMsgRestore")->setChecked(opts_.services.alarmRestore && opts_.services.alarmRestore());
        // The indicator and the maps exist only while groups are used.
        const bool groups = GlbDlg() && GlbDlg()->UseRSSGrpFlag();
        Action("miSSRAlarms")->setEnabled(groups && opts_.services.showSuperAlarms != nullptr);
        core::TLoaderForm* lf = core::LoaderForm();
        Action("miLoading")->setEnabled(lf != nullptr);
        Action("miLoading")->setChecked(lf && lf->isVisible());
        Action("miCamera")->setEnabled(core::IsCmdLineParam(QStringLiteral("Camera")) ||
                                       core::IsCmdLineParam(QStringLiteral("Камера")));
        Action("miMap")->setEnabled(groups && opts_.services.showMap != nullptr);
        // Graph windows: one item each after the fixed items.
        std::vector<QAction*> keep;
        for (QAction* a : graphItems_) {
            // The entry keeps the window's address only, never to be followed: the window may
            // be gone.
            const quintptr w = a->data().value<quintptr>();
            bool alive = false;
            for (QWidget* top : QApplication::topLevelWidgets())
                alive = alive || reinterpret_cast<quintptr>(top) == w;
            if (alive)
                keep.push_back(a);
            else
                delete a;
        }
        graphItems_ = keep;
    });

    helpMenu_ = menuBar()->addMenu(T(txMenuHelp));
    // A new language is stored and takes effect at the next start.
    const auto language = [this](int code) {
        return [this, code] {
            const QString msg = model_.ChangeLanguage(code);
            if (!Offscreen())
                QMessageBox::information(this, windowTitle(), msg);
            QCoreApplication::exit(0);
        };
    };
    helpMenu_->addAction(QString::fromUtf8(kLangItemRussian), this, language(core::kLangRussian))
        ->setObjectName(QStringLiteral("miRussian"));
    helpMenu_->addAction(QString::fromUtf8(kLangItemEnglish), this, language(core::kLangEnglish))
        ->setObjectName(QStringLiteral("miEnglish"));
    helpMenu_->addSeparator();
    add(helpMenu_, "miAbout", txAbout, none, [this] {
        TRSSAboutBox box(ProgramFileVersion(), LoadedLibraryVersion(), this);
        box.exec();
    });
    for (auto [name, text] : {std::pair{"miWDNoSeconds", txWDNoSeconds}, {"miWDNoDirect", txWDNoDirect}, {"miWDTest", txWDTest}}) {
        QAction* a = add(helpMenu_, name, text, none, {});
        a->setCheckable(true);
        a->setVisible(false);
    }
    // Hints: one line for 2.5 s in the hint panel.
    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [this](QAction* a) {
            if (!a->statusTip().isEmpty())
                ShowHint(a->statusTip());
        });
}

// ---- FormCreate ----

void TZelvo41Form::FormCreate(const QStringList& args) {
    struct TCreatingFlag {
        std::atomic<bool>& f;
        ~TCreatingFlag() { f = false; }
    } flag{creating_};
    creating_ = true;
    StepTrace("Creating");

    // File types: ask until the user agrees once, then register again silently.
    if (IsQDBViewRegistered())
        RegisterQDBView();
    else if (Ask(T(txRegisterQuestion)))
        RegisterQDBView();
    StepTrace("RegisterQDBView");

    const QString caption = model_.ControlMode() ? ControlCaption() : ViewerCaption();
    setWindowTitle(caption);
    StepTrace("Caption");

    paramGrid_->setHorizontalHeaderLabels({T(txColName), T(txColValue)});
    panel_->SetTexts();
    // The recorder file's grid takes the captions of the PC panel's, as the layout below
    // takes their rows into account.
    QTableWidget* pcGrid = panel_->ParamsGrid();
    paramGrid_->setRowCount(pcGrid->rowCount());
    for (int i = 0; i < pcGrid->rowCount(); ++i)
        paramGrid_->setItem(i, 0, new QTableWidgetItem(pcGrid->item(i, 0) ? pcGrid->item(i, 0)->text() : QString()));
    addrGrid_->setHorizontalHeaderLabels({T(txColRecorder), T(txColIP), T(txColMask), T(txColLocked), T(txColSelected)});
    selector_->setToolTip(T(txSSR));
    StepTrace("Texts");

    // The PC panel's folder tree.
    panel_->DirModel()->setRootPath(QDir::rootPath());
    StepTrace("PCDirSltr");

    if (!GlbDlg()) {
        ownGlb_ = std::make_unique<TGlbDlg>();
        SetGlbDlg(ownGlb_.get());
    }
    StepTrace("GlbDlg");

    if (model_.ControlMode()) {
        if (!opts_.conn.configured)
            opts_.conn.configured = [](int rss) {
                const TGlbDlg* d = GlbDlg();
                return d && d->IsConfiguredStation(rss);
            };
        conn_ = std::make_unique<zlink::TRSSConnForm>(opts_.conn);
        layer_ = std::make_unique<zlink::TRSSCommandLayer>(*conn_);
        zlink::SetRecorderAddressLookup([](int rss) {
            TGlbDlg* d = GlbDlg();
            return d ? d->GetStationAddress(rss).toStdString() : std::string();
        });
        conn_->FormCreate();
        // The recorders' announcements, address reports, file announcements and TCP
        // connects reach this window through the registry; its refreshes wait for the end
        // of this creation.
        network::TRegistryLinkOptions lo;
        lo.held = [this] { return Creating(); };
        feed_ = std::make_unique<network::TRegistryLink>(*registry_, *conn_, layer_.get(), lo);
        if (!Offscreen() || opts_.showConnWindow) {
            connWin_ = std::make_unique<zlink::TRSSConnWindow>(conn_.get());
            zlink::SetRSSConnWindow(connWin_.get());
            if (opts_.showConnWindow)
                connWin_->ShowConn(true);
        }
        status_[2]->clear();
        StepTrace("RSSConnForm");
        if (opts_.services.createAlarmWindow)
            opts_.services.createAlarmWindow();
        StepTrace("RSSAlarmForm");
        SyncDoTCPConnect();
        StepTrace("SyncDoTCPConnect");
        if (GlbDlg() && GlbDlg()->UUTVAutoUse() && opts_.services.createUUTVWindow)
            opts_.services.createUUTVWindow();
        if (core::IsCmdLineParam(QStringLiteral("debugWD")))
            for (const char* n : {"miWDNoSeconds", "miWDNoDirect", "miWDTest"})
                Action(n)->setVisible(true);
        StepTrace("ControlMode");
    } else {
        rssPanel_->hide();
        Action("miPCPanel")->setEnabled(false);
        Action("miSSRPanel")->setEnabled(false);
        ssrMenu_->menuAction()->setVisible(false);
        connMenu_->menuAction()->setVisible(false);
        StepTrace("ViewerMode");
    }

    try {
        const QSize screen = screen_size_for_layout();
        ReadLayout(screen.width(), screen.height());
    } catch (const std::exception& e) {
        Trace(core::Format("TZelvo41Form.FormCreate exception %s when registry reading", e.what()));
        throw;
    }
    StepTrace("ReadLayout");

    grids_->setCurrentWidget(paramGrid_);
    StepTrace("Grids");

    if (opts_.startTimer)
        timer_->start();
    StepTrace("RSSTimer");

    // The command line.
    bool opened = false;
    if (!args.isEmpty()) {
        // Every file is tried before any error is shown: a box for one bad file would keep
        // the files after it waiting for the operator.
        const auto& hold = opts_.services.holdViewerErrors;
        if (hold)
            hold(true);
        QStringList failed;
        try {
            for (const QString& a : args) {
                const QFileInfo fi(a);
                if (!fi.isFile())
                    continue;
                if (GlbDlg())
                    GlbDlg()->GetCurrentFolder(fi.absolutePath());
                SetPCDir(fi.absolutePath());
                if (TZelvo41Model::IsRecordFile(a)) {
                    try {
                        OpenRecordFile(a);
                        opened = true;
                    } catch (const std::exception& e) {
                        failed << a + QStringLiteral(": ") + QString::fromUtf8(e.what());
                    }
                }
            }
        } catch (...) {
            if (hold)
                hold(false);
            SetPCDir(GlbDlg() ? GlbDlg()->GetCurrentFolder() : QDir::currentPath());
            throw;
        }
        if (hold)
            hold(false);
        for (const QString& f : failed)
            ShowException(f.toUtf8().constData(), false);
    }
    if (!opened)
        SetPCDir(GlbDlg() ? GlbDlg()->GetCurrentFolder() : QDir::currentPath());
    StepTrace("CommandLine");

    {
        const QSignalBlocker b(selector_);
        selector_->clear();
        if (GlbDlg()) {
            QStringList numbers;
            GlbDlg()->GetStationNumbers(numbers);
            selector_->addItems(numbers);
        }
        selector_->setEditText(QString());
    }
    UpdateSSRMenu();
    ApplyFileCommands(TFileCommands{});  // no file selected yet
    StepTrace("RSSNumSltr");

    if (opts_.startMonitor)
        StartFileMonitor(true);
    StepTrace("FileMonitor");

    // The watchdog and the restore after a restart: only while the watchdog link is active,
    // which it is only while recorder groups are in use. A restore state left in the shared
    // memory by an earlier run is never acted on otherwise.
    if (model_.ControlMode() && core::IsWDActive()) {
        QString line;
        for (const QString& a : core::CommandLineArgs())
            line += QLatin1Char(' ') + a;
        core::NotifyWD(0, 0, line);
    }
    StepTrace("NotifyWD");
    if (model_.ControlMode() && core::IsWDActive())
        StartRestore();
    StepTrace("Restore");
}

void TZelvo41Form::StartRestore() {
    const core::TWDSavedState st = core::ReadWDState();
    if (!st.saved)
        return;
    restoreState_ = st;
    int tcpSaved = 0, udpSaved = 0, tcpNow = 0, udpNow = 0;
    for (const core::TWDPage& p : st.pages)
        ++(p.tcp ? tcpSaved : udpSaved);
    for (const core::TWDPage& p : WDPages())
        if (p.rss != 0)
            ++(p.tcp ? tcpNow : udpNow);
    int delay = 1000;
    if (tcpNow < tcpSaved) {
        delay = 125000;
        restoreInfo_.reset(core::ShowInfoForm(QString::fromStdString(core::Format(MainTexts().Utf8(txRestoringTCP), tcpSaved))));
        restoreCount_ = tcpSaved - tcpNow;
    }
    if (udpNow < udpSaved) {
        Trace(core::Format("TZelvo41Form.FormCreate: запуск восстановления с задержкой %d", delay));
        restoreThread_ = core::DelayedCall(this, [this] {
            restoreThread_.reset();
            RestoreUDPConnections();
        }, delay);
    }
}

std::vector<core::TWDPage> TZelvo41Form::WDPages() const {
    std::vector<core::TWDPage> list;
    for (int i = 0; i < PageCount(); ++i) {
        const int rss = Page(i)->RSSNum();
        core::TWDPage p;
        p.index = i;
        if (IsValidDeviceNumber(rss)) {
            p.rss = static_cast<uint32_t>(rss);
            p.tcp = conn_ && conn_->GetTCPTransport(static_cast<uint32_t>(rss)) != nullptr;
        }
        list.push_back(p);
    }
    return list;
}

void TZelvo41Form::RestoreUDPConnections() {
    if (!model_.ControlMode() || !core::IsWDActive() || !restoreState_.saved)
        return;
    const core::TWDSavedState& st = restoreState_;
    const QString text = QString::fromStdString(core::Format(MainTexts().Utf8(txRestoringUDP), 0));
    if (!restoreInfo_)
        restoreInfo_.reset(core::ShowInfoForm(text));
    else
        restoreInfo_->InfoStr->setText(text);
    restoreSelector_.clear();
    for (int i = 0; i < selector_->count(); ++i)
        restoreSelector_ << selector_->itemText(i);
    restoreSelectorKept_ = true;
    {
        const QSignalBlocker b(selector_);
        selector_->clear();
        for (const core::TWDPage& p : st.pages)
            if (!p.tcp)
                selector_->addItem(DeviceNumberToStr(static_cast<int>(p.rss)));
    }
    ConnectAll(TConnectSender::Program);
}

// The screen the layout is read for.
QSize TZelvo41Form::screen_size_for_layout() const {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1280, 1024);
}

// ---- pages ----

IRSSTabPage* TZelvo41Form::Page(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].page : nullptr;
}

TZelvo41Form::PageEntry* TZelvo41Form::EntryAt(int tabIndex) {
    QWidget* tab = pageControl_->widget(tabIndex);
    for (PageEntry& e : pages_)
        if (tab && e.tab == tab)
            return &e;
    return nullptr;
}

TZelvo41Form::PageEntry* TZelvo41Form::EntryOf(const IRSSTabPage* page) {
    for (PageEntry& e : pages_)
        if (page && e.page == page)
            return &e;
    return nullptr;
}

std::function<void()> TZelvo41Form::OnActivePage(void (IRSSTabPage::*command)()) {
    return [this, command] {
        if (IRSSTabPage* p = ActivePage())
            (p->*command)();
    };
}

IRSSTabPage* TZelvo41Form::ActivePage() const {
    QWidget* tab = pageControl_->currentWidget();
    for (const PageEntry& e : pages_)
        if (tab && e.tab == tab)
            return e.page;
    return nullptr;
}

IRSSTabPage* TZelvo41Form::FindPage(int rss) const {
    return dynamic_cast<IRSSTabPage*>(registry_->PageOf(rss));
}

int TZelvo41Form::PageIndexOf(const IRSSTabPage* page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].page == page)
            return static_cast<int>(i);
    return -1;
}

int TZelvo41Form::SelectorIndexOf(const QString& text) const {
    for (int i = 0; i < selector_->count(); ++i)
        if (selector_->itemText(i) == text)
            return i;
    return -1;
}

IRSSTabPage* TZelvo41Form::CreatePage(int number) {
    auto* tab = new QWidget;
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(0, 0, 0, 0);
    IRSSTabPage* page = opts_.pageFactory(tab);
    l->addWidget(page->Widget());
    page->AttachRegistry(registry_);
    page->SetRSSNum(number);
    TRSSPageCallbacks cb;
    cb.onDiskListChange = [this](const QStringList& drives) {
        if (QAction* a = Action("miClearDrive"))
            a->setEnabled(!drives.isEmpty() && ActivePage() && ActivePage()->IsIdle());
        pageControl_->tabBar()->update();
    };
    cb.onFileListChange = [this] { OnFileSelect(QString(), false, false); };
    cb.onFileListLoaded = [this](bool hasCfg) { Action("miParameters")->setEnabled(hasCfg); };
    cb.onFileSelect = [this](const QString& name, bool openable, bool hasHeader) {
        OnFileSelect(name, openable, hasHeader);
    };
    cb.onIdleChange = [this](IRSSTabPage* p, bool idle) { OnPageIdle(p, idle); };
    cb.onRSSNumDetected = [](IRSSTabPage*, int) {};
    cb.onModeChange = [this](IRSSTabPage* p, bool record) { OnPageMode(p, record); };
    page->SetCallbacks(cb);
    page->SetTimeFreqInt(intervalIndex_);
    pages_.push_back({page, tab});
    const int idx = pageControl_->addTab(tab, page->Caption());
    pageControl_->setCurrentIndex(idx);
    Trace(core::Format("TZelvo41Form.CreatePage: страница РСС %s", page->Caption().toStdString().c_str()));
    return page;
}

void TZelvo41Form::Connect(TConnectSender sender) {
    const QString text = selector_->currentText().trimmed().toUpper();
    if ((sender == TConnectSender::ConnectButton || sender == TConnectSender::ConnectItem) && text.isEmpty()) {
        Autoconnect41();
        return;
    }
    if (!text.isEmpty()) {
        const int number = StrToDeviceNumber(text);
        if (!IsValidDeviceNumber(number)) {
            Trace("TZelvo41Form.Connect: не номер РСС: " + text);
            return;
        }
        if (sender == TConnectSender::Program && conn_) {
            zlink::TRSSAbstractTransport* t = conn_->GetTCPTransport(static_cast<uint32_t>(number));
            if (!t)
                t = conn_->GetUDPTransport(static_cast<uint32_t>(number));
            if (zlink::TRoutePtr r = t ? t->FindRSSTableItem(static_cast<uint32_t>(number)) : nullptr; r && GlbDlg())
                GlbDlg()->SetDynamicStationAddress(number, QString::fromStdString(zlink::IPv4Text(r->FIP)));
        }
        const int found = PageIndexOf(FindPage(number));
        if (found < 0) {
            IRSSTabPage* p = CreatePage(number);
            try {
                p->InitConnection(sender == TConnectSender::Program);
            } catch (...) {
                PageEntry* e = EntryOf(p);
                p->ClearCallbacks();
                QWidget* tab = e->tab;
                pages_.erase(pages_.begin() + PageIndexOf(p));
                delete tab;
                throw;
            }
        } else {
            pageControl_->setCurrentWidget(pages_[static_cast<size_t>(found)].tab);
            pages_[static_cast<size_t>(found)].page->InitConnection(sender == TConnectSender::Program);
        }
    } else {
        IRSSTabPage* p = FindPage(0);
        if (!p && conn_) {
            const uint32_t def = zlink::ParseIPv4(zlink::kDefaultRecorderAddr);
            for (const PageEntry& e : pages_)
                for (int pg = 1; !p && pg < conn_->PageCount(); pg += 2)
                    if (zlink::TRSSPageTransport* t = conn_->PageTransport(pg))
                        if (zlink::TRoutePtr r = t->FindRSSTableItem(static_cast<uint32_t>(e.page->RSSNum()));
                            r && r->FIP == def)
                            p = e.page;
        }
        if (!p)
            p = CreatePage(0);
        else
            pageControl_->setCurrentWidget(EntryOf(p)->tab);
        p->DetectRSSNumber();
    }
    if (!text.isEmpty() && SelectorIndexOf(text) < 0) {
        const QSignalBlocker b(selector_);
        selector_->addItem(text);
    }
    selector_->setEditText(QString());
    UpdateSSRMenu();
    core::SaveWDState();
}

void TZelvo41Form::ConnectAll(TConnectSender sender) {
    if (connector_ && connector_->Running())
        return;
    // The restore parameters come from the watchdog memory, which is in use only while
    // recorder groups are: a restart never asks for direct recording here.
    // A restore (no sender) takes the restore parameters the watchdog's memory keeps.
    std::array<int, 4> params{};
    if (sender == TConnectSender::Program && core::IsWDActive()) {
        const core::TWDSavedState st = restoreState_.saved ? restoreState_ : core::ReadWDState();
        std::copy(st.params.begin(), st.params.end(), params.begin());
    }
    TConnectorSteps s;
    s.itemCount = [this] { return selector_->count(); };
    s.askRSS = [this](int i) {
        const QString item = selector_->itemText(i);
        Trace(core::Format("TRSSConnector.AskRSS: восстановление UDP для %s (%d)", item.toStdString().c_str(), i));
        if (restoreInfo_)
            restoreInfo_->InfoStr->setText(QString::fromStdString(core::Format(MainTexts().Utf8(txRestoringUDP), i)));
        selector_->setEditText(item);
        Connect(TConnectSender::Program);
    };
    s.pageCount = [this] { return PageCount(); };
    s.pageReady = [this](int i) { return !Page(i) || Page(i)->IsIdle(); };
    s.restoreDirView = [this] { core::PostWindowMessage(this, WM_RESTORE_DIRVIEW, 0, 0); };
    s.finished = [this] {
        pageControl_->tabBar()->setEnabled(true);
        if (restoreSelectorKept_) {
            const QSignalBlocker b(selector_);
            selector_->clear();
            selector_->addItems(restoreSelector_);
            restoreSelector_.clear();
            restoreSelectorKept_ = false;
        }
        restoreInfo_.reset();
        restoreThread_.reset();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (connector_ && !connector_->Running())
                    connector_.reset();
            },
            Qt::QueuedConnection);
    };
    connector_ = std::make_unique<TRSSConnector>(std::move(s), params);
    // While the connector runs the operator cannot switch pages under it.
    pageControl_->tabBar()->setEnabled(false);
    connector_->Start();
}

void TZelvo41Form::Disconnect() {
    const int idx = pageControl_->currentIndex();
    PageEntry* e = EntryAt(idx);
    if (!e)
        return;
    IRSSTabPage* p = e->page;
    const int rss = p->RSSNum();
    // A request or transfer in flight ends first, and nothing the page started may call it
    // back once it is gone.
    if (!p->IsIdle()) {
        if (p->HasCancelHandler())
            p->CancelClick();
        if (layer_ && IsValidDeviceNumber(rss))
            layer_->TerminateRSSConnector(rss, false);
    }
    p->ClearCallbacks();
    QWidget* tab = e->tab;
    pages_.erase(pages_.begin() + PageIndexOf(p));
    pageControl_->removeTab(idx);
    delete tab;
    if (pageControl_->count() > 0)
        pageControl_->setCurrentIndex(idx > 0 ? idx - 1 : 0);
    intervalBtn_->setEnabled(!pages_.empty());
    UpdateSSRMenu();
    if (pages_.empty()) {
        ApplyFileCommands(TFileCommands{});
        paramGrid_->setRowCount(0);
    }
    core::SaveWDState();
}

void TZelvo41Form::DirectRecord() {
    std::vector<std::pair<QString, int>> list;
    for (const PageEntry& e : pages_)
        if (IsValidDeviceNumber(e.page->RSSNum()) && !e.page->Drives().isEmpty())
            list.emplace_back(e.page->Caption(), (e.page->AppMode() << 16) + 1);
    if (!list.empty() && opts_.services.executeDirectRecv)
        opts_.services.executeDirectRecv(list);
}

void TZelvo41Form::Autoconnect41() {
    addrPoll_.Start();
    addrGrid_->clearContents();
    addrGrid_->setRowCount(1);
    const int rc = layer_ ? zlink::AskRSSAddresses() : 1;
    Trace(core::Format("TZelvo41Form.Autoconnect41: опрос адресов, результат %d", rc));
    if (rc != 0) {
        addrPoll_.Stop();
        return;
    }
    Action("miAuto41")->setEnabled(false);
    rssPanel_->setEnabled(false);
    grids_->setCurrentWidget(addrGrid_);
    setCursor(Qt::WaitCursor);
}

bool TZelvo41Form::AutoconnectEnabled() const { return Action("miAuto41")->isEnabled(); }

TRSSPanelState TZelvo41Form::PanelState() const {
    TRSSPanelState s;
    s.selectorText = selector_->currentText().trimmed();
    s.selectorItems = selector_->count();
    s.pageCount = PageCount();
    s.addressPollRunning = addrPoll_.Running();
    s.hasConnWindow = conn_ != nullptr;
    s.connWindowVisible = connWin_ && connWin_->isVisible();
    s.pcPanelVisible = !pcPanel_->isHidden();
    if (IRSSTabPage* p = ActivePage()) {
        s.pageIdle = p->IsIdle();
        s.pageHasSystemCfg = p->HasSystemCfg();
        s.pageDriveCount = static_cast<int>(p->Drives().size());
        s.pageDirectMode = PageInDirectMode(p->RSSNum(), p->GetSelectedApp(), p->RunButtonDown());
        s.pageRecordMode = p->RecordMode();
    }
    return s;
}

void TZelvo41Form::UpdateSSRMenu() {
    const TRSSMenuEnabled e = RSSMenuState(PanelState());
    auto set = [this](const char* n, bool on) {
        if (QAction* a = Action(n))
            a->setEnabled(on);
    };
    set("miConnect", e.connect);
    set("miConnectAll", e.connectAll);
    set("miDisconnect", e.disconnect);
    set("miAuto06", e.autoconnect06);
    // A running poll keeps the item off until it ends.
    if (!addrPoll_.Running())
        set("miAuto41", e.autoconnect41);
    set("miParameters", e.parameters);
    set("miSetup", e.parameters);
    set("miApply", e.parameters);
    set("miBackup", e.backup);
    set("miAutoload", e.autoload);
    set("miTimeSetup", e.timeSetup);
    set("miTimeGPS", e.gpsTime);
    set("miUUTV", e.uutv);
    set("miDirectView", e.directView);
    set("miDirectRecord", e.directRecord);
    set("miRecordMode", e.recordMode);
    Action("miRecordMode")->setChecked(e.recordModeChecked);
    set("miReset", e.reset);
    set("miClearDrive", e.clearDrive);
    set("miCacheDrives", e.cacheDriveList);
    set("miCacheFileList", e.cacheFileList);
    set("miCacheFiles", e.cacheFile);
    set("miCacheAll", e.cacheAll);
    for (const char* n : {"miConnect", "miAuto06", "miAuto41", "miParameters", "miOpenFile", "miCopyFile",
                          "miDeleteFile", "miTimeSetup", "miTimeGPS", "miUUTV", "miDirectView", "miDirectRecord",
                          "miReset", "miClearDrive", "miSep1", "miSep2"})
        if (QAction* a = Action(n))
            a->setVisible(!e.recordModeHides);
    pageControl_->setContextMenuPolicy(e.recordModeHides ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    rssTools_->setEnabled(!e.recordModeHides && (!ActivePage() || ActivePage()->IsIdle()));
}

void TZelvo41Form::OnPageIdle(IRSSTabPage* page, bool idle) {
    if (page != ActivePage())
        return;
    const Qt::CursorShape c = idle ? Qt::ArrowCursor : Qt::WaitCursor;
    rssTools_->setCursor(c);
    selector_->setCursor(c);
    ssrMenu_->setEnabled(idle);
    UpdateSSRMenu();
    // A page that ends its work (a copy, a delete) lets its file commands be used again,
    // without another row being clicked.
    if (idle)
        OnFileSelect(QString(), false, false);
    panel_->PageIdleChanged();
}

void TZelvo41Form::OnPageMode(IRSSTabPage* page, bool) {
    if (page == ActivePage())
        UpdateSSRMenu();
}

void TZelvo41Form::OnFileSelect(const QString& name, bool openable, bool hasHeader) {
    IRSSTabPage* p = ActivePage();
    TFileSelection s;
    s.pageCount = PageCount();
    s.itemGiven = !name.isEmpty();
    s.pageHasFiles = p && p->HasFiles();
    s.pageIdle = !p || p->IsIdle();
    s.pcPanelVisible = !pcPanel_->isHidden();
    s.itemOpenable = openable;
    s.itemHasHeader = hasHeader;
    ApplyFileCommands(FileCommandState(s), name);
}

void TZelvo41Form::ApplyFileCommands(const TFileCommands& c, const QString& name) {
    Action("miCopyFile")->setEnabled(c.copy);
    Action("miDeleteFile")->setEnabled(c.del);
    if (!c.changed)
        return;
    Action("miOpenFile")->setEnabled(c.open);
    // The header the page read from the recorder for the selected record.
    QStringList lines;
    records::TQDBHeader h;
    if (IRSSTabPage* p = ActivePage(); c.showHeader && p && p->FileHeader(name, h))
        records::HeaderToStrings(h, &lines, false, false);
    ShowHeaderLines(paramGrid_, lines);
}

// ---- link events ----

void TZelvo41Form::SyncDoTCPConnect() {
    if (feed_)
        feed_->SyncLinks();
}

int TZelvo41Form::TCPConnectSyncRuns() const { return feed_ ? feed_->SyncRuns() : 0; }

void TZelvo41Form::OnRecorderLink(int rss, const network::TRecorderLink& link) {
    network::TRecorder* r = registry_->Find(rss);
    if (link.kind != network::TLinkKind::Tcp || !r || !r->Page())
        return;
    // The alarm indicator's line of a lost connection lives while the connection is down.
    if (r->AlarmLine() >= 0 && opts_.services.removeSuperAlarm)
        opts_.services.removeSuperAlarm(r->AlarmLine(), rss);
    registry_->SetAlarmLine(rss, -1);
    if (!link.command && opts_.services.addSuperAlarm)
        registry_->SetAlarmLine(rss, opts_.services.addSuperAlarm(
                                         QString::fromStdString(core::Format(MainTexts().Utf8(txTCPBroken),
                                                                             DeviceNumberToStr(rss).toStdString().c_str())),
                                         rss));
    if (opts_.services.dirRecvSetRSSConnected)
        opts_.services.dirRecvSetRSSConnected(rss, link.command);
    if (opts_.services.notifyStationState)
        opts_.services.notifyStationState(rss, link.command ? QStringLiteral("C+") : QStringLiteral("C-"), true);
}

void TZelvo41Form::CountRestore(IRSSTabPage* p) {
    if (!restoreInfo_ || !p)
        return;
    Trace(core::Format("TZelvo41Form.DoOnTCPDeviceNum: восстановление TCP для %s (%d)",
                       p->Caption().toStdString().c_str(), restoreCount_));
    --restoreCount_;
    restoreInfo_->InfoStr->setText(QString::fromStdString(core::Format(MainTexts().Utf8(txRestoringTCP), restoreCount_)));
    if (restoreCount_ <= 0) {
        Trace("TZelvo41Form.DoOnTCPDeviceNum: уничтожение окна восстановления");
        restoreInfo_.reset();
        if (restoreThread_) {
            // The wait ends now: the UDP restore starts at once rather than never.
            Trace("TZelvo41Form.DoOnTCPDeviceNum: прерывание ожидания начала восстановления");
            restoreThread_->Cancel();
            restoreThread_.reset();
            QMetaObject::invokeMethod(this, [this] { RestoreUDPConnections(); }, Qt::QueuedConnection);
        }
    }
}

void TZelvo41Form::DoOnTCPDeviceNum(int rss, bool resume) {
    if (!IsValidDeviceNumber(rss)) {
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("TZelvo41Form.DoOnTCPDeviceNum: недопустимый номер РСС %d, страница не открыта",
                                        rss),
                           true, true);
        return;
    }
    // The feed has already lit the page, and ended its waiting operation on a resume.
    IRSSTabPage* page = FindPage(rss);
    if (page && !resume)
        return;
    selector_->setEditText(DeviceNumberToStr(rss));
    if (page) {
        QObject* w = opts_.services.directRecvWindow ? opts_.services.directRecvWindow() : nullptr;
        if (!w && opts_.services.directViewWindow)
            w = opts_.services.directViewWindow();
        if (w)
            core::PostWindowMessage(w, WM_DIRRECV_RESUME, 0, 0);
        else
            core::PostWindowMessage(this, WM_RSS_CONNECT, 0, 0);
        return;
    }
    Connect(TConnectSender::Program);
    if (opts_.services.dirRecvSetRSSConnected)
        opts_.services.dirRecvSetRSSConnected(rss, true);
    CountRestore(FindPage(rss));
}

void TZelvo41Form::DoOnRSSAddress(const network::TAddressReport& r) {
    const QString rt = DeviceNumberToStr(r.rss);
    QString line = QStringLiteral("%1: %2 (%3)").arg(rt, r.ip, r.mask);
    if (r.locked)
        line += QStringLiteral(", X");
    if (opts_.services.addLogEvent)
        opts_.services.addLogEvent(line, false);
    else
        zlink::AddLogEvent(line, false);
    int row = -1;
    for (int i = 0; i < addrGrid_->rowCount() && row < 0; ++i)
        if (addrGrid_->item(i, 0) && addrGrid_->item(i, 0)->text() == rt)
            row = i;
    if (row < 0) {
        const int last = addrGrid_->rowCount() - 1;
        if (last >= 0 && (!addrGrid_->item(last, 0) || addrGrid_->item(last, 0)->text().isEmpty())) {
            row = last;
        } else {
            row = addrGrid_->rowCount();
            addrGrid_->setRowCount(row + 1);
        }
    }
    const QString cells[5] = {rt, r.ip, r.mask, r.locked ? QStringLiteral("X") : QString(), QString()};
    for (int c = 0; c < 5; ++c)
        addrGrid_->setItem(row, c, new QTableWidgetItem(cells[c]));
    if (opts_.services.netSetupOpen && opts_.services.netSetupOpen())
        core::PostWindowMessage(this, WM_ADDR_NOREPLY, 0, 0);
    else if (addrPoll_.Running())  // a stray report outside a poll opens no dialog
        addrPoll_.Reply(NowMs());
}

void TZelvo41Form::OnAddressCollected() {
    rssPanel_->setEnabled(true);
    unsetCursor();
    addrPoll_.Stop();
    if (GlbDlg())
        GlbDlg()->ClearDynamicStations();
    std::vector<QStringList> rows;
    for (int i = 0; i < addrGrid_->rowCount(); ++i) {
        QStringList r;
        for (int c = 0; c < 5; ++c)
            r << (addrGrid_->item(i, c) ? addrGrid_->item(i, c)->text() : QString());
        rows.push_back(r);
    }
    bool changed = false;
    const bool connectNow = opts_.services.executeNetSetup && opts_.services.executeNetSetup(rows, changed);
    if (changed) {
        Autoconnect41();
        return;
    }
    for (int i = 0; i < static_cast<int>(rows.size()) && i < addrGrid_->rowCount(); ++i)
        for (int c = 0; c < 5 && c < rows[static_cast<size_t>(i)].size(); ++c)
            addrGrid_->setItem(i, c, new QTableWidgetItem(rows[static_cast<size_t>(i)][c]));
    if (GlbDlg())
        GlbDlg()->SetDynamicStations(rows);
    if (connectNow) {
        ShowSettingsDialog();
        ConnectAll(TConnectSender::Other);
    }
    Action("miAuto41")->setEnabled(true);
}

void TZelvo41Form::OnAddressNoReply(bool noReply) {
    rssPanel_->setEnabled(true);
    unsetCursor();
    addrPoll_.Stop();
    if (opts_.services.abortNetSetup)
        opts_.services.abortNetSetup();
    if (!noReply || !conn_) {
        Action("miAuto41")->setEnabled(true);
        return;
    }
    const int adapter = conn_->CurrentPage() / 2;
    const QString name = conn_->AdapterText(adapter);
    if (!Ask(QString::fromStdString(core::Format(MainTexts().Utf8(txNoAddressReply), name.toStdString().c_str())))) {
        Action("miAuto41")->setEnabled(true);
        return;
    }
    QStringList items;
    for (int i = 0; i < conn_->AdapterCount(); ++i)
        items << conn_->AdapterText(i);
    int index = adapter;
    const int mr = Offscreen() ? core::mrCancel : core::QueryFromList(T(txSubnetSelection), T(txSelectAdapter), &items, index);
    if (mr == core::mrOk && index >= 0) {
        if (conn_->UseAdapterUDP(index) == index) {
            Autoconnect41();
            return;
        }
        const QString err = QStringLiteral("%1 (%2)").arg(T(txWrongSubnet)).arg(index);
        Trace(err);
        if (!Offscreen())
            QMessageBox::critical(this, windowTitle(), err);
    }
    Action("miAuto41")->setEnabled(true);
}

void TZelvo41Form::RestoreDirView() {
    Trace("TZelvo41Form.RSS_RestoreDirView: восстановление прямой записи");
    if (restoreInfo_)
        restoreInfo_->InfoStr->setText(T(txRestoringDirect));
    DirectRecord();
}

// ---- announced files ----

void TZelvo41Form::DoOnRSSFileReady(const network::TAnnouncedFile& f) {
    // The feed has let through plain 8.3 names only.
    const int rss = f.rss;
    const QString path = AnnouncedPath(DeviceNumberToStr(rss), MediaNumberToStr(static_cast<unsigned>(f.drive)), f.dir,
                                       f.name);
    IRSSTabPage* page = FindPage(rss);
    network::TRecorder* r = registry_->Find(rss);
    if (page && r && !r->BroughtForward()) {
        pageControl_->setCurrentWidget(EntryOf(page)->tab);
        r->SetBroughtForward();
    }
    const QString label = page ? AnnouncedLabel(path, page->RSSTime(), T(txSSR))
                               : AnnouncedLabel(path, QDateTime::currentDateTime(), T(txLocal));
    core::ShowLoaderForm();
    auto item = std::make_shared<TLoaderRSSQueueItem>();
    item->RSSNum = rss;
    item->Drive = f.drive;
    item->Dir = f.dir;
    item->FileName = f.name;
    item->FileSize = f.size;
    QPointer<TZelvo41Form> self(this);
    item->OnHandle = [self](const QString& name, const core::TLoaderQueueItemPtr& it) {
        return self ? self->LoaderQueueHandler(name, it) : false;
    };
    core::AddLoaderQueueItem(label, item);
    Trace(core::Format("TZelvo41Form.DoOnRSSFileReady: add queue item %s, fs=%d (%s 0x%8.8x)",
                       label.toStdString().c_str(), static_cast<int>(f.size), f.overTcp ? "TCP" : "UDP", 0u));
}

bool TZelvo41Form::LoaderQueueHandler(const QString&, const core::TLoaderQueueItemPtr& item) {
    const auto* it = dynamic_cast<const TLoaderRSSQueueItem*>(item.get());
    if (!it) {
        Trace("TZelvo41Form.LoaderQueueHandler: exits when AItemObj is nil");
        return true;
    }
    const std::string rt = DeviceNumberToStr(it->RSSNum).toStdString();
    IRSSTabPage* p = FindPage(it->RSSNum);
    if (!p) {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: exits when %s page is nil", rt.c_str()));
        return false;
    }
    int st = layer_ ? layer_->AskRSSConnectorStatus(it->RSSNum, 74) : 1;
    if (st != 0 || !p->IsIdle()) {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: exits when busy: Connector Status=%s, ControlEnabled=%d",
                           zlink::ConnectorStatusStr(it->RSSNum, st).toStdString().c_str(), p->IsIdle() ? 1 : 0));
        return false;
    }
    const std::string drive = MediaNumberToStr(static_cast<unsigned>(it->Drive)).toStdString();
    if (!p->ChangeDir(it->Drive, it->Dir)) {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: in %s drive %s or dir %s mismatch. Changing drive and dir",
                           rt.c_str(), drive.c_str(), it->Dir.toStdString().c_str()));
        return false;
    }
    int64_t held = 0;
    const std::string file = it->FileName.toStdString();
    if (p->FindFileItem(it->FileName, &held)) {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: in %s file item %s exists, fs=%d", rt.c_str(),
                           file.c_str(), static_cast<int>(held)));
        p->AddFileItem(it->FileName, it->FileSize);
    } else {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: %s add new file item %s, fs=%d", rt.c_str(), file.c_str(),
                           static_cast<int>(it->FileSize)));
        if (!p->AddFileItem(it->FileName, it->FileSize)) {
            Trace(core::Format("TZelvo41Form.LoaderQueueHandler: exits when CreateFileItem for %s in %s returns nil",
                               file.c_str(), rt.c_str()));
            return false;
        }
    }
    st = layer_ ? layer_->AskRSSConnectorStatus(it->RSSNum, 20) : 1;
    if (st != 0 || !p->IsIdle()) {
        Trace(core::Format("TZelvo41Form.LoaderQueueHandler: exits when AskRSSConnectorStatus returns %s, "
                           "ControlEnabled=%d",
                           zlink::ConnectorStatusStr(it->RSSNum, st).toStdString().c_str(), p->IsIdle() ? 1 : 0));
        return false;
    }
    // The local copy stays until the new one is complete: the page's copy writes beside it
    // under a temporary name and replaces it only at the end.
    p->CopyFileFromRSS(GetRSSDestDir(it->RSSNum, false), it->Drive, it->FileName, it->Dir);
    registry_->TakeFile(it->RSSNum, it->FileName);
    Trace(core::Format("TZelvo41Form.LoaderQueueHandler: start copy %s from %s://%s/%s, fs=%d", file.c_str(), rt.c_str(),
                       drive.c_str(), it->Dir.toStdString().c_str(), static_cast<int>(it->FileSize)));
    return true;
}

QString TZelvo41Form::GetRSSDestDir(int rss, bool useGroupFolder) const {
    if (useGroupFolder && GlbDlg()) {
        QString group, kind;
        if (GlbDlg()->FindStationGroupByNumber(rss, group, nullptr, kind)) {
            const QString part = SafePathComponent(group);
            if (!part.isEmpty()) {
                const QString dir = GlbDlg()->GetDataFolder() + part + QLatin1Char('/');
                QDir().mkpath(dir);
                return dir;
            }
        }
    }
    return pcDir_;
}

// ---- timer ----

void TZelvo41Form::RSSTimerTick() {
    status_[0]->setText(QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
    if (QAction* a = Action("miWDNoSeconds"); !(a && a->isVisible() && a->isChecked()))
        core::NotifyWD(0, 1, core::WDTimeText(QDateTime::currentDateTime()));
    const uint32_t n = core::GetExceptionCount();
    if (n == 0) {
        status_[0]->setToolTip(QString());
    } else {
        const QLocale loc;
        auto text = [&loc](const QDateTime& t) {
            return loc.toString(t.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
                   loc.toString(t.time(), QLocale::LongFormat);
        };
        status_[0]->setToolTip(QString::fromStdString(
            core::Format(MainTexts().Utf8(txExceptions), static_cast<int>(n),
                         text(core::GetFirstExceptionTime()).toStdString().c_str(),
                         text(core::GetLastExceptionTime()).toStdString().c_str())));
    }
    SetPanelColour(status_[0], ExceptionColour(n));
    const double now = NowMs();
    registry_->Tick();
    if (!AutoconnectEnabled() && addrPoll_.Running()) {
        switch (addrPoll_.Tick(now)) {
        case TAddressPoll::TAction::NoReply:
            core::PostWindowMessage(this, WM_ADDR_NOREPLY, 1, 0);
            break;
        case TAddressPoll::TAction::Collected:
            core::PostWindowMessage(this, WM_ADDR_COLLECTED, 0, 0);
            break;
        case TAddressPoll::TAction::None:
            break;
        }
    }
    if (tcpConnTime_ > 0)
        tcpLabel_->setText(QStringLiteral("-> ") +
                           QLocale().toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(tcpConnTime_)),
                                              QLocale::ShortFormat));
    else
        tcpLabel_->clear();
    if (conn_) {
        minQuality_ = conn_->GetMinLinkQuality();
        status_[2]->setText(QStringLiteral("TCP/UDP (%1%)").arg(minQuality_));
    }
    ApplyColours();
    pageControl_->tabBar()->update();  // the transfer lines follow the loader's panels
}

void TZelvo41Form::ShowHint(const QString& text) {
    status_[1]->setText(text);
    // A hint of one line stays 2.5 s, one of several lines 100 s.
    hintTimer_->start(text.contains(QLatin1Char('\n')) ? 100000 : 2500);
}

void TZelvo41Form::ApplyColours() {
    qualityColour_ = LinkQualityColour(conn_ != nullptr, minQuality_);
    SetPanelColour(status_[1], qualityColour_);
    SetPanelColour(status_[2], qualityColour_);
}

// ---- PC panel and folder monitor ----

QString TZelvo41Form::PCFileMask() const { return panel_->FilterMask(); }

void TZelvo41Form::SetPCDir(const QString& folder) {
    QString f = QDir::cleanPath(folder);
    if (f.isEmpty())
        return;
    panel_->ShowFolder(f);
    const bool changed = pcDir_ != f + QLatin1Char('/');
    pcDir_ = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    if (changed && GlbDlg())
        GlbDlg()->GetCurrentFolder(pcDir_);
    RefillPCFiles();
    if (changed && monitor_)
        StartFileMonitor(true);
}

void TZelvo41Form::ShowPCPanel(bool show) {
    pcPanel_->setVisible(show);
    panel_->SetFileItemsVisible(show);
    for (const char* n : {"miPCFiles", "miDatabase"})
        Action(n)->setVisible(show);
    Action("miPCPanel")->setChecked(show);
}

void TZelvo41Form::ShowCataloguePage(bool show) {
    Action(show ? "miDatabase" : "miPCFiles")->setChecked(true);
    panel_->ShowCatalogue(show);
    pcdb_->SetShown(show);
}

void TZelvo41Form::RefillPCFiles() {
    pcFiles_ = ListFolder(pcDir_, PCFileMask());
    panel_->Rebuild(pcDir_);
    ++rebuilds_;
}

void TZelvo41Form::SuspendFileMonitor(bool suspend) {
    monitorHeld_ = std::max(0, monitorHeld_ + (suspend ? 1 : -1));
    if (monitorHeld_ == 0 && changeWhileHeld_) {
        changeWhileHeld_ = false;
        if (monitor_)
            monitor_->SetForce();
        else
            QTimer::singleShot(0, this, [this] { DoWhenFilesChanged(false); });
    }
}

void TZelvo41Form::FileSetup() {
    TGlbDlg* glb = GlbDlg();
    if (!glb)
        return;
    const QString data = glb->GetDataFolder();
    {
        TGlbDlgWindow w(*glb, this);
        if (w.exec() != QDialog::Accepted)
            return;
    }
    SettingsApplied(data);
}

void TZelvo41Form::SettingsApplied(const QString& formerDataFolder) {
    TGlbDlg* glb = GlbDlg();
    if (!glb)
        return;
    const QString now = glb->GetDataFolder();
    if (now != formerDataFolder && QFileInfo(now).isDir())
        SetPCDir(now);
    const QSignalBlocker b(selector_);
    selector_->clear();
    QStringList numbers;
    glb->GetStationNumbers(numbers);
    numbers.removeDuplicates();
    selector_->addItems(numbers);
    selector_->setEditText(QString());
    UpdateSSRMenu();
    if (opts_.services.redrawGraphWindows)
        for (QAction* a : graphItems_)
            opts_.services.redrawGraphWindows(a->text());
}

void TZelvo41Form::StartFileMonitor(bool resume) {
    monitor_.reset();
    if (pcDir_.isEmpty())
        return;
    monitor_ = std::make_unique<TFileMonitor>(this, pcDir_, [this](bool force) { DoWhenFilesChanged(force); });
    if (resume)
        monitor_->Start();
}

void TZelvo41Form::DoWhenFilesChanged(bool force) {
    Trace(core::Format("TFileMonitor.DoWhenFilesChanged: force=%d", force ? 1 : 0));
    // One refresh at a time, and none while transfers or conversions show their panels.
    if (refreshing_)
        return;
    // While the panel lists or deletes, a change waits for it to let go; a forced refresh
    // (a graph window closed on one of the files) restarts the listing at once.
    if (monitorHeld_ > 0 && !force) {
        changeWhileHeld_ = true;
        return;
    }
    if (core::TLoaderForm* lf = core::LoaderForm(); lf && lf->PanelCount() > 0)
        return;
    refreshing_ = true;
    try {
        const std::vector<TListedFile> now = ListFolder(pcDir_, PCFileMask());
        std::unique_ptr<core::TInfoForm> info;
        if (now.size() > 100 && !Offscreen())
            info.reset(core::ShowInfoForm(T(txCheckingFiles)));
        if (force || ListsDiffer(pcFiles_, now))
            RefillPCFiles();
    } catch (const std::exception& e) {
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("TFileMonitor.DoWhenFilesChanged: exception \"%s\"", e.what()), true, true);
    } catch (...) {
        core::DebugWriteLn(core::DebugFile(), -1, "TFileMonitor.DoWhenFilesChanged: unknown exception", true, true);
    }
    refreshing_ = false;
}

// ---- record files ----

int TZelvo41Form::CopyData(const QString& path) {
    Trace("TZelvo41Form.WMCopyData: " + path);
    if (TZelvo41Model::IsRecordFile(path))
        OpenRecordFile(path);
    return 1;
}

void TZelvo41Form::OpenRecordFile(const QString& path) {
    model_.OpenRecordFile(path);
    QWidget* w = opts_.services.showFileGraph ? opts_.services.showFileGraph(path) : nullptr;
    if (!w)
        return;
    w->setWindowIcon(QApplication::windowIcon());
    w->raise();
    const QString caption = w->windowTitle();
    if (caption.isEmpty())
        return;
    QAction* a = viewMenu_->addAction(caption);
    a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(w)));
    connect(a, &QAction::triggered, this, [caption] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("TQDBGraphForm") && top->windowTitle() == caption) {
                top->raise();
                top->activateWindow();
            }
    });
    graphItems_.push_back(a);
}

// ---- layout ----

int TZelvo41Form::PCPanelWidth() const { return pcPanelWidth_; }
int TZelvo41Form::DiskPanelWidth() const { return pcSplit_->sizes().isEmpty() ? 0 : pcSplit_->sizes().first(); }
int TZelvo41Form::PageControlHeight() const { return rssSplit_->sizes().isEmpty() ? 0 : rssSplit_->sizes().first(); }

void TZelvo41Form::ReadLayout(int screenWidth, int screenHeight) {
    platform::RegistryKey reg(core::kKeyZelvo);
    const QString tcp = reg.ReadString(QStringLiteral("TCPConn"), QStringLiteral("TCPConnTime"), QString());
    const QDateTime t = QLocale().toDateTime(tcp, QLocale::ShortFormat);
    tcpConnTime_ = t.isValid() ? static_cast<double>(t.toMSecsSinceEpoch()) : 0;
    TWindowRect r;
    r.left = reg.ReadInteger(kLayout, kPos + "Left", 0);
    r.top = reg.ReadInteger(kLayout, kPos + "Top", 0);
    r.width = reg.ReadInteger(kLayout, kPos + "Width", screenWidth);
    r.height = reg.ReadInteger(kLayout, kPos + "Height", screenHeight - 75);
    rect_ = ClampWindowToScreen(r, screenWidth, screenHeight);
    maximize_ = reg.ReadBool(kLayout, kPos + "Maximize", true);
    setGeometry(rect_.left, rect_.top, rect_.width, rect_.height);
    const int client = rect_.width;
    pcPanelWidth_ = ClampPCPanelWidth(reg.ReadInteger(kLayout, kPos + "PCPanel_Width", client / 2), client);
    split_->setSizes({pcPanelWidth_, std::max(0, client - pcPanelWidth_)});
    // The recorder page control and the PC view sheets share the client height with their
    // tool bars, splitters and grids.
    const int clientHeight = rect_.height;
    const int rowHeight = paramGrid_->verticalHeader()->defaultSectionSize();
    const int deflt = DefaultPanelHeight(clientHeight, rssTools_->sizeHint().height(), rssSplit_->handleWidth(),
                                         paramGrid_->rowCount(), rowHeight);
    pcViewHeight_ = ClampPanelHeight(reg.ReadInteger(kLayout, kPos + "PCFilePanel_Height", deflt), clientHeight);
    const int pageHeight = ClampPanelHeight(reg.ReadInteger(kLayout, kPos + "RSSSelector_Height", deflt), clientHeight);
    rssSplit_->setSizes({pageHeight, std::max(0, clientHeight - pageHeight)});
    const int disk = ClampDiskPanelWidth(reg.ReadInteger(kLayout, kPos + "PCDiskPanel_Width", pcPanelWidth_ / 3),
                                         pcPanelWidth_);
    pcSplit_->setSizes({disk, std::max(0, pcPanelWidth_ - disk)});
    for (int c = 0; c < 4; ++c)
        if (const int w = reg.ReadInteger(kLayout, kPos + kPCColumns[c], 0); w > 0)
            panel_->FileList()->setColumnWidth(c, w);
    TRSSFileColumns& rc = RSSFileColumnWidths();
    rc.file = reg.ReadInteger(kLayout, kPos + "RSSFile_ColWidth_File", 0);
    rc.time = reg.ReadInteger(kLayout, kPos + "RSSFile_ColWidth_Time", 0);
    rc.size = reg.ReadInteger(kLayout, kPos + "RSSFile_ColWidth_Size", 0);
    if (model_.ControlMode()) {
        ShowPCPanel(reg.ReadBool(kLayout, kPos + "PCPanel_Visible", true));
        rssPanel_->setVisible(reg.ReadBool(kLayout, kPos + "RSSPanel_Visible", true));
        Action("miPCPanel")->setChecked(!pcPanel_->isHidden());
        Action("miSSRPanel")->setChecked(!rssPanel_->isHidden());
    }
    pcdb_->ReadSettings(reg);
    ShowCataloguePage(!reg.ReadBool(kLayout, kPos + "PCPanel_Explorer", true));
    if (pcViewHeight_ > 0)
        panel_->SetViewHeight(pcViewHeight_, clientHeight);
    Action("miAlarmRestore")->setChecked(reg.ReadBool(kLayout, kPos + "ViewSuperAlarms", true));
    if (maximize_)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TZelvo41Form::WriteLayout() {
    if (!model_.ControlMode())
        return;
    platform::RegistryKey reg(core::kKeyZelvo);
    if (tcpConnTime_ > 0 && tcpConnTime_ < static_cast<double>(QDateTime::currentMSecsSinceEpoch()))
        tcpConnTime_ = 0;
    reg.WriteString(QStringLiteral("TCPConn"), QStringLiteral("TCPConnTime"),
                    tcpConnTime_ > 0 ? QLocale().toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(tcpConnTime_)),
                                                          QLocale::ShortFormat)
                                     : QString());
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    reg.WriteInteger(kLayout, kPos + "Left", g.left());
    reg.WriteInteger(kLayout, kPos + "Top", g.top());
    reg.WriteInteger(kLayout, kPos + "Width", g.width());
    reg.WriteInteger(kLayout, kPos + "Height", g.height());
    reg.WriteBool(kLayout, kPos + "Maximize", isMaximized());
    if (!rssPanel_->isHidden())
        reg.WriteInteger(kLayout, kPos + "PCPanel_Width", pcPanel_->width());
    if (!pcPanel_->isHidden() && panel_->ViewHeight() > 0)
        pcViewHeight_ = panel_->ViewHeight();
    reg.WriteInteger(kLayout, kPos + "PCFilePanel_Height", pcViewHeight_);
    if (!rssSplit_->sizes().isEmpty())
        reg.WriteInteger(kLayout, kPos + "RSSSelector_Height", rssSplit_->sizes().first());
    if (!pcSplit_->sizes().isEmpty())
        reg.WriteInteger(kLayout, kPos + "PCDiskPanel_Width", pcSplit_->sizes().first());
    for (int c = 0; c < 4; ++c)
        reg.WriteInteger(kLayout, kPos + kPCColumns[c], panel_->FileList()->columnWidth(c));
    const TRSSFileColumns& rc = RSSFileColumnWidths();
    reg.WriteInteger(kLayout, kPos + "RSSFile_ColWidth_File", rc.file);
    reg.WriteInteger(kLayout, kPos + "RSSFile_ColWidth_Time", rc.time);
    reg.WriteInteger(kLayout, kPos + "RSSFile_ColWidth_Size", rc.size);
    reg.WriteBool(kLayout, kPos + "PCPanel_Visible", !pcPanel_->isHidden());
    reg.WriteBool(kLayout, kPos + "RSSPanel_Visible", !rssPanel_->isHidden());
    reg.WriteBool(kLayout, kPos + "PCPanel_Explorer", Action("miPCFiles")->isChecked());
    pcdb_->WriteSettings(reg);
    reg.WriteBool(kLayout, kPos + "ViewSuperAlarms", Action("miAlarmRestore")->isChecked());
    reg.Flush();
}

// ---- messages, closing ----

bool TZelvo41Form::event(QEvent* e) {
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        const auto* m = static_cast<core::TWindowMessageEvent*>(e);
        OnWindowMessage(m->Msg(), m->WParam(), m->LParam());
        return true;
    }
    return QMainWindow::event(e);
}

void TZelvo41Form::OnWindowMessage(uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case WM_GRAPH_DESTROYED: {
        // The window is gone by the time this runs: its caption comes from the View-menu
        // entry made for it, found by its address alone.
        QString caption;
        for (QAction* a : graphItems_)
            if (a->data().value<quintptr>() == static_cast<quintptr>(lp))
                caption = a->text();
        const QString name = QFileInfo(caption).fileName();
        for (const TListedFile& f : pcFiles_)
            if (!name.isEmpty() && f.name.compare(name, Qt::CaseInsensitive) == 0) {
                if (monitor_)
                    monitor_->SetForce();
                else
                    DoWhenFilesChanged(true);
                break;
            }
        break;
    }
    case WM_RSS_CONNECT:
        Connect(wp ? TConnectSender::Other : TConnectSender::Program);
        break;
    case WM_ADDR_COLLECTED:
        OnAddressCollected();
        break;
    case WM_ADDR_NOREPLY:
        OnAddressNoReply(wp == 1);
        break;
    case WM_RESTORE_DIRVIEW:
        RestoreDirView();
        break;
    default:
        break;
    }
}

bool TZelvo41Form::FormCloseQuery() {
    Trace("TZelvo41Form.FormCloseQuery enter");
    if (pages_.empty())
        return true;
    for (const PageEntry& e : pages_)
        if (!e.page->IsIdle()) {
            Trace("TZelvo41Form.FormCloseQuery exits when CanClose is FALSE");
            return false;
        }
    QStringList tcp;
    for (const PageEntry& e : pages_)
        if (conn_ && IsValidDeviceNumber(e.page->RSSNum()) &&
            conn_->GetTCPTransport(static_cast<uint32_t>(e.page->RSSNum())))
            tcp << e.page->Caption();
    bool ok = true;
    if (!tcp.isEmpty() && opts_.services.executeTCPConnTimeDlg)
        ok = opts_.services.executeTCPConnTimeDlg(tcp, tcpConnTime_);
    Trace("TZelvo41Form.FormCloseQuery exits normal");
    return ok;
}

void TZelvo41Form::closeEvent(QCloseEvent* e) {
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
    // The program ends with its main window: a record viewer or a tool window left open would
    // keep it running with no menu left to end it from.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible())
            top->close();
}

void TZelvo41Form::EndBySignal() {
    if (ending_) {
        Trace("TZelvo41Form.EndBySignal: again, the loop ends now");
        QCoreApplication::exit(0);
        return;
    }
    ending_ = true;
    Trace(core::Format("TZelvo41Form.EndBySignal: %d pages, %d transfers", PageCount(), zlink::LiveFilers()));
    timer_->stop();
    if (connector_)
        connector_->Cancel();
    // The transfers first (their panels' Cancel), then whatever the pages still wait for.
    core::CancelLoaderPanels();
    for (const PageEntry& e : pages_)
        if (!e.page->IsIdle() && e.page->HasCancelHandler())
            e.page->CancelClick();
    QElapsedTimer waited;
    waited.start();
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [this, poll, waited] {
        bool idle = zlink::LiveFilers() == 0;
        for (const PageEntry& e : pages_)
            idle = idle && e.page->IsIdle();
        // The cancelled operations end within moments; what does not is ended with the
        // window, which stops every link before it goes.
        if (!idle && waited.elapsed() < 3000)
            return;
        poll->stop();
        Trace(core::Format("TZelvo41Form.EndBySignal: the loop ends after %lld ms%s",
                           static_cast<long long>(waited.elapsed()), idle ? "" : ", operations still running"));
        QCoreApplication::exit(0);
    });
    poll->start();
}

void TZelvo41Form::FormClose() {
    if (closed_)
        return;
    closed_ = true;
    timer_->stop();
    if (connector_)
        connector_->Cancel();
    // No page may outlive the link it calls back through.
    for (PageEntry& e : pages_)
        e.page->ClearCallbacks();
    while (!pages_.empty()) {
        QWidget* tab = pages_.back().tab;
        pages_.pop_back();
        delete tab;
    }
    try {
        // The registry's feed gives the connection window's slots back before it goes.
        feed_.reset();
        if (conn_) {
            if (connWin_)
                conn_->SetWindowRectProvider([w = connWin_.get()] { return w->geometry(); });
            conn_->FinalizeTranspotrs();
        }
    } catch (const std::exception& e) {
        core::DebugWriteLn(core::DebugFile(), -1, core::Format("TZelvo41Form.FormClose: exception \"%s\"", e.what()),
                           true, true);
    }
    zlink::SetRSSConnWindow(nullptr);
    connWin_.reset();
    layer_.reset();
    conn_.reset();
    zlink::SetRecorderAddressLookup({});
}

void TZelvo41Form::FormDestroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    Trace("TZelvo41Form.FormDestroy enter");
    Trace("TZelvo41Form.FormDestroy destroy FDBFileMonitor");
    pcdb_->CloseCatalogue();
    Trace("TZelvo41Form.FormDestroy destroy FFileMonitor");
    monitor_.reset();
    if (model_.ControlMode()) {
        Trace("TZelvo41Form.FormDestroy write registry");
        WriteLayout();
    }
    if (ownGlb_) {
        SetGlbDlg(nullptr);
        ownGlb_.reset();
    }
    core::EndWDWatch();
    Trace("TZelvo41Form.FormDestroy exits normal");
}

void TZelvo41Form::ShowException(const char* what, bool platform) {
    core::DebugWriteLn(core::DebugFile(), -1,
                       platform ? core::Format("Exception \"%s\" at %8.8x", what, 0u)
                                : core::Format("Exception \"%s\"", what),
                       true, true);
    if (!Offscreen())
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Zelvo41"), QString::fromUtf8(what));
}

bool TZelvo41Application::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        TZelvo41Form::ShowException(ex.what(), false);
    } catch (...) {
        TZelvo41Form::ShowException("unknown", false);
    }
    return false;
}

}  // namespace app
