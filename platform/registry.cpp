#include "platform/registry.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

// "Software\Varko\ZELVO_41" -> <config>/Varko/ZELVO_41.ini; keys outside "Software\Varko"
// keep their whole path as nested folders.
QString KeyFile(const QString& keyPath) {
    QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.pop_front();
    if (!parts.isEmpty() && parts.front() == QLatin1String("Varko"))
        parts.pop_front();
    QString rel = parts.isEmpty() ? QStringLiteral("Default") : parts.join(QLatin1Char('/'));
    return RegistryFolder() + QLatin1Char('/') + rel + QStringLiteral(".ini");
}

// What a save of file killed midway leaves: the old file's second name (".keep<pid>"), the
// read-back copy (".check<pid>-<n>") and the settings reader's lock file. Those of a process
// that still runs are left alone; a lock file is taken over only when its owner is gone.
void RemoveStaleSaveFiles(const QString& file) {
    const QFileInfo fi(file);
    const QString base = fi.fileName();
    const QDir dir(fi.absolutePath());
    const QStringList names =
        dir.entryList({base + QStringLiteral(".keep*"), base + QStringLiteral(".check*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        QString rest = name.mid(base.size());
        rest = rest.mid(rest.startsWith(QLatin1String(".keep")) ? 5 : 6);
        bool ok = false;
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
    const QString lockName = file + QStringLiteral(".lock");
    if (QFileInfo::exists(lockName)) {
        QLockFile lock(lockName);
        if (lock.tryLock(0))
            lock.unlock();
    }
}

// Once per file in a process, at its first opening: the leftovers of an earlier run go at
// the next start, not only at the next save.
void RemoveStaleSaveFilesOnce(const QString& file) {
    static std::mutex m;
    static QStringList done;
    std::lock_guard lock(m);
    if (done.contains(file))
        return;
    done << file;
    RemoveStaleSaveFiles(file);
}

}  // namespace

QString RegistryFolder() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Varko");
}

RegistryKey::RegistryKey(const QString& keyPath) : file_(KeyFile(keyPath)) {
    QDir().mkpath(QFileInfo(file_).absolutePath());
    // Opening a FIFO here would wait for a writer for ever; only a regular file (or none
    // yet) is handed to the settings reader.
    const int fd = OpenRegularFileForReading(QFile::encodeName(file_));
    const bool refused = fd < 0 && errno == EINVAL;
    if (fd >= 0)
        ::close(fd);
    if (!refused) {
        RemoveStaleSaveFilesOnce(file_);
        settings_ = std::make_unique<QSettings>(file_, QSettings::IniFormat);
    }
}

RegistryKey::~RegistryKey() {
    std::lock_guard lock(mutex_);
    if (settings_)
        SyncChecked();
}

// The settings reader writes its file aside and renames it over the old one even when the
// last bytes could not be written (a full disk, a size limit), and its status still says
// all is well: the user's settings would be cut short. So the old file is kept under a second
// name while it is written — a hard link, which needs no space on a full disk — and comes
// back when the new file does not read back with every value.
bool RegistryKey::SyncChecked() {
    if (!dirty_) {
        settings_->sync();
        return settings_->status() == QSettings::NoError;
    }
    RemoveStaleSaveFiles(file_);
    const QByteArray path = QFile::encodeName(file_);
    // Per process: two instances may save the same file at once.
    const QByteArray keep = path + ".keep" + QByteArray::number(::getpid());
    ::unlink(keep.constData());
    const bool kept = ::link(path.constData(), keep.constData()) == 0;
    settings_->sync();
    bool ok = settings_->status() == QSettings::NoError;
    if (ok) {
        // Read back under a name of its own: the reader keeps the files it parsed by name
        // in the process, and would answer from there rather than from the disk.
        static std::atomic<unsigned> checks{0};
        const QByteArray check = path + ".check" + QByteArray::number(::getpid()) + '-' +
                                 QByteArray::number(checks.fetch_add(1));
        ::unlink(check.constData());
        // Where no second name can be made (a file system without links) the status is all
        // there is to go by.
        if (::link(path.constData(), check.constData()) == 0) {
            QSettings back(QFile::decodeName(check), QSettings::IniFormat);
            const QStringList keys = settings_->allKeys();
            ok = back.status() == QSettings::NoError && back.allKeys().size() == keys.size();
            for (const QString& k : keys)
                if (ok && back.value(k).toString() != settings_->value(k).toString())
                    ok = false;
        }
        ::unlink(check.constData());
    }
    if (kept)
        ok ? (void)::unlink(keep.constData()) : (void)::rename(keep.constData(), path.constData());
    dirty_ = !ok;
    return ok;
}

QString RegistryKey::FileName() const { return file_; }

QString RegistryKey::SectionGroup(const QString& section) {
    QString s = section;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

QString RegistryKey::GroupOf(const QString& section, const QString& ident) {
    const QString s = SectionGroup(section);
    return s.isEmpty() ? ident : s + QLatin1Char('/') + ident;
}

QString RegistryKey::ReadString(const QString& section, const QString& ident, const QString& def) const {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return def;
    const QVariant v = settings_->value(GroupOf(section, ident));
    if (!v.isValid())
        return def;
    // A comma-bearing value comes back from the INI parser as a list; join it again.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int RegistryKey::ReadInteger(const QString& section, const QString& ident, int def) const {
    bool ok = false;
    const QString s = ReadString(section, ident, QString()).trimmed();
    int v = 0;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || s.startsWith(QLatin1Char('$')))
        v = s.mid(s.startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    return ok ? v : def;
}

bool RegistryKey::ReadBool(const QString& section, const QString& ident, bool def) const {
    const QString s = ReadString(section, ident, QString()).trimmed();
    if (s.isEmpty())
        return def;
    bool ok = false;
    const int v = s.toInt(&ok);
    if (ok)
        return v != 0;
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

double RegistryKey::ReadFloat(const QString& section, const QString& ident, double def) const {
    QString s = ReadString(section, ident, QString()).trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : def;
}

QByteArray RegistryKey::ReadBinary(const QString& section, const QString& ident) const {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return {};
    const QVariant v = settings_->value(GroupOf(section, ident));
    if (!v.isValid())
        return {};
    return QByteArray::fromHex(v.toString().toLatin1());
}

void RegistryKey::WriteString(const QString& section, const QString& ident, const QString& value) {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return;
    settings_->setValue(GroupOf(section, ident), value);
    dirty_ = true;
}

void RegistryKey::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void RegistryKey::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void RegistryKey::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, QString::number(value, 'g', 17));
}

void RegistryKey::WriteBinary(const QString& section, const QString& ident, const QByteArray& value) {
    WriteString(section, ident, QString::fromLatin1(value.toHex()));
}

bool RegistryKey::ValueExists(const QString& section, const QString& ident) const {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return false;
    return settings_->contains(GroupOf(section, ident));
}

void RegistryKey::DeleteValue(const QString& section, const QString& ident) {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return;
    settings_->remove(GroupOf(section, ident));
    dirty_ = true;
}

void RegistryKey::EraseSection(const QString& section) {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return;
    settings_->beginGroup(SectionGroup(section));
    settings_->remove(QString());
    settings_->endGroup();
    dirty_ = true;
}

QStringList RegistryKey::ReadSection(const QString& section) const {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return {};
    settings_->beginGroup(SectionGroup(section));
    QStringList keys = settings_->childKeys();
    settings_->endGroup();
    return keys;
}

QStringList RegistryKey::ReadSubKeys(const QString& section) const {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return {};
    settings_->beginGroup(SectionGroup(section));
    QStringList groups = settings_->childGroups();
    settings_->endGroup();
    return groups;
}

bool RegistryKey::Flush() {
    std::lock_guard lock(mutex_);
    if (!settings_)
        return false;
    return SyncChecked();
}

}  // namespace platform
