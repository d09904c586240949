// The program's start-up check against the real library, copies of it and damaged copies.
#include "support.h"

#include <sys/wait.h>

#include <array>

#ifndef GAUGIX_LIBRARY
#error GAUGIX_LIBRARY must name the built library
#endif
#ifndef GAUGIX_PROBE
#error GAUGIX_PROBE must name the probe program
#endif

namespace gaugix_test {
namespace {

struct ProbeRun {
  int exitCode = -1;
  std::string library;
  std::string message;
};

// Runs the probe with the library searched in 'libDir' only.
ProbeRun RunProbe(const fs::path& libDir) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t kid = fork();
  if (kid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
    execl(GAUGIX_PROBE, GAUGIX_PROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(out[0], buf.data(), buf.size())) > 0) text.append(buf.data(), static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(kid, &status, 0);
  ProbeRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto nl = text.find('\n');
  r.library = text.substr(0, nl);
  r.message = nl == std::string::npos ? "" : text.substr(nl + 1);
  return r;
}

class LibraryCheck : public ScratchDir {
 protected:
  fs::path CopyLibrary(const std::string& name, bool withDigest) {
    fs::path d = dir_ / name;
    fs::create_directories(d);
    fs::copy_file(GAUGIX_LIBRARY, d / "libGaugix.so");
    if (withDigest) fs::copy_file(std::string(GAUGIX_LIBRARY) + ".md5", d / "libGaugix.so.md5");
    return d;
  }
};

TEST_F(LibraryCheck, TheBuiltLibraryAndAnExactCopyAreAccepted) {
  ProbeRun built = RunProbe(fs::path(GAUGIX_LIBRARY).parent_path());
  EXPECT_EQ(built.exitCode, 0) << built.message;
  EXPECT_EQ(built.library, fs::canonical(GAUGIX_LIBRARY).string());

  fs::path d = CopyLibrary("copy", true);
  ProbeRun copy = RunProbe(d);
  EXPECT_EQ(copy.exitCode, 0) << copy.message;
  EXPECT_EQ(copy.library, fs::canonical(d / "libGaugix.so").string());
}

TEST_F(LibraryCheck, ACopyWithOneByteChangedIsRefused) {
  fs::path d = CopyLibrary("changed", true);
  std::string bytes = ReadFile(d / "libGaugix.so");
  auto at = bytes.find("Gaugix measuring library");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'g';
  WriteFile(d / "libGaugix.so", bytes);
  ProbeRun r = RunProbe(d);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.library, fs::canonical(d / "libGaugix.so").string());
  EXPECT_NE(r.message.find("is damaged or was replaced"), std::string::npos) << r.message;
}

TEST_F(LibraryCheck, MissingOrForeignDigestFileIsRefused) {
  ProbeRun missing = RunProbe(CopyLibrary("nodigest", false));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.message.find("digest file"), std::string::npos) << missing.message;

  fs::path d = CopyLibrary("foreign", false);
  WriteFile(d / "libGaugix.so.md5", "900150983cd24fb0d6963f7d28e17f72  libGaugix.so\n");
  ProbeRun foreign = RunProbe(d);
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_NE(foreign.message.find("differs from the expected 900150983cd24fb0d6963f7d28e17f72"),
            std::string::npos)
      << foreign.message;
}

TEST_F(LibraryCheck, WithoutTheLibraryTheProgramCannotStart) {
  fs::create_directories(dir_ / "empty");
  ProbeRun r = RunProbe(dir_ / "empty");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.library.find("libGaugix.so"), std::string::npos) << r.library;
}

}  // namespace
}  // namespace gaugix_test
