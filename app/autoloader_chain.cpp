#include "app/autoloader_chain.h"

#include "core/threads.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "link/conn/conn_texts.h"
#include "link/rss/rss_command_layer.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_queries.h"
#include "records/record_convert.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QPointer>
#include <QTemporaryFile>

#include <exception>

namespace app {

namespace {

uint32_t LE32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
uint16_t LE16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

QString WithDelimiter(QString f) {
    if (!f.isEmpty() && !f.endsWith('/'))
        f += '/';
    return f;
}

// The first recorder command of each step, for the link wait.
constexpr int kStepCommand[4] = {0x12, 0x14, 0x17, 0x4A};

}  // namespace

TAutoLoaderChain::TAutoLoaderChain(QObject* parent) : QObject(parent) {}

int TAutoLoaderChain::Drive(const TSelRow& row) const { return static_cast<int>(StrToMediaNumber(row.drive)); }

void TAutoLoaderChain::End(bool ok, const QString& error) {
    busy_ = false;
    error_ = error;
    stepAsk_ = {};
    if (!ok)
        core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + error.toStdString());
    emit Finished(ok);
}

void TAutoLoaderChain::Cancel() {
    cancelled_ = true;
    End(false, QString());
}

QString TAutoLoaderChain::AnswerError(int rss, int code) {
    return code < 0 ? zlink::RouterErrorStr(rss, code) : zlink::RSSErrorStr(rss, code);
}

void TAutoLoaderChain::Start(int step, int rss, const std::function<int()>& ask) {
    stepRss_ = rss;
    stepAsk_ = ask;
    core::PostWindowMessage(QPointer<QObject>(this), WM_AUTOLOADER_STEP, uintptr_t(step), 0);
}

bool TAutoLoaderChain::event(QEvent* e) {
    if (e->type() == core::TWindowMessageEvent::EventType()) {
        const auto* m = static_cast<core::TWindowMessageEvent*>(e);
        if (m->Msg() == WM_AUTOLOADER_STEP)
            RunStep(m->WParam());
        return true;
    }
    return QObject::event(e);
}

void TAutoLoaderChain::RunStep(uintptr_t wparam) {
    const int step = int(wparam & 0xFFFF);
    if (!busy_ || !stepAsk_ || step < 0 || step > 3)
        return;  // a step of a run that has ended
    bool gaveUp = false;
    const int wait = zlink::WaitConnector_msg(stepRss_, kStepCommand[step], this, WM_AUTOLOADER_STEP, wparam, 0,
                                              false, &gaveUp);
    if (wait == zlink::rsBusy) {
        ++busyRetries_;
        // Asked again later by the layer, unless its attempts are spent.
        if (gaveUp)
            End(false, zlink::ConnectorStatusStr(stepRss_, wait));
        return;
    }
    int status = wait;
    if (status == zlink::rsOk) {
        const std::function<int()> ask = std::move(stepAsk_);
        stepAsk_ = {};
        status = ask();
    }
    if (status != zlink::rsOk)
        End(false, zlink::ConnectorStatusStr(stepRss_, status));
}

QString TAutoLoaderChain::TargetName(const QString& groupFolder, const records::TQDBHeader& header,
                                     const QString& fileName) {
    // The naming rule reads its header from a file: the header copy goes to a scratch file.
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/zelvo-name-XXXXXX.hdr"));
    QString name;
    try {
        if (scratch.open()) {
            const records::THeaderBytes raw = records::EncodeHeader(header);
            scratch.write(reinterpret_cast<const char*>(raw.data()), static_cast<qint64>(raw.size()));
            scratch.flush();
            records::MakeOutputFileName(name, groupFolder, scratch.fileName(), fileName, QString(), false);
        }
    } catch (const std::exception& e) {
        core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: output name: " + std::string(e.what()));
    }
    return name.isEmpty() ? groupFolder + fileName : name;
}

