#include "app/autoloader_window.h"

#include "app/offscreen.h"
#include "core/lang.h"
#include "core/trace.h"
#include "platform/registry.h"
#include "records/header_text.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <iterator>

namespace app {

namespace {

enum : size_t {
    alCaption, alCaptionLocal, alSSR, alDrive, alFolder, alFiles, alSelected, alAdd, alDelete, alBrowse,
    alSubfolders, alZDB, alAskAll, alRefresh, alChoose, alStart, alCriterions, alCrit1, alSec, alCrit2,
    alSuccess, alCopied, alFile, alRecordTime, alSize, alLocal, alAskReload, alAskOverwrite,
    alHeader0  // the header captions follow
};

constexpr core::TTextPair kTexts[] = {
    {"Автозагрузка файлов из РСС", "Autoload files from SSR"},
    {"Селекция файлов QDB и ZDB", "QDB and ZDB file selector"},
    {"РСС", "SSR"},
    {"Диск", "Drive"},
    {"Папка", "Folder"},
    {"Файлы", "Files"},
    {"Отобранные файлы", "Selected files"},
    {"Добавить", "Add"},
    {"Удалить", "Delete"},
    {"Обзор", "Browse"},
    {"Включая вложенные папки", "Include subfolders"},
    {"Включая ZDB", "Include ZDB"},
    {"Загрузить списки файлов", "Ask all file lists"},
    {"Обновить список файлов", "Refresh file list"},
    {"Отобрать файлы", "Choose files"},
    {"Загрузить файлы", "Start loading"},
    {"Критерии", "Criterions"},
    {"Начало записи совпадает с точностью", "Record starts agree within"},
    {"сек", "sec"},
    {"Запись найдена не менее чем в", "Record exists at least in"},
    {"Успешно", "Success"},
    {"Копирование завершено в каталог %s", "Files copied to folder %s"},
    {"Файл", "File"},
    {"Время записи", "Record time"},
    {"Размер", "Size"},
    {"локально", "local"},
    {"Файл %s существует. Загрузить заново из РСС?", "File %s exists. Make new loading from SSR?"},
    {"Файл %s существует. Переписать?", "File %s exists. Overwrite?"},
    {"Имя РСС", "SSR name"},
    {"Номер РСС", "SSR number"},
    {"Номер профиля", "Profile number"},
    {"Номер пункта наблюдения", "Watching point number"},
    {"Номер пункта взрыва", "Explosion point number"},
    {"Дата начала записи", "Record date"},
    {"Время начала записи", "Record time"},
    {"Частота дискретизации, Гц", "Sample frequency, Hz"},
    {"Усилитель 1", "Amplifier 1"},
    {"Усилитель 2", "Amplifier 2"},
    {"Количество каналов", "Channel count"},
    {"Длина записи в отсчетах", "Record length, samples"},
    {"Формат данных", "Data format"},
    {"Тип записи", "Record type"},
    {"Интегратор", "Integrator"},
    {"Масштаб", "Scale"},
    {"Частотно-временной интервал", "Time-frequency interval"},
    {"Широта", "Latitude"},
    {"Долгота", "Longitude"},
    {"Высота, м", "Altitude, m"},
    {"Идентификатор местности", "Region ID"},
    {"Тип датчика", "Sensor type"},
    {"Номер датчика", "Sensor number"},
    {"Аттенюатор 1", "Attenuation 1"},
    {"Аттенюатор 2", "Attenuation 2"},
};
constexpr size_t kHeaderCaptions = 21;  // "SSR name" .. "Region ID"

core::TTextTable& Texts() {
    static core::TTextTable table("RSSAutoLoader", core::kKeyZelvo, kTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}
QString T(size_t i) { return Texts()[i]; }

const QString kData = QStringLiteral("Data");

TSensorRoutine& DefaultSensorRoutine() {
    static TSensorRoutine routine;
    return routine;
}

}  // namespace

void SetAutoLoaderSensorRoutine(TSensorRoutine routine) { DefaultSensorRoutine() = std::move(routine); }

void InitHeaderGrid(QTableWidget* grid, bool companion) {
    QStringList c;
    for (size_t i = 0; i < kHeaderCaptions; ++i)
        c << T(alHeader0 + i);
    if (companion) {
        c = c.mid(0, 17);
        c[8] = T(alHeader0 + 23);
        c[9] = T(alHeader0 + 24);
    } else {
        QString amp = T(alHeader0 + 8);
        amp.chop(1);
        for (int n = 1; n <= 8; ++n)
            c << QStringLiteral("%1 %2").arg(amp).arg(n);
        c << T(alHeader0 + 21);
        for (int n = 1; n <= 8; ++n)
            c << QStringLiteral("%1 %2").arg(T(alHeader0 + 21)).arg(n);
        c << T(alHeader0 + 22);
    }
    grid->setColumnCount(2);
    grid->setRowCount(static_cast<int>(c.size()));
    for (int i = 0; i < c.size(); ++i)
        grid->setItem(i, 0, new QTableWidgetItem(c[i]));
}

TRSSAutoLoaderForm::TRSSAutoLoaderForm(TMode mode, const QString& folder, bool companion, QWidget* parent)
    : QDialog(parent), mode_(mode), companion_(companion) {
    setModal(true);
    setWindowTitle(mode == TMode::Local ? T(alCaptionLocal) : T(alCaption));
    auto* grid = new QGridLayout(this);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(T(alSSR), this));
    rssList_ = new QTreeWidget(this);
    rssList_->setHeaderLabels({T(alSSR), T(alDrive), T(alFolder)});
    rssList_->setSortingEnabled(true);
    rssList_->sortByColumn(0, Qt::AscendingOrder);  // the view's own default is descending
    left->addWidget(rssList_);
    auto* numRow = new QHBoxLayout;
    number_ = new QSpinBox(this);
    number_->setRange(1, 65500);
    auto* add = new QPushButton(T(alAdd), this);
    auto* del = new QPushButton(T(alDelete), this);
    numRow->addWidget(number_);
    numRow->addWidget(add);
    numRow->addWidget(del);
    left->addLayout(numRow);
    auto* folderRow = new QHBoxLayout;
    folder_ = new QLineEdit(folder, this);
    auto* browse = new QPushButton(T(alBrowse), this);
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse);
    left->addLayout(folderRow);
    useSub_ = new QCheckBox(T(alSubfolders), this);
    useZdb_ = new QCheckBox(T(alZDB), this);
    left->addWidget(useSub_);
    left->addWidget(useZdb_);
    headerGrid_ = new QTableWidget(this);
    InitHeaderGrid(headerGrid_, companion);
    headerGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    left->addWidget(headerGrid_);
    grid->addLayout(left, 0, 0);

