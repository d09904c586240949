// The table, the tab-separated copy, the ".dat" file, statistics and total power.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include "core/codepage.h"
#include "graphs/graph_export.h"
#include "graphs/graph_styles.h"

using namespace graphs;

namespace {

// Two graphs of three samples with fixed texts, as a graph window's table shows them.
struct TwoGraphs : TGraphTableSource {
    int GraphCount() const override { return 2; }
    int64_t SampleCount(int) const override { return 3; }
    QString ColumnTitle(int c) const override {
        switch (c) {
        case -2: return QStringLiteral("Number");
        case -1: return QString::fromUtf8("Values \u0425, sec");
        case 0: return QString::fromUtf8("\u041a\u0430\u043d\u0430\u043b 1, microV (RE:)");
        default: return QStringLiteral("Channel 3, microV (RE:)");
        }
    }
    QString XText(int64_t row) const override { return QString::asprintf("%15.10g", row * 0.01); }
    QString ValueText(int g, int64_t row) const override { return QString::asprintf("%15.10g", (g + 1) * (row + 0.5)); }
};

QByteArray Golden(const char* name) {
    QFile f(QString::fromLocal8Bit(std::getenv("ZELVO_SOURCE_DIR")) + QStringLiteral("/tests/graphs/golden/") +
            QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

}  // namespace

TEST(Dat, GoldenFileInCodePage1251) {
    TwoGraphs s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.dat"));
    QString error;
    ASSERT_TRUE(SaveDatFile(path, s, 0, 3, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, Golden("two_graphs.dat"));
    // A header and one line per sample, four tab-separated fields each.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 5);  // the last is empty after the final CR LF
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_EQ(lines[i].count('\t'), 3);
    }
    EXPECT_TRUE(lines[1].startsWith("0\t"));
    EXPECT_TRUE(lines[3].startsWith("2\t"));
    // The visible variant: only sample 1.
    EXPECT_EQ(DatFileBytes(s, 1, 2).split('\n').size(), 3);
    EXPECT_FALSE(SaveDatFile(dir.filePath(QStringLiteral("no/such/folder/g.dat")), s, 0, 3, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Table, CellsAndCopy) {
    TwoGraphs s;
    EXPECT_EQ(TableRowCount(s), 3);
    EXPECT_EQ(TableCellText(s, 0, 0), QStringLiteral("Number"));
    EXPECT_EQ(TableCellText(s, 3, 0), QStringLiteral("Channel 3, microV (RE:)"));
    EXPECT_EQ(TableCellText(s, 0, 3), QStringLiteral("2"));
    EXPECT_EQ(TableCellText(s, 3, 1), QStringLiteral("              1"));
    EXPECT_TRUE(TableCellText(s, 4, 1).isEmpty());
    EXPECT_TRUE(TableCellText(s, 2, 4).isEmpty());
    // A selection whose bottom lies beyond the last row copies up to the last row.
    const QString text = TableCopyText(s, 2, 99, 1);
    EXPECT_EQ(text, QStringLiteral("1\t           0.01\r\n2\t           0.02\r\n"));
}

TEST(Stats, RmsAndTotalPower) {
    core::TArr_r_d a(7);
    const double v[] = {9, 1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 7; ++i) a.SetRe(i, v[i]);
    double rms = 0;
    ASSERT_TRUE(RangeRms(a, gsReal, 0, 1, 5, rms));
    EXPECT_NEAR(rms, std::sqrt(10.0 / 4), 1e-12);
    EXPECT_FALSE(RangeRms(a, gsReal, 0, 3, 3, rms));  // one value: no deviation
    core::TArr_r_d p(3);
    for (int i = 0; i < 3; ++i) p.SetRe(i, i + 1);
    EXPECT_EQ(TotalPowerText(QStringLiteral("Total power"), {QStringLiteral("Graph 0")}, {p.SumSquares(0, 3)}),
              QStringLiteral("Total power\nGraph 0:     14"));
    int64_t first, last;
    VisibleSampleSpan(2.5, 7.5, 0, 10, 100, first, last);
    EXPECT_EQ(first, 25);
    EXPECT_EQ(last, 75);
    VisibleSampleSpan(-5, 50, 0, 10, 100, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 99);
    VisibleSampleSpan(0, 1, 3, 3, 100, first, last);  // no width: everything
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 99);
}
