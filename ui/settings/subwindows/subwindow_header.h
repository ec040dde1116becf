#pragma once
// The header row of the colour and time windows: an icon, the title naming
// the target, and a box of buttons at the right, on the grouping colour
// (the selected grouping colour while the pointer is over it).
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"

#include <string>
#include <vector>

namespace Component {

class SubWindowHeader : public Window::WindowControlRenderTarget {
public:
    // height is the row's height; buttonCount buttons of that width sit at the right.
    SubWindowHeader(Window::ControlContainer& container, int height, int buttonCount, const wchar_t* title);
    void procPaint() override;
    void procMove() override;
    void procMouseEnter() override;
    void procMouseLeave() override;
    // The title in Text (active) or TextDisable.
    void setTitle(const std::wstring& text, bool active);

    Window::ControlContainer children;
    Control::BitmapButtonControl icon;
    Control::TextControl title;
    Control::LayoutControl buttonBox;

protected:
    // The backgrounds of buttonBox's buttons: the header's colour.
    std::vector<Platform::Draw::Brush**> buttonBackgrounds;
};

} // namespace Component
