#include "app/glb_dlg_window.h"

#include "app/offscreen.h"
#include "core/codepage.h"
#include "core/threads.h"
#include "core/trace.h"
#include "records/record_convert.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

namespace {

QString T(TGlbDlgText t) { return GlbDlgText(t); }

QButtonGroup* Radios(QWidget* parent, QVBoxLayout* into, TGlbDlgText title, std::initializer_list<TGlbDlgText> items) {
    auto* box = new QGroupBox(T(title), parent);
    auto* lay = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (TGlbDlgText t : items) {
        auto* r = new QRadioButton(T(t), box);
        group->addButton(r, id++);
        lay->addWidget(r);
    }
    into->addWidget(box);
    return group;
}

QSpinBox* Spin(int lo, int hi, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    return s;
}

void Check(QButtonGroup* g, int id) {
    if (QAbstractButton* b = g->button(id))
        b->setChecked(true);
}

QString G(TGlbGrpText t) { return GlbGrpText(t); }

std::map<TGlbDlgWindow::THook, TGlbDlgWindow::THookHandler>& DefaultHooks() {
    static std::map<TGlbDlgWindow::THook, TGlbDlgWindow::THookHandler> hooks;
    return hooks;
}
TGlbDlgWindow::TGroupPageMaker& DefaultGroupPageMaker() {
    static TGlbDlgWindow::TGroupPageMaker maker;
    return maker;
}
TGlbDlgWindow::TFactorEditor& DefaultFactorEditor() {
    static TGlbDlgWindow::TFactorEditor editor;
    return editor;
}

// Member list columns: recorder, key, K1..K3, P1..P3, point, ATS.
constexpr int kColKey = 1, kColK1 = 2, kColP1 = 5, kColPoint = 8, kColATS = 9, kMemberColumns = 10;

// The page of a group without the group editor: its name and its member list.
TGlbDlgWindow::TGroupPage BareGroupPage(QWidget* parent, const QString& name) {
    TGlbDlgWindow::TGroupPage page;
    page.widget = new QWidget(parent);
    page.widget->setWindowTitle(name);
    auto* lay = new QVBoxLayout(page.widget);
    lay->addWidget(new QLabel(name, page.widget));
    page.members = new QTreeWidget(page.widget);
    page.members->setRootIsDecorated(false);
    page.members->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList cols{GlbDlgText(tgdNumber), G(tggKey)};
    for (int i = 1; i <= 3; ++i)
        cols << QStringLiteral("K%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        cols << QStringLiteral("%1%2").arg(G(tggThreshold).left(1)).arg(i);
    cols << G(tggPoint) << G(tggATS);
    page.members->setHeaderLabels(cols);
    lay->addWidget(page.members);
    return page;
}

// The number at the start of a factor or threshold cell ("," read as ".").
bool LeadingNumber(const QString& cell, double& v) {
    QString t = cell.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const int blank = t.indexOf(QLatin1Char(' '));
    bool ok = false;
    v = (blank < 0 ? t : t.left(blank)).toDouble(&ok);
    return ok;
}

}  // namespace

void TGlbDlgWindow::SetDefaultHook(THook hook, THookHandler handler) { DefaultHooks()[hook] = std::move(handler); }
void TGlbDlgWindow::SetDefaultGroupPageMaker(TGroupPageMaker maker) { DefaultGroupPageMaker() = std::move(maker); }
void TGlbDlgWindow::SetDefaultFactorEditor(TFactorEditor editor) { DefaultFactorEditor() = std::move(editor); }

TGlbDlgWindow::TGlbDlgWindow(TGlbDlg& settings, QWidget* parent)
    : QDialog(parent),
      model_(settings),
      hooks_(DefaultHooks()),
      copyGate_(std::make_unique<QObject>()),
      groupMaker_(DefaultGroupPageMaker()),
      factorEditor_(DefaultFactorEditor()) {
    setModal(true);
    model_.SetMessageSink([this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); });
    QPointer<QObject> gate(copyGate_.get());
    // The copier's thread starts with its first entry; entries may come from any thread.
    copier_ = std::make_unique<TBackupCopier>([gate](const QString& s, const QString& d, QString* error) {
        // The copy shows its progress panel, so it runs in the GUI thread.
        bool ok = false;
        QString err;
        if (!gate || !core::SyncCall(gate.data(), [&] { ok = records::CopyFileWithProgress(s, d, &err); },
                                     "TBackupThread"))
            err = QStringLiteral("the program is ending");
        if (error)
            *error = err;
        return ok;
    });
    Build();
    ShowValues();
    ResetGroupLayer();
    HandFoldersToCopier();
}

TGlbDlgWindow::~TGlbDlgWindow() {
    // The copier may wait for the GUI thread: its gate goes first, so that wait ends, and
    // then the copier stops after the copy in progress.
    copyGate_.reset();
    copier_.reset();
}

void TGlbDlgWindow::SetHook(THook hook, THookHandler handler) {
    hooks_[hook] = std::move(handler);
    UpdateHookButtons();
}

bool TGlbDlgWindow::HasHook(THook hook) const {
    const auto it = hooks_.find(hook);
    return it != hooks_.end() && it->second;
}

void TGlbDlgWindow::UpdateHookButtons() {
    // A button whose dialog is not part of the program stays disabled.
    for (auto& [hook, button] : hookButtons_)
        button->setEnabled(HasHook(hook) && (hook != THook::Sensors || useSensors_->isChecked()));
}

void TGlbDlgWindow::SetMessageSink(TGlbDlgModel::TMessageSink sink) { model_.SetMessageSink(std::move(sink)); }

