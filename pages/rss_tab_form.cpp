#include "pages/rss_tab_form.h"

#include "pages/ext_params_dlg.h"
#include "pages/rss_backup_dlg.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_texts.h"
#include "pages/sensor_dlg.h"
#include "pages/sync_start_dlg.h"
#include "records/qdb_time.h"
#include "settings/settings_glb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace pages {

namespace {
void Led(QLabel* l, bool on, const QString& hint) {
    l->setText(on ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
    l->setStyleSheet(on ? QStringLiteral("color: green") : QStringLiteral("color: gray"));
    l->setToolTip(hint);
}
QString Rgb(uint32_t c) {
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QChar('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QChar('0'));
}
void Show(QLabel* l, const TModeLabel& m) {
    l->setText(m.text);
    l->setStyleSheet(m.colour == kClrWindowText ? QString() : QStringLiteral("color: ") + Rgb(m.colour));
}
void Fill(QComboBox* box, const QStringList& items, int index) {
    bool same = box->count() == items.size();
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == items[i];
    if (!same) {
        box->clear();
        box->addItems(items);
    }
    box->setCurrentIndex(items.isEmpty() ? -1 : std::clamp(index, 0, int(items.size()) - 1));
}
QString Bgr(uint32_t c) { return QStringLiteral("background-color: ") + Rgb(c); }
// A widget of the sheet with the object name it is found by.
template <class W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
// The sheet tabs of the page draw themselves: the tab filled, its caption centred, bold on
// the active sheet, so that the operator sees at a glance which sheet of which recorder
// is in front.
class TRSSModeTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        QFont bold = font();
        bold.setBold(true);
        // Room for the bold caption, whichever tab is active.
        s.setWidth(std::max(s.width(), QFontMetrics(bold).horizontalAdvance(tabText(index)) + 16));
        return s;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const bool active = i == currentIndex();
            p.fillRect(r, palette().brush(active ? QPalette::Window : QPalette::Button));
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r.adjusted(0, 0, -1, active ? 0 : -1));
            QFont f = font();
            f.setBold(active);
            p.setFont(f);
            p.setPen(palette().color(isTabEnabled(i) ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            p.drawText(r, Qt::AlignCenter, tabText(i));
        }
    }
};

// A drive selector: its closed box shows the chosen drive with its picture, as the entries
// of its list do.
class TRSSDiskCombo : public QComboBox {
public:
    explicit TRSSDiskCombo(QWidget* parent) : QComboBox(parent) {
        // Wide enough for the longest drive name ("PCMCIA 1") beside its picture.
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
        setMinimumContentsLength(8);
    }
    QSize sizeHint() const override { return QComboBox::sizeHint() + QSize(kPictureRoom, 0); }
    QSize minimumSizeHint() const override { return QComboBox::minimumSizeHint() + QSize(kPictureRoom, 0); }

protected:
    // The drive picture (16 pixels), its margins and the blank after it.
    static constexpr int kPictureRoom = 2 + 16 + 6;

    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText.clear();
        opt.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        QPalette pal = palette();
        if (!isEnabled())
            pal.setCurrentColorGroup(QPalette::Disabled);
        // The closed box keeps the button face of the other drop-down lists.
        pal.setBrush(QPalette::Base, pal.button());
        pal.setBrush(QPalette::Text, pal.buttonText());
        DrawRSSDiskItem(p, currentText(), field, false, pal);
    }
};

class TRSSModeTabs : public QTabWidget {
public:
    explicit TRSSModeTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new TRSSModeTabBar(this)); }
};

}  // namespace