    auto* middle = new QVBoxLayout;
    middle->addWidget(new QLabel(T(alFiles), this));
    fileList_ = new QTreeWidget(this);
    fileList_->setHeaderLabels({T(alFile), T(alRecordTime), T(alSize)});
    middle->addWidget(fileList_);
    grid->addLayout(middle, 0, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(T(alSelected), this));
    selected_ = new QListWidget(this);
    right->addWidget(selected_);
    auto* askAll = new QPushButton(T(alAskAll), this);
    auto* refresh = new QPushButton(T(alRefresh), this);
    auto* choose = new QPushButton(T(alChoose), this);
    loadBtn_ = new QPushButton(T(alStart), this);
    loadBtn_->setEnabled(false);
    for (QPushButton* b : {askAll, refresh, choose, loadBtn_})
        right->addWidget(b);
    right->addWidget(new QLabel(T(alCriterions), this));
    right->addWidget(new QLabel(T(alCrit1), this));
    crit1_ = new QSpinBox(this);
    crit1_->setRange(0, 2147483647);
    crit1_->setSuffix(QLatin1Char(' ') + T(alSec));
    right->addWidget(crit1_);
    right->addWidget(new QLabel(T(alCrit2), this));
    crit2_ = new QSpinBox(this);
    crit2_->setRange(1, 65536);
    crit2_->setSuffix(QLatin1Char(' ') + T(alSSR));
    right->addWidget(crit2_);
    status_ = new QLabel(this);
    right->addWidget(status_);
    grid->addLayout(right, 0, 2);

    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    platform::RegistryKey k(GetAppRegistryKey());
    crit1_->setValue(k.ReadInteger(kData, QStringLiteral("Criterion1"), 0));
    crit2_->setValue(k.ReadInteger(kData, QStringLiteral("Criterion2"), 1));
    useSub_->setChecked(k.ReadBool(kData, QStringLiteral("UseSubfolders"), false));
    useZdb_->setChecked(k.ReadBool(kData, QStringLiteral("UseZDB"), false));

