// The peer of the curve drag step: a plain Qt widget of the same size holding
// a three-point easing curve, dragged by the same pointer moves. Each move
// finds the point's new place from the offset, writes the curve values and
// repaints at once (plot, dashed axes, the curve in width / 3 steps through
// a Newton solve, the anchors with their handles). Prints the milliseconds
// of one step. A reference program for bench_curve_drag only.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// An anchor in curve space, where x and y run from 0 to 1. One offset serves both handles: the
// right one lies at (x + dx, y + dy), the left one mirrored at (x - dx, y - dy).
struct Point {
    double x, y, dx, dy;
};

double bezier(double a, double b, double c, double d, double t)
{
    const double u = 1 - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

// Finds the t at which the segment's x equals the given x, since the curve is plotted by x but
// defined by t. The caller then puts this t into the y polynomial.
double solve(double a, double b, double c, double d, double x)
{
    // The first guess treats x as linear in t; the lower bound on the width avoids a division by
    // zero when the two ends coincide.
    double t = std::clamp((x - a) / std::max(d - a, 1e-12), 0.0, 1.0);
    for (int i = 0; i < 64; ++i) {
        const double e = bezier(a, b, c, d, t) - x;
        if (std::abs(e) < 1e-6)
            break;
        const double u = 1 - t;
        const double slope = 3 * u * u * (b - a) + 6 * u * t * (c - b) + 3 * t * t * (d - c);
        // A nearly flat slope would throw the Newton step far away, so the current t is kept.
        if (std::abs(slope) < 1e-9)
            break;
        t = std::clamp(t - e / slope, 0.0, 1.0);
    }
    return t;
}

class CurveWidget : public QWidget {
public:
    std::vector<Point> points{{0, 0, 0.2, 0.2}, {0.5, 0.5, 0.15, 0.15}, {1, 1, 0.2, 0.2}};
    // Four numbers a point, refilled on each move: 12 for the three points, which main checks at
    // the end.
    std::vector<double> values;
    Point start{};
    QPoint press;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        press = e->position().toPoint();
        // Moves are measured from this copy and the press position, not from the previous move, so
        // rounding doesn't add up over a drag.
        start = points[1];
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const double W = width() - 20, H = height() - 20;
        const QPoint d = e->position().toPoint() - press;
        Point& p = points[1];
        // The middle point stays strictly between its neighbours, which keeps the segments in
        // order of x. In a widget 576 wide W is 556, so 39 pixels to the right give 0.5 + 39 / 556
        // = 0.570.
        p.x = std::clamp(start.x + d.x() / W, points[0].x + 1e-7, points[2].x - 1e-7);
        // Subtracted because widget y grows downwards while curve y grows upwards.
        p.y = std::clamp(start.y - d.y() / H, 0.0, 1.0);
        values.clear();
        for (const Point& q : points)
            values.insert(values.end(), {q.x, q.y, q.dx, q.dy});
        // Paints before returning, where update() would queue the paint and could merge several,
        // leaving it out of the timed step.
        repaint();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        const double W = width() - 20, H = height() - 20;
        g.fillRect(rect(), QColor(0x20, 0x21, 0x24));
        g.fillRect(QRectF(10, 10, W + 1, H + 1), QColor(0x2e, 0x31, 0x36));
        g.setPen(QPen(QColor(0x3c, 0x3f, 0x44), 1));
        g.drawRect(QRectF(10.5, 10.5, W, H));
        g.setPen(QPen(QColor(0x3c, 0x3f, 0x44, 128), 1, Qt::DashLine));
        g.drawLine(QPointF(10, height() / 2.0), QPointF(W + 10, height() / 2.0));
        g.drawLine(QPointF(width() / 2.0, 10), QPointF(width() / 2.0, H + 10));
        // Curve space to widget pixels inside the 10-pixel margin, y flipped: (0, 0) lands at the
        // bottom left of the plot.
        auto at = [&](double x, double y) { return QPointF(W * x + 10, (1 - y) * H + 10); };
        // A width of 576 gives 556 / 3 = 185 steps, so 186 points; at least one step keeps the
        // division below valid.
        const int steps = std::max(int(W) / 3, 1);
        QPainterPath curve;
        for (int j = 0; j <= steps; ++j) {
            const double p = double(j) / steps;
            size_t k = 0;
            // Picks the segment holding p, stopping at the last one so that k + 1 stays a valid
            // index. With the middle point at 0.5, p = 0.75 takes k = 1.
            while (k + 2 < points.size() && points[k + 1].x < p)
                ++k;
            const Point &a = points[k], &b = points[k + 1];
            const double t = solve(a.x, a.x + a.dx, b.x - b.dx, b.x, p);
            const QPointF q = at(p, bezier(a.y, a.y + a.dy, b.y - b.dy, b.y, t));
            if (j == 0)
                curve.moveTo(q);
            else
                curve.lineTo(q);
        }
        const QColor anchor(0xff, 0xc0, 0x40);
        g.setPen(QPen(anchor, 1));
        g.drawPath(curve);
        for (size_t i = 0; i < points.size(); ++i) {
            const Point& a = points[i];
            const QPointF p = at(a.x, a.y);
            g.setPen(Qt::NoPen);
            g.setBrush(anchor);
            g.drawEllipse(p, 4, 4);
            g.setBrush(Qt::NoBrush);
            for (int s : {1, -1}) {
                // The first anchor has no left handle and the last no right one, so three anchors
                // draw four handles.
                if ((s > 0 && i + 1 == points.size()) || (s < 0 && i == 0))
                    continue;
                const QPointF h = at(a.x + s * a.dx, a.y + s * a.dy);
                g.setPen(QPen(anchor, 2));
                g.drawLine(p, h);
                g.setPen(QPen(QColor(0x40, 0xc0, 0xff), 1));
                g.drawEllipse(h, 3.5, 3.5);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The size is taken only when both arguments are given.
    const int width = argc > 2 ? std::atoi(argv[1]) : 576, height = argc > 2 ? std::atoi(argv[2]) : 304;
    CurveWidget widget;
    widget.resize(width, height);
    widget.show();
    // Handles what show() queued, so that the first paint falls outside the timing.
    app.processEvents();
    // The middle anchor's starting place; the widget does no hit test and moves that point
    // wherever the press lands.
    const QPointF from(10 + 0.5 * (width - 20), 10 + 0.5 * (height - 20));
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
        // Delivered directly, not posted: the handler and its repaint have finished when this
        // returns.
        QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const int steps = 200;
    QElapsedTimer timer;
    timer.start();
    // The offset differs from one move to the next, so each step really shifts the point, by at
    // most 39 pixels right and 29 up.
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, from + QPointF(i % 40, -(i % 30)), Qt::NoButton, Qt::LeftButton);
    const double ms = timer.nsecsElapsed() / 1e6 / steps;
    send(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    if (widget.values.size() != 12)
        return 1;
    std::printf("%.4f\n", ms);
    return 0;
}
