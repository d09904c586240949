#include "graphs/axis_widgets.h"

#include "graphs/graph_styles.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace graphs {

// ---- rendering ----

namespace {

struct TStamp {
    int n;
    int dx[16], dy[16];
};
// The marks as pixel stamps: a mark per occupied pixel may be drawn a hundred thousand
// times in one picture, which the canvas's shape drawing does far more slowly.
const TStamp kStamps[4] = {
    {5, {0, -1, 0, 1, 0}, {-1, 0, 0, 0, 1}},                                                   // points
    {12, {-1, 0, 1, -2, 2, -2, 2, -2, 2, -1, 0, 1}, {-2, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 2}},  // circles
    {16, {-2, -1, 0, 1, 2, -2, 2, -2, 2, -2, 2, -2, -1, 0, 1, 2},
     {-2, -2, -2, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 2, 2, 2}},                                  // squares
    {9, {0, 0, 0, 0, 0, -2, -1, 1, 2}, {-2, -1, 0, 1, 2, 0, 0, 0, 0}},                          // crosses
};

class TPainterSink : public TPlotSink {
public:
    TPainterSink(QPainter& p, QColor fill, QImage* image) : p_(p), fill_(fill), image_(image) {
        if (image_) {
            bits_ = image_->bits();
            stride_ = image_->bytesPerLine();
            w_ = image_->width();
            h_ = image_->height();
        }
        p_.setRenderHint(QPainter::Antialiasing, false);
        p_.setPen(QPen(Qt::black, 0));
        p_.setBrush(Qt::NoBrush);
    }
    void Line(int x1, int y1, int x2, int y2) override {
        // A long trace is a vertical stroke per column: straight into the image, as the
        // canvas sets the pixels of a vertical line, both ends included.
        if (bits_ && x1 == x2) {
            if (x1 < 0 || x1 >= w_) return;
            const int a = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), h_ - 1);
            const QRgb black = qRgb(0, 0, 0);
            for (int y = a; y <= b; ++y) reinterpret_cast<QRgb*>(bits_ + y * stride_)[x1] = black;
            return;
        }
        p_.drawLine(x1, y1, x2, y2);
    }
    void Mark(int style, int x, int y) override {
        const TStamp& s = kStamps[std::clamp(style, 2, 5) - 2];
        if (bits_) {
            const QRgb black = qRgb(0, 0, 0);
            for (int k = 0; k < s.n; ++k) {
                const int px = x + s.dx[k], py = y + s.dy[k];
                if (px >= 0 && py >= 0 && px < w_ && py < h_) reinterpret_cast<QRgb*>(bits_ + py * stride_)[px] = black;
            }
            return;
        }
        for (int k = 0; k < s.n; ++k) p_.drawPoint(x + s.dx[k], y + s.dy[k]);
    }
    void Quad(const int (&x)[4], const int (&y)[4]) override {
        if (!filling_) {
            filling_ = true;
            p_.setPen(QPen(fill_, 0));
            p_.setBrush(fill_);
        }
        const QPoint pts[4] = {{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, {x[3], y[3]}};
        p_.drawPolygon(pts, 4);
    }

private:
    QPainter& p_;
    QColor fill_;
    QImage* image_;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    int w_ = 0, h_ = 0;
    bool filling_ = false;
};

}  // namespace

void RenderPlot(QImage& img, const TPlotFrame& f, int lineStyle, bool fill, QColor fillColor,
                const TBlockSummary* summary) {
    img.fill(Qt::white);
    QPainter p(&img);
    // Marks are stamped straight into 32-bit images; the fill pass comes after them.
    const bool direct = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
    TPainterSink sink(p, fillColor, direct ? &img : nullptr);
    DrawPlot(f, lineStyle, fill, summary, sink);
}

// ---- TAxis ----

