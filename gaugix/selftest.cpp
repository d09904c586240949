// The acceptance procedures: pmi55 over the digest, pmi513 over the measuring exports.
#include "gaugix/gaugix.h"
#include "gaugix/internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace gaugix {
namespace {

// Fixed texts in code page 1251: "успешно", "ошибка", "размер", "байт".
constexpr const char* kOkTail = "(): OK/\xF3\xF1\xEF\xE5\xF8\xED\xEE";
constexpr const char* kErrorWord = "error/\xEE\xF8\xE8\xE1\xEA\xE0";
constexpr const char* kSizeWord = "size/\xF0\xE0\xE7\xEC\xE5\xF0";
constexpr const char* kBytesWord = "bytes/\xE1\xE0\xE9\xF2";

constexpr const char* kPmi55Results = "GaugixPMI_5.5.txt";
constexpr const char* kPmi55Log = "GaugixPMI_5.5.log";
constexpr const char* kPmi513Params = "GaugixPMI_5.13_p.txt";
constexpr const char* kPmi513Results = "GaugixPMI_5.13_r.txt";
constexpr const char* kPmi513Log = "GaugixPMI_5.13.log";

// A parameter file far beyond any real one is refused rather than read into memory.
constexpr off_t kMaxParamFile = 4 << 20;

class WalkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Format(const char* fmt, long long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
std::string Dec(int32_t v) { return std::to_string(v); }
std::string Hex4(uint32_t v) { return Format("0x%4.4llx", v & 0xFFFFu); }
std::string Hex8(uint32_t v) { return Format("0x%8.8llx", v); }
const char* Bool(int32_t b) { return b != 0 ? "TRUE" : "FALSE"; }

// Reads the values of one test line. Every read stays inside the line: a layout that runs
// past its end is the error of the procedure.
class Cursor {
 public:
  Cursor(std::string_view s, int lineNo) : s_(s), line_(lineNo) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw WalkError("line " + std::to_string(line_) + ": " + what);
  }

  void Skip(size_t n) {
    if (n > s_.size() - pos_) Fail("the line ends before its values");
    pos_ += n;
  }

  void Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool PeekUpper() const { return pos_ < s_.size() && s_[pos_] >= 'A' && s_[pos_] <= 'Z'; }
  char Take() {
    Skip(1);
    return s_[pos_ - 1];
  }

  void Expect(char c) {
    Blanks();
    if (!Peek(c)) Fail(std::string("'") + c + "' expected at column " + std::to_string(pos_ + 1));
    ++pos_;
  }

  // A leading decimal integer with an optional sign; no digits read as 0.
  int32_t Int() {
    size_t p = pos_;
    bool neg = false;
    if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) {
      neg = s_[p] == '-';
      ++p;
    }
    if (p >= s_.size() || !IsDigit(s_[p])) return 0;
    int64_t v = 0;
    while (p < s_.size() && IsDigit(s_[p])) {
      v = v * 10 + (s_[p] - '0');
      if (v > 2147483648LL) Fail("number out of range");
      ++p;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) Fail("number out of range");
    pos_ = p;
    return static_cast<int32_t>(v);
  }

  uint32_t Hex(int maxDigits) {
    uint32_t v = 0;
    for (int i = 0; i < maxDigits && pos_ < s_.size() && HexValue(s_[pos_]) >= 0; ++i) {
      v = (v << 4) | static_cast<uint32_t>(HexValue(s_[pos_]));
      ++pos_;
    }
    return v;
  }

  // A decimal real number ("35.7", "-2.5e3", "nan", "inf"); no number reads as 0 and, with
  // 'missing' set, as that value.
  double Real(double missing = 0.0) {
    size_t p = pos_;
    bool neg = false;
    if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) {
      neg = s_[p] == '-';
      ++p;
    }
    auto word = [&](std::string_view w) {
      if (s_.size() - p < w.size()) return false;
      for (size_t i = 0; i < w.size(); ++i) {
        if (Lower(s_[p + i]) != w[i]) return false;
      }
      return true;
    };
    if (word("nan")) {
      pos_ = p + 3;
      return std::nan("");
    }
    if (word("inf")) {
      pos_ = p + 3;
      return neg ? -HUGE_VAL : HUGE_VAL;
    }
    size_t start = p;
    while (p < s_.size() && IsDigit(s_[p])) ++p;
    size_t intDigits = p - start;
    size_t fracDigits = 0;
    if (p < s_.size() && s_[p] == '.') {
      size_t q = p + 1;
      while (q < s_.size() && IsDigit(s_[q])) ++q;
      fracDigits = q - p - 1;
      if (intDigits + fracDigits > 0) p = q;
    }
    if (intDigits + fracDigits == 0) return missing;
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
      size_t q = p + 1;
      if (q < s_.size() && (s_[q] == '-' || s_[q] == '+')) ++q;
      if (q < s_.size() && IsDigit(s_[q])) {
        while (q < s_.size() && IsDigit(s_[q])) ++q;
        p = q;
      }
    }
    double v = 0.0;
    auto r = std::from_chars(s_.data() + start, s_.data() + p, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s_.data() + p) Fail("number out of range");
    pos_ = p;
    return neg ? -v : v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  int line_;
};

