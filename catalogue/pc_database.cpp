#include "catalogue/pc_database.h"

#include "catalogue/catalogue_texts.h"
#include "catalogue/pcdb_watcher.h"
#include "core/codepage.h"
#include "core/format.h"
#include "core/trace.h"
#include "gaugix/gaugix.h"
#include "platform/drive_info.h"
#include "platform/paths.h"
#include "platform/save_file.h"
#include "records/record_progress.h"
#include "records/zdb_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace catalogue {
namespace {

constexpr TDateTime kOneSecond = 1.0 / 86400.0;
// Folder nesting read from a catalogue file deeper than this is not followed.
constexpr int kMaxReadDepth = 128;

const std::string kDirList = "DirList";
const std::string kPointsList = "PointsList";
const std::string kDriveDescription = "DriveDescription";
const std::string kDirListSuffix = " * DirList";
const std::string kFileListSuffix = " * FileList";
const std::string kFilePropsSuffix = " * FileProps";

void Trace(const std::string& s) { core::DebugWriteLn(core::DebugFile(), 1, "TPCDatabase: " + s); }
void Trace(const QString& s) { Trace(s.toStdString()); }

QString T(CatalogueText t) { return CatalogueTextOf(t); }

// Paths are the file system's bytes; names and descriptions UTF-8 (a name that is no UTF-8
// came from elsewhere and is read as code page 1251).
std::string PathBytes(const QString& p) { return platform::FileNameBytes(p).toStdString(); }
QString PathText(const std::string& b) { return platform::FileNameFromBytes(QByteArray::fromStdString(b)); }
std::string NameBytes(const QString& s) { return s.toStdString(); }
QString NameText(const std::string& b) {
    const QString s = QString::fromStdString(b);
    if (s.toStdString() == b)
        return s;
    return core::Decode8Bit(std::string_view(b), core::CodePage::Cp1251);
}

bool ParseInt(std::string_view s, int32_t& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int32_t ReadInt(const TIniFile& ini, const std::string& section, const char* key, int32_t def) {
    int32_t v = def;
    if (ini.ValueExists(section, key) && ParseInt(ini.ReadString(section, key, ""), v))
        return v;
    return def;
}

TDateTime ReadTime(const TIniFile& ini, const std::string& section, const char* key, TDateTime def) {
    TDateTime t = def;
    if (ini.ValueExists(section, key) && ParseTime(ini.ReadString(section, key, ""), t))
        return t;
    return def;
}

std::string Dec(int32_t v) { return std::to_string(v); }

QString WithSlash(QString p) {
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

bool Storable(const QString& p) { return !p.contains(QLatin1Char('\n')) && !p.contains(QLatin1Char('\r')); }

// A path read from the catalogue file can name a file only without a NUL in it, and can be
// written back only without a line break.
bool Nameable(const std::string& bytes) {
    return !bytes.empty() && bytes.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
}

bool HasExt(const QByteArray& name, const char* ext) {
    const qsizetype n = static_cast<qsizetype>(std::strlen(ext));
    return name.size() > n && name[name.size() - n - 1] == '.' &&
           qstrnicmp(name.constData() + name.size() - n, ext, static_cast<size_t>(n)) == 0;
}

struct TListedFile {
    QByteArray name;
    unsigned char type = DT_UNKNOWN;  // as the listing gives it
};

// One folder's entries: sub-folders (links to folders are not followed) and the names of
// QDB and ZDB files, which ListFiles examines.
struct TDirListing {
    bool ok = false;
    std::vector<QByteArray> dirs;
    std::vector<TListedFile> qdb, zdb;
};

TDirListing ListDir(const QString& path, bool wantDirs, bool wantZdb) {
    TDirListing l;
    const QByteArray dir = platform::FileNameBytes(path);
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return l;
    l.ok = true;
    const int dfd = ::dirfd(d);
    while (const struct dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        const QByteArray name(n);
        if (name.contains('\n') || name.contains('\r'))
            continue;  // cannot be kept in the catalogue file
        const bool qdb = HasExt(name, "qdb"), zdb = wantZdb && HasExt(name, "zdb");
        if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && !qdb && !zdb)) {
            if (!wantDirs)
                continue;
            struct stat st {};
            if (e->d_type == DT_DIR || (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)))
                l.dirs.push_back(name);
            continue;
        }
        if (qdb || zdb)
            (qdb ? l.qdb : l.zdb).push_back({name, e->d_type});
    }
    ::closedir(d);
    std::sort(l.dirs.begin(), l.dirs.end());
    auto fileOrder = [](const TListedFile& a, const TListedFile& b) { return a.name < b.name; };
    std::sort(l.qdb.begin(), l.qdb.end(), fileOrder);
    std::sort(l.zdb.begin(), l.zdb.end(), fileOrder);
    return l;
}

// Start and stop from the header copy; Bad when they cannot be computed.
void SetTimes(TFileDescription& d) {
    const records::TQDBHeader h = records::DecodeHeader(d.Header.data());
    const bool ticks = d.FractionIs1024();
    try {
        d.StartTime = records::HeaderTimeToDateTime(h.StartTime, 0, ticks);
        d.StopTime = records::HeaderTimeToDateTime(h.StartTime, h.Length / QDBRealDiscrFreq(h.DiscrFreq), ticks);
    } catch (const records::EConvertError&) {
        d.Bad = true;
    } catch (const records::EMathError&) {
        d.Bad = true;
    }
}

