/*
 * Builds the display menu: panel switches, preview and timeline zoom, overlay switches and
 * playback. initialize() runs once the services it captures are in place and gives each item a
 * command and, where it has a state, a check function that reads the live value when asked, so no
 * item stores a copy that could go stale. The zoom and playback commands go through small methods
 * that look up their targets at the moment of use and do nothing when one is absent. steppedZoom
 * holds the preview zoom arithmetic apart from any window.
 */
#include "ui/menus/menubar/display_menu.h"

#include "core/setting_service.h"
#include "core/translate_service.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/model/frame_zoom.h"
#include "project/model/scene.h"
#include "ui/editor/panes/explorer_component.h"
#include "ui/editor/preview/picture_geometry.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/timeline_commands.h"
#include "ui/window/window_client.h"
#include "ui/window/window_menu.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Menu {

namespace {
Component::PreviewEditComponent* preview()
{
    return Component::PreviewEditComponent::Get();
}

bool isExplorerSection(const Window::WindowClient& client)
{
    // Compares only the 15 characters of the prefix, so numbered sections such as
    // "Window.explorer2" match too.
    return std::strncmp(client.section.name, "Window.explorer", 15) == 0;
}

std::wstring translatedTitle(const wchar_t* title)
{
    // A null title becomes an empty string, since a std::wstring must not be built from null.
    return Translate::translate(Translate::Table::Menu, title ? title : L"");
}
} // namespace

DisplayMenu::DisplayMenu(Window::WindowMenu& menu) : MenuBase(menu), editService(Edit::EditService::Get()) {}

void DisplayMenu::togglePanel(Window::WindowClient* client)
{
    Window::WindowService* window = Window::WindowService::Get();
    if (!client || !window)
        return;
    const bool show = !client->isVisible();
    // Room is made while the panel is still hidden, then visibility changes, and the layout is
    // recomputed last so that it sees the new state. Hiding needs no room and skips the first
    // step.
    if (show)
        window->makeRoomForClient(client);
    client->setVisible(show);
    window->updateWindowLayout();
}

std::vector<std::pair<int, std::wstring>> DisplayMenu::previewZoomItems()
{
    std::wstring list;
    if (Setting::SettingService* settings = Setting::SettingService::Get())
        list = settings->system.config.get("PreviewZoom").toString(L"");
    // A part that is no whole number (a typo) is skipped, as the preview's own zoom menu does.
    std::vector<std::pair<int, std::wstring>> items;
    // Level 0 stands for fitting the window and gets a word; other levels become text such as
    // "50%".
    for (int level : Component::parseZoomList(list))
        items.emplace_back(level, level == 0 ? std::wstring(L"WindowSize") : std::to_wstring(level) + L"%");
    return items;
}

int DisplayMenu::steppedZoom(int current, int fitZoom, float factor)
{
    const float from = float(current == 0 ? fitZoom : current);
    const long stepped = std::lround(from * factor);
    return int(std::clamp<long>(stepped, 10, 4000));
}

void DisplayMenu::zoomPreview(float factor)
{
    Component::PreviewEditComponent* p = preview();
    if (!p)
        return;
    // The fit zoom is asked for only when the preview is in fit mode; otherwise steppedZoom
    // ignores that argument.
    p->picture.setZoom(steppedZoom(p->displayZoom, p->displayZoom == 0 ? p->getFitZoom() : 0, factor));
}

void DisplayMenu::zoomTimeline(int steps)
{
    Component::EditComponent* timeline = Component::EditComponent::Get();
    if (!timeline || !editService || !editService->currentScene)
        return;
    const Edit::Scene& scene = *editService->currentScene;
    // Steps by zoom level, not by a factor as the preview does, and passes the cursor frame along
    // with the new level.
    timeline->setFrameZoom(Edit::FrameZoom::stepZoomLevel(scene.displayZoom.zoom, steps), scene.cursorFrame);
}

// Each flag matters in one direction only: returnToStart when stopping, fillBufferFirst when
// starting. The pause item passes false for both, so it calls stop(false) during playback and
// play(false) otherwise.
void DisplayMenu::playOrStop(bool returnToStart, bool fillBufferFirst)
{
    if (!renderService || !editService || !editService->currentScene)
        return;
    if (editService->currentScene->playing)
        renderService->player.stop(returnToStart);
    else
        renderService->player.play(fillBufferFirst);
}

