#pragma once
// The arithmetic of the plot axes without their windows: tick placement, label texts,
// pixel <-> value conversion, pan and zoom, and the cap on the samples one box may show.
// Every division by a span, a length or a sample count is guarded here, so a degenerate
// range or a box of no size never yields an infinite or undefined result.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace graphs {

enum class TAxisKind { X, Y };

// Label kinds: 0 scale labels, 1 cursor read-outs (with unit), 2 tables and saved files.
constexpr int kLabelScale = 0;
constexpr int kLabelCursor = 1;
constexpr int kLabelTable = 2;

// The most samples one box draws.
constexpr int64_t kMaxVisibleSamples = int64_t{1} << 25;

// Min >= Max: Max := max(|Min|, |Max|) (1 when that is 0), Min := -Max. Non-finite bounds
// become (-1, 1) so no caller divides by an undefined span.
void FixRange(double& min, double& max);

// %15.10g for kind 2; otherwise the general format with precision 1 + trunc(lg|v|) + d
// (d = 3 for cursor read-outs, 1 otherwise), at least 1, and d digits.
QString FormatAxisNumber(int kind, double value);

// Ticks of a scale over [lo, hi] on an axis of length pixels with one label per density
// pixels (75 across, 20 down). Empty when the range is not finite.
struct TTicks {
    double first = 0, last = 0, step = 0;
    std::vector<double> Majors() const;  // first, first + step, ... while <= last
};
bool ComputeTicks(double lo, double hi, int length, int density, TTicks& ticks);

// The range model of one axis.
class TAxisModel {
public:
    using TLabelFormatter = std::function<QString(int kind, double value)>;
    // Samples that the first linked box shows for a visible range; set by the X axis's
    // window once a box is linked (the span cap needs it).
    using TVisibleCount = std::function<int64_t(double min, double max)>;

    TAxisModel(TAxisKind kind, double min, double max, QString unit);

    TAxisKind Kind() const { return kind_; }
    double FullMin() const { return fullMin_; }
    double FullMax() const { return fullMax_; }
    double VisibleMin() const { return zoomed_ ? visMin_ : fullMin_; }
    double VisibleMax() const { return zoomed_ ? visMax_ : fullMax_; }
    bool Zoomed() const { return zoomed_; }
    const QString& Unit() const { return unit_; }
    void SetUnit(const QString& unit) { unit_ = unit; }

    // The range setters; a degenerate or non-finite range is widened by FixRange first.
    void SetRange(double min, double max);
    void ResetZoom();
    void SetVisibleRange(double min, double max);
    // Mode 1 move, 0 zoom, by percent of the visible width; boxWidth is the first linked
    // box's width (the zoom of an X axis keeps the value under the cursor). True when the
    // range changed.
    bool PanZoom(double percent, int mode, int boxWidth);

    // X only.
    bool Reversed() const { return reversed_; }
    bool PeriodMode() const { return periodMode_; }
    const QString& PeriodUnit() const { return periodUnit_; }
    void SetMode(bool reversed, bool periodMode, const QString& periodUnit);

    void SetVisibleCount(TVisibleCount f) { visibleCount_ = std::move(f); ApplySpanCap(); }
    bool HasVisibleCount() const { return static_cast<bool>(visibleCount_); }

    // Cursor pixel along the axis.
    int CursorPos() const { return cursorPos_; }
    void SetCursorPos(int p) { cursorPos_ = p; }

    // Pixel conversions by the first linked box's size (boxLength <= 0: no box; 0 for X).
    // axisLength is the axis's own width, used for the mirror of a reversed X axis.
    double PixelToValue(int pixel, int boxLength, int axisLength) const;
    int ValueToPixel(double value, int boxLength, int axisLength) const;
    // The scale painting's conversion over the axis's own length.
    int ScalePixel(double value, int length) const;

    void SetLabelFormatter(TLabelFormatter f) { formatter_ = std::move(f); }
    bool HasLabelFormatter() const { return static_cast<bool>(formatter_); }
    // The label text: the formatter's, else the number (1/x in period mode, "INF" at 0)
    // and for kind 1 a blank and the unit.
    QString FormatValue(int kind, double value) const;

private:
    void ApplySpanCap();

    TAxisKind kind_;
    double fullMin_, fullMax_, visMin_, visMax_;
    bool zoomed_ = false;
    QString unit_;
    bool reversed_ = false, periodMode_ = false;
    QString periodUnit_;
    int cursorPos_ = 0;
    TLabelFormatter formatter_;
    TVisibleCount visibleCount_;
};

}  // namespace graphs
