// Script files that come while the program runs, read by the Edit menu's
// "キャッシュを破棄" in the program started from its entry: each file new to
// the trust list is asked about as at the start, the trusted one registers
// (its filter in the filter menus) and its answer is remembered, the refused
// one stays out and is asked about again at the next reload; a section added
// to a file trusted at the start registers too.
#include "app/entry.h"
#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_item.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "effect/kept_effect.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

std::string scriptFolder()
{
    return System::toLocalPath(System::FileName::expand(L"%Script%"));
}

bool inFilterMenu(const wchar_t* name)
{
    Effect::EffectService& registry = *Effect::EffectService::Get();
    for (Effect::EffectMenuDefine* define : registry.getEffectMenuList(Effect::EffectType::FilterMenu, 0, 0))
        if (std::wstring(define->getName()) == name)
            return true;
    return false;
}

struct Seen {
    std::vector<std::string> asked; // the files the trust question named, in order
    bool reloadsRan = false;
};

} // namespace

TEST(ScriptReload, AScriptAddedWhileTheProgramRunsIsAskedAboutThenRegisteredUntilTheProgramEnds)
{
    const std::string dir = TestKit::tempDir();
    ASSERT_TRUE(ProgramTest::freshHome(dir, "[Logger]\r\nFileLogLevel=2\r\n[Translate]\r\nLanguage=\r\n[Edit]\r\nEditResume=1\r\n"));
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + dir + "/velmora2/Script'"), 0);
    // The last project holds a filter of the script that comes later: kept as
    // the file wrote it until then.
    TestKit::writeFile(dir + "/velmora2/resume.vmp2",
                       "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=180\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n[0]\r\nlayer=0\r\nscene=0\r\n"
                       "frame=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=late\r\n強さ=25\r\n"
                       "[0.2]\r\neffect.name=標準描画\r\n");
    // Trusted at the start.
    TestKit::writeFile(dir + "/velmora2/Script/@known.anm2", "@A\nobj.alpha = 1\n");

    Seen seen;
    // The trust question answered as a person does, by its buttons: yes but
    // for the file named "refused".
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        if (Ui::dialogName(d) != "ConfirmTrustModule") {
            Drive::keyToDialog(d, Ui::Key::Escape);
            return;
        }
        std::string named;
        for (Ui::ControlHandle c : Ui::dialogControls(d)) {
            const std::string text = System::wideToUtf8(Ui::controlText(c));
            if (text.find(".anm2") != std::string::npos)
                named = text;
        }
        seen.asked.push_back(named);
        Drive::click(Ui::findControl(d, named.find("refused") == std::string::npos ? Dialog::IdSubmit : Dialog::IdCancel));
    });
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });

    App::setStartedHook([&] {
        EXPECT_EQ(seen.asked, std::vector<std::string>{"@known.anm2"}) << "asked at the start";
        EXPECT_TRUE(inFilterMenu(L"A@known"));
        const auto filterOfTheObject = [] {
            const std::shared_ptr<Edit::Object> object =
                Edit::EditService::Get()->currentScene->findObject(0, 10, 0);
            if (object)
                for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
                    if (std::wstring(effect->name) == L"late")
                        return effect;
            return std::shared_ptr<Effect::EffectBase>();
        };
        Ui::processMessagesUntil([&] { return filterOfTheObject() != nullptr; }, 20000);
        ASSERT_TRUE(filterOfTheObject()) << "the project did not open";
        EXPECT_TRUE(dynamic_cast<Effect::KeptEffect*>(filterOfTheObject().get())) << "kept while its script is missing";
        auto reload = [] {
            ASSERT_TRUE(Input::openMenuBarMenu(1));
            ASSERT_TRUE(Input::clickMenuItemText(L"キャッシュを破棄"));
            Input::wait(100);
        };
        const std::string trustAtStart = TestKit::readFile(dir + "/velmora2/module.ini");
        const std::string folder = scriptFolder();
        TestKit::writeFile(folder + "/late.anm2", "--information:late\n--track0:強さ,0,100,50\nobj.alpha = obj.track0 / 100\n");
        TestKit::runCommand("mkdir -p '" + folder + "/grp'");
        TestKit::writeFile(folder + "/grp/refused.anm2", "obj.alpha = 0\n");
        TestKit::writeFile(folder + "/@known.anm2", "@A\nobj.alpha = 1\n@B\nobj.alpha = 0.25\n");
        reload();
        EXPECT_EQ(seen.asked, (std::vector<std::string>{"@known.anm2", "late.anm2", "grp\\refused.anm2"}));
        EXPECT_TRUE(inFilterMenu(L"late")) << "the trusted new file";
        EXPECT_TRUE(inFilterMenu(L"B@known")) << "the new section of a trusted file";
        EXPECT_FALSE(inFilterMenu(L"refused"));
        // The kept filter came to life with the value the file gave it.
        const std::shared_ptr<Effect::EffectBase> filter = filterOfTheObject();
        ASSERT_TRUE(filter);
        EXPECT_FALSE(dynamic_cast<Effect::KeptEffect*>(filter.get())) << "still kept after the reload";
        EXPECT_EQ(std::wstring(filter->name), L"late");
        std::string strength;
        for (const Effect::EffectItem* item : filter->items)
            if (std::wstring(item->name) == L"強さ")
                strength = item->toString();
        EXPECT_EQ(strength.substr(0, 2), "25") << strength;
        // The answers hold until the program ends: the trust list stays as the start wrote it.
        EXPECT_EQ(TestKit::readFile(dir + "/velmora2/module.ini"), trustAtStart);

        // The next reload asks about the refused file alone.
        reload();
        EXPECT_EQ(seen.asked.size(), 4u);
        EXPECT_EQ(seen.asked.back(), "grp\\refused.anm2");
        EXPECT_FALSE(inFilterMenu(L"refused"));
        seen.reloadsRan = true;
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->surface)
            window->surface->requestClose();
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::setDialogDriver(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(seen.reloadsRan);
    const std::string trust = TestKit::readFile(dir + "/velmora2/module.ini");
    EXPECT_EQ(trust.find("late.anm2"), std::string::npos) << "the reload's answer outlived the program: " << trust;
}