double RoundHalfEven(double x) {
  double fl = std::floor(x);
  double d = x - fl;
  if (d > 0.5) return fl + 1.0;
  if (d < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

float ToFloat(double d) {
  // Doubles beyond the float range would convert undefinedly; they become infinities.
  if (std::isnan(d)) return std::nanf("");
  if (d > 3.4028234663852886e38) return HUGE_VALF;
  if (d < -3.4028234663852886e38) return -HUGE_VALF;
  return static_cast<float>(d);
}

struct AmpArgs {
  int32_t useSensors, major, minor, type, scaleExp, channel, gain, multiplier;
  uint16_t gains[8];
  int32_t senCommon, senWord;
  float scaleCom;
  float scales[8];
};

AmpArgs ReadAmpArgs(Cursor& c, int index) {
  AmpArgs a{};
  c.Blanks();
  std::string word;
  while (word.size() < 5 && c.PeekUpper()) word += c.Take();
  if (word == "TRUE") {
    a.useSensors = -1;
  } else if (word == "FALSE") {
    a.useSensors = 0;
  } else {
    c.Fail("TRUE or FALSE expected");
  }
  int32_t* ints[] = {&a.major, &a.minor, &a.type, &a.scaleExp, &a.channel, &a.gain, &a.multiplier};
  for (int32_t* v : ints) {
    c.Expect(',');
    c.Blanks();
    *v = c.Int();
  }
  c.Expect(',');
  c.Expect('[');
  for (int i = 0; i < 8; ++i) {
    if (i > 0) c.Expect(',');
    c.Blanks();
    a.gains[i] = static_cast<uint16_t>(static_cast<uint32_t>(c.Int()));
  }
  c.Expect(']');
  c.Expect(',');
  c.Blanks();
  a.senCommon = c.Int();
  c.Expect(',');
  c.Blanks();
  if (index >= 58) {
    c.Skip(2);
    a.senWord = static_cast<int32_t>(c.Hex(4));
  } else {
    a.senWord = c.Int();
  }
  c.Expect(',');
  c.Blanks();
  a.scaleCom = ToFloat(c.Real(1.0));
  c.Expect(',');
  c.Expect('[');
  for (int i = 0; i < 8; ++i) {
    if (i > 0) c.Expect(',');
    c.Blanks();
    a.scales[i] = ToFloat(c.Real(1.0));
  }
  c.Expect(']');
  return a;
}

// ---- the sections ----------------------------------------------------------------------

using Handler = std::string (*)(Cursor& c, int index);

std::string DoAttAlias(Cursor& c, int) {
  int32_t code = c.Int();
  double f = 0.0;
  int32_t r = QDBAttAlias2Real(code, &f);
  return RealText(f) + "," + Bool(r);
}

std::string DoSenWordToArray(Cursor& c, int) {
  int32_t common = c.Int();
  c.Skip(3);
  int32_t word = static_cast<int32_t>(c.Hex(4));
  int32_t t[8];
  QDBSenWordToArray(common, word, t);
  std::string out = "[";
  for (int i = 0; i < 8; ++i) out += (i ? "," : "") + Dec(t[i]);
  return out + "]";
}

std::string DoSenArrayToWord(Cursor& c, int) {
  c.Skip(1);
  int32_t t[8];
  for (int i = 0; i < 8; ++i) {
    if (i > 0) c.Skip(1);
    t[i] = c.Int();
  }
  return Hex4(static_cast<uint32_t>(QDBSenArrayToWord(t)));
}

std::string DoItemSize(Cursor& c, int) { return Dec(QDBItemSize(c.Int())); }

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string DoDecode(Cursor& c, int index) {
  int32_t type = c.Int();
  uint32_t item;
  if (index <= 2) {
    c.Skip(3);
    item = c.Hex(4);
  } else {
    c.Skip(1);
    item = static_cast<uint32_t>(c.Int());
  }
  uint8_t buf[4];
  PutLE32(buf, item);
  return Dec(QDBDecodeDataItem(type, buf));
}

std::string DoDecodeADT(Cursor& c, int index) {
  int32_t type = c.Int();
  uint32_t item;
  if (index == 2) {
    c.Skip(3);
    item = c.Hex(8);
  } else {
    c.Skip(1);
    item = static_cast<uint32_t>(c.Int());
  }
  int32_t v = static_cast<int32_t>(item);
  QDBDecodeADTDataItem(type, &v);
  return type == 1 ? Hex8(static_cast<uint32_t>(v)) : Dec(v);
}

std::string DoEncode(Cursor& c, int index) {
  int32_t type = c.Int();
  int32_t value;
  if (index <= 2) {
    c.Skip(3);
    uint32_t m = c.Hex(3);
    c.Skip(1);
    int32_t e = c.Int();
    c.Skip(1);
    int32_t b = c.Int();
    double scale = std::pow(static_cast<double>(b), static_cast<double>(e));
    double v = RoundHalfEven(scale) * static_cast<double>(m & 0x3FFu);
    if (m > 1023u) v = -v;
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) c.Fail("value out of range");
    value = static_cast<int32_t>(v);
  } else {
    c.Skip(1);
    value = c.Int();
  }
  uint8_t buf[4] = {0, 0, 0, 0};
  QDBEncodeDataItem(type, value, buf);
  uint32_t w16 = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8);
  uint32_t w32 = w16 | (static_cast<uint32_t>(buf[2]) << 16) | (static_cast<uint32_t>(buf[3]) << 24);
  switch (type) {
    case 0: return Hex4(w16);
    case 3: return Dec(static_cast<int16_t>(w16));
    default: return Dec(static_cast<int32_t>(w32));
  }
}

