#pragma once
// Files for the PC panel's tests: record headers written byte by byte at their offsets (no
// code of the product), sized to match their layout.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pctest {

inline QString Scratch(const QString& name) {
    const char* t = std::getenv("ZELVO_TEST_TMP");
    const QString base = t && *t ? QString::fromLocal8Bit(t) : QDir::tempPath() + QStringLiteral("/zelvo-pcpanel");
    const QString dir = base + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

struct TRecord {
    uint16_t kind = 0;        // +72, 0 detection
    uint16_t tfMask = 0;      // +78
    int32_t length = 1000;    // +66 samples per channel
    uint16_t channels = 1;    // +64
    uint16_t dataType = 1;    // +70, 32-bit integers
    uint16_t time[7] = {24, 3, 15, 10, 20, 30, 0};  // +44
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A 256-byte header of software version 5.7, then the samples (zeros): a QDB file has a
// 4-byte prefix per channel block after the header, a ZDB file its rows after 512 bytes.
inline std::vector<uint8_t> RecordBytes(const TRecord& r, bool zdb = false) {
    const size_t item = r.dataType == 0 || r.dataType == 3 ? 2 : 4;
    const size_t data = item * r.channels * static_cast<size_t>(r.length);
    std::vector<uint8_t> b(zdb ? 512 + data : 256 + 4 * r.channels + data, 0);
    const char id[] = "Varko, Zelvo41 Software, v.5.7";
    for (size_t i = 0; i < 36; ++i)
        b.at(i) = i < sizeof id - 1 ? static_cast<uint8_t>(id[i]) : static_cast<uint8_t>(' ');
    Put16(b, 36, 17);  // recorder
    for (int i = 0; i < 7; ++i)
        Put16(b, 44 + 2 * static_cast<size_t>(i), r.time[i]);
    Put16(b, 58, 100);  // sample-rate code
    Put16(b, 60, 100);
    Put16(b, 62, 1);
    Put16(b, 64, r.channels);
    Put32(b, 66, static_cast<uint32_t>(r.length));
    Put16(b, 70, r.dataType);
    Put16(b, 72, r.kind);
    Put16(b, 78, r.tfMask);
    for (size_t c = 0; c < 8; ++c)
        Put16(b, 114 + 2 * c, 100);
    return b;
}

inline void Write(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}
// A record in the layout its extension names.
inline void WriteRecord(const QString& path, const TRecord& r) {
    const bool zdb = path.endsWith(QLatin1String(".zdb"), Qt::CaseInsensitive) ||
                     path.endsWith(QLatin1String(".cdb"), Qt::CaseInsensitive);
    Write(path, RecordBytes(r, zdb));
}
inline void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(text);
}

}  // namespace pctest