TRSSTabForm::TRSSTabForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TRSSTabForm"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    sheets_ = new TRSSModeTabs(this);
    sheets_->setObjectName(QStringLiteral("RSSModeSltr"));
    v->addWidget(sheets_, 1);

    auto* files = new QWidget;
    files->setObjectName(QStringLiteral("RSSFileManSheet"));
    auto* fv = new QVBoxLayout(files);
    auto* top = new QHBoxLayout;
    diskList_ = new TRSSDiskCombo(files);
    diskList_->setObjectName(QStringLiteral("DiskList"));
    diskList_->setItemDelegate(new TRSSDiskItemDelegate(diskList_));
    filter_ = new QComboBox(files);
    filter_->setObjectName(QStringLiteral("FileFilter"));
    filter_->addItems({PgText(tpFilterZDB), PgText(tpFilterCDB), PgText(tpFilterAll)});
    filter_->setCurrentIndex(2);
    diskSize_ = new QLabel(files);
    freeSize_ = new QLabel(files);
    cancel_ = new QPushButton(PgText(tpBreak), files);
    cancel_->setObjectName(QStringLiteral("CancelBtn"));
    refresh_ = new QPushButton(PgText(tpRefresh), files);
    refresh_->setObjectName(QStringLiteral("RefreshBtn"));
    top->addWidget(diskList_);
    top->addWidget(filter_);
    top->addWidget(diskSize_);
    top->addWidget(freeSize_);
    top->addStretch(1);
    top->addWidget(cancel_);
    top->addWidget(refresh_);
    fv->addLayout(top);
    fileList_ = new QTreeWidget(files);
    fileList_->setObjectName(QStringLiteral("FileList"));
    fileList_->setHeaderLabels({PgText(tpColFile), PgText(tpColTime), PgText(tpColSize)});
    fileList_->setRootIsDecorated(false);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList_->header()->setSectionsClickable(true);
    fv->addWidget(fileList_, 1);
    sheets_->addTab(files, PgText(tpFiles));

    auto* mode = new QWidget;
    mode->setObjectName(QStringLiteral("RSSStatusSheet"));
    auto* mv = new QVBoxLayout(mode);
    appName_ = Named<QLabel>(mode, "RSSAppNameLbl");
    appTime_ = Named<QLabel>(mode, "RSSAppTimeLbl");
    appStatus_ = Named<QLabel>(mode, "RSSAppStatusLbl");
    appErr_ = Named<QLabel>(mode, "RSSAppErrCodeLbl");
    appErr_->setStyleSheet(QStringLiteral("color: red"));
    for (QLabel* l : {appName_, appTime_, appStatus_, appErr_})
        mv->addWidget(l);
    appGrid_ = new QTableWidget(5, 5, mode);
    appGrid_->setObjectName(QStringLiteral("RSSAppGrid"));
    appGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    appGrid_->horizontalHeader()->hide();
    appGrid_->verticalHeader()->hide();
    appGrid_->hide();
    mv->addWidget(appGrid_, 1);
    auto* choice = new QGridLayout;
    appSltr_ = Named<QComboBox>(mode, "RSSAppSltr");
    // The two drive selectors draw their entries with the drive pictures, as the drive list.
    paramSltr_ = Named<TRSSDiskCombo>(mode, "RSSParamDiskSltr");
    dataSltr_ = Named<TRSSDiskCombo>(mode, "RSSDataDiskSltr");
    for (QComboBox* c : {paramSltr_, dataSltr_})
        c->setItemDelegate(new TRSSDiskItemDelegate(c));
    QLabel* appLbl = Named<QLabel>(mode, "RSSAppSltrLbl");
    appLbl->setText(PgText(tpRecordType));
    QLabel* paramLbl = Named<QLabel>(mode, "RSSParamDiskSltrLbl");
    paramLbl->setText(PgText(tpParameters));
    QLabel* dataLbl = Named<QLabel>(mode, "RSSDataDiskSltrLbl");
    dataLbl->setText(PgText(tpData));
    choice->addWidget(appLbl, 0, 0);
    choice->addWidget(appSltr_, 1, 0);
    choice->addWidget(paramLbl, 0, 1);
    choice->addWidget(paramSltr_, 1, 1);
    choice->addWidget(dataLbl, 0, 2);
    choice->addWidget(dataSltr_, 1, 2);
    run_ = new QToolButton(mode);
    run_->setObjectName(QStringLiteral("RSSAppRunBtn"));
    run_->setCheckable(true);
    run_->setText(PgText(tpStart));
    run_->setToolTip(PgText(tpStartHint));
    choice->addWidget(run_, 1, 3);
    synchro_ = new QCheckBox(PgText(tpSynchro), mode);
    synchro_->setObjectName(QStringLiteral("SynchroFlag"));
    choice->addWidget(synchro_, 1, 4);
    mv->addLayout(choice);
    sheets_->addTab(mode, PgText(tpMode));

    auto* line = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLbl"));
    dateTime_ = new QLabel(this);
    dateTime_->setObjectName(QStringLiteral("RSSDateTimeLbl"));
    cmdLed_ = new QLabel(this);
    dataLed_ = new QLabel(this);
    busyLed_ = new QFrame(this);
    busyLed_->setObjectName(QStringLiteral("BusyLed"));
    busyLed_->setFixedSize(16, 16);
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("RSSInfoLbl"));
    line->addWidget(status_, 1);
    line->addWidget(dateTime_, 1);
    line->addWidget(cmdLed_);
    line->addWidget(dataLed_);
    line->addWidget(busyLed_);
    line->addWidget(info_);
    v->addLayout(line);
    Led(cmdLed_, false, {});
    Led(dataLed_, false, {});

    connect(refresh_, &QPushButton::clicked, this, [this] { model_.Refresh(); });
    connect(appSltr_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_ && i >= 0)
            model_.Mode().SelectApp(i);
    });
    connect(paramSltr_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_ && i >= 0)
            model_.Mode().SelectParamDrive(i);
    });
    connect(dataSltr_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_ && i >= 0)
            model_.Mode().SelectDataDrive(i);
    });
    connect(synchro_, &QCheckBox::clicked, this, [this](bool on) { model_.Mode().SetSynchro(on); });
    connect(run_, &QToolButton::clicked, this, [this](bool down) { model_.Mode().RunClick(down); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.Cancel(); });
    connect(diskList_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_)
            model_.SelectDrive(i);
    });
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_)
            model_.SetFilter(i);
    });
    connect(fileList_->header(), &QHeaderView::sectionClicked, this, [this](int c) {
        model_.SortBy(c == 1 ? 1 : c == 2 ? 2 : 0);
    });
    connect(fileList_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (!updating_ && item)
            model_.SelectRow(fileList_->indexOfTopLevelItem(item));
    });
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        model_.ActivateRow(fileList_->indexOfTopLevelItem(item));
    });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (updating_)
            return;
        for (int i = 0; i < fileList_->topLevelItemCount() && i < int(model_.Rows().size()); ++i)
            model_.SetSelected(i, fileList_->topLevelItem(i)->isSelected());
    });
    connect(sheets_, &QTabWidget::currentChanged, this, [this](int i) {
        if (updating_)
            return;
        if (!model_.SetModeSheet(i == 1)) {
            updating_ = true;
            sheets_->setCurrentIndex(model_.ModeSheet() ? 1 : 0);
            updating_ = false;
        }
    });

    TRSSPageModel::Hooks h;
    h.onChanged = [this] { Update(); };
    h.onDiskListChange = [this](const QStringList& d) {
        if (callbacks_.onDiskListChange)
            callbacks_.onDiskListChange(d);
    };
    h.onFileListChange = [this] {
        if (callbacks_.onFileListChange)
            callbacks_.onFileListChange();
    };
    h.onFileListLoaded = [this] {
        Update();
        if (callbacks_.onFileListLoaded)
            callbacks_.onFileListLoaded(model_.HasSystemCfg());
    };
    h.onFileSelect = [this](int row) {
        if (!callbacks_.onFileSelect)
            return;
        if (row < 0 || row >= int(model_.Rows().size()) || !model_.Rows()[size_t(row)].obj)
            return callbacks_.onFileSelect(QString(), false, false);
        const TFileRow& r = model_.Rows()[size_t(row)];
        callbacks_.onFileSelect(r.caption, r.obj->IsRecord, r.obj->HasHeader());
    };
    h.onIdleChange = [this](bool idle) {
        SetIdleControls(idle);
        if (callbacks_.onIdleChange)
            callbacks_.onIdleChange(this, idle);
    };
    h.onRSSNumDetected = [this](int n) {
        setWindowTitle(model_.Caption());
        if (callbacks_.onRSSNumDetected)
            callbacks_.onRSSNumDetected(this, n);
    };
    h.onModeChange = [this](bool mode) {
        if (callbacks_.onModeChange)
            callbacks_.onModeChange(this, mode);
    };
    h.progressOrigin = [this] { return ProgressOrigin(); };
    model_.SetHooks(h);
    model_.Mode().onBeep = [] { QApplication::beep(); };
    // The main window makes every page on a tab sheet of its recorder panel.
    model_.SetDocked(parent != nullptr);
    InstallSyncStartDialog();
    SetIdleControls(true);
    Update();
}

