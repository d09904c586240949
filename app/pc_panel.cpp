#include "app/pc_panel.h"

#include "app/autoloader_window.h"

#include "app/main_rules.h"
#include "app/main_texts.h"
#include "app/offscreen.h"
#include "core/dlg_forms.h"
#include "core/format.h"
#include "core/trace.h"
#include "records/header_text.h"
#include "settings/names_recorder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace app {

namespace {

QString T(size_t i) { return MainTexts()[i]; }
void Trace(const QString& line) { core::DebugWriteLn(core::DebugFile(), 1, line.toStdString()); }

// A batch of the worker's results: progress texts and items, in the folder's order.
constexpr int kBatchItems = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(40);

// The role of a row's index into the panel's items.
constexpr int kItemRole = Qt::UserRole + 1;

// The command that converts the subtree of the folder the tree's popup was opened on.
constexpr const char* kTreeConvert = "pmPCFileConvertTree";

// The record commands of the panel's menus whose work is done elsewhere, with captions.
struct TRecordItem {
    const char* name;
    size_t caption;
};
const TRecordItem kRecordItems[] = {
    {"mmPCFileConvert", txPCConvert},         {"mmPCFileInt", txPCIntegrate},
    {"mmPCFileDiff", txPCDifferentiate},      {"mmPCFileDelMean", txPCRemoveMean},
    {"mmPCFileRepair", txPCRepair},           {"mmPCFileAnalize", txPCAnalyse},
    {"mmPCFileAdvanced", txPCAdvanced},       {"mmPCFileSensorsAdd", txPCAdd},
    {"mmPCFileSensorsDel", txPCRemove},       {"mmPCFileCoordsAdd", txPCAdd},
    {"mmPCFileCoordsDel", txPCRemove},        {"mmCreateConfigFile", txPCCreateConfig},
    {"mmPCFileCSSConvert", txPCCSSConvert},   {"mmPCFileSeedFloatConvert", txPCSeedFloatConvert},
    {"mmPCFileSeedSTEIM1Convert", txPCSeedSteimConvert}, {"mmPCFileDatConvert", txPCDatConvert},
    {"mmPCFileZDBFragment", txPCFragment},
};

}  // namespace

struct TPCPanel::TBatch {
    QStringList progress;
    std::vector<TPCListItem> items;
    bool last = false;
};

struct TPCPanel::TWorker {
    std::mutex lock;
    std::condition_variable ended;
    bool stopped = false;  // under lock: nothing is posted any more
    bool done = false;     // under lock: the thread has left its loop
    std::atomic<bool> stop{false};
};

const std::vector<const char*>& TPCPanel::RecordCommandNames() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const TRecordItem& r : kRecordItems)
            v.push_back(r.name);
        return v;
    }();
    return names;
}

TPCPanel::TPCPanel(TPCPanelHost host, const TMainServices* services, QWidget* parent)
    : QWidget(parent), host_(std::move(host)), services_(services) {
    setObjectName(QStringLiteral("PCFilePanel"));
    BuildControls();
    BuildActions();
    SetTexts();
    UpdateCommands();
}

TPCPanel::~TPCPanel() {
    // A header read in progress takes a moment; a worker that takes longer is left to end on
    // its own rather than hold the program's exit.
    StopWorker(500);
    if (listing_ && host_.suspendMonitor)
        host_.suspendMonitor(false);
    if (copyWin_)
        delete copyWin_;
}

// ---- controls ----

