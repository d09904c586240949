// The anomaly log: its lines, its lock, and the places it must not write to.
#include "gaugix/gaugix.h"
#include "support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <thread>

namespace gaugix_test {
namespace {

using Strings = std::vector<std::string>;

class Log : public ScratchDir {};

// True while the kernel's lock table shows this process waiting for the flock of the file.
bool WaitingForFlock(const fs::path& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;
  const std::string me = " " + std::to_string(getpid()) + " ";
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (line.find("-> FLOCK") != std::string::npos && line.find(me) != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

TEST_F(Log, RealsAreWrittenWithAPointUnderACommaLocale) {
  const char* candidates[] = {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8",
                              "fr_FR.UTF-8", "ru_RU.CP1251", "ru_RU", "de_DE"};
  std::string old = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : candidates) {
    if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    // None installed: build one from the locale sources when they are present.
    fs::path loc = dir_ / "locales";
    fs::create_directories(loc);
    std::string cmd = "localedef -i ru_RU -f UTF-8 '" + (loc / "ru_RU.UTF-8").string() +
                      "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      setenv("LOCPATH", loc.c_str(), 1);
      if (std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr &&
          std::localeconv()->decimal_point[0] == ',') {
        found = "ru_RU.UTF-8 (built)";
      }
    }
  }
  if (found == nullptr) {
    std::setlocale(LC_ALL, old.c_str());
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  EXPECT_EQ(QDBIntDiscrFreq(35.7), 36);
  QDBDiscrFreqToBand(1.5e-7);
  std::setlocale(LC_ALL, old.c_str());
  unsetenv("LOCPATH");
  EXPECT_EQ(LogTexts(), (Strings{"QDBIntDiscrFreq() -> ADiscrFreq = 35.7",
                                 "QDBDiscrFreqToBand() -> ADiscrFreq = 1.5e-07"}))
      << "locale " << found;
}

TEST_F(Log, LinesAreAppendedWithTimeStampAndCrLf) {
  WriteFile(LogPath(), "2020-01-01 00-00-00: earlier\r\n");
  QDBItemSize(7);
  QDBItemSize(8);
  EXPECT_EQ(LogTexts(), (Strings{"earlier", "QDBItemSize() -> ADataType = 7",
                                 "QDBItemSize() -> ADataType = 8"}));
}

// Two processes, each logging many lines at once: every line arrives whole.
TEST_F(Log, ConcurrentProcessesWriteWholeLines) {
  constexpr int kLines = 3000;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      for (int i = 0; i < kLines; ++i) {
        QDBRealDiscrFreq(k == 0 ? -1000000 - i : 2000000 + i);
        QDBDiscrFreqToBand(k == 0 ? 1.0 / 3 : 2.0 / 3);
      }
      _exit(0);
    }
  }
  // The parent's threads log too: the lock also orders threads of one process.
  std::thread t([] {
    for (int i = 0; i < kLines; ++i) QDBItemSize(4);
  });
  t.join();
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Strings texts = LogTexts();
  ASSERT_EQ(texts.size(), static_cast<size_t>(5 * kLines));
  int a = 0, b = 0, bands = 0, sizes = 0, next0 = 0, next1 = 0;
  for (const std::string& t : texts) {
    if (t == "QDBRealDiscrFreq() -> ADiscrFreq = " + std::to_string(-1000000 - next0)) {
      ++a;
      ++next0;
    } else if (t == "QDBRealDiscrFreq() -> ADiscrFreq = " + std::to_string(2000000 + next1)) {
      ++b;
      ++next1;
    } else if (t == "QDBDiscrFreqToBand() -> ADiscrFreq = 0.333333333333333" ||
               t == "QDBDiscrFreqToBand() -> ADiscrFreq = 0.666666666666667") {
      ++bands;
    } else if (t == "QDBItemSize() -> ADataType = 4") {
      ++sizes;
    } else {
      FAIL() << "broken line: " << t;
    }
  }
  EXPECT_EQ(a, kLines);
  EXPECT_EQ(b, kLines);
  EXPECT_EQ(bands, 2 * kLines);
  EXPECT_EQ(sizes, kLines);
}

// A writer waits for the holder of the lock, and a holder that dies releases it: a crash
// can never stall later callers.
TEST_F(Log, LockOfADeadHolderIsReleased) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open("libGaugix.so.log", O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_EQ(QDBRealDiscrFreq(-3), 1.0);
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done.load() && !WaitingForFlock(LogPath()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(done.load()) << "the writer did not wait for the lock";
  EXPECT_TRUE(WaitingForFlock(LogPath()));
  EXPECT_TRUE(ReadFile(LogPath()).empty());
  kill(holder, SIGKILL);
  int status;
  waitpid(holder, &status, 0);
  writer.join();
  EXPECT_EQ(LogTexts(), (Strings{"QDBRealDiscrFreq() -> ADiscrFreq = -3"}));
}

// A read-only current directory: the exports still answer and nothing is written. Runs in
// a child without privileges, since root writes into read-only folders.
TEST_F(Log, ReadOnlyDirectoryLogsNothingSilently) {
  fs::create_directory("ro");
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    if (chdir("ro") != 0) _exit(10);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(11);
    if (QDBRealDiscrFreq(0) != 1.0) _exit(1);
    if (QDBIntDiscrFreq(35.7) != 36) _exit(2);
    if (QDBItemSize(9) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_empty("ro"));
}

TEST_F(Log, PlantedLinksAndFifosAreNotWrittenThrough) {
  WriteFile("target", "keep");
  fs::create_symlink("target", LogPath());
  EXPECT_EQ(QDBRealDiscrFreq(-1), 1.0);
  EXPECT_EQ(ReadFile("target"), "keep");
  EXPECT_TRUE(fs::is_symlink(LogPath()));

  fs::remove(LogPath());
  ASSERT_EQ(mkfifo(LogPath().c_str(), 0644), 0);
  // Without a reader an open for writing would block forever.
  EXPECT_EQ(QDBRealDiscrFreq(-1), 1.0);
  EXPECT_TRUE(fs::is_fifo(LogPath()));
}

TEST_F(Log, LogFollowsTheCurrentDirectory) {
  fs::create_directory("a");
  fs::current_path("a");
  QDBItemSize(5);
  fs::current_path("..");
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ(SplitCrLf(ReadFile("a/libGaugix.so.log")).size(), 1u);
}

}  // namespace
}  // namespace gaugix_test
