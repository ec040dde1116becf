// Refused code stays refused on every road it comes back by: edits of a
// refused text, roads that lose its origin, another run's copies, the
// panel's row of refused code.
#include "tests/ui/menus/file_code_fixture.h"

using namespace FileCodeTest;

namespace {
// The text object whose text holds the fragment, null when none.
std::shared_ptr<Edit::Object> textObjectHolding(Edit::Scene& scene, const std::string& fragment)
{
    std::shared_ptr<Edit::Object> found;
    scene.layers.forEach([&](int, const Edit::LayerObjectList& list) {
        for (const auto& object : list.objects)
            for (Effect::EffectItem* item : object->effects.front()->items)
                if (auto* text = dynamic_cast<Effect::EffectItemText*>(item);
                    text && System::wideToUtf8(text->text).find(fragment) != std::string::npos)
                    found = object;
    });
    return found;
}
} // namespace

// A refusal belongs to the text, not to its letters: on each road a file
// brings a text by, refused, a space typed inside its block in the text
// window leaves the block refused, and "<?=" typed before the file's text
// that holds a "?>" does not make that text run. The effect's panel then
// says so and its allow lets the code run: the marker proves the code would.
TEST_F(FileCode, EditsOfARefusedTextLeaveWhatTheFileBroughtRefused)
{
    // "<?=" before the start makes the first part a block of the file's text.
    const std::string text = "(function() " + TestKit::luaAppendTo(marker) + " return '' end)()?>A<?" + TestKit::luaAppendTo(marker) + "?>B";
    const std::string project = write("typed.vmp2", projectText(text));
    const std::string lyrics = write("typed.txt", text);
    const Component::EffectTextSettingComponent& texts = showTextWindow();
    struct Road {
        const char* name;
        std::function<void()> bring;
    };
    const Road roads[] = {
        {"project of the command line", [&] { ASSERT_TRUE(edit->loadProject(wide(project), false, true)); }},
        {"text file dropped on the timeline", [&] { dropOnTimeline(lyrics); }},
        {"text file dropped on the preview", [&] { dropOnPreview(lyrics); }},
        {"text file dropped on the text window", [&] { dropOnTextWindow(lyrics); }},
    };
    struct Typing {
        const char* name;
        std::function<void(const std::wstring& text)> keys;
    };
    const Typing typings[] = {
        {"a space inside the block",
         [](const std::wstring& text) {
             Input::keyClick(Ui::Key::Home, Input::Control);
             for (size_t i = 0, end = text.find(L"?>B"); i < end; ++i)
                 Input::keyClick(Ui::Key::Right);
             Input::keyClick(Ui::Key::Space);
         }},
        {"<?= before the text",
         [](const std::wstring&) {
             Input::keyClick(Ui::Key::Home, Input::Control);
             Input::imeCommit(L"<?=");
         }},
    };
    answerYes = false;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        openAllowedProject();
        fs::remove(marker);
        asked.clear();
        road.bring();
        Input::wait(20);
        ASSERT_EQ(asked.size(), 1u) << "asked once";
        ASSERT_FALSE(asked[0].markerWhileAsked);

        const std::shared_ptr<Edit::Object> object = textObjectHolding(scene(), marker);
        ASSERT_TRUE(object);
        edit->setFocusObject(object);
        Input::wait();
        ASSERT_TRUE(texts.control.hasTarget());
        const Window::Rect& r = texts.control.rect;
        Input::click(r.x + 20, r.y + 10);
        const auto* item = dynamic_cast<const Effect::EffectItemText*>(object->effects.front()->items.at(11));
        ASSERT_TRUE(item && item->name == L"テキスト");
        for (const Typing& typing : typings) {
            SCOPED_TRACE(typing.name);
            const std::wstring before = item->text;
            typing.keys(before);
            Input::wait();
            EXPECT_NE(item->text, before) << "the keys changed nothing";
            ASSERT_TRUE(renderFrame());
            Ui::processMessagesUntil([] { return false; }, 200);
            EXPECT_FALSE(markerExists()) << "the file's code ran: " << System::wideToUtf8(item->text);
        }
        EXPECT_NE(item->text.find(L"<?=(function()"), std::wstring::npos) << System::wideToUtf8(item->text);

        // The panel names the file and allows the effect's code.
        Component::EffectSetting* panel = Component::EffectSetting::findPanel(object->effects.front().get());
        ASSERT_TRUE(panel);
        std::wstring note;
        Control::TextButtonControl* allow = SettingsTest::allowButton(*panel, note);
        EXPECT_NE(note.find(L"実行を許可されていないスクリプトがあります"), std::wstring::npos) << System::wideToUtf8(note);
        ASSERT_TRUE(allow) << "no allow in the panel";
        Component::SettingWindows::Get()->setting.scrollTo(panel->placeY);
        Input::wait();
        const Window::Rect& at = allow->visibleRect;
        Input::click(at.x + at.width / 2, at.y + at.height / 2);
        EXPECT_TRUE(markerWritten()) << "the allowed code did not run";
        EXPECT_EQ(asked.size(), 1u) << "the allow asked a question";
    }
}

