#include "graphs/graph_export.h"

#include "core/codepage.h"
#include "graphs/graph_styles.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace graphs {

int64_t TableRowCount(const TGraphTableSource& s) {
    int64_t n = 0;
    for (int g = 0; g < s.GraphCount(); ++g) n = std::max(n, s.SampleCount(g));
    return n;
}

QString TableCellText(const TGraphTableSource& s, int col, int64_t row) {
    if (col < 0 || row < 0) return QString();
    if (row == 0) return col - 2 < s.GraphCount() ? s.ColumnTitle(col - 2) : QString();
    const int64_t i = row - 1;
    if (col == 0) return QString::number(i);
    const int64_t first = s.GraphCount() > 0 ? s.SampleCount(0) : 0;
    if (col == 1) return i < first ? s.XText(i) : QString();
    const int g = col - 2;
    if (g >= s.GraphCount() || i >= s.SampleCount(g)) return QString();
    return s.ValueText(g, i);
}

QString TableCopyText(const TGraphTableSource& s, int64_t top, int64_t bottom, int lastCol) {
    QString out;
    const int64_t lastRow = TableRowCount(s);  // rows 0..count
    top = std::max<int64_t>(top, 0);
    bottom = std::min(bottom, lastRow);
    for (int64_t r = top; r <= bottom; ++r) {
        for (int c = 0; c <= lastCol; ++c) {
            if (c > 0) out += QLatin1Char('\t');
            out += TableCellText(s, c, r);
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

QByteArray DatFileBytes(const TGraphTableSource& s, int64_t first, int64_t last) {
    QString text = s.ColumnTitle(-2) + QLatin1Char('\t') + s.ColumnTitle(-1);
    for (int g = 0; g < s.GraphCount(); ++g) text += QLatin1Char('\t') + s.ColumnTitle(g);
    text += QStringLiteral("\r\n");
    QByteArray out = core::Encode8Bit(text);
    first = std::max<int64_t>(first, 0);
    last = std::min(last, s.GraphCount() > 0 ? s.SampleCount(0) : 0);
    for (int64_t i = first; i < last; ++i) {
        QString line = QString::number(i) + QLatin1Char('\t') + s.XText(i);
        for (int g = 0; g < s.GraphCount(); ++g)
            line += QLatin1Char('\t') + (i < s.SampleCount(g) ? s.ValueText(g, i) : QString());
        line += QStringLiteral("\r\n");
        out += core::Encode8Bit(line);
    }
    return out;
}

bool SaveDatFile(const QString& path, const TGraphTableSource& s, int64_t first, int64_t last, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = f.errorString();
        return false;
    }
    const QByteArray bytes = DatFileBytes(s, first, last);
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

void VisibleSampleSpan(double visMin, double visMax, double fullMin, double fullMax, int64_t n, int64_t& first,
                       int64_t& last) {
    first = 0;
    last = std::max<int64_t>(n - 1, 0);
    const double w = fullMax - fullMin;
    if (n <= 0 || !std::isfinite(w) || !(w > 0)) return;
    auto idx = [&](double v) {
        const double r = std::nearbyint((v - fullMin) * static_cast<double>(n) / w);
        if (!(r > 0)) return int64_t{0};
        return static_cast<int64_t>(std::min(r, static_cast<double>(n - 1)));
    };
    first = idx(visMin);
    last = idx(visMax);
}

bool RangeRms(const core::TArray& data, int style, double reference, int64_t first, int64_t last, double& rms) {
    const int64_t n = static_cast<int64_t>(data.GetCount());
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n - 1);
    double sum = 0;
    int64_t m = 0;
    for (int64_t i = first; i <= last; ++i) {
        const double v = StyleValue(data, style, static_cast<size_t>(i), reference);
        if (!std::isfinite(v)) continue;
        sum += v;
        ++m;
    }
    if (m < 2) return false;
    const double mean = sum / static_cast<double>(m);
    double q = 0;
    for (int64_t i = first; i <= last; ++i) {
        const double v = StyleValue(data, style, static_cast<size_t>(i), reference);
        if (std::isfinite(v)) q += (v - mean) * (v - mean);
    }
    rms = std::sqrt(q / static_cast<double>(m - 1));
    return std::isfinite(rms);
}

QString TotalPowerText(const QString& heading, const QStringList& titles, const QList<double>& sums) {
    QString t = heading;
    for (qsizetype i = 0; i < titles.size() && i < sums.size(); ++i)
        t += QLatin1Char('\n') + titles[i] + QString::asprintf(": %6.5g", sums[i]);
    return t;
}

}  // namespace graphs
