// Digests, the acceptance procedures and the export table of the library file.
#include "gaugix/gaugix.h"
#include "support.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace gaugix_test {
namespace {

using Strings = std::vector<std::string>;

std::string Hex(const uint8_t* d, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", d[i]);
    s += two;
  }
  return s;
}

fs::path LibraryFile() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&QDBItemSize), &info), 0);
  return fs::canonical(info.dli_fname);
}

// The digest the build wrote next to the library, computed apart from the library.
std::string BuildDigest() { return ReadFile(LibraryFile().string() + ".md5").substr(0, 32); }

class Digest : public ScratchDir {};

TEST_F(Digest, Md5OfBuffers) {
  uint8_t d[16];
  char err[64] = "untouched";
  ASSERT_EQ(QDBCryptData("abc", 3, d, 16, err, sizeof err), -1);
  EXPECT_EQ(Hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(err, "untouched");
  ASSERT_EQ(QDBCryptData("", 0, d, 16, err, sizeof err), -1);
  EXPECT_EQ(Hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");

  // DigestLen 8: the first 8 bytes only, the caller's other bytes stay.
  uint8_t part[16];
  std::memset(part, 0xEE, sizeof part);
  ASSERT_EQ(QDBCryptData("abc", 3, part, 8, err, sizeof err), -1);
  EXPECT_EQ(Hex(part, 8), "900150983cd24fb0");
  EXPECT_EQ(Hex(part + 8, 8), "eeeeeeeeeeeeeeee");
  // A larger buffer gets the 16 bytes and nothing more.
  uint8_t big[20];
  std::memset(big, 0xEE, sizeof big);
  ASSERT_EQ(QDBCryptData("abc", 3, big, 20, err, sizeof err), -1);
  EXPECT_EQ(Hex(big + 16, 4), "eeeeeeee");
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(Digest, UnusableArgumentsFailWithTextAndLog) {
  uint8_t d[16];
  std::memset(d, 0xEE, sizeof d);
  const struct {
    const void* data;
    int32_t dataLen;
    uint8_t* digest;
    int32_t digestLen;
    const char* text;
  } table[] = {
      {"abc", 3, d, 0, "QDBCryptData() -> DigestLen = 0"},
      {"abc", 3, d, -4, "QDBCryptData() -> DigestLen = -4"},
      {"abc", 3, nullptr, 16, "QDBCryptData() -> Digest = NULL"},
      {"abc", -1, d, 16, "QDBCryptData() -> DataLen = -1"},
      {nullptr, 3, d, 16, "QDBCryptData() -> Data = NULL"},
  };
  Strings expected;
  for (const auto& row : table) {
    char err[64];
    std::memset(err, 'x', sizeof err);
    EXPECT_EQ(QDBCryptData(row.data, row.dataLen, row.digest, row.digestLen, err, sizeof err), 0);
    EXPECT_STREQ(err, row.text);
    expected.push_back(row.text);
  }
  EXPECT_EQ(Hex(d, 16), std::string(32, 'e'));
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(Digest, ErrorTextIsCutToItsBuffer) {
  uint8_t d[16];
  char err[16];
  std::memset(err, 'x', sizeof err);
  EXPECT_EQ(QDBCryptData("abc", 3, d, 0, err, 10), 0);
  EXPECT_EQ(std::string(err, 10), std::string("QDBCryptD\0", 10));
  EXPECT_EQ(std::string(err + 10, 6), "xxxxxx");
  // ErrLen 0 or below: nothing is written at all; a null text only loses the text.
  std::memset(err, 'x', sizeof err);
  EXPECT_EQ(QDBCryptData("abc", 3, d, 0, err, 0), 0);
  EXPECT_EQ(QDBCryptData("abc", 3, d, 0, err, -5), 0);
  EXPECT_EQ(std::string(err, 16), std::string(16, 'x'));
  EXPECT_EQ(QDBCryptData("abc", 3, d, 0, nullptr, 64), 0);
  EXPECT_EQ(QDBCryptData("abc", 3, d, 16, nullptr, 64), -1);
}

TEST_F(Digest, GaugixMD5DigestsTheLoadedFileNotTheCurrentDirectory) {
  // A decoy of the library's name in the current directory changes nothing.
  WriteFile("libGaugix.so", "decoy");
  uint8_t d[16];
  char err[256] = "";
  int32_t size = -1;
  ASSERT_EQ(GaugixMD5(d, 16, err, sizeof err, &size), -1) << err;
  EXPECT_EQ(Hex(d, 16), BuildDigest());
  EXPECT_EQ(size, static_cast<int32_t>(fs::file_size(LibraryFile())));

  EXPECT_EQ(GaugixMD5(d, 0, err, sizeof err, &size), 0);
  EXPECT_STREQ(err, "GaugixMD5() -> DigestLen = 0");
  // Without FileSize the digest still comes, with a log line.
  ASSERT_EQ(GaugixMD5(d, 16, err, sizeof err, nullptr), -1);
  EXPECT_EQ(LogTexts(), (Strings{"GaugixMD5() -> DigestLen = 0", "GaugixMD5() -> FileSize = NULL"}));
}

// A program that closes every descriptor and reuses the numbers must not get the digest
// of whatever file took the library's descriptor.
TEST_F(Digest, GaugixMD5SurvivesAClosedAndReusedDescriptor) {
  const std::string lib = LibraryFile().string();
  int kept = -1;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == lib) kept = std::stoi(e.path().filename());
  }
  ASSERT_GE(kept, 0) << "the library keeps no descriptor on its file";
  WriteFile("other", "not the library");
  int other = open("other", O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(dup2(other, kept), kept);
  close(other);
  uint8_t d[16];
  char err[256] = "";
  int32_t size = 0;
  ASSERT_EQ(GaugixMD5(d, 16, err, sizeof err, &size), -1) << err;
  EXPECT_EQ(Hex(d, 16), BuildDigest());
  EXPECT_EQ(size, static_cast<int32_t>(fs::file_size(lib)));
}

class SelfTest : public ScratchDir {};

TEST_F(SelfTest, Pmi55WritesSizeAndDigestAndRewritesOnEachRun) {
  WriteFile("GaugixPMI_5.5.txt", std::string(500, 'j') + "\r\nold\r\nold\r\n");
  WriteFile("GaugixPMI_5.5.log", std::string(500, 'j'));
  const std::string expected = "size/\xF0\xE0\xE7\xEC\xE5\xF0 " +
                               std::to_string(fs::file_size(LibraryFile())) +
                               " bytes/\xE1\xE0\xE9\xF2\r\n" + BuildDigest() + "\r\n";
  for (int run = 0; run < 2; ++run) {
    pmi55(0, 0, 0, 0);
    EXPECT_EQ(ReadFile("GaugixPMI_5.5.txt"), expected) << run;
    EXPECT_EQ(ReadFile("GaugixPMI_5.5.log"), "GaugixMD5(): OK/\xF3\xF1\xEF\xE5\xF8\xED\xEE\r\n");
  }
}

TEST_F(SelfTest, Pmi513AgainstItsExpectedFiles) {
  fs::copy_file(DataDir() / "GaugixPMI_5.13_p.txt", "GaugixPMI_5.13_p.txt");
  WriteFile("GaugixPMI_5.13_r.txt", std::string(100000, 'j'));
  pmi513(1, 2, 3, 4);
  const std::string log = ReadFile("GaugixPMI_5.13.log");
  EXPECT_EQ(log, ReadFile(DataDir() / "GaugixPMI_5.13.expected"));
  const Strings got = SplitCrLf(ReadFile("GaugixPMI_5.13_r.txt"));
  const Strings want = SplitCrLf(ReadFile(DataDir() / "GaugixPMI_5.13_r.expected"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  // The exports logged the unknown codes of the parameter file on their own.
  EXPECT_TRUE(fs::exists(LogPath()));
}

TEST_F(SelfTest, Pmi513WithoutParameterFileLogsTheError) {
  pmi513(0, 0, 0, 0);
  EXPECT_EQ(ReadFile("GaugixPMI_5.13_r.txt"), "");
  EXPECT_EQ(ReadFile("GaugixPMI_5.13.log"),
            "error/\xEE\xF8\xE8\xE1\xEA\xE0 \"Cannot open file \"GaugixPMI_5.13_p.txt\". "
            "No such file or directory\"\r\n");
}

// Exactly the sixteen names are visible in the library file.
TEST(ExportTable, SixteenDefinedDynamicSymbols) {
  const std::string cmd = "nm -D --defined-only '" + LibraryFile().string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto sp = s.rfind(' ');
    names.insert(sp == std::string::npos ? s : s.substr(sp + 1));
  }
  int rc = pclose(p);
  if (names.empty() && rc != 0) GTEST_SKIP() << "nm is not available";
  const std::set<std::string> expected = {
      "QDBDiscrFreqToBand", "QDBIntDiscrFreq",   "QDBRealDiscrFreq",  "QDBAmpConv",
      "QDBEncodeDataItem",  "QDBDecodeADTDataItem", "QDBDecodeDataItem", "QDBItemSize",
      "QDBTopLim",          "QDBSenArrayToWord", "QDBSenWordToArray", "QDBAttAlias2Real",
      "pmi513",             "pmi55",             "GaugixMD5",         "QDBCryptData"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace gaugix_test
