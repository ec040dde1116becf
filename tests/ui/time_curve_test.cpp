// The time window's curve editor: curve values in and out, the curve it
// draws against the renderer's and an independent easing formula, hit
// priority, drags with their clamps and Shift locks as one undo step each,
// adding and deleting points, copy and paste, grouped items, and a plot too
// small to hold a pixel.
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "tests/ui/settings_fixture.h"
#include "ui/settings/subwindows/time_window.h"
#include "ui/window/gesture_pace.h"

#include <cmath>

using namespace SettingsTest;

namespace {

using CurveAnchor = Component::EffectTimeSettingControl::ControlAnchor;
using Part = Component::EffectTimeSettingControl::Part;

class TimeCurve : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        setting().right = 0.4f;
        time().area = Window::WindowClient::AreaCenter;
        time().left = 0.4f;
        time().right = 1.0f;
        time().top = 0.0f;
        time().bottom = 1.0f;
        time().setVisible(true);
        window->updateWindowLayout();
        Input::wait();
    }
    void TearDown() override
    {
        Window::PopupMenu::setChooser(nullptr);
        SettingsFixture::TearDown();
    }
    Component::EffectTimeSettingComponent& time() { return *windows->time; }
    Component::EffectTimeSettingControl& editor() { return time().control; }
    // The all-kinds filter's number, on a movement with the curve, targeted.
    Effect::EffectItemNumber& target(const std::vector<double>& curve = {})
    {
        object = placeAll(0, 0, 100);
        Effect::EffectItemNumber& number = kinds(object).number;
        setMovement(number, L"直線移動(時間制御)");
        number.curve = curve;
        time().setTarget({object, nullptr, nullptr}, &number);
        Input::wait();
        return number;
    }
    // A curve point (or a handle end) in window pixels.
    std::pair<int, int> at(double x, double y)
    {
        const auto& e = editor();
        return {e.rect.x + int(std::lround(e.plotWidth * x)) + 10,
                e.rect.y + int(std::lround((1.0 - y) * e.plotHeight)) + 10};
    }
    // A left drag from the point by (dx, dy) in steps, with modifiers held.
    void drag(std::pair<int, int> from, int dx, int dy, uint32_t modifiers = Input::None, int steps = 4)
    {
        auto [x, y] = from;
        Input::move(x, y, modifiers);
        Input::press(x, y, Input::Left, modifiers);
        for (int i = 1; i <= steps; ++i)
            Input::move(x + dx * i / steps, y + dy * i / steps, modifiers, Input::Left);
        Input::release(x + dx, y + dy, Input::Left, modifiers);
        Input::wait();
    }
    // The editor's own four items of its context menu at the point ("(text)"
    // greyed); chooses the item of that text.
    std::vector<std::wstring> contextMenu(std::pair<int, int> point, const std::wstring& choose = L"")
    {
        std::vector<std::wstring> items;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount() && items.size() < 4; ++i) {
                const Platform::Ui::MenuEntry entry = menu.item(i);
                if (entry.separator)
                    continue;
                items.push_back(entry.enabled ? entry.text : L"(" + entry.text + L")");
                if (entry.text == choose)
                    chosen = entry.id;
            }
            return chosen;
        });
        Input::move(point.first, point.second);
        Input::click(point.first, point.second, Input::Right);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return items;
    }

    std::shared_ptr<Edit::Object> object;
};

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

