#include "graphs/graph_styles.h"

#include "graphs/axis_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graphs {

double StyleValue(const core::TArray& a, int style, size_t i, double reference) {
    switch (style) {
    case gsReal: return a.GetRe(i);
    case gsImag: return a.GetIm(i);
    case gsAbs: return a.GetAbs(i);
    case gsAbsSqr: return a.GetAbsSqr(i);
    case gsAbsDB: return a.GetAbsDB(i) - reference;
    case gsFaze: return a.GetPhase(i) * kRadToDeg;
    case gsRe_Im: return 20 * std::log10(std::max(a.GetReImRatio(i), kMinPositive));
    default: return 0;
    }
}

QString StyleLabel(int style) {
    switch (style) {
    case gsReal: return QStringLiteral("RE:");
    case gsImag: return QStringLiteral("IM:");
    case gsAbs: return QStringLiteral("|Z|:");
    case gsAbsSqr: return QStringLiteral("Z\u2022Z:");
    case gsAbsDB: return QStringLiteral("20\u2022lg|Z|:");
    case gsFaze: return QStringLiteral("Phaze:");
    case gsRe_Im: return QStringLiteral("RE/IM:");
    default: return QString();
    }
}

bool StylesCompatible(int a, int b) {
    if (a == b) return true;
    auto linear = [](int s) { return s == gsReal || s == gsImag || s == gsAbs; };
    return linear(a) && linear(b);
}

namespace {

template <class T>
void RealStats(const T* p, int64_t first, int64_t last, TRangeStats& r) {
    double lo = kEmptyRange, hi = -kEmptyRange, alo = kEmptyRange;
    for (int64_t i = first; i < last; ++i) {
        const double v = p[i];
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        alo = std::min(alo, std::fabs(v));
    }
    r.minRe = lo;
    r.maxRe = hi;
    if (lo > hi) {
        r.empty = true;
        r.minIm = r.minAbs = kEmptyRange;
        r.maxIm = r.maxAbs = -kEmptyRange;
        return;
    }
    r.minIm = r.maxIm = 0;
    r.maxAbs = std::max(std::fabs(lo), std::fabs(hi));
    r.minAbs = alo;
}

}  // namespace

TRangeStats RangeStats(const core::TArray* data, int64_t first, int64_t last) {
    TRangeStats r;
    if (!data) {
        r.minRe = r.minIm = -1;
        r.maxRe = r.maxIm = 1;
        r.minAbs = 0;
        r.maxAbs = 1;
        return r;
    }
    if (last < first) std::swap(first, last);
    const int64_t n = static_cast<int64_t>(data->GetCount());
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n);
    if (const double* d = data->ElementsAs<double>()) {
        RealStats(d, first, last, r);
        return r;
    }
    if (const float* f = data->ElementsAs<float>()) {
        RealStats(f, first, last, r);
        return r;
    }
    r.minRe = r.minIm = r.minAbs = kEmptyRange;
    r.maxRe = r.maxIm = r.maxAbs = -kEmptyRange;
    bool any = false;
    for (int64_t i = first; i < last; ++i) {
        const double re = data->GetRe(static_cast<size_t>(i)), im = data->GetIm(static_cast<size_t>(i));
        if (!std::isfinite(re) || !std::isfinite(im)) continue;
        const double a = data->GetAbs(static_cast<size_t>(i));
        any = true;
        r.minRe = std::min(r.minRe, re);
        r.maxRe = std::max(r.maxRe, re);
        r.minIm = std::min(r.minIm, im);
        r.maxIm = std::max(r.maxIm, im);
        r.minAbs = std::min(r.minAbs, a);
        r.maxAbs = std::max(r.maxAbs, a);
    }
    r.empty = !any;
    return r;
}

namespace {

double Db20(double x) { return 20 * std::log10(std::max(x, kMinPositive)); }

double RatioTop(const TRangeStats& s) {
    if (!(s.minAbs > 0)) return 0;
    return Db20(std::fabs(s.maxAbs / s.minAbs));
}

}  // namespace

