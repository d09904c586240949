// The file operations of the recorder page: open, copy, upload, delete, clear, the batch
// starters and the page's half of the batch hand-off.
#include "pages/rss_page_files.h"

#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_dispatch.h"
#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_queries.h"
#include "link/transfer/rss_tcp_reader.h"
#include "pages/conf_file.h"
#include "pages/multi_files_thread.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "records/qdb_header.h"
#include "records/record_convert.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "settings/settings_overwrite.h"

#include "gaugix/gaugix.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <mutex>

namespace pages {

using namespace zlink;

namespace {

constexpr core::TTextPair kTexts[FileTextCount] = {
    {"Чтение файла", "Read file"},
    {"Запись файла", "Write file"},
    {"Удаление файла", "Delete file"},
    {"Очистка диска", "Clear drive"},
    {"Файл %s существует. Перезаписать?", "File %s exists. Overwrite?"},
    {"Файл %s не является CFG-файлом, или флаги каналов не соответствуют числу каналов РСС %d.\r\nФайл не скопирован",
     "The file %s is not CFG-file, or channels flags are not conform to SSR %d channel count.\r\nThe file is not copied"},
    {"Очистить можно только RAM-диск", "Can clear RAM-drive only"},
    {"Все данные на диске %s будут удалены! Продолжить?", "All data on drive %s will delete! Ccontinue?"},
    {"РСС %s: имя файла \"%s\" нельзя использовать на ПК", "SSR %s: the file name \"%s\" cannot be used on the PC"},
    {"Имя файла %s не подходит для РСС (имена 8.3).\r\nФайл не скопирован",
     "The file name %s does not fit the SSR (8.3 names).\r\nThe file is not copied"},
    {"РСС", "SSR"},
    {"местное", "local"},
};

std::mutex gServicesLock;
TPageFileServices gServices;

void Trace(const QString& text) { core::DebugWriteLn(core::DebugFile(), -1, text.toStdString()); }

QString Fmt(TFileText t, const QString& a) {
    return QString::fromStdString(core::Format(FileTexts().Utf8(t), a.toStdString().c_str()));
}

bool Uploads(int answer) { return answer == mrNone || answer == mrYes || answer == mrAll || answer == mrYesToAll; }

records::TDateTime FileTimeOf(const QString& path) {
    try {
        return ToRecordDateTime(QFileInfo(path).lastModified());
    } catch (const records::EConvertError&) {
        return NowDateTime();
    }
}

}  // namespace

core::TTextTable& FileTexts() {
    static core::TTextTable table("RSSTabFiles", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}

QString FlText(TFileText t) { return FileTexts().Text(t); }

void SetPageFileServices(TPageFileServices services) {
    std::lock_guard g(gServicesLock);
    gServices = std::move(services);
}

const TPageFileServices& PageFileServices() { return gServices; }

bool IsPlainRecorderName(const QString& name) {
    // The link's own plain-name check, and a local path also may not be empty, "." or hold a drive colon.
    return !name.isEmpty() && name != QLatin1String(".") && !name.contains(QChar(':')) && IsPlainDosName(name);
}

QString RecorderUploadName(const QString& pcFileName) {
    const QString upper = pcFileName.toUpper();
    if (upper.endsWith(QLatin1String(".CFG"))) {
        if (upper.contains(QLatin1String("SYSTEM")))
            return QStringLiteral("SYSTEM.CFG");
        if (upper.contains(QLatin1String("SENSOR")))
            return QStringLiteral("SENSOR.CFG");
    }
    return upper;
}

bool FitsDosName(const QString& name) {
    const int dot = name.indexOf(QChar('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    if (base.isEmpty() || base.size() > 8 || ext.size() > 3 || (dot >= 0 && ext.isEmpty()) || ext.contains(QChar('.')))
        return false;
    static const QString kBad = QStringLiteral(" \"*+,/:;<=>?[\\]|");
    for (const QChar c : name)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || (c != QChar('.') && kBad.contains(c)))
            return false;
    return true;
}

bool SystemCheckNeeded(int major, int minor) { return records::VersionAbove(major, minor, 5, 5); }

bool SystemCfgFitsRecorder(const QByteArray& file, int recorderChannels) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    int64_t pos = 0;
    const int64_t start = FindConfMarker(bytes, pos, kMarkerSystem);
    if (start < 0)
        return false;
    const int64_t detect = FindConfMarker(bytes, pos, kMarkerDetect);
    if (detect < 0)
        return false;
    const int64_t length = detect - int64_t(kMarkerDetect.size()) - start;
    if (length < 0)
        return false;
    TRSSConfSystem defaults;
    DefaultSystemParams(defaults);
    std::array<uint8_t, kConfSystemSize> rec = EncodeSystem(defaults);
    std::copy_n(bytes.begin() + start, std::min<int64_t>(length, int64_t(rec.size())), rec.begin());
    const TRSSConfSystem sys = DecodeSystem(rec);
    int enabled = 0;
    for (int k = 0; k < std::min(recorderChannels, 16); ++k)
        if (!(sys.ChannelMask & (1u << k)))
            ++enabled;
    return enabled >= int(sys.ChannelNum);
}

// ---- the model's file operations ----------------------------------------------------------

int TRSSPageModel::RowOfObject(const TRSSFileObject* o) const {
    for (size_t i = 0; o && i < rows_.size(); ++i)
        if (rows_[i].obj == o)
            return int(i);
    return -1;
}

int TRSSPageModel::FirstSelectedRow() const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].selected)
            return int(i);
    return -1;
}

