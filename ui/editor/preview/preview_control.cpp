/*
 * Shows the preview picture at a chosen zoom, with scroll bars when it needs them, and draws the
 * handles and a notice over it. A new frame enters through setImage, which lays out the handles
 * and repaints. Each paint that goes ahead works out the picture's rectangle from the zoom and the
 * bars' positions, and this step may itself show, hide or resize the bars. When the rectangle
 * differs from the last one, the handles are laid out again before they are drawn. Changes of size
 * and zoom keep the same part of the picture in the middle by carrying over the fraction each bar
 * was centred on.
 */
#include "ui/editor/preview/preview_control.h"

#include "core/setting_service.h"
#include "platform/draw/bitmap_view.h"
#include "platform/draw/target.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;

// The fraction of a bar's range its window is centred on.
double windowFraction(const Control::ScrollBarControl& bar)
{
    // Positions are inclusive, hence the + 1. A window of 250 to 749 in a range of 0 to 999 gives
    // 500 / 1000 = 0.5. The divisor is at least 1 as long as maxPos is not below minPos, which
    // setScrollBars ensures.
    return ((bar.first + bar.last + 1) / 2.0 - bar.minPos) / double(bar.maxPos - bar.minPos + 1);
}
} // namespace

PreviewControl::PreviewControl(Window::ControlContainer& owner, int& z)
    : WindowControlRenderTarget(owner, 0, 0, 0, 0), zoom(z), container(0, 0, priority, &visibleRect, &rect),
      layout(container, 0, 0, 0, 0), video(layout, *this),
      horizontal(*this, 0, -Setting::Layout::ScrollBarSize, -Setting::Layout::ScrollBarSize,
                 Setting::Layout::ScrollBarSize),
      vertical(*this, -Setting::Layout::ScrollBarSize, 0, Setting::Layout::ScrollBarSize,
               -Setting::Layout::ScrollBarSize)
{
    // This control takes itself out of the mouse service; the handlers for hovering and dragging
    // belong to video.
    if (mouseService)
        mouseService->removeMouse(this);
    // Each bar passes the other's current position along, so scrollTo finds that direction
    // unchanged and skips it.
    horizontal.onScroll = [this](Control::ScrollBarControl&, int wanted) { scrollTo(wanted, vertical.first); };
    vertical.onScroll = [this](Control::ScrollBarControl&, int wanted) { scrollTo(horizontal.first, wanted); };
    setScrollBars(false, 0, 0);
}

PreviewControl::~PreviewControl() = default;

void PreviewControl::setNotice(const std::wstring& text)
{
    // Setting the same text again costs no repaint. An empty text removes the notice.
    if (text == notice)
        return;
    notice = text;
    video.procPaint();
}

// The frame's size goes before the bitmap's, so a frame of 1920 delivered as a bitmap 960 wide is
// still laid out as 1920. Without a picture the result is 0.
int PreviewControl::pictureWidth() const
{
    return picture ? (frameWidth > 0 ? frameWidth : picture->width()) : 0;
}

int PreviewControl::pictureHeight() const
{
    return picture ? (frameHeight > 0 ? frameHeight : picture->height()) : 0;
}

void PreviewControl::setImage(std::unique_ptr<Platform::Draw::Bitmap> bitmap, std::shared_ptr<Anchor::AnchorList> anchors,
                              int width, int height)
{
    picture = std::move(bitmap);
    // The two sizes count only as a pair: 1920 by 0 stores 0 for both, and the bitmap's own size
    // is used.
    frameWidth = width > 0 && height > 0 ? width : 0;
    frameHeight = width > 0 && height > 0 ? height : 0;
    // A null list keeps the handles of the frame before.
    if (anchors)
        video.setAnchorList(std::move(anchors));
    video.layoutAnchors();
    video.procPaint();
}

// More than a query: it also updates the scroll bars, which may lay out the children again and
// change the area measured here.
PictureRect PreviewControl::getPictureRect()
{
    const PictureRect r = Component::getPictureRect(layout.rect.width, layout.rect.height, pictureWidth(),
                                                    pictureHeight(), zoom, horizontal.first, vertical.first);
    setScrollBars(r.scrollBars, r.contentWidth, r.contentHeight);
    if (!r.scrollBars)
        return r;
    // The bars may have moved: place the picture at their positions.
    return Component::getPictureRect(layout.rect.width, layout.rect.height, pictureWidth(), pictureHeight(), zoom,
                                     horizontal.first, vertical.first);
}

