// The settings window's menus and dialogs, each reached by real input on the
// offscreen platform: the change and switch menus, the add-filter, movement,
// preset-colour and font menus in the order, labels and hidden entries of the
// menu definitions, the open-file boxes of the file, combo-file and mask
// buttons, the slider dialog, and the section a preview handle asks for.
#include "core/text.h"
#include "effect/anchor_host.h"
#include "effect/effect_define.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_mask.h"
#include "effect/movement.h"
#include "effect/palette.h"
#include "media/font_manager.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "tests/ui/settings_fixture.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/color_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/controls/select_controls.h"

using namespace SettingsTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

namespace {

// A filter with the items whose buttons open a file box or a font menu.
class Sources : public Effect::EffectBase {
public:
    static constexpr const wchar_t* Name = L"ソース類";
    Sources() : EffectBase(Name, Effect::EffectType::Filter, 1, 1, L"テスト") {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<Sources>(); }

    Effect::EffectItemCheck fit{items, L"シーンの長さを合わせる", false};
    Effect::EffectItemFigureSelect figure{items, L"図形"};
    // The mask item is handed the address of `fit`, which lives exactly as long as it does, in the
    // same effect.
    Effect::EffectItemMaskSelect mask{items, L"マスク", 1, &fit};
    Effect::EffectItemFontSelect font{items, L"フォント", nullptr};
};

// One entry of a shown menu: its path of texts (sub-menus joined by "\"), check and id.
struct Entry {
    // Identifies an entry by its place as well as its text, so equal texts in different groups
    // stay apart.
    std::wstring path;
    bool checked;
    int id;
};

// Depth first: a sub-menu's own entry comes just before its children. A group 色 holding 調整 holding
// 両用フィルタ gives 色, 色\調整 and 色\調整\両用フィルタ, so group entries count in the size of the result.
void walk(const Window::BaseMenu& menu, const std::wstring& prefix, std::vector<Entry>& out)
{
    // The index counts separators too, since item() and subMenu() share it; they are skipped in
    // the output only.
    for (int i = 0; i < menu.itemCount(); ++i) {
        const Ui::MenuEntry e = menu.item(i);
        if (e.separator)
            continue;
        out.push_back({prefix + e.text, e.checked, e.id});
        if (e.subMenu)
            walk(menu.subMenu(i), prefix + e.text + L"\\", out);
    }
}

// Adds to the settings fixture a way to open a menu by a click, record it as a flat list and
// choose from it by path, together with helpers that rearrange the definitions the menus are built
// from.
class SettingMenus : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Needs the effect service, which the base SetUp brings up, so it cannot come earlier.
        Effect::EffectService::Get()->registerEffect<Sources>();
    }
    void TearDown() override
    {
        // The cases' drivers capture locals by reference, so the driver is removed before the
        // windows are taken down.
        Ui::setDialogDriver(nullptr);
        SettingsFixture::TearDown();
    }

    // A reference to the service's live definition: what a case writes through it shows in the
    // next menu that is opened.
    Effect::EffectDefine& define(const wchar_t* name) { return Effect::EffectService::Get()->findEffect(name); }
    // Label, order and hidden flag of a definition, as the menu definition dialogs store them.
    void arrange(const wchar_t* name, const wchar_t* label, int order, bool hidden = false)
    {
        // An empty label puts the entry at the top level, a backslash nests groups, and lower
        // orders come first. So the label "色\調整" with order 1 stands behind an unlabelled entry of
        // order 0.
        Effect::EffectDefine& d = define(name);
        d.label = label;
        d.order = order;
        d.hide = hidden ? 1 : 0;
    }
    // The menu a click (or a right click) at the window point opens: its entries, choosing the
    // entry whose path is `choose`.
    std::vector<Entry> menuAt(int x, int y, const std::wstring& choose = L"", bool right = false)
    {
        std::vector<Entry> shown;
        bool opened = false;
        // Installed before the click, because the menu asks for its choice while the click or the
        // wait is being handled. It refers to `shown` and `opened`, so it is removed again before
        // they go out of scope.
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            opened = true;
            walk(menu, L"", shown);
            // The whole menu has been recorded by now, so choosing an entry does not shorten the
            // result. An empty or unmatched path falls through to the answer 0.
            for (const Entry& e : shown)
                if (!choose.empty() && e.path == choose)
                    return e.id;
            return 0;
        });
        Input::click(x, y, right ? Input::Right : Input::Left);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        // A check that does not stop the case: without a menu the caller gets an empty list, so
        // callers that index it assert its size or use at().
        EXPECT_TRUE(opened) << "no menu at " << x << "," << y;
        return shown;
    }
    std::vector<Entry> menuOn(const Window::Rect& r, const std::wstring& choose = L"")
    {
        // Aims at the middle of the control, away from its edges.
        return menuAt(r.x + r.width / 2, r.y + r.height / 2, choose);
    }
    // The entries' paths under a prefix (the prefix cut off), in menu order.
    static std::vector<std::wstring> under(const std::vector<Entry>& entries, const std::wstring& prefix)
    {
        // Only paths longer than the prefix count, so the group's own entry is left out if it
        // equals the prefix. An empty prefix returns the complete list. With "色\", the path
        // "色\全種類" gives "全種類".
        std::vector<std::wstring> paths;
        for (const Entry& e : entries)
            if (e.path.size() > prefix.size() && e.path.compare(0, prefix.size(), prefix) == 0)
                paths.push_back(e.path.substr(prefix.size()));
        return paths;
    }
    static bool checked(const std::vector<Entry>& entries, const std::wstring& path)
    {
        for (const Entry& e : entries)
            if (e.path == path)
                return e.checked;
        // A missing entry fails the case here; otherwise an EXPECT_FALSE on the result would pass
        // for an entry that is not in the menu at all.
        ADD_FAILURE() << "no entry " << System::wideToUtf8(path);
        return false;
    }
    std::shared_ptr<Edit::Object> placeSources()
    {
        auto object = place(0, 0, 99, {Sources::Name});
        focus(object);
        return object;
    }
    // Relies on the Sources filter being the last effect, as placeSources leaves it.
    Sources& sources(const std::shared_ptr<Edit::Object>& object) { return dynamic_cast<Sources&>(*object->effects.back()); }
};

} // namespace

