// The handles of the preview: laid out on the picture, drawn in their shapes,
// found under the pointer, hovered, clicked and dragged.
#include "ui/editor/preview/preview_control.h"

#include "effect/effect_base.h"
#include "effect/effect_types.h"
#include "platform/draw/resources.h"
#include "platform/draw/target.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
using Anchor::AnchorItem;
using Anchor::Flag;
using Anchor::Shape;
using Math::float2;
// These equal the Windows virtual-key codes; the four arrows run from 0x25 to 0x28 in the order
// left, up, right, down.
constexpr int VkShift = 0x10, VkControl = 0x11, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28;

// The result is borrowed from the service and is null when there is no service or no open scene,
// so callers test it and use it at once instead of keeping it.
Edit::Scene* currentScene()
{
    Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene.get() : nullptr;
}

// Approximates a circle by 48 corners, 7.5 degrees apart. At the largest radius used here, 36, the
// chords stay within about 0.08 pixel of the true circle. The first corner is not repeated at the
// end, so the figure has to be closed by whoever draws it.
std::vector<Platform::Draw::Point> circle(float2 c, float r, float ox, float oy)
{
    std::vector<Platform::Draw::Point> points(48);
    for (size_t i = 0; i < points.size(); ++i) {
        const float a = float(i) * 6.2831853f / float(points.size());
        points[i] = {c.x + r * std::cos(a) - ox, c.y + r * std::sin(a) - oy};
    }
    return points;
}
} // namespace

bool PreviewVideoControl::isControlDown()
{
    return Window::WindowMouseService::isKeyDown(VkControl);
}

bool PreviewVideoControl::isShiftDown()
{
    return Window::WindowMouseService::isKeyDown(VkShift);
}

// Replaces the list but leaves hoverItem and interactiveItems as they were. They may still point
// into the old list, so layoutAnchors has to run before they are read again; setImage calls it
// straight after.
void PreviewVideoControl::setAnchorList(std::shared_ptr<Anchor::AnchorList> list)
{
    anchorList = std::move(list);
    // A frame draws the handles where the drag's edits had put them when it
    // was asked for: those landed so far (an edit waiting lands only after it).
    if (dragMode == 0) {
        // After a drop the offsets are still there, since endAnchorDrag leaves them. The first
        // list that arrives with no drag running removes them.
        aheadHandles.clear();
        return;
    }
    // The two vectors run in parallel by index, as showDrag builds them. The first bound matters
    // because aheadHandles is still empty between the press and the first move.
    for (size_t i = 0; i < aheadHandles.size() && i < dragRecords.size(); ++i)
        aheadHandles[i].drawn = dragRecords[i].dragOffset;
}

// Matches by effect and id, not by address, because a new frame brings new items for the same
// handles. Null also stands for a handle whose frame has caught up with the hand, so the caller
// then draws the item unchanged.
const PreviewVideoControl::AheadHandle* PreviewVideoControl::aheadOf(const Anchor::AnchorItem& item) const
{
    for (const AheadHandle& a : aheadHandles)
        if (a.effect == item.effect && a.id == item.id)
            return a.hand.x != a.drawn.x || a.hand.y != a.drawn.y ? &a : nullptr;
    return nullptr;
}

// Runs when a list arrives and again from procPaint when the picture's rectangle changes. The view
// rectangle and width are set before the base layout, which thus works with the rectangle stored
// by the last paint.
void PreviewVideoControl::layoutAnchors()
{
    viewRect = {pictureRect.left, pictureRect.top, pictureRect.right, pictureRect.bottom};
    controlWidth = float(rect.width);
    AnchorControl::layoutAnchors();
    // Outside a drag the hover is what lies under the pointer, also when a
    // frame brings handles under a resting pointer or takes the hovered one
    // from under it (an undo, playback).
    if (dragMode == 0) {
        // The old pointer is dropped before the search, since its list may be gone. This also
        // keeps setHoverAnchor from comparing a new item with a stale address.
        hoverItem = nullptr;
        hoverEffect.reset();
        if (pointerInside)
            setHoverAnchor(findAnchor(float(lastMouseX), float(lastMouseY)));
        return;
    }
    // The dragged handle stays hovered wherever its frame lays it out.
    if (!hoverItem)
        return;
    // The hovered handle is looked up again by effect, id and flags, as its old address means
    // nothing in a new list. If the new frame lacks it, the hover ends but the drag goes on,
    // because the drag works from dragRecords and not from hoverItem.
    hoverItem = nullptr;
    for (AnchorItem* item : interactiveItems)
        if (item->effect == hoverEffect && item->id == hoverId && item->flags == hoverFlags) {
            hoverItem = item;
            return;
        }
    hoverEffect.reset();
}

