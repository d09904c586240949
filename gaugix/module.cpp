#include "gaugix/internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace gaugix {
namespace {

// Identifies the library file; it also gives the tests of the start-up check a harmless
// byte to change in a copy.
[[gnu::used]] const char kIdent[] = "Gaugix measuring library";

// Any function of this module works as the anchor for dladdr.
void Anchor() {}

LoadedModule Resolve() {
  LoadedModule m;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    m.openError = ENOENT;
    return m;
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) {
    m.path = resolved;
  } else {
    m.path = info.dli_fname;
  }
  auto slash = m.path.rfind('/');
  m.name = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
  m.fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m.fd < 0) {
    m.openError = errno;
    return m;
  }
  struct stat st{};
  if (fstat(m.fd, &st) == 0) {
    m.dev = static_cast<uint64_t>(st.st_dev);
    m.ino = static_cast<uint64_t>(st.st_ino);
  }
  return m;
}

}  // namespace

const LoadedModule& Module() {
  static const LoadedModule module = Resolve();
  return module;
}

// Resolve while the library is being loaded: before any caller could chdir or the file
// could be swapped on disk.
[[maybe_unused]] static const bool resolvedAtLoad = (Module(), true);

std::string ErrnoText(int err) {
  const char* d = strerrordesc_np(err);
  if (d != nullptr) return d;
  return "Error " + std::to_string(err);
}

}  // namespace gaugix