int TRSSPageModel::CurrentDriveNumber() const {
    return diskIndex_ >= 0 && diskIndex_ < int(disks_.size()) ? disks_[size_t(diskIndex_)].drive : 0;
}

QString TRSSPageModel::FileCaption(int row) const {
    const QString name = row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].caption : QString();
    return caption_ + QStringLiteral("\\\\") + CurrentDrive() + QStringLiteral("\\") + name;
}

QString TRSSPageModel::TempName(const QString& name) const {
    const TPageFileServices& sv = PageFileServices();
    QString folder = sv.tempFolder ? sv.tempFolder() : QString();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QString out;
    records::MakeTempFileName(out, folder, caption_, name);
    return out;
}

bool TRSSPageModel::BatchRunning() const { return batch_ && !batch_->Finished(); }

void TRSSPageModel::SetSelected(int row, bool selected) {
    if (row >= 0 && row < int(rows_.size()))
        rows_[size_t(row)].selected = selected;
}

void TRSSPageModel::RemoveRow(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    TRSSFileObject* o = rows_[size_t(row)].obj;
    rows_.erase(rows_.begin() + row);
    if (currentItem_ == row)
        currentItem_ = -1;
    else if (currentItem_ > row)
        --currentItem_;
    if (batch_ && batch_->CurrentRow.load() == o)
        batch_->CurrentRow.store(nullptr);
    for (auto it = files_.begin(); it != files_.end(); ++it)
        if (it->second.get() == o) {
            files_.erase(it);
            break;
        }
    Changed();
}

void TRSSPageModel::NextBatchItem(bool deselect, bool signal) {
    if (batch_ && batch_->CurrentRow.load() && !batch_->Advanced.load()) {
        TRSSFileObject* cur = batch_->CurrentRow.load();
        const int row = RowOfObject(cur);
        if (deselect && row >= 0)
            rows_[size_t(row)].selected = false;
        batch_->OverwriteAnswer.store(cur->OverwriteAnswer);
        batch_->SensorAnswer.store(cur->SensorAnswer);
        TRSSFileObject* next = nullptr;
        for (size_t i = size_t(row + 1); row >= 0 && i < rows_.size() && !next; ++i)
            if (rows_[i].selected && rows_[i].obj)
                next = rows_[i].obj;
        if (next) {
            next->OverwriteAnswer = batch_->OverwriteAnswer.load();
            next->SensorAnswer = batch_->SensorAnswer.load();
        }
        batch_->CurrentRow.store(next);
        batch_->Advanced.store(true);
        Changed();
    }
    if (batch_ && signal)
        batch_->SetEvent();
}

