// The program's own start-up, offscreen: every hook, host and seam that the
// floors below declare for the floors above is installed with the program's
// form (never empty, never a test's stand-in), and every product dialog that
// the hosts reach opens a window of its own instead of asking the no-person
// seam.
#include "app/entry.h"
#include "platform/os/guard.h"
#include "platform/os/guarded_exit.h"
#include "core/event_service.h"
#include "core/long_wait.h"
#include "core/module_trust_list.h"
#include "core/report.h"
#include "core/translate_service.h"
#include "core/wiring.h"
#include "effect/anchor_host.h"
#include "effect/effect_service.h"
#include "effect/item_control.h"
#include "effect/item_sources.h"
#include "effect/palette.h"
#include "effects/objects/script_trust.h"
#include "effects/objects/source_ui.h"
#include "io/output/output_host.h"
#include "media/figure.h"
#include "media/resource_service.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/menu.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_anchor_host.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/scene.h"
#include "tests/support/test_support.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/menus/dialogs/setting_dialogs.h"
#include "ui/menus/edit_service_host.h"
#include "ui/menus/menubar/main_menu_set.h"
#include "ui/menus/output_service_host.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/window/setting_component.h"
#include "ui/settings/window/setting_hooks.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/controls/slider_input_control.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;

// The function a std::function holds, when it holds a plain function.
template <class R, class... A>
bool holds(const std::function<R(A...)>& hook, R (*function)(A...))
{
    // The `template` keyword is needed because the type of `hook` depends on R and A. `target`
    // gives null when the hook is empty or holds something other than a plain function pointer, so
    // a lambda that merely calls `function` does not count as holding it.
    auto* held = hook.template target<R (*)(A...)>();
    return held && *held == function;
}

// Gathers what the checks find missing instead of failing at once, so one run names all the gaps.
// The three check functions share one Census by reference, and the test looks at `faults` after
// the program has ended.
struct Census {
    std::vector<std::string> faults;

    // A false `installed` only records the name and the caller goes on, so a check must not rely
    // on an earlier one having passed.
    void expect(bool installed, const std::string& hook)
    {
        if (!installed)
            faults.push_back(hook);
    }
    // Each fault starts with its own line break, so the text can follow a heading directly;
    // without faults it is empty.
    std::string text() const
    {
        std::string all;
        for (const std::string& fault : faults)
            all += "\n  " + fault;
        return all;
    }
};

