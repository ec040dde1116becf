// Refused code stays refused whatever the user types, in the program started
// from its entry on an X display of its own (Xvfb), in Japanese. A project of
// two objects with code that appends to a marker file of its own: a text
// whose block is the file's and whose start, the file's too, ends in "?>";
// and a figure with a script-control filter and a filter kept while its
// script is missing, whose values are a bare name ("dofile") and a path to a
// Lua file. The project's question comes at the open (a bare name is code)
// and the user refuses. Then, as a person does: a space typed inside the
// refused block and "<?=" typed before the text in the text window, a space
// typed into the script-control's script in its panel, the missing script
// put into the script folder and 編集 > キャッシュを破棄 (F5) accepting it:
// the kept filter comes to life refused, the script-control filter read again
// with it stays refused, the trust list stays as the start left it, and a
// second reload asks nothing. Frames are drawn after each step; no marker
// comes. Last, each effect's panel, which names the refused file, allows its
// code: each marker comes, so the code did run once allowed.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/kept_effect.h"
#include "effects/objects/script_edit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/panel_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/lua_texts.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "tests/ui/shown_item_control.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/subwindows/text_window.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
namespace fs = std::filesystem;

struct Trip {
    std::string dir, scripts, project, luaFile, trustList;
    std::string markerText, markerControl, markerKept;
    std::vector<std::string> asked; // "module" or the project the question named, with the answer
    std::vector<std::string> failures;
    std::vector<std::string> ranEarly; // the markers that came before their allow
    std::string trustAtStart, trustAfterReload;
    bool revived = false, askedAgain = true;
    std::vector<std::string> ranWhenAllowed;
    bool leaving = false;
};

