#pragma once
// The axis panels and the graph box: thin widgets over the axis model and the stroke
// geometry. An axis holds the ranges and tells its linked boxes when to repaint; a box
// draws its array against its two axes into a cached picture.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/axis_math.h"
#include "graphs/plot_geometry.h"

namespace graphs {

class TGraphBox;

// Ownership: an axis and the boxes linked to it are siblings or cousins in the widget tree
// (a panel's Y axis and box, the form's X axis and every panel's box), and Qt frees siblings
// in the order they were made. Whichever goes first unlinks itself from the other: a box
// leaves its axes' lists, an axis tells its boxes that it is gone.

// Renders the full-quality picture of a frame into img (white, black strokes, the fill in
// fillColor); the picture the box caches. Nothing but white for a degenerate frame.
void RenderPlot(QImage& img, const TPlotFrame& f, int lineStyle, bool fill, QColor fillColor,
                const TBlockSummary* summary);

class TAxis : public QWidget {
    Q_OBJECT
public:
    TAxis(QWidget* owner, TAxisKind kind, double min, double max, const QString& unit);
    ~TAxis() override;

    TAxisModel& Model() { return model_; }
    const TAxisModel& Model() const { return model_; }
    double VisibleMin() const { return model_.VisibleMin(); }
    double VisibleMax() const { return model_.VisibleMax(); }

    void SetRange(bool notify, double min, double max);
    void ResetZoom(bool notify);
    void SetVisibleRange(bool notify, double min, double max);
    void PanZoom(double percent, int mode, bool notify);
    // Repaints the axis, raises the change event and, with redrawBoxes, redraws the boxes.
    void Redraw(bool redrawBoxes, bool clearCache);
    void SetDragging(bool final);
    void SetLabelFormatter(TAxisModel::TLabelFormatter f);
    QString CursorText() const;
    void ShowCursorAt(double value);
    virtual void AddGraphBox(TGraphBox* box);
    const std::vector<TGraphBox*>& Boxes() const { return boxes_; }
    void RemoveGraphBox(TGraphBox* box);

    // Final is true when a change is complete (not while a mouse button is held).
    std::function<void(TAxis*, bool final)> OnAxisChanged;
    bool Dragging() const { return dragging_; }

signals:
    // The cursor moved, the formatter changed or the boxes redrew: the form refreshes the
    // read-out of this axis.
    void NotifyForm(TAxis* axis);

protected:
    int BoxLength() const;  // the first linked box's width (X) or height (Y); 0 without one
    int AxisLength() const;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void DrawCursor(int pixel);

    TAxisModel model_;
    std::vector<TGraphBox*> boxes_;
    bool dragging_ = false;
    int dragAnchor_ = 0;
    bool cursorShown_ = false;
};

class TAxisX : public TAxis {
    Q_OBJECT
public:
    TAxisX(QWidget* owner, double min, double max, const QString& unit);
    void SetMode(bool reversed, bool periodMode, const QString& periodUnit, bool notify);
    void AddGraphBox(TGraphBox* box) override;
};

class TAxisY : public TAxis {
    Q_OBJECT
public:
    TAxisY(QWidget* owner, double min, double max, const QString& unit);
    // The first box's data range over [first, last) in its representation (widened by 1
    // when flat); false when there is none.
    bool DataRange(int64_t first, int64_t last, double& min, double& max) const;
    void FitToData(int64_t first, int64_t last, bool notify);
};

class TGraphBox : public QWidget {
    Q_OBJECT
public:
    // data and both axes must be given (std::invalid_argument naming the class otherwise).
    // The creator links the box to the axes.
    TGraphBox(QWidget* owner, const core::TArray* xData, core::TArray* data, double reference, TAxisX* axisX,
              TAxisY* axisY, int style, bool ownsData);
    ~TGraphBox() override;

    core::TArray* Data() const { return data_; }
    const core::TArray* XData() const { return xData_; }
    TAxisX* AxisX() const { return axisX_; }
    TAxisY* AxisY() const { return axisY_; }
    int Style() const { return style_; }
    int LineStyle() const { return lineStyle_; }
    bool Fill() const { return fill_; }
    QColor FillColor() const { return color_; }
    double Reference() const { return reference_; }
    bool Fast() const { return fast_; }
    bool OwnsData() const { return ownsData_; }

    TPlotFrame Frame() const;
    double XValue(int64_t i) const;
    QString XText(int64_t i, int kind) const;
    QString YText(int64_t i, int kind) const;
    void VisibleIndexRange(int64_t& first, int64_t& last, double min, double max) const;
    bool DataRange(int style, double& min, double& max) const;

    void SetStyle(int style, int lineStyle, bool fill, QColor colour, bool redraw);
    void SetRepresentation(int style);
    void SetReference(bool notify, double reference);
    void SetFast(bool fast);
    void Redraw(bool clearCache);
    // The array's values changed (a new block, a filter): the column summary is rebuilt.
    void DataChanged();
    void DrawCursorX(int x);
    void DrawCursorY(int y);

    std::function<void(bool done)> OnBusy;
    // Full-quality pictures drawn since creation (the cache spares the others).
    int RenderCount() const { return renders_; }
    const QImage& Cache() const { return cache_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    friend class TAxis;
    // The axis is being destroyed before this box: the box no longer reaches it.
    void AxisGone(const TAxis* axis);

    core::TArray* data_;
    const core::TArray* xData_;
    double reference_;
    TAxisX* axisX_;
    TAxisY* axisY_;
    int style_;
    bool ownsData_;
    int lineStyle_ = 1;
    bool fill_ = false;
    QColor color_ = Qt::gray;
    bool fast_ = false;
    int cursorX_ = -1, cursorY_ = -1;
    QImage cache_;
    bool cacheValid_ = false;
    double cached_[4] = {0, 0, 0, 0};
    TBlockSummary summary_;
    uint64_t generation_ = 1;
    int renders_ = 0;
};

}  // namespace graphs
