#include "app/pcdb_edit_dialog.h"

#include "app/offscreen.h"
#include "catalogue/catalogue_texts.h"
#include "settings/settings_glb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

using namespace catalogue;

namespace {

QString T(CatalogueText t) { return CatalogueTextOf(t); }

constexpr int kExcludedRole = Qt::UserRole + 1;

// Excluded files in the grey of disabled text, also when selected; the text sits 2 pixels
// in from the cell's corner.
class TFileCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(o, index);
        o->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        if (index.data(kExcludedRole).toBool()) {
            const QColor grey = o->palette.color(QPalette::Disabled, QPalette::Text);
            o->palette.setColor(QPalette::Text, grey);
            o->palette.setColor(QPalette::HighlightedText, grey);
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(o, index) + QSize(2, 2);
    }
};

QTableWidget* MakeGrid(QWidget* parent, int columns, const char* name) {
    auto* g = new QTableWidget(0, columns, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->horizontalHeader()->setStretchLastSection(false);
    return g;
}

QTableWidgetItem* ReadOnly(const QString& text) {
    auto* i = new QTableWidgetItem(text);
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

}  // namespace

TPCDBEditDlg::TPCDBEditDlg(TPCDBEditModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("TPCDBEditDlg"));
    BuildControls();
    SetTexts();
    if (QScreen* s = QGuiApplication::primaryScreen())
        setGeometry(TPCDBEditModel::DialogGeometry(s->size()));
    setWindowTitle(model_.Caption());
    ShowPoints();
    ShowSelector();
    ShowRoots();
    ShowOptions();
    ShowFiles();
    if (model_.Live()) {
        // On the live catalogue only the assignment of its files is edited.
        pages_->removeTab(0);
        for (QWidget* w : std::initializer_list<QWidget*>{add_, del_, useSubdir_, noMonitor_, useZdb_, build_, buildAll_})
            w->hide();
        shownPage_ = 1;
    } else {
        pages_->setCurrentIndex(0);
    }
}

TPCDBEditDlg::~TPCDBEditDlg() = default;