    if (mode == TMode::Recorders) {
        useSub_->setVisible(false);
        useZdb_->setVisible(false);
    } else {
        number_->setVisible(false);
        add->setVisible(false);
        del->setVisible(false);
        refresh->setVisible(false);
        rssList_->setColumnCount(1);
        fileList_->setColumnCount(1);
    }

    if (mode == TMode::Recorders) {
        rssList_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(rssList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QTreeWidgetItem* it = rssList_->itemAt(at);
            if (!it)
                return;
            const QString rec = it->text(0);
            QMenu menu(this);
            menu.addAction(QStringLiteral("RAM"), this, [this, rec] { SetRowDrive(rec, QStringLiteral("RAM")); });
            menu.addAction(QStringLiteral("PCMCIA"), this, [this, rec] { SetRowDrive(rec, QStringLiteral("PCMCIA 1")); });
            menu.addSeparator();
            menu.addAction(QStringLiteral("ROOT"), this, [this, rec] { SetRowFolder(rec, QString()); });
            menu.addAction(QStringLiteral("DATA"), this, [this, rec] { SetRowFolder(rec, QStringLiteral("DATA")); });
            menu.exec(rssList_->viewport()->mapToGlobal(at));
        });
    }
    connect(add, &QPushButton::clicked, this, [this] { AddRecorder(DeviceNumberToStr(number_->value())); });
    connect(del, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* it = rssList_->currentItem();
        auto& rows = chain_.Rows();
        if (!it || rows.size() < 2)
            return;  // the last row stays
        const QString text = it->text(0);
        std::erase_if(rows, [&](const TSelRow& r) { return r.recorder == text; });
        delete it;
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getExistingDirectory(this, windowTitle(), folder_->text());
        if (!f.isEmpty() && f.compare(folder_->text(), Qt::CaseInsensitive) != 0)
            folder_->setText(f.endsWith('/') ? f : f + '/');
    });
    connect(askAll, &QPushButton::clicked, this, [this] { AskAllFileLists(); });
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshFileList(); });
    connect(choose, &QPushButton::clicked, this, [this] { ChooseFiles(); });
    connect(loadBtn_, &QPushButton::clicked, this, [this] { StartLoading(); });
    connect(rssList_, &QTreeWidget::currentItemChanged, this, [this] { ShowFiles(); });
    connect(fileList_, &QTreeWidget::currentItemChanged, this, [this] { ShowHeader(); });
    chain_.SetSensorRoutine(DefaultSensorRoutine());
    // A download's progress panel sits on the selected-file list.
    chain_.SetProgressPlace({[this] { return selected_->mapToGlobal(QPoint(0, 0)); }, T(alSSR), T(alLocal)});
    connect(&chain_, &TAutoLoaderChain::Finished, this, [this](bool ok) {
        const bool download = downloading_;
        downloading_ = false;
        status_->setText(ok ? T(alSuccess) : chain_.LastError());
        if (!lines_.empty() && ok)
            lines_ = chain_.Lines();
        ShowFiles();
        SetIdle(true);
        if (!ok && !chain_.Cancelled())
            Message(chain_.LastError(), true);
        if (ok && download) {
            const QString done = QString(T(alCopied)).replace(QStringLiteral("%s"), folder_->text());
            status_->setText(done);
            Message(done, false);
        }
        emit RunEnded(ok);
    });
}

