// The colour window's palette grid on real input: the cell under the pointer,
// a click as one undo step, the tooltip, the cell menu (store, copy, paste,
// name, unname), the palette menu and a new palette, with the files the
// palette manager writes and reads back.
#include "core/file.h"
#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_service.h"
#include "effect/palette.h"
#include "media/resource_service.h"
#include "media/text_format.h"
#include "platform/os/folder.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/message.h"
#include "platform/ui/test_dialog.h"
#include "tests/support/test_support.h"
#include "tests/ui/settings_fixture.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"

#include <cmath>
#include <filesystem>

using namespace SettingsTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

namespace {

std::string defaultFolder()
{
    return System::toLocalPath(System::FileName::expand(L"%Default%"));
}

std::string paletteFile(const std::string& name)
{
    return TestKit::readFile(defaultFolder() + "/" + name + ".palette");
}

class PaletteGrid : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Only the default palette, written afresh.
        for (const auto& entry : std::filesystem::directory_iterator(defaultFolder()))
            if (entry.path().extension() == ".palette")
                std::filesystem::remove(entry.path());
        manager().reloadPalette();
        grid().setPalette(L"");
        setting().right = 0.5f;
        colour().area = Window::WindowClient::AreaCenter;
        colour().left = 0.5f;
        colour().right = 1.0f;
        colour().top = 0.0f;
        colour().bottom = 1.0f;
        colour().setVisible(true);
        window->updateWindowLayout();
        Input::wait();
    }
    void TearDown() override
    {
        Ui::setDialogDriver(nullptr);
        Ui::setMessageBoxAnswerer(nullptr);
        SettingsFixture::TearDown();
    }
    Component::EffectColorSettingComponent& colour() { return *windows->color; }
    Component::EffectColorPaletteControl& grid() { return colour().palette; }
    Effect::PaletteManager& manager() { return Effect::EffectService::Get()->palette; }
    Effect::Palette& palette(const wchar_t* name) { return *manager().palettes.at(name).palette; }

    // The middle of a cell in window pixels.
    std::pair<int, int> cellPoint(int cell)
    {
        const Window::Rect& r = grid().rect;
        const int column = cell % 8, row = cell / 8;
        return {r.x + (2 * column + 1) * r.width / 16, r.y + (2 * row + 1) * r.height / 16};
    }
    // A right click on a cell; the menu's entries as shown, the entry named
    // `choose` chosen.
    std::vector<std::wstring> cellMenu(int cell, const wchar_t* choose = nullptr)
    {
        std::vector<std::wstring> seen;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Ui::MenuEntry e = menu.item(i);
                seen.push_back(e.separator ? L"-" : e.enabled ? (e.checked ? L"*" : L"") + e.text : L"(" + e.text + L")");
                if (choose && e.text == choose)
                    chosen = e.id;
            }
            return chosen;
        });
        auto [x, y] = cellPoint(cell);
        Input::move(x, y);
        Input::wait(450); // apart from the last click: not a double click
        Input::click(x, y, Input::Right);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return seen;
    }
    // The palette menu of the header's button.
    std::vector<std::wstring> paletteMenu(const wchar_t* choose = nullptr)
    {
        std::vector<std::wstring> seen;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Ui::MenuEntry e = menu.item(i);
                seen.push_back(e.separator ? L"-" : (e.checked ? L"*" : L"") + e.text);
                if (choose && e.text == choose)
                    chosen = e.id;
            }
            return chosen;
        });
        const Control::BitmapButtonControl& button = colour().header.palette;
        const int x = button.rect.x + button.rect.width / 2, y = button.rect.y + button.rect.height / 2;
        Input::move(x, y);
        Input::click(x, y);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return seen;
    }
    // The dialog's rows from the top (their controls' ids count by tens from 100).
    static Ui::ControlHandle row(Ui::DialogHandle d, int index) { return Ui::findControl(d, 100 + 10 * index); }
    // Types each text into its row, then OK (Enter where one row has no button).
    static void fillAndSubmit(Ui::DialogHandle d, std::initializer_list<const wchar_t*> rows)
    {
        int index = 0;
        for (const wchar_t* text : rows)
            Drive::replaceText(row(d, index++), text);
        submit(d);
    }
    static void submit(Ui::DialogHandle d)
    {
        if (Ui::ControlHandle ok = Ui::findControl(d, Dialog::IdSubmit))
            Drive::click(ok);
        else
            Drive::key(row(d, 0), Platform::Ui::Key::Return);
    }
    static std::array<int, 3> bytesOf(const ColorF& c)
    {
        const ColorBytes b = colorToBytes(c.r, c.g, c.b);
        return {b.r, b.g, b.b};
    }
};

} // namespace

