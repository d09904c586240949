#include "graphs/phys_value.h"

#include "settings/names_texts.h"

#include <cmath>

namespace graphs {

namespace {

struct TFamily {
    app::TGlbText micro, milli, base;
};

constexpr TFamily kVolts{app::txtMicroVolt, app::txtMilliVolt, app::txtVolt};
constexpr TFamily kMetres{app::txtMicrometre, app::txtMillimetre, app::txtMetre};
constexpr TFamily kVelocity{app::txtMicrometrePerSec, app::txtMillimetrePerSec, app::txtMetrePerSec};
constexpr TFamily kAcceleration{app::txtMicrometrePerSec2, app::txtMillimetrePerSec2, app::txtMetrePerSec2};

// A velocity sensor integrated once shows displacement; differentiated (-1), acceleration.
TFamily FamilyOf(int sensorType, int integration) {
    if (sensorType == 1) {
        switch (integration) {
        case -1: return kAcceleration;
        case 0: return kVelocity;
        case 1: return kMetres;
        default: return kVolts;
        }
    }
    if (sensorType == 2) {
        switch (integration) {
        case 0: return kAcceleration;
        case 1: return kVelocity;
        case 2: return kMetres;
        default: return kVolts;
        }
    }
    return kVolts;
}

}  // namespace

void FormatPhysValue(int sensorType, int integration, double magnitude, int fixedMult, double& value,
                     QString& unit) {
    const TFamily f = FamilyOf(sensorType, integration);
    const double m = std::fabs(magnitude);
    int prefix = fixedMult;  // 1 micro, 2 milli, 3 base
    if (prefix < 1 || prefix > 3)
        prefix = m > 1e6 ? 3 : (m > 1e3 ? 2 : 1);
    switch (prefix) {
    case 3:
        value *= 1e-6;
        unit = app::GlbText(f.base);
        break;
    case 2:
        value *= 0.001;
        unit = app::GlbText(f.milli);
        break;
    default:
        unit = app::GlbText(f.micro);
        break;
    }
}

}  // namespace graphs
