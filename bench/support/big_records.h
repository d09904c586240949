#pragma once
// Large 8-channel record files for the benchmarks that read them: one ZDB and one QDB of the
// same samples, written directly in their layouts in large pieces, and kept between runs
// (files of the right size are used as they are).
#include "gaugix/gaugix.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace benchsupport {

constexpr int kBigChannels = 8;

struct TBigRecords {
    QString zdb, qdb;
    int64_t samples = 0;
    int64_t zdbSize = 0;
};

inline QString BenchFolder() {
    for (const char* var : {"ZELVO_BENCH_DIR", "ZELVO_TEST_TMP"})
        if (const char* v = std::getenv(var); v && *v) return QString::fromLocal8Bit(v);
    return QDir::tempPath();
}

inline void WriteAll(int fd, const std::vector<uint8_t>& b) {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t r = ::write(fd, b.data() + done, b.size() - done);
        if (r <= 0) std::abort();
        done += static_cast<size_t>(r);
    }
}

inline void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The sample of row i, channel ch: a slow ramp per channel, different in each.
inline int32_t BigSample(int64_t i, int ch) {
    return static_cast<int32_t>((i * 7 + ch * 1000) % 8000000) - 4000000;
}

// An 8-channel record in the ZDB layout of about mb MiB (any data type) as <folder>/<name>,
// kept when it has the right size already; returns its sample count.
inline int64_t MakeBigRows(const QString& name, int64_t mb, uint16_t dataType, QString& path) {
    using namespace records;
    const int64_t b = QDBItemSize(dataType);
    const int64_t samples = ((mb << 20) - kZdbPreamble) / (kBigChannels * b);
    path = BenchFolder() + '/' + name;
    if (QFileInfo(path).size() == ZDBFileSize(dataType, kBigChannels, samples)) return samples;
    TQDBHeader h;
    SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 1, 1, 0, 0, 0, 0};
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = kBigChannels;
    h.Length = static_cast<int32_t>(samples);
    h.DataType = dataType;
    h.ChannelAtt.fill(100);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::vector<uint8_t> buf(512, 0);
    EncodeHeader(h, buf.data());
    WriteAll(fd, buf);
    const int64_t rows = (8 << 20) / (kBigChannels * b);
    for (int64_t r = 0; r < samples; r += rows) {
        const int64_t n = std::min(rows, samples - r);
        buf.assign(static_cast<size_t>(n * kBigChannels * b), 0);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < kBigChannels; ++c) {
                uint8_t* p = buf.data() + (i * kBigChannels + c) * b;
                const int32_t v = BigSample(r + i, c);
                if (b == 4)
                    Put32(p, static_cast<uint32_t>(v));
                else {
                    const uint16_t w = static_cast<uint16_t>(v / 128);
                    p[0] = static_cast<uint8_t>(w);
                    p[1] = static_cast<uint8_t>(w >> 8);
                }
            }
        WriteAll(fd, buf);
    }
    ::close(fd);
    return samples;
}

// About mb MiB of 32-bit samples (data type 1 or 2) as <folder>/<base>.zdb and .qdb.
inline TBigRecords MakeBigRecords(const QString& base, int64_t mb, uint16_t dataType) {
    using namespace records;
    TBigRecords f;
    f.samples = ((mb << 20) - kZdbPreamble) / (kBigChannels * 4);
    f.zdbSize = ZDBFileSize(dataType, kBigChannels, f.samples);
    f.zdb = BenchFolder() + '/' + base + QStringLiteral(".zdb");
    f.qdb = BenchFolder() + '/' + base + QStringLiteral(".qdb");
    TQDBHeader h;
    SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 1, 1, 0, 0, 0, 0};
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = kBigChannels;
    h.Length = static_cast<int32_t>(f.samples);
    h.DataType = dataType;
    h.ChannelAtt.fill(100);
    if (QFileInfo(f.zdb).size() == f.zdbSize && QFileInfo(f.qdb).size() == QDBFileSize(dataType, kBigChannels, f.samples))
        return f;
    const int64_t rows = (8 << 20) / (kBigChannels * 4);
    int fd = ::open(QFile::encodeName(f.zdb).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::vector<uint8_t> b(512, 0);
    EncodeHeader(h, b.data());
    WriteAll(fd, b);
    for (int64_t r = 0; r < f.samples; r += rows) {
        const int64_t n = std::min(rows, f.samples - r);
        b.resize(static_cast<size_t>(n * kBigChannels * 4));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < kBigChannels; ++c)
                Put32(b.data() + (i * kBigChannels + c) * 4, static_cast<uint32_t>(BigSample(r + i, c)));
        WriteAll(fd, b);
    }
    ::close(fd);
    fd = ::open(QFile::encodeName(f.qdb).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    b.assign(256, 0);
    EncodeHeader(h, b.data());
    WriteAll(fd, b);
    const int64_t perPiece = rows * kBigChannels;
    for (int c = 0; c < kBigChannels; ++c) {
        b.assign(4, 0);
        WriteAll(fd, b);
        for (int64_t s = 0; s < f.samples; s += perPiece) {
            const int64_t n = std::min(perPiece, f.samples - s);
            b.resize(static_cast<size_t>(n * 4));
            for (int64_t i = 0; i < n; ++i) Put32(b.data() + i * 4, static_cast<uint32_t>(BigSample(s + i, c)));
            WriteAll(fd, b);
        }
    }
    ::close(fd);
    return f;
}

}  // namespace benchsupport