// The hidden filter gets the lowest order of label G and the filter of label H an even lower one,
// so either would head the list if the hidden flag or the label were ignored.
TEST_F(SettingMenus, TheChangeButtonOffersTheVisibleFiltersOfItsLabelInOrderAndReplacesInOneStep)
{
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    arrange(L"両用フィルタ", L"G", 1);
    arrange(L"ぼかし", L"G", 2);
    arrange(L"壊れ", L"G", 0, true);
    arrange(AllKinds::Name, L"H", -1);
    // Input and output share panel 0, so the first filter, effects[2], is shown by panel 1.
    Component::EffectSetting& filter = *setting().panelList.at(1);
    ASSERT_TRUE(filter.header.changeButton);
    const size_t before = undoable();
    const auto menu = menuOn(filter.header.changeButton->visibleRect, L"両用フィルタ");
    EXPECT_EQ(under(menu, L""), (std::vector<std::wstring>{L"両用フィルタ", L"ぼかし"}));
    // The list was recorded before the choice took effect, so the check mark still stands at the
    // filter being replaced.
    EXPECT_TRUE(checked(menu, L"ぼかし"));
    EXPECT_FALSE(checked(menu, L"両用フィルタ"));
    // Still three effects, with the new one at the old one's index: the filter is replaced in
    // place rather than removed and added at the end.
    ASSERT_EQ(object->effects.size(), 3u);
    EXPECT_STREQ(object->effects[2]->name, L"両用フィルタ");
    EXPECT_EQ(undoable(), before + 1);
    // One undo has to bring the old filter back, which shows that the replacement was not split
    // into several steps.
    ASSERT_TRUE(undo->undo());
    EXPECT_STREQ(object->effects[2]->name, L"ぼかし");
}

