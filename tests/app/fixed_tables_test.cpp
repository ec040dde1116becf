// The program's fixed tables as the program shows them, started from its
// entry: File > open and File > save as offer the project files and all
// files, the file button of a figure object's figure item SVG files and all
// files; the AVI settings offer the writer's types; the panes of a first start
// stand where the placements put them; the shortcut keys are named by the key
// table; the registered effects' lists offer the vocabulary's choices.
#include "app/entry.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "core/vocabulary_tables.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_select.h"
#include "effect/effect_service.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "ui/settings/controls/select_controls.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_client.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

struct Seen {
    std::map<std::string, std::vector<std::wstring>> filters; // by the road that opened the box
    std::vector<std::vector<std::wstring>> aviChoices;          // the AVI settings' lists
    std::map<std::string, Window::WindowClient::Placement> panes; // by section name, on the first start
    std::map<std::wstring, std::vector<std::wstring>> lists;      // "effect/item" -> the labels offered
    std::string road;
};

// The labels a select item of a registered effect offers, in value order.
std::vector<std::wstring> labelsOf(const wchar_t* effect, const wchar_t* item)
{
    std::vector<std::wstring> labels;
    for (const Effect::EffectItem* it : Effect::EffectService::Get()->findEffect(effect).prototype->items)
        if (auto* select = dynamic_cast<const Effect::EffectItemSelect*>(it); select && it->name == item)
            for (const auto& [value, label] : select->list->labels)
                labels.push_back(label);
    return labels;
}

std::vector<std::wstring> labelsOf(Vocabulary::ChoiceTable table)
{
    std::vector<std::wstring> labels;
    for (const Vocabulary::Choice& choice : table)
        labels.push_back(choice.name);
    return labels;
}

void steps(Seen& seen)
{
    Window::WindowService& window = *Window::WindowService::Get();
    for (const Window::WindowClient* client : window.clients)
        seen.panes[client->section.name] = {client->left, client->top, client->right, client->bottom, client->area,
                                            client->hide == 0};
    for (const auto& [effect, item] : {std::pair{L"標準描画", L"合成モード"}, {L"グラデーション", L"合成モード"},
                                       {L"グラデーション", L"形状"}, {L"グロー", L"形状"}, {L"閃光", L"合成モード"},
                                       {L"ノイズ", L"合成モード"}, {L"ノイズ", L"ノイズの種類"},
                                       {L"テキスト", L"文字装飾"}, {L"テキスト", L"文字揃え"}})
        seen.lists[std::wstring(effect) + L"/" + item] = labelsOf(effect, item);
    window.initMenuPopup();
    seen.road = "open";
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[0], L"プロジェクトを開く"));
    seen.road = "save as";
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[0], L"プロジェクトを別名で保存"));
    // File > export > the AVI writer: its box's settings button opens the AVI settings.
    seen.road = "export";
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[0], L"AVI", true)) << "no AVI writer in File > export";

    // A figure object in the settings window: its figure item's file button.
    Edit::EditService& edit = *Edit::EditService::Get();
    std::shared_ptr<Edit::Object> figure;
    {
        Edit::UpdateSection update(edit);
        figure = edit.currentScene->createObject(L"図形", 0, 0, 29);
        edit.currentScene->updateLayerObject();
    }
    ASSERT_TRUE(figure);
    edit.setFocusObject(figure);
    Ui::processMessagesUntil([] { return false; }, 100);
    Component::EffectItemComboFileControl* control = nullptr;
    for (Window::WindowMouse* target : Window::WindowMouseService::Get()->targets)
        if (auto* c = dynamic_cast<Component::EffectItemComboFileControl*>(target))
            control = c;
    ASSERT_NE(control, nullptr) << "no figure item in the settings window";
    seen.road = "figure";
    control->name.onClick(control->name);
}

} // namespace