void TPCPanel::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    tools_ = new QToolBar(this);
    tools_->setObjectName(QStringLiteral("PCToolBar"));
    root->addWidget(tools_);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("PCSplitter"));
    split->setChildrenCollapsible(false);
    root->addWidget(split, 1);

    auto* disk = new QWidget(split);
    disk_ = disk;
    disk->setObjectName(QStringLiteral("PCDiskPanel"));
    auto* dl = new QVBoxLayout(disk);
    dl->setContentsMargins(0, 0, 0, 0);
    drives_ = new QComboBox(disk);
    drives_->setObjectName(QStringLiteral("PCDriveSltr"));
    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    tree_ = new QTreeView(disk);
    tree_->setObjectName(QStringLiteral("FPCDirSltr"));
    tree_->setModel(dirModel_);
    for (int c = 1; c < dirModel_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    filter_ = new QComboBox(disk);
    filter_->setObjectName(QStringLiteral("PCFilterSltr"));
    dl->addWidget(drives_);
    dl->addWidget(tree_, 1);
    dl->addWidget(filter_);

    auto* files = new QSplitter(Qt::Vertical, split);
    files->setObjectName(QStringLiteral("PCFileSplitter"));
    files_ = files;
    files->setChildrenCollapsible(false);
    views_ = new QStackedWidget(files);
    views_->setObjectName(QStringLiteral("PCViewModeSltr"));
    auto* top = new QWidget(views_);
    views_->addWidget(top);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    list_ = new QTreeWidget(top);
    list_->setObjectName(QStringLiteral("PCFileSltr"));
    list_->setColumnCount(4);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(false);
    {
        // Until the operator's widths are read, each column fits what it shows: a name, a
        // start time as the list writes it, a sample count, a size.
        records::TQDBHeader h;
        h.StartTime = {26, 12, 29, 23, 59, 59, 999};
        h.Length = 2147483647;
        QStringList sample;
        records::HeaderToShortStrings(h, &sample, false);
        const QFontMetrics fm(list_->font());
        const QString texts[4] = {QStringLiteral("SYSTEM00012.cfg"), sample.value(0), sample.value(1),
                                  QStringLiteral("4294967295")};
        for (int c = 0; c < 4; ++c)
            list_->setColumnWidth(c, std::max(list_->columnWidth(c), fm.horizontalAdvance(texts[c]) + 20));
    }
    count_ = new QLabel(top);
    count_->setObjectName(QStringLiteral("PCFileCountStr"));
    tl->addWidget(list_, 1);
    tl->addWidget(count_);
    params_ = new QTableWidget(0, 2, files);
    params_->setObjectName(QStringLiteral("PCParamsGrid"));
    params_->verticalHeader()->hide();
    params_->horizontalHeader()->hide();
    params_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    params_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    files->setStretchFactor(0, 3);
    files->setStretchFactor(1, 1);
    split->setStretchFactor(1, 2);

    FillDrives();
    connect(drives_, &QComboBox::currentIndexChanged, this, [this] { OnDriveChosen(); });
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& i) {
        if (host_.folderChosen)
            host_.folderChosen(dirModel_->filePath(i));
    });
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] {
        if (host_.filterChanged)
            host_.filterChanged();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommands(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenCommand(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        UpdateCommands(false);
        popup_->popup(list_->viewport()->mapToGlobal(p));
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex at = tree_->indexAt(p);
        treePopupFolder_ = dirModel_->filePath(at.isValid() ? at : tree_->currentIndex());
        UpdateCommands(true);
        popup_->popup(tree_->viewport()->mapToGlobal(p));
    });
}