TAxis::TAxis(QWidget* owner, TAxisKind kind, double min, double max, const QString& unit)
    : QWidget(owner), model_(kind, min, max, unit) {
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

TAxis::~TAxis() {
    // The boxes outlive their axis when the axis was made first among its siblings.
    for (TGraphBox* b : boxes_)
        b->AxisGone(this);
}

int TAxis::BoxLength() const {
    if (boxes_.empty()) return 0;
    return model_.Kind() == TAxisKind::X ? boxes_.front()->width() : boxes_.front()->height();
}

int TAxis::AxisLength() const { return model_.Kind() == TAxisKind::X ? width() : height(); }

void TAxis::SetRange(bool notify, double min, double max) {
    model_.SetRange(min, max);
    Redraw(notify, true);
}

void TAxis::ResetZoom(bool notify) {
    model_.ResetZoom();
    Redraw(notify, true);
}

void TAxis::SetVisibleRange(bool notify, double min, double max) {
    model_.SetVisibleRange(min, max);
    Redraw(notify, true);
}

void TAxis::PanZoom(double percent, int mode, bool notify) {
    if (model_.PanZoom(percent, mode, BoxLength())) Redraw(notify, true);
}

void TAxis::Redraw(bool redrawBoxes, bool clearCache) {
    update();
    if (OnAxisChanged) OnAxisChanged(this, redrawBoxes);
    if (redrawBoxes)
        for (TGraphBox* b : boxes_) b->Redraw(clearCache);
}

void TAxis::SetDragging(bool final) {
    if (OnAxisChanged) OnAxisChanged(this, final);
    for (TGraphBox* b : boxes_) b->SetFast(!final);
}

void TAxis::SetLabelFormatter(TAxisModel::TLabelFormatter f) {
    model_.SetLabelFormatter(std::move(f));
    update();
    emit NotifyForm(this);
}

QString TAxis::CursorText() const {
    return model_.FormatValue(kLabelCursor, model_.PixelToValue(model_.CursorPos(), BoxLength(), AxisLength()));
}

void TAxis::ShowCursorAt(double value) { DrawCursor(model_.ValueToPixel(value, BoxLength(), AxisLength())); }

void TAxis::AddGraphBox(TGraphBox* box) { boxes_.push_back(box); }

void TAxis::RemoveGraphBox(TGraphBox* box) { boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), box), boxes_.end()); }

void TAxis::DrawCursor(int pixel) {
    model_.SetCursorPos(pixel);
    cursorShown_ = true;
    update();
    for (TGraphBox* b : boxes_) {
        if (model_.Kind() == TAxisKind::X)
            b->DrawCursorX(pixel);
        else
            b->DrawCursorY(pixel);
    }
    emit NotifyForm(this);
}

void TAxis::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    const bool across = model_.Kind() == TAxisKind::X;
    const int length = AxisLength();
    TTicks t;
    if (ComputeTicks(model_.VisibleMin(), model_.VisibleMax(), length, across ? 75 : 20, t)) {
        const QFontMetrics fm = p.fontMetrics();
        const double minor = t.step / 10;
        for (double v : t.Majors()) {
            const int at = model_.ScalePixel(v, length);
            const QString label = model_.FormatValue(kLabelScale, v);
            if (across) {
                p.drawLine(at, 0, at, 6);
                p.drawText(at - fm.horizontalAdvance(label) / 2, 4 + fm.ascent(), label);
            } else {
                p.drawLine(0, at, 4, at);
                p.drawText(4, at - fm.height() / 2 + fm.ascent(), label);
            }
            for (int k = 1; k <= 9; ++k) {
                const int m = model_.ScalePixel(v + k * minor, length);
                const int len = k == 5 ? 4 : 2;
                if (across)
                    p.drawLine(m, 0, m, len);
                else
                    p.drawLine(0, m, len, m);
            }
        }
    }
    if (cursorShown_) {
        p.setPen(Qt::gray);
        const int c = model_.CursorPos();
        if (across)
            p.drawLine(c, 0, c, height());
        else
            p.drawLine(0, c, width(), c);
    }
}

void TAxis::mousePressEvent(QMouseEvent* e) {
    dragging_ = true;
    SetDragging(false);
    dragAnchor_ = model_.Kind() == TAxisKind::X ? e->position().toPoint().x() : e->position().toPoint().y();
}

