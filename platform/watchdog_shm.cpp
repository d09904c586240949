#include "platform/watchdog_shm.h"

#include <QtEndian>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_sinkMutex;
std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void Trace(const QString& text) {
    std::lock_guard lock(g_sinkMutex);
    if (Sink())
        Sink()(text);
}

// A named semaphore lives as "sem.<name>" in the shared-memory folder; its owner is that
// file's owner.
bool SemaphoreIsOurs(const QByteArray& name) {
    struct stat st {};
    const QByteArray file = "/dev/shm/sem." + name.mid(1);
    return ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

void WatchdogShm::SetTraceSink(std::function<void(const QString&)> sink) {
    std::lock_guard lock(g_sinkMutex);
    Sink() = std::move(sink);
}

QString WatchdogShm::MemoryName() { return QStringLiteral("/Zelvo41WDMem.%1").arg(::getuid()); }

QString WatchdogShm::SemaphoreName(int n) { return QStringLiteral("/Zelvo41WDSem%1.%2").arg(n).arg(::getuid()); }

WatchdogShm::~WatchdogShm() { Close(); }

WatchdogShm::OpenResult WatchdogShm::Open() {
    if (mem_)
        return OpenResult::Ok;
    if (fd_ >= 0)
        Close();  // a block that was let go of as too short
    const QByteArray name = MemoryName().toLatin1();
    fd_ = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return OpenResult::NoHandle;
    struct stat st {};
    // Another user's object under our name is not ours to use.
    if (::fstat(fd_, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd_);
        fd_ = -1;
        return OpenResult::NoHandle;
    }
    // Every holder keeps a shared lock, so the last one out can tell it is the last.
    ::flock(fd_, LOCK_SH);
    if (static_cast<size_t>(st.st_size) < kSize && ::ftruncate(fd_, static_cast<off_t>(kSize)) != 0) {
        ::close(fd_);
        fd_ = -1;
        return OpenResult::NoHandle;
    }
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        ::close(fd_);
        fd_ = -1;
        return OpenResult::NoPointer;
    }
    mem_ = static_cast<uint8_t*>(p);
    WriteInt(kOffWatchFlag, -1);
    WriteInt(kOffRestartPermission, -1);
    if (static_cast<uint32_t>(ReadInt(kOffMagic)) != kMagic) {
        WriteInt(kOffMagic, static_cast<int32_t>(kMagic));
        WriteInt(kOffStateSaved, 0);
    }
    for (int i = 0; i < 2; ++i) {
        const QByteArray sn = SemaphoreName(i + 1).toLatin1();
        sem_t* s = ::sem_open(sn.constData(), O_CREAT, 0600, 0);
        if (s != SEM_FAILED && !SemaphoreIsOurs(sn)) {
            // As with the memory: another user's object under our name is not ours to use.
            ::sem_close(s);
            s = SEM_FAILED;
            Trace(QStringLiteral("Zelvo 41 WD semaphore %1 belongs to another user; it is not used")
                      .arg(QString::fromLatin1(sn)));
        }
        sem_[i] = s == SEM_FAILED ? nullptr : s;
    }
    return OpenResult::Ok;
}

bool WatchdogShm::Intact() const {
    if (!mem_)
        return false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) >= kSize)
        return true;
    Trace(QStringLiteral("Zelvo 41 WD memory was cut to %1 bytes by another process; it is no longer used")
              .arg(static_cast<qint64>(st.st_size)));
    Unmap();
    return false;
}

void WatchdogShm::Unmap() const {
    if (mem_)
        ::munmap(mem_, kSize);
    mem_ = nullptr;
}

void WatchdogShm::Close() {
    if (Intact())
        WriteInt(kOffWatchFlag, 0);
    Unmap();
    for (auto& s : sem_) {
        if (s)
            ::sem_close(static_cast<sem_t*>(s));
        s = nullptr;
    }
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            ::shm_unlink(MemoryName().toLatin1().constData());
            ::sem_unlink(SemaphoreName(1).toLatin1().constData());
            ::sem_unlink(SemaphoreName(2).toLatin1().constData());
        }
        ::close(fd_);
        fd_ = -1;
    }
}

int32_t WatchdogShm::ReadInt(size_t offset) const {
    if (offset + 4 > kSize || !Intact())
        return 0;
    return qFromLittleEndian<qint32>(mem_ + offset);
}

void WatchdogShm::WriteInt(size_t offset, int32_t value) {
    if (offset + 4 > kSize || !Intact())
        return;
    qToLittleEndian<qint32>(value, mem_ + offset);
}

void WatchdogShm::ReadBytes(size_t offset, uint8_t* out, size_t n) const {
    if (offset > kSize || n > kSize - offset || !Intact()) {
        std::memset(out, 0, n);
        return;
    }
    std::memcpy(out, mem_ + offset, n);
}

void WatchdogShm::WriteBytes(size_t offset, const uint8_t* in, size_t n) {
    if (offset > kSize || n > kSize - offset || !Intact())
        return;
    std::memcpy(mem_ + offset, in, n);
}

void WatchdogShm::Signal(int channel) {
    if (channel < 0 || channel > 1 || !sem_[channel])
        return;
    auto* s = static_cast<sem_t*>(sem_[channel]);
    int v = 0;
    if (::sem_getvalue(s, &v) == 0 && v >= 1)
        return;
    ::sem_post(s);
}

}  // namespace platform
