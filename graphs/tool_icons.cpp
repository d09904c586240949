#include "graphs/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <map>
#include <numbers>

namespace graphs {

namespace {

// Every picture is drawn on a 24 x 24 grid and scaled to the sizes a toolbar asks for.
constexpr double kGrid = 24;
const QColor kInk(32, 32, 32);
const QColor kAccent(31, 95, 191);
const QColor kMark(200, 30, 30);

QPen Ink(double width = 1.6, QColor c = kInk) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// A filled arrow head at b, pointing away from a.
void Head(QPainter& p, QPointF a, QPointF b, double size) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
    if (len <= 0) return;
    const double ux = dx / len, uy = dy / len;
    const QPointF base(b.x() - ux * size, b.y() - uy * size);
    const QPointF tri[3] = {b, QPointF(base.x() - uy * size * 0.6, base.y() + ux * size * 0.6),
                            QPointF(base.x() + uy * size * 0.6, base.y() - ux * size * 0.6)};
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(QPen(p.pen().color(), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(tri, 3);
    p.restore();
}

void Arrow(QPainter& p, QPointF a, QPointF b, double head = 4) {
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF stop = len > 0 ? QPointF(b.x() - (b.x() - a.x()) / len * head * 0.8,
                                           b.y() - (b.y() - a.y()) / len * head * 0.8)
                                 : b;
    p.drawLine(a, stop);
    Head(p, a, b, head);
}

void DoubleArrow(QPainter& p, QPointF a, QPointF b, double head = 3.5) {
    const QPointF m((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
    Arrow(p, m, a, head);
    Arrow(p, m, b, head);
}

// A sine of periods full periods across r.
void Wave(QPainter& p, const QRectF& r, double periods = 1.5) {
    QPainterPath path;
    const int n = 48;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const QPointF q(r.left() + t * r.width(), r.center().y() - std::sin(t * periods * 2 * std::numbers::pi) * r.height() / 2);
        if (i == 0)
            path.moveTo(q);
        else
            path.lineTo(q);
    }
    p.drawPath(path);
}

// A lens with a handle; sign '+' or '-' inside.
void Magnifier(QPainter& p, char sign) {
    p.setPen(Ink());
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9.5, 9.5), 6, 6);
    p.setPen(Ink(3));
    Line(p, 14, 14, 18.5, 18.5);
    p.setPen(Ink(1.6));
    Line(p, 6.8, 9.5, 12.2, 9.5);
    if (sign == '+') Line(p, 9.5, 6.8, 9.5, 12.2);
}

void Floppy(QPainter& p) {
    p.setPen(Ink(1.4));
    p.setBrush(Qt::NoBrush);
    const QPointF outline[6] = {{3, 3}, {18, 3}, {21, 6}, {21, 21}, {3, 21}, {3, 3}};
    p.drawPolyline(outline, 6);
    p.drawRect(QRectF(7, 3, 9, 6));
    p.drawRect(QRectF(6, 13, 12, 8));
    p.setBrush(kInk);
    p.drawRect(QRectF(13, 4.5, 2, 3));
}

void Brackets(QPainter& p, double left, double right, double top, double bottom) {
    const QPointF l[4] = {{left + 2, top}, {left, top}, {left, bottom}, {left + 2, bottom}};
    const QPointF r[4] = {{right - 2, top}, {right, top}, {right, bottom}, {right - 2, bottom}};
    p.drawPolyline(l, 4);
    p.drawPolyline(r, 4);
}

void Bars(QPainter& p, double left, double right, double bottom) {
    const double h[5] = {14, 10, 12, 6, 3};
    const double w = (right - left) / 5;
    p.setPen(Ink(1.0));
    p.setBrush(kAccent);
    for (int i = 0; i < 5; ++i) p.drawRect(QRectF(left + i * w + 0.5, bottom - h[i], w - 1.2, h[i]));
}

void Strip(QPainter& p, double right, double amplitude) {
    p.setPen(Ink(1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2, 6, right - 2, 12));
    p.setPen(Ink(1.1, kAccent));
    Wave(p, QRectF(3, 12 - amplitude, right - 4, 2 * amplitude), 3);
    p.setPen(Ink(1.6, kMark));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 6, 5, 12));
}

