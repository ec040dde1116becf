// Every effect the program registers, the script kinds of the script folder
// among them, as a user meets it in the program started from its entry
// (offscreen, in Japanese): placed through its menu (the timeline's place
// menus, an output through the panel's output switch), saved with Ctrl+S
// through the save box, opened again through File > open, and then each
// panel's Copy, Paste, 設定を初期化 and 設定を保存 entries chosen from its
// context menu. Every object comes back with every effect and value, and
// every pasted filter holds the values of the one it copies.
#include "app/entry.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"
#include "tests/app/panel_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

std::string utf8(const std::wstring& text)
{
    return System::wideToUtf8(text);
}

// An object as the file keeps it: its place and each effect's name, flags and values.
struct Stored {
    int layer = 0, start = 0, end = 0;
    std::vector<std::string> effects;
};

std::string effectText(const Effect::EffectBase& effect)
{
    std::string text = utf8(effect.name) + (effect.disable ? " disabled" : "") + (effect.hide ? " folded" : "") +
                       (effect.lock ? " locked" : "");
    for (const Effect::EffectItem* item : effect.items)
        text += " | " + utf8(item->name) + "=" + item->toString();
    return text;
}

std::map<std::pair<int, int>, Stored> storedObjects(const Edit::Scene& scene)
{
    std::map<std::pair<int, int>, Stored> objects;
    scene.layers.forEach([&](int, const Edit::LayerObjectList& list) {
        for (const auto& object : list.objects) {
            Stored& s = objects[{object->layer, object->start}];
            s = {object->layer, object->start, object->end, {}};
            for (const auto& effect : object->effects)
                s.effects.push_back(effectText(*effect));
        }
    });
    return objects;
}

std::wstring shownText(const Ui::MenuEntry& e)
{
    return e.text.substr(0, e.text.find(L'\t'));
}

// The id of the enabled item reading leaf in the menu or any sub-menu of it (its groups), 0 when none.
int findLeaf(const Window::BaseMenu& menu, const std::wstring& leaf)
{
    for (int i = 0; i < menu.itemCount(); ++i) {
        const Ui::MenuEntry e = menu.item(i);
        if (e.separator)
            continue;
        if (e.subMenu) {
            if (int id = findLeaf(menu.subMenu(i), leaf))
                return id;
        } else if (shownText(e) == leaf) {
            return e.enabled ? e.id : 0;
        }
    }
    return 0;
}

// The id of the enabled entry of the path: an item of the menu, or a
// sub-menu's text and an item below it, 0 when the menu has none.
int findEntry(const Window::BaseMenu& menu, const std::vector<std::wstring>& path)
{
    for (int i = 0; i < menu.itemCount(); ++i) {
        const Ui::MenuEntry e = menu.item(i);
        if (e.separator || shownText(e) != path.front())
            continue;
        if (path.size() == 1 && !e.subMenu)
            return e.enabled ? e.id : 0;
        if (path.size() == 2 && e.subMenu)
            return findLeaf(menu.subMenu(i), path.back());
    }
    return 0;
}

// Objects start here, past the cursor at frame 0 and inside the timeline's
// first view: the preview has nothing to draw while they are made.
constexpr int Frame = 500;

struct Trip {
    std::string project;
    std::vector<std::string> failures;
    std::map<std::pair<int, int>, Stored> placed, reopened;
    size_t effects = 0, pastes = 0;
    std::set<std::string> names;
    bool leaving = false;

    void fail(const std::string& what) { failures.push_back(what); }
};

