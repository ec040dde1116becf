// The text window: following the focus object, tags and value menus, dropped
// text files, the item's own undo; and the text control of a panel showing a
// change made elsewhere.
#include "core/text.h"
#include "effect/palette.h"
#include "platform/ui/main_thread.h"
#include "tests/ui/settings_fixture.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/subwindows/text_window.h"

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsTest;

namespace {

// The tests compare two copies of the text: the one in the object's item, read by itemText(), and
// the one the editor shows. Edits are expected to keep them equal.
class TextWindow : public SettingsFixture {
protected:
    // Gives the text window the lower 40 percent of the window at full width and ends the settings
    // window at 0.6, so that the two do not overlap. The text window stays hidden until show().
    void SetUp() override
    {
        SettingsFixture::SetUp();
        setting().bottom = 0.6f;
        text().left = 0.0f;
        text().right = 1.0f;
        text().top = 0.6f;
        text().bottom = 1.0f;
        text().area = Window::WindowClient::AreaCenter;
    }
    Component::EffectTextSettingComponent& text() { return *windows->text; }
    Component::EffectTextSettingControl& editor() { return text().control; }
    // The layout has to be updated after the visibility changes, since the tests click and drop at
    // positions taken from the editor's rect.
    void show()
    {
        text().setVisible(true);
        window->updateWindowLayout();
        Input::wait();
    }
    std::shared_ptr<Edit::Object> placeText(int layer, const std::wstring& content)
    {
        auto object = scene().createObject(TextSource::Name, layer, 0, 99);
        // Written straight into the item, without an undo step or a refresh, so it belongs before
        // the focus() that makes the editor load the text.
        dynamic_cast<TextSource&>(*object->effects[0]).text.text = content;
        return object;
    }
    static std::wstring itemText(const std::shared_ptr<Edit::Object>& object)
    {
        return dynamic_cast<TextSource&>(*object->effects[0]).text.text;
    }
    // The entries of the next popup menu.
    std::vector<std::wstring> nextMenu(const std::function<void()>& open, const std::wstring& choose = {})
    {
        std::vector<std::wstring> seen;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount(); ++i) {
                // Separators are not skipped, so they would count in the sizes the tests compare.
                seen.push_back(menu.item(i).text);
                // Matches the start of the entry, so the key hint and the tag behind it need not
                // be given: 色変更 would find 色変更(&C) with its tag. An empty name chooses nothing.
                if (!choose.empty() && menu.item(i).text.rfind(choose, 0) == 0)
                    chosen = menu.item(i).id;
            }
            return chosen;
        });
        open();
        Window::PopupMenu::setChooser(nullptr);
        return seen;
    }
    void clickEditor()
    {
        // Gives the editor the keyboard focus, without which key presses would not reach it.
        Input::click(editor().rect.x + 20, editor().rect.y + 10);
        Input::wait();
    }
};

} // namespace

TEST_F(TextWindow, ItFollowsTextObjectsWhileShownAndOpensOnlyWithItsOption)
{
    auto image = placeAll(0);
    auto first = placeText(1, L"最初の文");
    EXPECT_FALSE(text().isVisible()) << "hidden by default";
    focus(first);
    EXPECT_FALSE(text().isVisible()) << "the option is off";
    EXPECT_FALSE(editor().hasTarget());

    // The object was focused while the window was hidden; showing the window is enough to load its
    // text, with no second focus().
    show();
    EXPECT_EQ(editor().text, L"最初の文");
    EXPECT_EQ(editor().caret, 0);
    EXPECT_TRUE(editor().enabled);
    focus(image);
    EXPECT_FALSE(editor().hasTarget());
    EXPECT_EQ(editor().text, L"");
    EXPECT_FALSE(editor().enabled);

    text().setVisible(false);
    window->updateWindowLayout();
    text().showWindowFocusTextObject = 1;
    focus(image);
    EXPECT_FALSE(text().isVisible()) << "not a text object";
    focus(first);
    EXPECT_TRUE(text().isVisible());
    EXPECT_EQ(editor().text, L"最初の文");

    // The object leaves the scene: the editor lets go at the end of that edit.
    {
        // The refresh runs when this section ends with the block, so the editor is checked after
        // the closing brace. The test still holds the object through first, so the editor must let
        // go because the object left the scene, not because it was destroyed.
        Edit::UpdateSection update;
        update.updateTextSetting = true;
        update.updateLayerObject = true;
        scene().removeObject(*first);
    }
    EXPECT_FALSE(editor().hasTarget());
}