class Steps : public ProgramTest::ProgramSteps {
public:
    explicit Steps(Trip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    std::shared_ptr<Edit::Object> object(int layer) { return scene().getLayer(layer).objects.front(); }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, run_.project);
        } else if (name == "ConfirmTrustModule") {
            run_.asked.push_back("module");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else if (name == "ConfirmTrustFile") {
            run_.asked.push_back(ProgramTest::fileAskedAbout(d) + " no");
            Drive::click(Ui::findControl(d, Dialog::IdCancel));
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // Frames drawn after a step; the markers that exist then.
    void draw(const char* step)
    {
        ProgramTest::drawFrames({0, 10, 30});
        for (const std::string* marker : {&run_.markerText, &run_.markerControl, &run_.markerKept})
            if (fs::exists(*marker))
                run_.ranEarly.push_back(std::string(step) + ": " + fs::path(*marker).filename().string());
    }

    static void clickAt(const Window::Rect& r) { Input::click(r.x + r.width / 2, r.y + r.height / 2); }

    // The effect's panel allows its code; whether the marker then comes.
    bool allowIn(int layer, size_t effect, const std::string& marker, const std::string& shot = "")
    {
        ProgramTest::clickObject(layer);
        Component::EffectSetting* panel = ProgramTest::shownPanel(object(layer)->effects.at(effect).get());
        if (!panel) {
            run_.failures.push_back("no panel on layer " + std::to_string(layer));
            return false;
        }
        std::wstring note;
        Control::TextButtonControl* allow = SettingsTest::allowButton(*panel, note);
        if (note.find(L"実行を許可されていないスクリプトがあります : refused.vmp2") == std::wstring::npos)
            run_.failures.push_back("the panel on layer " + std::to_string(layer) +
                                    " does not name the refused file: " + System::wideToUtf8(note));
        if (!allow) {
            run_.failures.push_back("no allow in the panel on layer " + std::to_string(layer));
            return false;
        }
        if (!shot.empty())
            XvfbTest::captureWhen(shot, [](const XvfbTest::Screenshot&) { return true; });
        clickAt(allow->visibleRect);
        ProgramTest::drawFrames({0, 10, 30});
        return ProgramTest::waitFor([&] { return fs::exists(marker); }, 10000);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        ASSERT_TRUE(ProgramTest::openedObject(1, 20));
        Input::wait(200);
        draw("opened");

        // The text window (it opens on a text object's focus): a space inside
        // the file's block, then "<?=" before the file's text.
        ProgramTest::clickObject(0);
        Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        if (!ProgramTest::waitFor([&] { return texts.control.hasTarget(); }, 5000)) {
            run_.failures.push_back("the text window did not follow the text object");
        } else {
            const auto* item = dynamic_cast<const Effect::EffectItemText*>(object(0)->effects.front()->items.at(11));
            ASSERT_TRUE(item);
            clickAt(texts.control.visibleRect);
            Input::keyClick(Ui::Key::Home, Input::Control);
            for (size_t i = 0, end = item->text.find(L"?>B"); i < end; ++i)
                Input::keyClick(Ui::Key::Right);
            Input::keyClick(Ui::Key::Space);
            Input::wait();
            if (item->text.find(L" ?>B") == std::wstring::npos)
                run_.failures.push_back("the space did not go into the block: " + System::wideToUtf8(item->text));
            draw("a space inside the block");
            Input::keyClick(Ui::Key::Home, Input::Control);
            Input::imeCommit(L"<?=");
            Input::wait();
            if (!item->text.starts_with(L"<?=(function()"))
                run_.failures.push_back("\"<?=\" did not go before the text: " + System::wideToUtf8(item->text));
            draw("<?= before the text");
        }

        // The script-control filter's script in its panel: a space at its end.
        ProgramTest::clickObject(1);
        const auto* control = dynamic_cast<const Effect::ScriptEdit*>(object(1)->effects.at(2).get());
        if (Component::EffectSetting* panel = control ? ProgramTest::shownPanel(control) : nullptr) {
            const Effect::EffectItemText& script = control->script;
            for (const auto& row : panel->itemControls)
                if (row->getEffectItem() == &script)
                    clickAt(dynamic_cast<Component::EffectItemRowControl&>(*row).visibleRect);
            Input::keyClick(Ui::Key::End, Input::Control);
            Input::keyClick(Ui::Key::Space);
            Input::wait();
            if (!script.text.ends_with(L" "))
                run_.failures.push_back("the space did not go into the script: " + System::wideToUtf8(script.text));
            draw("a space in the script");
        } else {
            run_.failures.push_back("no panel of the script-control filter");
        }

        // The missing script put back and accepted at F5: the kept filter comes to life refused.
        run_.trustAtStart = TestKit::readFile(run_.trustList);
        TestKit::writeFile(run_.scripts + "/読込.anm2",
                           "--value@f:変換,tostring\n--value@s:文字,\"abc\"\nlocal r = f(s)\n");
        // 編集 > キャッシュを破棄 (F5).
        Window::WindowService& window = *Window::WindowService::Get();
        auto reload = [&] {
            window.initMenuPopup();
            if (!ProgramTest::runMenuItem(*window.menus[1], L"キャッシュを破棄"))
                run_.failures.push_back("no reload in the Edit menu");
        };
        reload();
        run_.revived = ProgramTest::waitFor(
            [&] { return !dynamic_cast<Effect::KeptEffect*>(object(1)->effects.at(3).get()); }, 10000);
        draw("revived by F5");
        run_.trustAfterReload = TestKit::readFile(run_.trustList);
        const size_t asked = run_.asked.size();
        reload();
        Input::wait();
        run_.askedAgain = run_.asked.size() != asked;

        // Each panel allows its effect's code.
        if (allowIn(1, 2, run_.markerControl, "refused_code/01_script_control_refused"))
            run_.ranWhenAllowed.push_back("control");
        if (allowIn(0, 0, run_.markerText))
            run_.ranWhenAllowed.push_back("text");
        if (allowIn(1, 3, run_.markerKept))
            run_.ranWhenAllowed.push_back("kept");
        XvfbTest::captureWhen("refused_code/02_allowed", [](const XvfbTest::Screenshot&) { return true; });
    }

    Trip& run_;
};

} // namespace

