#pragma once
// Physical units of displayed values. Values arrive in micro-units (microvolts, or
// micrometres, micrometres per second, ... for channels with sensors); the unit family comes
// from the sensor type and the record's integration count, the prefix from the fixed
// multiplier setting or, without one, from the value's magnitude.

#include <QString>

namespace graphs {

// sensorType: 1 velocity sensor, 2 acceleration sensor, else none. integration: the
// record's integration count. magnitude: the size that chooses the prefix when fixedMult is
// 0 (1 micro, 2 milli, 3 SI). value is scaled in place; unit receives the unit text in the
// current language.
void FormatPhysValue(int sensorType, int integration, double magnitude, int fixedMult, double& value,
                     QString& unit);

}  // namespace graphs
