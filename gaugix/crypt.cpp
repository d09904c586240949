// MD5 digests of buffers and of the loaded library file, through libcrypto's EVP layer.
#include "gaugix/gaugix.h"
#include "gaugix/internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gaugix {
namespace {

// The error texts keep the names of the steps they stand for; the code is the first error
// libcrypto queued for this thread (0 when it queued none).
std::string StepError(const char* step) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s error: 0x%8.8x", step,
                static_cast<unsigned>(code & 0xFFFFFFFFu));
  return buf;
}

// Largest file the 32-bit FileSize can describe.
constexpr int64_t kMaxFile = 0x7FFFFFFF;

void PutError(char* errText, int32_t errLen, const std::string& text) {
  if (errText == nullptr || errLen <= 0) return;
  std::memset(errText, 0, static_cast<size_t>(errLen));
  size_t n = text.size() < static_cast<size_t>(errLen - 1) ? text.size()
                                                           : static_cast<size_t>(errLen - 1);
  std::memcpy(errText, text.data(), n);
}

// Checks the caller's buffers of a digest export. A bad error buffer only loses the error
// text; a bad digest buffer fails the call, since the caller would get no digest.
bool CheckBuffers(const char* who, uint8_t* digest, int32_t digestLen, char* errText,
                  int32_t errLen) {
  std::string head = std::string(who) + "() -> ";
  if (errLen < 0) Log(head + "ErrLen = " + std::to_string(errLen));
  if (errText == nullptr && errLen > 0) Log(head + "ErrText = NULL");
  std::string bad;
  if (digestLen <= 0) {
    bad = head + "DigestLen = " + std::to_string(digestLen);
  } else if (digest == nullptr) {
    bad = head + "Digest = NULL";
  }
  if (bad.empty()) return true;
  Log(bad);
  PutError(errText, errLen, bad);
  return false;
}

int32_t Deliver(const DigestOutcome& out, uint8_t* digest, int32_t digestLen, char* errText,
                int32_t errLen) {
  if (!out.ok) {
    PutError(errText, errLen, out.error);
    return 0;
  }
  size_t n = digestLen < 16 ? static_cast<size_t>(digestLen) : 16;
  std::memcpy(digest, out.digest, n);
  return -1;
}

}  // namespace

DigestOutcome Md5(const void* data, size_t len) {
  DigestOutcome out;
  ERR_clear_error();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) {
    out.error = StepError("CryptAcquireContext");
    return out;
  }
  unsigned int n = 0;
  unsigned char value[EVP_MAX_MD_SIZE];
  if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    out.error = StepError("CryptCreateHash");
  } else if (len > 0 && EVP_DigestUpdate(ctx, data, len) != 1) {
    out.error = StepError("CryptHashData");
  } else if (EVP_DigestFinal_ex(ctx, value, &n) != 1 || n != 16) {
    out.error = StepError("CryptGetHashParam (HP_HASHVAL)");
  } else {
    std::memcpy(out.digest, value, 16);
    out.ok = true;
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

DigestOutcome Md5OfFd(int fd, int64_t& size) {
  DigestOutcome out;
  size = 0;
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    out.error = "Cannot read the library file. " + ErrnoText(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "The library file is not a regular file";
    return out;
  }
  if (st.st_size > kMaxFile) {
    out.error = "The library file is too large";
    return out;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.error = "Cannot read the library file. " + ErrnoText(errno);
      return out;
    }
    if (r == 0) break;  // shrank under us: digest what is there
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  size = static_cast<int64_t>(got);
  return Md5(bytes.data(), bytes.size());
}

DigestOutcome Md5OfPath(const std::string& path, int64_t& size) {
  size = 0;
  // Never waits: a FIFO at the path is opened at once and then refused as not regular.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    DigestOutcome out;
    out.error = "Cannot open file \"" + path + "\". " + ErrnoText(errno);
    return out;
  }
  DigestOutcome out = Md5OfFd(fd, size);
  close(fd);
  return out;
}

DigestOutcome Md5OfModule(int64_t& size) {
  size = 0;
  const LoadedModule& m = Module();
  DigestOutcome out;
  if (m.path.empty()) {
    out.error = "Cannot find the loaded library file";
    return out;
  }
  if (m.fd < 0) {
    out.error = "Cannot open file \"" + m.path + "\". " + ErrnoText(m.openError);
    return out;
  }
  // The descriptor kept since loading is used while it still shows the same file; a
  // program that closed it (and maybe reused the number) gets the path, as long as that
  // still names the loaded file.
  auto same = [&](int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == m.dev &&
           static_cast<uint64_t>(st.st_ino) == m.ino;
  };
  if (same(m.fd)) return Md5OfFd(m.fd, size);
  int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.error = "Cannot open file \"" + m.path + "\". " + ErrnoText(errno);
    return out;
  }
  if (same(fd)) {
    out = Md5OfFd(fd, size);
  } else {
    out.error = "The library file \"" + m.path + "\" was replaced after it was loaded";
  }
  close(fd);
  return out;
}

}  // namespace gaugix

using namespace gaugix;

extern "C" {

int32_t QDBCryptData(const void* Data, int32_t DataLen, uint8_t* Digest, int32_t DigestLen,
                     char* ErrText, int32_t ErrLen) {
  try {
    if (!CheckBuffers("QDBCryptData", Digest, DigestLen, ErrText, ErrLen)) return 0;
    std::string bad;
    if (DataLen < 0) {
      bad = "QDBCryptData() -> DataLen = " + std::to_string(DataLen);
    } else if (Data == nullptr && DataLen > 0) {
      bad = "QDBCryptData() -> Data = NULL";
    }
    if (!bad.empty()) {
      Log(bad);
      PutError(ErrText, ErrLen, bad);
      return 0;
    }
    return Deliver(Md5(Data, static_cast<size_t>(DataLen)), Digest, DigestLen, ErrText, ErrLen);
  } catch (const std::exception& e) {
    PutError(ErrText, ErrLen, e.what());
    return 0;
  } catch (...) {
    return 0;
  }
}

int32_t GaugixMD5(uint8_t* Digest, int32_t DigestLen, char* ErrText, int32_t ErrLen,
                  int32_t* FileSize) {
  try {
    if (FileSize == nullptr) Log("GaugixMD5() -> FileSize = NULL");
    if (!CheckBuffers("GaugixMD5", Digest, DigestLen, ErrText, ErrLen)) return 0;
    int64_t size = 0;
    DigestOutcome out = Md5OfModule(size);
    if (FileSize != nullptr) *FileSize = static_cast<int32_t>(size);
    return Deliver(out, Digest, DigestLen, ErrText, ErrLen);
  } catch (const std::exception& e) {
    PutError(ErrText, ErrLen, e.what());
    return 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
