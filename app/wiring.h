#pragma once
// The program's composition: every service in its fixed creation order and,
// beside each, the hooks, hosts and seams that the floors below declare for
// the floors above them. Nothing else installs them; the start-up census test
// (tests/app) checks each is installed with its form given here.
#include <memory>

namespace System {
class ServiceStack;
template <class T>
class ServiceReference;
} // namespace System
namespace Menu { class MainMenuSet; }
namespace Component {
class EditComponent;
class SettingWindows;
} // namespace Component

namespace App::Wiring {

// What a start that fails already needs: the boxes' log, the report boxes,
// the edit and output services' dialogs, the sources' menus and the trust
// question. Installed once the application object exists.
void installSeams();
// Starts the services in their fixed order and installs the hooks each one
// fills. The menu bar is held outside the stack: released after the render
// workers stopped.
void startServices(System::ServiceStack& services,
                   std::unique_ptr<System::ServiceReference<Menu::MainMenuSet>>& menuSet);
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
