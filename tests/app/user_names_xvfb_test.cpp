// Names a person gives, in the program started from its entry on an X
// display of its own, in Japanese: an alias of a figure named with 90
// Japanese characters, made from the object's menu on the timeline through
// the alias dialog, is saved and listed under the name's first characters
// that fit a folder entry with the alias's extension; a layer's name holding
// a NUL is drawn whole and comes back whole from a save.
#include "app/entry.h"
#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "media/render_target.h"
#include "project/edit/undo_service.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_header_control.h"
#include "ui/window/window_service.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;

// The dialog's first text field.
Ui::ControlHandle firstEdit(Ui::DialogHandle d)
{
    for (Ui::ControlHandle c : Ui::dialogControls(d))
        if (Ui::controlType(c) == Ui::ControlType::Edit)
            return c;
    return nullptr;
}

// A fresh Japanese desktop and a project of one figure beside it: the
// project's path (empty when the desktop could not be made).
std::string freshDesktopWithFilm()
{
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/user_look"},
                                   "[Edit]\r\nEditResume=0\r\n[Translate]\r\nLanguage=\r\n"))
        return "";
    const std::string film = TestKit::tempDir() + "/film.vmp2";
    TestKit::writeFile(film, HangSteps::projectText(HangSteps::FigureObject));
    return film;
}

// The project opened, its figure clicked and "エイリアスを作成" chosen from
// the object's menu: whether the menu offered it.
bool chooseCreateAlias(const std::string& film)
{
    if (!Input::activate() ||
        !Edit::EditService::Get()->loadProject(System::fromLocalPath(film), false, true) ||
        !ProgramTest::openedObject(0, 30)) {
        ADD_FAILURE() << "the project did not open with its figure";
        return false;
    }
    ProgramTest::clickObject(0, 30);
    int x = 0, y = 0;
    ProgramTest::layerPoint(0, 30, x, y);
    return ProgramTest::chooseInPopup(x, y, L"エイリアスを作成");
}

// Runs the program from its entry: the steps, then its close. The dialog
// named `dialog` is answered by answer and any other is closed; every box's
// text goes to boxes (answered OK once the steps are done). Its exit status.
int runAnswering(const char* dialog, const std::function<void(Ui::DialogHandle)>& answer,
                 const std::function<void()>& steps, std::vector<std::wstring>& boxes)
{
    bool leaving = false;
    return ProgramTest::runProgram(
        [&] {
            ProgramTest::runThenClose(
                [&](Ui::DialogHandle d) {
                    if (Ui::dialogName(d) != dialog) {
                        Drive::closeBox(d);
                        return;
                    }
                    answer(d);
                },
                steps, leaving);
        },
        [&](Ui::ModalPoint& point) {
            boxes.push_back(point.text);
            return leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
        });
}

} // namespace

TEST(UserNamesOnXvfb, AnAliasOfALongJapaneseNameIsSavedAndListedUnderItsFirstCharacters)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string film = freshDesktopWithFilm();
    ASSERT_FALSE(film.empty());
    // 90 characters of 3 bytes: 270 bytes, 277 with ".object".
    const std::wstring typed(90, L'絵'), kept(82, L'絵');

    struct Seen {
        std::vector<std::wstring> boxes;
        bool menuHadIt = false, dialogCame = false;
        std::vector<std::wstring> aliases;
        std::string file;
    } seen;
    const auto steps = [&] {
        seen.menuHadIt = chooseCreateAlias(film);
        waitFor([&] { return seen.dialogCame; }, 5000);
        Input::wait(300);
        for (const auto& alias : Effect::EffectService::Get()->aliases)
            seen.aliases.push_back(alias->name);
        seen.file = TestKit::readFile(
            System::toLocalPath(System::FileName::expand(L"%Alias%") + L"/" + kept + L".object"));
    };
    const int status = runAnswering(
        "AliasDialog",
        [&](Ui::DialogHandle d) {
            seen.dialogCame = true;
            Drive::imeCommit(firstEdit(d), typed);
            XvfbTest::capture("user_look/15_alias_of_a_long_japanese_name_typed");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        },
        steps, seen.boxes);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(seen.menuHadIt) << "no エイリアスを作成 in the object's menu";
    EXPECT_TRUE(seen.dialogCame);
    EXPECT_TRUE(seen.boxes.empty()) << System::wideToUtf8(seen.boxes.front());
    EXPECT_NE(std::find(seen.aliases.begin(), seen.aliases.end(), kept), seen.aliases.end())
        << "the alias is not listed under the name's first characters";
    EXPECT_NE(seen.file.find("effect.name=図形"), std::string::npos) << "no alias file of the figure";
}