void DisplayMenu::initialize()
{
    Window::WindowMenu& m = *menu;
    Window::WindowService* window = Window::WindowService::Get();
    // Items in sub-menus are given the top menu's title, which a plain insert into the sub-menu
    // would not do here. The reference to m is used only while initialize() runs.
    const auto inSub = [&m](Window::BaseMenu& sub, const std::wstring& text, std::function<void()> command) {
        Window::MenuItem item = sub.insertItem(text, std::move(command));
        item.menuTitle = m.title;
        return item;
    };

    // Panels, in the window's order; the explorers go to their sub-menu.
    std::vector<Window::WindowClient*> explorers;
    // A copy taken at this moment: panels created later get no item, and the captured client
    // pointers must stay valid as long as the menu.
    const std::vector<Window::WindowClient*> clients = window ? window->clients : std::vector<Window::WindowClient*>();
    for (Window::WindowClient* client : clients) {
        if (isExplorerSection(*client)) {
            explorers.push_back(client);
            continue;
        }
        m.insertItem(translatedTitle(client->title), [client] { togglePanel(client); })
            .setCheck([client] { return client->isVisible(); })
            .setShortcut(0);
    }
    Window::BaseMenu explorerMenu(m, L"メディアエクスプローラー");
    for (Window::WindowClient* client : explorers) {
        auto* explorer = dynamic_cast<Component::ExplorerComponent*>(client);
        // An explorer section of another class was already left out of the main list, so it ends
        // up with no item.
        if (!explorer)
            continue;
        // The text function returns a bare pointer, so the string needs an owner that outlives the
        // call. The shared pointer lives with the function, and the pointer is good until the text
        // is next asked for.
        auto shown = std::make_shared<std::wstring>();
        inSub(explorerMenu, translatedTitle(client->title), [client] { togglePanel(client); })
            .setCheck([client] { return client->isVisible(); })
            .setText([explorer, shown] {
                *shown = explorer->getBookmarkName();
                // With no bookmark name the item falls back to the panel's own title.
                if (shown->empty())
                    *shown = translatedTitle(explorer->title);
                return shown->c_str();
            })
            .setShortcut(0);
    }
    m.insertSeparator();

    Window::BaseMenu previewZoom(m, L"プレビュー編集の拡大表示");
    for (const auto& [level, text] : previewZoomItems()) {
        // A plain copy, because before C++20 a lambda cannot capture a structured binding.
        const int z = level;
        inSub(previewZoom, text, [z] {
            if (Component::PreviewEditComponent* p = preview())
                p->picture.setZoom(z);
        }).setShortcut(0);
    }
    previewZoom.insertSeparator();
    inSub(previewZoom, L"ズームイン", [this] { zoomPreview(1.1f); }).setShortcut(0x6B);
    inSub(previewZoom, L"ズームアウト", [this] { zoomPreview(0.9f); }).setShortcut(0x6D);
    Window::BaseMenu timelineZoom(m, L"レイヤー編集の拡大表示");
    inSub(timelineZoom, L"ズームイン(レイヤー)", [this] { zoomTimeline(1); }).setShortcut(0xDE);
    inSub(timelineZoom, L"ズームアウト(レイヤー)", [this] { zoomTimeline(-1); }).setShortcut(0xDC);
    m.insertSeparator();

    // Makes a check function for one timeline field. The member pointer is captured by value and
    // the timeline is looked up on each check, so a missing timeline reads as unchecked.
    const auto timelineSetting = [](int Component::TimelineSettings::*field) {
        return [field] {
            const Component::EditComponent* timeline = Component::EditComponent::Get();
            return timeline && timeline->settings.*field != 0;
        };
    };
    // Captured by value in the items below, so renderService must be set before initialize() runs;
    // a later change would not reach them. playOrStop reads the member afresh.
    Render::RenderService* render = renderService;
    const auto videoSetting = [render](int Render::RenderVideoWorker::*field) {
        return [render, field] { return render && render->videoWorker.*field != 0; };
    };
    m.insertItem(L"グリッド(BPM)の表示", Edit::EditCommand::setTempoGrid)
        .setCheck(timelineSetting(&Component::TimelineSettings::tempoGrid))
        .setShortcut(0);
    m.insertItem(L"グリッド(XY軸)の表示", [render] {
         // The new state is the opposite of the value at the moment of choosing, the same field
         // the check function reads.
         if (render)
             Edit::EditCommand::setGridXY(!render->videoWorker.gridXY);
     })
        .setCheck(videoSetting(&Render::RenderVideoWorker::gridXY))
        .setShortcut(0);
    m.insertItem(L"グリッド(カメラ制御)の表示", [render] {
         if (render)
             Edit::EditCommand::setCameraGrid(!render->videoWorker.cameraGrid);
     })
        .setCheck(videoSetting(&Render::RenderVideoWorker::cameraGrid))
        .setShortcut(0);
    m.insertItem(L"音声波形の表示", Edit::EditCommand::setWaveform)
        .setCheck(timelineSetting(&Component::TimelineSettings::displayWaveform))
        .setShortcut(0);
    m.insertItem(L"編集視点(カメラ制御)表示", [render] {
         if (render)
             Edit::EditCommand::setCameraFreeView(!render->videoWorker.cameraFreeView);
     })
        .setCheck(videoSetting(&Render::RenderVideoWorker::cameraFreeView))
        .setShortcut(0);
    m.insertItem(L"クリッピングオブジェクトの視覚化", [render] {
         if (render)
             Edit::EditCommand::setVisibleClippingObjectView(!render->videoWorker.visibleClippingObject);
     })
        .setCheck(videoSetting(&Render::RenderVideoWorker::visibleClippingObject))
        .setShortcut(0);
    m.insertItem(L"音量レベルメーターの表示", [render] {
         Component::PreviewEditComponent* p = preview();
         // The state is read from the player but changed through the preview component, so both
         // must exist.
         if (render && p)
             p->setVisibleLevelMeter(!render->player.visibleLevelMeter);
     })
        .setCheck([render] { return render && render->player.visibleLevelMeter != 0; })
        .setShortcut(0);
    m.insertSeparator();

    Window::BaseMenu play(m, L"プレビュー再生");
    // The three items differ only in their flags: stop and return, stop in place, and fill the
    // buffer before starting.
    inSub(play, L"プレビュー再生・停止", [this] { playOrStop(true, false); }).setShortcut(0);
    inSub(play, L"プレビュー再生・一時停止", [this] { playOrStop(false, false); }).setShortcut(0x20);
    inSub(play, L"再生バッファの最大まで取得して再生", [this] { playOrStop(true, true); }).setShortcut(0);
}

} // namespace Menu
