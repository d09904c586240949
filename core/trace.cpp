#include "core/trace.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace core {

namespace {

std::atomic<int64_t> g_splitLimit{0x8000000};
std::mutex g_folderMutex;
std::string g_folder;  // empty: decided on first use

// Guards the exception copies, ExceptionsFile and the counter; never held together with a
// target file's lock.
std::mutex g_excMutex;
TDebugFilePtr g_exceptionsFile;
uint32_t g_excCount = 0;
QDateTime g_excFirst, g_excLast;

std::mutex g_debugFileMutex;
TDebugFilePtr g_debugFile;
std::atomic<TDebugFile*> g_debugFileRaw{nullptr};

std::string StampOf(const QDateTime& now) {
    return now.toString(QStringLiteral("_yyyy-MM-dd_hh-mm-ss")).toStdString();
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

std::string TraceFolder() {
    std::lock_guard lock(g_folderMutex);
    if (g_folder.empty())
        g_folder = platform::UserStateDir().toStdString();
    return g_folder;
}

void SetTraceFolder(const std::string& folder) {
    std::lock_guard lock(g_folderMutex);
    g_folder = folder;
    if (!g_folder.empty() && g_folder.back() != '/')
        g_folder += '/';
}

std::string MakeExeDirPath(const std::string& name) { return TraceFolder() + name; }

std::string MakeTimeStampedName(const std::string& name) {
    return name + StampOf(QDateTime::currentDateTime()) + ".log";
}

std::string FormatTimePrefix(const QTime& t) {
    return Format("%2.2d:%2.2d:%2.2d.%3.3d: ", t.hour(), t.minute(), t.second(), t.msec());
}

std::string Tabs(int n) { return n < 1 ? std::string() : std::string(static_cast<size_t>(n), '\t'); }

int64_t SplitLimit() { return g_splitLimit.load(); }
void SetSplitLimit(int64_t bytes) { g_splitLimit.store(bytes); }

int TraceLevelFor(const char* cmdSwitch, int level) {
    return IsCmdLineParam(QString::fromUtf8(cmdSwitch)) ? level : -1;
}

TDebugFile::TDebugFile(std::string name, bool timestamped) : name_(std::move(name)), timestamped_(timestamped) {
    std::lock_guard lock(lock_);
    OpenNew();
}

TDebugFile::~TDebugFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string TDebugFile::CurrentPath() const {
    std::lock_guard lock(lock_);
    return path_;
}

bool TDebugFile::HasStream() const {
    std::lock_guard lock(lock_);
    return fd_ >= 0;
}

// A new file never replaces one that another writer still has open: timestamped names are
// created exclusively (a clash within the same second takes a numbered name), and a fixed
// name is emptied only when no other process holds its lock.
bool TDebugFile::OpenNew() {
    const std::string folder = TraceFolder();
    if (!timestamped_ && fd_ >= 0) {
        // A fixed-name file that outgrew the limit starts again in place.
        if (::ftruncate(fd_, 0) == 0) {
            ::lseek(fd_, 0, SEEK_SET);
            size_ = 0;
            return true;
        }
        return false;
    }
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string base;
        if (timestamped_) {
            base = name_ + StampOf(QDateTime::currentDateTime());
            if (attempt > 1)
                base += "_" + std::to_string(attempt);
            base += ".log";
        } else {
            base = attempt == 1 ? name_ : name_ + "_" + std::to_string(attempt);
        }
        const std::string path = name_.find('/') == 0 ? base : folder + base;
        int fd = -1;
        if (timestamped_) {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return false;
            ::flock(fd, LOCK_EX | LOCK_NB);
        } else {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;  // live in another process
            }
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return false;
            }
        }
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
        size_ = 0;
        path_ = path;
        return true;
    }
    return false;
}