TEST_F(PaletteGrid, HoverFindsTheCellAndAClickIsOneUndoStep)
{
    auto object = placeAll(0);
    colour().setTarget({object, nullptr, nullptr}, &kinds(object).color);
    Input::wait();
    ASSERT_EQ(grid().palette.get(), &palette(L"default"));
    const Window::Rect& r = grid().rect;
    ASSERT_GT(r.width, 40);
    ASSERT_EQ(r.width, r.height) << "square, beside the ring";
    EXPECT_EQ(r.y, colour().circle.rect.y);

    struct Point {
        int x, y, cell;
    };
    const Point points[] = {{0, 0, 0},
                            {r.width - 1, 0, 7},
                            {0, r.height - 1, 56},
                            {r.width - 1, r.height - 1, 63},
                            {(3 * r.width + 7) / 8, (2 * r.height + 7) / 8, 19}, // first pixel of column 3, row 2
                            {(3 * r.width + 7) / 8 - 1, (2 * r.height + 7) / 8 - 1, 10}};
    for (const Point& p : points) {
        Input::move(r.x + p.x, r.y + p.y);
        Input::wait();
        EXPECT_EQ(grid().hoverCell, p.cell) << p.x << "," << p.y;
    }
    // Points outside are held to the grid's edge cells.
    EXPECT_EQ(grid().cellAt(-5, r.height + 40), 56);
    EXPECT_EQ(grid().cellAt(r.width * 3, -1), 7);
    Input::move(r.x - 30, r.y - 30);
    Input::wait();
    EXPECT_EQ(grid().hoverCell, -1) << "leaving clears the hover";

    // Cell 9 holds red at 7/8: 223.125 gives 223.
    const size_t before = undoable();
    auto [x, y] = cellPoint(9);
    Input::move(x, y);
    Input::click(x, y);
    Input::wait();
    EXPECT_EQ(kinds(object).color.r, 223);
    EXPECT_EQ(kinds(object).color.g, 0);
    EXPECT_EQ(bytesOf(colour().color), (std::array<int, 3>{223, 0, 0}));
    EXPECT_EQ(undoable(), before + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(kinds(object).color.r, 255);
    EXPECT_EQ(kinds(object).color.g, 255);
}

TEST_F(PaletteGrid, TheTooltipNamesThePresetThePaletteAndTheBytes)
{
    const Window::ToolTips& tips = Window::ToolTips::get();
    struct Case {
        int cell;
        const wchar_t* text;
    };
    const Case cases[] = {
        {8, L"プリセット名 : red\nパレット : default\nR : 255\nG : 0\nB : 0"},
        {17, L"パレット : default\nR : 223\nG : 223\nB : 0"},
        {63, L"パレット : default\nR : 0\nG : 0\nB : 0"},
    };
    for (const Case& c : cases) {
        auto [x, y] = cellPoint(c.cell);
        Input::move(x, y);
        Input::move(x + 1, y);
        Input::wait(600); // the pointer rests
        EXPECT_TRUE(tips.shown) << c.cell;
        EXPECT_EQ(tips.text, c.text) << c.cell;
        EXPECT_LT(tips.duration, 0) << "until the pointer moves";
    }
}

TEST_F(PaletteGrid, AMissingPaletteNameFallsBackToTheFirstAndTheMenuSwitches)
{
    TestKit::writeFile(defaultFolder() + "/alpha.palette", "0=112233|深緑\r\n");
    manager().reloadPalette();
    grid().setPalette(L"ない");
    EXPECT_EQ(colour().selectPalette, L"alpha") << "the first palette by name, remembered";
    EXPECT_EQ(grid().palette.get(), &palette(L"alpha"));
    grid().setPalette(L"Default"); // names compare exactly
    EXPECT_EQ(colour().selectPalette, L"alpha");

    EXPECT_EQ(paletteMenu(L"default"), (std::vector<std::wstring>{L"*alpha", L"default", L"-", L"新しいパレットを作成"}));
    EXPECT_EQ(colour().selectPalette, L"default");
    EXPECT_EQ(grid().palette.get(), &palette(L"default"));
    EXPECT_EQ(paletteMenu(), (std::vector<std::wstring>{L"alpha", L"*default", L"-", L"新しいパレットを作成"}));
}

TEST_F(PaletteGrid, CopyAndPasteMoveTheColourNotTheNameAndEveryChangeIsSaved)
{
    const std::vector<std::wstring> named{L"現在の色を登録", L"-", L"コピー", L"貼り付け", L"-", L"プリセット名を設定",
                                          L"プリセット名を解除"};
    const size_t steps = undoable();
    EXPECT_EQ(cellMenu(8, L"コピー"), named);
    EXPECT_EQ(bytesOf(colour().copiedColor), (std::array<int, 3>{255, 0, 0}));
    std::vector<std::wstring> unnamed = named;
    unnamed.back() = L"(プリセット名を解除)";
    EXPECT_EQ(cellMenu(1, L"貼り付け"), unnamed);
    EXPECT_EQ(bytesOf(palette(L"default").colors[1].color), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(palette(L"default").colors[1].name, L"");
    EXPECT_EQ(palette(L"default").colors[8].name, L"red");
    EXPECT_EQ(paletteFile("default").substr(0, 36), "0=ffffff|white\r\n1=ff0000\r\n2=bfbfbf\r\n");
    EXPECT_EQ(grid().hoverCell, -1) << "the hover clears when the menu closes";

    // The window's colour into a cell.
    colour().setColor({10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f});
    cellMenu(2, L"現在の色を登録");
    EXPECT_NE(paletteFile("default").find("\r\n2=0a141e\r\n"), std::string::npos);

    // Unnaming: the preset colour goes, the file loses the name, the menu greys the entry.
    int edits = 0;
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });
    cellMenu(8, L"プリセット名を解除");
    EXPECT_EQ(manager().presetColors.count(L"red"), 0u);
    EXPECT_NE(paletteFile("default").find("\r\n8=ff0000\r\n"), std::string::npos);
    EXPECT_EQ(edits, 1) << "the rebuild is an edit its listeners hear of";
    EXPECT_EQ(cellMenu(8).back(), L"(プリセット名を解除)");
    EXPECT_EQ(undoable(), steps) << "palette edits are not steps of the project's undo";
}

