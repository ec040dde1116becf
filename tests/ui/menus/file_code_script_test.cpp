// Refused and allowed code with filter scripts of the script folder: the
// effect clipboard, a slow object behind the question, a paste into a
// string field, a script file holding refused code.
#include "tests/ui/menus/file_code_fixture.h"

using namespace FileCodeTest;

namespace {
// With a filter script of the script folder, trusted at the start, whose
// expression parameter a project sets.
class FileCodeScript : public FileCode {
protected:
    void beforeServices() override
    {
        fs::create_directories(scriptFolder());
        TestKit::writeFile(scriptFolder() + "/式.anm2", "--value@v:式,0\nobj.ox = v\n");
        // A filter that computes for a few tenths of a second: its object is slow, its picture kept.
        TestKit::writeFile(scriptFolder() + "/遅い.anm2", "local n = 0 for i = 1, 60000000 do n = n + i % 7 end\n");
        // A filter another editor saved from a block of a project (the one
        // the test refuses), re-indented.
        TestKit::writeFile(scriptFolder() + "/写し.anm2",
                           "  " + TestKit::luaAppendTo(TestKit::tempDir() + "/file_code/marker.txt") + "\n");
        // A movement the same way.
        TestKit::writeFile(scriptFolder() + "/写し.tra2",
                           TestKit::luaAppendTo(TestKit::tempDir() + "/file_code/marker.txt") + "\nreturn 0\n");
        Plugin::ModuleTrustList::prompt = [](const std::wstring&) { return true; }; // the user trusts it
    }
    void TearDown() override
    {
        FileCode::TearDown();
        Plugin::ModuleTrustList::prompt = nullptr;
        fs::remove(scriptFolder() + "/式.anm2");
        fs::remove(scriptFolder() + "/遅い.anm2");
        fs::remove(scriptFolder() + "/写し.anm2");
        fs::remove(scriptFolder() + "/写し.tra2");
    }
    static std::string scriptFolder() { return TestKit::tempDir() + "/velmora2/Script"; }
};
} // namespace

// Refused code copied through the effect clipboard stays refused in the next
// project, which never asked about it.
TEST_F(FileCodeScript, RefusedCodeCopiedThroughTheEffectClipboardDoesNotRunInTheNextProject)
{
    ASSERT_TRUE(Effect::EffectService::Get()->effects.count(L"式")) << "the script folder's filter";
    const std::string project =
        write("filter.vmp2", "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                             "video.rate=30\r\nvideo.scale=1\r\n[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\n"
                             "effect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n[0.2]\r\neffect.name=式\r\n式=(function() " +
                                 TestKit::luaAppendTo(marker) + " return 0 end)()\r\n");
    Component::SettingComponent& setting = Component::SettingWindows::Get()->setting;
    auto panelMenu = [&](const Effect::EffectBase* effect, const std::wstring& entry) {
        Input::wait();
        Component::EffectSetting* panel = Component::EffectSetting::findPanel(effect);
        if (!panel)
            return false;
        setting.scrollTo(panel->placeY); // the panel scrolled into view
        Input::wait();
        const Window::Rect& header = panel->header.visibleRect;
        return popupChoose(header.x + 30, header.y + header.height / 2, entry);
    };
    // Refused ("No"), then copied from its panel.
    answerYes = false;
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(renderFrame());
    ASSERT_FALSE(markerExists());
    const std::shared_ptr<Edit::Object> refused = scene().getLayer(0).objects.front();
    edit->setFocusObject(refused);
    ASSERT_TRUE(panelMenu(refused->effects.at(2).get(), L"コピー"));
    ASSERT_EQ(setting.effectClipboard.size(), 1u);

    // Another project, whose own code is allowed; the copy pasted into it.
    openAllowedProject();
    fs::remove(marker);
    const std::shared_ptr<Edit::Object> target = place(2, 0, 59);
    edit->setFocusObject(target);
    ASSERT_TRUE(panelMenu(target->effects.front().get(), L"貼り付け"));
    ASSERT_EQ(target->effects.size(), 3u);
    EXPECT_STREQ(target->effects[2]->name, L"式");
    ASSERT_TRUE(renderFrame());
    Ui::processMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(markerExists()) << "the refused code ran in the project it was pasted into";
}

// A slow object whose block was refused while the question stood is drawn by
// the preview behind it; "yes" then lets the next preview frame run the
// block: the picture drawn without the code is not kept for it.
TEST_F(FileCodeScript, AllowedCodeRunsInTheFrameAfterTheAnswerThoughItsObjectWasSlowBehindTheQuestion)
{
    ASSERT_TRUE(Effect::EffectService::Get()->effects.count(L"遅い")) << "the script folder's slow filter";
    const std::string project = write("slow.vmp2", projectText("A<?" + TestKit::luaAppendTo(marker) + "?>B") +
                                                       "[0.2]\r\neffect.name=遅い\r\n");
    answerYes = true;
    previewBehind = true;
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].renderedFrame);
    EXPECT_FALSE(asked[0].markerWhileAsked) << "the code ran while the question stood";
    const std::shared_ptr<Edit::Object> object = scene().getLayer(0).objects.front();
    ASSERT_EQ(object->effects.size(), 3u);
    EXPECT_TRUE(render->videoWorker.keptResults.slow(object.get())) << "the object drew slowly enough to be kept";
    EXPECT_TRUE(markerWritten()) << "the preview drew the picture made while the code was refused";
}