// Switches the input through the panel's right-click menu, then opens the change button's menu for
// the new input without choosing anything.
TEST_F(SettingMenus, TheObjectPanelSwitchesItsInputAndOutputFromTheirListsAndItsChangeButtonKeepsTheLabel)
{
    auto object = place(0, 0, 99);
    focus(object);
    // Orders 1, 2, 3 fix the expected sequence. The text source is hidden but has order 0, so it
    // would come first if it were listed.
    arrange(L"図形", L"", 1);
    arrange(L"動画ファイル", L"動画", 2);
    arrange(L"画像ファイル", L"", 3);
    arrange(L"テキスト", L"", 0, true);
    Component::EffectSetting& panel = *setting().panelList.at(0);
    const Window::Rect& header = panel.header.visibleRect;
    // A point 30 pixels into the header, at half its height, clicked with the right button to get
    // the panel's menu.
    const auto menu = menuAt(header.x + 30, header.y + header.height / 2, L"オブジェクトの入力切替\\図形", true);
    // The inputs that carry video, in order; the current one checked; the hidden one and sound left out.
    EXPECT_EQ(under(menu, L"オブジェクトの入力切替\\"),
              (std::vector<std::wstring>{L"図形", L"動画", L"動画\\動画ファイル", L"画像ファイル"}));
    // Recorded before the switch, so the image file is still the current input here, although the
    // figure has been chosen.
    EXPECT_TRUE(checked(menu, L"オブジェクトの入力切替\\画像ファイル"));
    EXPECT_TRUE(checked(menu, L"オブジェクトの出力切替\\テスト\\標準描画"));
    EXPECT_TRUE(checked(menu, L"オブジェクトの出力切替\\テスト")) << "the group of the current output";
    EXPECT_STREQ(object->effects[0]->name, L"図形");

    // The change button lists the inputs of the same (empty) label only.
    ASSERT_TRUE(setting().panelList.at(0)->header.changeButton);
    // The panel is looked up afresh rather than through `panel`, so nothing depends on the old one
    // outliving the switch.
    const auto change = menuOn(setting().panelList.at(0)->header.changeButton->visibleRect);
    for (const Entry& e : change)
        EXPECT_NE(e.path, L"動画ファイル");
    // The check mark has moved to the figure, so the menu is built from the input as it is now.
    EXPECT_TRUE(checked(change, L"図形"));
    EXPECT_FALSE(checked(change, L"画像ファイル"));
}

// Adds one filter from the window header and one from a panel's menu; the two differ in where the
// new filter goes.
TEST_F(SettingMenus, AddFilterMenusGroupByLabelAndAddBehindThePanelOrAtTheEnd)
{
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    // A two-level label. Its order 1 also brings the group 色 ahead of the filter with order 2 that
    // is labelled 色 alone.
    arrange(L"両用フィルタ", L"色\\調整", 1);
    arrange(AllKinds::Name, L"色", 2);
    arrange(L"ぼかし", L"", 0);
    arrange(Sources::Name, L"", 3, true);
    // The header's button adds at the end.
    const size_t before = undoable();
    const auto menu = menuOn(setting().header->addFilter.visibleRect, L"色\\全種類");
    const std::vector<std::wstring> paths = under(menu, L"");
    // Guards the range of four built below; begin() + 4 needs that many paths.
    ASSERT_GE(paths.size(), 4u);
    // Only the head of the menu is compared, since other registered filters may follow. ぼかし has
    // order 0; then the group 色, its sub-group and that one's filter come from order 1.
    EXPECT_EQ(std::vector<std::wstring>(paths.begin(), paths.begin() + 4),
              (std::vector<std::wstring>{L"ぼかし", L"色", L"色\\調整", L"色\\調整\\両用フィルタ"}));
    // Exactly one: both labels share a single group 色 instead of opening a second one.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), L"色\\全種類"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), Sources::Name), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), L"音量調整"), 0) << "a sound filter on a picture";
    // Input, output and ぼかし made three; the new filter is the fourth, at index 3.
    ASSERT_EQ(object->effects.size(), 4u);
    EXPECT_STREQ(object->effects[3]->name, AllKinds::Name);
    EXPECT_EQ(undoable(), before + 1);

    // The panel's menu adds behind its own filter.
    const Window::Rect& header = setting().panelList.at(1)->header.visibleRect;
    // Panel 1 shows effects[2], so the new filter takes index 3 and pushes the one added before
    // from 3 to 4.
    menuAt(header.x + 30, header.y + header.height / 2, L"フィルタ効果を追加\\ぼかし", true);
    ASSERT_EQ(object->effects.size(), 5u);
    EXPECT_STREQ(object->effects[3]->name, L"ぼかし");
    EXPECT_STREQ(object->effects[4]->name, AllKinds::Name);
}

