#pragma once
// The rules of the scale, block, channel and go-to dialogs without their windows.

#include <QString>

#include <cstdint>

namespace graphs {

// The scale record of the graph windows.
struct TScaleRecord {
    double XMin = 0, XMax = 1, YMin = 0, YMax = 1;
    bool ReverseDirection = false;
    bool ReverseValues = false;
    uint8_t LineStyle = 0;
    uint8_t GraphType = 0;
    bool Fill = false;
    int32_t Colour = 0;
    int32_t Page = 0;  // 0 the scale page, 1 the view page
};

// A number field: a finite floating-point number ('.' or ',' as decimal separator);
// "nan", "inf" and the like are refused.
bool ParseFiniteNumber(const QString& text, double& value);

enum class TScaleError { None, BadNumber, WrongX, WrongY };
// OK of the scale dialog: all four texts must be numbers; on the scale page XMin > XMax
// and YMin > YMax are refused (equal limits are taken; the axis widens them when applied).
TScaleError ValidateScale(const QString& xMin, const QString& xMax, const QString& yMin, const QString& yMax, int page,
                          double out[4]);

// GraphType 0..6 as the dialog's graph-type item (RE, IM, Abs, Phaze, RE/IM) and magnitude
// item (-1 when the magnitude group is hidden), and back.
void GraphTypeToItems(int graphType, int& typeItem, int& absItem);
int ItemsToGraphType(int typeItem, int absItem);

// "%6.5g %s" of index x step.
QString BlockValueText(int64_t index, double step, const QString& unit);
bool BlockBoundsValid(int64_t start, int64_t stop);

// Channel selector: box k (0-based) is shown for k < count and checked when shown and its
// bit is set; OK rebuilds the mask from the checked boxes.
bool ChannelBoxVisible(int box, int channelCount);
bool ChannelBoxChecked(int box, int channelCount, uint8_t mask);

// Go-to text "dd.mm.yyyy hh:nn:ss.zzz" (any of . / - as date separator, '.' or ',' before
// the milliseconds) as a TDateTime; false when it names no moment.
bool ParseGoToText(const QString& text, double& dateTime);
QString GoToText(double dateTime);

}  // namespace graphs
