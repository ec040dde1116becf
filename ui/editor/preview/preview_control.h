#pragma once
// The preview's picture area: the picture at the chosen zoom, centred or
// fitted, with scroll bars while it is larger than the area, and the picture
// control inside it that draws the picture and the effects' handles over it
// and turns clicks, drags and arrow keys on the handles into anchor events.
// Main thread only.
#include "effect/anchor_control.h"
#include "media/resource_service.h"
#include "ui/editor/preview/picture_geometry.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/controls/list_controls.h"
#include "ui/window/controls/scroll_bar_control.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Draw { class Bitmap; }
namespace Window { class BaseMenu; }

namespace Component {

class PreviewControl;

class PreviewVideoControl : public Anchor::AnchorControl,
                            public Window::WindowControlRenderTarget,
                            public Resource::StrokeStyleResource,
                            public Resource::FontResource {
public:
    PreviewVideoControl(Window::WindowControl& parent, PreviewControl& area);

    void procPaint() override;
    // ---- handles: display and hit test ----
    // The hovered item under a point among the interactive items, by shape,
    // distance, focus object and id; null when none.
    Anchor::AnchorItem* findAnchor(float x, float y);
    Anchor::AnchorItem* findViewAnchor();
    bool setHoverAnchor(Anchor::AnchorItem* item);
    void clearHoverAnchor();
    // Lays the list out on the picture rectangle and finds the hovered item again.
    void layoutAnchors();
    void drawAnchors();
    // The area's notice over the picture's top left corner.
    void drawNotice();
    void drawAnchor(const Anchor::AnchorItem& item, int brush, float width, bool dashed, bool hovered);
    int getAnchorBrush(const Anchor::AnchorItem& item) const;
    // Takes a new list (a preview frame) or none (playback).
    void setAnchorList(std::shared_ptr<Anchor::AnchorList> list);

    // ---- handles: clicks and drags ----
    void beginAnchorDrag(int x, int y, int button, Anchor::AnchorItem* item);
    // A drag's move; moves follow the frames (Window::GesturePace).
    void dragAnchor(int x, int y);
    void endAnchorDrag();

    void procMouseMove(int x, int y) override;
    void procMouseLeave() override;
    void procMouseHover() override;
    void procMouseDrag(int x, int y) override;
    void procDragCancel() override;
    bool procDragKey(int virtualKey) override;
    void procKeyRelease() override;
    void procLButtonDown(int x, int y) override;
    void procRButtonDown(int x, int y) override;
    void procRelease() override;

    PreviewControl& area;
    PictureRect pictureRect;
    // The hovered item and what finds it again in the next frame's list.
    Anchor::AnchorItem* hoverItem = nullptr;
    std::shared_ptr<Effect::EffectBase> hoverEffect;
    int32_t hoverId = 0;
    uint32_t hoverFlags = 0;
    int lastMouseX = 0, lastMouseY = 0;
    bool pointerInside = false; // moved over the control since it last left
    int dragMode = 0; // 0 none, 1 left, 2 right
    int dragOffsetX = 0, dragOffsetY = 0;
    std::vector<Anchor::AnchorEvent> dragRecords;
    // A drag's move as the pointer and keys were when it was made.
    struct DragMove {
        int x = 0, y = 0;
        bool shift = false, control = false;
    };
    void applyDrag(const DragMove& move);
    // The pointer's place of a drag: its handles drawn where the hand has
    // them, ahead of the frame shown (Window::GesturePace's show).
    void showDrag(const DragMove& move);
    // A dragged handle ahead of the frame shown: the drag's offset the hand
    // gives it and the one that frame drew it at (control pixels). Kept
    // after the drag until the next frame comes, which draws the drop.
    struct AheadHandle {
        std::shared_ptr<Effect::EffectBase> effect;
        int32_t id = 0;
        Anchor::AnchorEvent::Offset hand, drawn;
    };
    std::vector<AheadHandle> aheadHandles;
    // The entry of an item drawn ahead, or null.
    const AheadHandle* aheadOf(const Anchor::AnchorItem& item) const;
    Control::CachedText noticeText;
    // Held from a handle's press to the drag's end: the anchor events point into it.
    std::shared_ptr<Anchor::AnchorList> draggedList;
    static bool isControlDown();
    static bool isShiftDown();
};

class PreviewControl : public Window::WindowControlRenderTarget {
public:
    // zoom: the preview window's DisplayZoom (percent; 0 fits).
    PreviewControl(Window::ControlContainer& container, int& zoom);
    ~PreviewControl() override;

    // A new picture and its handles (null: keep the handles as they are),
    // and the size of the frame it shows when it was made smaller than the
    // frame (0: the bitmap's own size).
    void setImage(std::unique_ptr<Platform::Draw::Bitmap> bitmap, std::shared_ptr<Anchor::AnchorList> anchors,
                  int frameWidth = 0, int frameHeight = 0);
    // A line shown over the picture (the frame asked for is still being
    // drawn); empty shows none. Repaints when it changed.
    void setNotice(const std::wstring& text);
    // Computes the picture's rectangle for the zoom and shows or hides the bars.
    PictureRect getPictureRect();
    void setScrollBars(bool show, int contentWidth, int contentHeight);
    void scrollTo(int x, int y);
    void insertZoomMenu(Window::BaseMenu& menu);
    void setZoom(int zoom);
    // The frame's size, whatever size its bitmap was made at.
    int pictureWidth() const;
    int pictureHeight() const;

    void procPaint() override;
    void procMove() override;
    // The layout box, the picture control and the bars after a size or bar change.
    void layoutChildren();

    int& zoom;
    bool scrollBarsShown = true;
    std::unique_ptr<Platform::Draw::Bitmap> picture;
    int frameWidth = 0, frameHeight = 0; // 0: the bitmap's size
    std::wstring notice;
    Window::ControlContainer container;
    Control::LayoutControl layout;
    PreviewVideoControl video;
    Control::ScrollBarControl horizontal, vertical;
};

} // namespace Component
