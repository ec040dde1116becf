// Code that comes with a file runs only after the user said yes, on every
// road a project, an alias, a text file or their code comes in by: the program's services on the
// offscreen platform, the real question dialog answered by keys while the
// test renders a frame behind it, and a marker file that the file's code
// appends to whenever it runs.
#include "core/file_name.h"
#include "core/module_trust_list.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_simple.h"
#include "effect/kept_effect.h"
#include "media/render_buffer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/model/object.h"
#include "render/render_ticket.h"
#include "render/render_video_worker.h"
#include "tests/support/lua_texts.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "tests/ui/shown_item_control.h"
#include "ui/editor/panes/scene_list_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/trust_dialogs.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/subwindows/text_window.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace MenuBarTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;
namespace fs = std::filesystem;

namespace {

// A project of one scene (320 x 240, 30/1) whose text object on layer 0
// over frames 0-59 holds the text.
std::string projectText(const std::string& text)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=240\r\n"
           "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
           "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\nテキスト=" +
           text + "\r\n[0.1]\r\neffect.name=標準描画\r\n";
}

// What the question showed and what the file's code had done meanwhile.
struct Asked {
    std::wstring file;            // the framed name
    bool renderedFrame = false;   // a frame was drawn while it stood
    bool markerWhileAsked = true; // the marker existed then
};

class FileCode : public MenuBarFixture {
protected:
    void SetUp() override
    {
        MenuBarFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The question the program installs at start.
        Plugin::ModuleTrustList::filePrompt = [](const std::wstring& path) {
            return Dialog::ConfirmTrustFile().show(path);
        };
        dir = TestKit::tempDir() + "/file_code";
        fs::remove_all(dir);
        fs::create_directories(dir);
        marker = dir + "/marker.txt";
        allowedProject = write("allowed.vmp2", projectText("<?=1+1?>"));
        Ui::setDialogDriver([this](Ui::DialogHandle d) { driveDialog(d); });
    }
    void TearDown() override
    {
        Ui::setDialogDriver(nullptr);
        Plugin::ModuleTrustList::filePrompt = nullptr;
        MenuBarFixture::TearDown();
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        TestKit::writeFile(path, text);
        return path;
    }
    std::wstring wide(const std::string& path) { return System::utf8ToWide(path); }
    bool markerExists() const { return fs::exists(marker); }

    // Draws the current scene's cursor frame and waits for it.
    bool renderFrame()
    {
        auto ticket = render->videoWorker.requestRenderingFrame(Render::RenderTaskType::Single,
                                                                scene().cursorFrame,
                                                                [](int, Media::RenderBuffer&, Anchor::AnchorList&) {});
        return ticket->wait();
    }
    // Draws the cursor frame as the preview does (its slow objects' pictures kept) and waits for it.
    bool renderPreviewFrame()
    {
        Render::RenderVideoWorker::ImageRequest request;
        request.format = Media::Format::B8G8R8A8Unorm;
        auto ticket = render->videoWorker.requestFrameImage(Render::RenderTaskType::Preview, scene().cursorFrame,
                                                            request);
        return ticket->wait() && ticket->image() != nullptr;
    }

