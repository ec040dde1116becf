// The object settings window on a real X display (Xvfb): a text object with
// a filter, as a person sees it, checked region by region; the screenshot
// stays among the test artefacts. Run by on_xvfb.sh (ctest label "xvfb").
#include "platform/ui/surface.h"
#include "tests/ui/screen_capture.h"
#include "tests/ui/settings_fixture.h"
#include "ui/settings/controls/color_control.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/subwindows/time_window.h"

#include <cmath>
#include <cstdlib>

using namespace SettingsTest;
using XvfbTest::Screenshot;

namespace {

struct OnTheDisplay : ::testing::Environment {
    void SetUp() override
    {
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OnTheDisplay);

class SettingsOnDisplay : public SettingsFixture {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
        SettingsFixture::SetUp();
    }
};

} // namespace

TEST_F(SettingsOnDisplay, ATextObjectShowsItsGaugePanelsSlidersAndColourRow)
{
    auto object = scene().createObject(TextSource::Name, 0, 0, 299);
    object->setFilterEffect(Effect::EffectService::Get()->findEffect(L"ぼかし"));
    object->midPoints = {100, 200};
    TextSource& text = dynamic_cast<TextSource&>(*object->effects[0]);
    setMovement(text.number, L"直線移動");
    text.number.resizeValues(4);
    text.color.r = 255;
    text.color.g = 128;
    text.color.b = 0;
    text.text.text = L"こんにちは、世界\n二行目";
    scene().cursorFrame = 150;
    focus(object);
    // The filter panel highlighted, as while it is dragged.
    Component::EffectSetting& blur = *setting().panelList.at(1);
    blur.selected = true;
    Component::EffectSettingSelect::selectedEffect = blur.effect.get();
    setting().procPaint();
    Input::wait(50);

    int ox = 0, oy = 0;
    window->surface->clientToScreen(ox, oy);
    auto at = [&](const Screenshot& s, const Window::WindowControl& c, int dx, int dy) {
        return s.at(ox + c.rect.x + dx, oy + c.rect.y + dy);
    };
    const auto* colour = control<Component::EffectItemColorControl>(text.color);
    ASSERT_TRUE(colour);
    const uint32_t orange = 0xFFFF8000u;
    const Screenshot shot = XvfbTest::captureWhen("settings_window", [&](const Screenshot& s) {
        return at(s, colour->swatch, colour->swatch.rect.width / 2, colour->swatch.rect.height / 2) == orange;
    });
    ASSERT_GT(shot.width, 0);
    // The swatch in the item's colour, framed in dark grey (its luma is above 0.5).
    EXPECT_EQ(at(shot, colour->swatch, colour->swatch.rect.width / 2, colour->swatch.rect.height / 2), orange);
    const Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    // The gauge: the strip over the bar in the Background colour, the current section filled.
    EXPECT_EQ(at(shot, gauge, gauge.sideMargin + gauge.barWidth / 2, gauge.topOffset + 1),
              this->colour(Window::ColorBrushList::Background));
    // Below the strip a body tall enough to see, with the cursor's section (100..199) filled and the
    // first section not.
    ASSERT_GE(gauge.barHeight - gauge.stripHeight, 4) << "the bar's body under the strip";
    const int bodyY = gauge.topOffset + (gauge.stripHeight + gauge.barHeight) / 2;
    EXPECT_EQ(at(shot, gauge, gauge.sideMargin + gauge.pixelOf(130), bodyY),
              this->colour(Window::ColorBrushList::ObjectVideoSelect));
    const uint32_t first = at(shot, gauge, gauge.sideMargin + gauge.pixelOf(50), bodyY);
    EXPECT_NE(first, this->colour(Window::ColorBrushList::ObjectVideoSelect));
    EXPECT_NE(first, this->colour(Window::ColorBrushList::Grouping));
    // The highlighted panel: its 2-pixel frame in BorderFocus.
    EXPECT_EQ(at(shot, blur, blur.rect.width / 2, 1), this->colour(Window::ColorBrushList::BorderFocus));
    // Number sliders: two per row (mode 2), the end slider right of the start slider.
    const auto* number = control<Component::NumberItemControl>(text.number);
    ASSERT_TRUE(number && number->endShown);
    EXPECT_LT(number->startSlider.rect.x + number->startSlider.rect.width, number->endSlider.rect.x);
    // Japanese text drawn in the panel header's name (ink in the name's box).
    const Control::TextControl& name = setting().panelList.at(0)->header.name;
    const uint32_t back = at(shot, name, 1, 1);
    int ink = 0;
    for (int y = 0; y < name.rect.height; ++y)
        for (int x = 0; x < std::min(name.rect.width, 160); ++x)
            ink += at(shot, name, x, y) != back;
    EXPECT_GT(ink, 30);
}