QPushButton* TGlbDlgWindow::HookButton(THook hook) const {
    const auto it = hookButtons_.find(hook);
    return it == hookButtons_.end() ? nullptr : it->second;
}

void TGlbDlgWindow::RunHook(THook hook) {
    const auto it = hooks_.find(hook);
    if (it != hooks_.end() && it->second)
        it->second(*this);
}

void TGlbDlgWindow::Build() {
    setWindowTitle(T(tgdCaption));
    auto* main = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    main->addWidget(pages_);

    // Data
    auto* data = new QWidget(pages_);
    auto* dl = new QVBoxLayout(data);
    auto folderRow = [&](TGlbDlgText caption, QLineEdit*& field, QLabel** label = nullptr,
                         QPushButton** browse = nullptr) {
        auto* l = new QLabel(T(caption), data);
        dl->addWidget(l);
        auto* row = new QHBoxLayout;
        field = new QLineEdit(data);
        auto* b = new QPushButton(T(tgdBrowse), data);
        QLineEdit* f = field;
        connect(b, &QPushButton::clicked, this, [this, f] { Browse(f); });
        row->addWidget(field);
        row->addWidget(b);
        dl->addLayout(row);
        if (label)
            *label = l;
        if (browse)
            *browse = b;
    };
    folderRow(tgdDataFolder, dataStr_);
    auto listBlock = [&](TGlbDlgText caption, QListWidget*& list, QLineEdit*& edit, QPushButton** add,
                         QPushButton** del) {
        dl->addWidget(new QLabel(T(caption), data));
        list = new QListWidget(data);
        dl->addWidget(list);
        auto* row = new QHBoxLayout;
        edit = new QLineEdit(data);
        auto* a = new QPushButton(T(tgdAdd), data);
        auto* d = new QPushButton(T(tgdDelete), data);
        row->addWidget(edit);
        row->addWidget(a);
        row->addWidget(d);
        dl->addLayout(row);
        *add = a;
        *del = d;
    };
    QPushButton *chanAdd = nullptr, *chanDel = nullptr;
    listBlock(tgdExtensions, extList_, extStr_, &extAdd_, &extDel_);
    extStr_->setMaxLength(kMaxExtensionLength);
    listBlock(tgdChannels, chanList_, chanStr_, &chanAdd, &chanDel);
    auto* up = new QPushButton(QStringLiteral("▲"), data);
    auto* down = new QPushButton(QStringLiteral("▼"), data);
    dl->addWidget(up);
    dl->addWidget(down);
    subdir_ = Radios(data, dl, tgdSubfolderUsing, {tgdSubNo, tgdSubSSR, tgdSubPoint});
    overwrite_ = Radios(data, dl, tgdOverwriting, {tgdOvAsk, tgdOvOverwrite, tgdOvRename});
    useCache_ = new QCheckBox(T(tgdUseCache), data);
    dl->addWidget(useCache_);
    folderRow(tgdCacheFolder, cacheStr_);
    folderRow(tgdBackupFolder, backupStr_, &backupLabel_, &backupBrowse_);
    pages_->addTab(data, T(tgdPageData));

    auto addExt = [this] {
        model_.AddExtension(extStr_->text());
        extStr_->clear();
        ShowExtensions();
    };
    connect(extAdd_, &QPushButton::clicked, this, addExt);
    connect(extStr_, &QLineEdit::returnPressed, this, addExt);
    connect(extDel_, &QPushButton::clicked, this, [this] {
        if (model_.DeleteExtension(extList_->currentRow()))
            ShowExtensions();
    });
    auto addChan = [this] {
        if (model_.AddChannel(chanStr_->text())) {
            chanStr_->clear();
            ShowChannels(static_cast<int>(model_.Values().Channels.size()) - 1);
        }
    };
    connect(chanAdd, &QPushButton::clicked, this, addChan);
    connect(chanStr_, &QLineEdit::returnPressed, this, addChan);
    connect(chanDel, &QPushButton::clicked, this, [this] {
        const int row = chanList_->currentRow();
        if (model_.DeleteChannel(row))
            ShowChannels(std::min(row, static_cast<int>(model_.Values().Channels.size()) - 1));
    });
    connect(up, &QPushButton::clicked, this, [this] { ShowChannels(model_.MoveChannel(chanList_->currentRow(), true)); });
    connect(down, &QPushButton::clicked, this,
            [this] { ShowChannels(model_.MoveChannel(chanList_->currentRow(), false)); });

    // Processing
    auto* proc = new QWidget(pages_);
    auto* pl = new QVBoxLayout(proc);
    pl->addWidget(new QLabel(T(tgdMaxGraph), proc));
    maxGraph_ = Spin(8192, 33554432, proc);
    pl->addWidget(maxGraph_);
    pl->addWidget(new QLabel(T(tgdFragment), proc));
    fragment_ = Spin(1, 1440, proc);
    pl->addWidget(fragment_);
    auto* sensRow = new QHBoxLayout;
    useSensors_ = new QCheckBox(T(tgdUseSensors), proc);
    auto* sensBtn = new QPushButton(QStringLiteral("..."), proc);
    hookButtons_[THook::Sensors] = sensBtn;
    sensRow->addWidget(useSensors_);
    sensRow->addWidget(sensBtn);
    pl->addLayout(sensRow);
    connect(useSensors_, &QCheckBox::toggled, this, [this] { UpdateHookButtons(); });
    autoConvert_ = Radios(proc, pl, tgdAutoConvert, {tgdConvNone, tgdConvQDB, tgdConvSeedFloat, tgdConvSeedSteim, tgdConvDAT});
    fixedMult_ = Radios(proc, pl, tgdFixedMult, {tgdMultNone, tgdMultMicro, tgdMultMilli, tgdMultSI});
    spectrAsTime_ = new QCheckBox(T(tgdSpectrAsTime), proc);
    pl->addWidget(spectrAsTime_);
    pl->addWidget(new QLabel(T(tgdCutFreq), proc));
    cutFreq_ = Spin(1, 100, proc);
    pl->addWidget(cutFreq_);
    auto* dlgRow = new QHBoxLayout;
    for (auto [hook, text] : {std::pair{THook::Graphics, tgdGraphics}, std::pair{THook::Spectrums, tgdSpectrums},
                              std::pair{THook::Windows, tgdWindows}, std::pair{THook::Filters, tgdFilters}}) {
        auto* b = new QPushButton(T(text), proc);
        hookButtons_[hook] = b;
        dlgRow->addWidget(b);
    }
    pl->addLayout(dlgRow);
    filterList_ = new QListWidget(proc);
    pl->addWidget(filterList_);
    auto* fRow = new QHBoxLayout;
    filterStr_ = new QLineEdit(proc);
    filterPlus_ = new QPushButton(QStringLiteral("+"), proc);
    filterMinus_ = new QPushButton(QStringLiteral("-"), proc);
    fRow->addWidget(filterStr_);
    fRow->addWidget(filterPlus_);
    fRow->addWidget(filterMinus_);
    pl->addLayout(fRow);
    pages_->addTab(proc, T(tgdPageProcessing));
    auto addFilter = [this] {
        if (model_.AddFilter(filterStr_->text()))
            ShowFilters(model_.Values().FilterCount - 1);
    };
    connect(filterPlus_, &QPushButton::clicked, this, addFilter);
    connect(filterStr_, &QLineEdit::returnPressed, this, addFilter);
    connect(filterMinus_, &QPushButton::clicked, this, [this] {
        const int row = filterList_->currentRow();
        if (model_.DeleteFilter(row))
            ShowFilters(std::min(row, model_.Values().FilterCount - 1));
    });

    // Stations
    auto* st = new QWidget(pages_);
    auto* sl = new QVBoxLayout(st);
    auto* countRow = new QHBoxLayout;
    deviceCountLabel_ = new QLabel(T(tgdSSRCount), st);
    deviceCount_ = Spin(kMinStationCount, kMaxStationCount, st);
    countRow->addWidget(deviceCountLabel_);
    countRow->addWidget(deviceCount_);
    sl->addLayout(countRow);
    stationPages_ = new QTabWidget(st);
    ipGrid_ = new QTableWidget(0, 2, stationPages_);
    dynGrid_ = new QTableWidget(0, 2, stationPages_);
    for (QTableWidget* g : {ipGrid_, dynGrid_})
        g->setHorizontalHeaderLabels({T(tgdNumber), T(tgdIPAddress)});
    dynGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stationPages_->addTab(ipGrid_, T(tgdStatic));
    stationPages_->addTab(dynGrid_, T(tgdDynamic));
    sl->addWidget(stationPages_);
    auto* coord = new QPushButton(QStringLiteral("..."), st);
    coord->setToolTip(T(tgdCoordinates));
    hookButtons_[THook::Coordinates] = coord;
    sl->addWidget(coord);
    sl->addWidget(new QLabel(T(tgdUUTVNumber), st));
    uutvNum_ = Spin(0, 65535, st);
    sl->addWidget(uutvNum_);
    sl->addWidget(new QLabel(T(tgdUUTVAddress), st));
    uutvAddr_ = new QLineEdit(st);
    sl->addWidget(uutvAddr_);
    uutvAuto_ = new QCheckBox(T(tgdUUTVEvery), st);
    uutvInterval_ = Spin(1, 24, st);
    sl->addWidget(uutvAuto_);
    sl->addWidget(uutvInterval_);
    auto* tcp = new QPushButton(QStringLiteral("TCP, UDP ..."), st);
    hookButtons_[THook::TcpUdp] = tcp;
    sl->addWidget(tcp);
    useStrm_ = new QCheckBox(T(tgdUseStreaming), st);
    useStrm_->setEnabled(false);
    sl->addWidget(useStrm_);
    BuildGroupLayer(st, sl);
    pages_->addTab(st, T(tgdPageStations));
    BuildHTTPPage();
    connect(deviceCount_, &QSpinBox::valueChanged, this, [this](int n) {
        ReadFields();
        model_.SetStationCount(n);
        ShowStations();
    });
    connect(stationPages_, &QTabWidget::currentChanged, this, [this](int i) {
        deviceCountLabel_->setVisible(i == 0);
        deviceCount_->setVisible(i == 0);
    });

    for (auto& [hook, button] : hookButtons_) {
        const THook h = hook;
        if (h == THook::Coordinates)
            connect(button, &QPushButton::clicked, this, [this] {
                // The coordinates window works on saved numbers: it opens only after a save.
                ReadFields();
                if (model_.Save()) {
                    ShowValues();
                    RunHook(THook::Coordinates);
                }
            });
        else
            connect(button, &QPushButton::clicked, this, [this, h] {
                ReadFields();
                RunHook(h);
            });
    }

    auto* buttons = new QHBoxLayout;
    saveBtn_ = new QPushButton(T(tgdSave), this);
    cancelBtn_ = new QPushButton(T(tgdCancel), this);
    buttons->addStretch();
    buttons->addWidget(saveBtn_);
    buttons->addWidget(cancelBtn_);
    main->addLayout(buttons);
    connect(saveBtn_, &QPushButton::clicked, this, [this] { SaveCommand(); });
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);

    // Enter belongs to the edit fields (it adds their text), never to a button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // The backup folder and the group layer stay hidden: the copier uses the stored folder.
    backupLabel_->setVisible(false);
    backupStr_->setVisible(false);
    backupBrowse_->setVisible(false);
}