    void driveDialog(Ui::DialogHandle d)
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            Input::wait(100); // the box lists its folder first
            Drive::acceptFile(d, wide(openPath));
            return;
        }
        if (otherDialog && name != "ConfirmTrustFile") {
            otherDialog(name, d);
            return;
        }
        ASSERT_EQ(name, "ConfirmTrustFile");
        Asked seen;
        for (Ui::ControlHandle c : Ui::dialogControls(d))
            if (Ui::controlType(c) == Ui::ControlType::Static && Ui::controlText(c).starts_with(L"/"))
                seen.file = Ui::controlText(c);
        if (seen.file != wide(allowedProject)) {
            // The question stands: the preview has drawn and a frame is drawn now.
            seen.renderedFrame = previewBehind ? renderPreviewFrame() : renderFrame();
            seen.markerWhileAsked = markerExists();
            asked.push_back(seen);
        }
        // Enter presses the focused button: "実行しない" first, the other one after Tab.
        if (seen.file == wide(allowedProject) || answerYes ||
            std::find(yesTo.begin(), yesTo.end(), seen.file) != yesTo.end()) {
            Drive::tab(d);
            Drive::keyToDialog(d, Ui::Key::Return);
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // Opens the harmless project and allows its code, as a user who worked on it.
    void openAllowedProject()
    {
        ASSERT_TRUE(edit->loadProject(wide(allowedProject), false, true));
        undo->modified = false;
    }

    // A file dropped where a person drops it: on the timeline at the cursor on
    // layer 1, in the middle of the preview, or on the text window (shown,
    // following the focused object).
    void dropOnTimeline(const std::string& path)
    {
        timeline->updateView(-1);
        const Window::Rect& r = timeline->objectView->rect;
        const int row = timeline->view.metrics.layerHeight;
        const int x = r.x + int(timeline->view.pixelOf(scene().cursorFrame)) + 2;
        const int y = r.y + (1 - scene().displayLayer) * row + row / 2;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, x, y));
    }
    void dropOnPreview(const std::string& path)
    {
        const Window::Rect& r = preview->picture.video.rect;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, r.x + r.width / 2, r.y + r.height / 2));
    }
    Component::EffectTextSettingComponent& showTextWindow()
    {
        Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        texts.left = 0.0f, texts.right = 1.0f, texts.top = 0.0f, texts.bottom = 0.4f;
        texts.area = Window::WindowClient::AreaCenter;
        texts.setVisible(true);
        window->updateWindowLayout();
        return texts;
    }
    void dropOnTextWindow(const std::string& path)
    {
        edit->setFocusObject(scene().getLayer(0).objects.front());
        Input::wait();
        const Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        ASSERT_TRUE(texts.control.hasTarget());
        const Window::Rect& r = texts.control.rect;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, r.x + 20, r.y + 10));
    }

    // The marker once the preview drew again after a "yes" (at most 10 s).
    bool markerWritten()
    {
        return Ui::processMessagesUntil([&] { return markerExists(); }, 10000);
    }

    std::string dir, marker, allowedProject, openPath;
    std::vector<Asked> asked;
    bool answerYes = false;
    std::vector<std::wstring> yesTo; // files the question is answered "yes" about
    // Drives a dialog other than the question and the file box.
    std::function<void(const std::string& name, Ui::DialogHandle d)> otherDialog;
    bool previewBehind = false; // the frame drawn behind the question is a preview frame
};

} // namespace

TEST_F(FileCode, AProjectsCodeRunsOnlyAfterYesAndANoAsksAgainNextTime)
{
    const std::string project = write("code.vmp2", projectText("A<?" + TestKit::luaAppendTo(marker) + "?>B"));
    openAllowedProject();
    TestKit::LogCapture log;

    // "No" (Escape): the frame drawn behind the question and those after run nothing.
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file, wide(project)) << "the project is named, without its hash";
    EXPECT_TRUE(asked[0].renderedFrame);
    EXPECT_FALSE(asked[0].markerWhileAsked) << "the code ran while the question stood";
    ASSERT_TRUE(renderFrame());
    Ui::processMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(markerExists()) << "refused code ran";
    EXPECT_TRUE(log.contains("WARN|Effect::TextInput::expandScript|project code not allowed"));

    // A "no" is not remembered: the next load asks again. "Yes" (Tab, Enter)
    // lets the preview's next frame run it.
    answerYes = true;
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].renderedFrame);
    EXPECT_FALSE(asked[1].markerWhileAsked) << "the code ran while the question stood";
    EXPECT_TRUE(markerWritten()) << "the preview did not draw the allowed code";

    // Remembered: the same file with the same code runs at once, unasked.
    fs::remove(marker);
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(renderFrame());
    EXPECT_TRUE(markerExists());
}