std::string DoAmpConv(Cursor& c, int index) {
  AmpArgs a = ReadAmpArgs(c, index);
  int32_t converted = 0;
  double f = QDBAmpConv(a.useSensors, a.major, a.minor, a.type, a.scaleExp, a.channel, a.gain,
                        a.multiplier, a.gains, a.senCommon, a.senWord, a.scaleCom, a.scales,
                        &converted);
  return std::string(Bool(converted)) + "," + RealText(f);
}

std::string DoTopLim(Cursor& c, int index) {
  AmpArgs a = ReadAmpArgs(c, index);
  return RealText(QDBTopLim(a.useSensors, a.major, a.minor, a.type, a.scaleExp, a.channel,
                            a.gain, a.multiplier, a.gains, a.senCommon, a.senWord, a.scaleCom,
                            a.scales));
}

std::string DoRealDiscrFreq(Cursor& c, int) { return RealText(QDBRealDiscrFreq(c.Int())); }

std::string DoIntDiscrFreq(Cursor& c, int) {
  double rate = c.Real();
  if (c.Peek('/')) {
    c.Skip(1);
    double divisor = c.Real();
    if (divisor == 0.0) c.Fail("division by zero");
    rate /= divisor;
  }
  return Dec(QDBIntDiscrFreq(rate));
}

std::string DoBand(Cursor& c, int) { return RealText(QDBDiscrFreqToBand(c.Real())); }

struct Section {
  const char* name;
  int lines;
  Handler run;
};

constexpr Section kSections[] = {
    {"QDBAttAlias2Real", 13, DoAttAlias},
    {"QDBSenWordToArray", 4, DoSenWordToArray},
    {"QDBSenArrayToWord", 1, DoSenArrayToWord},
    {"QDBItemSize", 5, DoItemSize},
    {"QDBDecodeDataItem", 6, DoDecode},
    {"QDBDecodeADTDataItem", 5, DoDecodeADT},
    {"QDBEncodeDataItem", 6, DoEncode},
    {"QDBAmpConv", 68, DoAmpConv},
    {"QDBTopLim", 68, DoTopLim},
    {"QDBRealDiscrFreq", 18, DoRealDiscrFreq},
    {"QDBIntDiscrFreq", 18, DoIntDiscrFreq},
    {"QDBDiscrFreqToBand", 11, DoBand},
};

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

