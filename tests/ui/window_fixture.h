/*
 * Starts the application and its services for each test, and gives tests the means to drive the
 * window and check the result. A test places panels or probes, sends input through the Input
 * alias, then reads a probe's log or compares pixel() with colour(), which share one number
 * format. Files that services read at start have to be written in beforeServices(), since SetUp
 * acquires the services right after it. A derived fixture with its own SetUp or TearDown must call
 * the ones here.
 */
#pragma once
// The main window on the offscreen platform with the services it stands on,
// real input through the test-input kit, and test panels and controls that
// fill themselves with a theme colour and count what they were told.
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "platform/draw/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "tests/support/test_support.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/base_menu.h"
#include "ui/window/list_box.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_client.h"
#include "ui/window/window_control.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_menu.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WindowTest {

namespace Input = Platform::Ui::TestInput;

// A panel filled with one brush, counting its moves and paints.
class TestPanel : public Window::WindowClientRenderTarget {
public:
    TestPanel(const char* section, const Placement& placement, int brush = Window::ColorBrushList::ButtonBody)
        : WindowClientRenderTarget(L"テスト", section, placement), brush(brush)
    {
    }
    void procPaint() override
    {
        // Counted before the early return, so paints also includes calls that draw nothing, such
        // as those with an empty rectangle.
        ++paints;
        const Window::Rect& r = clientRect;
        if (r.width <= 0 || r.height <= 0 || !target)
            return;
        // The section lives until the end of the function, so the fill happens inside it. It is
        // given the panel's place, while the fill starts from 0, 0.
        DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
        fillRect(0, 0, r.width, r.height, colorBrushList->get(brush));
    }
    void procMove() override { ++moves; }
    int brush;
    int paints = 0;
    int moves = 0;
};

// An input target recording the handlers called, as "name x y".
class Probe : public Window::WindowMouse {
public:
    // The base is constructed before area is filled, so it is handed the address and not the
    // values.
    Probe(Window::Rect r, int priority) : WindowMouse(&area, priority), area(r) {}
    // Moves are counted apart from the log, so a test can expect an exact or empty log although
    // the pointer has moved.
    void procMouseMove(int, int) override { moved++; }
    void procMouseDrag(int x, int y) override { log.push_back("drag " + std::to_string(x) + " " + std::to_string(y)); }
    void procDragCancel() override { log.push_back("dragcancel"); }
    void procLButtonDown(int x, int y) override
    {
        // Logged before the callback runs, so whatever the callback sets off appears after this
        // entry. The callback is optional, and calling an empty std::function would throw.
        log.push_back("ldown " + std::to_string(x) + " " + std::to_string(y));
        if (onLButtonDown)
            onLButtonDown();
    }
    void procLButtonUp(int, int) override { log.push_back("lup"); }
    void procRButtonDown(int, int) override
    {
        log.push_back("rdown");
        if (onRButtonDown)
            onRButtonDown();
    }
    void procRButtonUp(int, int) override { log.push_back("rup"); }
    void procMouseEnter() override { log.push_back("enter"); }
    void procMouseLeave() override { log.push_back("leave"); }
    void procRelease() override { log.push_back("release"); }
    void procMouseWheel(int, int, int delta) override { log.push_back("wheel " + std::to_string(delta)); }
    bool procKeyDown(int key) override
    {
        log.push_back("key " + std::to_string(key));
        return true;
    }
    bool procChar(wchar_t c) override
    {
        // Characters are collected as one string instead of log entries, so typed text can be
        // compared whole.
        chars += c;
        return true;
    }
    void procKillFocus(Window::WindowMouse*) override { log.push_back("killfocus"); }
    bool procFocusIme(Window::ImeState&) override { return true; }
    void procKeyRelease() override { log.push_back("keyrelease"); }
    void procContextMenu(int, int) override { log.push_back("context"); }
    bool procDragOver(int, int, Window::DropInfo& info) override
    {
        log.push_back("dragover " + std::to_string(info.files.size()));
        return true;
    }
    bool procDrop(int, int, Window::DropInfo& info) override
    {
        // Copied so that the list can still be checked after the drop has ended.
        dropped = info.files;
        log.push_back("drop");
        return true;
    }
    void procDragLeave() override { log.push_back("dragleave"); }
    // A null colour is logged as "pick none", so a pick without a result differs from one with a
    // colour.
    void procPickColor(const uint8_t* rgb) override { log.push_back(rgb ? "pick" : "pick none"); }
    void procMouseHover() override { log.push_back("hover"); }
    // Matches whole entries: a press at 60, 60 is found as "ldown 60 60", not as "ldown".
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    int count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }

    Window::Rect area;
    std::vector<std::string> log;
    std::wstring chars;
    std::vector<std::wstring> dropped;
    int moved = 0;
    std::function<void()> onLButtonDown, onRButtonDown;
};

