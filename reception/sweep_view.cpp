#include "reception/sweep_view.h"

#include "records/qdb_time.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace reception {

TSweepView::TSweepView(TDirReception& core, QWidget* parent) : QWidget(parent), core_(core) {
    setMinimumHeight(120);
    setAutoFillBackground(true);
}

void TSweepView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int labelW = fontMetrics().horizontalAdvance("WWWWWWWWWWWW");
    const int axisH = fontMetrics().height() + 8;
    std::lock_guard l(core_.SweepLock());
    const auto& lines = core_.SweepLines();
    if (lines.empty())
        return;
    const int n = static_cast<int>(lines.size());
    const double rowH = std::max(16.0, double(height() - axisH) / n);
    const double w = width() - labelW - 8;
    QPolygonF poly;
    for (int i = 0; i < n; ++i) {
        const double top = i * rowH;
        if (top > height() - axisH)
            break;
        const TSweepRow& row = *lines[static_cast<size_t>(i)].row;
        p.setPen(palette().text().color());
        p.drawText(QRectF(2, top, labelW, rowH), Qt::AlignVCenter,
                   QString(": %1 (%2)").arg(lines[static_cast<size_t>(i)].channel + 1).arg(lines[static_cast<size_t>(i)].rss));
        const auto& v = row.Samples();
        const int W = row.Width();
        const int valid = static_cast<int>(std::min<uint64_t>(row.Total(), static_cast<uint64_t>(W)));
        float lo = 0, hi = 0;
        for (int k = 0; k < valid; ++k)
            lo = std::min(lo, v[static_cast<size_t>(k)]), hi = std::max(hi, v[static_cast<size_t>(k)]);
        const double span = hi > lo ? hi - lo : 1;
        const double mid = top + rowH / 2, scale = zoom_ * (rowH - 2) / span, off = (hi + lo) / 2;
        // One point per pixel column is enough: the row's largest and smallest per column.
        poly.clear();
        const int cols = std::max(1, static_cast<int>(w));
        for (int x = 0; x < cols; ++x) {
            const int a = static_cast<int>(int64_t(x) * W / cols), b = std::max(a + 1, static_cast<int>(int64_t(x + 1) * W / cols));
            if (a >= valid)
                break;
            float mn = v[static_cast<size_t>(a)], mx = mn;
            for (int k = a; k < std::min(b, valid); ++k)
                mn = std::min(mn, v[static_cast<size_t>(k)]), mx = std::max(mx, v[static_cast<size_t>(k)]);
            poly << QPointF(labelW + x, mid - (mx - off) * scale) << QPointF(labelW + x, mid - (mn - off) * scale);
        }
        p.setPen(QColor(0, 0, 160));
        p.drawPolyline(poly);
        const double mx = labelW + double(row.WritePos()) * w / W;
        p.fillRect(QRectF(mx, top, 2, rowH), QColor(0, 0x80, 0));
        p.setPen(palette().mid().color());
        p.drawLine(QPointF(labelW, top + rowH), QPointF(width(), top + rowH));
    }
    // The time axis: twelve ticks of five seconds, the display minute on the left.
    const int y = height() - axisH;
    p.setPen(palette().text().color());
    for (int k = 0; k < 12; ++k) {
        const double x = labelW + k * w / 12;
        p.drawLine(QPointF(x, y), QPointF(x, y + 6));
        if (k > 0 || core_.SweepMinute() < 0)
            p.drawText(QPointF(x - 4, y + axisH - 2), QString::number(5 * k));
    }
    if (core_.SweepMinute() >= 0) {
        records::TDateTimeFields f;
        if (records::DecodeDateTime(core_.SweepMinute(), f))
            p.drawText(QPointF(2, y + axisH - 2), QString::asprintf("%02d:%02d:00", f.Hour, f.Minute));
    }
}

}  // namespace reception