// Refused code runs on no road that loses where its characters came from: a
// refused block copied as a user copies it (the text window's keys), carried
// by a clipboard that keeps text only or through a dialog's field (the alias
// name, the seconds of "go to time"), and pasted into the user's own text or
// after the original block, does not run; nor does an alias made of the
// refused object and placed though its own file is allowed. The panels name
// the refused file after each paste, the refused text stays as it was, and
// code the user writes anew runs.
TEST_F(FileCode, RefusedCodeComingBackByRoadsThatLoseItsOriginDoesNotRun)
{
    const std::string lyrics = write("sent.txt", "A<?" + TestKit::luaAppendTo(marker) + "?>B");
    const Component::EffectTextSettingComponent& texts = showTextWindow();
    answerYes = false;
    openAllowedProject();
    dropOnTimeline(lyrics);
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u);
    const std::shared_ptr<Edit::Object> sent = textObjectHolding(scene(), marker);
    const std::shared_ptr<Edit::Object> mine = textObjectHolding(scene(), "<?=1+1?>");
    ASSERT_TRUE(sent && mine);
    auto textOf = [](const std::shared_ptr<Edit::Object>& object) {
        return dynamic_cast<const Effect::EffectItemText*>(object->effects.front()->items.at(11));
    };
    ASSERT_TRUE(textOf(sent) && textOf(mine));
    const std::wstring sentText = textOf(sent)->text;
    // The keys a user presses in the text window, the object focused.
    using Keys = std::vector<std::pair<int, uint32_t>>;
    auto keysIn = [&](const std::shared_ptr<Edit::Object>& object, const Keys& keys) {
        edit->setFocusObject(object);
        Input::wait();
        ASSERT_TRUE(texts.control.hasTarget());
        Input::click(texts.control.rect.x + 20, texts.control.rect.y + 10);
        for (const auto& [key, modifiers] : keys)
            Input::keyClick(key, modifiers);
        Input::wait();
    };
    auto ran = [&] {
        EXPECT_TRUE(renderFrame());
        Ui::processMessagesUntil([] { return false; }, 200);
        return markerExists();
    };
    auto refusedNote = [&](const std::shared_ptr<Edit::Object>& object) {
        Input::wait();
        std::wstring note;
        if (Component::EffectSetting* panel = Component::EffectSetting::findPanel(object->effects.front().get()))
            SettingsTest::allowButton(*panel, note);
        return note;
    };

    // The clipboard's text pasted into the first field of a dialog of the
    // program and copied out of it again, as a user does with its keys.
    auto throughField = [&](const std::string& dialog, const std::function<void()>& show) {
        bool shown = false;
        otherDialog = [&](const std::string& name, Ui::DialogHandle d) {
            ASSERT_EQ(name, dialog);
            shown = true;
            Ui::ControlHandle field = nullptr;
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (!field && Ui::controlType(c) == Ui::ControlType::Edit)
                    field = c;
            ASSERT_TRUE(field);
            for (int key : {'A', 'V', 'A', 'C'})
                Drive::key(field, key, Input::Control);
            Drive::keyToDialog(d, Ui::Key::Escape);
        };
        show();
        otherDialog = nullptr;
        ASSERT_TRUE(shown);
        std::wstring text;
        std::string mark;
        ASSERT_EQ(Ui::getClipboardText(text, mark), 0);
        EXPECT_NE(text.find(wide(marker)), std::wstring::npos) << "the field lost the text";
        EXPECT_TRUE(mark.empty()) << "the field kept the mark";
    };
    struct Road {
        const char* name;
        std::function<void()> carry; // what happens to the clipboard between the copy and the paste
    };
    const Road roads[] = {
        {"a clipboard that keeps text only",
         [] {
             std::wstring text;
             ASSERT_EQ(Ui::getClipboardText(text), 0);
             ASSERT_EQ(Ui::setClipboardText(text), 0);
         }},
        {"the alias dialog's name field",
         [&] {
             throughField("AliasDialog", [] {
                 std::wstring name, label;
                 Edit::EditHost::get().showAliasDialog(L"全体", true, name, label);
             });
         }},
        {"the seconds field of the go-to-time dialog",
         [&] {
             throughField("FrameLengthDialog", [] {
                 int frame = 0;
                 Edit::EditHost::get().inputFrameLength(L"指定時間に移動", frame, 1000, 30, 1);
             });
         }},
    };
    struct Place {
        const char* name;
        std::shared_ptr<Edit::Object> object;
        Keys keys;
    };
    const Place places[] = {
        {"over the user's own text", mine, {{'A', Input::Control}, {'V', Input::Control}}},
        {"after the original block", sent, {{Ui::Key::End, Input::Control}, {'V', Input::Control}}},
    };
    for (const Road& road : roads)
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(road.name) + ", " + place.name);
            keysIn(sent, Keys{{'A', Input::Control}, {'C', Input::Control}});
            road.carry();
            const std::wstring before = textOf(place.object)->text;
            keysIn(place.object, place.keys);
            ASSERT_NE(textOf(place.object)->text, before) << "nothing was pasted";
            EXPECT_FALSE(ran()) << "the refused code ran: " << System::wideToUtf8(textOf(place.object)->text);
            EXPECT_NE(refusedNote(place.object).find(L"sent.txt"), std::wstring::npos)
                << "the panel does not say the code is refused";
        }
    EXPECT_TRUE(textOf(sent)->text.starts_with(sentText)) << "the refused text was lost";

    // An alias of the refused object, made by the command of its panel's
    // "エイリアスを作成" (the alias dialog answered by keys) and placed on
    // layer 3 by a drop: its file, the user's own, is allowed.
    otherDialog = [&](const std::string& name, Ui::DialogHandle d) {
        ASSERT_EQ(name, "AliasDialog");
        Ui::ControlHandle field = nullptr, ok = nullptr;
        for (Ui::ControlHandle c : Ui::dialogControls(d)) {
            if (!field && Ui::controlType(c) == Ui::ControlType::Edit)
                field = c;
            if (Ui::controlType(c) == Ui::ControlType::Button && Ui::controlText(c) == L"OK")
                ok = c;
        }
        ASSERT_TRUE(field && ok);
        Drive::replaceText(field, L"sent");
        Drive::click(ok);
    };
    sent->saveObjectAliasFile();
    otherDialog = nullptr;
    const std::wstring alias = System::FileName::expand(L"%Alias%/sent.object");
    ASSERT_TRUE(fs::exists(System::wideToUtf8(alias))) << "no alias was written";
    yesTo = {alias};
    asked.clear();
    timeline->updateView(-1);
    const Window::Rect& view = timeline->objectView->rect;
    const int row = timeline->view.metrics.layerHeight;
    ASSERT_TRUE(Input::dropFiles({alias}, view.x + int(timeline->view.pixelOf(sent->start)) + 4,
                                 view.y + (3 - scene().displayLayer) * row + row / 2));
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u) << "the alias's file was not asked about";
    EXPECT_EQ(asked[0].file, alias);
    std::shared_ptr<Edit::Object> placed;
    for (const auto& object : scene().getLayer(3).objects)
        placed = object;
    ASSERT_TRUE(placed) << "the alias was not placed";
    EXPECT_FALSE(ran()) << "the alias ran the refused code";
    EXPECT_NE(refusedNote(placed).find(L"sent.txt"), std::wstring::npos)
        << "the panel of the alias does not name the refused file";

    // The block as another editor saved it (over lines, indented, with a
    // comment), dropped on layer 2 and allowed as the user's own file.
    const std::string edited = write("edited.txt", "<?\n  local f = io.open(\"" + marker +
                                                       "\", \"a\") -- kept\n  f:write(\"x\")\n  f:close()\n?>");
    yesTo = {wide(edited)};
    asked.clear();
    ASSERT_TRUE(Input::dropFiles({wide(edited)}, view.x + int(timeline->view.pixelOf(sent->start)) + 4,
                                 view.y + (2 - scene().displayLayer) * row + row / 2));
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u) << "the edited file was not asked about";
    ASSERT_FALSE(scene().getLayer(2).objects.empty()) << "the edited file was not placed";
    EXPECT_FALSE(ran()) << "the edited copy ran the refused code";
    EXPECT_NE(refusedNote(scene().getLayer(2).objects.front()).find(L"sent.txt"), std::wstring::npos)
        << "the panel of the edited copy does not name the refused file";

    // Code written anew over the user's own text runs.
    const std::string own = dir + "/own.txt";
    keysIn(mine, Keys{{'A', Input::Control}});
    Input::imeCommit(wide("<?" + TestKit::luaAppendTo(own) + "?>"));
    Input::wait();
    EXPECT_TRUE(renderFrame());
    EXPECT_TRUE(Ui::processMessagesUntil([&] { return fs::exists(own); }, 10000)) << "the user's own code did not run";
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(textOf(sent)->text.starts_with(sentText)) << "the refused text was lost";
}

