// The volume of a folder: the mount table, the kinds, the serial, and the machine's own
// folders as the program would see them.
#include "platform/drive_info.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/statfs.h>

using namespace platform;

namespace {
// Three lines as /proc/self/mountinfo has them, one with an escaped blank in its mount point.
const char kMountInfo[] =
    "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 32 0:45 / /mnt/field\\040disk rw - nfs4 server:/export rw,vers=4.2\n"
    "41 32 8:17 / /media/usb rw shared:7 - vfat /dev/sdb1 rw\n"
    "broken line\n"
    "42 40 0:46 / /mnt/field\\040disk/ram rw - tmpfs tmpfs rw\n";
}  // namespace

TEST(DriveInfo, MountTableAndTheMountHoldingAPath) {
    const auto table = ParseMountInfo(kMountInfo);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].mountPoint, "/mnt/field disk");
    EXPECT_EQ(table[1].fsType, "nfs4");
    EXPECT_EQ(table[2].source, "/dev/sdb1");
    EXPECT_EQ(table[2].major, 8u);
    struct Case {
        const char* path;
        const char* mount;
    } cases[] = {
        {"/mnt/field disk/rec/a.qdb", "/mnt/field disk"},
        {"/mnt/field diskette/x", "/"},  // a prefix that does not end at a '/'
        {"/mnt/field disk/ram/x", "/mnt/field disk/ram"},
        {"/mnt/field disk", "/mnt/field disk"},
        {"/media/usb/", "/media/usb"},
        {"/home/u", "/"},
    };
    for (const Case& c : cases) {
        const TMountEntry* m = MountOf(table, c.path);
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_EQ(m->mountPoint, c.mount) << c.path;
    }
    EXPECT_EQ(MountOf(table, "relative/path"), nullptr);
}

TEST(DriveInfo, KindsFromTheFileSystemType) {
    struct Case {
        uint32_t magic;
        const char* type;
        bool removable;
        int kind;
    } cases[] = {
        {0xEF53, "ext4", false, dtFixed},         {0xEF53, "ext4", true, dtRemovable},
        {0x6969, "nfs", false, dtRemote},         {0xFF534D42u, "cifs", false, dtRemote},
        {0x65735546, "fuse.sshfs", false, dtRemote}, {0x01021994, "tmpfs", false, dtRamDisk},
        {0x858458f6u, "ramfs", false, dtRamDisk}, {0x9660, "iso9660", true, dtCdRom},
        {0x15013346, "udf", false, dtCdRom},      {0x4d44, "vfat", true, dtRemovable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveTypeOf(c.magic, c.type, c.removable), c.kind) << c.type;
    EXPECT_EQ(SerialFromFsid(0, 0), -1);
    EXPECT_EQ(SerialFromFsid(0x83474667u, 0xff32f23au), static_cast<int32_t>(0x83474667u ^ 0xff32f23au));
}

TEST(DriveInfo, FoldersOfThisMachine) {
    const QString tmp = QDir::tempPath();
    const TDriveInfo a = ReadDriveInfo(tmp), b = ReadDriveInfo(tmp + "/.");
    EXPECT_TRUE(a.root.endsWith('/'));
    EXPECT_EQ(a.serial, b.serial);  // one volume, one serial
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(tmp).constData(), &fs), 0);
    EXPECT_EQ(a.type == dtRamDisk, fs.f_type == 0x01021994);
    EXPECT_NE(a.type, dtUnknown);
    const TDriveInfo none = ReadDriveInfo(tmp + "/no/such/folder");
    EXPECT_EQ(none.type, dtNoRootDir);
    EXPECT_EQ(none.serial, -1);
    EXPECT_EQ(none.root, DriveRootOf(tmp + "/no/such/folder"));
    EXPECT_EQ(DriveRootOf("/proc/self"), "/proc/");
}
