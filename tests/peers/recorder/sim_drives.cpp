#include "tests/peers/recorder/sim_drives.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace simrec {

namespace {
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
bool ValidDrive(int d) { return d >= 0 && d < kSimDriveCount; }
}  // namespace

std::array<uint8_t, 32> DirEntry(const std::string& name83, bool dir, uint32_t size) {
    std::array<uint8_t, 32> e{};
    std::fill(e.begin(), e.begin() + 11, ' ');
    if (name83 == "..") {
        e[0] = e[1] = '.';
    } else {
        const size_t dot = name83.find('.');
        const std::string base = name83.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : name83.substr(dot + 1);
        std::copy(base.begin(), base.begin() + std::min<size_t>(base.size(), 8), e.begin());
        std::copy(ext.begin(), ext.begin() + std::min<size_t>(ext.size(), 3), e.begin() + 8);
    }
    e[11] = dir ? 0x10 : 0x20;
    Put16(e.data() + 22, 0x7000);  // 14:00:00
    Put16(e.data() + 24, uint16_t(((2025 - 1980) << 9) | (1 << 5) | 10));
    Put16(e.data() + 26, 2);
    Put32(e.data() + 28, dir ? 0 : size);
    return e;
}

std::optional<std::string> NameFromRecord(const uint8_t* rec) {
    auto part = [&](int from, int n) {
        std::string s(reinterpret_cast<const char*>(rec + from), size_t(n));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    };
    const std::string base = part(0, 8), ext = part(8, 3);
    if (base == "..")
        return base;
    if (base.empty())
        return std::nullopt;
    for (char c : base + ext) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x21 || c == '.' || c == '/' || c == '\\' || c == ':')
            return std::nullopt;
    }
    return ext.empty() ? base : base + "." + ext;
}

SimDrives::~SimDrives() {
    if (readFd_ >= 0)
        ::close(readFd_);
}

SimDrives::SimDrives(fs::path root) : root_(std::move(root)) { free_.fill(-1); }

void SimDrives::AddDrive(int drive, uint32_t totalSectors, int64_t freeSectors) {
    std::lock_guard lock(lock_);
    if (!ValidDrive(drive))
        return;
    present_[size_t(drive)] = true;
    total_[size_t(drive)] = totalSectors;
    free_[size_t(drive)] = freeSectors;
    fs::create_directories(DrivePath(drive));
}

bool SimDrives::Present(int drive) const {
    std::lock_guard lock(lock_);
    return ValidDrive(drive) && present_[size_t(drive)];
}

uint32_t SimDrives::TotalSectors(int drive) const {
    std::lock_guard lock(lock_);
    return ValidDrive(drive) ? total_[size_t(drive)] : 0;
}

int64_t SimDrives::FreeSectors(int drive) const {
    std::lock_guard lock(lock_);
    return ValidDrive(drive) ? free_[size_t(drive)] : -1;
}

fs::path SimDrives::DrivePath(int drive) const { return root_ / std::to_string(drive); }

fs::path SimDrives::CurrentPath(int drive) const {
    std::lock_guard lock(lock_);
    fs::path p = DrivePath(drive);
    for (const auto& d : cwd_[size_t(drive)])
        p /= d;
    return p;
}

std::string SimDrives::CurrentDirText(int drive) const {
    std::lock_guard lock(lock_);
    std::string s;
    for (const auto& d : cwd_[size_t(drive)])
        s += "\\" + d;
    return s.empty() ? "\\" : s;
}

std::optional<fs::path> SimDrives::Child(int drive, const std::string& name) const {
    if (!Present(drive) || name.empty() || name == "..")
        return std::nullopt;
    return CurrentPath(drive) / name;
}

int SimDrives::ChangeDir(int drive, const std::string& name) {
    std::lock_guard lock(lock_);
    if (!Present(drive))
        return 16;
    auto& cwd = cwd_[size_t(drive)];
    if (name == "..") {
        if (cwd.empty())
            return 17;
        cwd.pop_back();
        return 0;
    }
    const auto p = Child(drive, name);
    std::error_code ec;
    if (!p || !fs::is_directory(*p, ec))
        return 17;
    cwd.push_back(name);
    return 0;
}