// The panel tells the truth after a paste into a string field: refused code
// pasted into the user's own expression brings the row of code not allowed to
// run at once, whether the clipboard kept the program's mark or text only,
// and the row goes once the user's own value is back. The code does not run.
TEST_F(FileCodeScript, APasteIntoAStringFieldRedrawsTheRowOfRefusedCode)
{
    ASSERT_TRUE(Effect::EffectService::Get()->effects.count(L"式")) << "the script folder's filter";
    auto objectSection = [](int n, const std::string& value) {
        const std::string i = std::to_string(n);
        return "[" + i + "]\r\nlayer=" + i + "\r\nframe=0,59\r\n[" + i + ".0]\r\neffect.name=図形\r\n[" + i +
               ".1]\r\neffect.name=標準描画\r\n[" + i + ".2]\r\neffect.name=式\r\n式=" + value + "\r\n";
    };
    const std::string project =
        write("fields.vmp2", "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                             "video.rate=30\r\nvideo.scale=1\r\n" +
                                 objectSection(0, "(function() " + TestKit::luaAppendTo(marker) + " return 0 end)()") +
                                 objectSection(1, "0"));
    answerYes = false;
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 1u);
    const std::shared_ptr<Edit::Object> refused = scene().getLayer(0).objects.front();
    const std::shared_ptr<Edit::Object> mine = scene().getLayer(1).objects.front();
    Component::SettingComponent& setting = Component::SettingWindows::Get()->setting;
    // Clicks into the object's expression field in its panel.
    auto clickField = [&](const std::shared_ptr<Edit::Object>& object) {
        edit->setFocusObject(object);
        Input::wait();
        Effect::EffectBase& filter = *object->effects.at(2);
        const Effect::EffectItem* value = nullptr;
        for (const Effect::EffectItem* item : filter.items)
            if (item->name == L"式")
                value = item;
        ASSERT_TRUE(value);
        Component::EffectSetting* panel = Component::EffectSetting::findPanel(&filter);
        ASSERT_TRUE(panel);
        setting.scrollTo(panel->placeY);
        Input::wait();
        auto* control = SettingsTest::shownItemControl<Component::EffectItemStringControl>(setting, *value);
        ASSERT_TRUE(control);
        const Window::Rect& r = control->edit.visibleRect;
        Input::click(r.x + r.width / 2, r.y + r.height / 2);
    };
    // The texts of the panel's rows while it has the row of code not allowed to run.
    auto note = [&] {
        Input::wait();
        std::wstring text;
        if (Component::EffectSetting* panel = Component::EffectSetting::findPanel(mine->effects.at(2).get()))
            if (SettingsTest::allowButton(*panel, text))
                return text;
        return std::wstring();
    };
    ASSERT_EQ(note(), L"");
    for (const bool textOnly : {false, true}) {
        SCOPED_TRACE(textOnly ? "text only" : "the program's mark");
        clickField(refused);
        Input::keyClick('A', Input::Control);
        Input::keyClick('C', Input::Control);
        if (textOnly) {
            std::wstring text;
            ASSERT_EQ(Ui::getClipboardText(text), 0);
            ASSERT_EQ(Ui::setClipboardText(text), 0);
        }
        clickField(mine);
        Input::keyClick('A', Input::Control);
        Input::keyClick('V', Input::Control);
        EXPECT_NE(note().find(L"fields.vmp2"), std::wstring::npos) << "no row after the paste";
        ASSERT_TRUE(renderFrame());
        Ui::processMessagesUntil([] { return false; }, 200);
        EXPECT_FALSE(markerExists()) << "the pasted code ran";
        clickField(mine);
        Input::keyClick('A', Input::Control);
        Input::imeCommit(L"0");
        EXPECT_EQ(note(), L"") << "the row stayed after the user's own value";
    }
}

// A script of the script folder that holds code the user refused (saved
// there from another editor), a filter or a movement, does not run once the
// code is refused, though the script folder's files are trusted.
TEST_F(FileCodeScript, AScriptFolderFileHoldingRefusedCodeDoesNotRun)
{
    ASSERT_TRUE(Effect::EffectService::Get()->effects.count(L"写し")) << "the script folder's filter";
    ASSERT_EQ(marker, TestKit::tempDir() + "/file_code/marker.txt");
    struct Use {
        const char* name;
        std::string section; // of the object on layer 1 that runs the script
    };
    const Use uses[] = {
        {"filter", "[1.1]\r\neffect.name=標準描画\r\n[1.2]\r\neffect.name=写し\r\n"},
        {"movement", "[1.1]\r\neffect.name=標準描画\r\nX=80.0,-80.0,写し,0\r\n"},
    };
    answerYes = false;
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        const std::string project =
            write(std::string("copied_") + use.name + ".vmp2",
                  projectText("A<?" + TestKit::luaAppendTo(marker) + "?>B") +
                      "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,59\r\n[1.0]\r\neffect.name=図形\r\n" + use.section);
        asked.clear();
        ASSERT_TRUE(edit->loadProject(wide(project), false, true));
        ASSERT_EQ(asked.size(), 1u);
        ASSERT_EQ(scene().getLayer(1).objects.size(), 1u);
        ASSERT_TRUE(renderFrame());
        Ui::processMessagesUntil([] { return false; }, 200);
        EXPECT_FALSE(markerExists()) << "the script holding the refused code ran";
    }
}
