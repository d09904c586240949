#include "graphs/dialog_rules.h"

#include "records/qdb_time.h"

#include <QRegularExpression>

#include <cmath>

namespace graphs {

bool ParseFiniteNumber(const QString& text, double& value) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only digits, one sign, a decimal point and an exponent: no words such as nan or inf.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!re.match(t).hasMatch()) return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

TScaleError ValidateScale(const QString& xMin, const QString& xMax, const QString& yMin, const QString& yMax, int page,
                          double out[4]) {
    const QString* texts[4] = {&xMin, &xMax, &yMin, &yMax};
    for (int i = 0; i < 4; ++i)
        if (!ParseFiniteNumber(*texts[i], out[i])) return TScaleError::BadNumber;
    if (page == 0) {
        if (out[0] > out[1]) return TScaleError::WrongX;
        if (out[2] > out[3]) return TScaleError::WrongY;
    }
    return TScaleError::None;
}

void GraphTypeToItems(int graphType, int& typeItem, int& absItem) {
    absItem = -1;
    switch (graphType) {
    case 0: typeItem = 0; break;
    case 1: typeItem = 1; break;
    case 2:
    case 3:
    case 4:
        typeItem = 2;
        absItem = graphType - 2;
        break;
    case 5: typeItem = 3; break;
    case 6: typeItem = 4; break;
    default: typeItem = 0; break;
    }
}

int ItemsToGraphType(int typeItem, int absItem) {
    switch (typeItem) {
    case 1: return 1;
    case 2: return 2 + (absItem >= 0 && absItem <= 2 ? absItem : 0);
    case 3: return 5;
    case 4: return 6;
    default: return 0;
    }
}

QString BlockValueText(int64_t index, double step, const QString& unit) {
    return QString::asprintf("%6.5g ", static_cast<double>(index) * step) + unit;
}

bool BlockBoundsValid(int64_t start, int64_t stop) { return start < stop; }

bool ChannelBoxVisible(int box, int channelCount) { return box >= 0 && box < 8 && box < channelCount; }

bool ChannelBoxChecked(int box, int channelCount, uint8_t mask) {
    return ChannelBoxVisible(box, channelCount) && (mask >> box & 1) != 0;
}

bool ParseGoToText(const QString& text, double& dateTime) {
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,2})[./-](\\d{1,2})[./-](\\d{4})\\s+(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:[.,](\\d{1,3}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    QString msText = m.captured(7);
    while (!msText.isEmpty() && msText.size() < 3) msText += QLatin1Char('0');
    try {
        dateTime = records::EncodeDateTime(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt(),
                                           m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                                           msText.isEmpty() ? 0 : msText.toInt());
    } catch (const records::EConvertError&) {
        return false;
    }
    return true;
}

QString GoToText(double dateTime) {
    records::TDateTimeFields f;
    if (!records::DecodeDateTime(dateTime, f)) return QString();
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d.%03d", f.Day, f.Month, f.Year, f.Hour, f.Minute, f.Second,
                             f.Ms);
}

}  // namespace graphs