bool TAutoLoaderChain::StartListing(int row, bool chain) {
    if (busy_ || row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    busy_ = true;
    cancelled_ = false;
    row_ = row;
    chain_ = chain;
    changes_ = 0;
    List();
    return busy_;
}

void TAutoLoaderChain::List() {
    const TSelRow& r = rows_[static_cast<size_t>(row_)];
    const int rss = StrToDeviceNumber(r.recorder);
    QPointer<TAutoLoaderChain> self(this);
    const int drive = Drive(r);
    auto cb = [self](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        int code = a.FAnsCode;
        const bool answered = code == 0 || code == 31;
        if (answered) {
            zlink::TRSSFileList list;
            code = zlink::GetRSSDriveFiles(rssNo, list);
            auto& row = self->rows_[static_cast<size_t>(self->row_)];
            QStringList names;
            for (const auto& [name, entry] : list)
                names << name;
            const QString change = FolderChangeFor(names, row.folder);
            if (code == 0 && !change.isEmpty() && self->changes_ < 2) {
                ++self->changes_;
                QMetaObject::invokeMethod(self, [self, change] { if (self) self->ChangeDir(change); }, Qt::QueuedConnection);
                return;
            }
            row.files.clear();
            for (const auto& [name, entry] : list) {
                if (!IsRecorderRecordName(name))
                    continue;
                TSelFile f;
                f.name = records::SafePathComponent(name);
                if (f.name.isEmpty())
                    continue;
                f.size = LE32(entry.data() + 28);
                f.dosDateTime = uint32_t(LE16(entry.data() + 24)) << 16 | LE16(entry.data() + 22);
                row.files.push_back(f);
            }
        }
        QMetaObject::invokeMethod(self, [self, code, answered] { if (self) self->Listed(code, answered); },
                                  Qt::QueuedConnection);
    };
    Start(0, rss, [rss, drive, cb] { return int(zlink::AskRSSDriveFiles(rss, drive, true, cb)); });
}

void TAutoLoaderChain::ChangeDir(const QString& name) {
    const TSelRow& r = rows_[static_cast<size_t>(row_)];
    QPointer<TAutoLoaderChain> self(this);
    const int rss = StrToDeviceNumber(r.recorder), drive = Drive(r);
    auto cb = [self](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        const bool answered = a.FAnsCode == 0;
        const int code = answered ? static_cast<int>(zlink::GetRSSChangeDir(rssNo)) : int(a.FAnsCode);
        QMetaObject::invokeMethod(self, [self, code, answered, rssNo] {
            if (!self)
                return;
            if (code == 0)
                self->List();
            else
                self->End(false, answered ? zlink::ConnectorStatusStr(rssNo, code) : AnswerError(rssNo, code));
        }, Qt::QueuedConnection);
    };
    Start(3, rss, [rss, drive, name, cb] { return int(zlink::AskRSSChangeDir(rss, drive, name, cb)); });
}

void TAutoLoaderChain::Listed(int code, bool answered) {
    if (code != 0 && code != 31) {
        // An answer's code is the recorder's or the router's; the taking-over's is a status.
        const int rss = StrToDeviceNumber(rows_[static_cast<size_t>(row_)].recorder);
        End(false, answered ? zlink::ConnectorStatusStr(rss, code) : AnswerError(rss, code));
        return;
    }
    changes_ = 0;
    file_ = 0;
    ReadHeader();
}

void TAutoLoaderChain::ReadHeader() {
    TSelRow& r = rows_[static_cast<size_t>(row_)];
    if (file_ >= static_cast<int>(r.files.size())) {
        NextRow();
        return;
    }
    QPointer<TAutoLoaderChain> self(this);
    const int row = row_, file = file_;
    const int rss = StrToDeviceNumber(r.recorder), drive = Drive(r);
    const QString name = r.files[size_t(file)].name;
    auto cb = [self, row, file](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        if (a.FAnsCode != 0) {
            const int code = a.FAnsCode;
            QMetaObject::invokeMethod(self, [self, code, rssNo] {
                if (self) self->End(false, AnswerError(rssNo, code));
            }, Qt::QueuedConnection);
            return;
        }
        uint8_t raw[records::kQDBHeaderSize] = {};
        if (zlink::GetRSSZDBHeader(rssNo, raw) == 0) {
            records::TQDBHeader h = records::DecodeHeader(raw);
            // Every file read from a recorder counts its fraction in 1/1024 s.
            PrepareHeaderCopy(h, true);
            self->rows_[size_t(row)].files[size_t(file)].header = h;
        }
        QMetaObject::invokeMethod(self, [self] {
            if (!self)
                return;
            ++self->file_;
            self->ReadHeader();
        }, Qt::QueuedConnection);
    };
    Start(1, rss, [rss, drive, name, cb] { return int(zlink::AskRSSZDBHeader(rss, drive, name, cb)); });
}

void TAutoLoaderChain::NextRow() {
    if (chain_ && row_ + 1 < static_cast<int>(rows_.size())) {
        ++row_;
        List();
        return;
    }
    End(true);
}

bool TAutoLoaderChain::StartDownload(const std::vector<TSelLine>& lines, const QString& folder,
                                     const QString& currentFolder, TAskRoutine askOverwrite, TAskRoutine askReload) {
    if (busy_ || lines.empty())
        return false;
    busy_ = true;
    lines_ = lines;
    line_ = 0;
    folder_ = WithDelimiter(folder);
    current_ = WithDelimiter(currentFolder);
    ask_ = std::move(askOverwrite);
    askReload_ = std::move(askReload);
    answers_ = {};
    copied_ = 0;
    cancelled_ = false;
    Download();
    return busy_;
}

void TAutoLoaderChain::Download() {
    if (line_ >= static_cast<int>(lines_.size())) {
        End(true);
        return;
    }
    const TSelLine& l = lines_[size_t(line_)];
    TLineParts parts;
    if (!SplitSelectedLine(l.text, parts) || l.row < 0 || l.row >= static_cast<int>(rows_.size()) || l.file < 0 ||
        l.file >= static_cast<int>(rows_[size_t(l.row)].files.size())) {
        End(false, l.text + QStringLiteral(": no such recorder file"));
        return;
    }
    const TSelFile& f = rows_[size_t(l.row)].files[size_t(l.file)];
    const QString temp = DownloadTempName(current_, parts.recorder, parts.fileName);
    const QString group = folder_ + GroupFolderName(l.groupStart) + '/';
    QDir().mkpath(group);
    const QString target = f.header ? TargetName(group, *f.header, parts.fileName) : group + parts.fileName;
    if (QFileInfo::exists(target)) {
        if (answers_.reload != TAnswer::NoToAll && answers_.reload != TAnswer::YesToAll)
            answers_.reload = askReload_ ? askReload_(target) : TAnswer::No;
        if (answers_.reload == TAnswer::Cancel) {
            Cancel();
            return;
        }
        if (answers_.reload == TAnswer::No || answers_.reload == TAnswer::NoToAll) {
            ++line_;
            QPointer<TAutoLoaderChain> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->Download(); }, Qt::QueuedConnection);
            return;
        }
    }
    if (FetchedFileUsable(temp, f.size)) {
        AfterFetch(l, temp);
        return;
    }
    // Whatever an earlier run left under these names is no finished file.
    QFile::remove(temp);
    QFile::remove(PartName(temp));
    QDir().mkpath(current_);
    QPointer<TAutoLoaderChain> self(this);
    const int64_t size = f.size;
    const int rss = StrToDeviceNumber(parts.recorder), drive = static_cast<int>(StrToMediaNumber(parts.drive));
    const QString remote = parts.fileName;
    auto cb = [self, temp, size](int, int, const zlink::TRSSAnswer& a) {
            if (!self)
                return;
            int code = a.FAnsCode;
            QString error;
            if (code == 0 && !FinishDownload(temp, size, &error)) {
                code = -1;
                core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + error.toStdString());
            }
            if (code != 0)
                QFile::remove(PartName(temp));
            QMetaObject::invokeMethod(self, [self, code] { if (self) self->Downloaded(code); }, Qt::QueuedConnection);
        };
    // The panel's caption names the file's date and where it comes from.
    QString dateText, source = place_.recorderWord;
    try {
        dateText = records::DateTimeToText(records::FileDateToHeaderDateTime(f.dosDateTime, true));
    } catch (const std::exception&) {
        const QDateTime now = QDateTime::currentDateTime();
        dateText = records::DateTimeToText(records::EncodeDateTime(now.date().year(), now.date().month(),
                                                                   now.date().day(), now.time().hour(),
                                                                   now.time().minute(), now.time().second(), 0));
        source = place_.localWord;
    }
    const QPoint at = place_.at ? place_.at() : QPoint();
    Start(2, rss, [at, rss, drive, remote, temp, cb, dateText, source] {
        return int(zlink::ReadFileFromRSS(at, rss, drive, remote, PartName(temp), dateText, source, cb));
    });
}