void TRSSPageModel::DropTemp(TRSSFileObject* o) {
    if (o && !o->LocalFile.isEmpty()) {
        QFile::remove(o->LocalFile);
        o->LocalFile.clear();
    }
    if (batch_) {
        batch_->Terminate();
        // The page stays busy until the worker has ended and its end message came.
        batch_->CurrentRow.store(nullptr);
        batch_->SetEvent();
    }
    if (assk_ && (!o || assk_->AwaitsFragmentOf(o)))
        NotifyASSK(TASSKStep::fragment, true, false);
}

void TRSSPageModel::ActivateRow(int row) {
    if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].obj)
        return;
    TRSSFileObject& o = *rows_[size_t(row)].obj;
    if (o.IsRecord || o.IsSystemCfg || o.IsSensorCfg || o.IsModemCfg || o.IsLog) {
        if (!o.LocalFile.isEmpty() && QFile::exists(o.LocalFile))
            OpenFile(row);
        else if (idle_ && (!o.IsRecord || o.HasHeader()))
            ReadFile(row, CurrentDriveNumber(), QString(), 1, -1, -1);
    } else if (o.IsDir && idle_) {
        EnterDir(row);
    }
}

void TRSSPageModel::OpenSystemCfg() {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].caption.compare(QLatin1String("SYSTEM.cfg"), Qt::CaseInsensitive) == 0)
            return OpenFile(int(i));
}

void TRSSPageModel::OpenFile(int row) {
    if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].obj)
        return NextBatchItem(false, true);
    TRSSFileObject& o = *rows_[size_t(row)].obj;
    const TPageFileServices& sv = PageFileServices();
    if (!o.LocalFile.isEmpty() && QFile::exists(o.LocalFile)) {
        if (o.IsRecord) {
            if (o.GraphCaption.isEmpty())
                o.GraphCaption = FileCaption(row);
            if (!(sv.raiseViewer && sv.raiseViewer(o.GraphCaption))) {
                const bool shown = sv.showViewer && sv.showViewer(o.LocalFile, o.GraphCaption);
                Trace(QStringLiteral("RSS %1: viewer %2 on %3").arg(rss_).arg(shown ? "opened" : "not opened", o.LocalFile));
            }
            return NextBatchItem(false, true);
        }
        if (BatchRunning())
            return NextBatchItem(false, true);
        currentItem_ = row;
        return PostStep(o.IsSystemCfg ? 7 : o.IsSensorCfg ? 16 : o.IsModemCfg ? 8 : 9);
    }
    // Inside an open batch the page stays busy from item to item; the batch's own item may
    // still be downloaded, so every selected file opens in turn.
    const bool batchItem = batch_ && batch_->CurrentRow.load() == &o;
    if (o.IsDir) {
        if (idle_ && !BatchRunning())
            return EnterDir(row);
        return NextBatchItem(false, true);
    }
    if (idle_ || batchItem)
        return ReadFile(row, CurrentDriveNumber(), QString(), 1, -1, -1);
    NextBatchItem(false, true);
}

