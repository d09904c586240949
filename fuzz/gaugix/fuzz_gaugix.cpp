// libFuzzer target over the measuring exports and the parameter-file walk of the
// measuring self-test. The first byte picks the area; the rest is its input.
#include "gaugix/gaugix.h"
#include "gaugix/internal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  template <typename T>
  T Get() {
    T v{};
    size_t k = sizeof(T) < n_ ? sizeof(T) : n_;
    std::memcpy(&v, d_, k);
    d_ += k;
    n_ -= k;
    return v;
  }
  size_t left() const { return n_; }
  const uint8_t* data() const { return d_; }

 private:
  const uint8_t* d_;
  size_t n_;
};

void Items(Input& in) {
  while (in.left() > 0) {
    int32_t type = static_cast<int32_t>(in.Get<uint8_t>() % 6) - 1;
    uint8_t item[4];
    uint32_t raw = in.Get<uint32_t>();
    std::memcpy(item, &raw, 4);
    int32_t v = QDBDecodeDataItem(type, item);
    uint8_t out[4] = {};
    QDBEncodeDataItem(type, v, out);
    QDBEncodeDataItem(type, static_cast<int32_t>(raw), out);
    // Re-encoding a decoded type-0 item is stable.
    if (type == 0) {
      uint8_t again[4] = {};
      QDBEncodeDataItem(0, QDBDecodeDataItem(0, out), again);
      if (std::memcmp(again, out, 2) != 0) __builtin_trap();
    }
    int32_t adt = static_cast<int32_t>(raw);
    QDBDecodeADTDataItem(type, &adt);
    QDBItemSize(static_cast<int32_t>(raw));
  }
}

void Measures(Input& in) {
  int32_t a[8];
  for (int32_t& x : a) x = in.Get<int32_t>();
  uint16_t gains[8];
  for (uint16_t& g : gains) g = in.Get<uint16_t>();
  int32_t senCommon = in.Get<int32_t>();
  int32_t senWord = in.Get<int32_t>();
  float scaleCom = in.Get<float>();
  float scales[8];
  for (float& s : scales) s = in.Get<float>();
  int32_t converted = 0;
  QDBAmpConv(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], gains, senCommon, senWord, scaleCom,
             scales, &converted);
  QDBTopLim(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], gains, senCommon, senWord, scaleCom,
            scales);
  double rate = in.Get<double>();
  int32_t code = QDBIntDiscrFreq(rate);
  if (code < 1) __builtin_trap();
  QDBRealDiscrFreq(in.Get<int32_t>());
  QDBDiscrFreqToBand(rate);
  double factor;
  QDBAttAlias2Real(in.Get<int32_t>(), &factor);
  int32_t types[8];
  QDBSenWordToArray(senCommon, senWord, types);
  if (QDBSenArrayToWord(types) > 0xFFFF) __builtin_trap();
}

void Digests(Input& in) {
  int32_t digestLen = static_cast<int32_t>(in.Get<uint8_t>() % 40) - 4;
  int32_t errLen = static_cast<int32_t>(in.Get<uint8_t>() % 80) - 4;
  bool negative = in.Get<uint8_t>() == 0xFF;
  int32_t dataLen = static_cast<int32_t>(in.left());
  if (negative) dataLen = -dataLen - 1;
  uint8_t digest[36];
  char err[76];
  std::memset(digest, 0xEE, sizeof digest);
  std::memset(err, 'x', sizeof err);
  int32_t ok = QDBCryptData(in.data(), dataLen, digest, digestLen, err, errLen);
  // Nothing lands beyond the caller's lengths; an error text ends inside its buffer.
  size_t dl = digestLen > 0 ? static_cast<size_t>(digestLen) : 0;
  size_t el = errLen > 0 ? static_cast<size_t>(errLen) : 0;
  for (size_t i = dl < 16 ? dl : 16; i < sizeof digest; ++i) {
    if (digest[i] != 0xEE) __builtin_trap();
  }
  for (size_t i = el; i < sizeof err; ++i) {
    if (err[i] != 'x') __builtin_trap();
  }
  if (ok == 0 && el > 0 && std::memchr(err, 0, el) == nullptr) __builtin_trap();
  if (ok != 0 && (negative || digestLen <= 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The texts are still built; only the file is left alone.
  gaugix::SetLogFileEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::string results, log;
      gaugix::RunPmi513(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                        results, log);
      if (log.empty()) __builtin_trap();  // every walk ends with a verdict or an error
      break;
    }
    case 1: Items(in); break;
    case 2: Measures(in); break;
    default: Digests(in); break;
  }
  return 0;
}
