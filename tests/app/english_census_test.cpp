// The program in English, started from its entry with a fresh data folder:
// every text it hands a translation table while it starts, opens its menus,
// the context menus of its panes, the dialogs of the Setting menu and those
// of the other menus (a new project, the save and export boxes, the AVI
// settings, the PNG writer's menu and the JPEG quality, go to time, empty
// frames, an alias, the plug-in and script lists), shows every pane and the settings window of an object of every
// registered effect, hovers every button of the panes, and picks a colour
// from the screen in the settings window and the colour window, has an entry in
// that very table of the English language file (an entry in another table is
// not the one its code reads). The registry's own tables are read whole too:
// every effect's name and label, its items' names and the choices of its
// lists, and every movement's name. And what shows is judged itself: the
// texts the panes draw, the tips, and the titles, texts, lists and columns of
// the dialogs hold no Japanese, so a text shown without the table fails too.
// Texts without Japanese (numbers, file names) show as they are and need no entry.
#include "app/entry.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_select.h"
#include "effect/movement.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "media/render_target.h"
#include "project/edit/edit_command.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "ui/editor/panes/explorer_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_header_control.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/settings/subwindows/time_window.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_client.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using Translate::Table;

const char* tableName(Table table)
{
    constexpr const char* names[] = {"Effect", "Message", "Menu", "Dialog", "Name"};
    return names[int(table)];
}

