#pragma once
// The simulated recorder's drives: each present drive is a real folder tree on the PC
// (root/<drive number>/...), with a current directory per drive, the sizes it reports and
// a table of file handles 1..14. Names are 8.3 names in upper case.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace simrec {

constexpr int kSimDriveCount = 11;  // drive numbers 0..10
constexpr int kSimHandles = 14;

// A 32-byte directory entry: name (8), extension (3), attribute, 10 spare bytes, time,
// date, first cluster, size.
std::array<uint8_t, 32> DirEntry(const std::string& name83, bool dir, uint32_t size);
// The 12-byte record (8 + 3 characters, space padded, attribute) as "NAME.EXT" or "..";
// empty when it holds characters no file name may hold.
std::optional<std::string> NameFromRecord(const uint8_t* rec12);

class SimDrives {
public:
    explicit SimDrives(std::filesystem::path root);
    ~SimDrives();
    SimDrives(const SimDrives&) = delete;
    SimDrives& operator=(const SimDrives&) = delete;

    // Present drives get their folder; sizes in 512-byte sectors (free -1: the size answer
    // leaves the free size out).
    void AddDrive(int drive, uint32_t totalSectors, int64_t freeSectors);
    bool Present(int drive) const;
    uint32_t TotalSectors(int drive) const;
    int64_t FreeSectors(int drive) const;
    std::filesystem::path DrivePath(int drive) const;
    // The folder of the drive's current directory.
    std::filesystem::path CurrentPath(int drive) const;
    std::string CurrentDirText(int drive) const;  // "\" or "\DATA\SUB"

    // Answer codes: 0 done, 16 drive not ready, 17 not found, 27 refused.
    int ChangeDir(int drive, const std::string& name);
    // The entries of the current directory (".." first in a subdirectory, then by name).
    std::vector<std::array<uint8_t, 32>> List(int drive) const;
    bool Exists(int drive, const std::string& name, bool dir) const;
    int Remove(int drive, const std::string& name);
    int Clear(int drive);

    // Handles.
    struct Handle {
        std::filesystem::path path;
        bool write = false;
        uint64_t pos = 0;
        uint64_t opening = 0;  // which opening of a handle this is
    };
    // 0 done with handle and size; 17 not found, 19 no handle free, 27 the file is held
    // (open for writing, or open at all for a create), 16 drive not ready.
    int Open(int drive, const std::string& name, bool create, uint16_t& handle, uint32_t& size);
    // A handle held open in the table by nobody (as a crashed transfer leaves it): on the
    // file (opened for writing when write is set; the file must exist), at the given handle
    // number or the first free one (0). Returns the handle, 0 when none could be taken.
    uint16_t OpenStale(int drive, const std::string& name, bool write, uint16_t handle = 0);
    // Fills every free handle with a stale one on the file: the next open answers 19.
    int FillHandles(int drive, const std::string& name);
    // 0 done, 28 not open.
    int Close(uint16_t handle);
    std::vector<uint16_t> OpenHandles() const;
    // 0 done, 29 end of file (no bytes), 28 not open.
    int Read(uint16_t handle, uint32_t block, std::vector<uint8_t>& out);
    // The bytes from block on, at most length of them, in one read (a TCP stream's range):
    // 0 done (out may be short at the end of the file), 29 nothing there, 28 not open.
    int ReadRange(uint16_t handle, uint32_t block, uint64_t length, std::vector<uint8_t>& out);
    // 0 done, 28 not open, 27 opened for reading.
    // Byte offsets.
    int Write(uint16_t handle, uint64_t pos, const uint8_t* data, size_t n);
    // 0 done, 23 beyond the end, 28 not open.
    int Seek(uint16_t handle, uint64_t pos);

private:
    std::optional<std::filesystem::path> Child(int drive, const std::string& name) const;

    std::filesystem::path root_;
    mutable std::recursive_mutex lock_;
    std::array<bool, kSimDriveCount> present_{};
    std::array<uint32_t, kSimDriveCount> total_{};
    std::array<int64_t, kSimDriveCount> free_{};
    std::array<std::vector<std::string>, kSimDriveCount> cwd_;
    std::map<uint16_t, Handle> handles_;
    // The file the last block reads came from, kept open: a download reads it block after
    // block, and opening it for each one would make the recorder, not the link, the
    // slowest part of every measurement. Reopened when the path names another file.
    std::filesystem::path readPath_;
    int readFd_ = -1;
    uint64_t readDev_ = 0, readIno_ = 0;
    // The handle (and its opening) the held file was last checked for: block reads through
    // one open handle look the path up only once.
    uint16_t readHandle_ = 0;
    uint64_t readOpen_ = 0;
    uint64_t opens_ = 0;
    // What the last block read brought ahead from aheadAt_ on (kReadAhead bytes at most).
    static constexpr uint64_t kReadAhead = 16384;
    std::vector<uint8_t> ahead_;
    uint64_t aheadAt_ = 0;
};

}  // namespace simrec