bool StyleRange(const core::TArray* data, int style, int64_t first, int64_t last, double reference, double& min,
                double& max) {
    if (!data) {
        min = -1;
        max = 1;
        return true;
    }
    if (style == gsFaze) {
        min = -180;
        max = 180;
        return true;
    }
    const TRangeStats s = RangeStats(data, first, last);
    if (s.empty) return false;
    double lo = 0, hi = 0;
    switch (style) {
    case gsReal: lo = s.minRe; hi = s.maxRe; break;
    case gsImag: lo = s.minIm; hi = s.maxIm; break;
    case gsAbs: lo = s.minAbs; hi = s.maxAbs; break;
    case gsAbsSqr: lo = s.minAbs * s.minAbs; hi = s.maxAbs * s.maxAbs; break;
    case gsAbsDB: lo = Db20(s.minAbs) - reference; hi = Db20(s.maxAbs) - reference; break;
    case gsRe_Im: hi = RatioTop(s); lo = hi - 120; break;
    default: lo = -1; hi = 1;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    min = lo;
    max = hi;
    return true;
}

void InitialStyleRange(const core::TArray* data, int style, double reference, double& min, double& max) {
    min = -1;
    max = 1;
    if (!data) return;
    const TRangeStats s = RangeStats(data, 0, static_cast<int64_t>(data->GetCount()));
    const double m = s.empty ? 1 : s.maxAbs;
    switch (style) {
    case gsReal:
    case gsImag: min = -m; max = m; break;
    case gsAbs: min = 0; max = m; break;
    case gsAbsSqr: min = 0; max = m * m; break;
    case gsAbsDB: max = Db20(m) - reference; min = max - 120; break;
    case gsFaze: min = -180; max = 180; break;
    case gsRe_Im: max = s.empty ? 0 : RatioTop(s); min = max - 120; break;
    default: break;
    }
    if (!std::isfinite(min) || !std::isfinite(max)) {
        min = -1;
        max = 1;
    }
}

bool ReImRatioRange(const core::TArray* data, double& ratio) {
    if (!data || data->GetCount() == 0) return false;
    const double r = std::fabs(data->MaxRe() / data->MinIm());
    if (!std::isfinite(r)) return false;
    ratio = r;
    return true;
}

void SwitchStyleRange(int oldStyle, int newStyle, double reference, double& lo, double& hi,
                      const TStyleSwitchEnv& env) {
    auto root = [&] {
        FixRange(lo, hi);
        hi = std::sqrt(hi);
        lo = -hi;
    };
    auto square = [&] {
        lo = lo * lo;
        hi = hi * hi;
        FixRange(lo, hi);
    };
    // The reference is a level in dB: it shifts the exponent by /20 like the level itself.
    auto dbToSquare = [&] {
        const double m = std::pow(10.0, (hi + reference) / 20);
        hi = m * m;
        lo = -hi;
    };
    auto squareToDb = [&] {
        FixRange(lo, hi);
        double top = 10 * std::log10(std::max(hi, kMinPositive)) - reference;
        if (!(top > 0)) top = 0;
        hi = top;
        lo = top - 120;
    };
    auto data = [&] {
        double a, b;
        if (env.dataRange && env.dataRange(newStyle, a, b)) {
            lo = a;
            hi = b;
        }
    };
    if (newStyle == gsFaze) {
        lo = -180;
        hi = 180;
    } else if (newStyle == gsRe_Im) {
        double r = 0;
        if (env.ratio && env.ratio(r)) {
            lo = 0;
            hi = r;
        } else {
            lo = 0;
            hi = 1000;
        }
    } else if (oldStyle == gsFaze || oldStyle == gsRe_Im || oldStyle >= gsCount) {
        data();
    } else if (oldStyle == newStyle) {
    } else if (newStyle == gsReal || newStyle == gsImag || newStyle == gsAbs) {
        if (oldStyle == gsAbsSqr)
            root();
        else if (oldStyle == gsAbsDB) {
            dbToSquare();
            root();
        } else {
            FixRange(lo, hi);
        }
    } else if (newStyle == gsAbsSqr) {
        if (oldStyle == gsAbsDB)
            dbToSquare();
        else
            square();
    } else if (newStyle == gsAbsDB) {
        if (oldStyle != gsAbsSqr) square();
        squareToDb();
    }
    FixRange(lo, hi);
}

}  // namespace graphs