bool hasJapanese(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

struct Census {
    std::set<std::pair<Table, std::wstring>> asked; // what the program looked up
    std::set<std::pair<Table, std::wstring>> listed; // the registry's names and choices
    std::set<std::string> shownJapanese;             // "where: text" of what showed in Japanese
    std::vector<std::string> dialogs;
    std::vector<std::wstring> explorerCells;
    std::string missing; // filled while the English tables are loaded
    size_t effects = 0;
    size_t tips = 0;
    size_t drawn = 0;

    void see(const std::string& where, std::wstring_view text)
    {
        if (hasJapanese(std::wstring(text)))
            shownJapanese.insert(where + ": " + System::wideToUtf8(std::wstring(text)));
    }
};

// Lets the main loop run for a moment (paints, timers).
void settle()
{
    Ui::processMessagesUntil([] { return false; }, 50);
}

// The dialog as it shows: its title, texts, choices, list heads and cells,
// and the hint a value past a field's range brings up.
void driveDialog(Census& census, Ui::DialogHandle d)
{
    const std::string name = Ui::dialogName(d);
    census.dialogs.push_back(name);
    for (const std::wstring& text : ProgramTest::dialogTexts(d))
        census.see(name, text);
    if (const std::wstring hint = ProgramTest::workFurther(d); !hint.empty()) {
        ++census.tips;
        census.see(name + " hint", hint);
    }
}

// Every button of the shown panes hovered: the tip it shows.
void hoverButtons(Census& census, const std::string& where)
{
    Window::ToolTips& tips = Window::ToolTips::get();
    for (Window::WindowMouse* target : std::vector<Window::WindowMouse*>(Window::WindowMouseService::Get()->targets)) {
        if (auto* button = dynamic_cast<Control::ButtonControl*>(target); button && !button->toolTip.empty())
            button->procMouseHover();
        else if (auto* icon = dynamic_cast<Control::TextIconButtonControl::IconControl*>(target);
                 icon && !icon->owner.iconToolTip.empty())
            icon->procMouseHover();
        else
            continue;
        ++census.tips;
        census.see(where + " tip", tips.text);
    }
    tips.hide();
}

void steps(Census& census)
{
    Window::WindowService& window = *Window::WindowService::Get();
    Edit::EditService& edit = *Edit::EditService::Get();
    Effect::EffectService& registry = *Effect::EffectService::Get();

    // Every pane shown, the hidden ones too (the colour, text and time windows, the log).
    for (Window::WindowClient* client : window.clients)
        client->setVisible(true);
    window.updateWindowLayout();
    settle();

    // The menus as they open: their item texts, checks and lists.
    window.initMenuPopup();
    // The panes' context menus (nothing is chosen without a person).
    for (Window::WindowClient* client : window.clients)
        client->procContextMenu(10, 10);
    // Every dialog of the Setting menu, closed by the driver as it shows.
    Window::WindowMenu& setting = *window.menus[3];
    for (int i = 0; i < setting.itemCount(); ++i)
        setting.runItem(i);
    // The dialogs of the other menus, while the project holds nothing to lose.
    const Window::WindowMenu& file = *window.menus[0];
    EXPECT_TRUE(ProgramTest::runMenuItem(file, L"プロジェクトを新規作成"));
    EXPECT_TRUE(ProgramTest::runMenuItem(file, L"プロジェクトを別名で保存"));
    EXPECT_TRUE(ProgramTest::runMenuItem(file, L"AVI", true)) << "no AVI writer in the export list";
    // The still-picture writers: their save boxes, the PNG one's menu and the JPEG quality dialog.
    EXPECT_TRUE(ProgramTest::runMenuItem(file, L"PNGファイル出力", true)) << "no PNG writer in the export list";
    EXPECT_TRUE(ProgramTest::runMenuItem(file, L"JPEGファイル出力", true)) << "no JPEG writer in the export list";
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[1], L"指定時間に移動"));
    Edit::EditCommand::insertNullFrame(0); // the timeline menu's "空のフレームを挿入"
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[4], L"プラグイン情報"));
    EXPECT_TRUE(ProgramTest::runMenuItem(*window.menus[4], L"スクリプト情報"));
    hoverButtons(census, "panes");

    // An object of every source and control effect, and one object holding
    // every filter of its media, each shown in the settings window (after the
    // cursor's frame, so that the preview has nothing to draw).
    Edit::Scene& scene = *edit.currentScene;
    std::vector<const Effect::EffectDefine*> defines;
    for (const auto& [name, define] : registry.effects)
        defines.push_back(&define);
    std::sort(defines.begin(), defines.end(), [](auto* a, auto* b) { return a->prototype->name < b->prototype->name; });
    std::shared_ptr<Edit::Object> videoHost, audioHost;
    std::vector<std::shared_ptr<Edit::Object>> shown;
    int layer = 0;
    {
        Edit::UpdateSection update(edit);
        for (const Effect::EffectDefine* define : defines) {
            const Effect::EffectBase& effect = *define->prototype;
            ++census.effects;
            census.listed.emplace(Table::Effect, effect.name);
            if (const wchar_t* label = define->getLabel(); label && *label)
                census.listed.emplace(Table::Effect, label);
            for (const Effect::EffectItem* item : effect.items) {
                census.listed.emplace(Table::Effect, item->name);
                if (auto* select = dynamic_cast<const Effect::EffectItemSelect*>(item); select && select->list)
                    for (const auto& [value, choice] : select->list->labels)
                        census.listed.emplace(Table::Effect, choice);
            }
            if (effect.effectType == Effect::EffectType::Filter) {
                // A filter joins the object of its media; one that object takes not is left to the tables.
                const bool audio = effect.mediaType == Effect::MediaType::Audio;
                std::shared_ptr<Edit::Object>& host = audio ? audioHost : videoHost;
                if (!host) {
                    host = scene.createObject(audio ? L"音声ファイル" : L"図形", layer++, 1000, 1029);
                    shown.push_back(host);
                }
                try {
                    host->setEffectByName(effect.name, *host, nullptr);
                } catch (const std::exception&) {
                    // Its names are still judged from the registry's tables.
                }
            } else if (effect.effectType == Effect::EffectType::Input ||
                       effect.effectType == Effect::EffectType::Control) {
                if (std::shared_ptr<Edit::Object> object = scene.createObject(effect.name, layer++, 1000, 1029))
                    shown.push_back(object);
            }
        }
        scene.updateLayerObject();
    }
    for (const std::shared_ptr<Edit::Object>& object : shown) {
        edit.setFocusObject(object);
        settle();
        hoverButtons(census, "settings window");
    }
    // An alias of the focused object; the figure's colour item picking from
    // the screen in the settings window, then the colour window picking.
    Edit::EditCommand::saveObjectAlias();
    Component::EffectColorSettingComponent* colour = Component::EffectColorSettingComponent::Get();
    if (videoHost) {
        edit.setFocusObject(videoHost);
        settle();
        Control::ButtonControl* itemPick = nullptr;
        for (Window::WindowMouse* target : Window::WindowMouseService::Get()->targets)
            if (auto* button = dynamic_cast<Control::ButtonControl*>(target);
                button && button->toolTip == L"画面上から色を取得" && (!colour || button != &colour->header.pick))
                itemPick = button;
        EXPECT_TRUE(itemPick) << "no colour item in the settings window";
        if (itemPick) {
            itemPick->onClick(*itemPick);
            settle();
        }
    }
    if (colour) {
        colour->header.pick.onClick(colour->header.pick);
        settle();
    }
    for (const auto& [name, movement] : registry.movements)
        census.listed.emplace(Table::Effect, name);

    // Every other dialog a command shows, each closed by the driver: the
    // lengths of an object and of its section, a movement's setting, the
    // names of a layer, a scene and a bookmark, a new scene and the scene's
    // settings, the grid, BPM grid and level meter settings, the colour
    // window's start angle, palette and preset names, the time window's preset.
    if (videoHost) {
        edit.setFocusObject(videoHost);
        settle();
        Edit::EditCommand::changeObjectLength();
        Edit::EditCommand::changeSectionLength(videoHost, 0);
        Effect::EffectItemNumber* number = nullptr;
        for (Effect::EffectItem* item : videoHost->effects.at(1)->items)
            if (!number)
                number = dynamic_cast<Effect::EffectItemNumber*>(item);
        for (const auto& [name, define] : registry.movements)
            if (number && define.movement && !define.movement->defaultParams.empty() && define.movement->listed) {
                Edit::EditCommand::setMovement(videoHost, number, name.c_str());
                Edit::EditCommand::showMovementSettings(videoHost, number);
                break;
            }
    }
    Component::EditComponent::Get()->layerHeader->renameLayer(0);
    edit.renameScene(scene.id);
    edit.settingScene(scene.id);
    edit.createScene(L"", 0, 0, 0, 0, 0);
    for (Window::WindowClient* client : window.clients)
        if (auto* explorer = dynamic_cast<Component::ExplorerComponent*>(client))
            explorer->addBookmark(System::utf8ToWide(TestKit::tempDir()));
    Component::EditComponent::Get()->showGridTempDialog();
    Dialog::GridDialog().show();
    Dialog::GridCameraDialog().show();
    Dialog::LevelMeterDialog().show();
    if (colour) {
        colour->showBaseAngleDialog();
        colour->palette.createPalette();
        colour->palette.setPresetName(0);
    }
    if (Component::EffectTimeSettingComponent* time = Component::EffectTimeSettingComponent::Get())
        time->createPreset();
    // The explorer's table as it shows a folder holding a file of 6 bytes.
    for (const Platform::Ui::TestInput::ExplorerHead& head : Platform::Ui::TestInput::explorerHeads()) {
        census.see("explorer head", head.title);
        for (const std::wstring& cell : head.cells) {
            census.see("explorer", cell);
            census.explorerCells.push_back(cell);
        }
    }

    // Judged while the English tables are loaded.
    Translate::TranslateService& translate = *Translate::TranslateService::Get();
    auto judge = [&](const std::set<std::pair<Table, std::wstring>>& texts, const char* how) {
        for (const auto& [table, text] : texts)
            if (hasJapanese(text) && !translate.table(table).contains(text))
                census.missing += std::string(how) + " [" + tableName(table) + "] " + System::wideToUtf8(text) + "\n";
    };
    judge(census.asked, "asked");
    judge(census.listed, "listed");
    for (const std::string& shown : census.shownJapanese)
        census.missing += "shown in Japanese: " + shown + "\n";

    if (window.surface)
        window.surface->requestClose();
}

} // namespace