// A copy another running program made of refused code comes with its mark
// naming the refused file: pasted here it is refused, and so is a copy of it
// that loses the mark on the way on (a clipboard that keeps text only).
TEST_F(FileCode, RefusedCodeCopiedInAnotherRunStaysRefusedWhenACopyOfItLosesTheMark)
{
    const Component::EffectTextSettingComponent& texts = showTextWindow();
    openAllowedProject();
    const std::shared_ptr<Edit::Object> first = textObjectHolding(scene(), "<?=1+1?>");
    const std::shared_ptr<Edit::Object> second = place(2, 0, 59, L"テキスト");
    ASSERT_TRUE(first && second);
    auto keysIn = [&](const std::shared_ptr<Edit::Object>& object, std::vector<int> keys) {
        edit->setFocusObject(object);
        Input::wait();
        ASSERT_TRUE(texts.control.hasTarget());
        Input::click(texts.control.rect.x + 20, texts.control.rect.y + 10);
        for (int key : keys)
            Input::keyClick(key, Input::Control);
        Input::wait();
    };
    auto ran = [&] {
        EXPECT_TRUE(renderFrame());
        Ui::processMessagesUntil([] { return false; }, 200);
        return markerExists();
    };
    auto textOf = [](const std::shared_ptr<Edit::Object>& object) {
        for (const Effect::EffectItem* item : object->effects.front()->items)
            if (auto* text = dynamic_cast<const Effect::EffectItemText*>(item))
                return text->text;
        return std::wstring();
    };
    const std::wstring copied = wide("A<?" + TestKit::luaAppendTo(marker) + "?>B");
    ASSERT_EQ(Ui::setClipboardText(copied, "velmora2 1 1\n/elsewhere/sent.vmp2"), 0);
    keysIn(first, {'A', 'V'});
    ASSERT_NE(textOf(first).find(copied), std::wstring::npos);
    EXPECT_FALSE(ran()) << "the other run's refused copy ran";
    keysIn(first, {'A', 'C'});
    std::wstring text;
    ASSERT_EQ(Ui::getClipboardText(text), 0);
    ASSERT_EQ(Ui::setClipboardText(text), 0); // the mark is lost
    keysIn(second, {'A', 'V'});
    ASSERT_NE(textOf(second).find(copied), std::wstring::npos);
    EXPECT_FALSE(ran()) << "the copy that lost the mark ran";
}