TEST_F(TextWindow, TagsSelectTheirValueAndCtrlSpaceOpensTheMenuOfTheField)
{
    auto object = placeText(0, L"ab");
    show();
    focus(object);
    editor().caret = 2;
    // With nothing selected only the opening tag goes in, at the caret. In ab<s40> the digits are
    // characters 4 and 5, hence the selection from 4 to 6.
    editor().insertTag(L"<s40>", L"<s>");
    EXPECT_EQ(itemText(object), L"ab<s40>");
    EXPECT_EQ(editor().selectionStart, 4);
    EXPECT_EQ(editor().selectionEnd, 6) << "\"40\" selected";
    // With a selection the tag wraps it.
    editor().selectionStart = 0;
    editor().selectionEnd = 2;
    editor().insertTag(L"<#ffffff>", L"<#>");
    EXPECT_EQ(itemText(object), L"<#ffffff>ab<#><s40>");

    // The caret in the second field of a size tag: the font menu; in the size field: the tag menu.
    editor().text = L"x<s40,Sans>y";
    // The text is set directly, so the layout is rebuilt before the caret is used. In x<s40,Sans>y
    // the size is at 3 to 5 and the font name at 6 to 10, so caret 8 is inside the name.
    editor().updateTextLayout();
    editor().caret = 8;
    editor().selectionStart = editor().selectionEnd = 0;
    auto menu = nextMenu([&] { editor().openTagMenu(); });
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().find(L"色変更"), std::wstring::npos) << "fonts, not tags";
    EXPECT_EQ(editor().selectionStart, 6);
    EXPECT_EQ(editor().selectionEnd, 10) << "the font field selected";
    editor().caret = 4;
    EXPECT_EQ(nextMenu([&] { editor().openTagMenu(); }).front(), L"色変更(&C)\t<#ffffff>");
    editor().caret = 1; // on '<' itself
    EXPECT_EQ(nextMenu([&] { editor().openTagMenu(); }).size(), 7u);
    // In a colour field: the preset colours, the named swatches of the palettes.
    editor().text = L"x<#ffffff>y";
    editor().updateTextLayout();
    editor().caret = 4;
    const size_t presets = Effect::EffectService::Get()->palette.getPresetColorList().size();
    // An empty palette would let the comparison below hold with 0 on both sides.
    ASSERT_GT(presets, 0u);
    EXPECT_EQ(nextMenu([&] { editor().openTagMenu(); }).size(), presets);
    // Ctrl+Space through the keyboard with the editor focused.
    clickEditor();
    // The wait is inside the callback because the chooser is in place only while it runs, and the
    // key press has to open the menu by then.
    std::vector<std::wstring> seen = nextMenu([&] {
        Input::keyClick(0x20, Input::Control);
        Input::wait();
    });
    EXPECT_FALSE(seen.empty());
}

TEST_F(TextWindow, DroppedTextFilesAreReadAsUtf8OrCp932)
{
    auto object = placeText(0, L"");
    show();
    focus(object);
    const std::string utf8 = TestKit::tempDir() + "/a.TXT";
    // The temporary stream is closed at the end of the statement, so the contents are on disk
    // before the drop.
    std::ofstream(utf8) << "日本語";
    const std::string sjisSource = TestKit::tempDir() + "/src.txt", sjis = TestKit::tempDir() + "/b.txt";
    std::ofstream(sjisSource) << "漢字かな";
    // The CP932 file carries no mark of its encoding. Its first byte, 0x8A, cannot begin a UTF-8
    // character, so reading it as UTF-8 would not give this text.
    ASSERT_EQ(TestKit::runCommand("iconv -f UTF-8 -t CP932 '" + sjisSource + "' > '" + sjis + "'"), 0);
    const int x = editor().rect.x + 20, y = editor().rect.y + 10;
    EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(utf8)}, x, y));
    Input::wait();
    EXPECT_EQ(itemText(object), L"日本語") << "\"TXT\" in capitals is a text file";
    EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(sjis)}, x, y));
    Input::wait();
    // The second file is added behind the first; a drop does not replace what the field holds.
    EXPECT_EQ(itemText(object), L"日本語漢字かな");
    const std::string other = TestKit::tempDir() + "/c.text";
    std::ofstream(other) << "no";
    Input::dropFiles({System::utf8ToWide(other)}, x, y);
    Input::wait();
    EXPECT_EQ(itemText(object), L"日本語漢字かな") << "\"text\" is refused";
}

