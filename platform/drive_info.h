#pragma once
// What the record catalogue keeps of the volume a folder lies on: its kind, its serial number
// and the folder it is mounted at. Linux has no drive letters: the "drive root" of a path is
// the mount point that holds it, the kind comes from the file system's type (statfs) with the
// mount table for its source device, and the serial from the file system's id.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// The drive kinds in the numbering the catalogue file stores.
enum TDriveType : int {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCdRom = 5,
    dtRamDisk = 6,
};

// One line of the mount table.
struct TMountEntry {
    QByteArray mountPoint;  // as the kernel names it, escapes undone, no trailing '/'
    QByteArray fsType;      // "ext4", "nfs4", "fuse.sshfs", ...
    QByteArray source;      // "/dev/sda1", "server:/export", ...
    unsigned major = 0, minor = 0;
};

// The lines of /proc/self/mountinfo text, in order (later mounts over earlier ones).
// Malformed lines are passed over.
std::vector<TMountEntry> ParseMountInfo(const QByteArray& text);

// The entry that holds path: the last one whose mount point is path or a leading part of it
// ending at a '/'; none when no entry does. The path need not exist.
const TMountEntry* MountOf(const std::vector<TMountEntry>& table, const QByteArray& path);

// The drive kind of a file system from its statfs type number and its mount-table type;
// removable tells whether the block device under it reports itself removable.
int DriveTypeOf(uint32_t statfsType, const QByteArray& fsType, bool removable);

// The volume serial from the two words of the file system's id; -1 when the id is zero
// (the file system gives none).
int32_t SerialFromFsid(uint32_t word0, uint32_t word1);

struct TDriveInfo {
    QString root;          // the mount point with a trailing '/', "" when none was found
    int type = dtUnknown;  // TDriveType
    int32_t serial = -1;
};

// The volume of an existing folder or file. A path that cannot be examined gets type
// dtUnknown (or dtNoRootDir when it does not exist) and serial -1.
TDriveInfo ReadDriveInfo(const QString& path);

// The mount point holding path (trailing '/'), found in the mount table alone so that it
// also answers for a path on a volume that is not there now; "/" when the table cannot be
// read.
QString DriveRootOf(const QString& path);

}  // namespace platform