void TPCDBEditDlg::BuildControls() {
    auto* root = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PCDBPageControl"));
    root->addWidget(pages_, 1);

    // Points page.
    auto* pointsPage = new QWidget(pages_);
    auto* pl = new QVBoxLayout(pointsPage);
    points_ = MakeGrid(pointsPage, 2, "PointsList");
    pl->addWidget(points_);
    pages_->addTab(pointsPage, QString());

    // Files page.
    auto* filesPage = new QWidget(pages_);
    auto* fl = new QGridLayout(filesPage);
    rootsLabel_ = new QLabel(filesPage);
    roots_ = MakeGrid(filesPage, 5, "FolderList");
    roots_->horizontalHeader()->hide();
    roots_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    roots_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* side = new QVBoxLayout;
    add_ = new QPushButton(filesPage);
    add_->setObjectName(QStringLiteral("AddFolderBtn"));
    del_ = new QPushButton(filesPage);
    del_->setObjectName(QStringLiteral("DelFolderBtn"));
    useSubdir_ = new QCheckBox(filesPage);
    useSubdir_->setObjectName(QStringLiteral("UseSubDirFlag"));
    noMonitor_ = new QCheckBox(filesPage);
    noMonitor_->setObjectName(QStringLiteral("UseOnlyFlag"));
    useZdb_ = new QCheckBox(filesPage);
    useZdb_->setObjectName(QStringLiteral("UseZDBFlag"));
    build_ = new QPushButton(filesPage);
    build_->setObjectName(QStringLiteral("BuildFolderDBBtn"));
    buildAll_ = new QPushButton(filesPage);
    buildAll_->setObjectName(QStringLiteral("BuildAllDBBtn"));
    desc_ = new QPushButton(filesPage);
    desc_->setObjectName(QStringLiteral("DriveDescBtn"));
    for (QWidget* w : std::initializer_list<QWidget*>{add_, del_, useSubdir_, noMonitor_, useZdb_, build_, buildAll_, desc_})
        side->addWidget(w);
    side->addStretch(1);
    filesLabel_ = new QLabel(filesPage);
    files_ = MakeGrid(filesPage, 4, "FileList");
    files_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->setItemDelegate(new TFileCellDelegate(files_));
    files_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* pointRow = new QHBoxLayout;
    pointLabel_ = new QLabel(filesPage);
    selector_ = new QComboBox(filesPage);
    selector_->setObjectName(QStringLiteral("PointsSltr"));
    selector_->setMinimumContentsLength(20);
    apply_ = new QPushButton(filesPage);
    apply_->setObjectName(QStringLiteral("PointsApplyBtn"));
    byHeaders_ = new QPushButton(filesPage);
    byHeaders_->setObjectName(QStringLiteral("PointsByHeaderApplyBtn"));
    pointRow->addWidget(pointLabel_);
    pointRow->addWidget(selector_, 1);
    pointRow->addWidget(apply_);
    pointRow->addWidget(byHeaders_);
    fl->addWidget(rootsLabel_, 0, 0);
    fl->addWidget(roots_, 1, 0);
    fl->addLayout(side, 1, 1);
    fl->addWidget(filesLabel_, 2, 0, 1, 2);
    fl->addWidget(files_, 3, 0, 1, 2);
    fl->addLayout(pointRow, 4, 0, 1, 2);
    fl->setRowStretch(1, 1);
    fl->setRowStretch(3, 2);
    pages_->addTab(filesPage, QString());

    autoUpdate_ = new QCheckBox(this);
    autoUpdate_->setObjectName(QStringLiteral("AutoUpdateFlag"));
    root->addWidget(autoUpdate_);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("OKBtn"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addSpacing(8);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    root->addLayout(buttons);

    popup_ = new QMenu(this);

    connect(pages_, &QTabWidget::currentChanged, this, [this](int) {
        if (pageGuard_ || model_.Live())
            return;
        const int now = pages_->currentIndex();
        if (shownPage_ == 0 && now == 1 && !PCDBPageControlChanging()) {
            pageGuard_ = true;
            pages_->setCurrentIndex(0);
            pageGuard_ = false;
            return;
        }
        shownPage_ = now;
        if (now == 1)
            PCDBPageControlChange();
        FormResize();
    });
    connect(points_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_)
            return;
        const size_t before = model_.PointRows().size();
        model_.SetPointCell(item->row(), item->column(), item->text());
        if (model_.PointRows().size() != before)
            ShowPoints();
    });
    connect(roots_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!filling_ && row >= 0)
            FolderListClick(row);
    });
    connect(useSubdir_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_)
            model_.SetUseSubdir(on);
    });
    connect(noMonitor_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_)
            model_.SetNoMonitoring(on);
    });
    connect(useZdb_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_)
            model_.SetUseZdb(on);
    });
    connect(add_, &QPushButton::clicked, this, [this] { AddFolderBtnClick(); });
    connect(del_, &QPushButton::clicked, this, [this] { DelFolderBtnClick(); });
    connect(build_, &QPushButton::clicked, this, [this] { BuildFolderDBBtnClick(false); });
    connect(buildAll_, &QPushButton::clicked, this, [this] { BuildFolderDBBtnClick(true); });
    connect(desc_, &QPushButton::clicked, this, [this] { DriveDescBtnClick(); });
    connect(apply_, &QPushButton::clicked, this, [this] { PointsApplyBtnClick(); });
    connect(byHeaders_, &QPushButton::clicked, this, [this] { PointsByHeaderApplyBtnClick(); });
    connect(files_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!filling_)
            FileListSelectionChanged();
    });
    connect(files_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        FileListPopupMenuPopup();
        popup_->popup(files_->viewport()->mapToGlobal(p));
    });
    connect(selector_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_)
            model_.SelectPoint(i);
    });
    connect(ok_, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TPCDBEditDlg::SetTexts() {
    pages_->setTabText(0, T(ctPointsPage));
    pages_->setTabText(1, T(ctFilesPage));
    points_->setHorizontalHeaderLabels({T(ctNumberTitle), T(ctPointNameTitle)});
    rootsLabel_->setText(T(ctRootFolders));
    add_->setText(T(ctAdd));
    add_->setToolTip(T(ctAddHint));
    del_->setText(T(ctDelete));
    del_->setToolTip(T(ctDeleteHint));
    useSubdir_->setText(T(ctUseSubfolders));
    noMonitor_->setText(T(ctNoMonitoring));
    useZdb_->setText(T(ctUseZdb));
    build_->setText(T(ctBuild));
    build_->setToolTip(T(ctBuildHint));
    buildAll_->setText(T(ctBuildAll));
    buildAll_->setToolTip(T(ctBuildAllHint));
    desc_->setText(T(ctDriveDescBtn));
    filesLabel_->setText(T(ctFileListLabel));
    files_->setHorizontalHeaderLabels({T(ctNumberTitle), T(ctFileNameTitle), T(ctHeaderPointTitle), T(ctDbPointTitle)});
    pointLabel_->setText(T(ctPointLabel));
    apply_->setText(T(ctApply));
    byHeaders_->setText(T(ctByHeaders));
    autoUpdate_->setText(T(ctAutoUpdate));
    ok_->setText(T(ctOk));
    cancel_->setText(T(ctCancel));
}

// ---- showing the model ----

void TPCDBEditDlg::ShowPoints() {
    const QSignalBlocker b(points_);
    filling_ = true;
    const auto& rows = model_.PointRows();
    points_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        points_->setItem(i, 0, new QTableWidgetItem(rows[i].number));
        points_->setItem(i, 1, new QTableWidgetItem(rows[i].name));
    }
    filling_ = false;
}