void TRSSPageModel::ReadFile(int row, int drive, const QString& dir, int action, int first, int count) {
    TRSSFileObject* o = row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].obj : nullptr;
    if (!o || o->IsDir)
        return NextBatchItem(true, true);
    const QString name = rows_[size_t(row)].caption;
    if (!IsPlainRecorderName(name)) {
        // The name would reach outside the folder of the temporary copies (or the copy's
        // destination): nothing is written for it.
        status_ = QString::fromStdString(core::Format(FileTexts().Utf8(tfBadName), RecorderText(rss_).toStdString().c_str(),
                                                      name.toStdString().c_str()));
        LogEvent(status_);
        Changed();
        NextBatchItem(true, true);
        return SetIdle(true);
    }
    o->Action = action;
    if (!BatchRunning()) {
        o->OverwriteAnswer = 0;
        o->SensorAnswer = 0;
    }
    o->LocalFile = TempName(name);
    currentItem_ = row;
    QString date, place;
    try {
        if (!o->DateValid)
            throw records::EConvertError("date");
        date = records::DateTimeToText(o->FileDate);
        place = FlText(tfPlaceSSR);
    } catch (const records::EConvertError&) {
        date = records::DateTimeToText(NowDateTime());
        place = FlText(tfPlaceLocal);
    }
    QPointer<TRSSPageModel> self(this);
    TRSSAnswerCallback cb = [self, o](int r, int c, const TRSSAnswer& a) {
        if (!self || self->down_)
            return;
        // The object may have gone with a listing meanwhile.
        bool alive = false;
        for (const auto& f : self->files_)
            alive = alive || f.second.get() == o;
        if (alive) {
            self->currentItem_ = self->RowOfObject(o);
            self->CbReadFile(r, c, a);
        } else {
            self->NextBatchItem(false, true);
            self->SetIdle(true);
        }
    };
    const QPoint pos = ProgressOrigin();
    TRSSStatus s = rsOk;
    if (first >= 0 && count >= 1) {
        s = ReadZDBPartFromRSS(pos, rss_, drive, name, o->LocalFile, date, place, first, count, o->Header.data(), cb);
    } else if (IsTcp()) {
        const QString d = dir.isEmpty() ? currentDir_ : dir;
        s = AskTCPReadFileFromRSS(pos, rss_, drive, d, name, o->LocalFile, date, place, int64_t(o->FileSize),
                                  d.compare(currentDir_, Qt::CaseInsensitive) != 0, cb);
    } else {
        s = ReadFileFromRSS(pos, rss_, drive, name, o->LocalFile, date, place, cb);
    }
    if (s != rsOk) {
        LogEvent(ConnectorStatusStr(rss_, s));
        o->LocalFile.clear();
        SetIdle(true);
        NextBatchItem(false, true);
        return NotifyASSK(TASSKStep::fragment, true, false);
    }
    Busy(FlText(tfReadFile));
    if (hooks_.onFileSelect)
        hooks_.onFileSelect(-1);
}

void TRSSPageModel::CbReadFile(int, int, const TRSSAnswer& ans) {
    TRSSFileObject* o = currentItem_ >= 0 && currentItem_ < int(rows_.size()) ? rows_[size_t(currentItem_)].obj : nullptr;
    const int code = ans.FAnsCode;
    if (code < 0 || (code > 0 && code != kAnsEndOfFile)) {
        Trace(QStringLiteral("RSS %1: read file ended with %2").arg(rss_).arg(code));
        DropTemp(o);
        EndedByError(code);
        return;
    }
    std::array<uint8_t, 28> handles{};
    const TRSSStatus r = GetRSSCloseFile(rss_, handles.data());
    Trace(QStringLiteral("RSS %1: read file closed (%2)").arg(rss_).arg(int(r)));
    ShowConnectorResult(r);
    if (!o)
        return SetIdle(true);
    if (o->Action != 0) {
        if (!o->LocalFile.isEmpty() && QFile::exists(o->LocalFile)) {
            Trace(QStringLiteral("RSS %1: %2 downloaded").arg(rss_).arg(o->LocalFile));
            core::PostWindowMessage(QPointer<QObject>(this), WM_PAGE_CONVERT, reinterpret_cast<uintptr_t>(o), 0);
        } else {
            Trace(QStringLiteral("RSS %1: no local copy after the download").arg(rss_));
            DropTemp(o);
            SetIdle(true);
        }
        return;
    }
    NextBatchItem(false, true);
}

