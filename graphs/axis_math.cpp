#include "graphs/axis_math.h"

#include "core/math_routines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graphs {

namespace {

// Pixels beyond this are far outside any box; clamping keeps the conversion to int defined.
constexpr double kPixelLimit = 1 << 22;

int ToPixel(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

}  // namespace

void FixRange(double& min, double& max) {
    if (!std::isfinite(min) || !std::isfinite(max)) {
        min = -1;
        max = 1;
        return;
    }
    if (min < max) return;
    max = std::max(std::fabs(min), std::fabs(max));
    if (max == 0) max = 1;
    min = -max;
}

QString FormatAxisNumber(int kind, double value) {
    if (kind == kLabelTable) return QString::asprintf("%15.10g", value);
    const int d = kind == kLabelCursor ? 3 : 1;
    int i = 1;
    if (value != 0 && std::isfinite(value)) i += static_cast<int>(std::trunc(std::log10(std::fabs(value))));
    // A double holds 17 significant digits; below 1 the format would show nothing useful.
    const int precision = std::clamp(i + d, 1, 17);
    return QString::asprintf("%.*g", precision, value);
}

std::vector<double> TTicks::Majors() const {
    std::vector<double> v;
    if (!(step > 0) || !std::isfinite(first) || !std::isfinite(last)) return v;
    const double n = std::floor((last - first) / step + 1e-9);
    if (!(n >= 0) || n > 10000) return v;
    for (int k = 0; k <= static_cast<int>(n); ++k) v.push_back(first + k * step);
    return v;
}

bool ComputeTicks(double lo, double hi, int length, int density, TTicks& t) {
    t = TTicks{};
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return false;
    double m;
    int eLo, eHi, e;
    core::SplitDecimal(lo, m, eLo);
    core::SplitDecimal(hi, m, eHi);
    if (eLo == eHi && core::Sign(lo) == core::Sign(hi)) {
        core::SplitDecimal(hi - lo, m, e);
    } else if (std::abs(eHi - eLo) > 2) {
        e = std::max(eLo, eHi) - 1;
    } else {
        e = eHi;
    }
    double s = std::pow(10.0, e - 1);
    if (!(s > 0) || !std::isfinite(s)) return false;
    double f = core::FloorToStep(lo, s), l = core::CeilToStep(hi, s);
    const double nf = std::nearbyint(std::fabs((l - f) / s));
    const int64_t mcount = std::max(1, density > 0 ? length / density : 1);
    if (!std::isfinite(nf)) return false;
    const int64_t n = static_cast<int64_t>(std::min(nf, 1e15));
    if (n > mcount) {
        s *= static_cast<double>(n / mcount);
        f = core::FloorToStep(lo, s);
        l = core::CeilToStep(hi, s);
    }
    if (!std::isfinite(f) || !std::isfinite(l) || !(s > 0)) return false;
    t.first = f;
    t.last = l;
    t.step = s;
    return true;
}

TAxisModel::TAxisModel(TAxisKind kind, double min, double max, QString unit) : kind_(kind), unit_(std::move(unit)) {
    FixRange(min, max);
    fullMin_ = visMin_ = min;
    fullMax_ = visMax_ = max;
}

void TAxisModel::SetRange(double min, double max) {
    FixRange(min, max);
    fullMin_ = min;
    fullMax_ = max;
    ResetZoom();
}

void TAxisModel::ResetZoom() {
    visMin_ = fullMin_;
    visMax_ = fullMax_;
    zoomed_ = false;
    ApplySpanCap();
}

void TAxisModel::SetVisibleRange(double min, double max) {
    FixRange(min, max);
    visMin_ = min;
    visMax_ = max;
    zoomed_ = true;
    ApplySpanCap();
}

void TAxisModel::ApplySpanCap() {
    if (kind_ != TAxisKind::X || !visibleCount_) return;
    const double min = VisibleMin(), max = VisibleMax();
    const int64_t n = visibleCount_(min, max);
    if (n > kMaxVisibleSamples) {
        visMin_ = min;
        visMax_ = min + (max - min) * static_cast<double>(kMaxVisibleSamples) / static_cast<double>(n);
        zoomed_ = true;
    }
}

void TAxisModel::SetMode(bool reversed, bool periodMode, const QString& periodUnit) {
    reversed_ = reversed;
    periodMode_ = periodMode;
    periodUnit_ = periodUnit;
}

bool TAxisModel::PanZoom(double percent, int mode, int boxWidth) {
    const double lo = VisibleMin(), hi = VisibleMax();
    const double u = (hi - lo) / 100;
    const double e = percent * u;
    double nlo = lo, nhi = hi;
    if (mode == 1) {
        nlo = lo + e;
        nhi = hi + e;
        if (kind_ == TAxisKind::X) {
            const double w = hi - lo;
            if (nlo < fullMin_) {
                nlo = fullMin_;
                nhi = fullMin_ + w;
            } else if (nhi > fullMax_) {
                nhi = fullMax_;
                nlo = fullMax_ - w;
            }
        }
    } else if (kind_ == TAxisKind::Y) {
        nlo = lo - e / 2;
        nhi = hi + e / 2;
        if (nhi - nlo <= u) return false;  // one percent or less is no width to show
    } else {
        double c = cursorPos_;
        if (reversed_) c = boxWidth - c;
        const double o = boxWidth > 0 ? std::clamp(c / boxWidth, 0.0, 1.0) : 0.5;
        nlo = lo - e * o;
        nhi = hi + e * (1 - o);
        if (nhi - nlo <= u) return false;  // one percent or less is no width to show
        if (nlo < fullMin_) nlo = lo;
        if (nhi > fullMax_) nhi = hi;
    }
    if (!std::isfinite(nlo) || !std::isfinite(nhi) || !(nhi > nlo)) return false;
    if (nlo == lo && nhi == hi) return false;
    visMin_ = nlo;
    visMax_ = nhi;
    zoomed_ = true;
    ApplySpanCap();
    return true;
}

double TAxisModel::PixelToValue(int pixel, int boxLength, int axisLength) const {
    const double lo = VisibleMin(), hi = VisibleMax();
    if (kind_ == TAxisKind::X) {
        if (boxLength <= 0) return 0;
        double p = pixel;
        if (reversed_) p = axisLength - p;
        return lo + (hi - lo) / boxLength * p;
    }
    if (boxLength <= 0) return hi;
    return hi + (lo - hi) / boxLength * pixel;
}

int TAxisModel::ValueToPixel(double value, int boxLength, int axisLength) const {
    const double lo = VisibleMin(), hi = VisibleMax();
    if (boxLength <= 0 || !(hi > lo)) return 0;
    if (kind_ == TAxisKind::X) {
        const int x = ToPixel((value - lo) / (hi - lo) * boxLength);
        return reversed_ ? axisLength - x : x;
    }
    return ToPixel((value - hi) / (lo - hi) * boxLength);
}

int TAxisModel::ScalePixel(double value, int length) const {
    const double lo = VisibleMin(), hi = VisibleMax();
    if (!(hi > lo)) return 0;
    if (kind_ == TAxisKind::X) {
        const int x = ToPixel((value - lo) * length / (hi - lo));
        return reversed_ ? length - x : x;
    }
    return ToPixel((hi - value) * length / (hi - lo));
}

QString TAxisModel::FormatValue(int kind, double value) const {
    if (formatter_) return formatter_(kind, value);
    QString text, unit;
    if (kind_ == TAxisKind::X && periodMode_) {
        text = value != 0 ? FormatAxisNumber(kind, 1 / value) : QStringLiteral("INF");
        unit = periodUnit_;
    } else {
        text = FormatAxisNumber(kind, value);
        unit = unit_;
    }
    if (kind == kLabelCursor) text += QLatin1Char(' ') + unit;
    return text;
}

}  // namespace graphs
