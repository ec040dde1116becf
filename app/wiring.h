#pragma once
// The program's composition: every service in its fixed creation order and,
// beside each, the hooks, hosts and seams that the floors below declare for
// the floors above them.
//
// The hooks that bind a service to itself are installed by that service while
// it is built and emptied when it goes, because they capture it:
// - the edit service (project/edit/edit_service.cpp): the anchor host
//   (Effect::AnchorHost), the preset colours' undoable edit
//   (Effect::PaletteManager::presetColorEdit), the item sources' scene
//   lookups (Effect::ItemSources::sceneName and findScene), the background
//   figure's scene size (Resource::setSceneSizeSource) and its own
//   waveformGivesWay;
// - the preview player (render/movie_player.cpp): Edit::EditService::stopPlayback;
// - the output service (io/output/output_service.cpp):
//   Event::EventService::outputFileEnd;
// - the window service (ui/window/window_service.cpp):
//   Window::ShortcutManager::runCommand;
// - the blur, angle clip and line clip filters, when the effect service makes
//   their shared resources (effects/filters): the three
//   Resource::TransitionCores;
// - Effect::installScriptEffects (effects/objects/script_effect_kinds.cpp),
//   which this list calls: Edit::EditService::holdFileCode and holdRevivedCode.
// Nothing else installs hooks. The start-up census test (tests/app) checks
// each, wherever installed, with its real form.
namespace System { class ServiceStack; }
namespace Component {
class EditComponent;
class SettingWindows;
} // namespace Component

namespace App::Wiring {

// What a start that fails already needs: the boxes' log, the report boxes,
// the edit and output services' dialogs, the sources' menus and the trust
// question. Installed once the application object exists.
void installSeams();
// Starts the services in their fixed order, the menu bar last, and installs
// the hooks each one fills. The stack releases them in the exact reverse.
void startServices(System::ServiceStack& services);
// Empties every hook again, after the services were released.
void uninstall();

// The hooks that the start fills from one service, also for tests that make
// the service themselves. The timeline pane is the editing commands' timeline.
void wireTimeline(Component::EditComponent& timeline);
// The settings window's controls: the items' control makers, the slider
// inputs driven by the window's options and the colour controls' icon that
// opens the colour window. Installed before the window makes its controls.
void wireSettingControls();
// The settings windows are what the end of an edit refreshes.
void wireSettingWindows(Component::SettingWindows& windows);
// The timeline's place menu lists the registered definitions, and a new
// language rebuilds the menu bar.
void wireMenuBar();

} // namespace App::Wiring