void TGlbDlgWindow::ShowExtensions() {
    extList_->clear();
    extList_->addItems(model_.Values().Extensions);
}

void TGlbDlgWindow::ShowChannels(int select) {
    chanList_->clear();
    chanList_->addItems(model_.Values().Channels);
    if (select >= 0 && select < chanList_->count())
        chanList_->setCurrentRow(select);
}

void TGlbDlgWindow::UpdateFilterButtons() {
    filterPlus_->setEnabled(model_.CanAddFilter());
    filterMinus_->setEnabled(model_.CanDeleteFilter());
}

void TGlbDlgWindow::ShowFilters(int select) {
    filterList_->clear();
    filterList_->addItems(model_.FilterNames());
    if (select >= 0 && select < filterList_->count())
        filterList_->setCurrentRow(select);
    UpdateFilterButtons();
}

void TGlbDlgWindow::ShowStations() {
    const auto& rows = model_.Values().Stations;
    ipGrid_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        ipGrid_->setItem(i, 0, new QTableWidgetItem(rows[static_cast<size_t>(i)].number));
        ipGrid_->setItem(i, 1, new QTableWidgetItem(rows[static_cast<size_t>(i)].address));
    }
    QSignalBlocker block(deviceCount_);
    deviceCount_->setValue(static_cast<int>(rows.size()));
}