void TAutoLoaderChain::Downloaded(int code) {
    const TSelLine& l = lines_[size_t(line_)];
    if (code != 0) {
        TLineParts failed;
        SplitSelectedLine(l.text, failed);
        End(false, l.text + QStringLiteral(": ") + AnswerError(StrToDeviceNumber(failed.recorder), code));
        return;
    }
    TLineParts parts;
    SplitSelectedLine(l.text, parts);
    const QString temp = DownloadTempName(current_, parts.recorder, parts.fileName);
    ApplySensors(temp, StrToDeviceNumber(parts.recorder));
    AfterFetch(l, temp);
}

void TAutoLoaderChain::ApplySensors(const QString& temp, int rss) {
    try {
        records::TQDBHeader h;
        if (records::ReadFileHeader(temp, h) <= 0)
            return;
        if (answers_.sensor != TAnswer::All && answers_.sensor != TAnswer::YesToAll) {
            lastSensors_ = sensors_ ? sensors_(rss, h.ChannelCount, h.Processing) : TSensorChoice{};
            answers_.sensor = lastSensors_.answer;
        }
        if (answers_.sensor == TAnswer::Cancel || answers_.sensor == TAnswer::No || answers_.sensor == TAnswer::NoToAll ||
            answers_.sensor == TAnswer::None)
            return;
        h.SenType = 0;
        h.SenScale = 0;
        h.SenWord = static_cast<uint16_t>(QDBSenArrayToWord(lastSensors_.types.data()));
        for (size_t i = 0; i < records::kMaxChannels; ++i)
            h.SenScales[i] = i < h.ChannelCount ? lastSensors_.scales[i] : 0.0f;
        records::TZDBFile f(temp, records::fmOpenReadWrite);
        f.WriteHeader(h);
    } catch (const std::exception& e) {
        // Not a record: AfterFetch deletes it.
        core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + temp.toStdString() + ": " + e.what());
    }
}

