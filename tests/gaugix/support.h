// Helpers of the measuring library tests: a scratch current directory per test and the
// anomaly log read back as texts.
#ifndef TESTS_GAUGIX_SUPPORT_H
#define TESTS_GAUGIX_SUPPORT_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gaugix_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline fs::path DataDir() {
  const char* src = std::getenv("ZELVO_SOURCE_DIR");
  return fs::path(src ? src : ".") / "tests" / "gaugix" / "data";
}

// Each test runs in an empty current directory of its own.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("ZELVO_TEST_TMP");
    fs::path base = tmp ? fs::path(tmp) : fs::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = base / ("gaugix-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static fs::path LogPath() { return "libGaugix.so.log"; }

  // "yyyy-mm-dd hh-nn-ss: " at the start of a log line.
  static bool HasStamp(const std::string& line) {
    static const char pattern[] = "dddd-dd-dd dd-dd-dd: ";
    if (line.size() < sizeof pattern - 1) return false;
    for (size_t i = 0; i + 1 < sizeof pattern; ++i) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) return false;
    }
    return true;
  }

  // The texts of the log lines, each checked for its time stamp and CR LF.
  static std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : SplitCrLf(ReadFile(LogPath()))) {
      texts.push_back(HasStamp(line) ? line.substr(21) : "<malformed> " + line);
    }
    return texts;
  }


  fs::path dir_;
  fs::path old_;
};

}  // namespace gaugix_test

#endif
