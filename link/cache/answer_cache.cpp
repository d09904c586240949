#include "link/cache/answer_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>

#include "platform/save_file.h"

namespace zlink {

namespace {

std::mutex g_mutex;
TRSSCacheProvider g_provider;

TRSSCacheProvider Provider() {
    std::lock_guard lock(g_mutex);
    return g_provider;
}

bool Enabled(const TRSSCacheProvider& p) { return p.useCache && p.cacheFolder && p.numberText && p.useCache(); }

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
uint64_t GetU64(const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

double NowDateTime() {
    // Days since 1899-12-30, local time, as the program's date-times are.
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86400000.0;
}

QString Dir(const TRSSCacheProvider& p, int recorder) {
    QString root = p.cacheFolder();
    if (root.isEmpty())
        return QString();
    if (!root.endsWith('/'))
        root += '/';
    return root + QStringLiteral("RSSCache/") + p.numberText(recorder) + '/';
}

bool ForceDir(const QString& dir) { return !dir.isEmpty() && (QFileInfo(dir).isDir() || QDir().mkpath(dir)); }

bool WriteFile(const QString& path, const QByteArray& bytes) {
    return platform::SaveWholeFile(path, bytes);
}

// The drive file of an enabled cache: all 352 bytes, else empty.
QByteArray ReadDriveFile(const TRSSCacheProvider& p, int recorder) {
    QFile f(Dir(p, recorder) + p.numberText(recorder) + QStringLiteral("_Drive.rss"));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray b = f.read(kRSSDriveFileSize);
    return b.size() == kRSSDriveFileSize ? b : QByteArray();
}

// Valid only when it holds a drive-list answer.
bool DriveFileValid(const QByteArray& b) {
    return b.size() == kRSSDriveFileSize && (DecodeDriveRecord(b.constData()).state & kRSSStateListed) != 0;
}

bool WriteDriveRecords(int recorder, const TRSSDriveWords& words, uint32_t state) {
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    const QString dir = Dir(p, recorder);
    if (!ForceDir(dir))
        return false;
    QByteArray b(kRSSDriveFileSize, '\0');
    const double now = NowDateTime();
    for (int i = 0; i < kRSSDriveCount; ++i) {
        TRSSDriveRecord r;
        r.time = now;
        r.word = words[static_cast<size_t>(i)];
        r.state = state;
        EncodeDriveRecord(r, b.data() + i * kRSSDriveRecordSize);
    }
    return WriteFile(dir + p.numberText(recorder) + QStringLiteral("_Drive.rss"), b);
}

QString FileListName(const TRSSCacheProvider& p, int recorder, unsigned drive, bool dataDir) {
    QString name = p.numberText(recorder) + '_' + RSSDriveName(drive) + '_' +
                   (dataDir ? QStringLiteral("Data") : QStringLiteral("Root")) + QStringLiteral("_.rss");
    name.replace(' ', '_');
    return name;
}

}  // namespace

void SetRSSCacheProvider(TRSSCacheProvider provider) {
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

void EncodeDriveRecord(const TRSSDriveRecord& r, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &r.time, sizeof bits);  // the double's own bits, written little-endian
    PutU64(out, bits);
    PutU32(out + 8, r.word);
    PutU32(out + 12, r.state);
    PutU64(out + 16, r.total);
    PutU64(out + 24, r.free);
}

TRSSDriveRecord DecodeDriveRecord(const char* in) {
    TRSSDriveRecord r;
    const uint64_t bits = GetU64(in);
    std::memcpy(&r.time, &bits, sizeof bits);
    r.word = GetU32(in + 8);
    r.state = GetU32(in + 12);
    r.total = GetU64(in + 16);
    r.free = GetU64(in + 24);
    return r;
}

QString RSSDriveName(unsigned drive) {
    switch (drive) {
        case 0: return QStringLiteral("RAM");
        case 1: return QStringLiteral("PCMCIA 1");
        case 2: return QStringLiteral("PCMCIA 2");
        default: return QString::number(drive);
    }
}

QString GetRSSCacheDir(int recorder) {
    const TRSSCacheProvider p = Provider();
    if (!p.cacheFolder || !p.numberText)
        return QString();
    return Dir(p, recorder);
}

QString ForceRSSCacheDir(int recorder) {
    const QString d = GetRSSCacheDir(recorder);
    return ForceDir(d) ? d : QString();
}

QString RSSDriveFileName(int recorder) {
    const TRSSCacheProvider p = Provider();
    if (!p.cacheFolder || !p.numberText)
        return QString();
    return Dir(p, recorder) + p.numberText(recorder) + QStringLiteral("_Drive.rss");
}

QString RSSFileListFileName(int recorder, unsigned drive, bool dataDir) {
    const TRSSCacheProvider p = Provider();
    if (!p.cacheFolder || !p.numberText)
        return QString();
    return Dir(p, recorder) + FileListName(p, recorder, drive, dataDir);
}

bool WriteRSSDriveList(int recorder, const TRSSDriveWords& words) {
    return WriteDriveRecords(recorder, words, kRSSStateListed);
}

bool ReadRSSDriveList(int recorder, TRSSDriveWords& words) {
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    const QByteArray b = ReadDriveFile(p, recorder);
    if (!DriveFileValid(b))
        return false;
    for (int i = 0; i < kRSSDriveCount; ++i)
        words[static_cast<size_t>(i)] =
            static_cast<uint16_t>(DecodeDriveRecord(b.constData() + i * kRSSDriveRecordSize).word);
    return true;
}

bool UpdateRSSDriveRecord(int recorder, unsigned drive, uint32_t state, uint64_t total, uint64_t free) {
    if (drive >= kRSSDriveCount)
        return false;
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    QByteArray b = ReadDriveFile(p, recorder);
    if (!DriveFileValid(b))
        return false;
    char* rec = b.data() + drive * kRSSDriveRecordSize;
    TRSSDriveRecord r = DecodeDriveRecord(rec);
    r.time = NowDateTime();
    r.state = kRSSStateListed | (state ? kRSSStateSizes : 0);
    r.total = total;
    r.free = free;
    EncodeDriveRecord(r, rec);
    return WriteFile(Dir(p, recorder) + p.numberText(recorder) + QStringLiteral("_Drive.rss"), b);
}

bool GetRSSDriveSizes(int recorder, unsigned drive, uint64_t& total, uint64_t& free, bool* sizesKnown) {
    if (sizesKnown)
        *sizesKnown = false;
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    const QByteArray b = ReadDriveFile(p, recorder);
    if (!DriveFileValid(b))
        return false;
    if (drive < kRSSDriveCount) {
        const TRSSDriveRecord r = DecodeDriveRecord(b.constData() + drive * kRSSDriveRecordSize);
        if (r.state & kRSSStateSizes) {
            total = r.total;
            free = r.free;
            if (sizesKnown)
                *sizesKnown = true;
        }
    }
    return true;
}

bool WriteRSSFileList(int recorder, unsigned drive, bool dataDir, const std::vector<TRSSDirEntryBytes>& entries) {
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    const QString dir = Dir(p, recorder);
    if (!ForceDir(dir))
        return false;
    QByteArray b;
    b.reserve(static_cast<qsizetype>(entries.size()) * kRSSDirEntrySize);
    for (const auto& e : entries)
        b.append(e.data(), kRSSDirEntrySize);
    return WriteFile(dir + FileListName(p, recorder, drive, dataDir), b);
}

bool WriteRSSFileList(int recorder, unsigned drive, bool dataDir, const TRSSFileList& list) {
    std::vector<TRSSDirEntryBytes> entries;
    entries.reserve(list.size());
    for (const auto& [name, e] : list)
        entries.push_back(e);
    return WriteRSSFileList(recorder, drive, dataDir, entries);
}

bool ReadRSSFileList(int recorder, unsigned drive, bool dataDir, std::unique_ptr<TRSSFileList>& list) {
    if (list)
        return false;
    const TRSSCacheProvider p = Provider();
    if (!Enabled(p))
        return false;
    QFile f(Dir(p, recorder) + FileListName(p, recorder, drive, dataDir));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size <= 0 || size % kRSSDirEntrySize != 0)
        return false;
    const QByteArray b = f.readAll();
    if (b.size() != size)
        return false;
    auto out = std::make_unique<TRSSFileList>();
    for (qint64 off = 0; off < size; off += kRSSDirEntrySize) {
        TRSSDirEntryBytes e;
        std::memcpy(e.data(), b.constData() + off, kRSSDirEntrySize);
        const QString name = p.entryName ? p.entryName(e.data()) : QString::fromLatin1(e.data(), 11).trimmed();
        out->emplace_back(name, e);
    }
    list = std::move(out);
    return true;
}

bool ClearRSSDriveCache(int recorder) { return WriteDriveRecords(recorder, TRSSDriveWords{}, 0); }

bool ClearRSSFileListCache(int recorder, unsigned drive, bool dataDir) {
    return WriteRSSFileList(recorder, drive, dataDir, std::vector<TRSSDirEntryBytes>{});
}

bool ClearRSSCacheFiles(int, unsigned, bool) { return true; }

bool ClearRSSCache(int recorder) {
    bool ok = ClearRSSDriveCache(recorder);
    for (unsigned d = 0; d < kRSSDriveCount; ++d)
        for (bool data : {false, true}) {
            ok = ClearRSSFileListCache(recorder, d, data) && ok;
            ok = ClearRSSCacheFiles(recorder, d, data) && ok;
        }
    return ok;
}

}  // namespace zlink
