#include "app/glb_dlg_window.h"

#include "core/threads.h"
#include "records/record_convert.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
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

}  // namespace

TGlbDlgWindow::TGlbDlgWindow(TGlbDlg& settings, QWidget* parent)
    : QDialog(parent), model_(settings), copyGate_(std::make_unique<QObject>()) {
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
    HandFoldersToCopier();
}

TGlbDlgWindow::~TGlbDlgWindow() {
    // The copier may wait for the GUI thread: its gate goes first, so that wait ends, and
    // then the copier stops after the copy in progress.
    copyGate_.reset();
    copier_.reset();
}

void TGlbDlgWindow::SetHook(THook hook, std::function<void(TGlbDlgWindow&)> handler) {
    hooks_[hook] = std::move(handler);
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
    connect(useSensors_, &QCheckBox::toggled, sensBtn, &QWidget::setEnabled);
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
    useGroups_ = new QCheckBox(T(tgdUseGroups), st);
    useGroups_->setVisible(false);
    sl->addWidget(useGroups_);
    pages_->addTab(st, T(tgdPageStations));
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
    useGroups_->setChecked(false);
    ShowExtensions();
    ShowChannels(-1);
    spectrAsTime_->setChecked(v.SpectrAsTime);
    ShowFilters(0);
    maxGraph_->setValue(v.MaxGraphPointCount);
    fragment_->setValue(v.FragmentLength);
    useSensors_->setChecked(v.UseVelAksSensors);
    hookButtons_[THook::Sensors]->setEnabled(v.UseVelAksSensors);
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
    ShowValues();
    QDialog::done(QDialog::Accepted);
    return true;
}

void TGlbDlgWindow::done(int result) {
    if (result != QDialog::Accepted) {
        // Every close but Save throws the edits away.
        model_.Cancel();
        ShowValues();
    }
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

}  // namespace app
