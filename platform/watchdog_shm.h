#pragma once
// The named memory block and the two semaphores shared with the watchdog program. They are
// per user (the names carry the user id, mode 0600) and, as with the page-file mapping they
// stand in for, a block that no process holds any more starts again zero-filled.

#include <QString>
#include <cstddef>
#include <cstdint>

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

    bool IsOpen() const { return mem_ != nullptr; }
    uint8_t* Memory() const { return mem_; }
    int32_t ReadInt(size_t offset) const;
    void WriteInt(size_t offset, int32_t value);
    // Signals the semaphore of channel 0 or 1 (at most one pending, as with maximum count 1).
    void Signal(int channel);

    // The object names for this user.
    static QString MemoryName();
    static QString SemaphoreName(int n);  // 1 or 2

private:
    int fd_ = -1;
    uint8_t* mem_ = nullptr;
    void* sem_[2] = {nullptr, nullptr};
};

}  // namespace platform