void TAxis::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int p = model_.Kind() == TAxisKind::X ? pos.x() : pos.y();
    if (dragging_) {
        // Exactly the left button moves; anything else zooms. One pixel is one percent.
        const bool move = e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier;
        int d = dragAnchor_ - p;
        if (model_.Kind() == TAxisKind::Y || (model_.Reversed() && move)) d = -d;
        dragAnchor_ = p;
        PanZoom(d, move ? 1 : 0, true);
        return;
    }
    if (e->modifiers() == Qt::ShiftModifier && e->buttons() == Qt::NoButton) DrawCursor(p);
}

void TAxis::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    SetDragging(true);
}

// ---- TAxisX, TAxisY ----

TAxisX::TAxisX(QWidget* owner, double min, double max, const QString& unit)
    : TAxis(owner, TAxisKind::X, min, max, unit) {
    setFixedHeight(20);
}

void TAxisX::SetMode(bool reversed, bool periodMode, const QString& periodUnit, bool notify) {
    model_.SetMode(reversed, periodMode, periodUnit);
    Redraw(notify, true);
}

void TAxisX::AddGraphBox(TGraphBox* box) {
    TAxis::AddGraphBox(box);
    if (boxes_.size() == 1) {
        // The cap is counted on the first box, as every box shares its X range.
        model_.SetVisibleCount([this](double lo, double hi) {
            if (boxes_.empty()) return int64_t{0};
            int64_t a, b;
            boxes_.front()->VisibleIndexRange(a, b, lo, hi);
            return b - a;
        });
    }
}

TAxisY::TAxisY(QWidget* owner, double min, double max, const QString& unit)
    : TAxis(owner, TAxisKind::Y, min, max, unit) {
    setFixedWidth(45);
}

bool TAxisY::DataRange(int64_t first, int64_t last, double& min, double& max) const {
    if (boxes_.empty()) return false;
    const TGraphBox* b = boxes_.front();
    if (!StyleRange(b->Data(), b->Style(), first, last, b->Reference(), min, max)) return false;
    if (min == max) {
        min -= 1;
        max += 1;
    }
    return true;
}

void TAxisY::FitToData(int64_t first, int64_t last, bool notify) {
    double lo, hi;
    if (DataRange(first, last, lo, hi)) SetVisibleRange(notify, lo, hi);
}

// ---- TGraphBox ----