TEST(FixedTables, TheProgramShowsThem)
{
    ASSERT_TRUE(ProgramTest::freshHome(TestKit::tempDir(), "[Translate]\r\nLanguage=\r\n"));

    Seen seen;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    Ui::setDialogDriver([&seen](Ui::DialogHandle d) {
        const std::string name = Ui::dialogName(d);
        if (name == "AviFileSaveDialog") {
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (std::vector<std::wstring> choices = Drive::choiceTexts(c); !choices.empty())
                    seen.aviChoices.push_back(choices);
            Drive::closeBox(d);
            return;
        }
        seen.filters[seen.road] = Drive::fileBoxState(d).filters;
        if (seen.road == "export")
            Drive::click(Ui::findControl(d, Ui::FileDialogStrip::ButtonId));
        Drive::closeBox(d);
    });
    App::setStartedHook([&seen] {
        steps(seen);
        Window::WindowService::Get()->surface->requestClose();
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::setDialogDriver(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);

    using Texts = std::vector<std::wstring>;
    EXPECT_EQ(seen.filters["open"], (Texts{L"ProjectFile (*.vmp2)", L"AllFile (*.*)"}));
    EXPECT_EQ(seen.filters["save as"], (Texts{L"ProjectFile (*.vmp2)", L"AllFile (*.*)"}));
    EXPECT_EQ(seen.filters["figure"], (Texts{L"SvgFile (*.svg)", L"AllFile (*.*)"}));
    EXPECT_EQ(seen.aviChoices, (std::vector<Texts>{{L"RGB24bit", L"RGBA32bit", L"YUY2"},
                                                   {L"PCM16bit", L"PCM(float)32bit"}}));

    // The placements of a first start. The layout gives the room of hidden
    // panes to their shown neighbours: only panes without such keep the whole
    // rectangle of the table.
    struct Pane {
        const char* section;
        Tables::PaneIndex index;
        bool whole;
    } panes[] = {{"Window.explorer:1", Tables::PaneExplorerFirst, true},
                 {"Window.scene.list", Tables::PaneSceneList, true},
                 {"Window.preview", Tables::PanePreview, true},
                 {"Window.object.list", Tables::PaneObjectList, false},
                 {"Window.setting", Tables::PaneSetting, false},
                 {"Window.setting.color", Tables::PaneColorSetting, false},
                 {"Window.edit", Tables::PaneTimeline, false},
                 {"Window.setting.time", Tables::PaneTimeSetting, false},
                 {"Window.setting.text", Tables::PaneTextSetting, false},
                 {"Window.log", Tables::PaneLog, false}};
    for (const Pane& pane : panes) {
        SCOPED_TRACE(pane.section);
        ASSERT_TRUE(seen.panes.count(pane.section));
        const Window::WindowClient::Placement& shown = seen.panes[pane.section];
        const Tables::PanePlacement& placed = *Tables::panePlacements[pane.index];
        EXPECT_EQ(shown.area, placed.group);
        EXPECT_EQ(shown.visible, placed.shown);
        if (pane.whole) {
            EXPECT_EQ((std::vector<float>{shown.left, shown.top, shown.right, shown.bottom}),
                      (std::vector<float>{placed.left, placed.top, placed.right, placed.bottom}));
        }
    }

    // Shortcut keys that system.conf does not name, by the key table; a modifier alone has no name.
    EXPECT_EQ(Window::Shortcut::getCodeName(0x41), L"A");
    EXPECT_EQ(Window::Shortcut::getCodeName(0x37), L"7");
    EXPECT_EQ(Window::Shortcut::getCodeName(0x10), L"");

    // The effects' lists: the labels the registered effects offer, from the vocabulary.
    struct List {
        const wchar_t* effect;
        const wchar_t* item;
        Vocabulary::ChoiceTable table;
    } lists[] = {
        {L"標準描画", L"合成モード", Vocabulary::blendModes},   {L"グラデーション", L"合成モード", Vocabulary::blendModes},
        {L"グラデーション", L"形状", Vocabulary::gradationShapes}, {L"グロー", L"形状", Vocabulary::glowShapes},
        {L"閃光", L"合成モード", Vocabulary::flashSyntheses},     {L"ノイズ", L"合成モード", Vocabulary::noiseBlendings},
        {L"ノイズ", L"ノイズの種類", Vocabulary::noiseTypes},             {L"テキスト", L"文字装飾", Vocabulary::textDecorations},
        {L"テキスト", L"文字揃え", Vocabulary::textAlignments},
    };
    for (const List& list : lists)
        EXPECT_EQ(seen.lists[std::wstring(list.effect) + L"/" + list.item], labelsOf(list.table))
            << System::wideToUtf8(list.effect) << " " << System::wideToUtf8(list.item);
}