void TGlbDlgWindow::ShowValues() {
    const TGlbValues& v = model_.Values();
    pages_->setCurrentIndex(0);
    dataStr_->setText(v.DataFolder);
    Check(subdir_, v.SubFolder);
    Check(overwrite_, v.Overwrite);
    useCache_->setChecked(v.UseCache);
    cacheStr_->setText(v.CacheFolder);
    backupStr_->setText(v.BackupFolder);
    ShowStations();
    stationPages_->setCurrentIndex(0);
    uutvNum_->setValue(v.UUTVNum);
    uutvAddr_->setText(v.UUTVAddr);
    uutvAuto_->setChecked(v.UUTVAutoUse);
    uutvInterval_->setValue(v.UUTVInterval);
    ShowExtensions();
    ShowChannels(-1);
    spectrAsTime_->setChecked(v.SpectrAsTime);
    ShowFilters(0);
    maxGraph_->setValue(v.MaxGraphPointCount);
    fragment_->setValue(v.FragmentLength);
    useSensors_->setChecked(v.UseVelAksSensors);
    UpdateHookButtons();
    Check(autoConvert_, v.ZDBAutoConvert);
    Check(fixedMult_, v.FixedMult);
    cutFreq_->setValue(v.IntegratorCutFreq);
    useStrm_->setChecked(false);
    const std::vector<TStationRow> dyn = model_.DynamicStations();
    dynGrid_->setRowCount(static_cast<int>(dyn.size()));
    for (int i = 0; i < static_cast<int>(dyn.size()); ++i) {
        dynGrid_->setItem(i, 0, new QTableWidgetItem(dyn[static_cast<size_t>(i)].number));
        dynGrid_->setItem(i, 1, new QTableWidgetItem(dyn[static_cast<size_t>(i)].address));
    }
}

void TGlbDlgWindow::ReadFields() {
    TGlbValues& v = model_.Values();
    v.DataFolder = dataStr_->text();
    v.SubFolder = std::max(subdir_->checkedId(), 0);
    v.Overwrite = std::max(overwrite_->checkedId(), 0);
    v.UseCache = useCache_->isChecked();
    v.CacheFolder = cacheStr_->text();
    v.BackupFolder = backupStr_->text();
    for (int i = 0; i < ipGrid_->rowCount() && i < static_cast<int>(v.Stations.size()); ++i) {
        const QTableWidgetItem* n = ipGrid_->item(i, 0);
        const QTableWidgetItem* a = ipGrid_->item(i, 1);
        v.Stations[static_cast<size_t>(i)].number = n ? n->text() : QString();
        v.Stations[static_cast<size_t>(i)].address = a ? a->text() : QString();
    }
    v.UUTVNum = uutvNum_->value();
    v.UUTVAddr = uutvAddr_->text();
    v.UUTVAutoUse = uutvAuto_->isChecked();
    v.UUTVInterval = uutvInterval_->value();
    v.SpectrAsTime = spectrAsTime_->isChecked();
    v.MaxGraphPointCount = maxGraph_->value();
    v.FragmentLength = fragment_->value();
    v.UseVelAksSensors = useSensors_->isChecked();
    v.ZDBAutoConvert = std::max(autoConvert_->checkedId(), 0);
    v.FixedMult = std::max(fixedMult_->checkedId(), 0);
    v.IntegratorCutFreq = cutFreq_->value();
    v.UseStrm = false;
}

void TGlbDlgWindow::Browse(QLineEdit* field) {
    const QString f = QFileDialog::getExistingDirectory(this, windowTitle(), field->text());
    if (!f.isEmpty())
        field->setText(f.endsWith('/') ? f : f + '/');
}

