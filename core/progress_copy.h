#pragma once
// File copy in chunks with a progress callback and a cancel flag, for the "file copy with
// progress" callers. The target appears only when the copy is complete.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace core {

enum class TCopyResult { Ok, Cancelled, SourceError, TargetExists, TargetError };

struct TCopyOptions {
    int64_t chunkBytes = 1 << 20;
    bool failIfExists = false;
    // done and total bytes, after every chunk (and once at 0); false cancels.
    std::function<bool(int64_t done, int64_t total)> progress;
    // Any non-zero value cancels (the progress panel's flag).
    const std::atomic<int32_t>* cancelFlag = nullptr;
};

TCopyResult CopyFileWithProgress(const QString& source, const QString& target, const TCopyOptions& options,
                                 QString* error = nullptr);

}  // namespace core
