#pragma once
// The services a window needs, acquired in the entry's order: settings,
// pictures, 2D drawing, resources, events, shortcuts, the mouse and the window.
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

namespace Bench {

inline Window::WindowService* acquireWindowStack(System::ServiceStack& services)
{
    services.acquire<Setting::SettingService>();
    services.acquire<Media::ImageService>();
    services.acquire<Media::Direct2DService>();
    services.acquire<Resource::ResourceService>();
    services.acquire<Event::EventService>();
    services.acquire<Window::ShortcutManager>();
    services.acquire<Window::WindowMouseService>();
    return services.acquire<Window::WindowService>();
}

} // namespace Bench