void PreviewControl::setScrollBars(bool show, int cw, int ch)
{
    const int S = Setting::Layout::ScrollBarSize;
    if (!show) {
        // This runs with every paint, so it returns early when nothing has changed, here and in
        // the comparison below. That also leaves the user's scroll position alone.
        if (!scrollBarsShown)
            return;
        scrollBarsShown = false;
        for (Control::ScrollBarControl* bar : {&horizontal, &vertical}) {
            bar->placeX = bar->placeY = -65536;
            bar->visible = false;
        }
        video.placeWidth = 0, video.placeHeight = 0;
        layoutChildren();
        return;
    }
    const bool same = scrollBarsShown && horizontal.maxPos == std::max(cw, 0) && vertical.maxPos == std::max(ch, 0);
    if (same)
        return;
    // Bars that appear start in the middle. Bars already shown keep their fraction, which has to
    // be read before the ranges below are replaced.
    double fx = 0.5, fy = 0.5;
    if (scrollBarsShown) {
        fx = windowFraction(horizontal);
        fy = windowFraction(vertical);
    } else {
        scrollBarsShown = true;
        horizontal.placeX = 0, horizontal.placeY = -S, horizontal.placeWidth = -S, horizontal.placeHeight = S;
        vertical.placeX = -S, vertical.placeY = 0, vertical.placeWidth = S, vertical.placeHeight = -S;
        horizontal.visible = vertical.visible = true;
        video.placeWidth = -S, video.placeHeight = -S;
        // The video area has just become smaller, and its new size is read below as the length of
        // the bars' windows.
        layoutChildren();
    }
    horizontal.minPos = std::min(cw, 0), horizontal.maxPos = std::max(cw, 0);
    vertical.minPos = std::min(ch, 0), vertical.maxPos = std::max(ch, 0);
    // The window's length is set first, then the fraction saved above is put back.
    horizontal.setPosition(0, video.rect.width);
    vertical.setPosition(0, video.rect.height);
    horizontal.setPositionRatio(fx);
    vertical.setPositionRatio(fy);
    horizontal.procMove();
    vertical.procMove();
    horizontal.procPaint();
    vertical.procPaint();
}

void PreviewControl::scrollTo(int x, int y)
{
    bool moved = false;
    for (auto [bar, value] : {std::pair{&horizontal, x}, {&vertical, y}}) {
        if (value == bar->first)
            continue;
        const int page = bar->last - bar->first;
        // With a range of 0 to 1600 and a page of 800, a wish for 1000 ends at 800. The inner max
        // covers a page longer than the range, where the upper limit would fall below the lower
        // one, which std::clamp does not allow.
        const int v = std::clamp(value, bar->minPos, std::max(bar->minPos, bar->maxPos - page));
        bar->setPosition(v, v + page);
        bar->procMove();
        bar->procPaint();
        moved = true;
    }
    if (moved)
        video.procPaint();
}

void PreviewControl::setZoom(int z)
{
    // zoom is a reference, so this changes the variable handed to the constructor. The repaint
    // then works out the rectangle and the bars anew.
    zoom = z;
    video.procPaint();
}

void PreviewControl::insertZoomMenu(Window::BaseMenu& menu)
{
    std::wstring list;
    if (Setting::SettingService* settings = Setting::SettingService::Get())
        list = settings->system.config.get("PreviewZoom").toString(L"");
    for (int c : parseZoomList(list)) {
        // Values of 0 or less stand for fitting the window. If the current zoom is not in the
        // list, no entry is checked.
        const std::wstring text = c > 0 ? std::to_wstring(c) + L"%" : std::wstring(L"WindowSize");
        menu.insertItem(text, [this, c] { setZoom(c); }).setRadioCheck().setCheck(c == zoom);
    }
}

void PreviewControl::layoutChildren()
{
    container.updateLayout();
    video.updateRect();
    video.procMove();
    for (Control::ScrollBarControl* bar : {&horizontal, &vertical}) {
        bar->updateRect();
        bar->procMove();
    }
}