TEST_F(PaletteGrid, NamingACellTakesTheNameFromItsHolderAfterAsking)
{
    std::vector<std::wstring> asked, shownNames;
    int answers = 0;
    Ui::setMessageBoxAnswerer([&](const Ui::MessageBox& box) {
        asked.push_back(box.text);
        return ++answers == 1 ? Ui::BoxAnswer::Cancel : Ui::BoxAnswer::Ok;
    });
    int dialogs = 0;
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        shownNames.push_back(Ui::controlText(row(d, 0)));
        if (++dialogs == 1)
            fillAndSubmit(d, {L"white", L"basic"});
        else
            submit(d); // the same name again
    });
    grid().setPresetName(3);
    EXPECT_EQ(dialogs, 2) << "Cancel shows the dialog again";
    EXPECT_EQ(shownNames, (std::vector<std::wstring>{L"", L"white"})) << "with what was typed";
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"同名のプリセットが存在しています\n変更しますか？",
                                                L"同名のプリセットが存在しています\n変更しますか？"}));
    const Effect::Palette& p = palette(L"default");
    EXPECT_EQ(p.colors[0].name, L"") << "names are unique";
    EXPECT_EQ(p.colors[3].name, L"white");
    ASSERT_EQ(manager().presetColors.count(L"white"), 1u);
    EXPECT_EQ(manager().presetColors.at(L"white").label, L"basic");
    EXPECT_EQ(bytesOf(manager().presetColors.at(L"white").color), bytesOf(p.colors[3].color));
    EXPECT_EQ(paletteFile("default").substr(0, 9), "0=ffffff\r");

    // Renaming a cell to its own name asks nothing; a name with a dot is refused by the row.
    asked.clear();
    dialogs = 0;
    bool refused = false;
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        Drive::replaceText(row(d, 0), L"a.b");
        submit(d);
        refused = Ui::dialogOpen(d);
        fillAndSubmit(d, {L"white", L"other"});
    });
    grid().setPresetName(3);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(manager().presetColors.at(L"white").label, L"other");
}

TEST_F(PaletteGrid, ANewPaletteIsACopyWithoutNamesAndAnExistingFileIsAskedAbout)
{
    Ui::setDialogDriver([&](Ui::DialogHandle d) { fillAndSubmit(d, {L"my-colours"}); });
    paletteMenu(L"新しいパレットを作成");
    ASSERT_EQ(manager().palettes.count(L"my-colours"), 1u);
    EXPECT_EQ(colour().selectPalette, L"my-colours");
    EXPECT_EQ(grid().palette.get(), &palette(L"my-colours"));
    // The file is the default palette's without the names, byte for byte.
    std::string expected = paletteFile("default");
    for (size_t bar; (bar = expected.find('|')) != std::string::npos;)
        expected.erase(bar, expected.find('\r', bar) - bar);
    EXPECT_EQ(paletteFile("my-colours"), expected);
    ASSERT_EQ(expected.size(), 10u * 10u + 54u * 11u); // "n=rrggbb\r\n" for cells 0..9, then two digits
    for (const Effect::PaletteColor& swatch : palette(L"my-colours").colors)
        EXPECT_EQ(swatch.name, L"");
    EXPECT_EQ(manager().presetColors.count(L"white"), 1u) << "the default palette keeps its names";

    // The same name again: asked, and Cancel keeps the file.
    palette(L"my-colours").colors[0].color = {0, 1, 0, 1};
    manager().savePalette(palette(L"my-colours"));
    const std::string edited = paletteFile("my-colours");
    ASSERT_NE(edited, expected);
    std::vector<std::wstring> asked;
    Ui::setMessageBoxAnswerer([&](const Ui::MessageBox& box) {
        asked.push_back(box.text);
        return Ui::BoxAnswer::Cancel;
    });
    grid().setPalette(L"default");
    grid().createPalette();
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"同名のパレットが存在しています\n上書きしますか？"}));
    EXPECT_EQ(paletteFile("my-colours"), edited);
    EXPECT_EQ(colour().selectPalette, L"default");
}