bool ReadWhole(const char* name, std::string& out, std::string& error) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    error = std::string("Cannot open file \"") + name + "\". " + ErrnoText(errno);
    return false;
  }
  struct stat st{};
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = std::string("\"") + name + "\" is not a regular file";
  } else if (st.st_size > kMaxParamFile) {
    error = std::string("\"") + name + "\" is too large";
  } else {
    out.clear();
    char buf[65536];
    ok = true;
    for (;;) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        error = std::string("Cannot read file \"") + name + "\". " + ErrnoText(errno);
        ok = false;
        break;
      }
      if (r == 0) break;
      out.append(buf, static_cast<size_t>(r));
      if (out.size() > static_cast<size_t>(kMaxParamFile)) {
        error = std::string("\"") + name + "\" is too large";
        ok = false;
        break;
      }
    }
  }
  close(fd);
  return ok;
}

// Rewrites a file of the current directory completely; a link under its name is not
// followed.
void WriteWhole(const char* name, const std::string& content) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const char* p = content.data();
    size_t n = content.size();
    while (n > 0) {
      ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  close(fd);
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

std::string ErrorLine(std::string_view message) {
  return std::string(kErrorWord) + " \"" + std::string(message) + "\"";
}

}  // namespace

void RunPmi513(std::string_view params, std::string& results, std::string& log) {
  results.clear();
  log.clear();
  try {
    std::vector<std::string_view> lines = SplitLines(params);
    size_t next = 0;
    auto take = [&](const char* what) -> std::string_view {
      if (next >= lines.size()) {
        throw WalkError("line " + std::to_string(next + 1) + ": the file ends before " + what);
      }
      return lines[next++];
    };
    AppendLine(results, take("the first title line"));
    constexpr size_t count = sizeof kSections / sizeof kSections[0];
    for (size_t s = 0; s < count; ++s) {
      const Section& sec = kSections[s];
      for (int i = 1; i <= sec.lines; ++i) {
        std::string what = std::string("the test lines of ") + sec.name;
        int lineNo = static_cast<int>(next) + 1;
        std::string_view line = take(what.c_str());
        Cursor c(line, lineNo);
        std::string out = sec.run(c, i);
        results.append(line);
        AppendLine(results, out);
      }
      AppendLine(log, std::string(sec.name) + kOkTail);
      if (s + 1 < count) {
        AppendLine(results, take("a closing line"));
        AppendLine(results, take("a title line"));
      }
    }
  } catch (const std::exception& e) {
    AppendLine(log, ErrorLine(e.what()));
  }
}

void BuildPmi55(bool ok, int32_t size, const uint8_t* digest, std::string_view error,
                std::string& results, std::string& log) {
  results.clear();
  log.clear();
  if (ok) {
    AppendLine(results, std::string(kSizeWord) + " " + std::to_string(size) + " " + kBytesWord);
    std::string hex;
    char two[3];
    for (int i = 0; i < 16; ++i) {
      std::snprintf(two, sizeof two, "%2.2x", digest[i]);
      hex += two;
    }
    AppendLine(results, hex);
    AppendLine(log, std::string("GaugixMD5") + kOkTail);
  } else {
    AppendLine(log, std::string("GaugixMD5(): ") + kErrorWord);
    AppendLine(log, error);
  }
}

}  // namespace gaugix

using namespace gaugix;

extern "C" {

void pmi513(int32_t, int32_t, int32_t, int32_t) {
  std::string results;
  std::string log;
  try {
    std::string params;
    std::string error;
    if (ReadWhole(kPmi513Params, params, error)) {
      RunPmi513(params, results, log);
    } else {
      AppendLine(log, ErrorLine(error));
    }
  } catch (const std::exception& e) {
    AppendLine(log, ErrorLine(e.what()));
  } catch (...) {
  }
  try {
    WriteWhole(kPmi513Results, results);
    WriteWhole(kPmi513Log, log);
  } catch (...) {
  }
}

void pmi55(int32_t, int32_t, int32_t, int32_t) {
  std::string results;
  std::string log;
  try {
    std::vector<uint8_t> digest(1024, 0);
    std::vector<char> err(1024, 0);
    int32_t size = 0;
    int32_t ok = GaugixMD5(digest.data(), 1024, err.data(), 1024, &size);
    BuildPmi55(ok != 0, size, digest.data(), std::string_view(err.data()), results, log);
  } catch (const std::exception& e) {
    AppendLine(log, e.what());
  } catch (...) {
  }
  try {
    WriteWhole(kPmi55Results, results);
    WriteWhole(kPmi55Log, log);
  } catch (...) {
  }
}

}  // extern "C"
