#pragma once
// The rules of the formatted spin edit without its widget: how its text reads as a number,
// how a number is clamped and written, which typed characters it takes and what its arrows
// do. Also the reading of a number the way operators type one, shared with the other
// number fields.

#include <QChar>
#include <QString>

#include <optional>

namespace core {

// The decimal separator of the user's locale (the point when the locale names none).
QChar LocaleDecimalSeparator();

// text as a finite number: every "." and "," counts as the decimal separator, a leading
// "+" or "-" is taken, an exponent too; blanks are removed first when removeBlanks is set.
// None for anything else, "nan" and "inf" included.
std::optional<double> ParseUserFloat(const QString& text, bool removeBlanks);

// A printf pattern for one floating-point argument ("%8.3f", "%g V", "%%%.1f"): its one
// conversion written with the given decimal separator, whatever the process's locale. None
// when the pattern is not exactly one floating-point conversion (with its flags, width and
// precision) among plain text and "%%".
std::optional<QString> FormatFloatPattern(const QString& pattern, double value, QChar decimalSeparator);

class TSpinEditFmtModel {
public:
    explicit TSpinEditFmtModel(QChar decimalSeparator = LocaleDecimalSeparator()) : sep_(decimalSeparator) {}

    double MinValue = 0;
    double MaxValue = 0;  // equal limits: no limits
    double Increment = 1.0;
    QString FmtStr;       // empty: "%<MaxLength>.<MaxLength>f"
    int MaxLength = 0;
    bool EditorEnabled = true;
    bool ReadOnly = false;

    QChar DecimalSeparator() const { return sep_; }
    // The number a text shows; MinValue when it is none.
    double ValueOf(const QString& text) const;
    double Clamp(double v) const;
    // The text for v: clamped, then formatted (the default pattern when FmtStr is not one
    // floating-point pattern).
    QString TextOf(double v) const;
    QString Pattern() const;

    // Whether a typed character is taken (digits, signs, the decimal separator, control
    // characters but Enter; with the editor disabled none of 32 and above, nor Backspace).
    bool IsValidChar(QChar c) const;
    // The arrows: the text after a step from text's value; none when read-only (beep).
    std::optional<QString> Step(const QString& text, bool up) const;

private:
    QChar sep_;
};

}  // namespace core