QAction* TPCPanel::MakeAction(const char* name, size_t caption, std::function<void()> fn) {
    auto* a = new QAction(T(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    if (fn)
        connect(a, &QAction::triggered, this, std::move(fn));
    actions_[a->objectName()] = a;
    return a;
}

QAction* TPCPanel::Action(const char* name) const {
    auto it = actions_.find(QString::fromLatin1(name));
    return it == actions_.end() ? nullptr : it->second;
}

void TPCPanel::BuildActions() {
    MakeAction("mmPCFileOpen", txPCOpen, [this] { OpenCommand(); });
    MakeAction("mmPCFileCopy", txPCCopy, [this] { CopyCommand(); });
    MakeAction("mmPCFileCopyAll", txPCCopyAll, [this] { CopyToAllCommand(); });
    MakeAction("mmPCFileDelete", txPCDelete, [this] { DeleteCommand(); });
    for (const TRecordItem& r : kRecordItems)
        MakeAction(r.name, r.caption, [this, name = r.name] { RunRecordCommand(name); });
    Action("mmPCFileSeedFloatConvert")->setData(0);
    Action("mmPCFileSeedSTEIM1Convert")->setData(1);
    Action("mmPCFileDatConvert")->setData(2);
    MakeAction("mmPCFileSort", txPCSelectFiles, [this] { SelectFilesCommand(); });
    MakeAction("mmCreateCommonSensorFile", txPCCommonSensor, [this] {
        if (services_ && services_->createSensorFile)
            services_->createSensorFile(0);
    });
    MakeAction("mmFileSetup", txPCSetup, [this] {
        if (host_.setup)
            host_.setup();
    });
    MakeAction("mmFileRegister", txPCRegister, [] { RegisterQDBView(); });
    MakeAction("mmFileResetLog", txPCResetLog, [] { core::DebugReset(core::DebugFile()); });
    MakeAction("mmFileExit", txMenuExit, [this] {
        if (host_.exit)
            host_.exit();
    });

    // The popup repeats the file commands.
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PCFilePopupMenu"));
    for (const char* n : {"mmPCFileOpen", "mmPCFileCopy", "mmPCFileCopyAll", "mmPCFileDelete"})
        popup_->addAction(Action(n));
    popup_->addSeparator();
    for (const char* n : {"mmPCFileConvert", "mmPCFileInt", "mmPCFileDiff", "mmPCFileDelMean", "mmPCFileRepair",
                          "mmPCFileAnalize", "mmPCFileZDBFragment"})
        popup_->addAction(Action(n));
    connect(popup_, &QMenu::aboutToHide, this, [this] {
        // Back to the list's rules once the tree's popup is gone.
        QTimer::singleShot(0, this, [this] { UpdateCommands(false); });
    });

    // Tool bar: buttons bound to the menu items, and the time-frequency interval.
    const std::pair<const char*, const char*> buttons[] = {
        {"mmPCFileOpen", "btnPCFileOpen"}, {"mmPCFileCopy", "btnPCFileCopy"},   {"mmPCFileDelete", "btnPCFileDelete"},
        {"mmPCFileConvert", "btnFileConvert"}, {"mmPCFileInt", "btnFileInt"}, {"mmPCFileDiff", "btnFileDiff"},
        {"mmPCFileDelMean", "btnFileDelMean"}};
    for (const auto& [item, button] : buttons) {
        tools_->addAction(Action(item));
        if (QWidget* w = tools_->widgetForAction(Action(item)))
            w->setObjectName(QString::fromLatin1(button));
    }
    intervalBtn_ = new QToolButton(tools_);
    intervalBtn_->setObjectName(QStringLiteral("btnSelectTimeFreqInt"));
    intervalBtn_->setPopupMode(QToolButton::InstantPopup);
    auto* intervals = new QMenu(intervalBtn_);
    for (int i = 0; i <= 5; ++i) {
        QAction* a = intervals->addAction(i == 0 ? T(txAnyInterval) : QString::number(i));
        connect(a, &QAction::triggered, this, [this, i] { SetTimeFreqTag(i); });
    }
    intervalBtn_->setMenu(intervals);
    tools_->addWidget(intervalBtn_);
}

void TPCPanel::FillFileMenu(QMenu* m) {
    for (const char* n : {"mmPCFileOpen", "mmPCFileCopy", "mmPCFileCopyAll", "mmPCFileDelete"})
        m->addAction(Action(n));
    m->addSeparator();
    for (const char* n : {"mmPCFileConvert", "mmPCFileInt", "mmPCFileDiff", "mmPCFileDelMean", "mmPCFileRepair",
                          "mmPCFileAnalize", "mmPCFileAdvanced"})
        m->addAction(Action(n));
    QMenu* sensors = m->addMenu(T(txPCSensors));
    sensors->menuAction()->setObjectName(QStringLiteral("mmPCFileSensors"));
    sensors->addAction(Action("mmPCFileSensorsAdd"));
    sensors->addAction(Action("mmPCFileSensorsDel"));
    QMenu* coords = m->addMenu(T(txPCCoords));
    coords->menuAction()->setObjectName(QStringLiteral("mmPCFileCoords"));
    coords->addAction(Action("mmPCFileCoordsAdd"));
    coords->addAction(Action("mmPCFileCoordsDel"));
    actions_[QStringLiteral("mmPCFileSensors")] = sensors->menuAction();
    actions_[QStringLiteral("mmPCFileCoords")] = coords->menuAction();
    m->addSeparator();
    m->addAction(Action("mmPCFileSort"));
    m->addAction(Action("mmCreateConfigFile"));
    sensorMenu_ = m->addMenu(T(txPCCreateSensor));
    sensorMenu_->menuAction()->setObjectName(QStringLiteral("mmCreateSensorFile"));
    actions_[QStringLiteral("mmCreateSensorFile")] = sensorMenu_->menuAction();
    sensorMenu_->addAction(Action("mmCreateCommonSensorFile"));
    connect(sensorMenu_, &QMenu::aboutToShow, this, [this] { FillSensorMenu(); });
    m->addSeparator();
    for (const char* n : {"mmPCFileCSSConvert", "mmPCFileSeedFloatConvert", "mmPCFileSeedSTEIM1Convert",
                          "mmPCFileDatConvert", "mmPCFileZDBFragment"})
        m->addAction(Action(n));
    m->addSeparator();
    for (const char* n : {"mmFileSetup", "mmFileRegister", "mmFileResetLog"})
        m->addAction(Action(n));
    m->addSeparator();
    m->addAction(Action("mmFileExit"));
    connect(m, &QMenu::aboutToShow, this, [this] {
        UpdateCommands(false);
        Action("mmFileSetup")->setEnabled(!host_.recorderMenuEnabled || host_.recorderMenuEnabled());
        sensorMenu_->menuAction()->setEnabled(true);
    });
    UpdateCommands();
}

void TPCPanel::SetFileItemsVisible(bool visible) {
    // What works on the panel's folder and list goes with the panel; the settings, the
    // parameter and sensor files of the data folder, the log and Exit stay.
    static const char* const kPanelItems[] = {
        "mmPCFileOpen",      "mmPCFileCopy",          "mmPCFileCopyAll",          "mmPCFileDelete",
        "mmPCFileConvert",   "mmPCFileInt",           "mmPCFileDiff",             "mmPCFileDelMean",
        "mmPCFileRepair",    "mmPCFileAdvanced",      "mmPCFileSensors",          "mmPCFileCoords",
        "mmPCFileSort",      "mmPCFileCSSConvert",    "mmPCFileSeedFloatConvert", "mmPCFileSeedSTEIM1Convert",
        "mmPCFileDatConvert", "mmPCFileZDBFragment"};
    fileItemsVisible_ = visible;
    for (const char* n : kPanelItems)
        if (QAction* a = Action(n))
            a->setVisible(visible);
    if (QAction* a = Action("mmPCFileAnalize"))
        a->setVisible(visible && commands_.analyseVisible);
}

int TPCPanel::ViewHeight() const {
    const QList<int> sizes = files_->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

void TPCPanel::SetViewHeight(int height, int available) {
    const QList<int> sizes = files_->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    // Before the first layout the splitter has no size of its own: the caller's height for
    // both parts stands in, so the parameters grid is not squeezed to nothing.
    if (total <= height)
        total = available > height ? available : 2 * height;
    files_->setSizes({height, total - height});
}

void TPCPanel::FillSensorMenu() {
    // One sub-item per recorder page, kept for the rest of the run.
    Action("mmCreateCommonSensorFile")->setEnabled(services_ && services_->createSensorFile);
    if (!host_.pages)
        return;
    for (IRSSTabPage* p : host_.pages()) {
        const int rss = p->RSSNum();
        if (rss < 1 || rss > 65499)
            continue;
        const QString caption = p->Caption();
        bool present = false;
        for (QAction* a : sensorMenu_->actions())
            present = present || a->text() == caption;
        if (present)
            continue;
        QAction* a = sensorMenu_->addAction(caption);
        a->setData(rss);
        a->setEnabled(services_ && services_->createSensorFile);
        connect(a, &QAction::triggered, this, [this, rss] {
            if (services_ && services_->createSensorFile)
                services_->createSensorFile(rss);
        });
    }
}

void TPCPanel::SetTexts() {
    list_->setHeaderLabels({T(txColFile), T(txPCColRecordTime), T(txPCColRecordLength), T(txFileSizeHeader)});
    InitHeaderGrid(params_);
    const int index = filter_->currentIndex();
    const QSignalBlocker b(filter_);
    filter_->clear();
    for (const TPCFilterEntry& e : ParseFilterText(T(txPCFilterText)))
        filter_->addItem(e.caption, e.mask);
    filter_->setCurrentIndex(index >= 0 && index < filter_->count() ? index : filter_->count() - 1);
    intervalBtn_->setText(tag_ == 0 ? T(txAnyInterval) : QString::number(tag_));
}

QString TPCPanel::FilterMask() const { return filter_->currentData().toString(); }
int TPCPanel::FilterIndex() const { return filter_->currentIndex(); }
void TPCPanel::SetFilterIndex(int index) { filter_->setCurrentIndex(index); }

void TPCPanel::SetTimeFreqTag(int tag) {
    tag_ = std::clamp(tag, 0, 5);
    intervalBtn_->setText(tag_ == 0 ? T(txAnyInterval) : QString::number(tag_));
    if (host_.filterChanged)
        host_.filterChanged();
}

// ---- drives and folders ----

void TPCPanel::FillDrives() {
    const QSignalBlocker b(drives_);
    drives_->clear();
    QStringList mounts;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid() && s.isReady())
            mounts << s.rootPath();
    mounts.removeDuplicates();
    mounts.sort();
    drives_->addItems(mounts);
}

void TPCPanel::OnDriveChosen() {
    const QString root = drives_->currentText();
    if (root.isEmpty())
        return;
    tree_->setRootIndex(dirModel_->setRootPath(root));
    if (host_.folderChosen)
        host_.folderChosen(root);
}

void TPCPanel::ShowFolder(const QString& folder) {
    const QString f = QDir::cleanPath(folder);
    const QSignalBlocker b1(drives_), b2(tree_), b3(filter_);
    QStringList mounts;
    for (int i = 0; i < drives_->count(); ++i)
        mounts << drives_->itemText(i);
    const QString mount = MountPointOf(f, mounts);
    if (!mount.isEmpty()) {
        drives_->setCurrentIndex(drives_->findText(mount));
        tree_->setRootIndex(dirModel_->setRootPath(mount));
    }
    const QModelIndex idx = dirModel_->index(f);
    if (idx.isValid()) {
        for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
            tree_->expand(p);
        tree_->setCurrentIndex(idx);
    }
}

QString TPCPanel::PathOf(const QString& name) const { return QDir(folder_).filePath(name); }

// ---- the listing ----

void TPCPanel::StopWorker(int waitMs) {
    const std::shared_ptr<TWorker> w = std::move(worker_);
    if (!w)
        return;
    std::unique_lock lock(w->lock);
    w->stopped = true;
    w->stop.store(true);
    if (waitMs > 0)
        w->ended.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return w->done; });
}