bool TGlbDlgWindow::SaveCommand() {
    ReadFields();
    if (!model_.Save())
        return false;  // stays open, nothing written
    CreateGroupFolders();
    ShowValues();
    QDialog::done(QDialog::Accepted);
    return true;
}

void TGlbDlgWindow::done(int result) {
    if (result != QDialog::Accepted) {
        // Every close but Save throws the edits away.
        model_.Cancel();
        ShowValues();
        ResetGroupLayer();
    }
    PublishGroupLayer();
    HandFoldersToCopier();
    QDialog::done(result);
}

void TGlbDlgWindow::showEvent(QShowEvent* e) {
    copier_->SetPaused(true);
    QDialog::showEvent(e);
}

void TGlbDlgWindow::hideEvent(QHideEvent* e) {
    copier_->SetPaused(false);
    QDialog::hideEvent(e);
}

void TGlbDlgWindow::HandFoldersToCopier() {
    copier_->SetFolders(model_.Values().DataFolder, model_.Values().BackupFolder);
}

void TGlbDlgWindow::QueueBackup(const QString& fileName) { copier_->Queue(fileName); }

// ---- the group layer ---------------------------------------------------------------------

void TGlbDlgWindow::BuildGroupLayer(QWidget* st, QVBoxLayout* sl) {
    useGroups_ = new QCheckBox(T(tgdUseGroups), st);
    sl->addWidget(useGroups_);
    groupPages_ = new QTabWidget(st);
    sl->addWidget(groupPages_);
    auto* row = new QHBoxLayout;
    grpPlus_ = new QPushButton(QStringLiteral("+"), st);
    grpPlus_->setToolTip(G(tggAddGroup));
    grpMinus_ = new QPushButton(QStringLiteral("-"), st);
    grpMinus_->setToolTip(G(tggDeleteGroup));
    grpExport_ = new QPushButton(QStringLiteral("->"), st);
    grpExport_->setToolTip(G(tggExportGroups));
    for (QPushButton* b : {grpPlus_, grpMinus_, grpExport_})
        row->addWidget(b);
    row->addStretch();
    voltLabel_ = new QLabel(G(tggMinVoltage), st);
    row->addWidget(voltLabel_);
    auto volt = [&](TGlbGrpText caption, QLabel*& label, QDoubleSpinBox*& spin) {
        label = new QLabel(G(caption), st);
        spin = new QDoubleSpinBox(st);
        spin->setFixedSize(62, 26);
        spin->setRange(9.0, 15.0);
        spin->setSingleStep(0.1);
        spin->setDecimals(1);
        row->addWidget(label);
        row->addWidget(spin);
    };
    volt(tggLSS, lssVoltLabel_, lssVolt_);
    volt(tggASSK, asskVoltLabel_, asskVolt_);
    sl->addLayout(row);
    auto* msgBox = new QGroupBox(G(tggVoltageMsg), st);
    auto* ml = new QHBoxLayout(msgBox);
    voltMsg_ = new QButtonGroup(msgBox);
    int id = 0;
    for (TGlbGrpText t : {tggGroupType, tggGroupName}) {
        auto* r = new QRadioButton(G(t), msgBox);
        voltMsg_->addButton(r, id++);
        ml->addWidget(r);
    }
    voltMsgBox_ = msgBox;
    sl->addWidget(msgBox);

    connect(useGroups_, &QCheckBox::toggled, this, [this](bool on) { UseGroupsChanged(on); });
    connect(grpPlus_, &QPushButton::clicked, this, [this] { AddGroup(); });
    connect(grpMinus_, &QPushButton::clicked, this, [this] { DeleteGroup(); });
    connect(grpExport_, &QPushButton::clicked, this, [this] { ExportGroups(); });
    groupPages_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(groupPages_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!GroupsOn())
            return;
        QMenu menu(this);
        menu.addAction(G(tggRename), this, [this] { RenameGroup(); });
        menu.exec(groupPages_->tabBar()->mapToGlobal(at));
    });
    for (QTableWidget* grid : {ipGrid_, dynGrid_})
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
            if (!GroupsOn())
                return;
            GridMenu(grid)->exec(grid->viewport()->mapToGlobal(at));
        });
}

void TGlbDlgWindow::BuildHTTPPage() {
    httpPage_ = new QWidget(pages_);
    auto* hl = new QVBoxLayout(httpPage_);
    httpList_ = new QListWidget(httpPage_);
    hl->addWidget(httpList_);
    auto* row = new QHBoxLayout;
    httpStr_ = new QLineEdit(httpPage_);
    httpPlus_ = new QPushButton(QStringLiteral("+"), httpPage_);
    httpMinus_ = new QPushButton(QStringLiteral("-"), httpPage_);
    for (QPushButton* b : {httpPlus_, httpMinus_})
        b->setAutoDefault(false);
    row->addWidget(httpStr_);
    row->addWidget(httpPlus_);
    row->addWidget(httpMinus_);
    hl->addLayout(row);
    hl->addWidget(new QLabel(G(tggHTTPServer), httpPage_));
    httpServer_ = new QLineEdit(httpPage_);
    hl->addWidget(httpServer_);
    hl->addWidget(new QLabel(G(tggEvents), httpPage_));
    httpEvents_ = new QListWidget(httpPage_);
    hl->addWidget(httpEvents_);
    pages_->addTab(httpPage_, QStringLiteral("HTTP"));

    connect(httpPlus_, &QPushButton::clicked, this, [this] {
        if (!GroupsOn())
            return;
        const QString m = HTTPAddMessage(httpServer_->text(), httpStr_->text());
        if (!m.isEmpty())
            httpList_->addItem(m);
    });
    connect(httpMinus_, &QPushButton::clicked, this, [this] {
        if (GroupsOn() && httpList_->currentItem())
            delete httpList_->takeItem(httpList_->currentRow());
    });
    connect(httpList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
        if (GroupsOn() && it)
            httpStr_->setText(HTTPMessageToEdit(it->text(), httpServer_->text()));
    });
    connect(httpEvents_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
        if (GroupsOn() && it)
            httpStr_->setText(HTTPEventClick(httpStr_->text(), it->text()));
    });
    connect(httpEvents_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        if (GroupsOn() && it)
            httpStr_->setText(HTTPEventDoubleClick(httpStr_->text(), it->text()));
    });
}

