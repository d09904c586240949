#pragma once
// The picture of one graph box as drawing primitives, without a canvas: the box's
// coordinates, its visible index range, and the strokes of each line style.
//
// A long trace is drawn per pixel column: the samples of one column are one stroke from
// their smallest to their largest pixel row, joined to the neighbouring columns by the
// lines between their last and first samples. That is the very picture of the full
// polyline at that width, for one pass over the visible samples at most; the per-block
// extremes of TBlockSummary make it a pass over the columns for the line styles.

#include <cstdint>
#include <vector>

#include "core/arr_classes.h"

namespace graphs {

// Line styles: 0 lines, 1 vertical lines, 2 points, 3 circles, 4 squares, 5 crosses.
constexpr int kLineStyleCount = 6;

struct TPlotFrame {
    double xlo = 0, xhi = 1, ylo = 0, yhi = 1;  // visible ranges of the axes
    double xFullMin = 0, xFullMax = 1;          // full range of the X axis
    int width = 0, height = 0;                  // the box
    bool reversed = false;
    int style = 0;  // representation
    double reference = 0;
    const core::TArray* data = nullptr;
    const core::TArray* xData = nullptr;  // optional X values (real parts)
};

// Derived coordinates; valid is false for a box of no size, a missing array or a span that
// is zero or not finite, and then nothing is painted.
struct TPlotCoords {
    bool valid = false;
    double sx = 0, sy = 0, xStep = 0;
    int64_t count = 0, first = 0, last = 0;  // visible samples [first, last)
    int baseline = 0;
};
TPlotCoords MakeCoords(const TPlotFrame& f);

// The box's visible index range for (min, max) of the X axis (both with and without X data).
void VisibleIndexRange(const TPlotFrame& f, double min, double max, int64_t& first, int64_t& last);

// Pixel of sample i (x before and after the mirror of a reversed axis) and of a value.
double XValue(const TPlotFrame& f, const TPlotCoords& c, int64_t i);
int SampleColumn(const TPlotFrame& f, const TPlotCoords& c, int64_t i);  // unmirrored
int ValueRow(const TPlotFrame& f, const TPlotCoords& c, double v);

// Extremes of the values of one representation per block of samples, built in one pass and
// kept while the data and the representation stay. The pass runs when the first picture
// asks for them, so that a first picture in marks takes their rows in the same pass.
class TBlockSummary {
public:
    static constexpr int64_t kBlock = 256;
    static constexpr int64_t kPiece = 32;  // the extremes of plain arrays also per piece
    // Takes the array; the pass over it comes with the first use.
    void Build(const core::TArray* data, int style, double reference);
    bool Matches(const core::TArray* data, int style, double reference, uint64_t generation) const;
    void SetGeneration(uint64_t g) { generation_ = g; }
    // Extremes of the finite values over [first, last); false when there is none.
    bool MinMax(const core::TArray& data, int64_t first, int64_t last, double& lo, double& hi) const;
    // Extremes of block k (samples k x kBlock ..); false when it holds no finite value.
    bool BlockMinMax(int64_t block, double& lo, double& hi) const;
    void Clear() {
        data_ = nullptr;
        count_ = 0;
        built_ = false;
        mins_.clear();
        maxs_.clear();
        pieceMins_.clear();
        pieceMaxs_.clear();
        ResetRows();
    }

    // The mark rows taken by the samples of block k at the vertical scale (yhi, sy) of a box
    // of `rows` mark rows, as a bit set: bit y + 4 for row y in [-3, rows - 4], bits 0 and
    // rows + 1 for what lies beyond. Built on first use and kept while the data, the
    // representation and that scale stay, so a redraw after a pan, an X zoom or a change of
    // width reads no sample again. Null for a block outside the data, or when the sets
    // would take more than kRowCacheBytes (the caller then reads the samples).
    static constexpr size_t kRowCacheBytes = size_t{64} << 20;
    static int RowWords(int rows) { return (rows + 2 + 63) / 64; }
    const uint64_t* BlockRows(int64_t block, double yhi, double sy, int rows) const;
    // Builds the row sets of the blocks [first, last) not built yet at that scale ahead of a
    // picture, on a few threads when there are many of them (the first picture of a long
    // trace at a new vertical scale); otherwise BlockRows builds them one by one.
    void PrepareRows(int64_t first, int64_t last, double yhi, double sy, int rows) const;

private:
    // The row sets for that scale, started afresh when it changed; false when too large.
    bool RowsFor(double yhi, double sy, int rows) const;
    void BuildRows(int64_t block, int rows) const;
    int64_t Blocks() const { return (count_ + kBlock - 1) / kBlock; }
    // The pass over the samples: the extremes of every block and, with rows, the row sets
    // of the blocks [rowFirst, rowLast) at the current row scale; on a few threads.
    void BuildExtremes(bool withRows, int64_t rowFirst, int64_t rowLast, int rows) const;
    void EnsureExtremes() const {
        if (!built_ && data_) BuildExtremes(false, 0, 0, 0);
    }
    void ResetRows() const {
        rowBits_.clear();
        rowBuilt_.clear();
        rowRows_ = -1;
    }

    const core::TArray* data_ = nullptr;
    int style_ = -1;
    double reference_ = 0;
    uint64_t generation_ = 0;
    int64_t count_ = 0;
    // The extremes and the row sets: caches the const drawing fills (the box draws from one
    // thread; the threads of a pass each fill their own blocks).
    mutable bool built_ = false;
    mutable std::vector<double> mins_, maxs_;
    mutable std::vector<double> pieceMins_, pieceMaxs_;
    mutable std::vector<uint64_t> rowBits_;
    mutable std::vector<uint8_t> rowBuilt_;
    mutable double rowYhi_ = 0, rowSy_ = 0;
    mutable int rowRows_ = -1;
};

// Where the strokes go: a canvas in the windows, a recorder in the tests.
class TPlotSink {
public:
    virtual ~TPlotSink() = default;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    // style 2..5: the mark of that line style centred on (x, y).
    virtual void Mark(int lineStyle, int x, int y) = 0;
    // A filled polygon of four corners in the fill colour.
    virtual void Quad(const int (&x)[4], const int (&y)[4]) = 0;
};

// The full-quality picture: baseline, the curve in lineStyle and, with fill, the fill pass.
// summary may be null (then every visible sample is read). False when nothing was drawn.
bool DrawPlot(const TPlotFrame& f, int lineStyle, bool fill, const TBlockSummary* summary, TPlotSink& sink);
// The thinned picture while an axis is dragged.
bool DrawPlotFast(const TPlotFrame& f, TPlotSink& sink);
// Its step, in 64 bits: ((max(1, count div 65536)) * visible * 5) div width, at least 1.
int64_t FastStep(int64_t count, int64_t visible, int width);

}  // namespace graphs