TRSSAutoLoaderForm::~TRSSAutoLoaderForm() {
    platform::RegistryKey k(GetAppRegistryKey());
    k.WriteString(kData, QStringLiteral("Criterion1"), QString::number(crit1_->value()));
    k.WriteString(kData, QStringLiteral("Criterion2"), QString::number(crit2_->value()));
    k.WriteString(kData, QStringLiteral("UseSubfolders"), useSub_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    k.WriteString(kData, QStringLiteral("UseZDB"), useZdb_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    k.Flush();
}

bool TRSSAutoLoaderForm::Busy() const { return chain_.Busy() || localBusy_; }

void TRSSAutoLoaderForm::closeEvent(QCloseEvent* e) {
    if (Busy())
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TRSSAutoLoaderForm::reject() {
    if (!Busy())
        QDialog::reject();
}

TAnswer TRSSAutoLoaderForm::Question(bool reload, const QString& target) {
    if (ask_)
        return ask_(target);
    const QString text = QString(T(reload ? alAskReload : alAskOverwrite)).replace(QStringLiteral("%s"), target);
    core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + text.toStdString());
    if (Offscreen())
        return TAnswer::No;  // nobody could answer: nothing is replaced unasked
    // The reload question offers No to all and Yes to all, the overwrite question All.
    const QMessageBox::StandardButtons buttons =
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
        (reload ? QMessageBox::NoToAll | QMessageBox::YesToAll : QMessageBox::YesToAll);
    switch (QMessageBox::question(this, windowTitle(), text, buttons, QMessageBox::Yes)) {
        case QMessageBox::Yes: return TAnswer::Yes;
        case QMessageBox::Cancel: return TAnswer::Cancel;
        case QMessageBox::NoToAll: return TAnswer::NoToAll;
        case QMessageBox::YesToAll: return reload ? TAnswer::YesToAll : TAnswer::All;
        default: return TAnswer::No;
    }
}

void TRSSAutoLoaderForm::Message(const QString& text, bool error) {
    if (message_) {
        message_(text, error);
        return;
    }
    core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + text.toStdString());
    if (Offscreen()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    if (error)
        QMessageBox::critical(this, windowTitle(), text);
    else
        QMessageBox::information(this, windowTitle(), text);
}

void TRSSAutoLoaderForm::SetIdle(bool idle) {
    for (QWidget* w : findChildren<QWidget*>())
        if (w != status_)
            w->setEnabled(idle);
    if (idle)
        loadBtn_->setEnabled(!lines_.empty());
}

void TRSSAutoLoaderForm::AddRecorder(const QString& text) {
    for (const TSelRow& r : chain_.Rows())
        if (r.recorder == text)
            return;
    TSelRow row;
    row.recorder = text;
    chain_.Rows().push_back(row);
    auto* it = new QTreeWidgetItem(rssList_, {text, row.drive, row.folder});
    rssList_->setCurrentItem(it);
}

void TRSSAutoLoaderForm::SetRowDrive(const QString& recorder, const QString& drive) {
    for (TSelRow& r : chain_.Rows())
        if (r.recorder == recorder)
            r.drive = drive;
    for (int i = 0; i < rssList_->topLevelItemCount(); ++i)
        if (rssList_->topLevelItem(i)->text(0) == recorder)
            rssList_->topLevelItem(i)->setText(1, drive);
}

void TRSSAutoLoaderForm::SetRowFolder(const QString& recorder, const QString& folder) {
    for (TSelRow& r : chain_.Rows())
        if (r.recorder == recorder)
            r.folder = folder;
    for (int i = 0; i < rssList_->topLevelItemCount(); ++i)
        if (rssList_->topLevelItem(i)->text(0) == recorder)
            rssList_->topLevelItem(i)->setText(2, folder);
}

void TRSSAutoLoaderForm::ShowFiles() {
    fileList_->clear();
    QTreeWidgetItem* cur = rssList_->currentItem();
    if (!cur)
        return;
    for (const TSelRow& r : chain_.Rows()) {
        if (r.recorder != cur->text(0))
            continue;
        for (const TSelFile& f : r.files) {
            QString when = QStringLiteral("???");
            if (mode_ == TMode::Recorders) {
                try {
                    when = records::DateTimeToText(records::FileDateToHeaderDateTime(f.dosDateTime, true));
                } catch (...) {
                }
            }
            new QTreeWidgetItem(fileList_, {f.name, when, QString::number(f.size)});
        }
    }
    if (fileList_->topLevelItemCount() > 0)
        fileList_->setCurrentItem(fileList_->topLevelItem(0));
    ShowHeader();
}

void TRSSAutoLoaderForm::ShowHeader() {
    for (int i = 0; i < headerGrid_->rowCount(); ++i)
        headerGrid_->setItem(i, 1, new QTableWidgetItem(QString()));
    QTreeWidgetItem* cur = rssList_->currentItem();
    const int file = fileList_->currentIndex().row();
    if (!cur || file < 0)
        return;
    for (const TSelRow& r : chain_.Rows())
        if (r.recorder == cur->text(0) && file < static_cast<int>(r.files.size()) && r.files[size_t(file)].header) {
            QStringList lines;
            records::HeaderToStrings(*r.files[size_t(file)].header, &lines, false, false);
            for (int i = 0; i < headerGrid_->rowCount() && i < lines.size(); ++i)
                headerGrid_->setItem(i, 1, new QTableWidgetItem(lines[i]));
        }
}

void TRSSAutoLoaderForm::ShowSelected() {
    selected_->clear();
    for (const TSelLine& l : lines_) {
        auto* it = new QListWidgetItem(l.text, selected_);
        const uint32_t c = LineColor(l.group);
        it->setForeground(QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)));
    }
    loadBtn_->setEnabled(!lines_.empty());
}