TRSSTabForm::~TRSSTabForm() {
    // Nothing the page started may reach the form while its widgets go.
    callbacks_ = {};
    model_.Shutdown();
}

void TRSSTabForm::SetRSSNum(int number) {
    model_.SetRSSNum(number);
    setWindowTitle(model_.Caption());
    const app::TRSSFileColumns& w = app::RSSFileColumnWidths();
    const int widths[3] = {w.file, w.time, w.size};
    // Without a width of the operator's, each column is wide enough for what it shows: an
    // 8.3 name, a date with its time, a size.
    const QFontMetrics fm(fileList_->font());
    const QString samples[3] = {QStringLiteral("SYSTEM00.CFG"),
                                records::DateTimeToText(records::EncodeDateTime(2026, 12, 29, 23, 59, 59, 0)),
                                QStringLiteral("4294967295")};
    for (int i = 0; i < 3; ++i)
        fileList_->setColumnWidth(i, widths[i] > 0 ? widths[i]
                                                   : std::max(fileList_->columnWidth(i), fm.horizontalAdvance(samples[i]) + 20));
    run_->setEnabled(model_.RunEnabled());
    synchro_->setEnabled(model_.RunEnabled());
    Update();
}

bool TRSSTabForm::RunButtonDown() const { return model_.Mode().RunDown(); }