TEST_F(FileCode, EveryRoadAFileComesInByAsksBeforeItsCodeRuns)
{
    const std::string text = "A<?" + TestKit::luaAppendTo(marker) + "?>B";
    const std::string project = write("road.vmp2", projectText(text));
    // The older object file, in the older program's code page as it wrote it.
    const std::string tsoUtf8 = write("road.tso.utf8", "[tessel]\r\nwidth=320\r\nheight=240\r\nrate=30\r\nscale=1\r\n"
                                              "[0]\r\nlayer=1\r\nstart=1\r\nend=60\r\n[0.0]\r\n_name=テキスト\r\nテキスト=" +
                                                  text + "\r\n[0.1]\r\n_name=標準描画\r\n");
    const std::string tso = dir + "/road.tso";
    ASSERT_EQ(TestKit::runCommand("iconv -f UTF-8 -t CP932 '" + tsoUtf8 + "' > '" + tso + "'"), 0);
    const std::string filter = "effect.name=スクリプト制御\r\nスクリプト=" + TestKit::luaAppendTo(marker) + "\r\n";
    const std::string objectAlias =
        write("road.object", "[Object]\r\nframe=0,59\r\n[Object.0]\r\neffect.name=図形\r\n[Object.1]\r\n" + filter +
                                 "[Object.2]\r\neffect.name=標準描画\r\n");
    const std::string effectAlias = write("road.effect", "[Effect.0]\r\n" + filter);
    const std::string resume = System::wideToUtf8(System::FileName::expand(L"%AppData%/resume.vmp2"));
    const std::string backupFolder = System::wideToUtf8(System::FileName::expand(L"%Backup%"));
    const std::string backup = backupFolder + "/road_2026-01-01_10-00-00-000.vmp2";
    // A text file whose text becomes a text object's, or goes into one.
    const std::string lyrics = write("lyrics.txt", text);

    struct Road {
        const char* name;
        std::string file; // the file the question names
        std::function<void()> bring;
    };
    const Road roads[] = {
        {"File > open", project,
         [&] {
             openPath = project;
             choose(0, L"プロジェクトを開く");
         }},
        {"recent projects", project,
         [&] {
             edit->projectHistory.addFile(wide(project));
             window->initMenuPopup();
             ASSERT_TRUE(window->menus[0]->subMenu(2).runItem(0));
         }},
        {"resume file", resume,
         [&] {
             fs::copy_file(project, resume, fs::copy_options::overwrite_existing);
             edit->editResume = 1;
             edit->startup();
             edit->editResume = 0;
         }},
        {"backups", backup,
         [&] {
             fs::create_directories(backupFolder);
             fs::copy_file(project, backup, fs::copy_options::overwrite_existing);
             edit->backupHistory.loadFileList();
             window->initMenuPopup();
             Window::BaseMenu backups = window->menus[0]->subMenu(3);
             int item = -1;
             for (int i = 0; i < backups.itemCount(); ++i)
                 if (backups.item(i).text.ends_with(wide(backup)))
                     item = i;
             ASSERT_GE(item, 0) << "the backup is listed";
             ASSERT_TRUE(backups.runItem(item));
         }},
        {"project dropped on the preview", project,
         [&] { dropOnPreview(project); }},
        {"older object file dropped on the scene list", tso,
         [&] {
             const Window::Rect& r = *Component::SceneListComponent::Get()->rect;
             ASSERT_TRUE(Input::dropFiles({wide(tso)}, r.x + r.width / 2, r.y + r.height / 2));
         }},
        {"object alias dropped on the preview", objectAlias,
         [&] { dropOnPreview(objectAlias); }},
        {"effect alias added to the focused object", effectAlias,
         [&] {
             edit->setFocusObject(place(5, 0, 59));
             Edit::EditCommand::loadEffectAlias(wide(effectAlias).c_str(), nullptr, false);
         }},
        {"text file dropped on the timeline", lyrics,
         [&] { dropOnTimeline(lyrics); }},
        {"text file dropped on the preview", lyrics,
         [&] { dropOnPreview(lyrics); }},
        {"text file dropped on the text window", lyrics,
         [&] {
             // The window follows the project's text object, whose own code is allowed.
             showTextWindow();
             dropOnTextWindow(lyrics);
         }},
    };
    answerYes = true;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Plugin::ModuleTrustList::Get()->entries.clear(); // each road asks anew
        openAllowedProject();
        fs::remove(marker);
        asked.clear();
        road.bring();
        Input::wait(20);
        EXPECT_EQ(asked.size(), 1u) << "asked once";
        if (asked.size() != 1)
            continue; // the other roads still report
        EXPECT_EQ(asked[0].file, wide(road.file));
        EXPECT_TRUE(asked[0].renderedFrame);
        EXPECT_FALSE(asked[0].markerWhileAsked) << "the code ran while the question stood";
        EXPECT_TRUE(markerWritten()) << "the allowed code did not run";
    }
}