std::vector<std::array<uint8_t, 32>> SimDrives::List(int drive) const {
    std::lock_guard lock(lock_);
    std::vector<std::array<uint8_t, 32>> out;
    if (!Present(drive))
        return out;
    if (!cwd_[size_t(drive)].empty())
        out.push_back(DirEntry("..", true, 0));
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(CurrentPath(drive), ec))
        entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        const bool dir = e.is_directory(ec);
        const uint32_t size = dir ? 0 : uint32_t(e.file_size(ec));
        out.push_back(DirEntry(e.path().filename().string(), dir, size));
    }
    return out;
}

bool SimDrives::Exists(int drive, const std::string& name, bool dir) const {
    const auto p = Child(drive, name);
    std::error_code ec;
    return p && (dir ? fs::is_directory(*p, ec) : fs::is_regular_file(*p, ec));
}

int SimDrives::Remove(int drive, const std::string& name) {
    std::lock_guard lock(lock_);
    if (!Present(drive))
        return 16;
    const auto p = Child(drive, name);
    std::error_code ec;
    if (!p || !fs::exists(*p, ec))
        return 17;
    for (const auto& [h, f] : handles_)
        if (f.path == *p)
            return 27;
    if (fs::is_directory(*p, ec) && !fs::is_empty(*p, ec))
        return 27;
    fs::remove(*p, ec);
    return ec ? 27 : 0;
}

int SimDrives::Clear(int drive) {
    std::lock_guard lock(lock_);
    if (!Present(drive))
        return 16;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(DrivePath(drive), ec))
        fs::remove_all(e.path(), ec);
    cwd_[size_t(drive)].clear();
    return 0;
}

int SimDrives::Open(int drive, const std::string& name, bool create, uint16_t& handle, uint32_t& size) {
    std::lock_guard lock(lock_);
    handle = 0;
    size = 0;
    if (!Present(drive))
        return 16;
    const auto p = Child(drive, name);
    std::error_code ec;
    if (!p || (!create && !fs::is_regular_file(*p, ec)) || fs::is_directory(*p, ec))
        return 17;
    for (const auto& [other, f] : handles_)
        if (f.path == *p && (f.write || create))
            return 27;
    uint16_t h = 0;
    for (uint16_t i = 1; i <= kSimHandles && !h; ++i)
        if (!handles_.count(i))
            h = i;
    if (!h)
        return 19;
    if (create)
        std::ofstream(*p, std::ios::binary | std::ios::trunc);
    handles_[h] = Handle{*p, create, 0, ++opens_};
    handle = h;
    size = uint32_t(fs::file_size(*p, ec));
    return 0;
}

uint16_t SimDrives::OpenStale(int drive, const std::string& name, bool write, uint16_t handle) {
    std::lock_guard lock(lock_);
    const auto p = Child(drive, name);
    std::error_code ec;
    if (!p || !fs::is_regular_file(*p, ec))
        return 0;
    if (handle == 0)
        for (uint16_t i = 1; i <= kSimHandles && !handle; ++i)
            if (!handles_.count(i))
                handle = i;
    if (handle < 1 || handle > kSimHandles || handles_.count(handle))
        return 0;
    handles_[handle] = Handle{*p, write, 0, ++opens_};
    return handle;
}

int SimDrives::FillHandles(int drive, const std::string& name) {
    int n = 0;
    while (OpenStale(drive, name, false))
        ++n;
    return n;
}

int SimDrives::Close(uint16_t handle) {
    std::lock_guard lock(lock_);
    return handles_.erase(handle) ? 0 : 28;
}

std::vector<uint16_t> SimDrives::OpenHandles() const {
    std::lock_guard lock(lock_);
    std::vector<uint16_t> out;
    for (const auto& [h, f] : handles_)
        out.push_back(h);
    return out;
}