TEST(EnglishProgram, EveryTextTheProgramTranslatesHasAnEntryInItsTableOfTheEnglishFile)
{
    const std::string dir = TestKit::tempDir();
    ::setenv("HOME", dir.c_str(), 1);
    // English chosen on a Japanese desktop: texts the toolkit formats follow
    // the program's language, not the desktop's locale.
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    ::setenv("LANGUAGE", "ja", 1);
    TestKit::useSoftwareGpu();
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + dir + "/velmora2'"), 0);
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", "[Translate]\r\nLanguage=English\r\n");
    // Files of 6 bytes where the explorer and the file boxes look (the
    // boxes open in the working folder).
    TestKit::writeFile(dir + "/six.txt", "6 byte");
    TestKit::writeFile(dir + "/six.vmp2", "6 byte");
    ASSERT_EQ(::chdir(dir.c_str()), 0);

    Census census;
    Translate::TranslateService::lookupRecorder = [&census](Table table, const wchar_t* text) {
        census.asked.emplace(table, text);
    };
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    Ui::setDialogDriver([&census](Ui::DialogHandle d) { driveDialog(census, d); });
    Media::RenderTarget::drawnTextRecorder = [&census](std::wstring_view text) {
        ++census.drawn;
        census.see("drawn", text);
    };
    App::setStartedHook([&census] { steps(census); });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::setDialogDriver(nullptr);
    Ui::clearAnswerers();
    Translate::TranslateService::lookupRecorder = nullptr;
    Media::RenderTarget::drawnTextRecorder = nullptr;
    ASSERT_EQ(status, 0);

    // The run reached what it was meant to: English loaded, menus, dialogs and effects.
    EXPECT_TRUE(census.asked.count({Table::Menu, L"ファイル"}));
    for (const wchar_t* writer : {L"PNGファイル出力", L"JPEGファイル出力"})
        EXPECT_TRUE(census.asked.count({Table::Dialog, writer})) << "the save box of " << System::wideToUtf8(writer);
    EXPECT_TRUE(census.asked.count({Table::Menu, L"PNGファイル(透過無し)"})) << "the PNG writer's menu";
    std::string dialogs;
    for (const std::string& name : census.dialogs)
        dialogs += name + " ";
    for (const char* name : {"SceneDialog", "SaveFileDialog", "AviFileSaveDialog", "InputIntegerDialog",
                             "FrameLengthDialog", "ListViewDialog", "AliasDialog", "EffectMenuDialog"})
        EXPECT_NE(dialogs.find(name), std::string::npos) << name << " not among " << dialogs;
    EXPECT_GE(census.dialogs.size(), 16u);
    // Each dialog's title was looked up in the table it is shown from.
    for (const wchar_t* title : {L"オブジェクトの長さを変更", L"区間の長さを変更", L"レイヤー名を変更", L"シーン名を変更",
                                 L"シーンの設定", L"シーンを作成", L"ブックマークの追加", L"カラーサークルの基準角度",
                                 L"パレットを作成 - 色設定", L"プリセット名を設定 - 色設定", L"プリセットを作成"})
        EXPECT_TRUE(census.asked.count({Table::Dialog, title})) << "no dialog titled " << System::wideToUtf8(title);
    EXPECT_NE(std::find(census.explorerCells.begin(), census.explorerCells.end(), L"6 bytes"), census.explorerCells.end())
        << "the explorer's size of a file of 6 bytes";
    EXPECT_GT(census.tips, 40u);
    EXPECT_GT(census.drawn, 200u);
    EXPECT_GT(census.effects, 60u);
    EXPECT_GT(census.asked.size(), 400u);
    EXPECT_TRUE(census.missing.empty()) << "texts without an English entry in their table:\n" << census.missing;
}