// Picks one of the handles hit by comparing, in this order, the lower shape value, the lower
// score, the focused object and the lower id. If everything ties, the earlier item stays. Lower
// shapes are also painted last by drawAnchors, so the handle seen on top is the one taken.
Anchor::AnchorItem* PreviewVideoControl::findAnchor(float x, float y)
{
    const Edit::Scene* scene = currentScene();
    const Edit::Object* focus = scene ? scene->focusObject.get() : nullptr;
    AnchorItem* best = nullptr;
    float bestScore = 0;
    for (AnchorItem* item : interactiveItems) {
        if ((item->flags & Flag::NeverHit) || !item->hitTest(x, y))
            continue;
        // The score is the squared distance plus twice the bias. A handle 5 pixels away with bias
        // 0 scores 25 and beats one 3 pixels away with bias 10, which scores 9 + 20 = 29.
        const float score = (x - item->screenPosition.x) * (x - item->screenPosition.x) +
                            (y - item->screenPosition.y) * (y - item->screenPosition.y) + 2 * item->hitBias;
        if (best) {
            if (item->shape != best->shape) {
                if (item->shape > best->shape)
                    continue;
            } else if (score != bestScore) {
                // Distance decides only between handles of the same shape; a nearer handle with a
                // higher shape value was already turned down above.
                if (score > bestScore)
                    continue;
            } else if ((item->object.get() == focus) != (best->object.get() == focus)) {
                // Exactly one of the two belongs to the focused object here. If it is not the best
                // so far, it is this item, which then takes over even with a higher id.
                if (best->object.get() == focus)
                    continue;
            } else if (item->id >= best->id) {
                continue;
            }
        }
        best = item;
        bestScore = score;
    }
    return best;
}

// Takes the first camera view handle wherever the pointer is. Null is a normal answer, and
// beginAnchorDrag accepts it.
Anchor::AnchorItem* PreviewVideoControl::findViewAnchor()
{
    for (AnchorItem* item : interactiveItems)
        if (item->shape == Shape::CameraView)
            return item;
    return nullptr;
}

// Keeps the handle's effect, id and flags beside the pointer, so that layoutAnchors can find it
// again in a later list. The result tells whether the hover changed, which procMouseMove uses to
// repaint only then.
bool PreviewVideoControl::setHoverAnchor(Anchor::AnchorItem* item)
{
    if (item == hoverItem)
        return false;
    hoverItem = item;
    hoverEffect = item ? item->effect : nullptr;
    hoverId = item ? item->id : 0;
    hoverFlags = item ? item->flags : 0;
    return true;
}

void PreviewVideoControl::clearHoverAnchor()
{
    setHoverAnchor(nullptr);
}

// Gives the colour for a handle that is not hovered; drawAnchors picks the hover colours itself.
// Ids below AllPoints are section indices here: with currentSection 2 and sectionViewMode 2, point
// 2 gets AnchorIn, point 3 AnchorOut and the others Anchor.
int PreviewVideoControl::getAnchorBrush(const Anchor::AnchorItem& item) const
{
    if ((item.shape == Shape::ObjectPoint || item.shape == Shape::ObjectArea) && item.id < Anchor::Id::AllPoints) {
        // The settings window's section: its point, and in the sections view the point after it.
        if (const SettingWindows* windows = SettingWindows::Get()) {
            const SettingComponent& setting = windows->setting;
            if (item.id == setting.currentSection)
                return Brushes::AnchorIn;
            if (setting.options.sectionViewMode == 2 && item.id == setting.currentSection + 1)
                return Brushes::AnchorOut;
        }
        return Brushes::Anchor;
    }
    if (item.shape == Shape::AxisHandle) {
        if (item.flags & Flag::AxisX)
            return Brushes::HandleX;
        if (item.flags & Flag::AxisY)
            return Brushes::HandleY;
        if (item.flags & Flag::AxisZ)
            return Brushes::HandleZ;
    }
    return Brushes::Anchor;
}