void TAutoLoaderChain::AfterFetch(const TSelLine& line, const QString& temp) {
    records::TQDBHeader h;
    bool record = false;
    try {
        record = records::ReadFileHeader(temp, h) > 0;
    } catch (const std::exception& e) {
        core::DebugWriteLn(core::DebugFile(), 1,
                           "TRSSAutoLoaderForm: " + temp.toStdString() + ": " + std::string(e.what()));
    }
    if (!record) {
        // Not a record: deleted, not copied.
        QFile::remove(temp);
    } else {
        const QString group = folder_ + GroupFolderName(line.groupStart) + '/';
        QDir().mkpath(group);
        TLineParts parts;
        SplitSelectedLine(line.text, parts);
        const TSelFile& f = rows_[size_t(line.row)].files[size_t(line.file)];
        const QString target = TargetName(group, f.header ? *f.header : h, parts.fileName);
        const TCopyResult res = CopyWithOverwriteQuestion(temp, target, answers_, ask_, {});
        if (res == TCopyResult::Cancelled) {
            Cancel();
            return;
        }
        if (res == TCopyResult::Copied)
            ++copied_;
        lines_[size_t(line_)].fetched = true;
    }
    ++line_;
    QPointer<TAutoLoaderChain> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->Download(); }, Qt::QueuedConnection);
}

}  // namespace app
