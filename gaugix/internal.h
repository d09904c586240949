// Internals of the measuring library, shared by its units, its tests and its fuzz target.
// Nothing here is exported from libGaugix.so.
#ifndef GAUGIX_INTERNAL_H
#define GAUGIX_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>

namespace gaugix {

// The module (shared library, or program for a static build) holding this code, found
// once when it is loaded. 'fd' stays open on the file so that later digests read the file
// that was actually loaded, even after a chdir, rename or replacement on disk.
struct LoadedModule {
  std::string path;   // absolute path, empty when it could not be found
  std::string name;   // file name part of path ("libGaugix.so")
  int fd = -1;
  int openError = 0;  // errno of the failed open, 0 when fd is valid
  uint64_t dev = 0;   // identity of the file behind fd when it was opened
  uint64_t ino = 0;
};
const LoadedModule& Module();

// Appends one line to the anomaly log: "yyyy-mm-dd hh-nn-ss: <text>\r\n". Never fails.
void Log(std::string_view text);
// Name of the anomaly log file: the module's file name with ".log" appended.
std::string LogFileName();
// Turns writing of the log file off and on; the texts are still built (for the fuzzer).
void SetLogFileEnabled(bool on);

// Shortest general form with up to 15 significant digits, always with '.'.
std::string RealText(double v);

// Result of one MD5 run: ok, or the error text that the digest exports report.
struct DigestOutcome {
  bool ok = false;
  uint8_t digest[16] = {};
  std::string error;
};
DigestOutcome Md5(const void* data, size_t len);
// Digest of a whole file read through an open descriptor or a path.
DigestOutcome Md5OfFd(int fd, int64_t& size);
DigestOutcome Md5OfPath(const std::string& path, int64_t& size);
// Digest of the loaded module's file (what GaugixMD5 reports).
DigestOutcome Md5OfModule(int64_t& size);

// Text of an errno value that does not depend on the locale.
std::string ErrnoText(int err);

// The walk of the measuring self-test over the text of its parameter file. 'results' and
// 'log' receive the complete contents of the result and log files (code page 1251, CR LF).
void RunPmi513(std::string_view params, std::string& results, std::string& log);

// The texts of the digest self-test, from a GaugixMD5-like outcome.
void BuildPmi55(bool ok, int32_t size, const uint8_t* digest, std::string_view error,
                std::string& results, std::string& log);

}  // namespace gaugix

#endif