// The description of a file the listing just found, read through the folder it lies in and
// checked with the rule an open would check it by. None when it is no regular file (a pipe
// is opened without waiting and never read).
std::unique_ptr<TFileDescription> DescribeListed(int dirFd, const QString& fullPath, const QByteArray& name) {
    struct stat st {};
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A record that cannot be opened is kept as bad, with its time.
        if (::fstatat(dirFd, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        auto d = std::make_unique<TFileDescription>();
        d->FileName = fullPath;
        d->Bad = true;
        d->FileTime = DosFileTime(st.st_mtime);
        return d;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto d = std::make_unique<TFileDescription>();
    d->FileName = fullPath;
    d->FileTime = DosFileTime(st.st_mtime);
    const ssize_t n = ::pread(fd, d->Header.data(), d->Header.size(), 0);
    ::close(fd);
    records::TRecordLayout layout = records::TRecordLayout::None;
    records::TFormatFault fault = records::TFormatFault::WrongLength;
    if (n != static_cast<ssize_t>(d->Header.size()) ||
        !records::CheckRecordFormat(records::DecodeHeader(d->Header.data()), st.st_size, layout, fault)) {
        d->Header.fill(0);
        d->Bad = true;
        return d;
    }
    SetTimes(*d);
    return d;
}

// A listed name as text: most are plain ASCII, which needs no decoding.
QString ListedName(const QByteArray& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return platform::FileNameFromBytes(name);
    return QString::fromLatin1(name);
}

bool PathExists(const QString& p) {
    struct stat st {};
    return ::stat(platform::FileNameBytes(p).constData(), &st) == 0;
}

// The state one walk shares between its folders.
struct TScanCtx {
    const bool* closed = nullptr;
    records::TRecordPanel* panel = nullptr;
    const TScanPanelFactory* factory = nullptr;
    bool markChanges = false;
    bool quiet = false;  // a rescan: no panel of its own
    bool cancelled = false;
    bool freed = false;
    QElapsedTimer sincePump;

    void Pump() {
        // Often enough to keep the window alive, not so often that it costs the walk.
        if (sincePump.isValid() && sincePump.elapsed() < 20)
            return;
        if (panel)
            panel->Pump();
        else
            records::LetGuiRun();
        sincePump.start();
    }
    bool Stop() {
        if (!cancelled && ((closed && *closed) || (panel && panel->State().CancelFlag() != 0)))
            cancelled = true;
        return cancelled;
    }
};

bool ListSubFolders(TFolderDescription& f, const QString& path, const TDirListing& l, bool keep) {
    if (!f.SubFolders)
        f.SubFolders = std::make_unique<TFolderEntries>();
    else if (!keep)
        f.SubFolders->clear();
    QSet<QString> have;
    for (const auto& e : *f.SubFolders)
        have.insert(e.path);
    int made = 0;
    for (const QByteArray& name : l.dirs) {
        const QString p = path + platform::FileNameFromBytes(name) + QLatin1Char('/');
        if (have.contains(p))
            continue;
        have.insert(p);
        f.SubFolders->push_back({p, nullptr});
    }
    for (auto& e : *f.SubFolders)
        if (!e.desc) {
            e.desc = std::make_unique<TFolderDescription>();  // every flag off but Monitor
            ++made;
        }
    return keep && made > 0;
}

bool ListFiles(TFolderDescription& f, const QString& path, const TDirListing& l, TScanCtx& ctx) {
    if (!f.Files)
        f.Files = std::make_unique<TFileEntries>();
    else if (!ctx.markChanges) {
        if (!f.Files->empty())
            ctx.freed = true;
        f.Files->clear();
    }
    bool changed = false;
    // What the list holds already (nothing on a first scan: the listing's names are unique).
    const size_t oldSize = f.Files->size();
    constexpr size_t kNew = static_cast<size_t>(-1);
    // The list keeps the listing's order, so the entry after the last one found is nearly
    // always the next name; only a name out of that order builds an index of the list.
    std::unordered_map<QString, size_t> at;
    bool indexed = false;
    size_t cursor = 0;
    auto lookup = [&](const QString& full) -> size_t {
        if (oldSize == 0)
            return kNew;
        if (cursor < oldSize && (*f.Files)[cursor].path == full)
            return cursor++;
        if (!indexed) {
            at.reserve(f.Files->size() + l.qdb.size() + l.zdb.size());
            for (size_t i = 0; i < f.Files->size(); ++i)
                at.emplace((*f.Files)[i].path, i);
            indexed = true;
        }
        const auto it = at.find(full);
        return it == at.end() ? kNew : it->second;
    };
    f.Files->reserve(f.Files->size() + l.qdb.size() + l.zdb.size());
    const int dirFd = l.qdb.empty() && l.zdb.empty()
                          ? -1
                          : ::open(platform::FileNameBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The entries that were there before and that the listing found again.
    std::vector<char> found(oldSize, 0);
    auto take = [&](const std::vector<TListedFile>& files) {
        if (dirFd < 0)
            return;
        for (const TListedFile& lf : files) {
            const QString full = path + ListedName(lf.name);
            const size_t at_ = lookup(full);
            if (at_ == kNew) {
                auto d = DescribeListed(dirFd, full, lf.name);
                if (!d)
                    continue;
                if (indexed)
                    at.emplace(full, f.Files->size());
                d->Changed = ctx.markChanges;
                f.Files->push_back({full, std::move(d)});
                changed = true;
                continue;
            }
            struct stat st {};
            if (::fstatat(dirFd, lf.name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (at_ < oldSize)
                found[at_] = 1;
            const int32_t fileTime = DosFileTime(st.st_mtime);
            TFileDescription& d = *(*f.Files)[at_].desc;
            if (d.Missing) {
                // The file is back (its volume was out when the catalogue was read): its
                // header is read now; what the operator assigned stays.
                auto fresh = CreateFileDescription(full);
                fresh->PointNum = d.PointNum;
                fresh->PointName = d.PointName;
                fresh->Excluded = d.Excluded;
                fresh->FileTime = fileTime;
                fresh->Changed = ctx.markChanges;
                d = *fresh;
                changed = true;
            } else if (d.FileTime != fileTime) {
                d.FileTime = fileTime;
                d.Changed = d.Changed || ctx.markChanges;
                changed = true;
            }
        }
    };
    take(l.qdb);
    if (f.UseZDB)
        take(l.zdb);
    if (dirFd >= 0)
        ::close(dirFd);
    // Entries whose file is gone, last to first: what the listing did not find as a record
    // is looked at once more by its path.
    for (size_t i = found.size(); i-- > 0;) {
        const TEntry<TFileDescription>& e = (*f.Files)[i];
        if (e.desc->Missing || found[i] || PathExists(e.path))
            continue;
        f.Files->erase(f.Files->begin() + static_cast<std::ptrdiff_t>(i));
        ctx.freed = true;
        changed = true;
    }
    return changed;
}

bool Scan(TFolderDescription& f, const QString& path, const TFolderDescription* parent, TScanCtx& ctx);

bool ScanSubFolders(TFolderDescription& f, TScanCtx& ctx) {
    bool changed = false;
    records::TRecordPanel* given = ctx.panel;
    std::unique_ptr<records::TRecordPanel> own;
    if (!given && !ctx.quiet) {
        const QString caption = T(ctBuildCaption);
        const int64_t max = static_cast<int64_t>(f.SubFolders->size());
        own = ctx.factory && *ctx.factory ? (*ctx.factory)(caption, max) : records::CreateRecordPanel(caption, max);
        ctx.panel = own.get();
    }
    size_t i = 0;
    for (; i < f.SubFolders->size(); ++i) {
        ctx.Pump();
        if (ctx.Stop())
            break;
        auto& e = (*f.SubFolders)[i];
        changed = Scan(*e.desc, e.path, &f, ctx) || changed;
        if (own)
            own->SetPosition(own->State().Position() + 1);
        if (ctx.Stop()) {
            ++i;
            break;
        }
    }
    if (i < f.SubFolders->size()) {
        f.SubFolders->erase(f.SubFolders->begin() + static_cast<std::ptrdiff_t>(i), f.SubFolders->end());
        ctx.freed = true;
    }
    ctx.panel = given;
    return changed;
}

bool Scan(TFolderDescription& f, const QString& path, const TFolderDescription* parent, TScanCtx& ctx) {
    QString status;
    if (ctx.panel) {
        status = ctx.panel->StatusText();
        ctx.panel->SetStatusText(path);
        ctx.Pump();
    }
    if (parent) {
        f.UseSubdir = parent->UseSubdir;
        f.Monitor = parent->Monitor;
        f.UseZDB = parent->UseZDB;
        f.DriveType = parent->DriveType;
        f.SerialNum = parent->SerialNum;
    }
    const TDirListing l = ListDir(path, f.UseSubdir, f.UseZDB);
    bool changed = false;
    if (f.UseSubdir) {
        changed = ListSubFolders(f, path, l, ctx.markChanges);
        if (!f.SubFolders->empty())
            changed = ScanSubFolders(f, ctx) || changed;
    }
    changed = ListFiles(f, path, l, ctx) || changed;
    if (ctx.panel)
        ctx.panel->SetStatusText(status);
    return changed;
}

void CopyAssignments(const TFolderDescription& from, TFolderDescription& to) {
    if (from.SubFolders && to.SubFolders) {
        std::unordered_map<QString, const TFolderDescription*> old;
        for (const auto& e : *from.SubFolders)
            if (e.desc)
                old.emplace(e.path, e.desc.get());
        for (auto& e : *to.SubFolders)
            if (auto it = old.find(e.path); it != old.end() && e.desc)
                CopyAssignments(*it->second, *e.desc);
    }
    if (from.Files && to.Files) {
        std::unordered_map<QString, const TFileDescription*> old;
        for (const auto& e : *from.Files)
            old.emplace(e.path, e.desc.get());
        for (auto& e : *to.Files)
            if (auto it = old.find(e.path); it != old.end()) {
                e.desc->PointNum = it->second->PointNum;
                e.desc->PointName = it->second->PointName;
                e.desc->Excluded = it->second->Excluded;
            }
    }
}

// Depth first: a folder's sub-folders (each entirely) before its own files.
template <class F>
void ForEachFile(const TFolderDescription& f, F&& fn) {
    if (f.SubFolders)
        for (const auto& e : *f.SubFolders)
            if (e.desc)
                ForEachFile(*e.desc, fn);
    if (f.Files)
        for (const auto& e : *f.Files)
            fn(e);
}

// The point number goes into bytes 40 and 41 of the file and nothing else does: the rest of
// the file's header may be newer than the copy. The file is checked as a record again first.
// False with the reason when a valid record could not be written.
bool WriteHeaderBack(TFileDescription& d, QString& error) {
    if (d.Missing || d.Bad)
        return true;
    const uint16_t want = static_cast<uint16_t>(d.PointNum);
    const uint8_t bytes[2] = {static_cast<uint8_t>(want), static_cast<uint8_t>(want >> 8)};
    try {
        records::TZDBFile file(d.FileName, records::fmOpenReadWrite | records::fmShareExclusive);
        uint8_t now[2];
        file.ReadExact(records::hdr::PointNum, now, 2);
        if (now[0] != bytes[0] || now[1] != bytes[1])
            file.WriteAt(records::hdr::PointNum, bytes, 2);
    } catch (const records::EWrongFileFormat&) {
        Trace("not a valid record any more, its header is left alone: " + d.FileName.toStdString());
        return true;
    } catch (const records::EFilerError& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    d.Header[records::hdr::PointNum] = bytes[0];
    d.Header[records::hdr::PointNum + 1] = bytes[1];
    // Our own write is no change for the next rescan.
    struct stat st {};
    if (::stat(platform::FileNameBytes(d.FileName).constData(), &st) == 0)
        d.FileTime = DosFileTime(st.st_mtime);
    return true;
}

void PutLine(TIniFile::TSection& s, const std::string& key, const std::string& value) {
    for (TIniFile::TLine& l : s.lines)
        if (TIniFile::EqualNoCase(l.key, key)) {
            l.value = value;
            return;
        }
    s.lines.push_back({key, value});
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// ---- the unit's helpers ----

uint16_t TFileDescription::HeaderPointNum() const {
    return static_cast<uint16_t>(Header[records::hdr::PointNum] | Header[records::hdr::PointNum + 1] << 8);
}

bool TFileDescription::FractionIs1024() const {
    return FileName.endsWith(QLatin1String(".zdb"), Qt::CaseInsensitive) ||
           FileName.endsWith(QLatin1String(".cdb"), Qt::CaseInsensitive);
}

int TFolderDescription::Flags() const {
    return (UseSubdir ? rfUseSubdir : 0) | (Monitor ? rfMonitor : 0) | (UseZDB ? rfUseZDB : 0);
}

void TFolderDescription::SetFlags(int flags) {
    UseSubdir = (flags & rfUseSubdir) != 0;
    Monitor = (flags & rfMonitor) != 0;
    UseZDB = (flags & rfUseZDB) != 0;
}

std::unique_ptr<TFileDescription> CreateFileDescription(const QString& fileName) {
    auto d = std::make_unique<TFileDescription>();
    d->FileName = fileName;
    d->Missing = true;
    const QByteArray bytes = platform::FileNameBytes(fileName);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0)
        return d;
    d->Missing = false;
    if (!S_ISREG(st.st_mode)) {
        d->Bad = true;  // a folder, a device or a pipe is never opened
        return d;
    }
    try {
        records::TZDBFile file(fileName, records::fmOpenRead | records::fmShareDenyWrite);
        file.ReadExact(0, d->Header.data(), d->Header.size());
    } catch (const records::EFilerError&) {
        // Not a valid record, or it could not be opened or read: kept, never written to.
        d->Header.fill(0);
        d->Bad = true;
        return d;
    }
    SetTimes(*d);
    return d;
}

QString DriveTypeText(int type) {
    switch (type) {
    case platform::dtRemovable: return T(ctDriveRemovable);
    case platform::dtFixed: return T(ctDriveFixed);
    case platform::dtRemote: return T(ctDriveNetwork);
    case platform::dtCdRom: return T(ctDriveCdRom);
    case platform::dtRamDisk: return T(ctDriveRam);
    default: return T(ctDriveUnknown);
    }
}

int DriveTypeFromText(const QString& text) {
    for (int type : {2, 3, 4, 5, 6})
        if (text.compare(DriveTypeText(type), Qt::CaseInsensitive) == 0)
            return type;
    return 0;
}

QString SerialHex(int32_t serial) {
    return QString::fromStdString(core::Format("%8.8x", static_cast<uint32_t>(serial)));
}

int32_t SerialFromHex(const QString& text) {
    const QString t = text.trimmed();
    bool ok = t.size() >= 1 && t.size() <= 8;
    uint32_t v = ok ? t.toUInt(&ok, 16) : 0;
    if (!ok || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        throw ECatalogueError(core::Format(CatalogueTexts().Utf8(ctBadSerial), t.toUtf8().constData()));
    return static_cast<int32_t>(v);
}

int32_t DosFileTime(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80)
        return (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
    const int year = std::min(tm.tm_year - 80, 127);
    const uint32_t date = static_cast<uint32_t>(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return static_cast<int32_t>(date << 16 | time);
}

std::string TimeText(TDateTime t) {
    // As printf's "%.15g", but never with the locale's separator.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

bool ParseTime(std::string_view text, TDateTime& t) {
    std::string s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::replace(s.begin(), s.end(), ',', '.');
    if (!s.empty() && s.front() == '+')
        s.erase(s.begin());
    if (s.empty())
        return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    t = v;
    return true;
}

bool FoldersNest(const QString& a, const QString& b) {
    const QString x = WithSlash(a), y = WithSlash(b);
    return x.startsWith(y) || y.startsWith(x);  // both end in '/': a prefix ends at a separator
}

// ---- TPCDatabase ----

class TWalkGuard {
public:
    explicit TWalkGuard(TPCDatabase& db) : db_(db) { ++db_.busy_; }
    ~TWalkGuard() { --db_.busy_; }
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;

private:
    TPCDatabase& db_;
};

TPCDatabase::TPCDatabase(const QString& fileName, bool monitor)
    : fileName_(fileName), monitor_(monitor), gate_(std::make_unique<QObject>()) {
    Load();
}

std::shared_ptr<TPCDatabase> TPCDatabase::Create(const QString& fileName, bool monitor) {
    return std::make_shared<TPCDatabase>(fileName, monitor);
}

TPCDatabase::~TPCDatabase() {
    closed_ = true;
    StopWatcher();
    gate_.reset();  // requests still queued for it are dropped with it
}

void TPCDatabase::Close() {
    closed_ = true;
    OnChange = nullptr;
    StopWatcher();
}

void TPCDatabase::RequireIdle() const {
    if (busy_ > 0)
        throw ECatalogueError(CatalogueTexts().Utf8(ctBusy));
}

void TPCDatabase::Changed() {
    ++generation_;
}

void TPCDatabase::ClearCaches() {
    folderFiles_.clear();
    folderFilesValid_ = false;
    folderFilesRoot_ = -1;
    pointFiles_.clear();
    pointFilesValid_ = false;
    pointFilesPoint_ = -1;
}

void TPCDatabase::FreeRoots() {
    ClearCaches();
    roots_.clear();
    Changed();
}

std::unique_ptr<records::TRecordPanel> TPCDatabase::MakePanel(int64_t max) const {
    const QString caption = T(ctBuildCaption);
    return panelFactory_ ? panelFactory_(caption, max) : records::CreateRecordPanel(caption, max);
}

TDriveFacts TPCDatabase::ReadDriveFacts(const QString& path) const {
    if (driveInfo_)
        return driveInfo_(path);
    const platform::TDriveInfo i = platform::ReadDriveInfo(path);
    return {i.type, i.serial};
}

void TPCDatabase::Load() {
    RequireIdle();
    TWalkGuard g(*this);
    StopWatcher();
    FreeRoots();
    points_.clear();
    drives_.clear();
    FirstStart = kNoStart;
    LastStop = kNoStop;
    struct TRestart {
        TPCDatabase& db;
        ~TRestart() { db.StartWatcher(); }
    } restart{*this};
    ReadFromFile();
}

void TPCDatabase::ReadTree(const TIniFile& ini, TFolderDescription& folder, const QString& folderPath,
                           const std::string& prefix, const TFolderDescription* parent, int depth) {
    if (parent) {
        folder.UseSubdir = parent->UseSubdir;
        folder.Monitor = parent->Monitor;
        folder.UseZDB = parent->UseZDB;
        folder.DriveType = parent->DriveType;
        folder.SerialNum = parent->SerialNum;
    }
    const std::string serial = Dec(folder.SerialNum);
    const std::string dirSection = prefix + kDirListSuffix;
    if (ini.SectionExists(dirSection)) {
        folder.SubFolders = std::make_unique<TFolderEntries>();
        QSet<QString> seen;
        for (const TIniFile::TLine& l : ini.ReadSectionValues(dirSection)) {
            if (!Nameable(l.value))
                continue;
            const QString sub = WithSlash(PathText(l.value));
            // Only folders strictly below this one: a list that names its own folder or one
            // above it would never end.
            if (sub.size() <= folderPath.size() || !sub.startsWith(folderPath) || seen.contains(sub))
                continue;
            if (depth + 1 >= kMaxReadDepth) {
                Trace("folders nested too deep are left out: " + sub);
                continue;
            }
            seen.insert(sub);
            auto desc = std::make_unique<TFolderDescription>();
            TFolderDescription& d = *desc;
            folder.SubFolders->push_back({sub, std::move(desc)});
            ReadTree(ini, d, sub, serial + " " + PathBytes(sub), &folder, depth + 1);
        }
    }
    const std::string fileSection = prefix + kFileListSuffix;
    if (ini.SectionExists(fileSection)) {
        folder.Files = std::make_unique<TFileEntries>();
        QSet<QString> seen;
        for (const TIniFile::TLine& l : ini.ReadSectionValues(fileSection)) {
            if (!Nameable(l.value))
                continue;
            const QString path = PathText(l.value);
            if (seen.contains(path))
                continue;
            seen.insert(path);
            auto d = CreateFileDescription(path);
            const std::string props = serial + " " + l.value + kFilePropsSuffix;
            d->Excluded = ReadInt(ini, props, "FileUse", d->Excluded ? 0 : 1) == 0;
            d->PointNum = ReadInt(ini, props, "PointNum", d->PointNum);
            d->FileTime = ReadInt(ini, props, "FileTime", d->FileTime);
            d->StartTime = ReadTime(ini, props, "FileStartTime", d->StartTime);
            d->StopTime = ReadTime(ini, props, "FileStopTime", d->StopTime);
            folder.Files->push_back({path, std::move(d)});
        }
    }
}

void TPCDatabase::ReadFromFile() {
    TIniFile ini;
    const QByteArray name = platform::FileNameBytes(fileName_);
    struct stat st {};
    if (!fileName_.isEmpty() && ::stat(name.constData(), &st) == 0) {
        const int fd = platform::OpenRegularFileForReading(name);
        if (fd < 0)
            throw ECatalogueError(core::Format(CatalogueTexts().Utf8(ctCannotRead), name.constData(), std::strerror(errno)));
        std::string text;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                throw ECatalogueError(core::Format(CatalogueTexts().Utf8(ctCannotRead), name.constData(), std::strerror(err)));
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        ini.Parse(text);
    }

    // Roots.
    for (const TIniFile::TLine& l : ini.ReadSectionValues(kDirList)) {
        if (!Nameable(l.value))
            continue;
        const QString path = WithSlash(PathText(l.value));
        const size_t us = l.key.find('_');
        const std::string serialText = us == std::string::npos ? std::string() : l.key.substr(us + 1);
        const std::string section = serialText + " " + PathBytes(path);
        auto desc = std::make_unique<TFolderDescription>();
        desc->UseSubdir = ReadInt(ini, section, "UseSubdir", 0) != 0;
        desc->Monitor = ReadInt(ini, section, "Monitor", 1) != 0;
        desc->UseZDB = ReadInt(ini, section, "UseZDB", 0) != 0;
        desc->DriveType = ReadInt(ini, section, "DriveType", 0);
        desc->SerialNum = ReadInt(ini, section, "SerialNum", -1);
        if (FindRoot(path, desc->SerialNum) >= 0) {
            Trace("a root listed twice is read once: " + path);
            continue;
        }
        TFolderDescription& d = *desc;
        roots_.push_back({path, std::move(desc)});
        ReadTree(ini, d, path, section, nullptr, 0);
    }

    // Points and their spans.
    for (const TIniFile::TLine& l : ini.ReadSectionValues(kPointsList)) {
        TPointEntry p;
        p.name = NameText(l.value);
        int32_t n = -1;
        p.desc.Number = ParseInt(l.key, n) ? n : -1;
        GetPointRange(p.desc.Number, p.desc.FirstStart, p.desc.LastStop);
        points_.push_back(std::move(p));
    }
    FirstStart = kNoStart;
    LastStop = kNoStop;
    for (const TPointEntry& p : points_) {
        FirstStart = std::min(FirstStart, p.desc.FirstStart);
        LastStop = std::max(LastStop, p.desc.LastStop);
    }
    if (FirstStart == LastStop)
        LastStop = FirstStart + kOneSecond;

    // Every file's point name: the last point of its number.
    std::unordered_map<int32_t, QString> names;
    for (const TPointEntry& p : points_)
        names[p.desc.Number] = p.name;
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& e) {
            if (auto it = names.find(e.desc->PointNum); it != names.end())
                e.desc->PointName = it->second;
        });

    // Drive descriptions; a key that is no number is passed over.
    for (const TIniFile::TLine& l : ini.ReadSectionValues(kDriveDescription)) {
        int32_t serial = -1;
        if (!ParseInt(l.key, serial)) {
            Trace("a drive description whose key is no serial number is left out: " + l.key);
            continue;
        }
        drives_.push_back({NameText(l.value), serial});
    }
}

void TPCDatabase::Save(bool updateHeaders) {
    RequireIdle();
    TWalkGuard g(*this);
    StopWatcher();
    struct TRestart {
        TPCDatabase& db;
        ~TRestart() { db.StartWatcher(); }
    } restart{*this};

    // What the file holds now: sections the catalogue does not write itself may stay.
    TIniFile old;
    {
        QFile f(fileName_);
        const QByteArray name = platform::FileNameBytes(fileName_);
        const int fd = platform::OpenRegularFileForReading(name);
        if (fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            old.Parse(f.readAll().toStdString());
        else if (fd >= 0)
            ::close(fd);
    }
    TIniFile out(true);

    // A list with nothing in it leaves no section, as an erased one written with no key.
    auto append = [&out](TIniFile::TSection s) {
        if (!s.lines.empty())
            out.AppendSection(std::move(s));
    };
    TIniFile::TSection drives{kDriveDescription, {}};
    for (const TDriveDescription& d : drives_)
        PutLine(drives, Dec(d.serial), NameBytes(d.text));
    append(std::move(drives));

    TIniFile::TSection points{kPointsList, {}};
    for (const TPointEntry& p : points_)
        PutLine(points, Dec(p.desc.Number), NameBytes(p.name));
    append(std::move(points));

    TIniFile::TSection dirs{kDirList, {}};
    for (size_t i = 0, n = 0; i < roots_.size(); ++i)
        if (Storable(roots_[i].path))
            dirs.lines.push_back({"Dir" + std::to_string(n++) + "_" + Dec(roots_[i].desc->SerialNum), PathBytes(roots_[i].path)});
    append(std::move(dirs));

    std::unordered_set<std::string> treeFolders;
    std::vector<TFileDescription*> written;
    int failed = 0;
    QString firstFailed, firstReason;
    // A section as it stands in the file with the catalogue's keys put over it.
    auto merged = [&old](const std::string& name) {
        TIniFile::TSection s{name, {}};
        if (old.SectionExists(name))
            s.lines = old.ReadSectionValues(name);
        return s;
    };
    std::function<void(TFolderDescription&, const std::string&)> writeTree = [&](TFolderDescription& f,
                                                                                 const std::string& prefix) {
        treeFolders.insert(prefix);
        if (f.SubFolders) {
            TIniFile::TSection list{prefix + kDirListSuffix, {}};
            size_t i = 0;
            for (const auto& e : *f.SubFolders)
                if (e.desc && Storable(e.path))
                    list.lines.push_back({"Dir" + std::to_string(i++), PathBytes(e.path)});
            if (!list.lines.empty())
                out.AppendSection(std::move(list));
            for (const auto& e : *f.SubFolders)
                if (e.desc && Storable(e.path))
                    writeTree(*e.desc, Dec(e.desc->SerialNum) + " " + PathBytes(e.path));
        }
        if (f.Files) {
            TIniFile::TSection list{prefix + kFileListSuffix, {}};
            size_t i = 0;
            for (auto& e : *f.Files) {
                if (!Storable(e.path))
                    continue;
                const std::string path = PathBytes(e.path);
                list.lines.push_back({"File" + std::to_string(i++), path});
                TFileDescription& d = *e.desc;
                QString reason;
                if (updateHeaders && !WriteHeaderBack(d, reason)) {
                    if (failed++ == 0) {
                        firstFailed = e.path;
                        firstReason = reason;
                    }
                }
                TIniFile::TSection props = merged(Dec(f.SerialNum) + " " + path + kFilePropsSuffix);
                PutLine(props, "FileUse", d.Excluded ? "0" : "1");
                PutLine(props, "PointNum", Dec(d.PointNum));
                PutLine(props, "FileTime", Dec(d.FileTime));
                PutLine(props, "FileStartTime", TimeText(d.StartTime));
                PutLine(props, "FileStopTime", TimeText(d.StopTime));
                out.AppendSection(std::move(props));
                written.push_back(&d);
            }
            if (!list.lines.empty())
                out.AppendSection(std::move(list));
        }
    };
    for (auto& r : roots_) {
        if (!Storable(r.path))
            continue;
        TFolderDescription& f = *r.desc;
        const std::string prefix = Dec(f.SerialNum) + " " + PathBytes(r.path);
        TIniFile::TSection s = merged(prefix);
        PutLine(s, "UseSubdir", f.UseSubdir ? "1" : "0");
        PutLine(s, "Monitor", f.Monitor ? "1" : "0");
        PutLine(s, "UseZDB", f.UseZDB ? "1" : "0");
        PutLine(s, "DriveType", Dec(f.DriveType));
        PutLine(s, "SerialNum", Dec(f.SerialNum));
        out.AppendSection(std::move(s));
        writeTree(f, prefix);
    }

    // Sections of the file that name a root stay, unless they are the list of a folder of
    // the tree that has no such list any more (those would bring the old list back).
    std::vector<std::string> rootPaths;
    for (const auto& r : roots_)
        rootPaths.push_back(PathBytes(r.path));
    for (const TIniFile::TSection* s : old.Sections()) {
        if (TIniFile::EqualNoCase(s->name, kDirList) || TIniFile::EqualNoCase(s->name, kPointsList) ||
            TIniFile::EqualNoCase(s->name, kDriveDescription) || out.SectionExists(s->name))
            continue;
        bool names = false;
        for (const std::string& p : rootPaths)
            names = names || s->name.find(p) != std::string::npos;
        if (!names)
            continue;
        const std::string& n = s->name;
        if ((EndsWith(n, kDirListSuffix) && treeFolders.count(n.substr(0, n.size() - kDirListSuffix.size()))) ||
            (EndsWith(n, kFileListSuffix) && treeFolders.count(n.substr(0, n.size() - kFileListSuffix.size()))))
            continue;
        out.AppendSection(*s);
    }

    QString error;
    if (!platform::SaveWholeFile(fileName_, QByteArray::fromStdString(out.Serialize()), &error))
        throw ECatalogueError(core::Format(CatalogueTexts().Utf8(ctCannotWrite), fileName_.toUtf8().constData(),
                                           error.toUtf8().constData()));
    for (TFileDescription* d : written)
        d->Changed = false;
    if (failed > 0)
        throw ECatalogueError(core::Format(CatalogueTexts().Utf8(ctHeadersNotWritten), failed,
                                           firstFailed.toUtf8().constData(), firstReason.toUtf8().constData()));
}

void TPCDatabase::StartWatcher() {
    if (!monitor_ || closed_)
        return;
    if (inRescan_) {
        // The rescan that asked for this is still on the stack: start once it has returned.
        StopWatcher();
        restartAfterRescan_ = true;
        return;
    }
    StopWatcher();
    if (roots_.empty())
        return;
    std::vector<TWatchRoot> roots;
    for (const auto& r : roots_)
        roots.push_back({r.path, r.desc->UseSubdir});
    const uint64_t id = ++watcherId_;
    QObject* gate = gate_.get();
    auto w = std::make_unique<TPCDBWatcher>(
        std::move(roots),
        [this, gate, id](int index) {
            // On the watcher thread: queue the rescan for the GUI thread and return.
            QMetaObject::invokeMethod(gate, [this, id, index] { RescanCurrent(id, index); }, Qt::QueuedConnection);
        },
        watchWaitMs_);
    if (!w->Start())
        return;
    watcher_ = std::move(w);
}

void TPCDatabase::StopWatcher() {
    if (!watcher_)
        return;
    watcher_->Stop();
    watcher_.reset();
}

bool TPCDatabase::WatcherRunning() const { return watcher_ && watcher_->Running(); }

void TPCDatabase::RescanCurrent(uint64_t watcher, int index) {
    if (!watcher_ || watcherId_ != watcher)
        return;  // asked for by a watcher that was stopped since
    const auto keep = weak_from_this().lock();
    inRescan_ = true;
    try {
        RescanRoot(index, true);
    } catch (const std::exception& e) {
        Trace(std::string("rescan failed: ") + e.what());
    }
    inRescan_ = false;
    ++watcherRescans_;
    if (watcher_ && watcherId_ == watcher)
        watcher_->RescanDone();
    if (restartAfterRescan_) {
        restartAfterRescan_ = false;
        StartWatcher();
    }
}

int TPCDatabase::FindRoot(const QString& path, int32_t serial) const {
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].path == path && roots_[i].desc && roots_[i].desc->SerialNum == serial)
            return static_cast<int>(i);
    return -1;
}

int TPCDatabase::RootOf(const QString& path) const {
    int best = -1;
    for (size_t i = 0; i < roots_.size(); ++i) {
        const QString& r = roots_[i].path;
        if ((path == r || path.startsWith(r)) && (best < 0 || r.size() > roots_[best].path.size()))
            best = static_cast<int>(i);
    }
    return best;
}

QString TPCDatabase::GetDriveDescription(int32_t serial) const {
    for (const TDriveDescription& d : drives_)
        if (d.serial == serial)
            return d.text;
    return QString();
}

void TPCDatabase::GetDriveList(const QString& path, std::vector<TDriveEntry>& list, bool append) const {
    if (!append)
        list.clear();
    const QString p = WithSlash(path);
    for (const auto& r : roots_)
        if (r.path == p && r.desc)
            list.push_back({DriveTypeText(r.desc->DriveType) + QLatin1Char(' ') + platform::DriveRootOf(p),
                            r.desc->SerialNum});
}

void TPCDatabase::GetPointRange(int32_t pointNum, TDateTime& first, TDateTime& last) const {
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& e) {
            const TFileDescription& d = *e.desc;
            if (d.PointNum != pointNum || !d.Usable())
                return;
            first = std::min(first, d.StartTime);
            last = std::max(last, d.StopTime);
        });
}

void TPCDatabase::SetPoints(const std::vector<TPointRow>& points) {
    points_.clear();
    for (const TPointRow& row : points) {
        TPointEntry p;
        p.name = row.name;
        p.desc.Number = row.number;
        GetPointRange(p.desc.Number, p.desc.FirstStart, p.desc.LastStop);
        points_.push_back(std::move(p));
    }
    // A renamed point renames its files.
    std::unordered_map<int32_t, QString> names;
    for (const TPointEntry& p : points_)
        names[p.desc.Number] = p.name;
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& e) {
            if (auto it = names.find(e.desc->PointNum); it != names.end())
                e.desc->PointName = it->second;
        });
    pointFiles_.clear();
    pointFilesValid_ = false;
    pointFilesPoint_ = -1;
}

void TPCDatabase::Rebuild(const std::vector<TPointRow>& points, const std::vector<TRootRow>& rows, int index,
                          const QStringList& serialTexts) {
    RequireIdle();
    // Every serial text first: a bad one must not leave half the table applied.
    std::vector<int32_t> serials;
    for (size_t i = 0; i < rows.size(); ++i)
        serials.push_back(rows[i].path.isEmpty() ? -1
                                                 : SerialFromHex(i < static_cast<size_t>(serialTexts.size())
                                                                     ? serialTexts[static_cast<qsizetype>(i)]
                                                                     : QString()));
    const auto keep = weak_from_this().lock();
    TWalkGuard g(*this);
    StopWatcher();
    struct TRestart {
        TPCDatabase& db;
        ~TRestart() { db.StartWatcher(); }
    } restart{*this};
    ClearCaches();
    auto panel = MakePanel(static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRootRow& row = rows[i];
        if (row.path.isEmpty())
            continue;
        records::LetGuiRun();
        if (panel)
            panel->SetStatusText(row.path);
        TScanCtx ctx;
        ctx.closed = &closed_;
        ctx.panel = panel.get();
        ctx.factory = &panelFactory_;
        const int r = FindRoot(row.path, serials[i]);
        bool built = false;
        if (r < 0) {
            auto desc = std::make_unique<TFolderDescription>();
            desc->SetFlags(row.flags);
            const TDriveFacts facts = ReadDriveFacts(row.path);
            desc->DriveType = facts.type;
            desc->SerialNum = facts.serial;
            TFolderDescription& d = *desc;
            roots_.push_back({row.path, std::move(desc)});
            ctx.markChanges = false;
            Scan(d, row.path, nullptr, ctx);
            built = true;
        } else if (static_cast<int>(i) == index || index == -1) {
            auto fresh = std::make_unique<TFolderDescription>();
            fresh->SetFlags(row.flags);
            fresh->DriveType = roots_[r].desc->DriveType;
            fresh->SerialNum = roots_[r].desc->SerialNum;
            ctx.markChanges = true;
            Scan(*fresh, row.path, nullptr, ctx);
            // A build cancelled half way keeps the root as it was: its assignments stay.
            if (!ctx.cancelled) {
                CopyAssignments(*roots_[r].desc, *fresh);
                roots_[r].desc = std::move(fresh);
                Changed();
            }
            built = true;
        }
        if (ctx.freed)
            Changed();
        if (built && panel)
            panel->SetPosition(panel->State().Position() + 1);
        if (ctx.cancelled || (panel && panel->State().CancelFlag() != 0) || closed_)
            break;  // the rows not reached keep their roots as they are
    }
    // Roots that no row names any more.
    for (size_t i = roots_.size(); i-- > 0;) {
        bool named = false;
        for (const TRootRow& row : rows)
            named = named || row.path == roots_[i].path;
        if (!named) {
            roots_.erase(roots_.begin() + static_cast<std::ptrdiff_t>(i));
            Changed();
        }
    }
    panel.reset();
    SetPoints(points);
    ClearCaches();
}

const TFileRefs* TPCDatabase::GetFolderFiles(const QString& rootPath, const QString& serialHex, bool force) {
    const int r = FindRoot(rootPath, SerialFromHex(serialHex));
    if (r < 0)
        return nullptr;
    if (!folderFilesValid_ || folderFilesRoot_ != r || force || folderFilesGen_ != generation_) {
        folderFiles_.clear();
        if (roots_[r].desc)
            ForEachFile(*roots_[r].desc, [&](const TEntry<TFileDescription>& e) {
                if (e.desc)
                    folderFiles_.push_back({e.path, e.desc.get()});
            });
        folderFilesValid_ = true;
        folderFilesRoot_ = r;
        folderFilesGen_ = generation_;
    }
    return &folderFiles_;
}

const TFileRefs* TPCDatabase::GetPointFiles(const QString& pointName, bool force) {
    int index = -1;
    int32_t number = -1;
    if (!pointName.isEmpty()) {
        for (size_t i = 0; i < points_.size() && index < 0; ++i)
            if (points_[i].name.compare(pointName, Qt::CaseInsensitive) == 0)
                index = static_cast<int>(i);
        if (index < 0)
            return nullptr;
        number = points_[index].desc.Number;
    }
    if (pointFilesValid_ && pointFilesPoint_ == index && !force && pointFilesGen_ == generation_)
        return &pointFiles_;
    pointFiles_.clear();
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& e) {
            if ((index < 0 || e.desc->PointNum == number) && e.desc->Usable())
                pointFiles_.push_back({e.path, e.desc.get()});
        });
    pointFilesValid_ = true;
    pointFilesPoint_ = index;
    pointFilesGen_ = generation_;
    return &pointFiles_;
}