// Draws a shape twice, first in the edge colour and then slightly thinner in its own, which leaves
// a rim: widths 2.8 and 2.2 give 0.3 pixel on either side. Some shapes use fixed widths and ignore
// w and dashed.
void PreviewVideoControl::drawAnchor(const Anchor::AnchorItem& item, int brushIndex, float w, bool dashed, bool hovered)
{
    // The check below protects the reads of p[0] in the cases. A camera view may pass with no
    // points, because it ends in the default case and draws nothing.
    const std::vector<float2>& p = item.pixelPoints;
    if (p.empty() && item.shape != Shape::CameraView)
        return;
    Platform::Draw::Brush* edge = Control::brushOf(*this, Brushes::AnchorEdge);
    Platform::Draw::Brush* ink = Control::brushOf(*this, brushIndex);
    // A null style means a solid line. The edge is drawn without this style even for dashed
    // handles, so the dashes lie on an unbroken rim.
    Platform::Draw::StrokeStyle* stroke =
        dashed ? strokeStyleList->get(Resource::StrokeStyleList::Dashed) : nullptr;
    const float ox = float(rect.x), oy = float(rect.y); // pixel points are control pixels; drawing adds the origin
    auto line = [&](float2 a, float2 b, Platform::Draw::Brush* brush, float width, Platform::Draw::StrokeStyle* style) {
        target->drawLine({a.x + ox, a.y + oy}, {b.x + ox, b.y + oy}, *brush, width, style);
    };
    auto ring = [&](float2 c, float r, Platform::Draw::Brush* brush, float width, Platform::Draw::StrokeStyle* style) {
        // The circle is made with zero offsets because drawPath is given control pixels, unlike
        // the direct calls on the target, which need ox and oy added.
        const std::vector<Platform::Draw::Point> points = circle(c, r, 0, 0);
        drawPath(points.data(), int(points.size()), brush, width, style);
    };
    auto disc = [&](float2 c, float r, Platform::Draw::Brush* brush) {
        const std::vector<Platform::Draw::Point> points = circle(c, r, 0, 0);
        Platform::Draw::PathGeometry path;
        // If the path cannot be opened, the disc is left out. The sink is closed before the fill,
        // since a path can be filled only once it is complete.
        if (Platform::Draw::GeometrySink* sink = path.open()) {
            sink->beginFigure({points[0].x + ox, points[0].y + oy}, true);
            for (size_t i = 1; i < points.size(); ++i)
                sink->addLine({points[i].x + ox, points[i].y + oy});
            sink->endFigure(true);
            sink->close();
            target->fillGeometry(path, *brush);
        }
    };
    // The item's own colour, used by ColorMarker and ColorLine in place of brushIndex.
    Platform::Draw::SolidColorBrush own({item.colour.x, item.colour.y, item.colour.z, item.colour.w});
    switch (item.shape) {
    case Shape::ObjectFrame:
        if (p.size() < 2)
            return;
        // A hovered frame gets only the outline. Its bitmap was drawn by the earlier pass of
        // drawAnchors, so the outline comes on top of it.
        if (hovered) {
            target->drawRectangle({p[0].x + ox, p[0].y + oy, p[1].x + ox, p[1].y + oy}, *edge, 2.8f, nullptr);
            target->drawRectangle({p[0].x + ox, p[0].y + oy, p[1].x + ox, p[1].y + oy}, *ink, 2.2f, nullptr);
        } else if (item.bitmapIndex >= 0) {
            if (Window::WindowService* window = Window::WindowService::Get())
                if (Platform::Draw::Bitmap* bitmap = window->bitmapList.get(item.bitmapIndex))
                    target->drawBitmap(*bitmap, {p[0].x + ox, p[0].y + oy, p[1].x + ox, p[1].y + oy}, 1.0f,
                                       Platform::Draw::Interpolation::Linear);
        }
        return;
    case Shape::Marker:
        // The whole cross and ring are drawn in the edge colour before any of the ink. Done stroke
        // by stroke, the edge of one part would cut across the ink of another.
        for (auto [brush, width] : {std::pair{edge, 2.8f}, {ink, 2.2f}}) {
            line({p[0].x - 8, p[0].y}, {p[0].x + 8, p[0].y}, brush, width, nullptr);
            line({p[0].x, p[0].y - 8}, {p[0].x, p[0].y + 8}, brush, width, nullptr);
            ring(p[0], 4, brush, width, nullptr);
        }
        return;
    case Shape::ColorMarker:
        ring(p[0], 4, edge, 2.8f, nullptr);
        ring(p[0], 4, &own, 2.2f, nullptr);
        return;
    case Shape::AxisHandle:
        if (p.size() < 2)
            return;
        // Both edge parts come before both ink parts, so no dark seam shows where the line enters
        // the grip. The radii 5.3 and 5.0 give the grip the same 0.3 pixel rim as the line.
        line(p[0], p[1], edge, 2.8f, nullptr);
        disc(p[1], 5.3f, edge);
        line(p[0], p[1], ink, 2.2f, nullptr);
        disc(p[1], 5.0f, ink);
        return;
    case Shape::SizeHandle: {
        const Platform::Draw::Rect square{p[0].x - 6 + ox, p[0].y - 6 + oy, p[0].x + 6 + ox, p[0].y + 6 + oy};
        // The square is 12 pixels wide, centred on the point. Hovering fills it instead of
        // thickening its outline.
        if (hovered) {
            target->fillRectangle(square, *ink);
        } else {
            target->drawRectangle(square, *edge, w + 0.6f, nullptr);
            target->drawRectangle(square, *ink, w, nullptr);
        }
        return;
    }
    case Shape::FilterPoint:
    case Shape::EdgePoint:
    case Shape::ObjectPoint: {
        const float r = item.shape == Shape::FilterPoint ? 20.0f : item.shape == Shape::EdgePoint ? 10.0f : 36.0f;
        ring(p[0], r, edge, w + 0.6f, nullptr);
        ring(p[0], r, ink, w, stroke);
        return;
    }
    case Shape::ObjectArea: {
        std::vector<Platform::Draw::Point> points;
        for (const float2& q : p)
            points.push_back({q.x, q.y});
        drawPath(points.data(), int(points.size()), edge, w + 0.6f, nullptr);
        drawPath(points.data(), int(points.size()), ink, w, stroke);
        return;
    }
    case Shape::ColorLine:
        // A list of n points gives n - 1 segments and is not closed; a single point draws nothing.
        for (size_t i = 1; i < p.size(); ++i) {
            line(p[i - 1], p[i], edge, w + 0.6f, nullptr);
            line(p[i - 1], p[i], &own, w, stroke);
        }
        return;
    case Shape::Line:
        for (size_t i = 1; i < p.size(); ++i) {
            line(p[i - 1], p[i], edge, 2.8f, nullptr);
            line(p[i - 1], p[i], Control::brushOf(*this, Brushes::AnchorLine), 2.2f, nullptr);
        }
        return;
    case Shape::PathPoint:
        disc(p[0], 3.3f, edge);
        disc(p[0], 3.0f, ink);
        return;
    case Shape::GridLine:
        if (p.size() >= 2)
            line(p[0], p[1], Control::brushOf(*this, Brushes::GridLine), 1.0f, nullptr);
        return;
    default:
        return;
    }
}