QDateTime TRSSTabForm::RSSTime() const {
    records::TDateTimeFields f;
    if (model_.RSSTime() == 0 || !records::DecodeDateTime(model_.RSSTime(), f))
        return QDateTime();
    return QDateTime(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second, f.Ms));
}


bool TRSSTabForm::FindFileItem(const QString& name, int64_t* size) const {
    const int row = model_.RowOf(name);
    if (row < 0)
        return false;
    if (size && model_.Rows()[size_t(row)].obj)
        *size = model_.Rows()[size_t(row)].obj->FileSize;
    return true;
}

bool TRSSTabForm::FileHeader(const QString& name, records::TQDBHeader& header) const {
    const int row = model_.RowOf(name);
    const TRSSFileObject* o = row < 0 ? nullptr : model_.Rows()[size_t(row)].obj;
    if (!o || !o->HasHeader())
        return false;
    header = records::DecodeHeader(o->Header.data());
    return true;
}

bool TRSSTabForm::AddFileItem(const QString& name, int64_t size) {
    const int row = model_.AddFileItem(name, nullptr, uint32_t(size), true);
    Update();
    return row >= 0;
}

void TRSSTabForm::CopyFileFromRSS(const QString& localFolder, int drive, const QString& name, const QString& dir) {
    model_.CopyFileFromRSS(localFolder, drive, dir, model_.RowOf(name));
}

void TRSSTabForm::OpenSelectedFiles() {
    int selected = 0;
    for (const TFileRow& r : model_.Rows())
        selected += r.selected ? 1 : 0;
    // One row is opened directly; a batch only for several.
    if (selected < 2) {
        const int row = model_.FirstSelectedRow();
        return model_.OpenFile(row >= 0 ? row : fileList_->indexOfTopLevelItem(fileList_->currentItem()));
    }
    model_.OpenSelectedFiles();
}

void TRSSTabForm::CopySelectedFilesFromRSS(const QString& localFolder) {
    int selected = 0;
    for (const TFileRow& r : model_.Rows())
        selected += r.selected ? 1 : 0;
    if (selected < 2) {
        const int row = model_.FirstSelectedRow();
        return model_.CopyFileFromRSS(localFolder, model_.CurrentDriveNumber(), QString(), row);
    }
    model_.CopySelectedFilesFromRSS(localFolder);
}

void TRSSTabForm::BackupDrive() {
    QStringList files;
    for (const TFileRow& r : model_.Rows())
        if (r.obj && !r.obj->IsDir)
            files << r.caption;
    ExecuteRSSBackUp(this, model_.RSSNum(), model_.CurrentDriveNumber(), files,
                     {PgText(tpFilterZDB), PgText(tpFilterCDB), PgText(tpFilterAll)}, model_.Drives());
}

