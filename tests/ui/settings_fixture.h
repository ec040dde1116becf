/*
 * Lets a case place an object on the current scene, focus it and drive the controls of its setting
 * panels with real input. SetUp brings up the effects, then the undo and edit services, and wires
 * the setting controls before it acquires the windows, whose layout it then stretches over the
 * client area. A case usually goes from place or placeAll to focus, and only then asks for a
 * control, because controls are looked up in the panels shown at that moment. The filter instance
 * on the object keeps its own record of changes and presses, which the cases read back through
 * kinds.
 */
#pragma once
// The object settings window on the offscreen main window, filling it, with
// the edit, undo and effect services and the project tests' effects plus
// one filter holding an item of every kind ("全種類") that records what it
// hears and can be made to throw.
#include "app/wiring.h"
#include "effect/effect_item_button.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_select.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/project/test_effects.h"
#include "tests/ui/shown_item_control.h"
#include "tests/ui/window_fixture.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_header.h"
#include "ui/settings/window/setting_windows.h"
#include "tests/effect/built_in_effects.h"

#include <algorithm>
#include <stdexcept>

namespace SettingsTest {

using namespace WindowTest;

// Every item kind that has a control, and one that has none.
class AllKinds : public Effect::EffectBase {
public:
    static constexpr wchar_t Name[] = L"全種類";
    // Name and type are parameters so that a source can reuse the same items under another name
    // and as an input.
    AllKinds(const wchar_t* name = Name, uint8_t type = Effect::EffectType::Filter) : EffectBase(name, type, 1, 1, L"テスト")
    {
        // The item members were built with `items` before this body runs, so the loop reaches
        // them.
        for (Effect::EffectItem* item : items)
            item->notify = true;
        // Both select items were given this same shared list while it was still empty; they see
        // the three entries filled in here.
        yesNo->insert(0, L"いいえ");
        yesNo->insert(1, L"はい");
        yesNo->insert(2, L"たぶん");
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<AllKinds>(); }
    // The item is recorded before the throw, so a refused change still appears in `heard`. Other
    // event codes are ignored.
    bool itemEvent(Effect::ItemEvent& event) override
    {
        if (event.code == Effect::ItemEvent::ItemChanged) {
            heard.push_back(static_cast<const Effect::EffectItem*>(event.payload));
            if (throwOnChange)
                throw std::runtime_error("refused");
        }
        return false;
    }

    // Must stay above `choice` and `select`: members are built in declaration order, and those two
    // take this list.
    std::shared_ptr<Effect::EffectItemSelect::SharedList> yesNo = Effect::EffectItemSelect::SharedList::create();
    Effect::EffectItemNumber number{items, L"数値", 0.0, -100.0, 100.0, 0.01};
    Effect::EffectItemInteger integer{items, L"整数", 3, 0, 10};
    Effect::EffectItemInteger hidden{items, L"隠し", 0, 0, 10, Effect::EffectItemKind::HiddenInteger};
    Effect::EffectItemCheck check{items, L"チェック", false};
    Effect::EffectItemCheckButton left{items, L"左", false, 0.0f, 0.5f};
    Effect::EffectItemCheckButton right{items, L"右", false, 0.5f, 1.0f};
    // The handler captures this instance, so presses count only on the effect whose button was
    // pressed, not on others made by create().
    Effect::EffectItemButton button{items, L"ボタン", 0.0f, 1.0f, [this](Component::EffectItemButtonControl&) { ++pressed; }};
    Effect::EffectItemSelectButton choice{items, L"選択ボタン", 0, yesNo, 0.0f, 1.0f};
    Effect::EffectItemSelect select{items, L"選択", 0, yesNo};
    Effect::EffectItemColor color{items, L"色", 255, 255, 255};
    Effect::EffectItemColor optional{items, L"縁色", 0, 0, 0, Effect::EffectItemKind::ColorOrNone, true};
    Effect::EffectItemFile file{items, L"ファイル", L"", L""};
    Effect::EffectItemScene scene{items, L"シーン"};
    Effect::EffectItemString string{items, L"文字列", L""};
    Effect::EffectItemText text{items, L"テキスト", L"abc"};
    Effect::EffectItemYUV yuv{items, L"YUV"};

