#include "app/wiring.h"

#include "app/fault_policy.h"
#include "app/shown_work.h"

#include "core/event_service.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/logger_service.h"
#include "core/module_trust_list.h"
#include "core/process.h"
#include "core/report.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "core/watch_limits.h"
#include "effect/effect_service.h"
#include "effect/item_control.h"
#include "effect/item_sources.h"
#include "effect/refused_code.h"
#include "effect/script_service.h"
#include "effects/built_in_effects.h"
#include "effects/objects/script_effect_kinds.h"
#include "io/input/input_service.h"
#include "io/output/output_host.h"
#include "io/output/output_service.h"
#include "media/direct2d_service.h"
#include "media/direct3d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "media/xaudio2_service.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/ready_backup.h"
#include "project/edit/undo_service.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"
#include "script/lua_script.h"
#include "ui/editor/panes/explorer_component.h"
#include "ui/editor/panes/log_component.h"
#include "ui/editor/panes/object_list_component.h"
#include "ui/editor/panes/scene_list_component.h"
#include "ui/editor/panes/status_component.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/trust_dialogs.h"
#include "ui/menus/edit_service_host.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/menus/menubar/main_menu_set.h"
#include "ui/menus/output_service_host.h"
#include "ui/menus/source_ui_host.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/window/setting_hooks.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/controls/slider_input_control.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <cstdint>
#include <string>