// A palette named with 90 Japanese characters (270 bytes): with ".palette" no
// folder entry takes the name, and the palette was never written ("パレットの
// 保存に失敗しました", none listed). It is kept under its first 79 characters
// (237 bytes, room left for any extension), shown and listed so.
TEST_F(PaletteGrid, ANewPaletteOfALongJapaneseNameIsKeptUnderItsFirstCharacters)
{
    const std::wstring typed(90, L'色'), kept(79, L'色');
    std::vector<std::wstring> boxes;
    Ui::setMessageBoxAnswerer([&](const Ui::MessageBox& box) {
        boxes.push_back(box.text);
        return Ui::BoxAnswer::Ok;
    });
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        Drive::imeCommit(row(d, 0), typed);
        submit(d);
    });
    paletteMenu(L"新しいパレットを作成");
    EXPECT_TRUE(boxes.empty()) << System::wideToUtf8(boxes.front());
    ASSERT_EQ(manager().palettes.count(kept), 1u);
    EXPECT_EQ(colour().selectPalette, kept);
    EXPECT_FALSE(paletteFile(System::wideToUtf8(kept)).empty());
    // Found again as the files are read anew.
    manager().reloadPalette();
    EXPECT_EQ(paletteMenu(), (std::vector<std::wstring>{L"default", L"*" + kept, L"-", L"新しいパレットを作成"}));
}

TEST_F(PaletteGrid, CellsShowTheirColoursAndMarkNamesByTheirHeight)
{
    const uint32_t grouping = WindowFixture::colour(Window::ColorBrushList::Grouping);
    const int lineHeight = int(std::ceil(
        Resource::ResourceService::Get()->textFormats.at(Resource::TextFormatList::Control).getLineHeight()));
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {24, 16, 8, 0})
            if (std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)) > 1)
                return false;
        return true;
    };
    // Sides: 15 (nothing but the background), 16, one too low for two lines
    // of a name, and one with room for them.
    const int roomy = 8 * (2 * lineHeight + 4);
    for (int side : {15, 16, 8 * 2 * lineHeight, roomy}) {
        SCOPED_TRACE(side);
        Component::EffectColorPaletteControl& g = grid();
        g.placeWidth = g.placeHeight = side;
        g.updateRect();
        ASSERT_EQ(g.visibleRect.height, side) << "the window is tall enough";
        g.procMove();
        colour().procPaint();
        Input::wait();
        const Window::Rect& r = g.rect;
        auto at = [&](int cell, int dx, int dy) {
            return pixel(r.x + (cell % 8) * side / 8 + dx, r.y + (cell / 8) * side / 8 + dy);
        };
        const int cell = side / 8;
        // Cell 63 is black; the first row and column of every cell is the background.
        EXPECT_EQ(at(63, cell - 1, cell - 1), side > 15 ? 0xFF000000u : grouping);
        EXPECT_EQ(at(9, 0, cell / 2), grouping);
        if (side <= 15)
            continue;
        EXPECT_EQ(at(9, cell - 1, 1), 0xFFDF0000u) << "red at 7/8";
        if (side == roomy) {
            // White under the half-black band at the foot of the named cell 0, the name on it.
            EXPECT_PRED2(near, at(0, cell - 1, cell - 1), 0xFF7F7F7Fu);
            EXPECT_EQ(at(0, cell - 1, 1), 0xFFFFFFFFu) << "above the band";
        } else if (side > 16) {
            // An outline in the contrast grey of white (0.34) instead of the name.
            EXPECT_PRED2(near, at(0, 2, cell / 2), 0xFF575757u);
            EXPECT_EQ(at(1, 2, cell / 2), 0xFFDFDFDFu) << "an unnamed cell has none";
        }
    }
}
