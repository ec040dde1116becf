// Code that comes with a file runs only after the user said yes, on every
// road a project, an alias, a text file or their code comes in by: the program's services on the
// offscreen platform, the real question dialog answered by keys while the
// test renders a frame behind it, and a marker file that the file's code
// appends to whenever it runs.
#include "tests/ui/menus/file_code_fixture.h"

using namespace FileCodeTest;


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