// The panel tells the truth once the question is answered: a text file
// dropped on the timeline becomes the focused object, whose panel is built
// while its code is held; "yes" takes the row of code not allowed to run
// away, and the code runs.
TEST_F(FileCode, ThePanelDropsTheRowOfRefusedCodeOnceTheQuestionIsAnsweredYes)
{
    const std::string lyrics = write("yes.txt", "A<?" + TestKit::luaAppendTo(marker) + "?>B");
    openAllowedProject();
    answerYes = true;
    std::wstring whileAsked;
    const std::function<void(Ui::DialogHandle)> drive = [&](Ui::DialogHandle d) {
        if (const std::shared_ptr<Edit::Object> object = scene().focusObject)
            if (Component::EffectSetting* panel = Component::EffectSetting::findPanel(object->effects.front().get()))
                SettingsTest::allowButton(*panel, whileAsked);
        driveDialog(d);
    };
    Ui::setDialogDriver(drive);
    dropOnTimeline(lyrics);
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(whileAsked.find(L"yes.txt"), std::wstring::npos) << "the panel did not tell of the held code";
    const std::shared_ptr<Edit::Object> object = textObjectHolding(scene(), marker);
    ASSERT_TRUE(object);
    ASSERT_EQ(scene().focusObject, object);
    Input::wait();
    Component::EffectSetting* panel = Component::EffectSetting::findPanel(object->effects.front().get());
    ASSERT_TRUE(panel);
    std::wstring note;
    EXPECT_FALSE(SettingsTest::allowButton(*panel, note)) << "the row stayed after yes: " << System::wideToUtf8(note);
    EXPECT_TRUE(markerWritten());
}