void TPCDBEditDlg::ShowSelector() {
    filling_ = true;
    selector_->clear();
    for (const TSelectorItem& s : model_.Selector())
        selector_->addItem(s.name, s.number);
    selector_->setCurrentIndex(model_.SelectedPoint());
    filling_ = false;
}

void TPCDBEditDlg::ShowRoots() {
    filling_ = true;
    const auto& rows = model_.RootRows();
    roots_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const TRootGridRow& r = rows[i];
        const QString cells[5] = {r.marker, r.path, r.typeText, r.path.isEmpty() ? QString() : r.serialText,
                                  r.description};
        for (int c = 0; c < 5; ++c)
            roots_->setItem(i, c, ReadOnly(cells[c]));
        roots_->item(i, 1)->setData(Qt::UserRole, r.bits);
    }
    if (model_.SelectedRoot() >= 0)
        roots_->setCurrentCell(model_.SelectedRoot(), 1);
    add_->setEnabled(model_.CanAddRoot());
    filling_ = false;
}

void TPCDBEditDlg::ShowOptions() {
    filling_ = true;
    const TOptionBoxes o = model_.Options();
    useSubdir_->setChecked(o.useSubdir);
    useZdb_->setChecked(o.useZdb);
    noMonitor_->setChecked(o.noMonitoring);
    noMonitor_->setEnabled(o.noMonitoringEnabled);
    filling_ = false;
}

void TPCDBEditDlg::ShowFiles() {
    filling_ = true;
    const auto& rows = model_.FileRows();
    files_->clearContents();
    if (!model_.FilesCollected()) {
        files_->setRowCount(1);
        files_->setItem(0, 1, ReadOnly(T(ctNotCollected)));
    } else if (rows.empty()) {
        files_->setRowCount(1);
    } else {
        files_->setRowCount(static_cast<int>(rows.size()));
        QFont bold = files_->font();
        bold.setBold(true);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const TFileGridRow& r = rows[i];
            const QString cells[4] = {r.number, r.path, r.headerPoint, r.dbPoint};
            for (int c = 0; c < 4; ++c) {
                QTableWidgetItem* item = ReadOnly(cells[c]);
                item->setData(kExcludedRole, r.excluded);
                if (r.bold)
                    item->setFont(bold);
                files_->setItem(i, c, item);
            }
        }
        QItemSelection sel;
        for (int i : model_.SelectedFiles())
            sel.select(files_->model()->index(i, 0), files_->model()->index(i, 3));
        files_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    filling_ = false;
    ShowSelector();
}

// ---- handlers ----

void TPCDBEditDlg::FolderListClick(int row) {
    model_.SelectRoot(row, true);
    add_->setEnabled(model_.CanAddRoot());
    ShowRoots();
    ShowOptions();
    ShowFiles();
}

void TPCDBEditDlg::AddFolderBtnClick() {
    const QString start = GlbDlg() ? GlbDlg()->GetDataFolder() : QString();
    QString folder;
    if (chooseFolder)
        folder = chooseFolder(start);
    else if (!Offscreen())
        folder = QFileDialog::getExistingDirectory(this, T(ctChooseFolder), start);
    if (folder.isEmpty())
        return;
    if (model_.AddRoot(folder)) {
        ShowRoots();
        ShowOptions();
        ShowFiles();
    }
}

void TPCDBEditDlg::DelFolderBtnClick() {
    std::vector<int> rows;
    for (const QModelIndex& i : roots_->selectionModel()->selectedRows())
        rows.push_back(i.row());
    if (rows.empty() && roots_->currentRow() >= 0)
        rows.push_back(roots_->currentRow());
    model_.DeleteRoots(rows);
    ShowRoots();
    ShowOptions();
    ShowFiles();
}

void TPCDBEditDlg::SetBusy(bool busy) {
    // A build lets the window run meanwhile: nothing here may act on the tree it rebuilds.
    pages_->setEnabled(!busy);
    ok_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
}

void TPCDBEditDlg::BuildFolderDBBtnClick(bool all) {
    SetBusy(true);
    const QString error = model_.Build(all);
    SetBusy(false);
    ShowRoots();
    ShowOptions();
    ShowFiles();
    if (!error.isEmpty()) {
        lastError_ = error;
        if (!Offscreen())
            QMessageBox::critical(this, windowTitle(), error);
    }
}

bool TPCDBEditDlg::PCDBPageControlChanging() { return model_.CanLeavePointsPage(); }