void TRSSPageModel::ConvertZDBToQDB(TRSSFileObject* o) {
    const int row = RowOfObject(o);
    if (!o || row < 0) {
        Trace(QStringLiteral("RSS %1: conversion without its file").arg(rss_));
        DropTemp(nullptr);
        return SetIdle(true);
    }
    if (o->IsRecord && !o->LocalFile.isEmpty() && QFile::exists(o->LocalFile)) {
        try {
            records::TQDBHeader h;
            {
                records::TZDBFile f(o->LocalFile, records::fmOpenRead);
                f.ReadHeader(h);
            }
            records::EncodeHeader(h, o->Header.data());
            Trace(QStringLiteral("RSS %1: header of %2 read").arg(rss_).arg(o->LocalFile));
            if (!records::HeaderHasSensorChannels(h, true)) {
                if (o->SensorAnswer != mrNoToAll && o->SensorAnswer != mrYesToAll) {
                    const TPageFileServices& sv = PageFileServices();
                    o->SensorAnswer = sv.sensors ? sv.sensors(rss_, h.ChannelCount, h.Processing, sensorTypes_, sensorScales_)
                                                 : int(mrNo);
                }
                if (o->SensorAnswer == mrYes || o->SensorAnswer == mrAll || o->SensorAnswer == mrYesToAll) {
                    h.SenType = 0;
                    h.SenWord = uint16_t(QDBSenArrayToWord(sensorTypes_.data()));
                    h.SenScale = 0;
                    for (size_t i = 0; i < records::kMaxChannels; ++i)
                        h.SenScales[i] = i < h.ChannelCount ? sensorScales_[i] : 0.0f;
                    records::TZDBFile w(o->LocalFile, records::fmOpenReadWrite);
                    w.WriteHeader(h);
                    records::EncodeHeader(h, o->Header.data());
                    Trace(QStringLiteral("RSS %1: sensors written into %2").arg(rss_).arg(o->LocalFile));
                }
            }
        } catch (const records::EWrongFileFormat&) {
            o->IsRecord = false;
        } catch (const std::exception& e) {
            Trace(QStringLiteral("RSS %1: %2").arg(rss_).arg(QString::fromUtf8(e.what())));
            DropTemp(o);
            return SetIdle(true);
        }
    }
    SetIdle(true);
    if (o->LocalFile.isEmpty()) {
        Trace(QStringLiteral("RSS %1: no local copy to finish").arg(rss_));
        return DropTemp(o);
    }
    if (o->Action == 1)
        OpenFile(row);
    else if (o->Action == 2)
        CopyFileFromRSS(o->DestDir, CurrentDriveNumber(), QString(), row);
}

