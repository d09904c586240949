#pragma once
// The record viewer's rules without its windows: the blocks a long record is read in, the
// navigator strip's positions, and the texts and units of the Y axes.

#include <QString>

#include <cstdint>

namespace graphs {

// A record of n samples shown through blocks of at most m points.
struct TBlockGeometry {
    int64_t sampleCount = 0;
    int64_t blockLength = 0;
    int64_t positionCount = 1;
    // Position p starts at p x blockLength div 2; the last position ends at the record's
    // last sample, so no tail of the record is out of reach.
    int64_t BlockStart(int64_t position) const;
    bool MultiBlock() const { return positionCount > 1; }
};
// m < n: k = n div m + 1, blockLength = n div k, 2k - 1 positions; otherwise one position
// holding the whole record. m below 2 counts as 2.
TBlockGeometry ComputeBlockGeometry(int64_t n, int64_t m);

// The X range in seconds of the block at start; a rate that is no positive number counts 1.
void BlockTimeRange(int64_t start, int64_t length, double rate, double& min, double& max);

// Navigator strip of width w over count positions.
struct TNavigatorRect {
    int left = 0, right = 1;
};
TNavigatorRect NavigatorRect(int64_t position, int64_t count, int w);
// The position a click at x asks for, within [0, count - 1].
int64_t NavigatorTarget(int x, int64_t count, int w);
// The sample under x.
int64_t NavigatorSample(int x, int w, int64_t samples);
// Row of value v in a navigator picture of height h (range lo..hi, offset, scale s).
int NavigatorRow(double v, double lo, double hi, double offset, double s, int h);

// What the label formatter of a record channel's Y axis needs.
struct TYLabelEnv {
    bool sensorUnits = false;  // sensor units apply to this graph
    int sensorType = 0;        // 1 velocity, 2 acceleration
    int integration = 0;       // the record's processing count
    int fixedMult = 0;         // 0 by magnitude, 1 micro, 2 milli, 3 SI
};
// The text of value x of representation style for label kind (1: scaled number and unit).
QString FormatYLabel(int style, int kind, double x, const TYLabelEnv& env);
// The power rule of squared values without sensor units (µV² read as picowatts).
void FormatPowerValue(double magnitude, int fixedMult, double& value, QString& unit);

}  // namespace graphs