class Steps : public ProgramTest::ProgramSteps {
public:
    explicit Steps(Trip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    static std::wstring menuText(const wchar_t* text) { return Translate::translate(Translate::Table::Menu, text); }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "SaveFileDialog" || name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, run_.project);
        } else if (name == "ConfirmTrustModule") {
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // A click of the button at the point whose menu chooses the entry of the path; whether it ran.
    bool choose(int x, int y, const std::vector<std::wstring>& path)
    {
        int chosen = 0;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            chosen = findEntry(menu, path);
            return chosen;
        });
        Input::click(x, y, Input::Right);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return chosen != 0;
    }

    // The timeline scrolled to the layer, then its place menu at Frame.
    bool placeFromTimeline(int layer, const std::vector<std::wstring>& path)
    {
        Component::EditComponent::Get()->setDisplayPosition(layer, 0, 0);
        Input::wait();
        int x = 0, y = 0;
        ProgramTest::layerPoint(layer, Frame, x, y);
        return choose(x, y, path);
    }

    std::shared_ptr<Edit::Object> objectAt(int layer)
    {
        const Edit::LayerObjectList& list = scene().getLayer(layer);
        return list.objects.empty() ? nullptr : list.objects.front();
    }

    // The object focused as a click on it does.
    bool focus(int layer)
    {
        Component::EditComponent::Get()->setDisplayPosition(layer, 0, 0);
        Input::wait();
        int x = 0, y = 0;
        ProgramTest::layerPoint(layer, Frame + 1, x, y);
        Input::click(x, y);
        Input::wait();
        return ProgramTest::settingWindow().object && ProgramTest::settingWindow().object == objectAt(layer);
    }

    // The panel menu's entry of the panel that shows the effect.
    bool panelMenu(const Effect::EffectBase* effect, const std::vector<std::wstring>& path)
    {
        Component::EffectSetting* panel = ProgramTest::shownPanel(effect);
        if (!panel)
            return false;
        const Window::Rect& header = panel->header.visibleRect;
        return choose(header.x + 30, header.y + header.height / 2, path);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        Effect::EffectService& registry = *Effect::EffectService::Get();
        std::vector<Effect::EffectDefine*> defines;
        for (auto& [name, define] : registry.effects)
            defines.push_back(&define);
        std::sort(defines.begin(), defines.end(), [](auto* a, auto* b) { return a->order < b->order; });
        run_.effects = defines.size();

        // 1. Placed through the menus, one object a layer.
        int layer = 0;
        for (Effect::EffectDefine* define : defines) {
            const std::string name = utf8(define->getName());
            run_.names.insert(name);
            const uint8_t type = define->getEffectType();
            const std::wstring label = define->getLabel();
            if (type == Effect::EffectType::Output && !define->prototype->getDefaultInputEffect()) {
                // An output is switched to on an input of its media.
                const wchar_t* input = define->getMediaType() == Effect::MediaType::Audio        ? L"音声ファイル"
                                       : define->getMediaType() == Effect::MediaType::VideoAudio ? L"動画ファイル"
                                                                                                 : L"図形";
                if (!placeFromTimeline(layer, {menuText(L"オブジェクトを追加"), Effect::translatedEffectText(input)}) ||
                    !focus(layer) ||
                    !panelMenu(objectAt(layer)->effects.front().get(), {menuText(L"オブジェクトの出力切替"), label})) {
                    run_.fail(name + ": not placed through the output switch");
                    continue;
                }
            } else {
                const wchar_t* root = type == Effect::EffectType::Filter ? L"フィルタ効果を追加" : L"オブジェクトを追加";
                if (!placeFromTimeline(layer, {menuText(root), label})) {
                    run_.fail(name + ": not in the timeline's place menu");
                    continue;
                }
            }
            const std::shared_ptr<Edit::Object> object = objectAt(layer);
            bool holds = false;
            for (const auto& effect : object ? object->effects : Edit::EffectManager::EffectList{}) {
                holds |= std::wstring_view(effect->name) == define->getName();
                // The definition finds its instances: what defaults, switches and checks rely on.
                if (std::wstring_view(effect->name) == define->getName() && !define->isSame(effect.get()))
                    run_.fail(name + ": the definition does not know its instance");
            }
            if (!holds)
                run_.fail(name + ": the placed object does not hold it");
            ++layer;
        }
        run_.placed = storedObjects(scene());

        // 2. Ctrl+S through the save box, then File > open.
        Input::activate();
        Input::keyClick('S', Input::Control);
        if (!ProgramTest::waitFor([&] { return TestKit::readFile(run_.project).size() > 0; }, 20000))
            run_.fail("no save");
        TestKit::LogCapture log;
        const std::shared_ptr<Edit::Object> before = objectAt(0);
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        Input::wait(100);
        if (objectAt(0) == before)
            run_.fail("the project was not opened again");
        run_.reopened = storedObjects(scene());
        for (const std::string& line : log.lines())
            if (line.find("failed to load object") != std::string::npos)
                run_.fail("reopened: " + line);
        // What the program wrote it reads whole: every key of every effect is taken.
        for (const std::wstring& loss : Edit::EditService::Get()->project.readLossLines())
            run_.fail("reopened with a loss: " + utf8(loss));

        // 3. Each panel's Copy and Paste, then its defaults entries.
        for (int l = 0; l < layer; ++l) {
            if (!objectAt(l) || !focus(l)) {
                run_.fail("layer " + std::to_string(l) + ": not focused");
                continue;
            }
            const std::shared_ptr<Edit::Object> object = objectAt(l);
            const Edit::EffectManager::EffectList chain = object->effects;
            for (const auto& effect : chain) {
                const Component::EffectSetting* panel = Component::EffectSetting::findPanel(effect.get());
                if (!panel || panel->effect != effect)
                    continue; // an output shares its input's panel
                const std::string name = utf8(effect->name);
                if (effect->effectType == Effect::EffectType::Filter) {
                    const size_t before = object->effects.size();
                    if (!panelMenu(effect.get(), {menuText(L"コピー")}) ||
                        !panelMenu(effect.get(), {menuText(L"貼り付け")})) {
                        run_.fail(name + ": no copy and paste");
                        continue;
                    }
                    Input::wait();
                    const auto at = std::find(object->effects.begin(), object->effects.end(), effect);
                    if (object->effects.size() != before + 1 || at == object->effects.end() ||
                        at + 1 == object->effects.end()) {
                        run_.fail(name + ": paste added nothing behind it");
                        continue;
                    }
                    const std::string copied = effectText(*effect), pasted = effectText(**(at + 1));
                    if (pasted != copied)
                        run_.fail(name + ": pasted " + pasted + " of " + copied);
                    ++run_.pastes;
                }
                for (const std::vector<std::wstring>& entry :
                     {std::vector<std::wstring>{menuText(L"設定を初期化")},
                      {menuText(L"設定を保存"), menuText(L"現在の設定を初期値にする")},
                      {menuText(L"設定を保存"), menuText(L"初期値を標準に戻す")}})
                    if (!panelMenu(effect.get(), entry))
                        run_.fail(name + ": no " + utf8(entry.back()));
            }
        }
    }

    Trip& run_;
};