void TPCPanel::Rebuild(const QString& folder) {
    StopWorker();
    ++generation_;
    // One hold for a listing, whether it starts afresh or takes over one that was running.
    if (!listing_ && host_.suspendMonitor)
        host_.suspendMonitor(true);
    folder_ = folder;
    if (QTreeWidgetItem* cur = list_->currentItem())
        focusAfter_ = cur->text(0);
    count_->clear();
    {
        const QSignalBlocker b(list_);
        list_->clear();
    }
    items_.clear();
    infoTexts_.clear();
    ShowHeader(nullptr);
    listing_ = true;
    // Nothing that needs a selection runs while the list is refilled.
    commands_ = PCCommandState(TPCPanelState{});
    UpdateCommands();

    QStringList names;
    for (const TListedFile& f : ListFolder(folder, FilterMask()))
        if (MatchesMask(f.name, FilterMask()))
            names << f.name;
    const int total = static_cast<int>(names.size());
    if (ShowsListingProgress(total) && !Offscreen())
        info_.reset(core::ShowInfoForm(QString()));

    worker_ = std::make_shared<TWorker>();
    TPCPanel* panel = this;
    const int gen = generation_;
    const int tag = tag_;
    std::thread([panel, gen, tag, names, folder, w = worker_, total] {
        auto batch = std::make_shared<TBatch>();
        auto sent = std::chrono::steady_clock::now();
        auto post = [&](bool last) {
            batch->last = last;
            {
                // Once the panel has stopped this worker (in the GUI thread, before it goes),
                // nothing more is posted, and what was posted before finds the flag set.
                std::lock_guard lock(w->lock);
                if (w->stopped)
                    return;
                QMetaObject::invokeMethod(
                    qApp, [panel, w, gen, b = batch] {
                        if (!w->stop.load())
                            panel->OnBatch(gen, b);
                    },
                    Qt::QueuedConnection);
            }
            batch = std::make_shared<TBatch>();
            sent = std::chrono::steady_clock::now();
        };
        auto end = [&] {
            std::lock_guard lock(w->lock);
            w->done = true;
            w->ended.notify_all();
        };
        for (int i = 0; i < total && !w->stop.load(); ++i) {
            if (IsListingProgressIndex(i, total))
                batch->progress << ListingProgressText(names[i], i, total);
            bool keep = true;
            QString error;
            TPCListItem item = ReadPCListItem(folder, names[i], tag, &keep, &error);
            Trace(QStringLiteral("TZelvo41Form.PCFilterSltrChange: %1 %2%3")
                      .arg(names[i], keep ? QStringLiteral("listed") : QStringLiteral("left out"),
                           error.isEmpty() ? QString() : QStringLiteral(", without header: ") + error));
            if (keep)
                batch->items.push_back(std::move(item));
            if (static_cast<int>(batch->items.size()) >= kBatchItems || std::chrono::steady_clock::now() - sent > kBatchTime)
                post(false);
        }
        if (!w->stop.load())
            post(true);
        end();
    }).detach();
}