void Draw(QPainter& p, TToolIcon which) {
    p.setPen(Ink());
    p.setBrush(Qt::NoBrush);
    switch (which) {
    case TToolIcon::Normalize:
        p.setPen(Ink(1.2, kAccent));
        Wave(p, QRectF(7, 9, 10, 6));
        p.setPen(Ink(1.5));
        Arrow(p, {8, 8}, {2.5, 2.5});
        Arrow(p, {16, 8}, {21.5, 2.5});
        Arrow(p, {8, 16}, {2.5, 21.5});
        Arrow(p, {16, 16}, {21.5, 21.5});
        break;
    case TToolIcon::NormalizeX:
        Line(p, 2.5, 5, 2.5, 19);
        Line(p, 21.5, 5, 21.5, 19);
        DoubleArrow(p, {4.5, 12}, {19.5, 12});
        break;
    case TToolIcon::NormalizeY:
        Line(p, 5, 2.5, 19, 2.5);
        Line(p, 5, 21.5, 19, 21.5);
        DoubleArrow(p, {12, 4.5}, {12, 19.5});
        break;
    case TToolIcon::NormalizeYToActive:
    case TToolIcon::ActiveMinMaxOthersToActive:
        p.setPen(QPen(kInk, 1.0, Qt::DashLine));
        Line(p, 2, 3, 22, 3);
        Line(p, 2, 21, 22, 21);
        if (which == TToolIcon::ActiveMinMaxOthersToActive) {
            p.setPen(Ink(1.3, kAccent));
            Wave(p, QRectF(2, 3, 9, 18), 1);
        } else {
            p.setPen(Ink(1.6, kAccent));
            DoubleArrow(p, {6.5, 4.5}, {6.5, 19.5});
        }
        p.setPen(Ink(1.6));
        DoubleArrow(p, {17.5, 4.5}, {17.5, 19.5});
        break;
    case TToolIcon::MinMaxY:
        p.setPen(Ink(1.3, kAccent));
        Wave(p, QRectF(2, 5, 20, 14), 1.5);
        p.setPen(Ink(1.4));
        Line(p, 1.5, 5, 22.5, 5);
        Line(p, 1.5, 19, 22.5, 19);
        break;
    case TToolIcon::ZoomInX:
    case TToolIcon::ZoomOutX:
    case TToolIcon::ZoomInY:
    case TToolIcon::ZoomOutY: {
        const bool in = which == TToolIcon::ZoomInX || which == TToolIcon::ZoomInY;
        const bool x = which == TToolIcon::ZoomInX || which == TToolIcon::ZoomOutX;
        Magnifier(p, in ? '+' : '-');
        p.setPen(Ink(1.3, kAccent));
        if (x)
            DoubleArrow(p, {1.5, 21.5}, {12.5, 21.5}, 3);
        else
            DoubleArrow(p, {21.5, 1.5}, {21.5, 12.5}, 3);
        break;
    }
    case TToolIcon::MoveUp: p.setPen(Ink(2.2)); Arrow(p, {12, 21}, {12, 3}, 7); break;
    case TToolIcon::MoveDown: p.setPen(Ink(2.2)); Arrow(p, {12, 3}, {12, 21}, 7); break;
    case TToolIcon::MoveLeft: p.setPen(Ink(2.2)); Arrow(p, {21, 12}, {3, 12}, 7); break;
    case TToolIcon::MoveRight: p.setPen(Ink(2.2)); Arrow(p, {3, 12}, {21, 12}, 7); break;
    case TToolIcon::AllAlongY:
        p.setPen(Ink(1.1, kAccent));
        for (double y : {4.5, 12.0, 19.5}) Wave(p, QRectF(2, y - 2.5, 12, 5), 1.5);
        p.setPen(Ink(1.5));
        DoubleArrow(p, {19.5, 2}, {19.5, 22});
        break;
    case TToolIcon::FullWindow:
        p.setPen(Ink(1.2));
        p.drawRect(QRectF(2.5, 4.5, 19, 15));
        p.setPen(Ink(1.3, kAccent));
        Wave(p, QRectF(4, 6, 16, 12), 1.5);
        p.setPen(Ink(2));
        for (QPointF c : {QPointF(2.5, 4.5), QPointF(21.5, 4.5), QPointF(2.5, 19.5), QPointF(21.5, 19.5)}) {
            const double sx = c.x() < 12 ? 1 : -1, sy = c.y() < 12 ? 1 : -1;
            Line(p, c.x(), c.y(), c.x() + sx * 4, c.y());
            Line(p, c.x(), c.y(), c.x(), c.y() + sy * 4);
        }
        break;
    case TToolIcon::ScaleDialog:
        p.setPen(Ink(1.5));
        Line(p, 5, 2.5, 5, 19);
        Line(p, 5, 19, 21.5, 19);
        p.setPen(Ink(1.1));
        for (double y : {4.0, 9.0, 14.0}) Line(p, 2.5, y, 5, y);
        for (double x : {10.0, 15.0, 20.0}) Line(p, x, 19, x, 21.5);
        p.setPen(Ink(1.3, kAccent));
        Wave(p, QRectF(6.5, 5, 14, 10), 1);
        break;
    case TToolIcon::StyleDialog:
        p.setPen(Ink(2));
        Line(p, 2.5, 5, 21.5, 5);
        p.setPen(QPen(kInk, 2, Qt::DashLine, Qt::FlatCap));
        Line(p, 2.5, 12, 21.5, 12);
        p.setPen(Ink(1.3));
        for (double x : {4.0, 10.0, 16.0}) p.drawEllipse(QPointF(x + 1, 19), 2, 2);
        break;
    case TToolIcon::Grid:
        p.setPen(Ink(1.2));
        p.drawRect(QRectF(2.5, 3.5, 19, 17));
        Line(p, 2.5, 9, 21.5, 9);
        Line(p, 2.5, 14.5, 21.5, 14.5);
        Line(p, 9, 3.5, 9, 20.5);
        Line(p, 15.5, 3.5, 15.5, 20.5);
        p.fillRect(QRectF(3, 4, 18.5, 4.5), QColor(200, 200, 200));
        p.drawRect(QRectF(2.5, 3.5, 19, 17));
        break;
    case TToolIcon::Graph:
        p.setPen(Ink(1.5));
        Line(p, 3, 2.5, 3, 21);
        Line(p, 3, 21, 21.5, 21);
        p.setPen(Ink(1.4, kAccent));
        Wave(p, QRectF(4.5, 5, 17, 12), 1.5);
        break;
    case TToolIcon::PredBlock:
    case TToolIcon::NextBlock: {
        const bool right = which == TToolIcon::NextBlock;
        p.setPen(Ink(1.0));
        p.setBrush(kInk);
        for (double x0 : {2.5, 11.5}) {
            const QPointF t[3] = {right ? QPointF(x0, 5) : QPointF(x0 + 9, 5), right ? QPointF(x0 + 9, 12) : QPointF(x0, 12),
                                  right ? QPointF(x0, 19) : QPointF(x0 + 9, 19)};
            p.drawPolygon(t, 3);
        }
        break;
    }
    case TToolIcon::RealTime:
        p.setPen(Ink(1.5));
        p.drawEllipse(QPointF(12, 12), 9, 9);
        Line(p, 12, 12, 12, 6);
        Line(p, 12, 12, 16.5, 14);
        p.setPen(Ink(1));
        for (int k = 0; k < 12; ++k) {
            const double a = k * std::numbers::pi / 6;
            Line(p, 12 + 7.5 * std::sin(a), 12 - 7.5 * std::cos(a), 12 + 9 * std::sin(a), 12 - 9 * std::cos(a));
        }
        break;
    case TToolIcon::UseSensors: {
        // A geophone: its case on a spike in the ground, waves beside it.
        p.setPen(Ink(1.3));
        p.setBrush(QColor(210, 210, 210));
        p.drawRoundedRect(QRectF(4, 3, 9, 10), 1.5, 1.5);
        const QPointF spike[3] = {{6, 13}, {11, 13}, {8.5, 20}};
        p.setBrush(kInk);
        p.drawPolygon(spike, 3);
        p.setPen(Ink(1.2));
        Line(p, 1.5, 17, 22.5, 17);
        p.setPen(Ink(1.2, kAccent));
        p.setBrush(Qt::NoBrush);
        for (double r : {3.0, 6.0}) p.drawArc(QRectF(13 - r, 8 - r, 2 * r, 2 * r), -60 * 16, 120 * 16);
        break;
    }
    case TToolIcon::Spectrum:
        Bars(p, 2.5, 21.5, 20.5);
        p.setPen(Ink(1.2));
        Line(p, 2, 21, 22, 21);
        break;
    case TToolIcon::SpectrumRange:
        Bars(p, 5.5, 18.5, 19);
        p.setPen(Ink(1.5, kMark));
        Brackets(p, 2.5, 21.5, 3, 21);
        break;
    case TToolIcon::Spectrogram: {
        static const int shade[4][4] = {{230, 180, 120, 200}, {160, 60, 140, 220}, {200, 110, 40, 170}, {240, 190, 150, 90}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                p.fillRect(QRectF(3 + c * 4.5, 3 + r * 4.5, 4.5, 4.5), QColor(shade[r][c], shade[r][c], 255));
        p.setPen(Ink(1.2));
        p.drawRect(QRectF(3, 3, 18, 18));
        break;
    }
    case TToolIcon::SaveBlock: Floppy(p); break;
    case TToolIcon::SaveRange:
        Floppy(p);
        p.setPen(Ink(1.4, kMark));
        Brackets(p, 7.5, 16.5, 14.5, 19.5);
        break;
    case TToolIcon::Filter: {
        const QPointF funnel[6] = {{2.5, 4}, {21.5, 4}, {14, 12.5}, {14, 20.5}, {10, 18.5}, {10, 12.5}};
        p.setPen(Ink(1.3));
        p.setBrush(QColor(210, 210, 210));
        p.drawPolygon(funnel, 6);
        break;
    }
    case TToolIcon::SubtractMean:
        p.setPen(Ink(1.3, kAccent));
        Wave(p, QRectF(2, 9, 20, 12), 2);
        p.setPen(QPen(kMark, 1.4, Qt::DashLine));
        Line(p, 1.5, 15, 22.5, 15);
        p.setPen(Ink(2));
        Line(p, 3, 4, 9, 4);
        break;
    case TToolIcon::Navigator: Strip(p, 22, 3.5); break;
    case TToolIcon::CustomNavigator:
        Strip(p, 17, 5);
        p.setPen(Ink(1.4));
        DoubleArrow(p, {20.5, 3}, {20.5, 21}, 3);
        break;
    case TToolIcon::GoTo:
        p.setPen(Ink(2));
        Arrow(p, {2.5, 12}, {17.5, 12}, 6);
        p.setPen(Ink(2, kMark));
        Line(p, 20.5, 4, 20.5, 20);
        break;
    }
}

}  // namespace

QIcon ToolIcon(TToolIcon which) {
    static std::map<TToolIcon, QIcon> cache;
    const auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / kGrid, size / kGrid);
        Draw(p, which);
        p.end();
        icon.addPixmap(pm);
    }
    cache.emplace(which, icon);
    return icon;
}

}  // namespace graphs
