// The parser of the measuring self-test over damaged parameter files, number texts and
// the digest of a missing file, on the library's internals.
#include "gaugix/internal.h"
#include "support.h"

#include <cmath>
#include <functional>

namespace gaugix_test {
namespace {

using Strings = std::vector<std::string>;

Strings Lines(const std::string& text) { return SplitCrLf(text); }

std::string Join(const Strings& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// 1-based line number in the fixture of the first test line of a section.
size_t FirstTestLine(const Strings& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() >= section.size() &&
        lines[i].compare(lines[i].size() - section.size(), section.size(), section) == 0 &&
        lines[i].rfind("Gaugix 5.13", 0) == 0) {
      return i + 2;
    }
  }
  ADD_FAILURE() << "no section " << section;
  return 0;
}

class ParamFile : public ::testing::Test {
 protected:
  void SetUp() override { fixture_ = Lines(ReadFile(DataDir() / "GaugixPMI_5.13_p.txt")); }
  Strings fixture_;
};

TEST_F(ParamFile, DamagedLinesStopTheWalkWithTheirError) {
  struct Case {
    const char* what;
    std::function<void(Strings&)> damage;
    std::string error;  // text of the log's last line
    size_t okSections;  // sections reported OK before the error
  };
  const Strings& f = fixture_;
  const size_t freq = FirstTestLine(f, "QDBIntDiscrFreq");
  const size_t words = FirstTestLine(f, "QDBSenWordToArray");
  const size_t amp = FirstTestLine(f, "QDBAmpConv");
  const size_t enc = FirstTestLine(f, "QDBEncodeDataItem");
  const size_t arr = FirstTestLine(f, "QDBSenArrayToWord");
  const Case cases[] = {
      {"a/0", [&](Strings& l) { l[freq - 1] = "250/0 -> "; },
       "line " + std::to_string(freq) + ": division by zero", 10},
      {"a/0.0", [&](Strings& l) { l[freq] = "1/0.0"; },
       "line " + std::to_string(freq + 1) + ": division by zero", 10},
      {"short hex line", [&](Strings& l) { l[words - 1] = "2 0"; },
       "line " + std::to_string(words) + ": the line ends before its values", 1},
      {"short type list", [&](Strings& l) { l[arr - 1] = "[1,2,3"; },
       "line " + std::to_string(arr) + ": the line ends before its values", 2},
      {"short amplitude line", [&](Strings& l) { l[amp + 3] = "TRUE,5,7,1,15,0,10"; },
       "line " + std::to_string(amp + 4) + ": ',' expected at column 19", 7},
      {"bad boolean", [&](Strings& l) { l[amp] = "MAYBE,5,7"; },
       "line " + std::to_string(amp + 1) + ": TRUE or FALSE expected", 7},
      {"huge number", [&](Strings& l) { l[0 + 1] = "99999999999 -> "; },
       "line 2: number out of range", 0},
      {"value beyond 32 bits", [&](Strings& l) { l[enc - 1] = "0 0x3FF,40,2 -> "; },
       "line " + std::to_string(enc) + ": value out of range", 6},
      {"zero to a negative power", [&](Strings& l) { l[enc - 1] = "0 0x3FF,-1,0 -> "; },
       "line " + std::to_string(enc) + ": value out of range", 6},
      {"file ends in a section", [&](Strings& l) { l.resize(amp + 9); },
       "line " + std::to_string(amp + 10) + ": the file ends before the test lines of QDBAmpConv", 7},
      {"file ends before a title", [&](Strings& l) { l.resize(amp - 2); },
       "line " + std::to_string(amp - 1) + ": the file ends before a title line", 7},
      {"empty file", [&](Strings& l) { l.clear(); },
       "line 1: the file ends before the first title line", 0},
  };
  for (const Case& c : cases) {
    Strings lines = fixture_;
    c.damage(lines);
    std::string results, log;
    gaugix::RunPmi513(Join(lines), results, log);
    Strings logLines = Lines(log);
    ASSERT_EQ(logLines.size(), c.okSections + 1) << c.what << "\n" << log;
    EXPECT_EQ(logLines.back(), "error/\xEE\xF8\xE8\xE1\xEA\xE0 \"" + c.error + "\"") << c.what;
    // The results keep every line before the damage.
    Strings res = Lines(results);
    EXPECT_LE(res.size(), lines.size()) << c.what;
  }
}

TEST_F(ParamFile, LoneLfLineEndsAndAMissingLastLineEnd) {
  std::string lf;
  for (const std::string& l : fixture_) lf += l + "\n";
  lf.pop_back();
  std::string results, log;
  gaugix::RunPmi513(lf, results, log);
  EXPECT_EQ(log, ReadFile(DataDir() / "GaugixPMI_5.13.expected"));
  EXPECT_EQ(results, ReadFile(DataDir() / "GaugixPMI_5.13_r.expected"));
}

TEST(Internals, RealTexts) {
  const struct { double v; const char* text; } table[] = {
      {35.7, "35.7"},        {250.0 / 7, "35.7142857142857"}, {0.1712, "0.1712"},
      {1e20, "1e+20"},       {1.5e-7, "1.5e-07"},            {-2.5, "-2.5"},
      {100.0, "100"},        {NAN, "nan"},                   {-INFINITY, "-inf"},
  };
  for (const auto& row : table) EXPECT_EQ(gaugix::RealText(row.v), row.text);
}

TEST(Internals, DigestOfAMissingFileCarriesTheOpenError) {
  int64_t size = 5;
  gaugix::DigestOutcome out = gaugix::Md5OfPath("/nonexistent/libGaugix.so", size);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Cannot open file \"/nonexistent/libGaugix.so\". No such file or directory");
  EXPECT_EQ(size, 0);
}

class DigestOfOddFiles : public ScratchDir {};

// A FIFO in the file's place is refused at once rather than waited on.
TEST_F(DigestOfOddFiles, AFifoIsNotAFileToDigest) {
  const fs::path fifo = dir_ / "libGaugix.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int64_t size = 5;
  gaugix::DigestOutcome out = gaugix::Md5OfPath(fifo.string(), size);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "The library file is not a regular file");
  EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace gaugix_test

namespace gaugix_test {
namespace {

TEST(Internals, DigestSelfTestTexts) {
  std::string results, log;
  const uint8_t digest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  gaugix::BuildPmi55(true, 1234, digest, "", results, log);
  EXPECT_EQ(results, "size/\xF0\xE0\xE7\xEC\xE5\xF0 1234 bytes/\xE1\xE0\xE9\xF2\r\n"
                     "900150983cd24fb0d6963f7d28e17f72\r\n");
  EXPECT_EQ(log, "GaugixMD5(): OK/\xF3\xF1\xEF\xE5\xF8\xED\xEE\r\n");
  gaugix::BuildPmi55(false, 0, digest, "Cannot open file \"x\". No such file or directory",
                     results, log);
  EXPECT_EQ(results, "");
  EXPECT_EQ(log, "GaugixMD5(): error/\xEE\xF8\xE8\xE1\xEA\xE0\r\n"
                 "Cannot open file \"x\". No such file or directory\r\n");
}

}  // namespace
}  // namespace gaugix_test