void TPCDBEditDlg::PCDBPageControlChange() {
    model_.EnterFilesPage();
    ShowSelector();
    ShowFiles();
}

void TPCDBEditDlg::FileListSelectionChanged() {
    std::vector<int> rows;
    for (const QModelIndex& i : files_->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    model_.SelectFiles(rows);
    ShowSelector();
}

void TPCDBEditDlg::PointsApplyBtnClick() {
    model_.SelectPoint(selector_->currentIndex());
    model_.Apply();
    ShowFiles();
}

void TPCDBEditDlg::PointsByHeaderApplyBtnClick() {
    model_.ApplyByHeaders();
    ShowFiles();
}

void TPCDBEditDlg::pmFileSelectAllClick() {
    files_->selectAll();
    FileListSelectionChanged();
}

void TPCDBEditDlg::pmFileUseClick() {
    model_.SetFilesUsed(!model_.FirstSelectedUsed());
    ShowFiles();
}

void TPCDBEditDlg::FileListPopupMenuPopup() {
    popup_->clear();
    popup_->addAction(T(ctSelectAll), this, [this] { pmFileSelectAllClick(); })->setObjectName(QStringLiteral("pmFileSelectAll"));
    popup_->addSeparator();
    useFile_ = popup_->addAction(T(ctUseFile), this, [this] { pmFileUseClick(); });
    useFile_->setObjectName(QStringLiteral("pmFileUse"));
    useFile_->setCheckable(true);
    useFile_->setChecked(model_.FirstSelectedUsed());
    popup_->addSeparator();
    for (const TSelectorItem& s : model_.Selector()) {
        const QString caption = s.name;
        popup_->addAction(caption, this, [this, caption] {
            model_.ApplyPointItem(caption);
            ShowFiles();
        });
    }
}

void TPCDBEditDlg::DriveDescBtnClick() {
    TPCDBEditModel::TAskDescription ask = askDescription;
    if (!ask && !Offscreen())
        ask = [this](const QString& prompt, const QString& current) -> std::optional<QString> {
            bool ok = false;
            const QString text = QInputDialog::getText(this, T(ctDescCaption), prompt, QLineEdit::Normal, current, &ok);
            if (!ok)
                return std::nullopt;
            return text;
        };
    model_.DescribeDrives(ask);
    ShowRoots();
}

bool TPCDBEditDlg::OkClick() {
    if (!model_.SyncPoints()) {
        pages_->setCurrentIndex(0);
        return false;
    }
    const QString error = model_.Ok(autoUpdate_->isChecked());
    if (!error.isEmpty()) {
        lastError_ = error;
        if (!Offscreen())
            QMessageBox::critical(this, windowTitle(), error);
        ShowFiles();
        return false;
    }
    accept();
    return true;
}

void TPCDBEditDlg::CancelClick() { reject(); }

void TPCDBEditDlg::reject() {
    model_.Cancel();
    QDialog::reject();
}

// ---- layout ----

void TPCDBEditDlg::FormResize() {
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const auto rc = TPCDBEditModel::RootColumnWidths(roots_->viewport()->width() + sb, sb);
    for (int c = 0; c < 5; ++c)
        roots_->setColumnWidth(c, rc[c]);
    const auto fc = TPCDBEditModel::FileColumnWidths(files_->viewport()->width() + sb, sb);
    for (int c = 0; c < 4; ++c)
        files_->setColumnWidth(c, fc[c]);
    // The pages share the tab widget's size: a page not shown yet is not laid out, the one
    // shown is.
    const int pageWidth = std::max(points_->viewport()->width(), files_->viewport()->width());
    const auto pc = TPCDBEditModel::PointColumnWidths(pageWidth + sb, sb);
    for (int c = 0; c < 2; ++c)
        points_->setColumnWidth(c, pc[c]);
}

void TPCDBEditDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FormResize();
}

void TPCDBEditDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormResize();
}

// ---- entry points ----

bool EditPCDatabaseFile(const QString& fileName, QWidget* parent) {
    std::shared_ptr<TPCDatabase> db;
    try {
        db = TPCDatabase::Create(fileName, false);
    } catch (const ECatalogueError& e) {
        if (!Offscreen())
            QMessageBox::critical(parent, fileName, QString::fromUtf8(e.what()));
        return false;
    }
    TPCDBEditModel model(*db, false);
    TPCDBEditDlg dlg(model, parent);
    return dlg.exec() == QDialog::Accepted;
}

bool EditPCDatabase(TPCDatabase* db, QWidget* parent) {
    if (!db)
        return false;
    TPCDBEditModel model(*db, true);
    TPCDBEditDlg dlg(model, parent);
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace app
