/*
 * Lays out and paints a header row whose child controls share its background colour. Hovering
 * changes that colour, so entering, leaving and a new title each repaint the whole row through
 * procPaint.
 */
#include "ui/settings/subwindows/subwindow_header.h"

#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"

namespace Component {

using Brushes = Window::ColorBrushList;

// With r = 20 and three buttons, the icon is 16 by 16 at a 2 pixel inset, the title starts at x =
// 22 and the button box is 60 wide, with 60 also reserved at the title's right.
SubWindowHeader::SubWindowHeader(Window::ControlContainer& container, int r, int buttonCount, const wchar_t* text)
    : WindowControlRenderTarget(container, 0, 0, 0, r), children(0, 0, priority, &visibleRect, &rect),
      icon(children, 2, 2, r - 4, r - 4), title(children, r + 2, -buttonCount * r, text),
      buttonBox(children, -buttonCount * r, 2, buttonCount * r, -2)
{
    icon.enabled = false;
}

void SubWindowHeader::setTitle(const std::wstring& text, bool active)
{
    title.text = text;
    title.textBrush = Control::brushOf(*this, active ? Brushes::Text : Brushes::TextDisable);
    procPaint();
}

void SubWindowHeader::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    Platform::Draw::Brush* body = Control::brushOf(*this, hovered ? Brushes::GroupingSelect : Brushes::Grouping);
    fillRect(0, 0, rect.width, rect.height, body);
    // Set before the children paint, so the buttons pick up the current hover colour in the same
    // pass.
    for (Platform::Draw::Brush** background : buttonBackgrounds)
        *background = body;
    // Loops over a copy of the list, so a change to children.controls during painting cannot
    // invalidate the iteration.
    for (Window::WindowControl* c : std::vector<Window::WindowControl*>(children.controls))
        c->procPaint();
}

void SubWindowHeader::procMove()
{
    children.updateLayout();
}

void SubWindowHeader::procMouseEnter()
{
    procPaint();
}

void SubWindowHeader::procMouseLeave()
{
    procPaint();
}

} // namespace Component