bool TGlbDlgWindow::GroupsOn() const { return useGroups_ && useGroups_->isChecked(); }

bool TGlbDlgWindow::HTTPPageShown() const { return pages_->isTabVisible(pages_->indexOf(httpPage_)); }

void TGlbDlgWindow::ResetGroupLayer() {
    // Every load turns the layer off and hides it; nothing in this program turns it on.
    for (const char* e : kHTTPEvents)
        if (httpEvents_->findItems(QString::fromLatin1(e), Qt::MatchExactly).isEmpty())
            httpEvents_->addItem(QString::fromLatin1(e));
    const TGlbDlg& g = model_.Settings();
    lssVolt_->setValue(g.GetLSSMinVoltage());
    asskVolt_->setValue(g.GetASSKMinVoltage());
    Check(voltMsg_, g.GrpVoltageNameSltr());
    {
        QSignalBlocker block(useGroups_);
        useGroups_->setChecked(false);
    }
    useGroups_->setVisible(false);
    UseGroupsChanged(false);
    PublishGroupLayer();
}

void TGlbDlgWindow::PublishGroupLayer() {
    TGroupLayerState s;
    s.use = GroupsOn();
    for (int i = 0; i < groupPages_->count() && i < static_cast<int>(groups_.size()); ++i) {
        const TGroupPage& page = groups_[static_cast<size_t>(i)];
        TGroupPageState g;
        g.name = groupPages_->tabText(i);
        if (page.params)
            g.params = page.params();
        for (int r = 0; page.members && r < page.members->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* it = page.members->topLevelItem(r);
            TGroupMemberRow row;
            for (int c = 0; c < kMemberColumns && c < it->columnCount(); ++c)
                row[static_cast<size_t>(c)] = it->text(c);
            row[10] = it->data(0, Qt::UserRole).toString();
            g.rows.push_back(std::move(row));
        }
        s.groups.push_back(std::move(g));
    }
    for (int i = 0; i < httpList_->count(); ++i)
        s.httpList << httpList_->item(i)->text();
    s.asskMinVoltage = asskVolt_->value();
    s.lssMinVoltage = lssVolt_->value();
    s.voltageNameSltr = std::max(0, voltMsg_->checkedId());
    model_.Settings().SetGroupLayer(std::move(s));
}

void TGlbDlgWindow::UseGroupsChanged(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{groupPages_, grpPlus_, grpMinus_, grpExport_, voltLabel_,
                                                      lssVoltLabel_, lssVolt_, asskVoltLabel_, asskVolt_, voltMsgBox_,
                                                      backupLabel_, backupStr_, backupBrowse_})
        w->setVisible(on);
    pages_->setTabVisible(pages_->indexOf(httpPage_), on);
    for (QTableWidget* grid : {ipGrid_, dynGrid_})
        grid->setContextMenuPolicy(on ? Qt::CustomContextMenu : Qt::NoContextMenu);
    UpdateGroupButtons();
}

void TGlbDlgWindow::UpdateGroupButtons() {
    grpPlus_->setEnabled(groupPages_->count() < kMaxGroupPages);
    grpMinus_->setEnabled(groupPages_->count() >= 1);
}

QStringList TGlbDlgWindow::GroupNames(int except) const {
    QStringList out;
    for (int i = 0; i < groupPages_->count(); ++i)
        if (i != except)
            out << groupPages_->tabText(i);
    return out;
}

bool TGlbDlgWindow::AskText(const QString& title, const QString& prompt, QString& value) {
    if (textQuery_)
        return textQuery_(title, prompt, value);
    if (Offscreen())
        return false;  // nobody could answer
    bool ok = false;
    const QString v = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = v;
    return ok;
}

bool TGlbDlgWindow::GroupNameUsable(const QString& name) {
    // The page's name becomes a folder below the data folder.
    if (IsValidGroupFolderName(name))
        return true;
    const QString text = GlbDlgText(tgdWrongGroupName).replace(QStringLiteral("%s"), name);
    core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: " + text.toStdString());
    if (!Offscreen())
        QMessageBox::critical(this, windowTitle(), text);
    return false;
}

bool TGlbDlgWindow::AddGroup() {
    if (!GroupsOn() || groupPages_->count() >= kMaxGroupPages)
        return false;
    QString typed;
    if (!AskText(G(tggNewGroup), G(tggEnterName), typed))
        return false;
    const int index = groupPages_->count();
    const QString name = GroupPageName(typed.trimmed(), GroupNames(-1), index + 1);
    if (!GroupNameUsable(name))
        return false;
    TGroupPage page = groupMaker_ ? groupMaker_(groupPages_, index, name) : BareGroupPage(groupPages_, name);
    if (!page.widget)
        return false;
    if (page.members) {
        page.members->setContextMenuPolicy(Qt::CustomContextMenu);
        QTreeWidget* list = page.members;
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            if (GroupsOn())
                MemberMenu()->exec(list->viewport()->mapToGlobal(at));
        });
    }
    groups_.push_back(page);
    groupPages_->addTab(page.widget, name);
    groupPages_->setCurrentIndex(index);
    UpdateGroupButtons();
    return true;
}

