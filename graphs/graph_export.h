#pragma once
// The table of a graph window and what is made of it without a window: the cell texts, the
// tab-separated copy, the ".dat" file (code page 1251), the statistics of a graph and the
// total power.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "core/arr_classes.h"

namespace graphs {

// What the table shows: column -2 the sample number, -1 the X value, 0.. the graphs.
class TGraphTableSource {
public:
    virtual ~TGraphTableSource() = default;
    virtual int GraphCount() const = 0;
    virtual int64_t SampleCount(int graph) const = 0;
    virtual QString ColumnTitle(int column) const = 0;
    // Kind 2 texts of the X value and of a graph's value at sample row; callers keep row
    // below the graph's count.
    virtual QString XText(int64_t row) const = 0;
    virtual QString ValueText(int graph, int64_t row) const = 0;
};

int64_t TableRowCount(const TGraphTableSource& s);  // the largest sample count
// Grid cell (col, row): row 0 titles, column 0 the number, 1 the X value, c >= 2 graph c - 2.
QString TableCellText(const TGraphTableSource& s, int col, int64_t row);
// Grid rows top..min(bottom, last row), every cell of columns 0..lastCol joined by tabs,
// each row ended by CR LF.
QString TableCopyText(const TGraphTableSource& s, int64_t top, int64_t bottom, int lastCol);
// The ".dat" text of samples [first, last): a header line, then "%d\t%s" and "\t%s" per
// graph; CR LF line ends, code page 1251.
QByteArray DatFileBytes(const TGraphTableSource& s, int64_t first, int64_t last);
// Written to a new or truncated file; false and error set when the file cannot be written.
bool SaveDatFile(const QString& path, const TGraphTableSource& s, int64_t first, int64_t last, QString* error);

// The index range [first, last] of the visible part of an X axis over n samples, clamped.
void VisibleSampleSpan(double visMin, double visMax, double fullMin, double fullMax, int64_t n, int64_t& first,
                       int64_t& last);
// Standard deviation (divisor m - 1) of values[first..last] in a representation; false
// when fewer than two finite values.
bool RangeRms(const core::TArray& data, int style, double reference, int64_t first, int64_t last, double& rms);

// "Total power" then one line "%s: %6.5g" per graph (title, sum of squares).
QString TotalPowerText(const QString& heading, const QStringList& titles, const QList<double>& sums);

}  // namespace graphs