// Code in a filter kept while its script is missing is asked about on every
// road a file brings it by; refused there, it stays refused once its script
// is back and the Edit menu's reload brings the filter to life.
TEST_F(FileCode, KeptCodeRefusedOnEveryRoadStaysRefusedOnceItsScriptIsBack)
{
    const std::string scripts = TestKit::tempDir() + "/velmora2/Script";
    fs::create_directories(scripts);
    Plugin::ModuleTrustList::prompt = [](const std::wstring&) { return true; }; // the script files are trusted
    // Each road its own script, so that each filter is kept until its reload.
    auto filter = [&](const std::string& script) {
        return "effect.name=" + script + "\r\n式=(function() " + TestKit::luaAppendTo(marker) + " return 0 end)()\r\n";
    };
    auto project = [&](const std::string& script) {
        return write(script + ".vmp2", "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                                       "video.rate=30\r\nvideo.scale=1\r\n[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\n"
                                       "effect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n[0.2]\r\n" +
                                           filter(script));
    };
    const std::string opened = project("鍵一"), resumed = project("鍵二"), backedUp = project("鍵三"),
                      dropped = project("鍵四");
    const std::string resume = System::wideToUtf8(System::FileName::expand(L"%AppData%/resume.vmp2"));
    const std::string backupFolder = System::wideToUtf8(System::FileName::expand(L"%Backup%"));
    const std::string backup = backupFolder + "/kept_2026-01-01_10-00-00-000.vmp2";
    const std::string objectAlias = write("kept.object", "[Object]\r\nframe=0,59\r\n[Object.0]\r\neffect.name=図形\r\n"
                                                         "[Object.1]\r\neffect.name=標準描画\r\n[Object.2]\r\n" +
                                                             filter("鍵五"));
    const std::string effectAlias = write("kept.effect", "[Effect.0]\r\n" + filter("鍵六"));

    struct Road {
        const char* script;
        std::string file; // the file the question names
        std::function<void()> bring;
    };
    const Road roads[] = {
        {"鍵一", opened,
         [&] {
             openPath = opened;
             choose(0, L"プロジェクトを開く");
         }},
        {"鍵二", resume,
         [&] {
             fs::copy_file(resumed, resume, fs::copy_options::overwrite_existing);
             edit->editResume = 1;
             edit->startup();
             edit->editResume = 0;
         }},
        {"鍵三", backup,
         [&] {
             fs::create_directories(backupFolder);
             fs::copy_file(backedUp, backup, fs::copy_options::overwrite_existing);
             edit->backupHistory.loadFileList();
             window->initMenuPopup();
             Window::BaseMenu backups = window->menus[0]->subMenu(3);
             for (int i = 0; i < backups.itemCount(); ++i)
                 if (backups.item(i).text.ends_with(wide(backup))) {
                     ASSERT_TRUE(backups.runItem(i));
                 }
         }},
        {"鍵四", dropped, [&] { dropOnPreview(dropped); }},
        {"鍵五", objectAlias, [&] { dropOnPreview(objectAlias); }},
        {"鍵六", effectAlias,
         [&] {
             edit->setFocusObject(place(5, 0, 59));
             Edit::EditCommand::loadEffectAlias(wide(effectAlias).c_str(), nullptr, false);
         }},
    };
    // The filter of the road's script, wherever the road put it.
    auto filterOf = [&](const char* script) {
        std::shared_ptr<Effect::EffectBase> found;
        scene().layers.forEach([&](int, const Edit::LayerObjectList& list) {
            for (const auto& object : list.objects)
                for (const auto& effect : object->effects)
                    if (effect->name == wide(script))
                        found = effect;
        });
        return found;
    };
    answerYes = false;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.script);
        Plugin::ModuleTrustList::Get()->entries.clear();
        openAllowedProject();
        fs::remove(marker);
        asked.clear();
        road.bring();
        Input::wait(20);
        EXPECT_EQ(asked.size(), 1u) << "the kept filter's code was not asked about";
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].file, wide(road.file));
            EXPECT_FALSE(asked[0].markerWhileAsked);
        }
        ASSERT_TRUE(filterOf(road.script)) << "the road brought no filter";
        EXPECT_TRUE(dynamic_cast<Effect::KeptEffect*>(filterOf(road.script).get()));

        TestKit::writeFile(scripts + "/" + road.script + ".anm2", "--value@v:式,0\nobj.ox = v\n");
        choose(1, L"キャッシュを破棄");
        Input::wait(20);
        ASSERT_TRUE(filterOf(road.script));
        EXPECT_FALSE(dynamic_cast<Effect::KeptEffect*>(filterOf(road.script).get())) << "the reload did not revive it";
        EXPECT_EQ(asked.size(), 1u) << "the refused code was asked about again";
        ASSERT_TRUE(renderFrame());
        Ui::processMessagesUntil([] { return false; }, 200);
        EXPECT_FALSE(markerExists()) << "the refused code ran once its script was back";
    }
    Plugin::ModuleTrustList::prompt = nullptr;
}

