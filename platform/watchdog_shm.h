#pragma once
// The named memory block and the two semaphores shared with the watchdog program. They are
// per user (the names carry the user id, mode 0600) and, as with the page-file mapping they
// stand in for, a block that no process holds any more starts again zero-filled. Objects
// under these names that another user made first are not used: the block is refused (the
// start-up message), a semaphore is left out (a trace line).

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

class WatchdogShm {
public:
    static constexpr size_t kSize = 0x400000;
    static constexpr uint32_t kMagic = 0xA64141A6u;
    static constexpr size_t kOffMagic = 0;
    static constexpr size_t kOffWatchFlag = 8;
    static constexpr size_t kOffRestartPermission = 12;
    static constexpr size_t kOffMessageCode = 16;
    static constexpr size_t kOffMessageText = 20;
    static constexpr size_t kOffStateSaved = 1044;
    static constexpr size_t kOffPageCount = 1048;
    static constexpr size_t kOffPages = 1052;
    static constexpr size_t kPageEntrySize = 40;
    static constexpr size_t kMaxPages = 65536;
    static constexpr size_t kOffRestoreParams = kOffPages + kPageEntrySize * kMaxPages;
    static constexpr size_t kTextSize = 1024;

    WatchdogShm() = default;
    ~WatchdogShm();
    WatchdogShm(const WatchdogShm&) = delete;
    WatchdogShm& operator=(const WatchdogShm&) = delete;

    enum class OpenResult { Ok, NoHandle, NoPointer };
    // Creates or opens the block and the semaphores and does the start-up writes: watch flag
    // and restart permission -1, and, without the magic, the magic with the state-saved flag 0.
    OpenResult Open();
    // Writes 0 to the watch flag and lets go of everything.
    void Close();

    // False also once another process shrank the object below kSize: a short object is
    // let go of (a trace line says so), since touching its missing pages would kill the
    // program.
    bool IsOpen() const { return Intact(); }
    int32_t ReadInt(size_t offset) const;
    void WriteInt(size_t offset, int32_t value);
    // n bytes at offset; nothing (zeros read) outside the block or once it is let go of.
    void ReadBytes(size_t offset, uint8_t* out, size_t n) const;
    void WriteBytes(size_t offset, const uint8_t* in, size_t n);
    // Signals the semaphore of channel 0 or 1 (at most one pending, as with maximum count 1).
    void Signal(int channel);

    // Where the trace lines of this block go (the program's trace log); none by default.
    static void SetTraceSink(std::function<void(const QString&)> sink);

    // The object names for this user.
    static QString MemoryName();
    static QString SemaphoreName(int n);  // 1 or 2

private:
    // Checks the object's size before the mapping is touched; lets go of a short one.
    bool Intact() const;
    void Unmap() const;

    int fd_ = -1;
    mutable uint8_t* mem_ = nullptr;
    void* sem_[2] = {nullptr, nullptr};
};

}  // namespace platform
