/*
 * Keeps a panel's place as fractions of the panel area and turns it into pixels. The constructor
 * takes the defaults, lets the ini section override them and enters the panel in the window
 * service's list; the destructor leaves the list and stores the section. updateRect derives
 * clientRect from the fractions and hide, then tells the pane through procMove and procPaint. The
 * window menu changes area, order or visibility through the service, which lays the panels out
 * again.
 */
#include "ui/window/window_client.h"

#include "core/config.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "platform/ui/menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <utility>

namespace Window {

WindowClient::Placement WindowClient::defaultPlacement(Tables::PaneIndex pane)
{
    const Tables::PanePlacement& p = *Tables::panePlacements[pane];
    return {p.left, p.top, p.right, p.bottom, p.group, p.shown};
}

WindowClient::WindowClient(const wchar_t* t, const char* sectionName, const Placement& defaults)
    : WindowMouse(&clientRect, 100), windowService(WindowService::Get()), title(t), sectionName_(sectionName),
      section(sectionName_.c_str()), leftParameter_(section, "left", &left, defaults.left),
      topParameter_(section, "top", &top, defaults.top), rightParameter_(section, "right", &right, defaults.right),
      bottomParameter_(section, "bottom", &bottom, defaults.bottom),
      areaParameter_(section, "area", &area, defaults.area), hideParameter_(section, "hide", &hide, defaults.visible ? 0 : 1)
{
    // Set before the load, so the defaults stand when there is no ini file.
    left = defaults.left;
    top = defaults.top;
    right = defaults.right;
    bottom = defaults.bottom;
    area = defaults.area;
    hide = defaults.visible ? 0 : 1;
    if (System::Config::iniFile)
        section.load(*System::Config::iniFile);
    if (!isVisible())
        clientRect = {65536, 65536, 0, 0}; // outside the window from the start
    // The derived pane is not constructed yet at this point, so nothing may call procPaint through
    // the list until its constructor has finished.
    if (windowService)
        windowService->clients.push_back(this);
}

WindowClient::~WindowClient()
{
    // The pointer is used only while it is still the live service; a panel that outlasts the
    // service must not touch its lists.
    if (windowService && WindowService::Get() == windowService) {
        std::erase(windowService->clients, this);
        std::erase(windowService->dragClients, this);
    }
    if (System::Config::iniFile)
        section.save(*System::Config::iniFile);
}

void WindowClient::procMove() {}

float& WindowClient::edge(int index)
{
    switch (index) {
    case EdgeLeft: return left;
    case EdgeTop: return top;
    case EdgeRight: return right;
    default: return bottom;
    }
}

// clientRect keeps the old pixels until updateRect runs on both panels.
void WindowClient::swapPlacement(WindowClient& other)
{
    std::swap(left, other.left);
    std::swap(top, other.top);
    std::swap(right, other.right);
    std::swap(bottom, other.bottom);
}

void WindowClient::setVisible(bool visible)
{
    // Runs before hide changes, while the panel still counts as visible. Hiding a hidden panel
    // releases nothing.
    if (!visible && isVisible())
        if (WindowService* service = WindowService::Get())
            service->releaseRoomOfClient(this);
    hide = visible ? 0 : 1;
    updateRect(false);
}

void WindowClient::updateRect(bool force)
{
    if (!isVisible()) {
        const Rect outside{65536, 65536, 0, 0};
        // Hiding twice calls procMove once, unless forced.
        const bool changed = !(clientRect == outside);
        clientRect = outside;
        if (changed || force)
            procMove();
        return;
    }
    const int s = Setting::Layout::WindowSeparatorSize;
    const int aw = windowService ? windowService->areaWidth : 0, ah = windowService ? windowService->areaHeight : 0;
    // Each edge is truncated from its own fraction, so panels sharing a fraction meet at the same
    // pixel. With a width of 1000, left 0.25 and right 0.5, x is 251 and the width is 250 less the
    // separator. A panel too narrow for the separator gets size 0, not a negative one.
    const int l = int(aw * left), t = int(ah * top);
    const Rect next{l + 1, t, std::max(int(aw * right) - s - l, 0), std::max(int(ah * bottom) - s - t, 0)};
    if (next == clientRect && !force)
        return;
    clientRect = next;
    procMove();
    procPaint();
}

void WindowClient::procContextMenu(int, int)
{
    PopupMenu menu;
    procWindowMenu(menu);
    menu.show();
}

void WindowClient::procWindowMenu(BaseMenu& menu)
{
    WindowService* service = windowService;
    if (!service)
        return;
    BaseMenu placement(menu, L"ウィンドウ配置");
    // In the order of the Area values, because the index is stored as the area.
    static const wchar_t* const areas[] = {L"左側エリア", L"右側エリア", L"上側エリア", L"下側エリア", L"中央エリア"};
    for (int i = 0; i < 5; ++i) {
        MenuItem item = placement.insertItem(areas[i], [this, service, i] {
            area = i;
            service->updateWindowLayout();
        });
        item.setRadioCheck().setCheck(area == i);
    }
    menu.insertSeparator();
    const std::vector<WindowClient*> order = service->getSortedAreaClients(area);
    auto at = std::find(order.begin(), order.end(), this);
    // A panel absent from its area's order gets no entries for moving or closing.
    if (at != order.end()) {
        // For the first of three panels, i is 0 and n is 3: the two upward moves are disabled, the
        // two downward ones enabled.
        const int i = int(at - order.begin()), n = int(order.size());
        BaseMenu moving(menu, L"ウィンドウの移動");
        moving.insertItem(L"先頭に移動", [this, service] { service->moveClientToFirst(this); })
            .setEnable(n > 1 && i > 0);
        moving.insertItem(L"上に移動", [this, service] { service->moveClientUp(this); }).setEnable(n > 1 && i > 0);
        moving.insertItem(L"下に移動", [this, service] { service->moveClientDown(this); })
            .setEnable(n > 1 && i < n - 1);
        moving.insertItem(L"最後に移動", [this, service] { service->moveClientToLast(this); })
            .setEnable(n > 1 && i < n - 1);
        menu.insertSeparator();
        menu.insertItem(L"ウィンドウを閉じる", [this, service] {
            if (isVisible()) {
                setVisible(false);
            } else {
                // Room is made while the panel is still hidden; the layout call below then serves
                // both cases.
                service->makeRoomForClient(this);
                setVisible(true);
            }
            service->updateWindowLayout();
        });
    }
}

// Without a window service the brush list is null, so a pane must not draw with it then.
WindowClientRenderTarget::WindowClientRenderTarget(const wchar_t* t, const char* sectionName,
                                                   const Placement& defaults)
    : WindowClient(t, sectionName, defaults), Media::RenderTarget(WindowService::Get()),
      colorBrushList(WindowService::Get() ? &WindowService::Get()->colorBrushList : nullptr)
{
}

} // namespace Window