// An alias name holding a NUL names no file as typed (the folder is given the
// name up to the NUL, without its extension: a file no list shows, the save
// said nothing): the dialog refuses it and comes back, and the name typed
// then is saved and listed.
TEST(UserNamesOnXvfb, AnAliasNameHoldingANulIsRefusedInTheDialog)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string film = freshDesktopWithFilm();
    ASSERT_FALSE(film.empty());
    const std::wstring typed = std::wstring(L"前") + L'\0' + L"後", retyped = L"前後";

    int dialogs = 0;
    std::vector<std::wstring> boxes, aliases;
    std::string aliasFolder;
    const auto steps = [&] {
        ASSERT_TRUE(chooseCreateAlias(film));
        waitFor([&] { return dialogs > 0; }, 5000);
        Input::wait(300);
        for (const auto& alias : Effect::EffectService::Get()->aliases)
            aliases.push_back(alias->name);
        aliasFolder = System::toLocalPath(System::FileName::expand(L"%Alias%"));
    };
    const int status = runAnswering(
        "AliasDialog",
        [&](Ui::DialogHandle d) {
            Drive::replaceText(firstEdit(d), L"");
            Drive::imeCommit(firstEdit(d), ++dialogs == 1 ? typed : retyped);
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        },
        steps, boxes);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dialogs, 2) << "the name holding a NUL was taken";
    EXPECT_TRUE(boxes.empty()) << System::wideToUtf8(boxes.front());
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), retyped), aliases.end());
    EXPECT_TRUE(TestKit::readFile(aliasFolder + "/前").empty()) << "a file named up to the NUL";
}

// A layer renamed through its header's menu with a name holding a NUL (as an
// input method may commit it): the header draws the whole name, the text
// after the NUL too, and Ctrl+S then a new open bring the same name back.
TEST(UserNamesOnXvfb, ALayerNamedWithANulShowsItsWholeNameAndKeepsItThroughASave)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string film = freshDesktopWithFilm();
    ASSERT_FALSE(film.empty());
    const std::wstring typed = std::wstring(L"前景") + L'\0' + L"後ろの名";

    struct Seen {
        std::vector<std::wstring> boxes;
        bool menuHadIt = false;
        std::wstring named, reopened;
        std::vector<std::wstring> drawn;
        bool saved = false;
    } seen;
    const auto steps = [&] {
        Edit::EditService& edit = *Edit::EditService::Get();
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(edit.loadProject(System::fromLocalPath(film), false, true));
        ASSERT_TRUE(ProgramTest::openedObject(0, 30));
        const Window::Rect& header = Component::EditComponent::Get()->layerHeader->rect;
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 30, x, y);
        seen.menuHadIt = ProgramTest::chooseInPopup(header.x + header.width / 2, y, L"レイヤー名を変更");
        waitFor([&] { return !edit.currentScene->getLayer(0).layer->name.empty(); }, 5000);
        seen.named = edit.currentScene->getLayer(0).layer->name;

        Media::RenderTarget::drawnTextRecorder = [&](std::wstring_view text) { seen.drawn.emplace_back(text); };
        Window::WindowService::Get()->paintWindow();
        Input::wait(300);
        Media::RenderTarget::drawnTextRecorder = nullptr;
        XvfbTest::capture("user_look/16_layer_named_with_a_nul");

        Input::keyClick('S', Input::Control);
        seen.saved = waitFor([&] { return !Undo::UndoService::Get()->modified; }, 10000);
        ASSERT_TRUE(edit.loadProject(System::fromLocalPath(film), false, true));
        seen.reopened = edit.currentScene->getLayer(0).layer->name;
    };
    const int status = runAnswering(
        "InputStringDialog",
        [&](Ui::DialogHandle d) {
            Drive::imeCommit(firstEdit(d), typed);
            // A row alone: Enter is its OK.
            Drive::key(firstEdit(d), Ui::Key::Return);
        },
        steps, seen.boxes);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(seen.menuHadIt) << "no レイヤー名を変更 in the header's menu";
    EXPECT_TRUE(seen.boxes.empty()) << System::wideToUtf8(seen.boxes.front());
    ASSERT_EQ(seen.named, typed) << "the field did not take the name as committed";
    EXPECT_NE(std::find(seen.drawn.begin(), seen.drawn.end(), typed), seen.drawn.end())
        << "the header did not draw the whole name";
    EXPECT_TRUE(seen.saved);
    EXPECT_EQ(seen.reopened, typed) << "the name did not come back whole from the file";
}