// Draws in two passes: the handles of the list first, then the hovered one on top. It walks
// anchorList and not interactiveItems, so handles that can't be picked are drawn too.
void PreviewVideoControl::drawAnchors()
{
    if (!anchorList || anchorList->items.empty())
        return;
    std::vector<const AnchorItem*> items;
    for (const AnchorItem& item : anchorList->items)
        if (!(item.flags & Flag::NeverDrawn))
            items.push_back(&item);
    // Higher shape values are painted first and end up underneath. The stable sort keeps the
    // list's order among equal shapes, so overlapping handles don't swap places from one paint to
    // the next.
    std::stable_sort(items.begin(), items.end(),
                     [](const AnchorItem* a, const AnchorItem* b) { return a->shape > b->shape; });
    const Edit::EditService* edit = Edit::EditService::Get();
    // Includes the test of hoverItem, which the loop relies on when it reads hoverItem->owner.
    const bool hideOthers = edit && edit->mouseHoverHideOtherAnchor && hoverItem;
    // A dragged handle is drawn where the hand has it, however far behind
    // the frame shown is: moved by the drag's offset past the frame's (an
    // axis handle by its grip).
    auto draw = [this](const AnchorItem& item, int brush, float w, bool dashed, bool hovered) {
        const AheadHandle* ahead = aheadOf(item);
        if (!ahead) {
            drawAnchor(item, brush, w, dashed, hovered);
            return;
        }
        // Works on a copy, because the item belongs to the shared list and a shift written there
        // would add up with each paint. With the hand at 30 and the frame drawn at 24, the copy
        // moves by 6.
        AnchorItem moved = item;
        const float2 by{float(ahead->hand.x - ahead->drawn.x), float(ahead->hand.y - ahead->drawn.y)};
        // An axis handle starts at its last point, so only the grip moves and the line stretches
        // from its fixed foot. The test for no points keeps size() - 1 from wrapping round.
        for (size_t i = item.shape == Shape::AxisHandle && !moved.pixelPoints.empty() ? moved.pixelPoints.size() - 1 : 0;
             i < moved.pixelPoints.size(); ++i)
            moved.pixelPoints[i] = {moved.pixelPoints[i].x + by.x, moved.pixelPoints[i].y + by.y};
        drawAnchor(moved, brush, w, dashed, hovered);
    };
    for (const AnchorItem* item : items) {
        // This comes before the checks below, so the movement handle of a selected object is drawn
        // even when it is hidden or when hovering hides the others.
        if (item->id == Anchor::Id::AllPoints && (item->flags & Flag::ObjectHandle) && item->object &&
            item->object->selected) {
            draw(*item, Brushes::AnchorSelect, 2.2f, false, false);
            continue;
        }
        if (item->flags & Flag::Hidden)
            continue;
        if (hideOthers && item->owner != hoverItem->owner && !(item->flags & Flag::IconButton))
            continue;
        draw(*item, getAnchorBrush(*item), 1.2f, item->id != Anchor::Id::AllPoints, false);
    }
    // Hidden and NeverDrawn are not tested here, so a handle left out of the first pass still
    // shows while hovered. The width of 2.2 covers the 1.2 drawn before.
    if (hoverItem) {
        int brush = Brushes::AnchorHover;
        if (hoverItem->shape == Shape::AxisHandle && (hoverItem->flags & (Flag::AxisX | Flag::AxisY | Flag::AxisZ)))
            brush = (hoverItem->flags & Flag::AxisX)   ? Brushes::HandleXHover
                    : (hoverItem->flags & Flag::AxisY) ? Brushes::HandleYHover
                                                       : Brushes::HandleZHover;
        else if (hoverItem->id == Anchor::Id::AllPoints && hoverItem->object && hoverItem->object->selected)
            brush = Brushes::AnchorSelect;
        draw(*hoverItem, brush, 2.2f, false, true);
    }
}

