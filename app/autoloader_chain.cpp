#include "app/autoloader_chain.h"

#include "core/trace.h"
#include "link/transfer/rss_filer.h"
#include "link/transfer/rss_queries.h"
#include "records/record_convert.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QPointer>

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

}  // namespace

TAutoLoaderChain::TAutoLoaderChain(QObject* parent) : QObject(parent) {}

int TAutoLoaderChain::Drive(const TSelRow& row) const { return static_cast<int>(StrToMediaNumber(row.drive)); }

void TAutoLoaderChain::End(bool ok, const QString& error) {
    busy_ = false;
    error_ = error;
    if (!ok)
        core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + error.toStdString());
    emit Finished(ok);
}

bool TAutoLoaderChain::StartListing(int row, bool chain) {
    if (busy_ || row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    busy_ = true;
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
    const int status = zlink::AskRSSDriveFiles(rss, Drive(r), true, [self](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        int code = a.FAnsCode;
        if (code == 0 || code == 31) {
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
        QMetaObject::invokeMethod(self, [self, code] { if (self) self->Listed(code); }, Qt::QueuedConnection);
    });
    if (status != zlink::rsOk)
        End(false, QStringLiteral("%1: listing not started, status %2").arg(r.recorder).arg(status));
}

void TAutoLoaderChain::ChangeDir(const QString& name) {
    const TSelRow& r = rows_[static_cast<size_t>(row_)];
    QPointer<TAutoLoaderChain> self(this);
    const int status = zlink::AskRSSChangeDir(StrToDeviceNumber(r.recorder), Drive(r), name,
                                              [self](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        const int code = a.FAnsCode == 0 ? static_cast<int>(zlink::GetRSSChangeDir(rssNo)) : int(a.FAnsCode);
        QMetaObject::invokeMethod(self, [self, code] {
            if (!self)
                return;
            if (code == 0)
                self->List();
            else
                self->End(false, QStringLiteral("folder change: %1").arg(code));
        }, Qt::QueuedConnection);
    });
    if (status != zlink::rsOk)
        End(false, QStringLiteral("%1: folder change not started, status %2").arg(r.recorder).arg(status));
}

void TAutoLoaderChain::Listed(int code) {
    if (code != 0 && code != 31) {
        End(false, QStringLiteral("%1: listing: %2").arg(rows_[static_cast<size_t>(row_)].recorder).arg(code));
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
    const int status = zlink::AskRSSZDBHeader(StrToDeviceNumber(r.recorder), Drive(r), r.files[size_t(file)].name,
                                              [self, row, file](int rssNo, int, const zlink::TRSSAnswer& a) {
        if (!self)
            return;
        if (a.FAnsCode != 0) {
            const int code = a.FAnsCode;
            QMetaObject::invokeMethod(self, [self, code] {
                if (self) self->End(false, QStringLiteral("header: %1").arg(code));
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
    });
    if (status != zlink::rsOk)
        End(false, QStringLiteral("%1: header read not started, status %2").arg(r.recorder).arg(status));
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
                                     const QString& currentFolder, TAskRoutine askOverwrite) {
    if (busy_ || lines.empty())
        return false;
    busy_ = true;
    lines_ = lines;
    line_ = 0;
    folder_ = WithDelimiter(folder);
    current_ = WithDelimiter(currentFolder);
    ask_ = std::move(askOverwrite);
    answers_ = {};
    copied_ = 0;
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
    const int status = zlink::ReadFileFromRSS(
        QPoint(), StrToDeviceNumber(parts.recorder), static_cast<int>(StrToMediaNumber(parts.drive)), parts.fileName,
        PartName(temp), QString(), QString(), [self, temp, size](int, int, const zlink::TRSSAnswer& a) {
            if (!self)
                return;
            int code = a.FAnsCode;
            QString error;
            if (code == 0 && !FinishDownload(temp, size, &error))
                code = -1;
            if (code != 0)
                QFile::remove(PartName(temp));
            QMetaObject::invokeMethod(self, [self, code] { if (self) self->Downloaded(code); }, Qt::QueuedConnection);
        });
    if (status != zlink::rsOk)
        End(false, QStringLiteral("%1: download not started, status %2").arg(l.text).arg(status));
}

void TAutoLoaderChain::Downloaded(int code) {
    const TSelLine& l = lines_[size_t(line_)];
    if (code != 0) {
        End(false, QStringLiteral("%1: download: %2").arg(l.text).arg(code));
        return;
    }
    TLineParts parts;
    SplitSelectedLine(l.text, parts);
    AfterFetch(l, DownloadTempName(current_, parts.recorder, parts.fileName));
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
        const QString target = group + parts.fileName;
        const TCopyResult res = CopyWithOverwriteQuestion(temp, target, answers_, ask_, {});
        if (res == TCopyResult::Cancelled) {
            End(false, QStringLiteral("cancelled"));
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
