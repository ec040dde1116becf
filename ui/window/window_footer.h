#pragma once
// The status strip at the bottom of the main window: a left and a right text
// (a notice, while one is set, in place of the left one), or, while a busy
// message is set, that message over a progress bar (the wait cursor shows
// meanwhile). The left text is cut before the right one rather
// than overlapping it; notices cut so are shown whole, one a line, in a tip
// above the footer while the pointer rests on it. Owned by the window
// service. Main thread only.
#include "media/render_target.h"
#include "ui/window/window_mouse.h"

#include <string>
#include <vector>

namespace Window {

class ColorBrushList;
class WindowService;

class WindowFooter : public Media::RenderTarget, public WindowMouse {
public:
    explicit WindowFooter(WindowService& window);

    // Each non-null text that differs is stored; redraws when something changed.
    void setText(const wchar_t* left, const wchar_t* right);
    // The (translated) text and, after a space, the detail, over a bar filled
    // to progress; an empty text clears the message.
    void setMessage(const std::wstring& text, const std::wstring& detail, float progress);
    // A notice in place of the left text (while no busy message shows),
    // kept beside the others until they are read (cleared together by an
    // empty text, at the next click in the window) or it is removed: the news
    // a balloon gives where the desktop has no notification area, the files
    // and scripts a frame went without. Told once each.
    void setNotice(const std::wstring& text);
    void removeNotice(const std::wstring& text);
    // The notices as the footer shows them together: those of the form
    // "what: name (why)" that tell the same what are joined, the names of
    // one reason together ("what: a, b (why); c (other)"); the groups in the
    // order they came, apart.
    static std::wstring noticeText(const std::vector<std::wstring>& notices);
    // Paints the footer (every paint and resize of the window, and the setters).
    void draw();
    // The footer's rectangle: the full client width, the bottom FooterHeight pixels.
    void getRect(int& left, int& top, int& right, int& bottom) const;
    // The notices one a line, as the tip shows them.
    std::wstring noticeLines() const;

    void procMouseMove(int x, int y) override;
    void procMouseHover() override;
    void procMouseLeave() override;

    WindowService* window;
    ColorBrushList* colorBrushList;
    std::wstring leftText;
    std::wstring rightText;
    std::wstring message;
    std::vector<std::wstring> notices; // in the order they came
    std::wstring notice;               // what the footer shows of them
    float progress = 0.0f;
    bool noticeCut = false; // the notices shown do not fit the line
    Rect area;              // where the pointer is over the footer (below the separator)
};

} // namespace Window