int TPCDatabase::GetChangedFileCount() const {
    int n = 0;
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& e) { n += e.desc->Changed ? 1 : 0; });
    return n;
}

void TPCDatabase::RescanRoot(int index, bool force) {
    if (busy_ > 0 || closed_)
        return;  // a walk runs (this is its pumping): the next turn rescans
    if (index < 0 || index >= static_cast<int>(roots_.size()) || !roots_[index].desc)
        return;
    const TFolderDescription& root = *roots_[index].desc;
    if (!root.Monitor || (root.DriveType != platform::dtFixed && root.DriveType != platform::dtRamDisk))
        return;
    const QString path = roots_[index].path;
    if (!PathExists(path)) {
        // A root that is not there now (an unmounted volume) keeps its files.
        Trace("root not present, not rescanned: " + path);
        return;
    }
    const auto keep = weak_from_this().lock();
    bool changed;
    {
        TWalkGuard g(*this);
        TScanCtx ctx;
        ctx.closed = &closed_;
        ctx.quiet = true;
        ctx.markChanges = force;
        changed = Scan(*roots_[index].desc, path, nullptr, ctx);
        if (ctx.freed)
            Changed();
    }
    if (!changed || closed_)
        return;
    QString pointName;
    const TFileRefs* folder = nullptr;
    const TFileRefs* point = nullptr;
    if (folderFilesValid_ && folderFilesRoot_ == index)
        folder = GetFolderFiles(path, SerialHex(roots_[index].desc->SerialNum), true);
    if (pointFilesValid_) {
        // Also a list of every point's files: it may hold descriptions the rescan freed.
        if (pointFilesPoint_ >= 0 && pointFilesPoint_ < static_cast<int>(points_.size()))
            pointName = points_[pointFilesPoint_].name;
        point = GetPointFiles(pointName, true);
    }
    if (OnChange) {
        const TPCDBChangeEvent cb = OnChange;  // the callback may replace or clear it
        cb(*this, path, pointName, folder, point, true);
    }
}