// A kept number line is asked about once its script reads it as code, even
// in a project whose code the user allowed at the open: the question there
// did not show it. Its first value is what a number reader takes of it, the
// rest of it a Lua comment, so that it reads as a number line of a known
// movement and, spliced into the script, as code.
TEST_F(FileCode, AKeptNumberLineItsScriptReadsAsCodeIsAskedAboutAtTheRevival)
{
    const std::string scripts = TestKit::tempDir() + "/velmora2/Script";
    fs::create_directories(scripts);
    Plugin::ModuleTrustList::prompt = [](const std::wstring&) { return true; };
    const std::string lua = write("mark.lua", TestKit::luaAppendTo(marker));
    const std::string project =
        write("number.vmp2", "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                             "video.rate=30\r\nvideo.scale=1\r\n[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\n"
                             "effect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n[0.2]\r\neffect.name=鍵七\r\n"
                             "式=1+1\r\n数=1 and dofile(\"" + lua + "\") or 1 --,直線移動,0\r\n");
    answerYes = true;
    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u) << "the kept filter's code was not asked about at the open";

    answerYes = false;
    TestKit::writeFile(scripts + "/鍵七.anm2", "--value@v:式,0\n--value@w:数,0\nobj.ox = v\n");
    choose(1, L"キャッシュを破棄");
    Input::wait(20);
    EXPECT_EQ(asked.size(), 2u) << "the number line read as code was not asked about";
    ASSERT_TRUE(renderFrame());
    Ui::processMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(markerExists()) << "the refused number line ran";
    Plugin::ModuleTrustList::prompt = nullptr;
}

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