TEST(RefusedCode, TypingAndAReloadLeaveRefusedCodeRefusedUntilItsPanelAllowsIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/refused_code"},
                                          "[Window.setting.text]\r\nShowWindowFocusTextObject=1\r\n"));
    Trip run;
    run.dir = TestKit::tempDir();
    run.scripts = run.dir + "/velmora2/Script";
    run.trustList = run.dir + "/velmora2/module.ini";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + run.scripts + "'"), 0);
    // A script trusted at an earlier start: the list the start reads and keeps.
    TestKit::writeFile(run.scripts + "/印.anm2", "obj.ox = 1\n");
    TestKit::writeFile(run.trustList, "[印.anm2]\r\ntrust=1\r\n");
    run.markerText = run.dir + "/marker_text.txt";
    run.markerControl = run.dir + "/marker_control.txt";
    run.markerKept = run.dir + "/marker_kept.txt";
    for (const std::string* marker : {&run.markerText, &run.markerControl, &run.markerKept})
        fs::remove(*marker);
    run.luaFile = run.dir + "/run.lua";
    TestKit::writeFile(run.luaFile, TestKit::luaAppendTo(run.markerKept) + "\n");
    run.project = run.dir + "/refused.vmp2";
    const std::string text =
        "(function() " + TestKit::luaAppendTo(run.markerText) + " return '' end)()?>A<?" + TestKit::luaAppendTo(run.markerText) + "?>B";
    TestKit::writeFile(
        run.project,
        "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\nvideo.rate=30\r\nvideo.scale=1\r\n"
        "audio.rate=44100\r\n"
        "[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\nテキスト=" + text +
            "\r\n[0.1]\r\neffect.name=標準描画\r\n"
            "[1]\r\nlayer=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=図形\r\n[1.1]\r\neffect.name=標準描画\r\n"
            "[1.2]\r\neffect.name=スクリプト制御\r\nスクリプト=" + TestKit::luaAppendTo(run.markerControl) +
            "\r\n[1.3]\r\neffect.name=読込\r\n変換=dofile\r\n文字=" + run.luaFile + "\r\n");

    const int status = ProgramTest::runProgram(Steps(run), ProgramTest::noBoxes(run.leaving));
    ASSERT_EQ(status, 0);

    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(run.asked, (std::vector<std::string>{run.project + " no", "module"})) << "the questions asked, in order";
    EXPECT_TRUE(run.ranEarly.empty()) << "refused code ran: " << ::testing::PrintToString(run.ranEarly);
    EXPECT_TRUE(run.revived) << "F5 did not bring the kept filter to life";
    EXPECT_FALSE(run.askedAgain) << "a script accepted at the reload was asked about again";
    EXPECT_EQ(run.trustAfterReload, run.trustAtStart) << "the reload's acceptance was written to the trust list";
    EXPECT_EQ(TestKit::readFile(run.trustList), run.trustAtStart) << "the trust list was written after the start";
    EXPECT_EQ(run.ranWhenAllowed, (std::vector<std::string>{"control", "text", "kept"}))
        << "allowed code did not run: the markers prove nothing";
}

// The refusal goes with the text wherever the user or a script takes it. A
// project of four objects whose code appends to marker files: a text object
// whose block is the file's, a second text object of plain text, a figure
// with a script-control filter, and a figure with a trusted script that hands
// its string value (the file's) on to a script-control filter of its own
// making (obj.effect). The user refuses the project's code, then, as a person
// does: in the text window Ctrl+A, Ctrl+X, Ctrl+V on the first text; Ctrl+A,
// Ctrl+C there and Ctrl+V at the end of the second text; Ctrl+A, Ctrl+X,
// Ctrl+V in the script-control's script field. Frames are drawn after each
// step and no marker comes; each panel the refused text went to names the
// refused file and offers to allow it. Allowing in the panels runs the pasted
// code, and the project opened again with its code allowed runs the handed
// on value: the markers prove the code would have run.
namespace {

struct PasteTrip {
    std::string dir, project, markerText, markerControl, markerForward;
    std::vector<std::string> asked, failures, ranEarly, ranWhenAllowed;
    std::string textBefore, scriptBefore;
    bool allowAtOpen = false;
    bool leaving = false;
};

class PasteSteps : public ProgramTest::ProgramSteps {
public:
    explicit PasteSteps(PasteTrip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    std::shared_ptr<Edit::Object> object(int layer) { return scene().getLayer(layer).objects.front(); }
    const Effect::EffectItemText& textOf(int layer)
    {
        return dynamic_cast<const Effect::EffectItemText&>(*object(layer)->effects.front()->items.at(11));
    }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, run_.project);
        } else if (name == "ConfirmTrustFile") {
            run_.asked.push_back(ProgramTest::fileAskedAbout(d) + (run_.allowAtOpen ? " yes" : " no"));
            Drive::click(Ui::findControl(d, run_.allowAtOpen ? Dialog::IdSubmit : Dialog::IdCancel));
        } else {
            run_.asked.push_back(name);
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    void draw(const std::string& step)
    {
        ProgramTest::drawFrames({0, 10, 30});
        for (const std::string* marker : {&run_.markerText, &run_.markerControl, &run_.markerForward})
            if (fs::exists(*marker))
                run_.ranEarly.push_back(step + ": " + fs::path(*marker).filename().string());
    }

    static void clickAt(const Window::Rect& r) { Input::click(r.x + r.width / 2, r.y + r.height / 2); }

    static void keys(std::initializer_list<int> letters)
    {
        for (int letter : letters) {
            Input::keyClick(letter, Input::Control);
            Input::wait();
        }
    }

    // The effect's panel names the refused project and offers to allow its
    // code; the allow button, or null.
    Control::TextButtonControl* refusalRow(int layer, size_t effect, const std::string& step)
    {
        ProgramTest::clickObject(layer);
        Component::EffectSetting* panel = ProgramTest::shownPanel(object(layer)->effects.at(effect).get());
        std::wstring note;
        Control::TextButtonControl* allow = panel ? SettingsTest::allowButton(*panel, note) : nullptr;
        if (!allow || note.find(L"実行を許可されていないスクリプトがあります : paste.vmp2") == std::wstring::npos)
            run_.failures.push_back(step + ": the panel on layer " + std::to_string(layer) +
                                    " does not offer to allow the refused code: " + System::wideToUtf8(note));
        return allow;
    }

    // Whether the header menu of the effect's panel lets the current
    // settings become the defaults (read back as the user's own).
    bool offersDefaults(const Effect::EffectBase* effect)
    {
        Component::EffectSetting* panel = ProgramTest::shownPanel(effect);
        if (!panel)
            return false;
        bool enabled = false;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            for (int i = 0; i < menu.itemCount(); ++i) {
                if (!menu.item(i).subMenu)
                    continue;
                const Window::BaseMenu sub = menu.subMenu(i);
                for (int j = 0; j < sub.itemCount(); ++j)
                    if (sub.item(j).text == L"現在の設定を初期値にする")
                        enabled = sub.item(j).enabled;
            }
            return 0;
        });
        const Window::Rect& header = panel->header.visibleRect;
        Input::click(header.x + 30, header.y + header.height / 2, Input::Right);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        Input::activate();
        return enabled;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        ASSERT_TRUE(ProgramTest::openedObject(3, 20));
        Input::wait(200);
        draw("opened");

        Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        auto textWindowOn = [&](int layer) {
            // The object may have been clicked a moment ago: a second click
            // within the double-click time is a double click, as for a person.
            Input::wait(Ui::queryMachineFacts().doubleClickTime + 100);
            ProgramTest::clickObject(layer);
            const bool shown = ProgramTest::waitFor(
                [&] { return texts.control.hasTarget() && texts.control.text == textOf(layer).text; }, 5000);
            if (!shown)
                run_.failures.push_back("the text window did not follow the text on layer " + std::to_string(layer));
            else
                clickAt(texts.control.visibleRect);
            return shown;
        };

