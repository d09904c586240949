#include "records/header_text.h"

#include <cmath>
#include <string>

#include "core/codepage.h"
#include "gaugix/gaugix.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "records/record_texts.h"

namespace records {
namespace {

const QString kUnknown = QStringLiteral("???");
const QString kNone = QStringLiteral("-");
constexpr double kRadToDeg = 57.29577951308232;

// Numbers of the header texts take the configured decimal separator whatever the C locale.
QString Real(const char* fmt, double v) {
    QString s = QString::asprintf(fmt, v);
    const QChar sep = GetRecordFormats().DecimalSeparator;
    if (sep != QChar('.')) s.replace(QChar('.'), sep);
    return s;
}

QString Fmt(RecordText t, int v) { return QString::asprintf(RecordTexts().Utf8(t), v); }

QString CoordToStr(double radians, double limitDeg, RecordText positive, RecordText negative) {
    int sign, deg, min;
    double sec;
    if (!std::isfinite(radians) || std::fabs(radians) * kRadToDeg > limitDeg) return kUnknown;
    if (!RadToDegMinSec(radians, sign, deg, min, sec)) return kUnknown;
    return QString::asprintf("%3d", deg) + QChar(0x00B0) + QString::asprintf("%2d", min) + QChar('`') +
           Real("%5.3f", sec) + QStringLiteral("`` ") + RecordTextOf(sign > 0 ? positive : negative);
}

bool UsableScale(float k) { return std::isfinite(k) && k != 0.0f; }

}  // namespace

QString RecordKindToStr(uint32_t kind) {
    switch (kind & 0xFFFF) {
        case 0: return RecordTextOf(txKindDetection);
        case 1: return RecordTextOf(txKindForced);
        case 2: return RecordTextOf(txKindCalibration);
        default: return RecordTextOf(txKindUnknown);
    }
}

QString ProcessingToStr(int n) {
    if (n > 0) return Fmt(txIntegration, n);
    if (n < 0) return Fmt(txDifferentiation, -n);
    return RecordTextOf(txOff);
}

QString SensorTypeToStr(int type) {
    const RecordText t = type == 1 ? txSensorVelocity : type == 2 ? txSensorAcceleration : txSensorUnknown;
    return RecordTextOf(txSensorCaption) + QStringLiteral(": ") + RecordTextOf(t);
}

QString AttAliasToLabel(int code) {
    double factor = 1.0;
    const bool known = QDBAttAlias2Real(code, &factor) != 0;
    const RecordText word = !known ? txUnknownGain : factor >= 1.0 ? txAmplification : txAttenuation;
    return RecordTextOf(word) + QChar(' ') + Real("%4.0f", factor);
}

QString AttAliasToStr(int code) {
    double factor = 1.0;
    QDBAttAlias2Real(code, &factor);
    return Real("%4.0f", factor);
}

bool RadToDegMinSec(double radians, int& sign, int& deg, int& min, double& sec) {
    sign = radians >= 0 ? 1 : -1;
    deg = min = 0;
    sec = 0;
    if (!std::isfinite(radians)) return false;
    const double a = std::fabs(radians) * kRadToDeg;
    if (a > 360.0) return false;
    deg = static_cast<int>(a);
    const double m = (a - deg) * 60.0;
    min = static_cast<int>(m);
    // Rounded to what the text shows before the carry, so 59.9996 s never reads "60.000".
    sec = std::round((m - min) * 60.0 * 1000.0) / 1000.0;
    if (sec >= 60.0) {
        sec -= 60.0;
        ++min;
    }
    if (min >= 60) {
        min -= 60;
        ++deg;
    }
    return true;
}

QString LatitudeToStr(double radians) { return CoordToStr(radians, 90.0, txNorth, txSouth); }
QString LongitudeToStr(double radians) { return CoordToStr(radians, 360.0, txEast, txWest); }

void HeaderToShortStrings(const TQDBHeader& h, QStringList* lines, bool fractionIs1024) {
    if (!lines) return;
    lines->clear();
    try {
        lines->append(DateTimeToText(HeaderTimeToDateTime(h.StartTime, 0, fractionIs1024)));
    } catch (const EConvertError&) {
        lines->append(kUnknown);
    }
    lines->append(QString::number(h.Length));
}

void HeaderToStrings(const TQDBHeader& h, QStringList* lines, bool fractionIs1024, bool showPointCode) {
    if (!lines) return;
    lines->clear();
    QStringList& L = *lines;
    std::string idText;
    int major = 1, minor = 0;
    GetHeaderVersion(idText, h, major, minor);
    const bool above54 = VersionAbove(major, minor, 5, 4);
    const bool above55 = VersionAbove(major, minor, 5, 5);
    const bool above56 = VersionAbove(major, minor, 5, 6);
    const uint16_t mask = above55 ? h.ChannelMask : 0;
    const int count = h.ChannelCount;

    L << core::Decode8Bit(idText);                                                     // 1
    L << (h.StationNum == 0 ? kUnknown : DeviceNumberText(h.StationNum));              // 2
    L << QString::number(h.ProfileNum) << QString::number(h.PointNum) << QString::number(h.ExplPointNum);
    try {                                                                              // 6, 7
        const TDateTime dt = HeaderTimeToDateTime(h.StartTime, 0, fractionIs1024);
        L << DateTimeToDateText(dt) << DateTimeToTimeText(dt, false);
    } catch (const EConvertError&) {
        L << kUnknown << kUnknown;
    }
    L << Real("%6.5g", QDBRealDiscrFreq(h.DiscrFreq)).trimmed();                       // 8
    if (above56)                                                                       // 9, 10
        L << kNone << kNone;
    else
        L << AttAliasToLabel(h.Att) << AttAliasToLabel(h.Mul);

    // 11: each listed number is followed by ", " and the last two characters then give way
    // to ")"; with no channel listed that takes " (" itself, as the files always had it.
    QString channels = QString::number(count) + QStringLiteral(" (");
    int listed = 0;
    for (int ch = 0; ch < static_cast<int>(kMaxChannels) && listed < count; ++ch)
        if (!(mask & (1u << ch))) {
            channels += QString::number(ch + 1) + QStringLiteral(", ");
            ++listed;
        }
    channels.chop(2);
    L << channels + QChar(')');

    L << QString::number(h.Length);                                                    // 12
    L << (h.DataType > 3 ? kUnknown : QString::number(h.DataType));                    // 13
    L << RecordKindToStr(h.RecordKind);                                                // 14
    L << ProcessingToStr(h.Processing);                                                // 15
    L << (h.DataType == 3 ? QString::number(h.ScaleExp) : QStringLiteral(" "));        // 16
    L << QString::asprintf("%4.4x", h.TFInterval);                                     // 17
    L << (above54 ? LatitudeToStr(h.Latitude) : kUnknown);                             // 18
    L << (above54 ? LongitudeToStr(h.Longitude) : kUnknown);                           // 19
    L << (above55 && std::isfinite(h.Altitude) ? Real("%6.2f", h.Altitude) : kUnknown);  // 20
    if (above54 || showPointCode) {                                                    // 21
        size_t n = 0;
        while (n < h.PointCode.size() && h.PointCode[n] != 0) ++n;
        L << core::Decode8Bit(std::string_view(h.PointCode.data(), n));
    } else {
        L << QString();
    }

    int shown = 0;                                                                     // 22 to 29
    for (int ch = 0; ch < static_cast<int>(kMaxChannels); ++ch) {
        if (above56 && !(mask & (1u << ch)) && shown < count) {
            ++shown;
            L << ChannelName(ch) + QStringLiteral(", ") + AttAliasToLabel(h.ChannelAtt[ch]);
        } else {
            L << kNone;
        }
    }

    if (h.SenWord == 0 && (h.SenType == 1 || h.SenType == 2) && UsableScale(h.SenScale))  // 30
        L << SensorTypeToStr(h.SenType) + Real(", k=%.3f", h.SenScale);
    else
        L << kNone;

    int32_t types[kMaxChannels] = {};                                                  // 31 to 38
    if (h.SenWord != 0) QDBSenWordToArray(h.SenType, h.SenWord, types);
    shown = 0;
    for (int ch = 0; ch < static_cast<int>(kMaxChannels); ++ch) {
        bool eligible;
        if (above56) {
            eligible = !(mask & (1u << ch)) && shown < count;
            if (eligible) ++shown;
        } else {
            eligible = ch < count;
        }
        const int t = types[ch];
        if (h.SenWord != 0 && eligible && (t == 1 || t == 2) && UsableScale(h.SenScales[ch]))
            L << ChannelName(ch) + QStringLiteral(", ") + SensorTypeToStr(t) + Real(", k=%.3f", h.SenScales[ch]);
        else
            L << kNone;
    }

    L << QString::number(h.Reserved164);                                               // 39
}

}  // namespace records