void TPCDatabase::RescanAll() {
    for (size_t i = 0; i < roots_.size() && !closed_; ++i)
        RescanRoot(static_cast<int>(i), true);
}

TCatalogueEdits TPCDatabase::SnapshotEdits() const {
    TCatalogueEdits e;
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& f) {
            e.files.push_back({f.path, {f.desc->PointNum, f.desc->PointName, f.desc->Excluded}});
        });
    e.points = points_;
    e.drives = drives_;
    return e;
}

void TPCDatabase::RestoreEdits(const TCatalogueEdits& edits) {
    std::unordered_map<QString, const TCatalogueEdits::TFileEdit*> byPath;
    for (const auto& [path, edit] : edits.files)
        byPath.emplace(path, &edit);
    for (const auto& r : roots_)
        ForEachFile(*r.desc, [&](const TEntry<TFileDescription>& f) {
            if (auto it = byPath.find(f.path); it != byPath.end()) {
                f.desc->PointNum = it->second->pointNum;
                f.desc->PointName = it->second->pointName;
                f.desc->Excluded = it->second->excluded;
            }
        });
    points_ = edits.points;
    drives_ = edits.drives;
    pointFiles_.clear();
    pointFilesValid_ = false;
    pointFilesPoint_ = -1;
}

}  // namespace catalogue