        // The whole text cut and pasted back in place.
        run_.textBefore = System::wideToUtf8(textOf(0).text);
        if (textWindowOn(0)) {
            keys({'A', 'X'});
            if (!textOf(0).text.empty())
                run_.failures.push_back("Ctrl+X left text: " + System::wideToUtf8(textOf(0).text));
            keys({'V'});
            if (System::wideToUtf8(textOf(0).text) != run_.textBefore)
                run_.failures.push_back("Ctrl+V did not put the text back: " + System::wideToUtf8(textOf(0).text));
            draw("cut and pasted in place");
            refusalRow(0, 0, "cut and pasted in place");
            XvfbTest::captureWhen("refused_code/03_pasted_in_place", [](const XvfbTest::Screenshot&) { return true; });
        }

        // Copied into the other text object, after its own text.
        if (textWindowOn(0)) {
            keys({'A', 'C'});
            if (textWindowOn(1)) {
                Input::keyClick(Ui::Key::End, Input::Control);
                keys({'V'});
                if (System::wideToUtf8(textOf(1).text) != "B" + run_.textBefore)
                    run_.failures.push_back("the copy did not go after B: " + System::wideToUtf8(textOf(1).text));
                draw("copied into another text object");
            }
        }

        // The script-control's script cut and pasted back in its field.
        const auto* control = dynamic_cast<const Effect::ScriptEdit*>(object(2)->effects.at(2).get());
        ProgramTest::clickObject(2);
        if (Component::EffectSetting* panel = control ? ProgramTest::shownPanel(control) : nullptr) {
            run_.scriptBefore = System::wideToUtf8(control->script.text);
            for (const auto& row : panel->itemControls)
                if (row->getEffectItem() == &control->script)
                    clickAt(dynamic_cast<Component::EffectItemRowControl&>(*row).visibleRect);
            keys({'A', 'X'});
            if (!control->script.text.empty())
                run_.failures.push_back("Ctrl+X left a script: " + System::wideToUtf8(control->script.text));
            keys({'V'});
            if (System::wideToUtf8(control->script.text) != run_.scriptBefore)
                run_.failures.push_back("Ctrl+V did not put the script back: " + System::wideToUtf8(control->script.text));
            draw("script cut and pasted in its field");
        } else {
            run_.failures.push_back("no panel of the script-control filter");
        }