TGraphBox::TGraphBox(QWidget* owner, const core::TArray* xData, core::TArray* data, double reference, TAxisX* axisX,
                     TAxisY* axisY, int style, bool ownsData)
    : QWidget(owner),
      data_(data),
      xData_(xData),
      reference_(reference),
      axisX_(axisX),
      axisY_(axisY),
      style_(style),
      ownsData_(ownsData) {
    if (!data || !axisX || !axisY) throw std::invalid_argument("TGraphBox: a graph needs its data and both axes");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TGraphBox::~TGraphBox() {
    if (axisX_) axisX_->RemoveGraphBox(this);
    if (axisY_) axisY_->RemoveGraphBox(this);
    if (ownsData_) delete data_;
}

void TGraphBox::AxisGone(const TAxis* axis) {
    if (axisX_ == axis)
        axisX_ = nullptr;
    if (axisY_ == axis)
        axisY_ = nullptr;
}

TPlotFrame TGraphBox::Frame() const {
    TPlotFrame f;
    f.xlo = axisX_->VisibleMin();
    f.xhi = axisX_->VisibleMax();
    f.ylo = axisY_->VisibleMin();
    f.yhi = axisY_->VisibleMax();
    f.xFullMin = axisX_->Model().FullMin();
    f.xFullMax = axisX_->Model().FullMax();
    f.width = width();
    f.height = height();
    f.reversed = axisX_->Model().Reversed();
    f.style = style_;
    f.reference = reference_;
    f.data = data_;
    f.xData = xData_;
    return f;
}

double TGraphBox::XValue(int64_t i) const {
    const TPlotFrame f = Frame();
    TPlotCoords c;
    const int64_t n = static_cast<int64_t>(data_->GetCount());
    c.xStep = n > 0 ? (f.xFullMax - f.xFullMin) / static_cast<double>(n) : 0;
    return graphs::XValue(f, c, i);
}

QString TGraphBox::XText(int64_t i, int kind) const { return axisX_->Model().FormatValue(kind, XValue(i)); }

QString TGraphBox::YText(int64_t i, int kind) const {
    const double v = i >= 0 && i < static_cast<int64_t>(data_->GetCount())
                         ? StyleValue(*data_, style_, static_cast<size_t>(i), reference_)
                         : 0;
    return axisY_->Model().FormatValue(kind, v);
}

void TGraphBox::VisibleIndexRange(int64_t& first, int64_t& last, double min, double max) const {
    graphs::VisibleIndexRange(Frame(), min, max, first, last);
}

bool TGraphBox::DataRange(int style, double& min, double& max) const {
    int64_t a, b;
    VisibleIndexRange(a, b, axisX_->VisibleMin(), axisX_->VisibleMax());
    return StyleRange(data_, style, a, b, reference_, min, max);
}

void TGraphBox::SetStyle(int style, int lineStyle, bool fill, QColor colour, bool redraw) {
    lineStyle_ = std::clamp(lineStyle, 0, kLineStyleCount - 1);
    fill_ = fill;
    color_ = colour;
    if (style != style_) SetRepresentation(style);
    cacheValid_ = false;
    if (redraw) Redraw(true);
}

void TGraphBox::SetRepresentation(int style) {
    double lo = axisY_->VisibleMin(), hi = axisY_->VisibleMax();
    TStyleSwitchEnv env;
    env.dataRange = [this](int s, double& a, double& b) { return DataRange(s, a, b); };
    env.ratio = [this](double& r) { return ReImRatioRange(data_, r); };
    SwitchStyleRange(style_, style, reference_, lo, hi, env);
    style_ = style;
    cacheValid_ = false;
    axisY_->SetRange(false, lo, hi);
}

void TGraphBox::SetReference(bool notify, double reference) {
    reference_ = reference;
    cacheValid_ = false;
    axisY_->Redraw(notify, true);
}

void TGraphBox::SetFast(bool fast) {
    if (fast == fast_) return;
    fast_ = fast;
    Redraw(true);
}

void TGraphBox::Redraw(bool clearCache) {
    if (clearCache) cacheValid_ = false;
    update();
    emit axisY_->NotifyForm(axisY_);
}

void TGraphBox::DataChanged() {
    ++generation_;
    cacheValid_ = false;
    update();
}

void TGraphBox::DrawCursorX(int x) {
    cursorX_ = x;
    update();
}

void TGraphBox::DrawCursorY(int y) {
    cursorY_ = y;
    update();
}

void TGraphBox::paintEvent(QPaintEvent*) {
    if (OnBusy) OnBusy(false);
    QPainter p(this);
    const TPlotFrame f = Frame();
    if (fast_) {
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(Qt::black, 0));
        struct Sink : TPlotSink {
            QPainter& p;
            explicit Sink(QPainter& q) : p(q) {}
            void Line(int x1, int y1, int x2, int y2) override { p.drawLine(x1, y1, x2, y2); }
            void Mark(int, int, int) override {}
            void Quad(const int (&)[4], const int (&)[4]) override {}
        } sink(p);
        DrawPlotFast(f, sink);
    } else {
        const double now[4] = {f.xlo, f.xhi, f.ylo, f.yhi};
        const bool same = cacheValid_ && cache_.size() == size() && std::equal(now, now + 4, cached_);
        if (!same && width() > 0 && height() > 0) {
            if (cache_.size() != size()) cache_ = QImage(size(), QImage::Format_RGB32);
            if (!summary_.Matches(data_, style_, reference_, generation_)) {
                summary_.Build(data_, style_, reference_);
                summary_.SetGeneration(generation_);
            }
            RenderPlot(cache_, f, lineStyle_, fill_, color_, &summary_);
            std::copy(now, now + 4, cached_);
            cacheValid_ = true;
            ++renders_;
        }
        if (cacheValid_) p.drawImage(0, 0, cache_);
    }
    p.setPen(Qt::gray);
    if (cursorX_ >= 0) p.drawLine(cursorX_, 0, cursorX_, height());
    if (cursorY_ >= 0) p.drawLine(0, cursorY_, width(), cursorY_);
    if (OnBusy) OnBusy(true);
}

}  // namespace graphs