TEST_F(TimeCurve, CurveValuesLoadAndSaveAsOneFormat)
{
    struct Case {
        std::vector<double> values;
        std::vector<CurveAnchor> anchors;
        std::vector<double> saved;
    };
    const std::vector<CurveAnchor> standard{{0, 0, 0.25, 0.25}, {1, 1, 0.25, 0.25}};
    const Case cases[] = {
        {{}, standard, {}},
        {{0.1, 0.2, 0.3}, standard, {}},
        {{1, 2, 3, 4, 5}, standard, {}},
        {{1, 2, 3, 4, 5, 6, 7}, standard, {}},
        {{0.4, 0.4, 0.1, 0.1}, {{0, 0, 0.4, 0.4}, {1, 1, 0.1, 0.1}}, {}}, // the identity
        {{0.4, 0.0, 0.2, 0.5}, {{0, 0, 0.4, 0.0}, {1, 1, 0.2, 0.5}}, {0.4, 0.0, 0.2, 0.5}},
        {{0, 0, 0.3, 0.3, 1, 1, 0.3, 0.3}, {{0, 0, 0.3, 0.3}, {1, 1, 0.3, 0.3}}, {}},
        {{0, 0.2, 0.1, 0, 1, 0.8, 0.1, 0}, {{0, 0.2, 0.1, 0}, {1, 0.8, 0.1, 0}}, {0, 0.2, 0.1, 0, 1, 0.8, 0.1, 0}},
        // Taken as they are: no sorting, no clamping.
        {{0, 0, 0.1, 0, 0.7, 1.5, 0.2, 0.1, 0.3, 0.5, 0.1, 0, 1, 1, 0.1, 0},
         {{0, 0, 0.1, 0}, {0.7, 1.5, 0.2, 0.1}, {0.3, 0.5, 0.1, 0}, {1, 1, 0.1, 0}},
         {0, 0, 0.1, 0, 0.7, 1.5, 0.2, 0.1, 0.3, 0.5, 0.1, 0, 1, 1, 0.1, 0}},
    };
    auto& e = editor();
    for (const Case& c : cases) {
        e.loadControlAnchors(c.values);
        EXPECT_EQ(e.anchors, c.anchors) << c.values.size() << " values";
        EXPECT_EQ(e.getParams(), c.saved) << c.values.size() << " values";
    }
    e.anchors = {{0, 0, 0.2, 0.2}};
    EXPECT_TRUE(e.getParams().empty()) << "one anchor is no curve";
}

TEST_F(TimeCurve, TheDrawnCurveIsTheRenderedOneAndMatchesTheEasingFormula)
{
    Effect::EffectItemNumber& number = target();
    auto& e = editor();
    const std::vector<std::vector<double>> curves{
        {0.25, 0.1, 0.75, 0.0},
        {0.68, -0.6, 0.68, -0.6},
        {0, 0, 0.2, 0.5, 0.4, 0.9, 0.1, -0.2, 1, 1, 0.3, 0.1},
        {0, 0.5, 0.1, 0, 0.3, 0.2, 0.05, 0.05, 0.6, 1, 0.1, 0, 1, 0, 0.2, 0.4},
        {0.3, 0.3, 0.3, 0.3}, // the identity, saved empty
    };
    for (const auto& curve : curves) {
        e.applyParams(curve);
        EXPECT_EQ(number.curve, curve);
        for (int i = 0; i <= 100; ++i) {
            const double p = i / 100.0;
            EXPECT_NEAR(e.curveAt(p), number.applyCurve(p), 1e-6) << curve.size() << " values at " << p;
        }
    }
    // The 4-value form (a, b, c, d) is the easing curve through (a, b) and
    // (1 - c, 1 - d); references by bisection in Python. The solver stops
    // within 1e-6 in x, so y may differ by the curve's slope (up to 3 here)
    // times that.
    struct Reference {
        std::vector<double> curve;
        double y[11];
    };
    const Reference references[] = {
        {{0.25, 0.1, 0.75, 0.0},
         {0, 0.094796305716, 0.295244334268, 0.513315160973, 0.682540505978, 0.802403387585, 0.885229309876,
          0.940764614298, 0.975625355624, 0.994316477485, 1}},
        {{0.42, 0, 0.42, 0},
         {0, 0.019722453548, 0.081659856266, 0.187395906705, 0.331883870098, 0.5, 0.668116129902, 0.812604093295,
          0.918340143734, 0.980277546452, 1}},
        {{0.68, -0.6, 0.68, -0.6},
         {0, -0.072823180797, -0.104612064597, -0.068663437829, 0.096690095827, 0.5, 0.903309904173, 1.068663437829,
          1.104612064597, 1.072823180797, 1}},
    };
    for (const Reference& r : references) {
        e.applyParams(r.curve);
        for (int i = 0; i <= 10; ++i)
            EXPECT_NEAR(e.curveAt(i / 10.0), r.y[i], 3e-6) << r.curve[0] << " at " << i / 10.0;
    }
}