    // Plain pointers to items the effect owns; compare them only while that effect lives.
    std::vector<const Effect::EffectItem*> heard;
    bool throwOnChange = false;
    int pressed = 0;
};

// A text object's source with the same items.
class TextSource : public AllKinds {
public:
    static constexpr wchar_t Name[] = L"テキスト";
    TextSource() : AllKinds(Name, Effect::EffectType::Input) {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<TextSource>(); }
};

inline void registerSettingsEffects(Effect::EffectService& s)
{
    ProjectTest::registerEffects(s);
    s.registerEffect<AllKinds>();
    s.registerEffect<TextSource>();
}

class SettingsFixture : public WindowFixture {
public: // the cases' tables reach the helpers
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Comes before the windows are acquired, so the filters and sources are already registered
        // when panels are built.
        EffectTest::acquireEffects(services, {registerSettingsEffects, nullptr});
        undo = services.acquire<Undo::UndoService>();
        edit = services.acquire<Edit::EditService>();
        App::Wiring::wireSettingControls();
        windows = services.acquire<Component::SettingWindows>();
        services.acquire<Component::SettingSubWindows>();
        App::Wiring::wireSettingWindows(*windows);
        // The edges are fractions of the area: 0 to 1 both ways fills it. They take effect with
        // updateWindowLayout below.
        setting().area = Window::WindowClient::AreaCenter;
        setting().left = setting().top = 0.0f;
        setting().right = setting().bottom = 1.0f;
        window->updateWindowLayout();
        Input::wait();
    }
    void TearDown() override
    {
        // A chooser may refer to locals of the finished case, so it goes before the window is torn
        // down.
        Window::PopupMenu::setChooser(nullptr);
        WindowFixture::TearDown();
    }

    Component::SettingComponent& setting() { return windows->setting; }
    Edit::Scene& scene() { return *edit->currentScene; }
    // Counts redo steps too, so an undo leaves it unchanged; undoable() is the one that drops.
    size_t steps() { return scene().undoHistory.steps.size(); }
    // Steps that can be undone (redo steps are dropped by the next commit).
    size_t undoable() { return scene().undoHistory.steps.size() - size_t(scene().undoHistory.position); }

    // A placed image object with its output and, when given, filters behind it.
    std::shared_ptr<Edit::Object> place(int layer, int start, int end, std::initializer_list<const wchar_t*> filters = {})
    {
        // The new object already holds input and output, so the first filter lands at effects[2],
        // the next at effects[3].
        auto object = scene().createObject(L"画像ファイル", layer, start, end);
        for (const wchar_t* name : filters)
            object->setFilterEffect(Effect::EffectService::Get()->findEffect(name));
        return object;
    }
    std::shared_ptr<Edit::Object> placeAll(int layer, int start = 0, int end = 99)
    {
        return place(layer, start, end, {AllKinds::Name});
    }
    static AllKinds& kinds(const std::shared_ptr<Edit::Object>& object)
    {
        // Works only while the AllKinds filter is the last effect; with another type there the
        // cast throws std::bad_cast.
        return dynamic_cast<AllKinds&>(*object->effects.back());
    }
    void focus(const std::shared_ptr<Edit::Object>& object)
    {
        scene().lastFrame = std::max(scene().lastFrame, 100000); // the cursor may go anywhere the tests place objects
        edit->setFocusObject(object);
        // Handles the pending events, so the panels of the newly focused object are there before a
        // case looks for controls.
        Input::wait();
    }
    // The control of an item in the shown panels.
    template <class T>
    T* control(const Effect::EffectItem& item)
    {
        return shownItemControl<T>(setting(), item);
    }
    void select(std::initializer_list<std::shared_ptr<Edit::Object>> objects)
    {
        // Adds to what is already selected; nothing is cleared first.
        for (const auto& o : objects)
            scene().selection.addObject(o, scene());
    }
    void setMovement(Effect::EffectItemNumber& item, const wchar_t* name)
    {
        // The item gets a plain pointer; the movement stays owned by its definition in the effect
        // service.
        item.setMovement(Effect::EffectService::Get()->findMovement(name).movement.get());
    }

    Undo::UndoService* undo = nullptr;
    Edit::EditService* edit = nullptr;
    Component::SettingWindows* windows = nullptr;
};

} // namespace SettingsTest