int SimDrives::ReadRange(uint16_t handle, uint32_t block, uint64_t length, std::vector<uint8_t>& out) {
    std::lock_guard lock(lock_);
    out.clear();
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return 28;
    const uint64_t at = uint64_t(block) * 512;
    std::error_code ec;
    const uint64_t size = fs::file_size(it->second.path, ec);
    if (ec || at >= size)
        return 29;
    const int fd = ::open(it->second.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 29;
    out.resize(size_t(std::min<uint64_t>(length, size - at)));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(at + done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    out.resize(done);
    it->second.pos = uint32_t(at + done);
    return 0;
}

int SimDrives::Read(uint16_t handle, uint32_t block, std::vector<uint8_t>& out) {
    std::lock_guard lock(lock_);
    out.clear();
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return 28;
    const uint64_t at = uint64_t(block) * 512;
    // The next whole blocks through the same opening come from what the last read brought
    // ahead, as a recorder's buffered file reads do. A read past it, or of a short last
    // block, reads the file again, so a file that grows while it is read is seen.
    if (readFd_ >= 0 && readHandle_ == handle && readOpen_ == it->second.opening && at >= aheadAt_ &&
        at + 512 <= aheadAt_ + ahead_.size()) {
        const size_t from = size_t(at - aheadAt_);
        out.assign(ahead_.begin() + std::ptrdiff_t(from), ahead_.begin() + std::ptrdiff_t(from + 512));
        it->second.pos = uint32_t(at + 512);
        return 0;
    }
    ahead_.clear();
    struct stat st {};
    // The next block through the same opening reads the file held open; its size comes from
    // the descriptor (the file may grow while it is read). Any other read looks the path up.
    const bool same = readFd_ >= 0 && readHandle_ == handle && readOpen_ == it->second.opening &&
                      ::fstat(readFd_, &st) == 0;
    if (same || (::stat(it->second.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        if (!same && (readFd_ < 0 || readPath_ != it->second.path || readDev_ != uint64_t(st.st_dev) ||
                      readIno_ != uint64_t(st.st_ino))) {
            if (readFd_ >= 0)
                ::close(readFd_);
            readFd_ = ::open(it->second.path.c_str(), O_RDONLY | O_CLOEXEC);
            readPath_ = it->second.path;
            readDev_ = uint64_t(st.st_dev);
            readIno_ = uint64_t(st.st_ino);
        }
        readHandle_ = handle;
        readOpen_ = it->second.opening;
        if (readFd_ >= 0) {
            const uint64_t size = uint64_t(st.st_size);
            if (at >= size)
                return 29;
            ahead_.resize(size_t(std::min<uint64_t>(kReadAhead, size - at)));
            const ssize_t n = ::pread(readFd_, ahead_.data(), ahead_.size(), off_t(at));
            ahead_.resize(size_t(std::max<ssize_t>(n, 0)));
            aheadAt_ = at;
            out.assign(ahead_.begin(), ahead_.begin() + std::ptrdiff_t(std::min<size_t>(512, ahead_.size())));
            it->second.pos = uint32_t(at + out.size());
            return 0;
        }
    }
    std::ifstream f(it->second.path, std::ios::binary);
    std::error_code ec;
    const uint64_t size = fs::file_size(it->second.path, ec);
    if (at >= size)
        return 29;
    f.seekg(std::streamoff(at));
    out.resize(size_t(std::min<uint64_t>(512, size - at)));
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    it->second.pos = uint32_t(at + out.size());
    return 0;
}

int SimDrives::Write(uint16_t handle, uint64_t pos, const uint8_t* data, size_t n) {
    std::lock_guard lock(lock_);
    ahead_.clear();
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return 28;
    if (!it->second.write)
        return 27;
    std::fstream f(it->second.path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(pos));
    f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    it->second.pos = uint32_t(pos + n);
    return f ? 0 : 25;
}

int SimDrives::Seek(uint16_t handle, uint64_t pos) {
    std::lock_guard lock(lock_);
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return 28;
    std::error_code ec;
    if (pos > fs::file_size(it->second.path, ec))
        return 23;
    it->second.pos = pos;
    return 0;
}

}  // namespace simrec