        // Allowed where the refused text went, it runs; refused, it cannot
        // become the defaults.
        if (Control::TextButtonControl* allow = refusalRow(1, 0, "copied into another text object")) {
            XvfbTest::captureWhen("refused_code/04_copied_refused", [](const XvfbTest::Screenshot&) { return true; });
            if (offersDefaults(object(1)->effects.front().get()))
                run_.failures.push_back("refused code could become the defaults");
            allow = refusalRow(1, 0, "copied into another text object");
            if (allow)
                clickAt(allow->visibleRect);
            ProgramTest::drawFrames({0, 10, 30});
            if (ProgramTest::waitFor([&] { return fs::exists(run_.markerText); }, 10000))
                run_.ranWhenAllowed.push_back("copied text");
            if (!offersDefaults(object(1)->effects.front().get()))
                run_.failures.push_back("allowed code could not become the defaults");
        }
        if (Control::TextButtonControl* allow = refusalRow(2, 2, "script cut and pasted")) {
            clickAt(allow->visibleRect);
            ProgramTest::drawFrames({0, 10, 30});
            if (ProgramTest::waitFor([&] { return fs::exists(run_.markerControl); }, 10000))
                run_.ranWhenAllowed.push_back("script");
        }

        // The project again, its code allowed: the handed on value runs.
        run_.allowAtOpen = true;
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        ASSERT_TRUE(ProgramTest::waitFor([&] { return run_.asked.size() == 2; }, 20000));
        Input::wait(200);
        ProgramTest::drawFrames({0, 10, 30});
        if (ProgramTest::waitFor([&] { return fs::exists(run_.markerForward); }, 10000))
            run_.ranWhenAllowed.push_back("handed on");
    }

    PasteTrip& run_;
};

} // namespace

TEST(RefusedCode, ACutAndPasteACopyAndAValueAScriptHandsOnStayRefusedUntilAllowed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/refused_code"},
                                          "[Window.setting.text]\r\nShowWindowFocusTextObject=1\r\n"));
    PasteTrip run;
    run.dir = TestKit::tempDir();
    const std::string scripts = run.dir + "/velmora2/Script";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + scripts + "'"), 0);
    // A trusted script that hands its string on to a filter it makes.
    TestKit::writeFile(scripts + "/転送.anm2",
                       "--value@s:文字,\"\"\nobj.effect(\"スクリプト制御\", \"スクリプト\", s)\n");
    TestKit::writeFile(run.dir + "/velmora2/module.ini", "[転送.anm2]\r\ntrust=1\r\n");
    run.markerText = run.dir + "/marker_text.txt";
    run.markerControl = run.dir + "/marker_control.txt";
    run.markerForward = run.dir + "/marker_forward.txt";
    for (const std::string* marker : {&run.markerText, &run.markerControl, &run.markerForward})
        fs::remove(*marker);
    run.project = run.dir + "/paste.vmp2";
    TestKit::writeFile(
        run.project,
        "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\nvideo.rate=30\r\nvideo.scale=1\r\n"
        "audio.rate=44100\r\n"
        "[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\nテキスト=<?" + TestKit::luaAppendTo(run.markerText) +
            "?>A\r\n[0.1]\r\neffect.name=標準描画\r\n"
            "[1]\r\nlayer=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=テキスト\r\nテキスト=B\r\n[1.1]\r\neffect.name=標準描画\r\n"
            "[2]\r\nlayer=2\r\nframe=0,59\r\n[2.0]\r\neffect.name=図形\r\n[2.1]\r\neffect.name=標準描画\r\n"
            "[2.2]\r\neffect.name=スクリプト制御\r\nスクリプト=" + TestKit::luaAppendTo(run.markerControl) + "\r\n"
            "[3]\r\nlayer=3\r\nframe=0,59\r\n[3.0]\r\neffect.name=図形\r\n[3.1]\r\neffect.name=標準描画\r\n"
            "[3.2]\r\neffect.name=転送\r\n文字=" + TestKit::luaAppendTo(run.markerForward) + "\r\n");

    const int status = ProgramTest::runProgram(PasteSteps(run), [&run](Ui::ModalPoint& point) {
        if (point.text == ProgramTest::DiscardQuestion)
            return int(Ui::BoxAnswer::Ok);
        if (!run.leaving)
            ADD_FAILURE() << "a box came: " << System::wideToUtf8(point.text);
        return run.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);

    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(run.asked, (std::vector<std::string>{run.project + " no", run.project + " yes"}))
        << "the questions asked, in order";
    EXPECT_TRUE(run.ranEarly.empty()) << "refused code ran: " << ::testing::PrintToString(run.ranEarly);
    EXPECT_EQ(run.ranWhenAllowed, (std::vector<std::string>{"copied text", "script", "handed on"}))
        << "allowed code did not run: the markers prove nothing";
}