TEST_F(SettingsOnDisplay, TheColourWindowShowsItsRingSquareAndPreview)
{
    setting().right = 0.5f;
    Component::EffectColorSettingComponent& w = *windows->color;
    w.area = Window::WindowClient::AreaCenter;
    w.left = 0.5f;
    w.right = 1.0f;
    w.top = 0.0f;
    w.bottom = 1.0f;
    auto object = scene().createObject(TextSource::Name, 0, 0, 99);
    TextSource& text = dynamic_cast<TextSource&>(*object->effects[0]);
    text.color.r = 255;
    text.color.g = 128;
    text.color.b = 0;
    w.setTarget({object, nullptr, nullptr}, &text.color);
    window->updateWindowLayout();
    Input::wait(50);
    // The pointer rests on cell 20 of the palette grid.
    const Window::Rect& cells = w.palette.rect;
    Input::move(cells.x + 4 * cells.width / 8 + 2, cells.y + 2 * cells.height / 8 + 2);
    Input::wait(50);

    int ox = 0, oy = 0;
    window->surface->clientToScreen(ox, oy);
    const Component::ColorCircleGeometry& g = w.circle.geometry;
    ASSERT_GT(g.diameter, 0);
    auto ringAt = [&](const Screenshot& s, int dx, int dy) {
        return s.at(ox + w.circle.rect.x + g.left + dx, oy + w.circle.rect.y + g.top + dy);
    };
    const int mid = (g.diameter - g.thickness) / 2, c = g.diameter / 2;
    const Screenshot shot = XvfbTest::captureWhen("colour_window", [&](const Screenshot& s) {
        return s.at(ox + w.preview.rect.x + 4, oy + w.preview.rect.y + 4) == 0xFFFF8000u &&
               s.at(ox + cells.x + cells.width - 2, oy + cells.y + cells.height - 2) == 0xFF000000u;
    });
    ASSERT_GT(shot.width, 0);
    // Ring (base angle 60, Python colorsys): top yellow, right cyan-green, bottom blue, left pink.
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)) > 2)
                return false;
        return true;
    };
    EXPECT_PRED2(near, ringAt(shot, c, c - mid), 0xFFFFFF00u);
    EXPECT_PRED2(near, ringAt(shot, c + mid, c), 0xFF00FF80u);
    EXPECT_PRED2(near, ringAt(shot, c, c + mid), 0xFF0000FFu);
    EXPECT_PRED2(near, ringAt(shot, c - mid, c), 0xFFFF0080u);
    // The square of hue 30/360: white at its top left, black along its bottom.
    EXPECT_PRED2(near, ringAt(shot, g.squareOffset, g.squareOffset), 0xFFFFFFFFu);
    EXPECT_PRED2(near, ringAt(shot, g.squareOffset + g.side / 4, g.squareOffset + g.side - 1), 0xFF000000u);
    // The preview: the colour, and the previous colour in its corner (equal here).
    EXPECT_EQ(shot.at(ox + w.preview.rect.x + w.preview.rect.width - 4, oy + w.preview.rect.y + w.preview.rect.height - 4),
              0xFFFF8000u);
    // The palette grid beside the ring: the default palette's rows of eight
    // colours darkening to the right, the hovered cell framed.
    const Window::Rect& grid = w.palette.rect;
    EXPECT_EQ(grid.y, w.circle.rect.y);
    EXPECT_EQ(grid.width, w.circle.rect.width);
    auto cellAt = [&](int cell, int dx, int dy) {
        return shot.at(ox + grid.x + (cell % 8) * grid.width / 8 + dx, oy + grid.y + (cell / 8) * grid.height / 8 + dy);
    };
    const int side = grid.width / 8;
    const std::pair<int, uint32_t> swatches[] = {{9, 0xFFDF0000u},  {17, 0xFFDFDF00u}, {27, 0xFF009F00u},
                                              {45, 0xFF000060u}, {63, 0xFF000000u}, {7, 0xFF202020u}};
    for (const auto& [cell, want] : swatches)
        EXPECT_EQ(cellAt(cell, side - 2, side / 2), want) << cell;
    EXPECT_EQ(cellAt(20, 2, side / 2), this->colour(Window::ColorBrushList::AnchorHover)) << "the hovered cell's frame";
}