bool TGlbDlgWindow::DeleteGroup() {
    const int i = groupPages_->currentIndex();
    if (!GroupsOn() || i < 0)
        return false;
    QWidget* w = groupPages_->widget(i);
    groupPages_->removeTab(i);
    groups_.erase(groups_.begin() + i);
    delete w;
    if (groupPages_->count() > 0)
        groupPages_->setCurrentIndex(i > 0 ? i - 1 : 0);
    UpdateGroupButtons();
    return true;
}

bool TGlbDlgWindow::RenameGroup() {
    const int i = groupPages_->currentIndex();
    if (!GroupsOn() || i < 0)
        return false;
    QString typed = groupPages_->tabText(i);
    if (!AskText(G(tggRename), G(tggEnterName), typed))
        return false;
    const QString name = GroupPageName(typed.trimmed(), GroupNames(i), i + 1);
    if (!GroupNameUsable(name))
        return false;
    groupPages_->setTabText(i, name);
    groups_[size_t(i)].widget->setWindowTitle(name);
    return true;
}

std::vector<TGroupReportPage> TGlbDlgWindow::GroupReportPages() const {
    std::vector<TGroupReportPage> out;
    for (int i = 0; i < groupPages_->count() && i < static_cast<int>(groups_.size()); ++i) {
        const TGroupPage& g = groups_[size_t(i)];
        TGroupReportPage p;
        p.name = groupPages_->tabText(i);
        if (g.members) {
            const QTreeWidgetItem* head = g.members->headerItem();
            for (int c = 0; c < g.members->columnCount(); ++c)
                p.captions << head->text(c);
            for (int r = 0; r < g.members->topLevelItemCount(); ++r) {
                const QTreeWidgetItem* it = g.members->topLevelItem(r);
                QStringList cells;
                for (int c = 0; c < g.members->columnCount(); ++c)
                    cells << it->text(c);
                p.rows.push_back(cells);
            }
        }
        if (g.values)
            p.values = g.values();
        out.push_back(std::move(p));
    }
    return out;
}

bool TGlbDlgWindow::ExportGroups() {
    if (!GroupsOn())
        return false;
    QString file;
    if (fileQuery_)
        file = fileQuery_();
    else if (!Offscreen()) {
        QFileDialog d(this, windowTitle(), QDir::currentPath(), QStringLiteral("*.txt"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("txt"));
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            file = d.selectedFiles().first();
    }
    if (file.isEmpty())
        return false;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: cannot write " + file.toStdString());
        return false;
    }
    const QByteArray bytes = core::Encode8Bit(GroupReport(GroupReportPages()));
    // A small report only reaches the buffer at write(); the flush is where a full disk shows.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        core::DebugWriteLn(core::DebugFile(), 1, "TGlbDlg: cannot write " + file.toStdString() + ": " +
                                                     f.errorString().toStdString());
        f.close();
        f.remove();
        return false;
    }
    return true;
}

QTreeWidget* TGlbDlgWindow::ActiveMembers() const {
    const int i = groupPages_->currentIndex();
    return i >= 0 && i < static_cast<int>(groups_.size()) ? groups_[size_t(i)].members : nullptr;
}

std::vector<QTreeWidgetItem*> TGlbDlgWindow::SelectedMembers() const {
    std::vector<QTreeWidgetItem*> out;
    if (QTreeWidget* list = ActiveMembers()) {
        for (QTreeWidgetItem* it : list->selectedItems())
            out.push_back(it);
        if (out.empty() && list->currentItem())
            out.push_back(list->currentItem());
    }
    return out;
}

bool TGlbDlgWindow::RemoveMembers() {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty())
        return false;
    for (QTreeWidgetItem* it : items)
        delete it;
    return true;
}

bool TGlbDlgWindow::ToggleMemberKey() {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty())
        return false;
    for (QTreeWidgetItem* it : items)
        it->setText(kColKey, it->text(kColKey) == QLatin1String("*") ? QString() : QStringLiteral("*"));
    return true;
}

int TGlbDlgWindow::MemberFactorKind(const QTreeWidgetItem* it, int k) const {
    const QString cell = it->text(kColK1 + k - 1);
    const QString volt = GroupFactorText(0, 1).section(QLatin1Char(' '), 1);
    const QString accel = GroupFactorText(0, 2).section(QLatin1Char(' '), 1);
    if (cell.endsWith(accel))
        return 2;
    if (cell.endsWith(volt))
        return 1;
    return 0;
}

bool TGlbDlgWindow::EditMemberFactors() {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty() || !factorEditor_)
        return false;
    QTreeWidgetItem* it = items.front();
    std::array<int32_t, 8> types{};
    std::array<float, 8> scales{};
    for (int k = 0; k < 3; ++k) {
        double v = 0;
        types[size_t(k)] = MemberFactorKind(it, k + 1);
        scales[size_t(k)] = LeadingNumber(it->text(kColK1 + k), v) ? float(v) : 0.0f;
    }
    if (!factorEditor_(types, scales))
        return false;
    for (int k = 0; k < 3; ++k)
        it->setText(kColK1 + k, GroupFactorText(scales[size_t(k)], types[size_t(k)]));
    return true;
}

