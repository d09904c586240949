#include "app/library_check.h"

#include "gaugix/gaugix.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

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

// The digest file holds 32 hex digits first (md5sum layout); anything after is ignored.
bool ReadExpected(const std::string& file, std::string& hex) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char buf[32];
  in.read(buf, sizeof buf);
  if (in.gcount() != 32) return false;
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

bool CheckMeasuringLibrary(std::string& message) {
  message.clear();
  std::string path = LoadedMeasuringLibrary();
  if (path.empty()) {
    message = std::string("The measuring library ") + kLibraryName + " is not loaded.";
    return false;
  }
  std::string expected;
  if (!ReadExpected(path + ".md5", expected)) {
    message = "The measuring library \"" + path + "\" cannot be verified: its digest file \"" +
              path + ".md5\" is missing or unreadable.";
    return false;
  }
  unsigned char digest[16] = {};
  char err[512] = {};
  int32_t size = 0;
  if (GaugixMD5(digest, sizeof digest, err, sizeof err, &size) == 0) {
    message = "The measuring library \"" + path + "\" cannot be verified: " + err;
    return false;
  }
  std::string actual = Hex(digest, sizeof digest);
  if (actual != expected) {
    message = "The measuring library \"" + path + "\" is damaged or was replaced: its MD5 digest " +
              actual + " differs from the expected " + expected + ".";
    return false;
  }
  return true;
}

}  // namespace app
