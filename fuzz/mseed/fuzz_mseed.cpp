// The miniSEED reader and the STEIM decoders over arbitrary bytes. The input is a miniSEED
// file as it lies on disk; its first byte also picks the range read and how the frame
// decoders are called on the raw bytes.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QString>

#include "core/arr_classes.h"
#include "records/mseed_codec.h"
#include "records/mseed_file.h"

using namespace records;

namespace {

int gFd = -1;

void Decoders(const uint8_t* data, size_t size) {
    const uint8_t pick = size ? data[0] : 0;
    const int n = 1 + pick * 4;
    std::vector<int32_t> out(static_cast<size_t>(n));
    const int len = static_cast<int>(std::min<size_t>(size, 1 << 16));
    for (bool swap : {false, true}) {
        const int a = DecodeSteim1(data, len, swap, out.data(), n);
        const int b = DecodeSteim2(data, len, swap, out.data(), n);
        if (a > n || b > n) std::abort();
    }
    // What the encoder packs, the decoder gives back.
    if (size >= 8) {
        std::vector<int32_t> samples(size / 4);
        std::memcpy(samples.data(), data, samples.size() * 4);
        std::vector<uint8_t> frames(4032);
        int bytes = 0;
        const int k = EncodeSteim1(samples.data(), static_cast<int>(samples.size()), pick & 1, bytes, 0,
                                   static_cast<int>(frames.size()), frames.data());
        if (k > 0) {
            std::vector<int32_t> back(static_cast<size_t>(k));
            if (DecodeSteim1(frames.data(), bytes, pick & 1, back.data(), k) != k) std::abort();
            if (std::memcmp(back.data(), samples.data(), static_cast<size_t>(k) * 4) != 0) std::abort();
        }
    }
}

void Reader(const uint8_t* data, size_t size) {
    if (gFd < 0 || ftruncate(gFd, 0) != 0 || pwrite(gFd, data, size, 0) != static_cast<ssize_t>(size)) return;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(gFd);
    const uint8_t pick = size ? data[size - 1] : 0;
    try {
        TMiniSeedFile f(path, fmOpenRead);
        TQDBHeader h;
        f.ReadHeader(h);
        const int64_t length = h.Length;
        core::TArr_r_s a(1 + (pick % 200) * 7);
        core::TArr_c_d c(33);
        for (int ch = -1; ch <= static_cast<int>(h.ChannelCount); ++ch) {
            f.ReadChannel(&a, ch, false, (length * (pick & 7)) / 8 - (pick & 0x40 ? 3 : 0));
            f.ReadChannel(&c, ch, false, length - 5);
            MiniSeedChannelLetter(f, ch);
        }
    } catch (const EFilerError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fuzz_mseed.XXXXXX";
    if (mkdtemp(dir) && chdir(dir) != 0) std::perror("chdir");
    gFd = memfd_create("mseed", MFD_CLOEXEC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Decoders(data, size);
    Reader(data, size);
    return 0;
}
