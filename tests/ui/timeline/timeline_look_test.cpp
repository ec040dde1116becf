// The timeline as a person sees it: a fixture project with hidden and locked
// layers, selected, focused, hovered and clipping objects, mid-points, a
// camera's layer range, the BPM grid, a frame selection, the area after the
// scene's end and a wide cursor, kept as test-artefacts/timeline.png and
// checked region by region against the style's colours.
#include "tests/ui/timeline/timeline_window_fixture.h"
#include "ui/window/color_brush_list.h"

#include <cmath>

using namespace TimelineTest;
using Brushes = Window::ColorBrushList;

namespace {

class TimelineLook : public TimelineWindow {};

} // namespace

TEST_F(TimelineLook, TheFixtureProjectDrawsEachPartInItsStyleColour)
{
    const LookObjects objects = putLookObjects();
    put(5, 40, 180);
    put(6, 0, 200, L"音声ファイル");
    scene().layerList(5).layer->lock = true;
    scene().layerList(5).layer->name = L"ロック済み";
    stageLook(objects);
    Input::move(vx(3 * 100 + 5), rowY(2)); // hovers the clipping object
    Input::wait(50);

    const std::string path = TestKit::artefactDir() + "/timeline.png";
    ASSERT_TRUE(Input::saveWindow(path));

    const int lh = timeline->view.metrics.layerHeight;
    auto rowTop = [&](int layer) { return vy(layer * lh); };
    // Rows: an empty stretch of a plain row, the hidden row, the after-end area.
    EXPECT_TRUE(near(vx(3 * 170), rowTop(1) + 15, colour(Brushes::Layer)));
    EXPECT_TRUE(near(vx(3 * 70 + 30), rowTop(4) + 15, colour(Brushes::LayerDisable)));
    EXPECT_TRUE(near(vx(3 * 201 + 40), rowTop(7) + 15, colour(Brushes::LayerDisable)));
    EXPECT_TRUE(near(vx(3 * 201), rowTop(7) + 15, colour(Brushes::GuideLine)));
    // The camera's range covers layers 1 and 2 between its frames (above the bars), not layer 3.
    EXPECT_TRUE(near(vx(3 * 80), rowTop(2) + 3, colour(Brushes::LayerRange)));
    EXPECT_TRUE(near(vx(3 * 80), rowTop(3) + 3, colour(Brushes::Layer)));
    // Bars: the selected one in its solid colour, the cursor a band (three pixels wide).
    EXPECT_TRUE(near(vx(3 * 130), rowTop(1) + 20, colour(Brushes::ObjectVideoSelect)));
    EXPECT_FALSE(near(vx(3 * 160 + 1), rowTop(3) + 15, colour(Brushes::Layer)));
    // The header: the hidden row's background, the locked row's padlock on the right.
    const Window::Rect& header = timeline->layerHeader->rect;
    EXPECT_TRUE(near(header.x + header.width / 2, header.y + 4 * lh + 3, colour(Brushes::LayerDisable)));
    EXPECT_TRUE(near(header.x + 10, header.y + 1 * lh + 4, colour(Brushes::LayerHeader)));
    bool padlock = false;
    for (int x = header.x + header.width - lh / 2; x < header.x + header.width - 2; ++x)
        padlock |= !near(x, header.y + 5 * lh + lh / 2, colour(Brushes::LayerHeader));
    EXPECT_TRUE(padlock);
    // The gauge: outside the frame selection the lower half is shaded, inside it is lighter.
    const Window::Rect& gauge = timeline->timeGauge->rect;
    EXPECT_TRUE(near(gauge.x + 3 * 20, gauge.y + 3, colour(Brushes::Background)));
    EXPECT_NE(pixel(gauge.x + 3 * 20, gauge.y + gauge.height - 3), pixel(gauge.x + 3 * 60 + 1, gauge.y + gauge.height - 3));
}