void InstallPageFileDialogs(std::function<bool(const QString&, const QString&)> showViewer,
                            std::function<bool(const QString&)> raiseViewer) {
    TPageFileServices sv;
    sv.ask = [](const QString& text, TAskButtons buttons) {
        QMessageBox::StandardButtons b = QMessageBox::Yes | QMessageBox::No;
        if (buttons != TAskButtons::YesNo)
            b |= QMessageBox::Cancel;
        if (buttons == TAskButtons::YesNoCancelAll)
            b |= QMessageBox::YesToAll;
        if (buttons == TAskButtons::YesNoCancelNoAllYesAll)
            b |= QMessageBox::NoToAll | QMessageBox::YesToAll;
        switch (QMessageBox::question(nullptr, QString(), text, b)) {
            case QMessageBox::Yes: return int(mrYes);
            case QMessageBox::No: return int(mrNo);
            case QMessageBox::NoToAll: return int(mrNoToAll);
            case QMessageBox::YesToAll: return buttons == TAskButtons::YesNoCancelAll ? int(mrAll) : int(mrYesToAll);
            default: return int(mrCancel);
        }
    };
    sv.sensors = [](int rss, int channels, int processing, std::array<int32_t, 8>& types, std::array<float, 8>& scales) {
        return ExecuteQDBSenDlg(rss, channels, processing, types.data(), scales.data(), nullptr, false, true, true, false);
    };
    sv.editSystem = [](const QString& file, const QString& caption, int rss, const std::array<uint8_t, 42>& sys) {
        TRSSInfo info;
        info.SoftMajor = uint16_t(sys[2] | sys[3] << 8);
        info.SoftMinor = sys[4];
        info.Flags = sys[5];
        info.ChannelCount = uint16_t(sys[18] | sys[19] << 8);
        return ExecuteExtParams(file, caption, rss, &info);
    };
    sv.tempFolder = [] {
        app::TGlbDlg* g = app::GlbDlg();
        return g ? g->GetCurrentFolder() : QString();
    };
    sv.showViewer = std::move(showViewer);
    sv.raiseViewer = std::move(raiseViewer);
    SetPageFileServices(std::move(sv));
}

QPoint TRSSTabForm::ProgressOrigin() const {
    // The progress windows of several pages step down and right by the page's sheet, so
    // that transfers of different recorders do not cover each other.
    int at = x();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i) == this || tabs->widget(i)->isAncestorOf(this)) {
                    at = 5 * i;
                    break;
                }
            break;
        }
    return mapToGlobal(QPoint(at, at));
}

void TRSSTabForm::NextModePage() { sheets_->setCurrentIndex(sheets_->currentIndex() == 0 ? 1 : 0); }

void TRSSTabForm::SetIdleControls(bool idle) {
    // The operator's control is taken as the page turns busy; a chain goes busy once per
    // request, and by the second one the focus has left the disabled controls.
    if (!idle && diskList_->isEnabled())
        savedFocus_ = focusWidget();
    cancel_->setEnabled(!idle);
    refresh_->setEnabled(idle);
    diskList_->setEnabled(idle);
    filter_->setEnabled(idle);
    // The page and its controls show the hourglass while busy, except Break.
    setCursor(idle ? Qt::ArrowCursor : Qt::WaitCursor);
    cancel_->setCursor(Qt::ArrowCursor);
    if (idle && isVisible()) {
        // A pointer resting on the page keeps its hourglass until it moves: nudge it.
        const QPoint at = QCursor::pos();
        if (rect().contains(mapFromGlobal(at))) {
            QCursor::setPos(at + QPoint(1, 0));
            QCursor::setPos(at);
        }
    }
    if (idle && savedFocus_) {
        savedFocus_->setFocus();
        savedFocus_ = nullptr;
    }
}