// The script kinds of the script folder, trusted at the start.
void writeScripts(const std::string& folder)
{
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + folder + "'"), 0);
    TestKit::writeFile(folder + "/星.obj2", "--track0:大きさ,1,100,20\n--color:0xffcc00\nobj.load(\"figure\", \"円\")\n");
    TestKit::writeFile(folder + "/揺れ.anm2", "--track0:幅,0,100,10\n--check0:縦,1\n--value@n:回数,3\nobj.ox = obj.track0\n");
    TestKit::writeFile(folder + "/回転する目.cam2", "--track0:角度,-360,360,0\nobj.rz = obj.track0\n");
    TestKit::writeFile(folder + "/横切り.scn2", "--track0:幅,0,100,50\nobj.draw()\n");
}

} // namespace

TEST(EffectRoundTrip, EveryEffectPlacedThroughItsMenuComesBackAfterSaveAndOpenAndCopiesThroughItsPanel)
{
    ASSERT_TRUE(ProgramTest::freshHome(TestKit::tempDir(), "[Translate]\r\nLanguage=\r\n[Edit]\r\nEditResume=0\r\n"));
    writeScripts(TestKit::tempDir() + "/velmora2/Script");
    Trip run;
    run.project = TestKit::tempDir() + "/every effect.vmp2";
    // The script files are trusted at the start.
    Ui::setAnswerer(Ui::ModalKind::Dialog, [](Ui::ModalPoint&) { return 1; }, "ConfirmTrustModule");
    const int status = ProgramTest::runProgram(Steps(run), ProgramTest::defaultAnswers(run.leaving));
    ASSERT_EQ(status, 0) << "the program ended on a failure";

    EXPECT_GT(run.effects, 60u);
    for (const char* script : {"星", "揺れ", "回転する目", "横切り"})
        EXPECT_TRUE(run.names.count(script)) << script << ": the script folder's effect is not registered";
    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(run.placed.size(), run.effects);
    for (const auto& [where, object] : run.placed) {
        SCOPED_TRACE("layer " + std::to_string(where.first));
        ASSERT_TRUE(run.reopened.count(where)) << object.effects.front() << ": gone after the save";
        const Stored& back = run.reopened.at(where);
        EXPECT_EQ(back.end, object.end);
        EXPECT_EQ(back.effects, object.effects);
    }
    EXPECT_GT(run.pastes, 30u);
}