void TRSSAutoLoaderForm::AskAllFileLists() {
    lines_.clear();
    ShowSelected();
    if (mode_ == TMode::Local) {
        localBusy_ = true;
        SetIdle(false);
        chain_.Rows() = ScanLocalFolder(folder_->text(), {useSub_->isChecked(), useZdb_->isChecked(), companion_});
        rssList_->clear();
        for (const TSelRow& r : chain_.Rows())
            new QTreeWidgetItem(rssList_, {r.recorder});
        if (rssList_->topLevelItemCount() > 0)
            rssList_->setCurrentItem(rssList_->topLevelItem(0));
        localBusy_ = false;
        SetIdle(true);
        return;
    }
    if (chain_.Rows().empty())
        return;
    SetIdle(false);
    if (!chain_.StartListing(0, true) && !chain_.Busy())
        SetIdle(true);
}

void TRSSAutoLoaderForm::RefreshFileList() {
    lines_.clear();
    ShowSelected();
    QTreeWidgetItem* cur = rssList_->currentItem();
    if (!cur || mode_ != TMode::Recorders)
        return;
    for (size_t i = 0; i < chain_.Rows().size(); ++i)
        if (chain_.Rows()[i].recorder == cur->text(0)) {
            SetIdle(false);
            if (!chain_.StartListing(static_cast<int>(i), false) && !chain_.Busy())
                SetIdle(true);
        }
}

void TRSSAutoLoaderForm::ChooseFiles() {
    const auto groups = GroupRecords(chain_.Rows(), crit1_->value(), crit2_->value());
    lines_ = SelectedLines(chain_.Rows(), groups, mode_ == TMode::Recorders);
    ShowSelected();
}

void TRSSAutoLoaderForm::StartLoading() {
    if (lines_.empty())
        return;
    const TAskRoutine ask = [this](const QString& target) { return Question(false, target); };
    const TAskRoutine askReload = [this](const QString& target) { return Question(true, target); };
    if (mode_ == TMode::Local) {
        localBusy_ = true;
        SetIdle(false);
        const TLocalCopyReport rep = CopyLocalLines(lines_, folder_->text(), ask);
        localBusy_ = false;
        SetIdle(true);
        const QString done = QString(T(alCopied)).replace(QStringLiteral("%s"), folder_->text());
        status_->setText(done);
        if (!rep.cancelled)
            Message(done, false);
        emit RunEnded(!rep.cancelled && rep.failed == 0);
        return;
    }
    QString current = current_;
    if (current.isEmpty() && GlbDlg())
        current = GlbDlg()->GetCurrentFolder();
    SetIdle(false);
    downloading_ = true;
    if (!chain_.StartDownload(lines_, folder_->text(), current, ask, askReload) && !chain_.Busy()) {
        downloading_ = false;
        SetIdle(true);
    }
}

QString AutoLoaderTitle() { return T(alCaption); }

void ExecuteAutoLoader(const QStringList& recorders, QWidget* parent) {
    if (recorders.isEmpty())
        return;
    QString folder;
    if (GlbDlg())
        folder = GlbDlg()->GetDataFolder();
    TRSSAutoLoaderForm w(TRSSAutoLoaderForm::TMode::Recorders, folder, false, parent);
    for (const QString& r : recorders) {
        const int n = StrToDeviceNumber(r);
        if (n >= 0)
            w.AddRecorder(DeviceNumberToStr(n));
    }
    w.exec();
}

void ExecuteFileSorter(const QString& folder, bool companion, QWidget* parent) {
    if (!QFileInfo(folder).isDir())
        return;
    TRSSAutoLoaderForm w(TRSSAutoLoaderForm::TMode::Local, folder.endsWith('/') ? folder : folder + '/', companion,
                         parent);
    w.exec();
}

}  // namespace app