// Rearranges the movement definitions themselves, then opens the menu from the label of the number
// item and picks the entry that was moved to the top.
TEST_F(SettingMenus, TheMovementMenuFollowsTheDefinitionsAndSetsTheMovement)
{
    auto object = placeAll(0);
    focus(object);
    Effect::EffectService& effects = *Effect::EffectService::Get();
    std::vector<Effect::MovementDefine*> movements = effects.getMovementList(kinds(object).number.movementFilter);
    // Three are needed so that the first, the hidden second and the last are different movements.
    ASSERT_GE(movements.size(), 3u);
    // The last one first, the second hidden, the rest in a group.
    for (size_t i = 0; i < movements.size(); ++i) {
        movements[i]->order = int(i);
        movements[i]->label = L"群";
    }
    // With three movements the orders become 0, 1 and -1. The last, having no label, stands at the
    // top level ahead of the group, and the second is hidden, so the menu reads: last, 群, 群\first.
    movements.back()->order = -1;
    movements.back()->label.clear();
    movements[1]->hide = 1;
    const std::wstring last = movements.back()->getLabel(), hidden = movements[1]->getLabel();
    auto* number = control<Component::NumberItemControl>(kinds(object).number);
    ASSERT_TRUE(number);
    const size_t before = undoable();
    const Window::Rect& name = number->label.visibleRect;
    const auto menu = menuAt(name.x + 3, name.y + name.height / 2, last);
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[0].path, last);
    EXPECT_EQ(menu[1].path, L"群");
    // The item has not been given a movement yet, so the first of the list is the one in effect
    // and carries the check mark.
    EXPECT_TRUE(checked(menu, L"群\\" + std::wstring(movements[0]->getLabel()))) << "the current movement";
    for (const Entry& e : menu)
        EXPECT_NE(e.path, L"群\\" + hidden);
    // Compares pointers: the item refers to the definition's own movement object.
    EXPECT_EQ(kinds(object).number.movement, movements.back()->movement.get());
    EXPECT_EQ(undoable(), before + 1);
}

// One preset is hidden and another moved into a group at the top, so that order, grouping and
// hiding show in a single menu.
TEST_F(SettingMenus, PresetColoursComeFromTheNamedSwatchesAndApplyAsOneStep)
{
    auto object = placeAll(0);
    focus(object);
    std::vector<Effect::PresetColorDefine*> presets = Effect::EffectService::Get()->palette.getPresetColorList();
    // Index 2 is used below, so fewer than three presets must stop the case.
    ASSERT_GE(presets.size(), 3u) << "the default palette names a swatch a row";
    presets[0]->hide = 1;
    presets[2]->label = L"好み";
    // The order -1 brings the group to the front, so the group and its one swatch are the first
    // two entries.
    presets[2]->order = -1;
    auto* colour = control<Component::EffectItemColorControl>(kinds(object).color);
    ASSERT_TRUE(colour);
    const size_t before = undoable();
    const Window::Rect& name = colour->nameButton.visibleRect;
    const std::wstring chosen = std::wstring(L"好み\\") + presets[2]->getLabel();
    const auto menu = menuAt(name.x + 3, name.y + name.height / 2, chosen);
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[0].path, L"好み");
    EXPECT_EQ(menu[1].path, chosen);
    // With ten presets, nine are shown and the group adds one entry: ten again.
    EXPECT_EQ(menu.size(), presets.size()) << "one group entry in, one hidden preset out";
    // The swatch's components are converted to bytes to match what the colour item holds.
    const ColorBytes want = colorToBytes(presets[2]->color.r, presets[2]->color.g, presets[2]->color.b);
    EXPECT_EQ(kinds(object).color.r, want.r);
    EXPECT_EQ(kinds(object).color.g, want.g);
    EXPECT_EQ(kinds(object).color.b, want.b);
    // Three channels change, yet they must arrive as a single undo step.
    EXPECT_EQ(undoable(), before + 1);
}

