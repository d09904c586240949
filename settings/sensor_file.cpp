#include "settings/sensor_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

#include "core/codepage.h"
#include "core/trace.h"
#include "platform/save_file.h"
#include "settings/names_recorder.h"

namespace app {

namespace {

const QString kChannels = QStringLiteral("[CHANNELS]");
const QString kSensorNum = QStringLiteral("[SENSOR_NUM]");

qsizetype FindHeader(const QStringList& lines, const QString& header) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare(header, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IsBlank(QChar c) { return c == QChar(' ') || c == QChar('\t'); }

// The decimal integer at the start of text (blanks before it skipped); end receives the
// index after its last digit, or where the reading stopped when there is none. Nothing
// readable, or a number beyond 32 bits, gives 0.
int32_t LeadingInt(const QString& text, qsizetype* end = nullptr, bool* found = nullptr) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QChar('-') || text[i] == QChar('+')))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) ++i;
    if (end)
        *end = i;
    if (found)
        *found = i != digits;
    if (i == digits)
        return 0;
    bool ok = false;
    const qlonglong v = text.mid(start, i - start).toLongLong(&ok);
    if (!ok || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return 0;
    return static_cast<int32_t>(v);
}

bool AsciiDigit(const QString& t, qsizetype i) {
    return i < t.size() && t[i].unicode() >= '0' && t[i].unicode() <= '9';
}

// The decimal number at the start of text, read as far as its characters can belong to one
// ("2.5x" gives 2.5); nothing readable and values no float can hold give 0.
float LeadingReal(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QChar('-') || text[i] == QChar('+')))
        ++i;
    bool any = false;
    while (AsciiDigit(text, i)) {
        ++i;
        any = true;
    }
    if (i < text.size() && text[i] == QChar('.')) {
        ++i;
        while (AsciiDigit(text, i)) {
            ++i;
            any = true;
        }
    }
    if (!any)
        return 0.0f;
    if (i < text.size() && (text[i] == QChar('e') || text[i] == QChar('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == QChar('-') || text[j] == QChar('+')))
            ++j;
        if (AsciiDigit(text, j)) {
            while (AsciiDigit(text, j)) ++j;
            i = j;
        }
    }
    bool ok = false;
    const double v = text.mid(start, i - start).toLatin1().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(v);
}

void RepairSections(QStringList& lines) {
    const qsizetype c = FindHeader(lines, kChannels);
    const qsizetype s = FindHeader(lines, kSensorNum);
    if (c < 0 && s < 0) {
        lines.insert(0, kChannels);
        lines << kSensorNum << QStringLiteral("1");
    } else if (c < 0) {
        // A leading number section keeps its number line before the channels; a file of the
        // header alone gets the channels right after it.
        lines.insert(s != 0 ? 0 : std::min<qsizetype>(2, lines.size()), kChannels);
    } else if (s < 0) {
        if (c != 0)
            lines.insert(0, kSensorNum);
        else
            lines << kSensorNum;
    }
    QStringList kept;
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            kept << l;
    lines = kept;
}

}  // namespace

QStringList DefaultSensorFileLines() {
    QStringList lines{kChannels};
    for (int i = 0; i < kSensorChannels; ++i) lines << QString::asprintf("%d\t%6.3f", 0, 1.0);
    lines << kSensorNum << QStringLiteral("1");
    return lines;
}

TSensorFileRead ParseSensorFileLines(QStringList lines) {
    TSensorFileRead r;
    RepairSections(lines);
    const qsizetype c = FindHeader(lines, kChannels);
    const qsizetype s = FindHeader(lines, kSensorNum);
    const qsizetype last = c < s ? s : lines.size();
    int channel = 0;
    for (qsizetype i = c + 1; i < last; ++i) {
        const QString& line = lines[i];
        if (channel >= kSensorChannels) {
            r.IgnoredLines << line;
            continue;
        }
        qsizetype end = 0;
        r.Data.Types[channel] = LeadingInt(line, &end);
        QString rest = line.mid(end + 1);
        rest.replace(QChar(','), QChar('.'));
        r.Data.Scales[channel] = LeadingReal(rest);
        ++channel;
    }
    r.Data.SetNumber = 1;
    if (s + 1 < lines.size()) {
        bool found = false;
        const int32_t n = LeadingInt(lines[s + 1], nullptr, &found);
        if (found)
            r.Data.SetNumber = n;
    }
    return r;
}