void TRSSPageModel::CopyFileFromRSS(const QString& folder, int drive, const QString& dir, int row) {
    TRSSFileObject* o = row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].obj : nullptr;
    if (!o)
        return NextBatchItem(true, true);
    if (o->LocalFile.isEmpty() || !QFile::exists(o->LocalFile)) {
        Trace(QStringLiteral("RSS %1: copy %2 to %3: download first").arg(rss_).arg(rows_[size_t(row)].caption, folder));
        o->DestDir = folder.endsWith(QChar('/')) ? folder : folder + QChar('/');
        return ReadFile(row, drive, dir, 2, -1, -1);
    }
    Trace(QStringLiteral("RSS %1: copy %2 to %3").arg(rss_).arg(o->LocalFile, folder));
    const QString dest = folder.endsWith(QChar('/')) ? folder : folder + QChar('/');
    QString base = QFileInfo(o->LocalFile).fileName();
    if (base.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.startsWith(caption_ + QChar('-')))
        base = base.mid(caption_.size() + 1);
    QString target;
    if (!IsPlainRecorderName(base)) {
        target.clear();
    } else if (o->IsRecord) {
        try {
            records::MakeOutputFileName(target, dest, o->LocalFile, base, QString(), false);
        } catch (const std::exception& e) {
            LogEvent(QString::fromUtf8(e.what()));
            target.clear();
        }
    } else {
        target = dest + (o->IsSensorCfg ? base.left(6) + app::DeviceNumberToStr5(rss_) + base.mid(6) : base);
    }
    // An event fragment is renamed with the event time once it is there: the backup and the
    // conversion take it under that name.
    const bool fragment = assk_ && assk_->AwaitsFragmentOf(o);
    int answer = o->AutoLoad ? int(mrYesToAll) : o->OverwriteAnswer;
    const QString t = target.isEmpty() ? QString() : app::ResolveOverwrite(target, answer);
    bool copied = false;
    if (!t.isEmpty() && Uploads(answer)) {
        o->DestFile = t;
        Trace(QStringLiteral("RSS %1: copy to %2").arg(rss_).arg(t));
        QString error;
        const bool ok = records::CopyFileWithProgress(o->LocalFile, t, &error);
        copied = ok;
        if (!ok && !error.isEmpty())
            LogEvent(error);
        // Only a record that is there may be backed up and converted; the backup is queued
        // first, as for every finished record.
        if (ok && o->IsRecord && !fragment) {
            app::QueueBackup(t);
            app::QueueAutoConvert(t, o->AutoLoad);
        }
    }
    if (!o->AutoLoad)
        o->OverwriteAnswer = answer;
    NextBatchItem(true, true);
    if (fragment)
        NotifyASSK(TASSKStep::fragment, !copied, copied);
}

void TRSSPageModel::CopyFileToRSS(const QString& path, int& answer) {
    const QFileInfo fi(path);
    const QString name = RecorderUploadName(fi.fileName());
    auto release = [this] {
        if (batch_)
            batch_->SetEvent();
    };
    if (!FitsDosName(name)) {
        // A longer name would be cut by the recorder onto some other file, unasked.
        LogEvent(Fmt(tfNot83, name));
        return release();
    }
    TRSSFileObject* existing = nullptr;
    for (const auto& f : files_)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            existing = f.second.get();
    const bool isSystem = name == QLatin1String("SYSTEM.CFG");
    const int major = int(sys_[2] | sys_[3] << 8), minor = sys_[4];
    if (isSystem && SystemCheckNeeded(major, minor)) {
        QFile in(path);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        if (!SystemCfgFitsRecorder(bytes, int(sys_[18] | sys_[19] << 8))) {
            LogEvent(QString::fromStdString(core::Format(FileTexts().Utf8(tfNotCfg), name.toStdString().c_str(), rss_)));
            return release();
        }
    }
    if (existing && answer != mrNoToAll && answer != mrYesToAll) {
        const TPageFileServices& sv = PageFileServices();
        answer = sv.ask ? sv.ask(Fmt(tfExists, name), TAskButtons::YesNoCancelNoAllYesAll) : int(mrNo);
        if (answer != mrYes && answer != mrAll && answer != mrYesToAll)
            return release();
    } else if (!Uploads(answer)) {
        return release();
    }
    bool made = false;
    TRSSFileObject* o = existing;
    if (!o) {
        o = MakeFileObject(nullptr, name, nullptr, uint32_t(fi.size()), false);
        o->OverwriteAnswer = answer;
        made = true;
    }
    int row = RowOfObject(o);
    if (row < 0) {
        rows_.push_back({name, o});
        row = int(rows_.size()) - 1;
    }
    currentItem_ = row;
    if (o->LocalFile.isEmpty())
        o->LocalFile = TempName(fi.fileName());
    QString error;
    if (!records::CopyFileWithProgress(path, o->LocalFile, &error)) {
        if (made)
            RemoveRow(row);
        currentItem_ = -1;
        LogEvent(error.isEmpty() ? path : error);
        return release();
    }
    o->FileDate = FileTimeOf(o->LocalFile);
    o->DateValid = true;
    Changed();
    WriteFile();
}