void TDebugFile::Append(std::string_view line) {
    std::lock_guard lock(lock_);
    if (size_ > g_splitLimit.load())
        OpenNew();
    if (fd_ < 0)
        return;
    if (WriteAll(fd_, line.data(), line.size()))
        size_ += static_cast<int64_t>(line.size());
}

void TDebugFile::Truncate() {
    std::lock_guard lock(lock_);
    if (fd_ < 0)
        return;
    if (::ftruncate(fd_, 0) == 0) {
        ::lseek(fd_, 0, SEEK_SET);
        size_ = 0;
    }
}

TDebugFile* DebugFile() { return g_debugFileRaw.load(std::memory_order_acquire); }

void InitTrace() {
    g_splitLimit.store(IsCmdLineParam(QStringLiteral("ShortSplit")) ? (0x8000000 >> 10) : 0x8000000);
}

void FinalizeTrace() {
    {
        std::lock_guard lock(g_debugFileMutex);
        g_debugFileRaw.store(nullptr);
        g_debugFile.reset();
    }
    std::lock_guard lock(g_excMutex);
    g_exceptionsFile.reset();
}

void OpenDebugFile(const std::string& name) {
    std::lock_guard lock(g_debugFileMutex);
    if (g_debugFile)
        return;
    g_debugFile = std::make_unique<TDebugFile>(name, true);
    g_debugFileRaw.store(g_debugFile.get(), std::memory_order_release);
}

void CreateDebugFile(TDebugFilePtr& file, const std::string& name, bool timestamped) {
    file.reset();
    file = std::make_unique<TDebugFile>(name, timestamped);
}

void FreeDebugFile(TDebugFilePtr& file) { file.reset(); }

void DebugWrite(TDebugFile* file, int level, std::string_view text, bool withTime, bool alsoToExceptions) {
    try {
        const QDateTime now = QDateTime::currentDateTime();
        if (alsoToExceptions) {
            TDebugFile* exc = nullptr;
            {
                std::lock_guard lock(g_excMutex);
                if (g_excCount == 0)
                    g_excFirst = now;
                g_excLast = now;
                ++g_excCount;
                if (!g_exceptionsFile)
                    g_exceptionsFile = std::make_unique<TDebugFile>("Exceptions", true);
                exc = g_exceptionsFile.get();
                std::string line = FormatTimePrefix(now.time());
                line.append(text);
                // Written under the global lock so the file cannot be freed meanwhile; the
                // target file's lock is taken only after it is released.
                exc->Append(line);
            }
        }
        if (!file)
            return;
        std::string line;
        if (level < 0)
            line = "!--- ";
        else
            line = Tabs(level);
        if (withTime)
            line += FormatTimePrefix(now.time());
        line.append(text);
        file->Append(line);
    } catch (...) {
        // Tracing never raises.
    }
}

void DebugWriteLn(TDebugFile* file, int level, std::string_view text, bool withTime, bool alsoToExceptions) {
    std::string line(text);
    line += "\r\n";
    DebugWrite(file, level, line, withTime, alsoToExceptions);
}

void DebugWriteValue(TDebugFile* file, int level, std::string_view text, int32_t value, bool withTime,
                     bool alsoToExceptions) {
    const std::string t(text);
    DebugWriteLn(file, level, Format("%s: %d (%d) 0x%8.8X", t.c_str(), value, value, static_cast<uint32_t>(value)),
                 withTime, alsoToExceptions);
}

void DebugReset(TDebugFile* file) {
    if (!file)
        return;
    file->Truncate();
    DebugWriteLn(file, 0, "### Reset log ###", true, false);
}

uint32_t GetExceptionCount() {
    std::lock_guard lock(g_excMutex);
    return g_excCount;
}

QDateTime GetFirstExceptionTime() {
    std::lock_guard lock(g_excMutex);
    return g_excFirst;
}

QDateTime GetLastExceptionTime() {
    std::lock_guard lock(g_excMutex);
    return g_excLast;
}

}  // namespace core
