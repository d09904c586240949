#include "gaugix/internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace gaugix {
namespace {

std::atomic<bool> fileEnabled{true};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

void SetLogFileEnabled(bool on) { fileEnabled.store(on, std::memory_order_relaxed); }

std::string LogFileName() {
  const LoadedModule& m = Module();
  return (m.name.empty() ? std::string("libGaugix.so") : m.name) + ".log";
}

std::string RealText(double v) {
  // to_chars never consults the locale, so the text always carries '.'.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  if (r.ec != std::errc()) return "?";
  return std::string(buf, r.ptr);
}

void Log(std::string_view text) {
  try {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d: ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line = stamp;
    line.append(text);
    line.append("\r\n");
    if (!fileEnabled.load(std::memory_order_relaxed)) return;

    // No symlink following, and nothing but a regular file: a planted link or FIFO under
    // the log's name must not redirect or block the caller. O_NONBLOCK only matters for
    // the open of such special files.
    std::string name = LogFileName();
    int fd = open(name.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0644);
    if (fd < 0) return;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // The lock belongs to this open file description, so it also orders the threads of
      // this process, and the kernel drops it when a holder dies.
      int rc;
      do {
        rc = flock(fd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      if (rc == 0) {
        WriteAll(fd, line.data(), line.size());
        flock(fd, LOCK_UN);
      }
    }
    close(fd);
  } catch (...) {
    // Logging never fails a call.
  }
}

}  // namespace gaugix