void TRSSTabForm::FillFiles() {
    std::vector<const TRSSFileObject*> now;
    for (const TFileRow& r : model_.Rows())
        now.push_back(r.obj);
    if (shownOnce_ && now == shown_)
        return;
    shownOnce_ = true;
    shown_ = now;
    fileList_->clear();
    // The rows go in at once: one by one, each insertion is a change the view answers.
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(model_.Rows().size()));
    for (const TFileRow& r : model_.Rows())
        items.append(new QTreeWidgetItem(QStringList{r.caption, r.DateText(), r.SizeText()}));
    fileList_->addTopLevelItems(items);
}

void TRSSTabForm::ShowSelection() {
    const auto& rows = model_.Rows();
    for (int i = 0; i < fileList_->topLevelItemCount() && i < int(rows.size()); ++i)
        if (fileList_->topLevelItem(i)->isSelected() != rows[size_t(i)].selected)
            fileList_->topLevelItem(i)->setSelected(rows[size_t(i)].selected);
}

void TRSSTabForm::Update() {
    updating_ = true;
    if (diskList_->count() != model_.Drives().size() || [&] {
            for (int i = 0; i < diskList_->count(); ++i)
                if (diskList_->itemText(i) != model_.Drives()[i])
                    return true;
            return false;
        }()) {
        diskList_->clear();
        diskList_->addItems(model_.Drives());
    }
    diskList_->setCurrentIndex(model_.DiskIndex());
    filter_->setCurrentIndex(model_.Filter());
    diskSize_->setText(model_.DiskSizeText());
    freeSize_->setText(model_.FreeSizeText());
    status_->setText(model_.StatusText());
    dateTime_->setText(model_.DateTimeText());
    info_->setText(model_.Caption());
    info_->setToolTip(model_.InfoHint());
    info_->setStyleSheet(model_.Highlighted() ? QStringLiteral("background-color: yellow") : QString());
    // The lights of a TCP link; a page on UDP keeps them as they are.
    if (const network::TRecorderLink& l = model_.Link(); l.kind == network::TLinkKind::Tcp) {
        Led(cmdLed_, l.command, network::CommandHint(l));
        Led(dataLed_, l.data, network::DataHint(l));
    }
    busyLed_->setStyleSheet(Bgr(model_.BusyLed()));
    FillFiles();
    UpdateMode();
    ShowSelection();
    updating_ = false;
}

void TRSSTabForm::UpdateMode() {
    const TRSSModeSheet& m = model_.Mode();
    Fill(appSltr_, m.AppItems(), m.AppIndex());
    Fill(paramSltr_, m.DriveItems(), m.ParamIndex());
    Fill(dataSltr_, m.DriveItems(), m.DataIndex());
    synchro_->setChecked(m.Synchro());
    run_->setChecked(m.RunDown());
    run_->setText(m.RunText());
    run_->setToolTip(m.RunHint());
    Show(appName_, m.AppName());
    Show(appTime_, m.AppTime());
    Show(appStatus_, m.AppStatus());
    appErr_->setText(m.AppErrCode().text);
    if (m.GridVisible() != appGrid_->isVisibleTo(this))
        appGrid_->setVisible(m.GridVisible());
    if (m.GridVisible()) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                const QString& t = m.Grid()[size_t(r)][size_t(c)];
                QTableWidgetItem* it = appGrid_->item(r, c);
                if (!it)
                    appGrid_->setItem(r, c, it = new QTableWidgetItem);
                if (it->text() != t)
                    it->setText(t);
            }
        // The narrow columns fit their headings; signal and noise share the rest.
        const QFontMetrics fm = appGrid_->fontMetrics();
        int narrow = 0;
        for (int c : {0, 3, 4}) {
            const int w = fm.horizontalAdvance(m.Grid()[0][size_t(c)]) + 6;
            appGrid_->setColumnWidth(c, w);
            narrow += w;
        }
        const int rest = std::max(appGrid_->viewport()->width() - narrow, 2) / 2;
        appGrid_->setColumnWidth(1, rest);
        appGrid_->setColumnWidth(2, rest);
    }
}

void TRSSTabForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    model_.Show();
}

void TRSSTabForm::hideEvent(QHideEvent* e) {
    model_.Hide();
    app::TRSSFileColumns& w = app::RSSFileColumnWidths();
    w.file = fileList_->columnWidth(0);
    w.time = fileList_->columnWidth(1);
    w.size = fileList_->columnWidth(2);
    QWidget::hideEvent(e);
}

}  // namespace pages