TSensorFileRead ReadSensorFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.exists()) {
        TSensorFileRead r = ParseSensorFileLines(DefaultSensorFileLines());
        r.Existed = false;
        return r;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw ESensorFileError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, f.errorString()).toStdString());
    const QString text = core::Decode8Bit(f.readAll());
    QStringList lines = text.split(QChar('\n'));
    for (QString& l : lines)
        if (l.endsWith(QChar('\r')))
            l.chop(1);
    TSensorFileRead r = ParseSensorFileLines(lines);
    r.Existed = true;
    for (const QString& l : r.IgnoredLines)
        core::DebugWriteLn(
            core::DebugFile(), 1,
            QStringLiteral("Sensor file \"%1\": channel line beyond the eighth ignored: %2").arg(fileName, l));
    return r;
}

QString FormatSensorScale(float scale) {
    if (!std::isfinite(scale) || scale == 0.0f)
        return QStringLiteral("0.00");
    if (scale > 1.0f && scale <= 1000.0f)
        return QString::asprintf("%.2f", static_cast<double>(scale));
    // "1.0E+00" with the exponent widened to three digits.
    QString t = QString::asprintf("%.1E", static_cast<double>(scale));
    const qsizetype e = t.indexOf(QChar('E'));
    QString digits = t.mid(e + 2);
    while (digits.size() < 3) digits.prepend(QChar('0'));
    return t.left(e + 2) + digits;
}

QStringList SensorFileLines(const TSensorFileData& data) {
    QStringList lines{kChannels};
    for (int i = 0; i < kSensorChannels; ++i)
        lines << QString::number(data.Types[i]) + QChar('\t') + FormatSensorScale(data.Scales[i]);
    lines << kSensorNum << QString::number(data.SetNumber);
    return lines;
}

void WriteSensorFile(const QString& fileName, const TSensorFileData& data) {
    QByteArray bytes;
    for (const QString& l : SensorFileLines(data)) bytes += core::Encode8Bit(l) + QByteArrayLiteral("\r\n");
    QString why;
    if (!platform::SaveWholeFile(fileName, bytes, &why))
        throw ESensorFileError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, why).toStdString());
}

int SensorFileRecorder(const QString& fileName) {
    QString name = QFileInfo(fileName).fileName();
    if (name.endsWith(QStringLiteral(".tmp"), Qt::CaseInsensitive))
        name.chop(4);
    if (name.compare(QStringLiteral("SENSOR.cfg"), Qt::CaseInsensitive) == 0)
        return 0;
    const int n = StrToDeviceNumber(name.mid(6, 5));
    return n < 0 || n > kMaxDeviceNumber ? -1 : n;
}

QString SensorFileName(int recorder) {
    const QString name = recorder == 0
                             ? QStringLiteral("sensor.cfg")
                             : QStringLiteral("sensor") + DeviceNumberToStr5(recorder) + QStringLiteral(".cfg");
    return name.toLower();
}

QString FindFileIgnoringCase(const QString& folder, const QString& name) {
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QChar('/')))
        dir += QChar('/');
    if (QFileInfo::exists(dir + name))
        return dir + name;
    const QStringList entries =
        QDir(dir.isEmpty() ? QStringLiteral(".") : dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + e;
    return dir + name;
}

bool EditSensorFile(const QString& fileName, const TSensorDialog& dialog) {
    TSensorFileRead r = ReadSensorFile(fileName);
    if (!dialog)
        return false;
    const int answer = dialog(SensorFileRecorder(fileName), kSensorChannels, r.Data);
    if (answer != 6 && answer != 10)
        return false;
    WriteSensorFile(fileName, r.Data);
    return true;
}

}  // namespace app