void TRSSPageModel::WriteFile() {
    TRSSFileObject* o = currentItem_ >= 0 && currentItem_ < int(rows_.size()) ? rows_[size_t(currentItem_)].obj : nullptr;
    if (!o) {
        if (batch_)
            batch_->SetEvent();
        return SetIdle(true);
    }
    o->Action = o->IsSystemCfg && rss_ >= 1 && rss_ <= 65499 ? 10 : 0;
    QPointer<TRSSPageModel> self(this);
    const QString name = rows_[size_t(currentItem_)].caption;
    const TRSSStatus s = WriteFileToRSS(ProgressOrigin(), rss_, CurrentDriveNumber(), o->LocalFile, name,
                                        [self, o](int r, int c, const TRSSAnswer& a) {
                                            if (!self || self->down_)
                                                return;
                                            // The row the upload belongs to, wherever it is now.
                                            self->currentItem_ = self->RowOfObject(o);
                                            self->CbWriteFile(r, c, a);
                                        });
    if (s != rsOk) {
        LogEvent(ConnectorStatusStr(rss_, s));
        SetIdle(true);
        if (batch_)
            batch_->SetEvent();
        return;
    }
    Busy(FlText(tfWriteFile));
}

void TRSSPageModel::CbWriteFile(int, int, const TRSSAnswer& ans) {
    const int row = currentItem_;
    TRSSFileObject* o = row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].obj : nullptr;
    if (ans.FAnsCode != 0) {
        RemoveRow(row);
        DropTemp(nullptr);
        EndedByError(ans.FAnsCode);
        return;
    }
    std::array<uint8_t, 28> handles{};
    ShowConnectorResult(GetRSSCloseFile(rss_, handles.data()));
    if (o && o->Action == 10) {
        PostStep(10);
        // The batch goes on with the next file; the parameters are applied meanwhile.
        if (batch_)
            batch_->SetEvent();
        return;
    }
    SetIdle(true);
    NextBatchItem(true, true);
}

void TRSSPageModel::EditStep(int step) {
    TRSSFileObject* o = currentItem_ >= 0 && currentItem_ < int(rows_.size()) ? rows_[size_t(currentItem_)].obj : nullptr;
    if (!o || o->LocalFile.isEmpty())
        return;
    const TPageFileServices& sv = PageFileServices();
    const QString caption = FileCaption(currentItem_);
    QPointer<TRSSPageModel> self(this);
    auto upload = [self](int delayMs) {
        QTimer::singleShot(delayMs, self.data(), [self] {
            if (self)
                self->PostStep(5);
        });
    };
    switch (step) {
        case 7:
            if (sv.editSystem && sv.editSystem(o->LocalFile, caption, rss_, sys_))
                upload(250);
            break;
        case 16:
            if (sv.editSensor && sv.editSensor(o->LocalFile))
                upload(250);
            break;
        case 8:
            if (sv.showText && sv.showText(caption, o->LocalFile, true))
                upload(0);
            break;
        case 9:
            if (sv.showText)
                sv.showText(caption, o->LocalFile, false);
            QFile::remove(o->LocalFile);
            o->LocalFile.clear();
            break;
        default:
            break;
    }
}

void TRSSPageModel::DeleteFile(int row) {
    currentItem_ = row;
    TRSSFileObject* o = row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].obj : nullptr;
    if (!o || rows_[size_t(row)].caption == QLatin1String(".."))
        return NextBatchItem(true, true);
    const QString name = rows_[size_t(row)].caption;
    QPointer<TRSSPageModel> self(this);
    TRSSAnswerCallback cb = [self, o](int r, int c, const TRSSAnswer& a) {
        if (!self || self->down_)
            return;
        self->currentItem_ = self->RowOfObject(o);
        self->CbDeleteFile(r, c, a);
    };
    const TRSSStatus s = o->IsDir ? AskRSSDeleteDir(rss_, CurrentDriveNumber(), name, cb)
                                  : AskRSSDeleteFile(rss_, CurrentDriveNumber(), name, o->FileSize, cb);
    if (s != rsOk) {
        LogEvent(ConnectorStatusStr(rss_, s));
        SetIdle(true);
        return NextBatchItem(false, true);
    }
    Busy(FlText(tfDeleteFile));
}