TEST_F(TimeCurve, TheOutgoingHandleWinsOverTheIncomingOverThePointAndEarlierAnchorsWinTies)
{
    target({0, 0, 0.25, 0, 0.5, 0.5, 0, 0, 1, 1, 0.25, 0});
    auto& e = editor();
    ASSERT_GT(e.plotWidth, 100);
    struct Case {
        double x, y;
        int part, index;
    };
    const Case cases[] = {
        {0.25, 0, Part::Outgoing, 0}, // the first point's handle
        {0, 0, Part::EndPoint, 0},
        {0.5, 0.5, Part::Outgoing, 1}, // a zero handle: its outgoing end lies on the point
        {0.75, 1, Part::Incoming, 2},
        {1, 1, Part::EndPoint, 2},
        {0.5, 0.2, Part::None, -1},
    };
    for (const Case& c : cases) {
        auto [x, y] = at(c.x, c.y);
        Input::move(x, y);
        Input::wait();
        EXPECT_EQ(std::make_pair(e.hoverPart, e.hoverIndex), std::make_pair(c.part, c.index)) << c.x << "," << c.y;
    }
    // The middle point itself once its handle has length.
    e.applyParams({0, 0, 0.25, 0, 0.5, 0.5, 0.1, 0, 1, 1, 0.25, 0});
    auto [x, y] = at(0.5, 0.5);
    Input::move(x + 1, y);
    Input::move(x, y);
    Input::wait();
    EXPECT_EQ(std::make_pair(e.hoverPart, e.hoverIndex), std::make_pair(int(Part::MiddlePoint), 1));
}