namespace App::Wiring {

void installSeams()
{
    // Without a display a box is answered at once; its text still reaches the terminal.
    Platform::Ui::setMessageBoxLog([](const Platform::Ui::MessageBox& box) {
        std::wstring text = box.caption + L": " + box.text + L"\n";
        Platform::Os::debugOutput(System::wideToUtf8(text).c_str());
    });
    // Failures that the lower floors report are shown in error boxes.
    Dialog::installReportSink();
    // The edit and output services' questions, dialogs and window state.
    static Dialog::EditServiceHost editHost;
    Edit::EditHost::install(&editHost);
    static Dialog::OutputServiceHost outputHost;
    Plugin::OutputHost::install(&outputHost);
    // The object sources' tooltip, popup menu and error box.
    Dialog::installSourceUi();
    // Scripts and plug-ins seen for the first time ask the trust dialog.
    Plugin::ModuleTrustList::prompt = [](const std::wstring& key) { return Dialog::ConfirmTrustModule().show(key); };
    // A plug-in module that ended the program is named and asked about again.
    Plugin::ModuleTrustList::endedPrompt = [](const std::wstring& key) {
        return Dialog::ConfirmEndedModule().show(key);
    };
    // Code a file brings (a project, an older object file, an alias) asks the file's question.
    Plugin::ModuleTrustList::filePrompt = [](const std::wstring& path) { return Dialog::ConfirmTrustFile().show(path); };
}

void startServices(System::ServiceStack& services)
{
    services.acquire<Setting::SettingService>();
    // The limits of the work that may not come back (script runs, module calls).
    System::WatchLimits::load();
    System::Process::SetThreadPriority("MainThreadPriority");
    services.acquire<Logger::LoggerService>();
    // What an earlier run of the program killed while it wrote (a partial
    // export) goes now; the folders written from here on are noted.
    if (const int removed = Platform::Os::keepReplacementJournal(
            System::toLocalPath(System::FileName::expand(L"%AppData%/replacement_folders.txt"))))
        System::Log::info("App::Wiring::startServices", "removed %d temporary files of ended runs", removed);
    services.acquire<Translate::TranslateService>();
    // A run before that ended without its own road is told, and this run's record begins.
    FaultPolicy::tellLastRun();
    services.acquire<Plugin::ModuleTrustList>();
    // The code refused in earlier runs stays refused, whatever road it comes back by.
    Effect::RefusedCode::keepIn(System::FileName::expand(L"%AppData%/refused_code.txt"));
    services.acquire<Media::ImageService>();
    services.acquire<Media::Direct2DService>();
    services.acquire<Media::Direct3DService>();
    // Parameter items name the YUV colour spaces the graphics device has just read.
    Effect::ItemSources::installColorSpaces();
    services.acquire<Media::XAudio2Service>();
    services.acquire<Resource::ResourceService>();
    services.acquire<Event::EventService>();
    services.acquire<Window::ShortcutManager>();
    services.acquire<Window::WindowMouseService>();
    auto* window = services.acquire<Window::WindowService>();
    window->footer->setMessage(L"Initializing...", L"", 0.0f);
    // SIGTERM and the other signals that end a process: the work kept, the program ended (app/fault_policy.cpp).
    FaultPolicy::watchSignals();
    services.acquire<Plugin::InputService>();
    services.acquire<Plugin::OutputService>();
    auto* scripts = services.acquire<Plugin::ScriptService>();
    scripts->registerPlugin<Plugin::LuaScript>();
    scripts->registerPlugin<Plugin::LuaJitScript>();
    // Its scratch buffers serve the readers' reads.
    services.acquire<Cache::CacheService>();
    // The script kinds' effect classes and the hold on code that files bring.
    Effect::installScriptEffects();
    Effect::EffectService::builtInEffects = Effect::builtInEffectTable();
    services.acquire<Effect::EffectService>();
    services.acquire<Undo::UndoService>();
    services.acquire<Edit::EditService>();
    // The project text kept ready for a fault that ends the program.
    services.acquire<Edit::ReadyBackup>();
    // No shortcut runs while an edit records its undo step; closing asks about unsaved changes.
    Window::ShortcutManager::Get()->isRecording = [] {
        const Undo::UndoService* undo = Undo::UndoService::Get();
        return undo && undo->recording;
    };
    window->confirmClose = [] {
        Edit::EditService* edit = Edit::EditService::Get();
        return !edit || FaultPolicy::closing() || edit->confirmDiscardEdit();
    };
    // A call that does not come back is named, an exit() in a module keeps a
    // backup, an edit's wait for the project lock has an end (app/fault_policy.cpp).
    FaultPolicy::install();
    // A fault's road keeps what the screen shows: a gesture's edit paced by the frame lands first.
    ShownWork::install();
    services.acquire<Render::RenderService>();
    // The timeline pane is the editing commands' timeline.
    wireTimeline(*services.acquire<Component::EditComponent>());
    services.acquire<Component::StatusComponent>();
    // The items' controls, before the settings window makes any; then the
    // window is what the end of an edit refreshes.
    wireSettingControls();
    wireSettingWindows(*services.acquire<Component::SettingWindows>());
    services.acquire<Component::PreviewEditComponent>();
    // The colour, time and text windows.
    services.acquire<Component::SettingSubWindows>();
    services.acquire<Component::SceneListComponent>();
    services.acquire<Component::ObjectListComponent>();
    services.acquire<Component::ExplorerPanes>();
    services.acquire<Component::LogComponent>();
    services.acquire<Menu::MainMenuSet>();
    // The timeline's place menu and the rebuild after a change of language.
    wireMenuBar();
}

void wireTimeline(Component::EditComponent& timeline)
{
    Edit::TimelineHost::install(&timeline);
}

void wireSettingControls()
{
    Component::installControlMakers(true);
    Control::SliderInputControl::readSettings = Component::SettingComponent::sliderSettings;
    Component::SettingHooks::get().openColorWindow = Component::EffectColorSettingComponent::open;
}

void wireSettingWindows(Component::SettingWindows& windows)
{
    Edit::SettingHost::install(&windows);
}

void wireMenuBar()
{
    Component::EditLayerObjectControl::insertObjectMenu = [](Window::BaseMenu& menu, int layer, int frame,
                                                             int selector) {
        Menu::insertObjectMenu(menu, layer, frame, uint8_t(selector));
    };
    if (Translate::TranslateService* translate = Translate::TranslateService::Get())
        translate->rebuildTranslatedTexts = Menu::MainMenuSet::rebuildBar;
}

void uninstall()
{
    Platform::Ui::Surface::setAnswered(nullptr);
    FaultPolicy::uninstall();
    ShownWork::uninstall();
    Component::EditLayerObjectControl::insertObjectMenu = nullptr;
    Component::SettingHooks::get().openColorWindow = nullptr;
    Control::SliderInputControl::readSettings = nullptr;
    Component::installControlMakers(false);
    Effect::EffectService::builtInEffects = {};
    Effect::EffectService::scriptEffects = {};
    Edit::EditService::holdFileCode = nullptr;
    Edit::EditService::holdRevivedCode = nullptr;
    Plugin::ModuleTrustList::prompt = nullptr;
    Plugin::ModuleTrustList::endedPrompt = nullptr;
    Plugin::ModuleTrustList::filePrompt = nullptr;
    Dialog::uninstallSourceUi();
    Plugin::OutputHost::install(nullptr);
    Edit::EditHost::install(nullptr);
    System::Report::setSink({});
    Platform::Ui::setMessageBoxLog(nullptr);
}

} // namespace App::Wiring