// The font list comes from the font service and depends on the machine, so the expectations are
// worked out from it rather than written down.
TEST_F(SettingMenus, TheFontButtonChecksTheFamilyAndChoosesFromTheUsersFontMenu)
{
    auto object = placeSources();
    std::vector<Media::FontDefine*> fonts = Media::Direct2DService::Get()->getFontList();
    ASSERT_GE(fonts.size(), 2u);
    // Hides the first family; the second, chosen below, is why at least two are required.
    fonts[0]->hide = 1;
    auto* font = control<Component::EffectItemFontSelectControl>(sources(object).font);
    ASSERT_TRUE(font);
    // The item's value is an index into the labels. The text is copied before the menu opens,
    // because the value changes with the choice.
    const std::wstring current = Effect::EffectItemFontSelect::getFontList().labels.at(sources(object).font.value);
    const std::wstring wanted = fonts[1]->getName();
    const auto menu = menuOn(font->name.visibleRect, wanted);
    // One hidden family fewer and no group entries: five fonts would give four entries.
    EXPECT_EQ(menu.size(), fonts.size() - 1);
    // Both directions are checked: the current family has the mark and the other entries do not.
    for (const Entry& e : menu)
        EXPECT_EQ(e.checked, e.path == current) << System::wideToUtf8(e.path);
    EXPECT_EQ(Effect::EffectItemFontSelect::getFontList().labels.at(sources(object).font.value), wanted);
}

// Goes through four open-file boxes, one cancelled and three answered, and counts the undo steps
// of the answered ones.
TEST_F(SettingMenus, FileButtonsOpenTheOpenFileBoxAndStoreTheChoiceAsOneStep)
{
    auto all = placeAll(0, 0, 99);
    auto object = place(1, 0, 99, {Sources::Name});
    const std::wstring dir = System::utf8ToWide(TestKit::tempDir());
    std::vector<std::string> opened;
    std::wstring answer;
    // One driver serves the whole case. It reads `answer` by reference when a box opens, so
    // setting it beforehand decides between Escape (empty) and accepting that path.
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        opened.push_back(Ui::dialogName(d));
        if (answer.empty())
            Drive::keyToDialog(d, Ui::Key::Escape);
        else
            Drive::acceptFile(d, answer);
    });
    // A click that opened a dialog, and the pointer moved on as a person's would.
    auto clickAt = [](int x, int y) {
        Input::click(x, y);
        Input::wait();
        // The main window has the focus again, as the desktop gives it back.
        Input::activate();
        Input::wait();
    };
    // The answers given to the box name files that exist; the cases look only at the stored paths,
    // not at the pictures.
    TestKit::writeFile(TestKit::tempDir() + "/a.png", "x");
    TestKit::writeFile(TestKit::tempDir() + "/b.svg", "<svg/>");

    // The file item: cancel keeps the path, a choice stores it.
    focus(all);
    auto* file = control<Component::FileItemControl>(kinds(all).file);
    ASSERT_TRUE(file);
    const Window::Rect& button = file->nameButton.visibleRect;
    // `answer` is still empty here, so this box is cancelled.
    clickAt(button.x + 3, button.y + button.height / 2);
    EXPECT_TRUE(kinds(all).file.path.empty());
    answer = dir + L"/a.png";
    // Taken after the cancelled box, so the single step counted below belongs to the accepted
    // file.
    size_t before = undoable();
    clickAt(button.x + 9, button.y + button.height / 2); // elsewhere: no double click
    EXPECT_EQ(kinds(all).file.path, answer);
    EXPECT_EQ(undoable(), before + 1);

    // The figure's button, and the mask's "ファイルから選択".
    focus(object);
    answer = dir + L"/b.svg";
    before = undoable();
    auto* figure = control<Component::EffectItemComboFileControl>(sources(object).figure);
    ASSERT_TRUE(figure);
    clickAt(figure->name.visibleRect.x + 3, figure->name.visibleRect.y + 4);
    EXPECT_EQ(sources(object).figure.path, answer);
    // A chosen file is stored as the path together with the value -1, which is no index into the
    // list of figures.
    EXPECT_EQ(sources(object).figure.value, -1);
    // The button shows the file name only, while the item keeps the full path.
    EXPECT_EQ(figure->choice.label, L"b.svg");
    answer = dir + L"/a.png";
    auto* mask = control<Component::EffectItemMaskSelectControl>(sources(object).mask);
    ASSERT_TRUE(mask);
    // The click opens a menu first; choosing its entry opens the box, which the driver answers
    // with a.png.
    const auto menu = menuOn(mask->name.visibleRect, L"ファイルから選択");
    EXPECT_EQ(menu.at(0).path, L"ファイルから選択");
    EXPECT_EQ(sources(object).mask.path, answer);
    EXPECT_EQ(sources(object).mask.value, -1);
    // One step for the figure and one for the mask, counted from before both.
    EXPECT_EQ(undoable(), before + 2);
    // The cancelled box, then file, figure and mask. The names also show that no other dialog came
    // up in between.
    EXPECT_EQ(opened, (std::vector<std::string>(4, "OpenFileDialog")));
}

