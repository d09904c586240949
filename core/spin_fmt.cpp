#include "core/spin_fmt.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <string>
#include <vector>

namespace core {

namespace {

// snprintf of one double under the C locale of this thread only, so the separator is a
// point whatever the process's locale says.
std::string FormatC(const std::string& spec, double v) {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    const int n = std::snprintf(nullptr, 0, spec.c_str(), v);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::snprintf(buf.data(), buf.size(), spec.c_str(), v);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    if (c) {
        uselocale(old);
        freelocale(c);
    }
    return out;
}

}  // namespace

QChar LocaleDecimalSeparator() {
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QChar('.') : p.at(0);
}

std::optional<double> ParseUserFloat(const QString& text, bool removeBlanks) {
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        if (removeBlanks && c.isSpace())
            continue;
        if (c == QChar('.') || c == QChar(','))
            c = QChar('.');
        if (c.unicode() > 0x7F)
            return std::nullopt;
        s.push_back(static_cast<char>(c.unicode()));
    }
    size_t at = 0;
    if (!s.empty() && s[0] == '+')
        at = 1;
    // from_chars takes no "+" but would take "-" and also "nan" and "inf": those are refused
    // below, a second sign here.
    if (at < s.size() && (s[at] == '+' || (at == 1 && s[at] == '-')))
        return std::nullopt;
    double v = 0;
    const char* first = s.data() + at;
    const char* last = s.data() + s.size();
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<QString> FormatFloatPattern(const QString& pattern, double value, QChar decimalSeparator) {
    QString prefix, suffix, spec;
    bool found = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        QString& out = found ? suffix : prefix;
        if (c != QChar('%')) {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == QChar('%')) {
            out += QChar('%');
            ++i;
            continue;
        }
        if (found)
            return std::nullopt;
        qsizetype j = i + 1;
        while (j < pattern.size() && QStringLiteral("-+ #0").contains(pattern[j])) ++j;
        qsizetype digits = 0;
        while (j < pattern.size() && pattern[j].isDigit() && digits < 3) ++j, ++digits;
        if (j < pattern.size() && pattern[j] == QChar('.')) {
            ++j;
            digits = 0;
            while (j < pattern.size() && pattern[j].isDigit() && digits < 3) ++j, ++digits;
        }
        if (j >= pattern.size() || !QStringLiteral("fFeEgG").contains(pattern[j]))
            return std::nullopt;
        spec = pattern.mid(i, j - i + 1);
        found = true;
        i = j;
    }
    if (!found)
        return std::nullopt;
    QString number = QString::fromStdString(FormatC(spec.toStdString(), value));
    number.replace(QChar('.'), decimalSeparator);
    return prefix + number + suffix;
}

double TSpinEditFmtModel::ValueOf(const QString& text) const {
    return ParseUserFloat(text, true).value_or(MinValue);
}

double TSpinEditFmtModel::Clamp(double v) const {
    if (MinValue != MaxValue) {
        if (v < MinValue)
            return MinValue;
        if (v > MaxValue)
            return MaxValue;
    }
    return v;
}

QString TSpinEditFmtModel::Pattern() const {
    if (!FmtStr.isEmpty() && FormatFloatPattern(FmtStr, 0, sep_))
        return FmtStr;
    const QString n = QString::number(std::clamp(MaxLength, 0, 99));
    return QChar('%') + n + QChar('.') + n + QChar('f');
}

QString TSpinEditFmtModel::TextOf(double v) const {
    return FormatFloatPattern(Pattern(), Clamp(v), sep_).value_or(QString());
}

bool TSpinEditFmtModel::IsValidChar(QChar c) const {
    const char16_t u = c.unicode();
    if (!EditorEnabled)
        return u < 32 && u != 8 && u != 13;
    if (u < 32)
        return u != 13;
    return (u >= '0' && u <= '9') || u == '+' || u == '-' || c == sep_;
}

std::optional<QString> TSpinEditFmtModel::Step(const QString& text, bool up) const {
    if (ReadOnly)
        return std::nullopt;
    return TextOf(ValueOf(text) + (up ? Increment : -Increment));
}

}  // namespace core
