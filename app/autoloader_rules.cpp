#include "app/autoloader_rules.h"

#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "records/record_convert.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace app {

namespace {

void Trace(const QString& text) {
    core::DebugWriteLn(core::DebugFile(), 1, "TRSSAutoLoaderForm: " + text.toStdString());
}

QString WithDelimiter(QString f) {
    if (!f.isEmpty() && !f.endsWith('/'))
        f += '/';
    return f;
}

QString Canonical(const QString& name) { return QFileInfo(name).canonicalFilePath(); }

}  // namespace

void PrepareHeaderCopy(records::TQDBHeader& h, bool fractionIs1024) {
    if (fractionIs1024)
        h.StartTime.Fraction = static_cast<uint16_t>(records::Ticks1024ToMs(h.StartTime.Fraction));
    h.Reserved168.back() = 0;
}

bool RecordSpan(const records::TQDBHeader& h, records::TDateTime& start, records::TDateTime& end) {
    try {
        start = records::HeaderTimeToDateTime(h.StartTime, 0.0, false);
    } catch (const std::exception& e) {
        Trace(QStringLiteral("recorder %1: record skipped, start time: %2").arg(h.StationNum).arg(e.what()));
        return false;
    }
    // Code 0 names no rate; dividing the length by it would give no end at all.
    const double rate = h.DiscrFreq == 0 ? 0.0 : QDBRealDiscrFreq(h.DiscrFreq);
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        Trace(QStringLiteral("recorder %1: record skipped, unknown rate code %2").arg(h.StationNum).arg(h.DiscrFreq));
        return false;
    }
    end = start + static_cast<double>(h.Length) / rate / 86400.0;
    return true;
}

std::vector<TSelGroup> GroupRecords(const std::vector<TSelRow>& rows, int toleranceSec, int minCount) {
    struct Rec {
        int row, file;
        double s, e;
        bool marked;
    };
    std::vector<Rec> recs;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].files.size(); ++j) {
            const auto& h = rows[i].files[j].header;
            double s = 0, e = 0;
            if (h && RecordSpan(*h, s, e))
                recs.push_back({static_cast<int>(i), static_cast<int>(j), s, e, false});
        }
    const double tol = std::max(toleranceSec, 0) / 86400.0;
    std::vector<TSelGroup> kept;
    for (Rec& first : recs) {
        if (first.marked)
            continue;
        first.marked = true;
        TSelGroup g;
        g.entries.push_back({first.row, first.file, first.s, first.e});
        g.start = first.s;
        g.end = first.e;
        const double s0 = first.s;
        bool widened = true;
        while (widened) {
            widened = false;
            for (Rec& r : recs) {
                if (r.marked)
                    continue;
                const bool joins = std::abs(r.s - s0) <= tol || (r.s > s0 + tol && r.s < g.end) ||
                                   (r.s < s0 - tol && r.e > g.start);
                if (!joins)
                    continue;
                r.marked = true;
                g.entries.push_back({r.row, r.file, r.s, r.e});
                const double ns = std::min(g.start, r.s), ne = std::max(g.end, r.e);
                if (ns != g.start || ne != g.end) {
                    g.start = ns;
                    g.end = ne;
                    widened = true;
                    break;  // from the first row again with the wider group
                }
            }
        }
        if (static_cast<int>(g.entries.size()) >= minCount)
            kept.push_back(std::move(g));
    }
    return kept;
}

QString GroupFolderName(records::TDateTime start) {
    records::TDateTimeFields f;
    if (!records::DecodeDateTime(start, f))
        return QString();
    return QString::asprintf("%4.4d-%2.2d-%2.2d_%2.2d-%2.2d-%2.2d", f.Year, f.Month, f.Day, f.Hour, f.Minute,
                             f.Second);
}