void TRSSPageModel::CbDeleteFile(int, int, const TRSSAnswer& ans) {
    NextBatchItem(true, false);
    const int code = ans.FAnsCode;
    if (code < 0) {
        if (code == kAnsNotDelivered && batch_)
            batch_->Terminate();
        ShowRouterError(code);
        SetIdle(true);
    } else if (code == 0) {
        ShowConnectorResult(rsOk);
        RemoveRow(currentItem_);
        SetIdle(true);
    } else {
        // Inside a batch too: every failed delete reaches the event log.
        ShowRSSError(code);
        SetIdle(true);
    }
    if (batch_)
        batch_->SetEvent();
}

void TRSSPageModel::ClearDrive() {
    const QString drive = CurrentDrive();
    if (drive.compare(app::MediaNumberToStr(0), Qt::CaseInsensitive) != 0) {
        status_ = FlText(tfRamOnly);
        LogEvent(status_);
        return Changed();
    }
    const TPageFileServices& sv = PageFileServices();
    if (!sv.ask || sv.ask(Fmt(tfClearConfirm, drive), TAskButtons::YesNo) != mrYes)
        return;
    const TRSSStatus s = AskRSSClearDrive(rss_, CurrentDriveNumber(), Bind(&TRSSPageModel::CbClearDrive));
    if (s != rsOk)
        return Refused(s);
    Busy(FlText(tfClearDrive));
}

void TRSSPageModel::CbClearDrive(int, int, const TRSSAnswer& ans) {
    if (EndedByError(ans.FAnsCode))
        return;
    const TRSSStatus r = GetRSSClearDrive(rss_);
    ShowConnectorResult(r);
    if (r == rsOk)
        PostStep(1);
    else
        SetIdle(true);
}

// ---- batches --------------------------------------------------------------------------

void TRSSPageModel::StopBatch() {
    if (!batch_)
        return;
    batch_->Terminate();
    batch_->WaitFor();
    batch_.reset();
}

void TRSSPageModel::StartBatch(int mode, const QString& folder, const QStringList& paths) {
    // One batch per page: a new one replaces the old.
    StopBatch();
    auto t = std::make_unique<TMultiFilesThread>(this, mode);
    t->DestDir = folder;
    t->Paths = paths;
    TMultiFilesThread* raw = t.get();
    QPointer<TRSSPageModel> self(this);
    t->OnEnd = [self, raw] {
        if (self && self->batch_.get() == raw)
            core::PostWindowMessage(QPointer<QObject>(self.data()), WM_PAGE_BATCH_END, 0, 0);
    };
    batch_ = std::move(t);
    batch_->Start();
}

void TRSSPageModel::BatchEnded() {
    if (!batch_ || !batch_->Finished())
        return;
    batch_->WaitFor();
    batch_.reset();
    SetIdle(true);
}

bool TRSSPageModel::CopyFilesToRSS(const QStringList& paths) {
    if (paths.isEmpty() || !idle_ || down_)
        return false;
    SetIdle(false);
    StartBatch(TMultiFilesThread::kUpload, QString(), paths);
    return true;
}

void TRSSPageModel::CopySelectedFilesFromRSS(const QString& folder) {
    StartBatch(TMultiFilesThread::kCopy, folder, {});
}

void TRSSPageModel::OpenSelectedFiles() { StartBatch(TMultiFilesThread::kOpen, QString(), {}); }

void TRSSPageModel::DeleteSelectedFiles() { StartBatch(TMultiFilesThread::kDelete, QString(), {}); }

}  // namespace pages
