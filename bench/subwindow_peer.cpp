// The peer of bench_subwindow: the same work done by plain Qt, as a program
// written directly against the toolkit would do it. Prints two medians in
// milliseconds, one per line ("ring <ms>", "drag <ms>"):
// - a hue ring (conical gradient) with its saturation/value square (two
//   linear gradients) drawn into a 400 x 400 premultiplied image;
// - one drag step on a plain QWidget showing that square: a mouse-move event
//   sent to it, the saturation and value taken from the point, the colour
//   stored, and the widget repainted at once.
#include <QApplication>
#include <QConicalGradient>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Side = 400;
constexpr int Thickness = Side / 8;
const int SquareSide = int((Side - 2 * Thickness) * 0.70710677f) - 4;
const int SquareOffset = (Side - SquareSide) / 2;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void drawSquare(QPainter& p, int x, int y, int side, double hue)
{
    QLinearGradient across(x, 0, x + side, 0);
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsvF(float(hue), 1.0f, 1.0f));
    p.fillRect(x, y, side, side, across);
    QLinearGradient down(0, y, 0, y + side);
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(x, y, side, side, down);
}

void drawRing(QImage& image, double hue)
{
    image.fill(0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QConicalGradient ring(Side / 2.0, Side / 2.0, 90.0 + 60.0);
    for (int k = 0; k <= 6; ++k)
        ring.setColorAt(k / 6.0, QColor::fromHsvF(float((6 - k) % 6) / 6.0f, 1.0f, 1.0f));
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QRectF(0, 0, Side, Side));
    path.addEllipse(QRectF(Thickness, Thickness, Side - 2 * Thickness, Side - 2 * Thickness));
    p.fillPath(path, ring);
    drawSquare(p, SquareOffset, SquareOffset, SquareSide, hue);
}

class SquareWidget : public QWidget {
public:
    SquareWidget() : square(SquareSide, SquareSide, QImage::Format_ARGB32_Premultiplied)
    {
        square.fill(0);
        QPainter p(&square);
        drawSquare(p, 0, 0, SquareSide, 30.0 / 360.0);
        setFixedSize(SquareSide, SquareSide);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(0, 0, square);
        const QPointF at(saturation * (SquareSide - 1), (1.0 - value) * (SquareSide - 1));
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(at, 5, 5);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(at, 5, 5);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF at = event->position();
        saturation = std::clamp(at.x() / (SquareSide - 1), 0.0, 1.0);
        value = std::clamp(1.0 - at.y() / (SquareSide - 1), 0.0, 1.0);
        colour = QColor::fromHsvF(30.0f / 360.0f, float(saturation), float(value));
        repaint();
    }

    QImage square;
    double saturation = 0, value = 1;
    QColor colour;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = 31;

    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ring;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        drawRing(image, i / double(runs));
        ring.push_back(timer.nsecsElapsed() / 1e6);
    }

    SquareWidget widget;
    widget.show();
    app.processEvents();
    std::vector<double> drag;
    for (int i = 0; i < 200; ++i) {
        const QPointF at(20 + i % 300, 20 + (i * 7) % 300);
        QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(&widget, &move);
        app.processEvents();
        drag.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (!widget.colour.isValid())
        return 1;
    std::printf("ring %.4f\ndrag %.4f\n", median(ring), median(drag));
    return 0;
}