bool TGlbDlgWindow::EditMemberThreshold(int k) {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty() || k < 1 || k > 3)
        return false;
    QTreeWidgetItem* it = items.front();
    double v = 0;
    QString text = LeadingNumber(it->text(kColP1 + k - 1), v) ? QString::asprintf("%2.3g", v).trimmed() : QString();
    if (!AskText(G(tggThreshold) + QStringLiteral(" %1").arg(k), it->text(0), text) || !LeadingNumber(text, v))
        return false;
    it->setText(kColP1 + k - 1, GroupThresholdText(v, MemberFactorKind(it, k)));
    return true;
}

bool TGlbDlgWindow::EditMemberPoint() {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty())
        return false;
    QTreeWidgetItem* it = items.front();
    QString text = it->text(kColPoint);
    if (!AskText(G(tggPoint), it->text(0), text))
        return false;
    it->setText(kColPoint, text);
    return true;
}

bool TGlbDlgWindow::ToggleMemberATS() {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty())
        return false;
    for (QTreeWidgetItem* it : items)
        it->setText(kColATS, it->text(kColATS) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
    return true;
}

bool TGlbDlgWindow::SetMemberColour(int index) {
    const auto items = SelectedMembers();
    if (!GroupsOn() || items.empty() || index < 0 || index >= static_cast<int>(kGroupColours.size()))
        return false;
    const uint32_t rgb = kGroupColours[size_t(index)];
    const QColor colour(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    for (QTreeWidgetItem* it : items) {
        it->setData(0, Qt::UserRole, GroupColourText(rgb));
        for (int c = 0; c < it->columnCount(); ++c)
            it->setBackground(c, colour);
    }
    return true;
}

QString TGlbDlgWindow::GridToGroupCaption(QTableWidget* grid) const {
    const int row = grid ? grid->currentRow() : -1;
    const int page = groupPages_->currentIndex();
    if (row < 0 || page < 0 || !grid->item(row, 0))
        return QStringLiteral("X");
    return QStringLiteral("%1->%2").arg(grid->item(row, 0)->text(), groupPages_->tabText(page));
}

bool TGlbDlgWindow::AddGridRecorderToGroup(QTableWidget* grid) {
    QTreeWidget* list = ActiveMembers();
    const int row = grid ? grid->currentRow() : -1;
    if (!GroupsOn() || !list || row < 0 || !grid->item(row, 0))
        return false;
    const QString number = grid->item(row, 0)->text();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == number)
            return false;
    QStringList cells;
    for (int c = 0; c < std::max(list->columnCount(), kMemberColumns); ++c)
        cells << QString();
    cells[0] = number;
    cells[kColPoint] = QString::asprintf("C%2.2d", list->topLevelItemCount());
    auto* it = new QTreeWidgetItem(cells);
    it->setData(0, Qt::UserRole, GroupColourText(0));
    list->addTopLevelItem(it);
    return true;
}

std::unique_ptr<QMenu> TGlbDlgWindow::MemberMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const auto items = SelectedMembers();
    QAction* caption = menu->addAction(items.empty() ? QString() : items.front()->text(0));
    caption->setEnabled(false);
    menu->addAction(QStringLiteral("X"), this, [this] { RemoveMembers(); });
    menu->addAction(G(tggKey), this, [this] { ToggleMemberKey(); });
    for (int k = 1; k <= 3; ++k) {
        QAction* a = menu->addAction(G(tggFactor) + QStringLiteral(" %1").arg(k), this, [this] { EditMemberFactors(); });
        a->setEnabled(bool(factorEditor_));
    }
    for (int k = 1; k <= 3; ++k)
        menu->addAction(G(tggThreshold) + QStringLiteral(" %1").arg(k), this, [this, k] { EditMemberThreshold(k); });
    menu->addAction(G(tggPoint), this, [this] { EditMemberPoint(); });
    menu->addAction(G(tggATS), this, [this] { ToggleMemberATS(); });
    QMenu* colours = menu->addMenu(G(tggColor));
    for (int i = 0; i < static_cast<int>(kGroupColours.size()); ++i) {
        const uint32_t rgb = kGroupColours[size_t(i)];
        QPixmap swatch(32, 12);
        swatch.fill(QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)));
        colours->addAction(QIcon(swatch), QString(), this, [this, i] { SetMemberColour(i); });
    }
    for (QAction* a : menu->actions())
        if (a != caption && a->menu() == nullptr && items.empty())
            a->setEnabled(false);
    return menu;
}

std::unique_ptr<QMenu> TGlbDlgWindow::GridMenu(QTableWidget* grid) {
    auto menu = std::make_unique<QMenu>(this);
    QAction* a = menu->addAction(GridToGroupCaption(grid), this, [this, grid] { AddGridRecorderToGroup(grid); });
    a->setEnabled(grid && grid->currentRow() >= 0 && groupPages_->currentIndex() >= 0);
    return menu;
}

void TGlbDlgWindow::CreateGroupFolders() {
    if (!GroupsOn())
        return;
    const TGlbValues& v = model_.Values();
    QString base = v.DataFolder;
    if (!base.isEmpty() && !base.endsWith('/'))
        base += '/';
    QString backup = v.BackupFolder;
    if (!backup.isEmpty() && !backup.endsWith('/'))
        backup += '/';
    if (!base.isEmpty() && backup.toUpper() == base.toUpper())
        base += QStringLiteral("Backup/");
    for (const QString& name : GroupNames(-1))
        if (IsValidGroupFolderName(name))
            QDir().mkpath(base + name);
}

}  // namespace app