// ---- hover ----

void PreviewVideoControl::procMouseMove(int x, int y)
{
    // The position is kept for layoutAnchors, which searches again at this point when a new frame
    // arrives under a resting pointer.
    lastMouseX = x, lastMouseY = y;
    pointerInside = true;
    if (setHoverAnchor(findAnchor(float(x), float(y)))) {
        procPaint();
        if (hoverItem)
            trackMouseHover();
    }
}

void PreviewVideoControl::procMouseLeave()
{
    // Must be cleared even when nothing is hovered; otherwise the next frame would hover a handle
    // at the last position, with the pointer already gone.
    pointerInside = false;
    if (!hoverItem)
        return;
    clearHoverAnchor();
    procPaint();
}

// Fixed texts for the frame, the camera button and size handles come first. Other handles show the
// layer's name and the effect's name, joined by a colon.
void PreviewVideoControl::procMouseHover()
{
    if (!hoverItem || !(hoverItem->flags & Flag::ToolTip) || !hoverItem->object || !hoverItem->effect)
        return;
    std::wstring text;
    if (hoverItem->id == Anchor::Id::ClippingFrame)
        text = L"クリッピングオブジェクトの視覚化";
    else if (hoverItem->id == Anchor::Id::CameraViewButton)
        text = L"カメラ制御の視点モードを切り替え\n緑色:カメラ視点\n白色:カメラ視点(編集不可)\n灰色:編集用視点(自由移動)";
    else if (hoverItem->flags & Flag::Size)
        text = (hoverItem->flags & Flag::SourceSize) ? L"サイズの変更" : L"拡大率の変更";
    if (!text.empty()) {
        Window::ToolTips::get().showAtCursor(text);
        return;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    Effect::EffectBase* effect = hoverItem->effect.get();
    // For an Output effect the name shown is that of the object's first effect.
    if (effect->effectType == Effect::EffectType::Output && !hoverItem->object->effects.empty())
        effect = hoverItem->object->effects.front().get();
    const wchar_t* name = effect->getName();
    Window::ToolTips::get().showAtCursor((edit ? edit->getLayerName(hoverItem->object->layer) : L"") + L" : " +
                                         (name ? name : L""));
}

// ---- clicks and drags ----

void PreviewVideoControl::procLButtonDown(int x, int y)
{
    // A press takes the handle under it, whatever came or moved since the
    // pointer last moved (a frame shown meanwhile).
    lastMouseX = x, lastMouseY = y;
    setHoverAnchor(findAnchor(float(x), float(y)));
    AnchorItem* p = hoverItem;
    // With Ctrl a handle stands for the whole movement. A section point is swapped for the
    // AllPoints handle of the same object and effect, or for null if there is none; other handles
    // give null and start no drag.
    if (isControlDown() && p) {
        if (p->id == Anchor::Id::AllPoints) {
            // the whole movement is dragged as it is
        } else if (Anchor::Id::isSectionPoint(p->id)) {
            AnchorItem* all = nullptr;
            for (AnchorItem* item : interactiveItems)
                if (item->object == p->object && item->effect == p->effect && item->id == Anchor::Id::AllPoints) {
                    all = item;
                    break;
                }
            p = all;
        } else {
            p = nullptr;
        }
    }
    if (p) {
        beginAnchorDrag(x, y, 1, p);
        return;
    }
    // Reached when no handle is to be dragged. A double click then focuses the object of the
    // camera view, if there is one.
    if (mouseService && mouseService->doubleClick)
        if (AnchorItem* view = findViewAnchor(); view && view->object)
            if (Edit::EditService* edit = Edit::EditService::Get())
                edit->setFocusObject(view->object);
}

void PreviewVideoControl::procRButtonDown(int x, int y)
{
    beginAnchorDrag(x, y, 2, findViewAnchor());
}

// Here x and y are the distance from the press, not a position: dragAnchor stores them as the
// drag's offset.
void PreviewVideoControl::procMouseDrag(int x, int y)
{
    dragAnchor(x, y);
}

bool PreviewVideoControl::procDragKey(int key)
{
    if (dragMode == 0)
        return false;
    // An arrow key shifts the total offset by one pixel, so keys and mouse add up: at (12, 5),
    // Left continues the drag at (11, 5).
    int x = dragOffsetX, y = dragOffsetY;
    switch (key) {
    case VkLeft: --x; break;
    case VkUp: --y; break;
    case VkRight: ++x; break;
    case VkDown: ++y; break;
    default: return false;
    }
    dragAnchor(x, y);
    return true;
}

// The drag ends first, so its last edit and its undo step are finished before the selection
// changes. With dragMode back at 0, the final call lets the hover leave the dragged handle.
void PreviewVideoControl::procRelease()
{
    endAnchorDrag();
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->clickClearSelectObject(this);
    procMouseMove(lastMouseX, lastMouseY);
}

void PreviewVideoControl::procKeyRelease()
{
    endAnchorDrag();
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->clickClearSelectObject(this);
}

// Ends like a drop: the edits made so far stay and their undo step is committed; nothing is rolled
// back here.
void PreviewVideoControl::procDragCancel()
{
    endAnchorDrag();
}

// Handles the press and, where a drag follows, fills dragRecords and sets dragMode. A path that
// opens an undo step must also set dragMode, since endAnchorDrag commits nothing while it is 0.
void PreviewVideoControl::beginAnchorDrag(int x, int y, int button, Anchor::AnchorItem* item)
{
    if (dragMode != 0)
        return;
    dragOffsetX = dragOffsetY = 0;
    aheadHandles.clear();
    // The mouse is still put into a drag, but dragMode stays 0, so the moves and the release that
    // follow change no handle.
    if (!item) {
        if (mouseService)
            mouseService->beginDrag(x, y, &Window::Cursors::Arrow);
        return;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    Undo::UndoService* undo = Undo::UndoService::Get();
    auto startRecording = [undo] {
        if (!undo)
            return;
        undo->openStep();
    };
    // Called before the first drag event is sent, so that the step is given the effect as it was
    // before the drag changed it.
    auto recordEffect = [undo](const std::shared_ptr<Effect::EffectBase>& effect) {
        if (undo && effect)
            undo->addEffectUpdate(effect);
    };
    draggedList = anchorList; // the records' items stay valid until the drag ends
    if (button == 2) {
        dragRecords.push_back(makeEvent(*item, Anchor::AnchorEvent::CameraDrag));
        if (mouseService)
            mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
        dragMode = 2;
        startRecording();
        recordEffect(item->effect);
        return;
    }
    // A button acts on the press and starts no drag.
    if (item->flags & Flag::Button) {
        Anchor::AnchorEvent click = makeEvent(*item, Anchor::AnchorEvent::Activate);
        item->effect->anchorEvent(click);
        return;
    }
    const bool doubleClick = mouseService && mouseService->doubleClick;
    if (!isControlDown() && edit && item->object) {
        // With singleClickFocusAnchorObject set, a single press focuses the object and a double
        // click does not; without it, the reverse holds. Ctrl suppresses both.
        if (edit->singleClickFocusAnchorObject ? !doubleClick : doubleClick)
            edit->setFocusObject(item->object);
    }
    if (doubleClick) {
        Anchor::AnchorEvent alt = makeEvent(*item, Anchor::AnchorEvent::AltActivate);
        // An effect that handles the double click ends the matter here. Otherwise a drag starts as
        // usual, but without the Activate event.
        if (item->effect->anchorEvent(alt))
            return;
    } else {
        if ((item->flags & Flag::ObjectHandle) && edit && item->object)
            edit->selectObject(this, item->object, edit->clickAnchorObjectSelectGroup != 0);
        Anchor::AnchorEvent click = makeEvent(*item, Anchor::AnchorEvent::Activate);
        item->effect->anchorEvent(click);
    }
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
    const Edit::Scene* scene = currentScene();
    // With objects selected, dragging an object handle moves the AllPoints handles of the selected
    // objects together, in one undo step. The handle pressed takes part only if it is among them.
    if (scene && !scene->selection.objects.empty() && (item->flags & Flag::ObjectHandle)) {
        std::vector<AnchorItem*> found;
        for (AnchorItem* other : interactiveItems)
            if ((other->flags & Flag::ObjectHandle) && other->id == Anchor::Id::AllPoints && other->object &&
                other->object->selected)
                found.push_back(other);
        // Returns before the step is opened and dragMode is set, so no empty step is left behind.
        if (found.empty())
            return;
        dragMode = 1;
        startRecording();
        for (AnchorItem* other : found) {
            dragRecords.push_back(makeEvent(*other, Anchor::AnchorEvent::Drag));
            recordEffect(other->effect);
        }
        return;
    }
    dragRecords.push_back(makeEvent(*item, Anchor::AnchorEvent::Drag));
    dragMode = 1;
    startRecording();
    recordEffect(item->effect);
    // A SourceSize handle of the Output effect also records the object's first effect, so that the
    // undo step covers both.
    if ((item->flags & Flag::SourceSize) && item->object && !item->object->effects.empty() &&
        item->effect->effectType == Effect::EffectType::Output)
        recordEffect(item->object->effects.front());
}

void PreviewVideoControl::dragAnchor(int x, int y)
{
    if (dragMode == 0)
        return;
    dragOffsetX = x, dragOffsetY = y;
    // The offset and the keys are copied into both functions, so an edit carried out later still
    // uses the state of its own move. Showing and editing are separate so that the handle can
    // follow the hand while an edit waits.
    const DragMove move{x, y, isShiftDown(), isControlDown()};
    Window::GesturePace::move(this, {[this, move] { showDrag(move); }, [this, move] { applyDrag(move); }});
}

namespace {
// A record's offset for a move: with Shift only the larger component stays
// (x on a tie), except on camera view handles.
Anchor::AnchorEvent::Offset offsetFor(const Anchor::AnchorEvent& record, const PreviewVideoControl::DragMove& move)
{
    if (!move.shift || (record.flags & Flag::CameraView))
        return {move.x, move.y};
    // With Shift, (10, -14) becomes (0, -14) and (7, 7) becomes (7, 0).
    return std::abs(move.x) < std::abs(move.y) ? Anchor::AnchorEvent::Offset{0, move.y}
                                               : Anchor::AnchorEvent::Offset{move.x, 0};
}
} // namespace

void PreviewVideoControl::showDrag(const DragMove& move)
{
    // Built on the first move of a drag, in the order of dragRecords, which the index loops here
    // and in setAnchorList depend on. Hand and frame start equal, so nothing is shifted yet.
    if (aheadHandles.size() != dragRecords.size()) {
        aheadHandles.clear();
        for (const Anchor::AnchorEvent& record : dragRecords)
            aheadHandles.push_back({record.effect, record.id, record.dragOffset, record.dragOffset});
    }
    for (size_t i = 0; i < dragRecords.size(); ++i)
        aheadHandles[i].hand = offsetFor(dragRecords[i], move);
    procPaint();
}

void PreviewVideoControl::applyDrag(const DragMove& move)
{
    // An edit that comes after the drag has ended is dropped, as its records are gone.
    if (dragMode == 0)
        return;
    Edit::UpdateSection update;
    update.updateSettingValue = true;
    update.updateColorSetting = true;
    update.notifyEdit = true;
    for (Anchor::AnchorEvent& record : dragRecords) {
        const auto [ax, ay] = offsetFor(record, move);
        // The step is the difference from the last offset applied, so it must be worked out before
        // dragOffset is overwritten. If moves to 10, 24 and 30 come in and 24 is skipped, the
        // steps are 10 and 20 and still add up to 30. Pressing Shift at (10, 14) gives the step
        // (-10, 0), which takes the x movement back.
        record.dragStep = {ax - record.dragOffset.x, ay - record.dragOffset.y};
        record.dragOffset = {ax, ay};
        record.shiftKey = move.shift;
        record.controlKey = move.control;
        if (record.effect)
            record.effect->anchorEvent(record);
    }
}

void PreviewVideoControl::endAnchorDrag()
{
    if (dragMode == 0)
        return;
    // The drop lands where the pointer left it, whatever frame is drawn.
    Window::GesturePace::settle(this);
    // The waiting edit has to be settled before this, because applyDrag needs both the records and
    // dragMode. The records go before the list that keeps their items alive, and the commit comes
    // last so that the step includes the final edit. aheadHandles stays, which holds the handle at
    // the drop until the next list arrives.
    dragRecords.clear();
    draggedList.reset();
    dragMode = 0;
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->commitUndo();
}

} // namespace Component