void TPCPanel::OnBatch(int generation, std::shared_ptr<TBatch> batch) {
    if (generation != generation_)
        return;
    for (const QString& p : batch->progress) {
        infoTexts_ << p;
        if (info_)
            info_->InfoStr->setText(p);
    }
    {
        const QSignalBlocker b(list_);
        for (TPCListItem& item : batch->items)
            AddItem(std::move(item));
    }
    if (batch->last)
        FinishListing();
}

void TPCPanel::AddItem(TPCListItem item) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, item.name);
    row->setText(1, item.timeText);
    row->setText(2, item.lengthText);
    row->setText(3, item.sizeText);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    row->setData(0, kItemRole, static_cast<qulonglong>(items_.size()));
    items_.push_back(std::make_unique<TPCListItem>(std::move(item)));
}

void TPCPanel::FinishListing() {
    worker_.reset();
    listing_ = false;
    info_.reset();
    const int n = list_->topLevelItemCount();
    count_->setText(n > 0 ? QString::number(n) : QString());
    QTreeWidgetItem* focus = nullptr;
    for (int i = 0; i < n && !focus; ++i)
        if (list_->topLevelItem(i)->text(0) == focusAfter_)
            focus = list_->topLevelItem(i);
    if (!focus && n > 0)
        focus = list_->topLevelItem(0);
    focusAfter_.clear();
    if (focus) {
        const QSignalBlocker b(list_);
        list_->setCurrentItem(focus);
    }
    if (sortAfter_ >= 0) {
        const int column = std::exchange(sortAfter_, -1);
        SortByColumn(column);
    }
    ++finished_;
    UpdateCommands();
    if (host_.suspendMonitor)
        host_.suspendMonitor(false);
}

std::vector<const TPCListItem*> TPCPanel::Items() const {
    std::vector<const TPCListItem*> v;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        v.push_back(ItemAt(i));
    return v;
}

const TPCListItem* TPCPanel::ItemAt(int row) const {
    QTreeWidgetItem* it = list_->topLevelItem(row);
    if (!it)
        return nullptr;
    const auto index = static_cast<size_t>(it->data(0, kItemRole).toULongLong());
    return index < items_.size() ? items_[index].get() : nullptr;
}

void TPCPanel::SelectRows(const std::vector<int>& rows) {
    const QSignalBlocker b(list_);
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
    bool first = true;
    for (int r : rows)
        if (QTreeWidgetItem* it = list_->topLevelItem(r)) {
            if (first)
                list_->setCurrentItem(it);
            it->setSelected(true);
            first = false;
        }
    UpdateCommands();
}

QStringList TPCPanel::SelectedNames() const {
    QStringList out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected())
            out << list_->topLevelItem(i)->text(0);
    return out;
}

