/*
 * Opens a clipped drawing section for a control and keeps its text layouts between repaints. A
 * paint routine calls openPaint first, which sets the origin that CachedText::draw adds to its
 * coordinates. layout has to run before draw, because draw uses whatever was laid out last and
 * does nothing without a layout.
 */
#include "ui/window/controls/control_paint.h"

#include "media/text_format.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/ui/shown_text.h"
#include "ui/window/color_brush_list.h"

#include <cmath>

namespace Control {

bool openPaint(Window::WindowControlRenderTarget& c, PaintSection& section)
{
    const Window::Rect& v = c.visibleRect;
    if (!c.visible || v.width <= 0 || v.height <= 0 || !c.target)
        return false;
    // The section covers the visible part, the origin comes from the whole rectangle, so (0, 0)
    // stays the control's own corner even when that corner is scrolled out.
    section.emplace(c, v.x, v.y, v.x + v.width, v.y + v.height, true);
    c.originX = c.rect.x;
    c.originY = c.rect.y;
    return true;
}

const TextSize& CachedText::layout(Platform::Draw::TextFormat& format, const std::wstring& text)
{
    // The layout shows the text's shown prefix: only that is compared and kept.
    const std::wstring_view shown(text.data(), Platform::Ui::shownPrefix(text.size()));
    // The format is compared by address, not by its properties.
    if (layout_ && format_ == &format && text_ == shown)
        return size_;
    text_ = shown;
    format_ = &format;
    layout_ = std::make_shared<Platform::Draw::TextLayout>(text_.data(), text_.size(), format, 65536.0f, 65536.0f);
    const Platform::Draw::TextMetrics m = layout_->getMetrics();
    size_ = {int(std::ceil(m.width)), int(std::ceil(m.height))};
    return size_;
}

void CachedText::draw(Window::WindowControlRenderTarget& c, int x, int y, Platform::Draw::Brush* brush) const
{
    if (!layout_ || text_.empty() || !brush || !c.target)
        return;
    if (Media::RenderTarget::drawnTextRecorder)
        Media::RenderTarget::drawnTextRecorder(text_);
    c.target->drawTextLayout({float(c.originX + x), float(c.originY + y)}, *layout_, *brush);
}

Platform::Draw::Brush* brushOf(Window::WindowControlRenderTarget& c, int index)
{
    return c.colorBrushList ? c.colorBrushList->get(index) : nullptr;
}

} // namespace Control