// Every hook in its real form, read where the floors below keep it.
void checkHooks(Census& c)
{
    // dynamic_cast gives null both for a null pointer and for a host of another class, so a
    // missing host and a substitute are told as the same fault.
    c.expect(dynamic_cast<Dialog::EditServiceHost*>(Edit::EditHost::installed()), "Edit::EditHost: the dialogs' host");
    c.expect(dynamic_cast<Dialog::OutputServiceHost*>(Plugin::OutputHost::installed()),
             "Plugin::OutputHost: the dialogs' host");
    // The first half matters: if neither side existed, two null pointers would compare equal and
    // the check would pass.
    c.expect(Edit::SettingHost::installed() && Edit::SettingHost::installed() == Component::SettingWindows::Get(),
             "Edit::SettingHost: the settings windows");
    c.expect(Edit::TimelineHost::installed() && Edit::TimelineHost::installed() == Component::EditComponent::Get(),
             "Edit::TimelineHost: the timeline pane");
    c.expect(dynamic_cast<Edit::EditAnchorHost*>(&Effect::AnchorHost::get()), "Effect::AnchorHost: the edit service's");
    // For the three prompts only their presence is asked here; checkDialogs calls them and sees
    // which dialog each one opens.
    c.expect(bool(Plugin::ModuleTrustList::prompt), "Plugin::ModuleTrustList::prompt");
    c.expect(bool(Plugin::ModuleTrustList::endedPrompt), "Plugin::ModuleTrustList::endedPrompt");
    c.expect(bool(Plugin::ModuleTrustList::filePrompt), "Plugin::ModuleTrustList::filePrompt");
    c.expect(holds(Edit::EditService::holdFileCode, &Effect::ScriptTrust::hold),
             "Edit::EditService::holdFileCode: the hold on code that files bring");
    c.expect(holds(Edit::EditService::holdRevivedCode, &Effect::ScriptTrust::holdRevived),
             "Edit::EditService::holdRevivedCode: the hold on code of effects that came to life");
    c.expect(Effect::EffectService::builtInEffects.beforeScripts != nullptr, "Effect::EffectService::builtInEffects");
    const Effect::EffectService::ScriptEffects& kinds = Effect::EffectService::scriptEffects;
    // The four kinds share one entry, so one empty `create` is enough to report the whole group.
    c.expect(kinds.input.create && kinds.filter.create && kinds.camera.create && kinds.sceneChange.create,
             "Effect::EffectService::scriptEffects: the four script kinds");
    c.expect(Effect::ItemSources::colorSpaceName && Effect::ItemSources::findColorSpace,
             "Effect::ItemSources colour spaces");
    c.expect(Effect::ItemSources::sceneName && Effect::ItemSources::findScene, "Effect::ItemSources scenes");
    // Being set is not enough here: a hook that holds rebuildPresetColors itself counts as a
    // fault, since only another function can be the undoable edit.
    c.expect(Effect::PaletteManager::presetColorEdit &&
                 !holds(Effect::PaletteManager::presetColorEdit, &Effect::PaletteManager::rebuildPresetColors),
             "Effect::PaletteManager::presetColorEdit: the edit service's undoable edit");
    for (int kind = 0; kind < Component::ItemControlFactory::KindCount; ++kind)
        c.expect(Component::ItemControlFactory::installed(Component::ItemControlFactory::Kind(kind)),
                 "Component::ItemControlFactory kind " + std::to_string(kind));
    c.expect(holds(Control::SliderInputControl::readSettings, &Component::SettingComponent::sliderSettings),
             "Control::SliderInputControl::readSettings: the settings window's options");
    c.expect(holds(Component::SettingHooks::get().openColorWindow, &Component::EffectColorSettingComponent::open),
             "Component::SettingHooks::openColorWindow: the colour window");
    c.expect(bool(Component::EditLayerObjectControl::insertObjectMenu),
             "Component::EditLayerObjectControl::insertObjectMenu");
    // The hook has to be the plain function rebuildBar itself; a wrapper around it would be
    // reported.
    c.expect(holds(Translate::TranslateService::Get()->rebuildTranslatedTexts, &Menu::MainMenuSet::rebuildBar),
             "Translate::TranslateService::rebuildTranslatedTexts: the menu bar's rebuild");
    c.expect(Effect::SourceUi::hooksInstalled(), "Effect::SourceUi tooltip, menu and error");
    c.expect(bool(Event::EventService::Get()->outputFileEnd), "Event::EventService::outputFileEnd");
    Edit::EditService* edit = Edit::EditService::Get();
    c.expect(edit->stopPlayback && edit->waveformGivesWay, "Edit::EditService stopPlayback and waveformGivesWay");
    c.expect(bool(edit->waitingForLock), "Edit::EditService::waitingForLock: the end of an edit's wait for the project lock");
    c.expect(System::LongWait::hook() != nullptr, "System::LongWait: the end of the main thread's wait for a worker");
    c.expect(Platform::Os::guardedExitHandler() != nullptr, "Platform::Os: the handler of an exit() in a module");
    c.expect(Platform::Os::libraryExitHandler() != nullptr, "Platform::Os: the end of a library's exit()");
    c.expect(Platform::Os::sentSignalRoadSet() != nullptr, "Platform::Os: the road of a fault signal another process sends");
    Window::ShortcutManager* shortcuts = Window::ShortcutManager::Get();
    c.expect(shortcuts->runCommand && shortcuts->isRecording, "Window::ShortcutManager runCommand and isRecording");
    c.expect(bool(Window::WindowService::Get()->confirmClose), "Window::WindowService::confirmClose");
    {
        // The size changed for the look under the project lock: a render thread reads it.
        Edit::LockSection lock(*edit);
        // The hook cannot be compared directly, so it is tried out: the scene gets an unlikely
        // size, and the size read back through Resource must be the same.
        Edit::Scene& scene = *edit->currentScene;
        const int w = scene.width, h = scene.height;
        // 321 and 123 differ from each other, so a source that swaps width and height is caught as
        // well as one that answers with a fixed size.
        scene.width = 321, scene.height = 123;
        // Starting from 0 makes a source that writes nothing fail the comparison below.
        int width = 0, height = 0;
        Resource::getSceneSize(width, height);
        // The real size is put back before the result is recorded and while the lock is still
        // held, so whoever takes the lock next finds the scene as it was.
        scene.width = w, scene.height = h;
        c.expect(width == 321 && height == 123, "Resource::setSceneSizeSource: the current scene's size");
    }
    const Resource::TransitionCores& cores = Resource::ResourceService::Get()->transitionCores;
    c.expect(cores.angleClip && cores.lineClip && cores.blurImage,
             "Resource::TransitionCores: the filters' angle and line clips and blur");
}