void TPCPanel::SortByColumn(int column) {
    if (listing_) {
        sortAfter_ = column;  // the rows are still coming: sorted once they are all in
        return;
    }
    const QSignalBlocker b(list_);
    QTreeWidgetItem* cur = list_->currentItem();
    QList<QTreeWidgetItem*> rows;
    while (list_->topLevelItemCount() > 0)
        rows << list_->takeTopLevelItem(0);
    std::vector<std::pair<TPCSortKey, QTreeWidgetItem*>> keyed;
    for (QTreeWidgetItem* r : rows)
        keyed.emplace_back(SortKeyOf(*items_[static_cast<size_t>(r->data(0, kItemRole).toULongLong())]), r);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [column](const auto& a, const auto& b) { return PCItemLess(a.first, b.first, column); });
    for (auto& k : keyed)
        list_->addTopLevelItem(k.second);
    if (cur)
        list_->setCurrentItem(cur);
}

// ---- enabling ----

TPCPanelState TPCPanel::State(bool popupOnTree) const {
    TPCPanelState s;
    s.popupOnTree = popupOnTree;
    QTreeWidgetItem* cur = listing_ ? nullptr : list_->currentItem();
    if (cur) {
        const TPCListItem* item = items_[static_cast<size_t>(cur->data(0, kItemRole).toULongLong())].get();
        s.hasFocused = true;
        s.focusedName = item->name;
        s.focusedHasHeader = item->header.has_value();
    }
    s.selectedCount = static_cast<int>(list_->selectedItems().size());
    s.rssPanelVisible = host_.rssPanelVisible && host_.rssPanelVisible();
    IRSSTabPage* active = host_.activePage ? host_.activePage() : nullptr;
    s.hasActivePage = active != nullptr;
    s.activePageIdle = active && active->IsIdle();
    const std::vector<IRSSTabPage*> pages = host_.pages ? host_.pages() : std::vector<IRSSTabPage*>{};
    s.pageCount = static_cast<int>(pages.size());
    s.allPagesIdleAtRoot = !pages.empty() && !copyAll_;
    for (IRSSTabPage* p : pages)
        s.allPagesIdleAtRoot = s.allPagesIdleAtRoot && p->IsIdle() && p->AtRootDir();
    s.useGroupsVisible = false;  // the settings dialog keeps "Use SSR groups" hidden
    return s;
}

bool TPCPanel::HasRecordHook(const char* name) const {
    if (!services_)
        return false;
    auto it = services_->pcRecordCommands.find(QString::fromLatin1(name));
    return it != services_->pcRecordCommands.end() && it->second;
}

void TPCPanel::UpdateCommands(bool popupOnTree) {
    popupOnTree_ = popupOnTree;
    const TPCCommandState c = listing_ && !popupOnTree ? PCCommandState(TPCPanelState{}) : PCCommandState(State(popupOnTree));
    commands_ = c;
    auto set = [this](const char* name, bool on) {
        if (QAction* a = Action(name))
            a->setEnabled(on);
    };
    auto rec = [&](const char* name, bool on) { set(name, on && HasRecordHook(name)); };
    set("mmPCFileOpen", c.open || CatalogueShown());  // on the catalogue page: its files under the cursor
    set("mmPCFileCopy", c.copy);
    set("mmPCFileCopyAll", c.copyAll);
    set("mmPCFileDelete", c.del);
    if (QAction* a = Action("mmPCFileConvert"))
        a->setEnabled(c.convert && HasRecordHook(RecordCommandKey("mmPCFileConvert")));
    rec("mmPCFileInt", c.integrate);
    rec("mmPCFileDiff", c.differentiate);
    rec("mmPCFileDelMean", c.removeMean);
    rec("mmPCFileRepair", c.repair);
    rec("mmPCFileAnalize", c.analyse);
    if (QAction* a = Action("mmPCFileAnalize"))
        a->setVisible(fileItemsVisible_ && c.analyseVisible);
    rec("mmPCFileAdvanced", c.advanced);
    set("mmPCFileSensors", c.sensors);
    rec("mmPCFileSensorsAdd", c.sensors);
    rec("mmPCFileSensorsDel", c.sensors);
    set("mmPCFileCoords", c.coords);
    rec("mmPCFileCoordsAdd", c.coords);
    rec("mmPCFileCoordsDel", c.coords);
    rec("mmPCFileZDBFragment", c.fragment);
    // The folder-wide commands need no selection.
    for (const char* n : {"mmCreateConfigFile", "mmPCFileCSSConvert", "mmPCFileSeedFloatConvert",
                          "mmPCFileSeedSTEIM1Convert", "mmPCFileDatConvert"})
        rec(n, true);
    set("mmPCFileSort", services_ && services_->showFileSorter);
    if (!popupOnTree && !CatalogueShown()) {
        QTreeWidgetItem* cur = listing_ ? nullptr : list_->currentItem();
        ShowHeader(c.showHeader && cur ? items_[static_cast<size_t>(cur->data(0, kItemRole).toULongLong())].get()
                                       : nullptr);
    }
}