void PreviewControl::procMove()
{
    layoutChildren();
    if (!scrollBarsShown)
        return;
    for (auto [bar, size] : {std::pair{&horizontal, video.rect.width}, {&vertical, video.rect.height}}) {
        // Read before setPosition overwrites the window. For 400 to 1200 in a range of 0 to 1600
        // it is 800.5 / 1601 = 0.5, and the new window length is centred there again.
        const double f = windowFraction(*bar);
        bar->setPosition(0, size);
        bar->setPositionRatio(f);
        bar->procMove();
    }
}

void PreviewControl::procPaint()
{
    // The video comes first because its paint can show or hide the bars, which the test below
    // depends on.
    video.procPaint();
    if (scrollBarsShown) {
        horizontal.procPaint();
        vertical.procPaint();
    }
}

// ---- PreviewVideoControl: the picture ----

PreviewVideoControl::PreviewVideoControl(Window::WindowControl& parent, PreviewControl& a)
    : WindowControlRenderTarget(parent, 0, 0, 0, 0), area(a)
{
    acceptRightButton = true;
}

void PreviewVideoControl::procPaint()
{
    if (!visible || rect.width <= 0 || rect.height <= 0 || !target)
        return;
    // Done before the paint section opens, since it may resize this control and paint the bars.
    // The fill below then uses the new size.
    const PictureRect r = area.getPictureRect();
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Brushes::OutsideDisplay));
    if (area.picture && area.pictureWidth() > 0 && area.pictureHeight() > 0) {
        const Platform::Draw::Rect destination{originX + r.left, originY + r.top, originX + r.right,
                                               originY + r.bottom};
        // A picture made at the area's size is copied, on whole pixels where
        // the area starts half way; a full-size one is enlarged pixel by
        // pixel or reduced smoothly; one made at another size (the area
        // changed since) is scaled smoothly.
        const int width = area.picture->width(), height = area.picture->height();
        if (width == std::lround(r.right - r.left) && height == std::lround(r.bottom - r.top)) {
            // Only the corner is rounded and the bitmap's own size is added, so the pixels are
            // copied one to one: 100.5 becomes 101, and a picture 640 wide ends at 741.
            const float left = float(std::lround(destination.left)), top = float(std::lround(destination.top));
            target->drawBitmap(*area.picture, {left, top, left + float(width), top + float(height)}, 1.0f,
                               Platform::Draw::Interpolation::NearestNeighbor);
        } else if (area.zoom >= 100 && width == area.pictureWidth())
            target->drawBitmap(*area.picture, destination, 1.0f, Platform::Draw::Interpolation::NearestNeighbor);
        else
            Platform::Draw::drawBitmapAveraged(*target, *area.picture, destination, 1.0f);
    }
    // The handles' places depend on this rectangle, so they are laid out before drawAnchors.
    // layoutAnchors does not paint, so this can't call itself again.
    if (!(r == pictureRect)) {
        pictureRect = r;
        layoutAnchors();
    }
    drawAnchors();
    drawNotice();
}

void PreviewVideoControl::drawNotice()
{
    if (area.notice.empty() || !textFormatList)
        return;
    const Control::TextSize& size = noticeText.layout(*textFormatList->get(Resource::TextFormatList::Footer), area.notice);
    // Over the picture's corner, or the area's when the picture starts outside it.
    const int margin = std::max(size.height / 3, 2);
    const int left = std::max(int(std::lround(pictureRect.left)), 0) + margin;
    const int top = std::max(int(std::lround(pictureRect.top)), 0) + margin;
    // For a text 100 by 18 at the corner (0, 0), the margin is 6 and the box runs from (6, 6) to
    // (118, 30). The text starts 3 below its top, which leaves 3 under it, where the stripe takes
    // the last 2.
    const int right = left + size.width + 2 * margin, bottom = top + size.height + margin;
    fillRect(left, top, right, bottom, Control::brushOf(*this, Brushes::ButtonBodySelect));
    fillRect(left, bottom - 2, right, bottom, Control::brushOf(*this, Brushes::FooterProgress1));
    noticeText.draw(*this, left + margin, top + margin / 2, Control::brushOf(*this, Brushes::Text));
}

} // namespace Component