// The seams behind the reports and the sources' menus work end to end: a
// reported error reaches an error box, a source's menu runs the chosen entry.
void checkSeams(Census& c)
{
    std::vector<std::wstring> boxes;
    // The answerer takes the person's place: it keeps the box's text and gives the box's own
    // default answer, so the report does not wait for a click.
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        boxes.push_back(point.text);
        return point.defaultAnswer;
    });
    // The number goes through the format string, so finding "census report 7" in the box shows
    // that the arguments were filled in and not just the raw format passed on.
    System::Report::showError("census report %d", 7);
    // Exactly one box is required; a report that came up twice is a fault too. The size is tested
    // first because boxes[0] may not exist.
    c.expect(boxes.size() == 1 && boxes[0].find(L"census report 7") != std::wstring::npos,
             "System::Report sink: an error box");
    // The answerer holds a reference to the local `boxes`, so it has to be removed before this
    // function returns.
    Ui::setAnswerer(Ui::ModalKind::MessageBox, nullptr);

    std::wstring offered;
    Ui::setAnswerer(Ui::ModalKind::PopupMenu, [&](Ui::ModalPoint& point) {
        Ui::MenuEntry entry;
        // Without a first entry the answer is 0 and `offered` stays empty, which makes the check
        // below fail.
        if (!Ui::getMenuItem(point.menu, 0, entry))
            return 0;
        offered = entry.text;
        // Answering with the entry's id acts as choosing it; `ran` turns true only if the menu
        // leads that id back to the entry's function.
        return entry.id;
    });
    bool ran = false;
    // The result is read right after the call, so the menu has to be answered and its choice run
    // before showPopupMenu returns.
    Effect::SourceUi::showPopupMenu({{L"国勢調査", true, false, [&] { ran = true; }, {}}});
    c.expect(offered == L"国勢調査" && ran, "Effect::SourceUi popup menu: a popup menu that runs its choice");
    Ui::setAnswerer(Ui::ModalKind::PopupMenu, nullptr);
}