// A dropped file is read within what the field holds, checked before the
// read, and never waited on: a pipe, a name of /dev/zero and 209 MB are
// refused with why, and UTF-16 is decoded (no NUL between the letters).
TEST_F(TextWindow, DroppedTextFilesAreBoundedBeforeTheReadAndDecoded)
{
    auto object = placeText(0, L"");
    show();
    focus(object);
    const std::string folder = TestKit::tempDir();
    const std::string pipe = folder + "/nobody_writes.txt", device = folder + "/zero.txt", large = folder + "/large.txt",
                      utf16 = folder + "/utf16.txt";
    ::unlink(pipe.c_str());
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a plain
    // open would hang here. The unlink before it is needed because mkfifo fails on a name that
    // exists.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::unlink(device.c_str());
    // The name ends in .txt, so the extension does not give it away. Reading to the end would
    // never finish, as /dev/zero has none.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_EQ(TestKit::runCommand("truncate -s 209M '" + large + "'"), 0); // sparse, made at once
    // printf adds no line break, so the field must hold exactly these four characters at the end.
    ASSERT_EQ(TestKit::runCommand("printf '%s' '漢字ab' | iconv -f UTF-8 -t UTF-16 > '" + utf16 + "'"), 0);
    const struct {
        const char* form;
        std::string path;
        const char* why; // null: read
    } cases[] = {
        {"a pipe nobody writes", pipe, "通常のファイルではありません"},
        {"a name of /dev/zero", device, "通常のファイルではありません"},
        {"209 MB", large, "文字列が長すぎます"},
        {"UTF-16 with its mark", utf16, nullptr},
    };
    TestKit::ReportCapture reports;
    const int x = editor().rect.x + 20, y = editor().rect.y + 10;
    size_t errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // The drop is accepted even for a file that is refused later: the name fits, and the
        // refusal arrives as a report.
        EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(c.path)}, x, y));
        Input::wait();
        if (c.why) {
            ++errors;
            // The report may come after the drop has been handled, so messages are processed until
            // it is there or 5 seconds have passed. The exact count after it catches a second
            // report and stops the test before back() is used on an empty list.
            Platform::Ui::processMessagesUntil([&] { return reports.messages().size() >= errors; }, 5000);
            ASSERT_EQ(reports.messages().size(), errors);
            EXPECT_EQ(reports.messages().back(), "ファイルの読み込みに失敗しました\n\n" + c.path + " : " + c.why);
            EXPECT_EQ(itemText(object), L"");
        }
    }
    // The three refused files left nothing behind, and a NUL between the letters would make this
    // differ.
    EXPECT_EQ(itemText(object), L"漢字ab");
}

TEST_F(TextWindow, TypingIsUndoneOneCharacterAtATime)
{
    auto object = placeText(0, L"");
    show();
    focus(object);
    clickEditor();
    for (int key : {'A', 'B', 'C'})
        Input::keyClick(key);
    Input::wait();
    EXPECT_EQ(itemText(object), L"abc");
    // Each typed character is one step of the item alone: undone one at a time.
    Effect::EffectItem* item = &dynamic_cast<TextSource&>(*object->effects[0]).text;
    for (const wchar_t* expected : {L"ab", L"a", L""}) {
        EXPECT_TRUE(undo->undoText(item));
        EXPECT_EQ(itemText(object), expected);
        EXPECT_EQ(editor().text, expected) << "the editor follows";
    }
    // One redo brings back one character, not the whole word.
    EXPECT_TRUE(undo->redoText(item));
    EXPECT_EQ(itemText(object), L"a");
    // Variation selectors are not taken.
    editor().procChar(L'\uFE0F');
    EXPECT_EQ(itemText(object), L"a");
}

TEST_F(TextWindow, ThePanelsTextControlShowsASameLengthChangeMadeElsewhere)
{
    auto object = placeAll(0);
    focus(object);
    auto* control = this->control<Component::EffectItemTextControl>(kinds(object).text);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->edit.text, L"abc");
    {
        // The panel refreshes when the section closes. Both texts have three characters, so a
        // refresh that compared lengths alone would miss the change.
        Edit::UpdateSection update;
        update.updateSettingValue = true;
        update.notifyEdit = true;
        kinds(object).text.text = L"xyz"; // as the text window or an undo would
    }
    EXPECT_EQ(control->edit.text, L"xyz");
    control->edit.caret = 3;
    // The control writes its own text back to the item. If it still held the old text, this key
    // would turn the item into abc! and lose the change.
    control->edit.procChar(L'!');
    EXPECT_EQ(kinds(object).text.text, L"xyz!") << "the next keystroke keeps the change";
}
