#include "graphs/viewer_rules.h"

#include "graphs/axis_math.h"
#include "graphs/graph_styles.h"
#include "graphs/phys_value.h"
#include "settings/names_texts.h"

#include <algorithm>
#include <cmath>

namespace graphs {

int64_t TBlockGeometry::BlockStart(int64_t position) const {
    if (positionCount <= 1 || position <= 0) return 0;
    if (position >= positionCount - 1) return std::max<int64_t>(0, sampleCount - blockLength);
    return position * blockLength / 2;
}

TBlockGeometry ComputeBlockGeometry(int64_t n, int64_t m) {
    TBlockGeometry g;
    n = std::max<int64_t>(n, 0);
    m = std::max<int64_t>(m, 2);
    g.sampleCount = n;
    if (m < n) {
        const int64_t k = n / m + 1;
        g.blockLength = std::max<int64_t>(n / k, 1);
        g.positionCount = 2 * k - 1;
    } else {
        g.blockLength = n;
        g.positionCount = 1;
    }
    return g;
}

void BlockTimeRange(int64_t start, int64_t length, double rate, double& min, double& max) {
    if (!std::isfinite(rate) || !(rate > 0)) rate = 1;
    min = static_cast<double>(start) / rate;
    max = static_cast<double>(start + length) / rate;
}

TNavigatorRect NavigatorRect(int64_t position, int64_t count, int w) {
    TNavigatorRect r;
    if (w <= 0) return r;
    const double f = w * 0.5 / static_cast<double>(std::max<int64_t>(count, 1) / 2 + 1);
    r.left = std::min(static_cast<int>(std::nearbyint(static_cast<double>(position) * f)), w - 1);
    r.right = std::max(static_cast<int>(std::nearbyint(static_cast<double>(position + 2) * f)), r.left + 1);
    return r;
}

int64_t NavigatorTarget(int x, int64_t count, int w) {
    if (w <= 0 || count <= 1) return 0;
    const double step = static_cast<double>(w) / static_cast<double>(count / 2 + 1);
    const double t = std::nearbyint((x - std::nearbyint(step * 0.5)) / step * 2);
    if (!(t > 0)) return 0;
    return std::min<int64_t>(count - 1, static_cast<int64_t>(std::min(t, 9e18)));
}

int64_t NavigatorSample(int x, int w, int64_t samples) {
    if (w <= 0) return 0;
    const double s = static_cast<double>(x) / w * static_cast<double>(samples);
    return std::clamp<int64_t>(static_cast<int64_t>(s), 0, std::max<int64_t>(samples - 1, 0));
}

int NavigatorRow(double v, double lo, double hi, double offset, double s, int h) {
    if (!(hi > lo) || !(s != 0) || h <= 0) return 0;
    const double y = (hi / s - v - offset) * (h - 1) * s / (hi - lo);
    if (!std::isfinite(y)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(y, -1e6, 1e6)));
}

void FormatPowerValue(double magnitude, int fixedMult, double& value, QString& unit) {
    const double m = std::fabs(magnitude);
    switch (fixedMult) {
    case 1: value *= 1e-6; unit = app::GlbText(app::txtMicroWatt); return;
    case 2: value *= 1e-9; unit = app::GlbText(app::txtMilliWatt); return;
    case 3: value *= 1e-12; unit = app::GlbText(app::txtWatt); return;
    default: break;
    }
    if (m > 1e12) {
        value *= 1e-12;
        unit = app::GlbText(app::txtWatt);
    } else if (m > 1e9) {
        value *= 1e-9;
        unit = app::GlbText(app::txtMilliWatt);
    } else if (m > 1e6) {
        value *= 1e-6;
        unit = app::GlbText(app::txtMicroWatt);
    } else if (m > 1e3) {
        value *= 1e-3;
        unit = app::GlbText(app::txtNanoWatt);
    } else {
        unit = app::GlbText(app::txtPicoWatt);
    }
}

QString FormatYLabel(int style, int kind, double x, const TYLabelEnv& env) {
    if (kind != kLabelCursor) return FormatAxisNumber(kind, x);
    double v = x;
    QString unit;
    switch (style) {
    case gsReal:
    case gsImag:
    case gsAbs:
        FormatPhysValue(env.sensorUnits ? env.sensorType : 0, env.integration, std::fabs(x), env.fixedMult, v, unit);
        break;
    case gsAbsSqr:
        if (env.sensorUnits) {
            FormatPhysValue(env.sensorType, env.integration, std::fabs(x), env.fixedMult, v, unit);
            unit = QStringLiteral("SQR(%1)").arg(unit);
        } else {
            FormatPowerValue(x, env.fixedMult, v, unit);
        }
        break;
    case gsAbsDB: unit = QStringLiteral("dB"); break;
    case gsFaze: unit = QString(QChar(0xB0)); break;
    default: break;
    }
    return FormatAxisNumber(kind, v) + QLatin1Char(' ') + unit;
}

}  // namespace graphs