// Each dialog reached through the hosts and the trust prompt, and each
// dialog of the settings menus, opens its own window: the driver sees it
// (and leaves it, which closes it as the close box does).
void checkDialogs(Census& c)
{
    std::vector<std::string> shown;
    // The driver only notes the name and presses nothing, so no dialog is submitted and the values
    // passed in below serve only to open it.
    Ui::setDialogDriver([&](Ui::DialogHandle dialog) { shown.push_back(Ui::dialogName(dialog)); });
    // Each pair holds the name the dialog must bear and a call that opens it. The calls go through
    // the installed hosts and prompts where there are any, so a new host dialog needs a pair here
    // to be covered.
    const std::vector<std::pair<std::string, std::function<void()>>> asks = {
        {"SceneDialog",
         [] {
             Edit::SceneSettings settings;
             Edit::EditHost::get().showSceneDialog(L"シーンの設定", settings, true);
         }},
        {"InputStringDialog",
         [] {
             std::wstring text = L"x";
             Edit::EditHost::get().inputString(L"名前", text, 0);
         }},
        {"FrameLengthDialog",
         [] {
             int frames = 10;
             Edit::EditHost::get().inputFrameLength(L"長さ", frames, 100, 30, 1);
         }},
        {"InputNumberDialog",
         [] {
             double value = 1.0;
             Edit::EditHost::get().inputNumber(L"倍率", L"倍率", value, 0.0, 10.0);
         }},
        {"AliasDialog",
         [] {
             std::wstring name, label;
             Edit::EditHost::get().showAliasDialog(L"テキスト", false, name, label);
         }},
        {"SaveFileDialog",
         [] {
             std::wstring path;
             Edit::EditHost::get().showSaveFileDialog(path, L"Project File (*.vmp2)\n*.vmp2\n");
         }},
        {"AviFileSaveDialog",
         [] {
             std::wstring video = L"RGB24bit", audio = L"PCM16bit";
             Plugin::OutputHost::get().showAviFileSaveDialog(nullptr, video, audio);
         }},
        {"InputIntegerDialog",
         [] {
             int value = 90;
             Plugin::OutputHost::get().inputInteger(nullptr, L"品質", L"品質", value, 0, 100);
         }},
        {"ConfirmTrustModule", [] { Plugin::ModuleTrustList::prompt(L"census.anm2"); }},
        {"ConfirmEndedModule", [] { Plugin::ModuleTrustList::endedPrompt(L"census.vmi2"); }},
        {"ConfirmTrustFile", [] { Plugin::ModuleTrustList::filePrompt(L"/census/project.vmp2"); }},
        {"GridTempDialog", [] { Dialog::GridTempDialog().show(); }},
        {"GridDialog", [] { Dialog::GridDialog().show(); }},
        {"SliderSettingDialog",
         [] {
             int mode = 1, ratio = 100;
             Dialog::SliderSettingDialog().show(mode, ratio);
         }},
    };
    for (const auto& [name, ask] : asks) {
        // Cleared for each ask, so a window left over from the previous one cannot pass for this
        // one's.
        shown.clear();
        ask();
        // Only the first window counts: an ask that opens its own dialog and then another passes,
        // while one that opens another first is reported with that one's name.
        if (shown.empty() || shown.front() != name)
            c.faults.push_back(name + ": no window of its own" + (shown.empty() ? "" : " (shown: " + shown.front() + ")"));
    }
    // The driver refers to the local `shown` and must not outlive it.
    Ui::setDialogDriver(nullptr);
    // This also catches an ask that passed the loop above by showing its window but went to the
    // seam as well.
    for (const std::string& name : Ui::windowlessAsks())
        c.faults.push_back(name + ": asked the no-person seam without a window of its own");
}

} // namespace

// Runs the real start-up in a temporary home, does all the checks in the started hook while the
// program is alive, then asks it to close and judges the results once App::run has returned.
TEST(StartUpCensus, EveryHookIsInstalledWithItsRealFormAndEveryDialogOpensAWindowOfItsOwn)
{
    const std::string dir = TestKit::tempDir();
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // This and the environment above have to be in place before App::run, which starts the program
    // that uses them.
    TestKit::useSoftwareGpu();
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + dir + "/velmora2'"), 0);

    Census census;
    std::vector<std::string> missedAtStart;
    bool started = false;
    // Installed before App::run, because that call returns only when the program has ended; the
    // lambda's last step is what ends it.
    App::setStartedHook([&] {
        started = true;
        // Taken before the checks, so hooks found empty by the start itself are told apart from
        // those the checks or the shut-down run into.
        missedAtStart = System::Wiring::missed();
        checkHooks(census);
        checkSeams(census);
        checkDialogs(census);
        Window::WindowService::Get()->surface->requestClose();
    });
    EXPECT_EQ(App::run(), 0);
    // The hook refers to locals of this test, so it is taken out again before they go.
    App::setStartedHook(nullptr);

    // If the hook never ran, the census would be empty and look like a success.
    ASSERT_TRUE(started);
    EXPECT_TRUE(census.faults.empty()) << "faults:" << census.text();
    // Nothing the start, the checks or the shut-down ran found a hook empty.
    EXPECT_TRUE(missedAtStart.empty()) << missedAtStart.front();
    // Asked again after the program has ended, so the checks and the shut-down are covered too.
    const std::vector<std::string> missed = System::Wiring::missed();
    // front() is evaluated only when the expectation fails, which means the list has at least one
    // element.
    EXPECT_TRUE(missed.empty()) << missed.front();
}
