#pragma once
// The time window's curve editor: the easing curve of one number item whose
// movement has the time-control flag, a chain of cubic Bezier segments
// through anchors in the unit square (progress of a section on x, eased
// progress on y). Points and handles are dragged, points added and deleted,
// whole curves copied and pasted; each change is written into the item's
// curve values (and those of its group) inside an edit transaction, in the
// format Effect::EffectItemNumber::applyCurve reads, and the curve is drawn
// through the same solveCubicBezier, so what is drawn is what renders.
// A drag is one undo step. Main thread only.
#include "ui/settings/subwindows/effect_item_target.h"
#include "ui/window/window_control.h"

#include <vector>

namespace Effect { class EffectItemNumber; }

namespace Component {

class EffectTimeSettingComponent;

class EffectTimeSettingControl : public Window::WindowControlRenderTarget {
public:
    // The point (x, y), its outgoing handle at (x + dx, y + dy) and its
    // incoming one mirrored at (x - dx, y - dy).
    struct ControlAnchor {
        double x, y, dx, dy;
        bool operator==(const ControlAnchor&) const = default;
    };
    enum Part { None = 0, EndPoint = 1, MiddlePoint = 2, Incoming = 3, Outgoing = 4 };

    EffectTimeSettingControl(EffectTimeSettingComponent& owner, Window::ControlContainer& container);
    ~EffectTimeSettingControl() override;

    // Takes the target and loads its curve; false when it is the target already.
    bool setTarget(const std::shared_ptr<Edit::Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                   Effect::EffectItemNumber* item);
    // Drops the target and the anchors; whether there was one.
    bool clearTarget();
    Effect::EffectItemNumber* item() const;

    // Curve values to anchors: a count that is not 4n shows the default curve.
    void loadControlAnchors(const std::vector<double>& values);
    // The curve values of the anchors (empty for the identity).
    std::vector<double> getParams() const;
    // The values into the item's curve and those of its group.
    void storeParams(const std::vector<double>& values);
    // The values into a number's curve and those of its group (none: nothing).
    static void storeInto(Effect::EffectItemNumber* number, const std::vector<double>& values);
    // Loads and stores the values as one undo step (paste, presets).
    void applyParams(const std::vector<double>& values);
    // The edit cursor's frame: its place in the target object, or none.
    void setCursorFrame(int frame);
    // A point added at (x, y) of the unit square / the middle point removed:
    // each one undo step.
    void addPoint(double x, double y);
    void deletePoint(int index);
    // The eased progress the curve shows at progress p (at least two anchors).
    double curveAt(double p) const;
    // Whether the plot has at least one pixel each way (nothing is hit or moved without).
    bool hasPlot() const { return plotWidth > 0 && plotHeight > 0; }

    void procMouseMove(int x, int y) override;
    void procMouseDrag(int x, int y) override;
    void procLButtonDown(int x, int y) override;
    void procKeyRelease() override;
    void procRelease() override;
    void procMouseLeave() override;
    void procContextMenu(int x, int y) override;
    void procPaint() override;
    void procMove() override;

    EffectTimeSettingComponent& owner;
    EffectItemTarget target;
    int hoverPart = None;
    int hoverIndex = -1;
    int plotWidth = 0, plotHeight = 0;
    int dragMode = None;
    int dragIndex = -1;
    ControlAnchor dragStart{};
    float cursorPosition = -1.0f;
    std::vector<ControlAnchor> anchors;
    std::vector<double> copiedParams;

private:
    void hitTest(int x, int y);
    void dragStep(int mx, int my);
    void endDrag();
    void seek(int x);
    // One transaction with its own undo step: the anchors into the item.
    void commitAnchors();
    void drawAnchor(int index, bool highlight, int part);
    bool seeking_ = false;
    int pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
};

} // namespace Component
