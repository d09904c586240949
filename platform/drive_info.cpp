#include "platform/drive_info.h"

#include "platform/paths.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The statfs magic numbers of the kinds that are not fixed disks.
constexpr uint32_t kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42u, kSmb2 = 0xFE534D42u, kNcp = 0x564c,
                   kAfs = 0x5346414F, kCoda = 0x73757245, kV9fs = 0x01021997, kCeph = 0x00c36400;
constexpr uint32_t kTmpfs = 0x01021994, kRamfs = 0x858458f6u;
constexpr uint32_t kIso9660 = 0x9660, kUdf = 0x15013346;

bool OneOf(const QByteArray& v, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (v == n)
            return true;
    return false;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
QByteArray Unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

QByteArray ReadProcFile(const char* path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();  // /proc files report size 0: read to the end
}

// Whether the block device major:minor (or the disk it is a partition of) is removable.
bool BlockDeviceRemovable(unsigned major, unsigned minor) {
    if (major == 0)
        return false;  // no block device under it
    const QByteArray link = "/sys/dev/block/" + QByteArray::number(major) + ':' + QByteArray::number(minor);
    char resolved[PATH_MAX];
    if (!::realpath(link.constData(), resolved))
        return false;
    QByteArray dir(resolved);
    for (int up = 0; up < 2 && !dir.isEmpty(); ++up) {
        const QByteArray flag = ReadProcFile((dir + "/removable").constData()).trimmed();
        if (!flag.isEmpty())
            return flag == "1";
        dir.truncate(dir.lastIndexOf('/'));
    }
    return false;
}

QString WithSlash(const QByteArray& mountPoint) {
    QString s = FileNameFromBytes(mountPoint);
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(const QByteArray& text) {
    std::vector<TMountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        if (f.size() < 10)
            continue;
        qsizetype dash = -1;
        for (qsizetype i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (dash < 0 || dash + 2 >= f.size())
            continue;
        TMountEntry e;
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() == 2) {
            e.major = dev[0].toUInt();
            e.minor = dev[1].toUInt();
        }
        e.mountPoint = Unescape(f[4]);
        while (e.mountPoint.size() > 1 && e.mountPoint.endsWith('/'))
            e.mountPoint.chop(1);
        if (!e.mountPoint.startsWith('/'))
            continue;
        e.fsType = Unescape(f[dash + 1]);
        e.source = Unescape(f[dash + 2]);
        out.push_back(std::move(e));
    }
    return out;
}

const TMountEntry* MountOf(const std::vector<TMountEntry>& table, const QByteArray& path) {
    const TMountEntry* best = nullptr;
    for (const TMountEntry& e : table) {
        const QByteArray& m = e.mountPoint;
        const bool holds = m == "/" ? path.startsWith('/')
                                    : path.startsWith(m) && (path.size() == m.size() || path[m.size()] == '/');
        // The longest holder wins; among equals the later mount covers the earlier.
        if (holds && (!best || m.size() >= best->mountPoint.size()))
            best = &e;
    }
    return best;
}

int DriveTypeOf(uint32_t statfsType, const QByteArray& fsType, bool removable) {
    switch (statfsType) {
    case kNfs: case kSmb: case kCifs: case kSmb2: case kNcp: case kAfs: case kCoda: case kV9fs: case kCeph:
        return dtRemote;
    case kTmpfs: case kRamfs:
        return dtRamDisk;
    case kIso9660: case kUdf:
        return dtCdRom;
    default:
        break;
    }
    // Types known only by their mount-table name (the user-space file systems among them).
    if (OneOf(fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre",
                       "davfs", "fuse.sshfs", "fuse.s3fs", "fuse.rclone", "fuse.glusterfs", "fuse.davfs2"}))
        return dtRemote;
    if (OneOf(fsType, {"tmpfs", "ramfs"}))
        return dtRamDisk;
    if (OneOf(fsType, {"iso9660", "udf"}))
        return dtCdRom;
    return removable ? dtRemovable : dtFixed;
}

int32_t SerialFromFsid(uint32_t word0, uint32_t word1) {
    if (word0 == 0 && word1 == 0)
        return -1;
    return static_cast<int32_t>(word0 ^ word1);
}

TDriveInfo ReadDriveInfo(const QString& path) {
    TDriveInfo info;
    const QByteArray bytes = FileNameBytes(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0) {
        info.type = dtNoRootDir;
        info.root = DriveRootOf(path);
        return info;
    }
    const std::vector<TMountEntry> table = ParseMountInfo(ReadProcFile("/proc/self/mountinfo"));
    char resolved[PATH_MAX];
    const QByteArray real = ::realpath(bytes.constData(), resolved) ? QByteArray(resolved) : bytes;
    const TMountEntry* m = MountOf(table, real);
    info.root = m ? WithSlash(m->mountPoint) : QStringLiteral("/");
    struct statfs fs {};
    if (::statfs(bytes.constData(), &fs) != 0)
        return info;
    int words[2];
    static_assert(sizeof fs.f_fsid == sizeof words);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    info.serial = SerialFromFsid(static_cast<uint32_t>(words[0]), static_cast<uint32_t>(words[1]));
    // The device the file system sits on: the mount table's, else the stat's.
    const unsigned major = m ? m->major : ::major(st.st_dev), minor = m ? m->minor : ::minor(st.st_dev);
    info.type = DriveTypeOf(static_cast<uint32_t>(fs.f_type), m ? m->fsType : QByteArray(),
                            BlockDeviceRemovable(major, minor));
    return info;
}

QString DriveRootOf(const QString& path) {
    const std::vector<TMountEntry> table = ParseMountInfo(ReadProcFile("/proc/self/mountinfo"));
    const TMountEntry* m = MountOf(table, FileNameBytes(path));
    return m ? WithSlash(m->mountPoint) : QStringLiteral("/");
}

}  // namespace platform