void TPCPanel::ShowHeader(const TPCListItem* item) {
    QStringList lines;
    if (item && item->header)
        records::HeaderToStrings(*item->header, &lines, IsZdbKind(item->name), HasExtension(item->name, "mseed"));
    ShowHeaderLines(lines);
}

void TPCPanel::SetCatalogueSheet(QWidget* sheet, const QList<QAction*>& toolActions) {
    views_->addWidget(sheet);
    for (QAction* a : toolActions)
        tools_->addAction(a);
}

void TPCPanel::ShowCatalogue(bool show) {
    if (views_->count() < 2)
        return;
    views_->setCurrentIndex(show ? 1 : 0);
    disk_->setVisible(!show);
    ShowHeaderLines(QStringList());
    UpdateCommands();
}

bool TPCPanel::CatalogueShown() const { return views_->currentIndex() == 1; }

void TPCPanel::ShowHeaderLines(const QStringList& lines) { app::ShowHeaderLines(params_, lines); }

void ShowHeaderLines(QTableWidget* grid, const QStringList& lines) {
    // The captions of column 0 stay; only the values come and go.
    if (grid->rowCount() < lines.size())
        grid->setRowCount(static_cast<int>(lines.size()));
    for (int i = 0; i < grid->rowCount(); ++i)
        grid->setItem(i, 1, new QTableWidgetItem(i < lines.size() ? lines[i] : QString()));
}

// ---- commands ----

bool TPCPanel::Ask(const QString& text) {
    if (host_.ask)
        return host_.ask(text);
    // No is the default: Enter, pressed once too often, must not delete anything.
    QMessageBox box(QMessageBox::Question, window()->windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

const char* TPCPanel::RecordCommandKey(const char* name) const {
    // On the folder tree Convert works on the folder's whole subtree, not on the list.
    return popupOnTree_ && std::strcmp(name, "mmPCFileConvert") == 0 ? kTreeConvert : name;
}

void TPCPanel::RunRecordCommand(const char* name) {
    const char* key = RecordCommandKey(name);
    if (!HasRecordHook(key))
        return;
    QStringList paths;
    if (key != kTreeConvert) {
        // Convert takes the selection in list order; the other commands work on the focused
        // file first (Integrate, Analyse, fragmentation take it alone).
        QTreeWidgetItem* cur = list_->currentItem();
        const bool focusedFirst = std::strcmp(name, "mmPCFileConvert") != 0;
        if (focusedFirst && cur)
            paths << PathOf(cur->text(0));
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = list_->topLevelItem(i);
            if (it->isSelected() && !(focusedFirst && it == cur))
                paths << PathOf(it->text(0));
        }
        if (paths.isEmpty() && cur)
            paths << PathOf(cur->text(0));
    }
    QString folder = folder_;
    if (popupOnTree_) {
        const QString tree = treePopupFolder_;
        if (!tree.isEmpty())
            folder = tree.endsWith(QLatin1Char('/')) ? tree : tree + QLatin1Char('/');
    }
    services_->pcRecordCommands.at(QString::fromLatin1(key))(paths, folder);
}

void TPCPanel::OpenCommand() {
    if (host_.catalogueShown && host_.catalogueShown()) {
        if (host_.catalogueOpen)
            host_.catalogueOpen();
        return;
    }
    std::vector<const TPCListItem*> selected;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected())
            selected.push_back(ItemAt(i));
    QTreeWidgetItem* cur = list_->currentItem();
    if (selected.size() <= 1 && cur) {
        const TPCListItem* item = items_[static_cast<size_t>(cur->data(0, kItemRole).toULongLong())].get();
        const QString path = PathOf(item->name);
        switch (PCOpenAction(item->name, item->header.has_value())) {
        case TPCOpenAction::Graph:
            if (host_.openRecordFile)
                host_.openRecordFile(path);
            break;
        case TPCOpenAction::ParamDialog:
            if (services_ && services_->openParamFile)
                services_->openParamFile(path);
            break;
        case TPCOpenAction::SensorEditor:
            if (services_ && services_->editSensorFile)
                services_->editSensorFile(path);
            break;
        case TPCOpenAction::TextViewer:
            if (services_ && services_->showTextFile)
                services_->showTextFile(path);
            break;
        case TPCOpenAction::None: break;
        }
        return;
    }
    for (const TPCListItem* item : selected)
        if (OpensInGraphWhenSeveral(item->name, item->header.has_value()) && host_.openRecordFile)
            host_.openRecordFile(PathOf(item->name));
}

void TPCPanel::CopyCommand() {
    IRSSTabPage* page = host_.activePage ? host_.activePage() : nullptr;
    if (!page || !commands_.copy)
        return;
    QStringList paths;
    const QStringList names = SelectedNames();
    if (names.size() <= 1 && list_->currentItem())
        paths << PathOf(list_->currentItem()->text(0));
    else
        for (const QString& n : names)
            paths << PathOf(n);
    if (!paths.isEmpty())
        page->CopyFilesToRSS(paths);
}