TEST_F(SettingsOnDisplay, TheTimeWindowShowsItsCurveAnchorsAndHeader)
{
    setting().right = 0.5f;
    Component::EffectTimeSettingComponent& w = *windows->time;
    w.area = Window::WindowClient::AreaCenter;
    w.left = 0.5f;
    w.right = 1.0f;
    w.top = 0.0f;
    w.bottom = 1.0f;
    auto object = placeAll(0, 0, 100);
    {
        Edit::UpdateSection update;
        object->addMidPoint(30);
    }
    AllKinds& kinds = dynamic_cast<AllKinds&>(*object->effects.back());
    setMovement(kinds.number, L"直線移動(時間制御)");
    // An easing that overshoots, through a middle point with a long handle.
    kinds.number.curve = {0, 0, 0.2, 0.0, 0.5, 0.8, 0.15, 0.3, 1, 1, 0.25, 0};
    w.displaySectionPosition = 1;
    w.setTarget({object, nullptr, nullptr}, &kinds.number);
    window->updateWindowLayout();
    Input::wait(50);
    scene().lastFrame = 1000; // the cursor may go where the object is
    edit->setCursorFrame(70);
    Input::wait(50);

    Component::EffectTimeSettingControl& e = w.control;
    ASSERT_GT(e.plotWidth, 100);
    int ox = 0, oy = 0;
    window->surface->clientToScreen(ox, oy);
    auto plot = [&](double x, double y) {
        return std::make_pair(ox + e.rect.x + int(std::lround(e.plotWidth * x)) + 10,
                              oy + e.rect.y + int(std::lround((1.0 - y) * e.plotHeight)) + 10);
    };
    const uint32_t anchor = colour(Window::ColorBrushList::Anchor);
    const Screenshot shot = XvfbTest::captureWhen("time_window", [&](const Screenshot& s) {
        auto [x, y] = plot(0.5, 0.8);
        return s.at(x, y) == anchor;
    });
    ASSERT_GT(shot.width, 0);
    // The anchors as discs, the curve passing between them, in the anchor colour.
    for (auto [px, py] : {std::pair{0.0, 0.0}, {0.5, 0.8}, {1.0, 1.0}}) {
        auto [x, y] = plot(px, py);
        EXPECT_EQ(shot.at(x, y), anchor) << px;
    }
    auto curveNear = [&](double p) {
        auto [x, y] = plot(p, e.curveAt(p));
        for (int dy = -1; dy <= 1; ++dy)
            if (shot.at(x, y + dy) != colour(Window::ColorBrushList::Grouping))
                return true;
        return false;
    };
    EXPECT_TRUE(curveNear(0.25));
    EXPECT_TRUE(curveNear(0.8));
    // The plot in Grouping away from the curve, the control's margin in Background.
    {
        auto [x, y] = plot(0.9, 0.1);
        EXPECT_EQ(shot.at(x, y), colour(Window::ColorBrushList::Grouping));
        EXPECT_EQ(shot.at(ox + e.rect.x + 3, oy + e.rect.y + e.rect.height / 2), colour(Window::ColorBrushList::Background));
    }
    // The cursor line at frame 70 of 0..100.
    {
        auto [x, y] = plot(0.7, 0.1);
        EXPECT_EQ(shot.at(x, y), colour(Window::ColorBrushList::FrameCursor));
    }
    // The header: its title in Text over Grouping.
    const auto& h = w.header;
    EXPECT_EQ(shot.at(ox + h.rect.x + h.rect.width / 2, oy + h.rect.y + 1), colour(Window::ColorBrushList::Grouping));
}
