#pragma once
// The header's text form: one line per field, shown beside the captions of the header grids
// and written into DAT files. It never throws: what cannot be shown reads "???", what the
// header's version or layout does not have reads "-".

#include <QString>
#include <QStringList>

#include <cstdint>

#include "records/qdb_header.h"

namespace records {

constexpr int kHeaderTextLines = 39;

QString RecordKindToStr(uint32_t kind);
QString ProcessingToStr(int n);
QString SensorTypeToStr(int type);
// "%s %4.0f": the gain word and the factor.
QString AttAliasToLabel(int code);
QString AttAliasToStr(int code);

// Sign +1 or -1 and degrees, minutes and seconds (rounded to 0.001 s before the carry) of
// |radians|. False for a value that is not finite or lies beyond 360 degrees.
bool RadToDegMinSec(double radians, int& sign, int& deg, int& min, double& sec);
// The coordinate line of the text form; "???" for a value without text.
QString LatitudeToStr(double radians);
QString LongitudeToStr(double radians);

// Two lines: the start time and the sample count. Nothing happens when lines is null.
void HeaderToShortStrings(const TQDBHeader& h, QStringList* lines, bool fractionIs1024);
// The 39 lines of the text form. Nothing happens when lines is null.
void HeaderToStrings(const TQDBHeader& h, QStringList* lines, bool fractionIs1024, bool showPointCode);

}  // namespace records
