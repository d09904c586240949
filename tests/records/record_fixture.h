#pragma once
// Shared pieces of the record tests: a scratch folder and headers and files made here.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/qdb_header.h"

namespace rectest {

inline QString ScratchDir() {
    const char* t = std::getenv("ZELVO_TEST_TMP");
    QString dir = t && *t ? QString::fromLocal8Bit(t) : QDir::tempPath() + QStringLiteral("/zelvo-records-test");
    QDir().mkpath(dir);
    return dir;
}

inline QString ScratchFile(const QString& name) { return ScratchDir() + QChar('/') + name; }

inline void SetId(records::TQDBHeader& h, const char* text) {
    h.IdText.fill(' ');
    std::memcpy(h.IdText.data(), text, std::min<size_t>(std::strlen(text), h.IdText.size()));
}

// A valid header of version 5.7, its identification text as recorders write it ("v.5. 7"),
// with the given layout fields.
inline records::TQDBHeader MakeHeader(int dataType, int channels, int32_t length) {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, 5, 7);
    h.StationNum = 17;
    h.StartTime = {24, 3, 15, 10, 20, 30, 0};
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = static_cast<uint16_t>(channels);
    h.Length = length;
    h.DataType = static_cast<uint16_t>(dataType);
    h.ChannelAtt.fill(100);
    return h;
}

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline int32_t Get32(const QByteArray& b, qsizetype at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

inline void WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The header bytes followed by zeros up to size.
inline std::vector<uint8_t> HeaderFile(const records::TQDBHeader& h, size_t size) {
    std::vector<uint8_t> b(std::max<size_t>(size, records::kQDBHeaderSize), 0);
    records::EncodeHeader(h, b.data());
    b.resize(size);
    return b;
}

}  // namespace rectest