void TPCPanel::CopyToAllCommand() {
    if (copyAll_ || !commands_.copyAll || !list_->currentItem())
        return;
    const std::vector<IRSSTabPage*> pages = host_.pages ? host_.pages() : std::vector<IRSSTabPage*>{};
    if (pages.size() <= 1) {
        CopyCommand();
        return;
    }
    copyAllFile_ = list_->currentItem()->text(0);
    std::vector<TCopyToAllRun::TTarget> targets;
    for (size_t i = 0; i < pages.size(); ++i)
        targets.push_back({static_cast<int>(i), pages[i]->Caption()});
    const QString path = PathOf(copyAllFile_);
    // The pages are looked up again at every step: a page closed meanwhile is skipped.
    auto pageAt = [this](int index) -> IRSSTabPage* {
        const std::vector<IRSSTabPage*> now = host_.pages ? host_.pages() : std::vector<IRSSTabPage*>{};
        return index < static_cast<int>(now.size()) ? now[static_cast<size_t>(index)] : nullptr;
    };
    copyAll_ = std::make_unique<TCopyToAllRun>(
        std::move(targets),
        [this, path, pageAt](const TCopyToAllRun::TTarget& t) {
            IRSSTabPage* p = pageAt(t.page);
            if (!p || !p->IsIdle())
                return false;
            if (host_.activatePage)
                host_.activatePage(p);
            if (copyLabel_)
                copyLabel_->setText(CopyToAllText(copyAllFile_, t.label));
            return p->CopyFilesToRSS({path});
        },
        [pageAt](int index) {
            IRSSTabPage* p = pageAt(index);
            return !p || p->IsIdle();
        });
    // The window with the progress and a Cancel button; it never blocks.
    auto* w = new QDialog(this);
    w->setObjectName(QStringLiteral("CopyToAllWindow"));
    w->setWindowTitle(T(txPCCopyToAllCaption));
    auto* l = new QVBoxLayout(w);
    copyLabel_ = new QLabel(w);
    auto* cancel = new QPushButton(tr("Cancel"), w);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    l->addWidget(copyLabel_);
    l->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { CancelCopyToAll(); });
    connect(w, &QDialog::rejected, this, [this] { CancelCopyToAll(); });
    copyWin_ = w;
    w->setModal(false);
    w->show();
    copyTimer_ = new QTimer(this);
    copyTimer_->setInterval(100);
    connect(copyTimer_, &QTimer::timeout, this, [this] { StepCopyToAll(); });
    copyTimer_->start();
    UpdateCommands();
    StepCopyToAll();
}

void TPCPanel::PageIdleChanged() {
    if (copyAll_)
        QTimer::singleShot(0, this, [this] { StepCopyToAll(); });
    else
        UpdateCommands();
}

void TPCPanel::StepCopyToAll() {
    if (!copyAll_)
        return;
    if (!copyAll_->Step())
        EndCopyToAll();
}

void TPCPanel::CancelCopyToAll() {
    if (!copyAll_)
        return;
    copyAll_->Cancel();
    EndCopyToAll();
}

void TPCPanel::EndCopyToAll() {
    if (copyTimer_) {
        copyTimer_->stop();
        copyTimer_->deleteLater();
        copyTimer_ = nullptr;
    }
    if (copyWin_) {
        copyWin_->hide();
        copyWin_->deleteLater();
    }
    copyLabel_ = nullptr;
    // The run object goes after this step has returned from it.
    QTimer::singleShot(0, this, [this, run = std::shared_ptr<TCopyToAllRun>(copyAll_.release())] { UpdateCommands(); });
}

void TPCPanel::DeleteCommand() {
    if (!list_->currentItem())
        return;
    // The files are the ones selected when the question was asked, whatever the list does
    // while it waits for the answer.
    QStringList names = SelectedNames();
    if (names.size() <= 1)
        names = {list_->currentItem()->text(0)};
    if (host_.suspendMonitor)
        host_.suspendMonitor(true);
    if (Ask(DeleteQuestionText(names))) {
        const QStringList failed = DeletePCFiles(folder_, names);
        if (!failed.isEmpty()) {
            const QString text = QString::fromStdString(
                core::Format(MainTexts().Utf8(txPCDeleteFailed), failed.join(QStringLiteral("\r\n")).toUtf8().constData()));
            Trace(QStringLiteral("TZelvo41Form.mmPCFileDeleteClick: ") + failed.join(QStringLiteral(", ")));
            if (host_.inform)
                host_.inform(text);
            else if (!Offscreen())
                QMessageBox::warning(this, window()->windowTitle(), text);
        }
    }
    if (host_.suspendMonitor)
        host_.suspendMonitor(false);
}

void TPCPanel::SelectFilesCommand() {
    const QString tree = dirModel_->filePath(tree_->currentIndex());
    const QString folder = tree.isEmpty() ? folder_ : tree;
    if (services_ && services_->showFileSorter)
        services_->showFileSorter(folder);
}

}  // namespace app