// Opens the dialog twice: first a refused ratio followed by a good one, then a valid ratio dropped
// with Escape.
TEST_F(SettingMenus, TheSliderDialogStoresTheModeAndRatioAndCancelKeepsThem)
{
    auto object = placeAll(0);
    focus(object);
    std::wstring ratioHint;
    int dialogs = 0;
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        ++dialogs;
        EXPECT_EQ(Ui::dialogName(d), "SliderSettingDialog");
        const Ui::ControlHandle mode = Ui::findControl(d, 100), ratio = Ui::findControl(d, 110);
        EXPECT_EQ(Ui::controlText(mode), L"数値の範囲とスクリーンの幅");
        EXPECT_EQ(Ui::controlText(ratio), L"100");
        Drive::key(mode, Ui::Key::Down);
        // 1001 is one above the upper limit of 1000, so submitting must leave the dialog open with
        // a hint.
        Drive::replaceText(ratio, L"1001");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        std::wstring tip;
        // The hint is read while the dialog is still open; the check on its text follows after the
        // dialog has closed.
        ratioHint = Drive::tipShown(&tip) ? tip : L"";
        // Within 1 to 1000, so this second submit is accepted and ends the dialog.
        Drive::replaceText(ratio, L"250");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    // The option menu, as the effect panels' menu holds it.
    const std::wstring item = L"オプション\\スライダーの移動量の設定";
    // A copy, not a reference: the panels are built again after the first dialog, and the
    // rectangle is used once more for the second.
    const Window::Rect header = setting().panelList.at(1)->header.visibleRect;
    menuAt(header.x + 30, header.y + header.height / 2, item, true);
    EXPECT_EQ(ratioHint, L"値が不正です (1 - 1000)");
    EXPECT_EQ(setting().options.sliderMoveMode, 2);
    EXPECT_EQ(setting().options.sliderMoveRatio, 250);
    EXPECT_EQ(setting().panelList.size(), 2u) << "the panels are built again";

    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        ++dialogs;
        // 7 would be a valid ratio, so only the cancelling can account for the 250 still found
        // afterwards.
        Drive::replaceText(Ui::findControl(d, 110), L"7");
        Drive::keyToDialog(d, Ui::Key::Escape);
    });
    Input::activate(); // the main window has the focus again, as the desktop gives it back
    // Ten pixels further on than the first click, so the two are not taken for a double click.
    menuAt(header.x + 40, header.y + header.height / 2, item, true);
    EXPECT_EQ(setting().options.sliderMoveRatio, 250);
    // Without this the unchanged ratio would also pass if the second dialog had never opened.
    EXPECT_EQ(dialogs, 2);
}

TEST_F(SettingMenus, ASectionPointOfThePreviewShowsItsSectionInTheSettingsWindow)
{
    auto object = placeAll(0, 0, 99);
    // Two middle points split frames 0 to 99 into three sections: 0 starts at frame 0, 1 at frame
    // 30 and 2 at frame 60.
    object->midPoints = {30, 60};
    focus(object);
    setting().options.sectionViewMode = 2;
    // -1 is no point's number, so the check below fails if the event never arrives.
    int heard = -1;
    Event::EventService::Get()->settingFrameChanged.push_back([&](int point) { heard = point; });
    // The point at frame 60 (section 2) through the anchor effects' host, as a handle's click asks.
    Effect::AnchorHost::get().showSectionAtFrame(60);
    // Frame 60 is the second middle point, so both the section that starts there and the point
    // itself have number 2, and the event carries the same number.
    EXPECT_EQ(setting().currentSection, 2);
    EXPECT_EQ(setting().currentPoint, 2);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(scene().cursorFrame, 0) << "the cursor stays";
}
