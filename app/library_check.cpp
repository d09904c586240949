#include "app/library_check.h"

#include "gaugix/gaugix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

namespace app {
namespace {

constexpr const char* kLibraryName = "libGaugix.so";

bool EndsWithLibraryName(const char* path) {
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, kLibraryName) == 0;
}

int FindByName(struct dl_phdr_info* info, size_t, void* data) {
  if (EndsWithLibraryName(info->dlpi_name)) {
    *static_cast<std::string*>(data) = info->dlpi_name;
    return 1;
  }
  return 0;
}

std::string Hex(const unsigned char* d, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", d[i]);
    s += two;
  }
  return s;
}

// The messages, Russian and English; "%s" stand for the library file (twice in the digest
// file's message), then the digests.
struct Pair {
  const char* ru;
  const char* en;
};
constexpr Pair kNotLoaded = {"Измерительная библиотека libGaugix.so не загружена.",
                             "The measuring library libGaugix.so is not loaded."};
constexpr Pair kNoDigest = {
    "Измерительную библиотеку «%s» нельзя проверить: файл её контрольной суммы «%s.md5» "
    "отсутствует или не читается.",
    "The measuring library \"%s\" cannot be verified: its digest file \"%s.md5\" is missing or "
    "unreadable."};
constexpr Pair kCannotDigest = {
    "Измерительную библиотеку «%s» нельзя проверить: библиотека не смогла вычислить контрольную "
    "сумму своего файла.",
    "The measuring library \"%s\" cannot be verified: "};
constexpr Pair kDamaged = {
    "Измерительная библиотека «%s» повреждена или подменена: её контрольная сумма MD5 %s "
    "отличается от ожидаемой %s.",
    "The measuring library \"%s\" is damaged or was replaced: its MD5 digest %s differs from the "
    "expected %s."};

// Fills the %s of a text in order.
std::string Fill(const char* text, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The digest file holds 32 hex digits first (md5sum layout); anything after is ignored. It
// is read only as a regular file: a FIFO there would hold the start for ever.
bool ReadExpected(const std::string& file, std::string& hex) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st{};
  char buf[32];
  size_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < sizeof buf) {
      const ssize_t r = read(fd, buf + got, sizeof buf - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
  }
  close(fd);
  if (got != sizeof buf) return false;
  hex.clear();
  for (char c : buf) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

}  // namespace

std::string LoadedMeasuringLibrary() {
  std::string path;
  Dl_info lib{};
  Dl_info self{};
  // The export's address leads to the library's own mapping; in a program linked without
  // PIE it could be the program's stub, so the program itself is never taken for it.
  if (dladdr(reinterpret_cast<void*>(&GaugixMD5), &lib) != 0 &&
      dladdr(reinterpret_cast<void*>(&CheckMeasuringLibrary), &self) != 0 &&
      lib.dli_fbase != self.dli_fbase && lib.dli_fname != nullptr) {
    path = lib.dli_fname;
  } else {
    dl_iterate_phdr(FindByName, &path);
  }
  if (path.empty()) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  return path;
}

bool CheckMeasuringLibrary(std::string& message, bool russian) {
  auto text = [russian](const Pair& p) { return russian ? p.ru : p.en; };
  message.clear();
  std::string path = LoadedMeasuringLibrary();
  if (path.empty()) {
    message = text(kNotLoaded);
    return false;
  }
  std::string expected;
  if (!ReadExpected(path + ".md5", expected)) {
    message = Fill(text(kNoDigest), {path, path});
    return false;
  }
  unsigned char digest[16] = {};
  char err[512] = {};
  int32_t size = 0;
  if (GaugixMD5(digest, sizeof digest, err, sizeof err, &size) == 0) {
    // The library's own reason is in English; the Russian text says what it means.
    message = Fill(text(kCannotDigest), {path});
    if (!russian) message += err;
    return false;
  }
  std::string actual = Hex(digest, sizeof digest);
  if (actual != expected) {
    message = Fill(text(kDamaged), {path, actual, expected});
    return false;
  }
  return true;
}

}  // namespace app