std::vector<TSelLine> SelectedLines(const std::vector<TSelRow>& rows, const std::vector<TSelGroup>& groups,
                                    bool recorderMode) {
    std::vector<TSelLine> out;
    for (size_t g = 0; g < groups.size(); ++g)
        for (const TGroupEntry& e : groups[g].entries) {
            const TSelRow& row = rows[static_cast<size_t>(e.row)];
            const TSelFile& file = row.files[static_cast<size_t>(e.file)];
            TSelLine l;
            l.text = recorderMode ? QStringLiteral("%1://%2/%3%4")
                                        .arg(row.recorder, row.drive,
                                             row.folder.isEmpty() ? QString() : row.folder + '/', file.name)
                                  : file.name;
            l.group = static_cast<int>(g);
            l.row = e.row;
            l.file = e.file;
            l.groupStart = groups[g].start;
            out.push_back(l);
        }
    return out;
}

uint32_t LineColor(int group) {
    static constexpr uint32_t kColors[3] = {0x800000, 0x008000, 0x000080};
    return kColors[static_cast<unsigned>(group) % 3];
}

namespace {

void ScanInto(const QString& folder, const TScanOptions& o, std::map<QString, TSelRow>& rows) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                   QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink())
            continue;
        if (fi.isDir()) {
            if (o.subfolders)
                ScanInto(fi.filePath(), o, rows);
            continue;
        }
        const QString ext = fi.suffix().toLower();
        const bool zdb = ext == QLatin1String("zdb") || (!o.companion && ext == QLatin1String("cdb"));
        if (ext != QLatin1String("qdb") && !(o.useZdb && zdb))
            continue;
        records::TQDBHeader h;
        try {
            if (records::ReadFileHeader(fi.filePath(), h) <= 0)
                continue;
        } catch (const std::exception& e) {
            Trace(fi.filePath() + QStringLiteral(": skipped, ") + QString::fromUtf8(e.what()));
            continue;
        }
        PrepareHeaderCopy(h, zdb);
        double s = 0, e = 0;
        if (!RecordSpan(h, s, e)) {
            Trace(fi.filePath() + QStringLiteral(": skipped"));
            continue;
        }
        const QString rec = DeviceNumberToStr(h.StationNum);
        TSelRow& row = rows[rec];
        row.recorder = rec;
        row.drive.clear();
        row.folder.clear();
        row.files.push_back({fi.absoluteFilePath(), 0, fi.size(), h});
    }
}

}  // namespace

std::vector<TSelRow> ScanLocalFolder(const QString& folder, const TScanOptions& options) {
    std::map<QString, TSelRow> rows;
    if (QFileInfo(folder).isDir())
        ScanInto(folder, options, rows);
    std::vector<TSelRow> out;
    for (auto& [text, row] : rows)
        out.push_back(std::move(row));
    return out;
}

TCopyResult CopyWithOverwriteQuestion(const QString& src, const QString& target, TRunAnswers& answers,
                                      const TAskRoutine& ask, const TCopyRoutine& copy, QString* error) {
    const QString cs = Canonical(src);
    if (cs.isEmpty()) {
        if (error)
            *error = src + QStringLiteral(": no such file");
        return TCopyResult::Failed;
    }
    if (cs == Canonical(target) || records::SameFile(src, target))
        return TCopyResult::SameFile;
    if (QFileInfo::exists(target)) {
        const bool all = answers.overwrite == TAnswer::All || answers.overwrite == TAnswer::YesToAll ||
                         answers.reload == TAnswer::All || answers.reload == TAnswer::YesToAll;
        if (!all) {
            answers.overwrite = ask ? ask(target) : TAnswer::No;
            if (answers.overwrite == TAnswer::Cancel)
                return TCopyResult::Cancelled;
            if (answers.overwrite != TAnswer::Yes && answers.overwrite != TAnswer::All &&
                answers.overwrite != TAnswer::YesToAll)
                return TCopyResult::Kept;
        }
    }
    const bool ok = copy ? copy(src, target, error) : records::CopyFileWithProgress(src, target, error);
    return ok ? TCopyResult::Copied : TCopyResult::Failed;
}