TEST_F(TimeCurve, DragsKeepEndsNeighboursAndHandlesInPlaceAndAreOneUndoStepEach)
{
    Effect::EffectItemNumber& number = target({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.1, 0.6, 0.6, 0.1, 0.1, 1, 1, 0.1, 0.1});
    auto& e = editor();
    const double W = e.plotWidth, H = e.plotHeight;
    ASSERT_GT(W, 100);

    // An end point moves only vertically, in many moves, as one step.
    size_t before = undoable();
    drag(at(1, 1), -40, 30, Input::None, 8);
    EXPECT_EQ(e.anchors[3].x, 1.0);
    EXPECT_NEAR(e.anchors[3].y, 1 - 30 / H, 1e-9);
    EXPECT_EQ(number.curve, e.getParams());
    EXPECT_EQ(undoable(), before + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(number.curve[13], 1.0) << "undo restores the curve";
    time().update();
    EXPECT_EQ(e.anchors[3].y, 1.0);

    // A middle point stops 1e-7 before its neighbour.
    drag(at(0.5, 0.5), 200, 0);
    EXPECT_EQ(e.anchors[1].x, 0.6 - 1e-7);
    EXPECT_EQ(number.curve[4], 0.6 - 1e-7);

    // Shift keeps a point on the axis of the larger movement.
    e.applyParams({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.1, 1, 1, 0.1, 0.1});
    drag(at(0.5, 0.5), 12, -50, Input::Shift);
    EXPECT_EQ(e.anchors[1].x, 0.5);
    EXPECT_NEAR(e.anchors[1].y, 0.5 + 50 / H, 1e-9);

    // Shift on a handle makes it horizontal (or vertical).
    e.applyParams({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.1, 1, 1, 0.1, 0.1});
    drag(at(0.6, 0.6), 60, -10, Input::Shift);
    EXPECT_EQ(e.anchors[1].dy, 0.0);
    EXPECT_NEAR(e.anchors[1].dx, 0.1 + 60 / W, 1e-9);

    // The first point's handle stays in the square; dx is never negative.
    e.applyParams({0, 0, 0.1, 0.1, 1, 1, 0.1, 0.1});
    drag(at(0.1, 0.1), -200, 100);
    EXPECT_EQ(e.anchors[0].dx, 0.0);
    EXPECT_EQ(e.anchors[0].dy, 0.0);
    // The last point's incoming handle likewise.
    auto [hx, hy] = at(0.9, 0.9);
    drag({hx, hy}, 1 - hx, 1 - hy); // to the window's corner

    EXPECT_EQ(e.anchors[1].dx, 1.0);
    EXPECT_EQ(e.anchors[1].dy, 0.0) << "the incoming end held at y 1";
    EXPECT_TRUE(allFinite(number.curve));
}

// While the preview draws a frame, a point's drag shows the curve under the
// hand and its store into the item (an edit) waits for that frame; the drop
// lands whatever is drawn, still one undo step. A seek along the plot moves
// its cursor line at once and the scene's cursor with the frames.
TEST_F(TimeCurve, ADragWhileAFrameIsDrawnShowsTheCurveAndItsEditWaits)
{
    Effect::EffectItemNumber& number = target({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.1, 1, 1, 0.1, 0.1});
    auto& e = editor();
    bool drawing = false;
    Window::GesturePace::setFrameInFlight([&] { return drawing; });
    struct Reset {
        ~Reset() { Window::GesturePace::setFrameInFlight(nullptr); }
    } reset;
    const std::vector<double> stored = number.curve;
    const size_t before = undoable();
    auto [x, y] = at(0.5, 0.5);
    Input::move(x, y);
    Input::press(x, y);
    drawing = true;
    for (int i = 1; i <= 4; ++i)
        Input::move(x, y - 10 * i, Input::None, Input::Left);
    Input::wait();
    EXPECT_EQ(number.curve, stored) << "the item changed while a frame was drawn";
    EXPECT_NEAR(e.anchors[1].y, 0.5 + 40.0 / e.plotHeight, 1e-9) << "the plot does not follow the hand";
    drawing = false;
    Window::GesturePace::frameDone();
    EXPECT_EQ(number.curve, e.getParams()) << "the latest step lands once the frame is shown";
    drawing = true;
    Input::move(x, y - 60, Input::None, Input::Left);
    Input::release(x, y - 60);
    Input::wait();
    EXPECT_NEAR(number.curve[5], 0.5 + 60.0 / e.plotHeight, 1e-9) << "the drop lands where the hand left it";
    EXPECT_EQ(undoable(), before + 1);

    // A seek from the plot's left through empty space.
    scene().cursorFrame = 0;
    scene().lastFrame = std::max(scene().lastFrame, 100);
    auto [sx, sy] = at(0.2, 0.9);
    Input::move(sx, sy);
    Input::press(sx, sy);
    Input::wait();
    const int pressed = scene().cursorFrame;
    for (int i = 1; i <= 4; ++i)
        Input::move(sx + (at(0.6, 0.9).first - sx) * i / 4, sy, Input::None, Input::Left);
    Input::wait();
    EXPECT_EQ(scene().cursorFrame, pressed) << "the cursor moved while a frame was drawn";
    EXPECT_NEAR(e.cursorPosition, 0.6, 0.02) << "the plot's cursor is not under the hand";
    drawing = false;
    Window::GesturePace::frameDone();
    EXPECT_NEAR(scene().cursorFrame, 60, 2);
    Input::release(at(0.6, 0.9).first, sy);
    Input::wait();
}

TEST_F(TimeCurve, PointsAreAddedBesideTakenPlacesAndOnlyMiddlePointsDeleted)
{
    Effect::EffectItemNumber& number = target({0, 0, 0.1, 0.1, 0.5, 0.5, 0, 0, 1, 1, 0.1, 0.1});
    auto& e = editor();
    // A zero handle lies on its point and is hit first: nothing to delete.
    EXPECT_EQ(contextMenu(at(0.5, 0.5)),
              (std::vector<std::wstring>{L"制御点を追加", L"(制御点を削除)", L"コピー", L"貼り付け"}));
    e.applyParams({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.3, 1, 1, 0.1, 0.1});
    EXPECT_EQ(contextMenu(at(0.6, 0.8))[1], L"(制御点を削除)") << "a handle";
    EXPECT_EQ(contextMenu(at(0, 0))[1], L"(制御点を削除)") << "an end";
    auto [mx, my] = at(0.5, 0.5);
    EXPECT_EQ(contextMenu({mx, my})[1], L"制御点を削除");

    // Adding at the x of a point moves it by 1e-7, with a handle of 1 / (n + 3).
    size_t before = undoable();
    e.addPoint(0.5, 0.2);
    ASSERT_EQ(e.anchors.size(), 4u);
    EXPECT_EQ(e.anchors[2].x, 0.5 + 1e-7);
    EXPECT_EQ(e.anchors[2].dx, 1.0 / 6);
    EXPECT_EQ(number.curve.size(), 16u);
    EXPECT_EQ(undoable(), before + 1);
    // Through the menu, where the pointer was.
    contextMenu(at(0.25, 0.75), L"制御点を追加");
    ASSERT_EQ(e.anchors.size(), 5u);
    EXPECT_NEAR(e.anchors[1].x, 0.25, 1.0 / e.plotWidth);
    EXPECT_NEAR(e.anchors[1].y, 0.75, 1.0 / e.plotHeight);
    // Deleting through the menu over the point.
    e.applyParams({0, 0, 0.1, 0.1, 0.5, 0.5, 0.1, 0.3, 1, 1, 0.1, 0.1});
    contextMenu({mx, my}, L"制御点を削除");
    EXPECT_EQ(e.anchors.size(), 2u);
    e.deletePoint(0);
    EXPECT_EQ(e.anchors.size(), 2u) << "an end stays";

    // An empty copy pastes the default curve; a copy pastes itself.
    e.applyParams({0.1, 0.2, 0.3, 0.4});
    before = undoable();
    contextMenu(at(0.3, 0.9), L"貼り付け");
    EXPECT_TRUE(number.curve.empty());
    EXPECT_EQ(e.anchors, (std::vector<CurveAnchor>{{0, 0, 0.25, 0.25}, {1, 1, 0.25, 0.25}}));
    EXPECT_EQ(undoable(), before + 1);
    e.applyParams({0.1, 0.2, 0.3, 0.4});
    contextMenu(at(0.3, 0.9), L"コピー");
    e.applyParams({});
    contextMenu(at(0.3, 0.9), L"貼り付け");
    EXPECT_EQ(number.curve, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
}

TEST_F(TimeCurve, AGroupedItemGivesItsCurveToEveryMember)
{
    object = place(0, 0, 50);
    auto& output = dynamic_cast<ProjectTest::TestEffect<ProjectTest::Standard>&>(*object->effects.back());
    Effect::EffectItemNumber::Group group;
    Effect::EffectItemNumber::makeGroup(group, {&output.x, &output.y});
    for (auto* item : {&output.x, &output.y})
        setMovement(*item, L"直線移動(時間制御)");
    time().setTarget({object, nullptr, nullptr}, &output.x);
    Input::wait();
    drag(at(0.25, 0.25), 30, -30);
    EXPECT_FALSE(output.x.curve.empty());
    EXPECT_EQ(output.y.curve, output.x.curve);
}

// A plot needs a pixel each way: a control of 20 pixels has none, and must
// neither hit, drag nor add a point (each would divide by zero and store
// infinite or NaN values), but still draws its curve.
TEST_F(TimeCurve, APlotWithoutAPixelTakesNoHitDragOrPoint)
{
    Effect::EffectItemNumber& number = target({0.3, 0.1, 0.2, 0.4});
    auto& e = editor();
    const std::vector<double> start = number.curve;
    for (int size : {20, 21, 22, 23}) {
        for (bool wide : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (wide ? " px high" : " px wide"));
            e.applyParams(start);
            e.placeWidth = wide ? 200 : size;
            e.placeHeight = wide ? size : 120;
            time().container.updateLayout();
            Input::wait();
            ASSERT_EQ(wide ? e.rect.height : e.rect.width, size);
            time().procPaint();
            const size_t before = undoable();
            // Press on the first point, drag far, release.
            drag({e.rect.x + 10, e.rect.y + 10 + e.plotHeight}, 35, -35);
            contextMenu({e.rect.x + 10, e.rect.y + 10}, L"制御点を追加");
            EXPECT_TRUE(allFinite(number.curve));
            EXPECT_TRUE(allFinite(e.getParams()));
            if (size == 20) {
                EXPECT_EQ(number.curve, start);
                EXPECT_EQ(e.anchors.size(), 2u);
                EXPECT_EQ(undoable(), before);
            } else {
                EXPECT_NE(number.curve, start) << "a pixel of plot takes the drag";
            }
        }
    }
    e.placeWidth = e.placeHeight = 0;
    time().container.updateLayout();
}