class WindowFixture : public ::testing::Test {
protected:
    // The hook runs after the application is up but before the first service, because the services
    // read their files while starting. The window service comes last, and only then can the window
    // be activated.
    void SetUp() override
    {
        Platform::Ui::initializeApplication();
        beforeServices();
        services.acquire<Setting::SettingService>();
        services.acquire<Media::ImageService>();
        services.acquire<Media::Direct2DService>();
        services.acquire<Resource::ResourceService>();
        services.acquire<Event::EventService>();
        shortcuts = services.acquire<Window::ShortcutManager>();
        mouse = services.acquire<Window::WindowMouseService>();
        window = services.acquire<Window::WindowService>();
        // A failure here ends SetUp, and the test body is skipped; TearDown still runs.
        ASSERT_TRUE(Input::activate());
        Input::wait(20);
    }
    // The list box, tool tips, answerers and pop-ups are cleared while the services are still
    // held, and the services go last. A test may have called releaseAll() itself to check what is
    // saved on exit, so these steps also have to work after that.
    void TearDown() override
    {
        Window::ListBox::release();
        Window::ToolTips::get().release();
        Platform::Ui::clearAnswerers();
        Input::closePopups();
        services.releaseAll();
    }
    // Files the services read at start (style.conf, system.conf) are written here.
    virtual void beforeServices() {}

    // A pixel of the back buffer as 0xAARRGGBB.
    uint32_t pixel(int x, int y) const
    {
        // Rows are found by the stride, which may be wider than four bytes per pixel. The bytes
        // lie as blue, green, red, alpha: 30 20 10 FF in memory gives 0xFF102030. x and y must lie
        // inside the surface.
        const uint8_t* p = window->surface->bits() + size_t(y) * size_t(window->surface->stride()) + size_t(x) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // Two sub-menus at the end of the bar's third menu: "図形", holding the
    // current choice and checked itself (as the change menus mark the group
    // of the current effect), and "文字"; the bar is built anew.
    void addCheckedSubMenu()
    {
        Window::WindowMenu& display = *window->menus[2];
        Window::BaseMenu shape(display, L"図形");
        shape.insertItem(L"円", [] {}).setRadioCheck().setCheck(true);
        Window::BaseMenu font(display, L"文字");
        font.insertItem(L"明朝", [] {});
        // The check mark goes on the entry in the parent menu, so its position is looked up there.
        // A failed assertion leaves only this helper: the bar is not redrawn, and the calling test
        // goes on.
        ASSERT_TRUE(Platform::Ui::setMenuItemCheck(display.hmenu, display.findSubMenu(shape), true, true));
        window->drawMenuBar();
    }
    // A solid brush's colour as 0xAARRGGBB.
    uint32_t colour(int brush)
    {
        const Platform::Draw::Color c = window->colorBrushList.solid(brush)->getColor();
        // Adding 0.5 rounds to the nearest byte, so an alpha of 0.5 gives 128, or 0x80. Values
        // must be within 0 to 1, since a larger one would spill into the neighbouring channel.
        auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
        return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }

    // Holds the services acquired in SetUp. The pointers below come from it and are not deleted by
    // the fixture, so they should not be used after releaseAll().
    System::ServiceStack services;
    Window::ShortcutManager* shortcuts = nullptr;
    Window::WindowMouseService* mouse = nullptr;
    Window::WindowService* window = nullptr;
};

} // namespace WindowTest
