// Arbitrary bytes as a sensor file, read as the editor reads one (code page 1251, lines on
// LF with a CR dropped): the sections are repaired, the values read, and the canonical form
// written from them reads back to the very same values (after one pass, as the written
// scales are rounded). The recorder of any file name is -1 or a recorder number.
#include "settings/sensor_file.h"

#include "core/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

QStringList Lines(const QByteArray& bytes) {
    QStringList lines = core::Decode8Bit(bytes).split(QChar('\n'));
    for (QString& l : lines)
        if (l.endsWith(QChar('\r')))
            l.chop(1);
    return lines;
}

bool Same(const app::TSensorFileData& a, const app::TSensorFileData& b) {
    return a.Types == b.Types && a.SetNumber == b.SetNumber &&
           std::memcmp(a.Scales.data(), b.Scales.data(), sizeof a.Scales) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const app::TSensorFileRead first = app::ParseSensorFileLines(Lines(bytes));
    for (float s : first.Data.Scales)
        Check(std::isfinite(s));
    // The canonical form is a fixed point after one write.
    const QStringList written = app::SensorFileLines(first.Data);
    const app::TSensorFileRead second = app::ParseSensorFileLines(written);
    Check(second.IgnoredLines.isEmpty());
    Check(second.Data.Types == first.Data.Types && second.Data.SetNumber == first.Data.SetNumber);
    const app::TSensorFileRead third = app::ParseSensorFileLines(app::SensorFileLines(second.Data));
    Check(Same(second.Data, third.Data));
    Check(app::SensorFileLines(third.Data) == app::SensorFileLines(second.Data));
    // The same bytes as a file name.
    const int rss = app::SensorFileRecorder(core::Decode8Bit(bytes.left(64)));
    Check(rss >= -1 && rss <= 65535);
    return 0;
}