TLocalCopyReport CopyLocalLines(const std::vector<TSelLine>& lines, const QString& folder, const TAskRoutine& ask,
                                const TCopyRoutine& copy) {
    TLocalCopyReport rep;
    TRunAnswers answers;
    for (const TSelLine& l : lines) {
        const QString group = WithDelimiter(folder) + GroupFolderName(l.groupStart) + '/';
        if (!QFileInfo(group).isDir() && !QDir().mkpath(group)) {
            Trace(group + QStringLiteral(": cannot be created"));
            ++rep.failed;
            continue;
        }
        QString error;
        switch (CopyWithOverwriteQuestion(l.text, group + QFileInfo(l.text).fileName(), answers, ask, copy, &error)) {
        case TCopyResult::Copied: ++rep.copied; break;
        case TCopyResult::Kept: ++rep.kept; break;
        case TCopyResult::SameFile: ++rep.same; break;
        case TCopyResult::Failed:
            Trace(l.text + QStringLiteral(": ") + error);
            ++rep.failed;
            break;
        case TCopyResult::Cancelled: rep.cancelled = true; return rep;
        }
    }
    return rep;
}

bool SplitSelectedLine(const QString& line, TLineParts& parts) {
    const int sep = line.indexOf(QLatin1String("://"));
    if (sep <= 0)
        return false;
    const int driveEnd = line.indexOf('/', sep + 3);
    const int last = line.lastIndexOf('/');
    if (driveEnd < 0 || last < driveEnd)
        return false;
    const QString rec = line.left(sep);
    const QString name = line.mid(last + 1);
    parts.recorder = records::SafePathComponent(rec);
    parts.drive = line.mid(sep + 3, driveEnd - sep - 3);
    parts.fileName = records::SafePathComponent(name);
    return !parts.recorder.isEmpty() && !parts.fileName.isEmpty();
}

QString FolderChangeFor(const QStringList& listing, const QString& wantedFolder) {
    const bool inside = listing.contains(QStringLiteral(".."));
    const bool hasData = listing.contains(QStringLiteral("DATA"), Qt::CaseInsensitive);
    if (wantedFolder.compare(QLatin1String("DATA"), Qt::CaseInsensitive) == 0 && !inside && hasData)
        return QStringLiteral("DATA");
    if (wantedFolder.isEmpty() && inside)
        return QStringLiteral("..");
    return QString();
}

bool IsRecorderRecordName(const QString& name) {
    return name.endsWith(QLatin1String(".zdb"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".cdb"), Qt::CaseInsensitive);
}

QString DownloadTempName(const QString& currentFolder, const QString& recorder, const QString& fileName) {
    QString name;
    records::MakeTempFileName(name, WithDelimiter(currentFolder), records::SafePathComponent(recorder),
                              records::SafePathComponent(fileName));
    return name;
}

QString PartName(const QString& tempName) { return tempName + QStringLiteral(".part"); }

bool FetchedFileUsable(const QString& tempName, int64_t expectedSize) {
    const QFileInfo fi(tempName);
    return fi.isFile() && (expectedSize < 0 || fi.size() == expectedSize);
}

bool FinishDownload(const QString& tempName, int64_t expectedSize, QString* error) {
    const QString part = PartName(tempName);
    const QFileInfo fi(part);
    auto fail = [&](const QString& why) {
        QFile::remove(part);
        if (error)
            *error = why;
        return false;
    };
    if (!fi.isFile())
        return fail(part + QStringLiteral(": missing"));
    if (expectedSize >= 0 && fi.size() != expectedSize)
        return fail(QStringLiteral("%1: %2 bytes of %3").arg(part).arg(fi.size()).arg(expectedSize));
    QFile::remove(tempName);
    if (!QFile::rename(part, tempName))
        return fail(part + QStringLiteral(": cannot be renamed"));
    return true;
}

}  // namespace app
