// Header parsing, the text form and the record streams over arbitrary bytes. The input is
// a record file as it lies on disk; its last byte picks the class and the first sample.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QString>
#include <QStringList>

#include "core/arr_classes.h"
#include "records/header_text.h"
#include "records/qdb_header.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"

using namespace records;

namespace {

void Header(const uint8_t* data, size_t size) {
    uint8_t raw[kQDBHeaderSize] = {};
    std::memcpy(raw, data, std::min(size, kQDBHeaderSize));
    const TQDBHeader h = DecodeHeader(raw);
    if (EncodeHeader(h) != std::to_array(raw)) std::abort();  // every byte survives

    QStringList lines;
    for (bool ticks : {false, true}) {
        HeaderToStrings(h, &lines, ticks, ticks);
        if (lines.size() != kHeaderTextLines) std::abort();
        HeaderToShortStrings(h, &lines, ticks);
    }
    IsValidHeaderId(h);
    for (int ch = -1; ch <= 8; ++ch) {
        bool conv;
        GetChannelAmpFactor(true, h, ch, conv);
        try {
            GetChannelTopLimit(false, h, ch);
        } catch (const EMathError&) {
        }
    }
    HeaderHasSensorChannels(h, true);
    std::array<uint16_t, 7> fields;
    try {
        HeaderTimeToFields(h.StartTime, h.Reserved164, true, true, fields);
    } catch (const EConvertError&) {
    }
    uint32_t dos;
    std::memcpy(&dos, raw + hdr::SenScale, 4);
    try {
        FileDateToHeaderDateTime(dos, raw[0] & 1);
    } catch (const EConvertError&) {
    }
    int sign, deg, min;
    double sec;
    RadToDegMinSec(h.Latitude, sign, deg, min, sec);
}

void Stream(int fd, const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const uint8_t pick = size ? data[size - 1] : 0;
    try {
        std::unique_ptr<TZDBFile> f;
        if (pick & 1)
            f = std::make_unique<TQDBFile>(path, fmOpenReadWrite);
        else
            f = std::make_unique<TZDBFile>(path, fmOpenReadWrite);
        const int64_t first = static_cast<int8_t>(pick) * 3;
        core::TArr_r_s a(1 + (pick % 64));
        core::TArr_c_d c(17);
        for (int ch = -1; ch <= 8; ++ch) {
            f->ReadChannel(&a, ch, pick & 2, first);
            f->ReadChannel(&c, ch, false, -first);
        }
        core::TArray* mixed[] = {&a, nullptr, &c, &a, &a, &c, &a, &c, &a};
        f->ReadChannels(mixed, pick & 4, first);
        core::TArr_r_s s[8];
        core::TArray* singles[8];
        for (int ch = 0; ch < 8; ++ch) {
            s[ch].SetCount(1 + (pick % 29) * 3);
            singles[ch] = &s[ch];
        }
        f->ReadChannels(singles, pick & 4, first / 2);
        f->HasSensorChannels(true);
        if (pick & 8) {
            try {
                f->WriteChannel(&a, pick % 9, false, 1 + pick % 70, first, pick % 5);
            } catch (const EMathError&) {
            }
            TQDBHeader h = f->Header();
            f->ReadHeader(h);
            f->WriteHeader(h);
        }
    } catch (const EFilerError&) {
    }
}

int gFd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The measuring library logs its anomalies into the current folder: keep them out of
    // the source tree.
    char dir[] = "/tmp/fuzz_records.XXXXXX";
    if (mkdtemp(dir) && chdir(dir) != 0) std::perror("chdir");
    gFd = memfd_create("record", MFD_CLOEXEC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Header(data, size);
    if (gFd >= 0) Stream(gFd, data, size);
    return 0;
}
