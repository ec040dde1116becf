/*
 * Describes figures as lists of commands in a small coordinate box and replays them into a
 * geometry sink at a requested size. Creating a geometry derives one scale and offset per axis
 * from the box, then each command maps its own points and feeds the sink in list order. A figure
 * therefore has to begin with a move and end with a close. The built-in outlines are appended to
 * the set they are given, so that set must start out empty.
 */
#include "media/path_data.h"

#include "core/failure.h"
#include "platform/draw/resources.h"

#include <cmath>

namespace Resource {

namespace {
constexpr const char* Place = "Resource::PathData::createPathGeometry";

Platform::Draw::Point map(const PathTransform& t, float x, float y)
{
    return {static_cast<float>(x * t.scaleX + t.offsetX), static_cast<float>(y * t.scaleY + t.offsetY)};
}

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

// The point at angle θ degrees clockwise from the top on the unit circle.
void pointAt(double degrees, double scale, float& x, float& y)
{
    // y grows downwards, hence the minus: 0 degrees gives (0, -1) and 90 gives (1, 0). A negative
    // scale lands on the opposite side of the centre.
    x = static_cast<float>(scale * std::sin(radians(degrees)));
    y = static_cast<float>(-scale * std::cos(radians(degrees)));
}

template <class T, class... A>
void add(PathData& path, A... arguments)
{
    path.commands.push_back(std::make_unique<T>(arguments...));
}

void lineAt(PathData& path, double degrees, double scale = 1.0)
{
    float x, y;
    pointAt(degrees, scale, x, y);
    add<PathCommandLineTo>(path, x, y);
}

void box(PathData& path, float x, float y, float width, float height, float inscribed)
{
    path.boxX = x;
    path.boxY = y;
    path.boxWidth = width;
    path.boxHeight = height;
    path.inscribed = inscribed;
}

// A regular polygon inside (-1, -1, 2, 2) starting at the top.
void polygon(PathData& path, int corners)
{
    const double step = 360.0 / corners;
    // Equals cos(180 / corners), the distance from the centre to a side: 0.5 for the triangle,
    // about 0.866 for the hexagon. The box stays the full circle's square, so a triangle's base,
    // at y = 0.5, lies at 75 % of the height.
    box(path, -1, -1, 2, 2, static_cast<float>(std::sin(radians(90.0 - 180.0 / corners))));
    add<PathCommandMoveTo>(path, 0.0f, -1.0f);
    // Corner 0 is the move above, and closing the figure draws the last side.
    for (int i = 1; i < corners; ++i)
        lineAt(path, step * i);
    add<PathCommandClosePath>(path);
}
} // namespace

void PathCommandMoveTo::apply(const PathTransform& t) const
{
    t.sink->beginFigure(map(t, x, y), true);
}

void PathCommandLineTo::apply(const PathTransform& t) const
{
    t.sink->addLine(map(t, x, y));
}

void PathCommandArcTo::apply(const PathTransform& t) const
{
    Platform::Draw::ArcSegment arc;
    arc.point = map(t, x, y);
    // Radii take the scale but not the offset: the circle's 0.5 becomes 100 and 50 in a 200 x 100
    // rectangle.
    arc.radiusX = static_cast<float>(rx * t.scaleX);
    arc.radiusY = static_cast<float>(ry * t.scaleY);
    arc.rotationAngle = rotation;
    arc.sweepDirection =
        clockwise ? Platform::Draw::SweepDirection::Clockwise : Platform::Draw::SweepDirection::CounterClockwise;
    arc.arcSize = largeArc ? Platform::Draw::ArcSize::Large : Platform::Draw::ArcSize::Small;
    t.sink->addArc(arc);
}

void PathCommandBezier2To::apply(const PathTransform& t) const
{
    t.sink->addQuadraticBezier(map(t, cx, cy), map(t, x, y));
}

void PathCommandClosePath::apply(const PathTransform& t) const
{
    t.sink->endFigure(true);
}

std::unique_ptr<Platform::Draw::PathGeometry> PathData::createPathGeometry(float x, float y, float width,
                                                                           float height) const
{
    auto path = std::make_unique<Platform::Draw::PathGeometry>();
    Platform::Draw::GeometrySink* sink = path->open();
    if (!sink)
        throw System::makeCallException("Platform::Draw::PathGeometry::open", Place, "the geometry was opened before");
    PathTransform transform{sink, 0, 0, static_cast<double>(width) / boxWidth, static_cast<double>(height) / boxHeight};
    // Puts the box's left edge on x: a box from -1, 2 wide, onto x = 10, width 100 gives scale 50
    // and offset 60, so -1 lands on 10 and 1 on 110. The box's sides must not be 0.
    transform.offsetX = x - boxX * transform.scaleX;
    transform.offsetY = y - boxY * transform.scaleY;
    for (const auto& command : commands)
        command->apply(transform);
    if (!sink->close())
        throw System::makeCallException("Platform::Draw::GeometrySink::close", Place,
                                        "a figure was left open or the geometry was closed before");
    return path;
}

void createBuiltinOutlines(OutlineSet& outlines)
{
    PathData& circle = outlines[Circle];
    // Two half turns, because an arc that ends where it starts does not determine a circle.
    add<PathCommandMoveTo>(circle, 1.0f, 0.5f);
    add<PathCommandArcTo>(circle, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, true);
    add<PathCommandArcTo>(circle, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f, true);
    add<PathCommandClosePath>(circle);

    PathData& square = outlines[Square];
    add<PathCommandMoveTo>(square, 0.0f, 0.0f);
    add<PathCommandLineTo>(square, 1.0f, 0.0f);
    add<PathCommandLineTo>(square, 1.0f, 1.0f);
    add<PathCommandLineTo>(square, 0.0f, 1.0f);
    add<PathCommandClosePath>(square);

    polygon(outlines[Triangle], 3);
    polygon(outlines[Pentagon], 5);
    polygon(outlines[Hexagon], 6);

    // Outer points every 72 degrees; the inner point k P(θ + 216) lies at θ + 36 with radius -k.
    PathData& star = outlines[Star];
    box(star, -1, -1, 2, 2, static_cast<float>(std::sin(radians(18.0))));
    // About -0.382. At this radius the inner points lie on the straight lines joining every second
    // outer point, so the star's edges line up across it. Those lines pass sin 18° = 0.309 from
    // the centre, the inscribed value above.
    const double k = -std::cos(radians(72.0)) / std::cos(radians(36.0));
    for (int i = 0; i < 5; ++i) {
        const double theta = 72.0 * i;
        float x, y;
        pointAt(theta, 1.0, x, y);
        if (i == 0)
            add<PathCommandMoveTo>(star, x, y);
        else
            add<PathCommandLineTo>(star, x, y);
        lineAt(star, theta + 216.0, k);
    }
    add<PathCommandClosePath>(star);

    PathData& heart = outlines[Heart];
    // The outline spans roughly 0.1 to 0.9, so this tighter box lets it nearly fill the rectangle.
    box(heart, 0.09f, 0.09f, 0.82f, 0.82f, 0.6666f);
    add<PathCommandMoveTo>(heart, 0.1f, 0.35f);
    add<PathCommandArcTo>(heart, 0.5f, 0.3f, 0.2f, 0.2f, 0.0f, false);
    add<PathCommandArcTo>(heart, 0.9f, 0.35f, 0.2f, 0.2f, 0.0f, false);
    // The end point comes first, then the control point: this side runs from (0.9, 0.35) down to
    // the tip at (0.5, 0.9), and the next one returns to the start.
    add<PathCommandBezier2To>(heart, 0.5f, 0.9f, 0.9f, 0.5f);
    add<PathCommandBezier2To>(heart, 0.1f, 0.35f, 0.1f, 0.5f);
    add<PathCommandClosePath>(heart);

    PathData& diamond = outlines[Diamond];
    add<PathCommandMoveTo>(diamond, 0.5f, 0.0f);
    add<PathCommandLineTo>(diamond, 1.0f, 0.5f);
    add<PathCommandLineTo>(diamond, 0.5f, 1.0f);
    add<PathCommandLineTo>(diamond, 0.0f, 0.5f);
    add<PathCommandClosePath>(diamond);
}

} // namespace Resource
