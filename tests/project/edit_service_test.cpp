// The edit service: scenes, projects with their files and the modified flag,
// the command line and the resume file, the cursor and the selection, and the
// backup of an exception that ends the program.
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/project_bounds.h"
#include "core/static_tables.h"
#include "effect/anchor_host.h"
#include "project/edit/notice_box.h"
#include "media/figure.h"
#include "project/edit/edit_anchor_host.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/project/edit_fixture.h"
#include "platform/ui/surface.h"
#include "ui/window/window_control.h"
#include "ui/window/window_mouse.h"

#include <stdexcept>

using namespace EditTest;

namespace {

std::wstring wide(const std::string& text)
{
    return System::utf8ToWide(text);
}

// A log line as LogCapture keeps it (wide messages reach the log as UTF-8).
std::string info(const char* place, const std::wstring& message)
{
    return std::string("INFO|") + place + "|" + System::wideToUtf8(message);
}

class EditServiceTest : public EditFixture {
protected:
    EditServiceTest()
    {
        events().sceneChanged.push_back([this](int id) { scenesChanged.push_back(id); });
        events().cursorFrameChanged.push_back([this](int frame) { cursorMoves.push_back(frame); });
        events().selectionChanged.push_back([this] { ++selectionChanges; });
    }
    ~EditServiceTest() override { Platform::Ui::setKeyDown(17, false); }

    // Answers the scene dialog with OK and these settings (the name kept when empty).
    void answerScenes(Edit::SceneSettings settings)
    {
        Dialog::SceneDialog::setAnswerer([this, settings](Dialog::SceneDialog& dialog) {
            sceneTitles.push_back(dialog.title + (dialog.withName ? L"+name" : L""));
            const std::wstring name = settings.name.empty() ? dialog.values.name : settings.name;
            dialog.values = settings;
            dialog.values.name = name;
            return true;
        });
    }
    size_t placedObjects()
    {
        size_t count = 0;
        scene().layers.forEach([&](int, const Edit::LayerObjectList& list) { count += list.objects.size(); });
        return count;
    }

    std::vector<int> scenesChanged;
    std::vector<int> cursorMoves;
    int selectionChanges = 0;
    std::vector<std::wstring> sceneTitles;
};

} // namespace

// A box stays within the screen whatever count its caller gives: a count
// below the lines given is raised to them, so the lines past the first 29 are
// counted, not all shown.
TEST(NoticeBoxText, ACountBelowTheLinesGivenIsRaisedToThem)
{
    std::vector<std::wstring> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(L"line " + std::to_wstring(i));
    Edit::NoticeBox box;
    box.add(L"heading", lines, 5);
    const std::wstring text = box.text();
    EXPECT_NE(text.find(L"line 28"), std::wstring::npos) << System::wideToUtf8(text);
    EXPECT_EQ(text.find(L"line 29"), std::wstring::npos) << System::wideToUtf8(text);
    EXPECT_NE(text.find(L" (11)"), std::wstring::npos) << System::wideToUtf8(text);
}

TEST_F(EditServiceTest, ScenesAreCreatedRenamedSetAndSwitchedWithTheirLogLines)
{
    TestKit::LogCapture log;
    EXPECT_FALSE(edit().newScene()) << "nobody answered";
    EXPECT_TRUE(log.contains(info("Dialog::SceneDialog::show", L"シーンを作成")));
    EXPECT_EQ(edit().project.scenes.size(), 1u);

    answerScenes({L"", 640, 360, 24, 1, 48000});
    ASSERT_TRUE(edit().newScene());
    EXPECT_EQ(scene().id, 1);
    EXPECT_EQ(scene().width, 640);
    EXPECT_EQ(scene().videoRate, 24);
    EXPECT_TRUE(log.contains(info("Edit::EditService::createScene", L"set current scnene (create) [Scene1](1)")));

    Dialog::InputStringDialog::setAnswerer([](Dialog::InputStringDialog& dialog) {
        dialog.text = L"夜";
        return dialog.title == L"シーン名を変更";
    });
    edit().renameScene(1);
    EXPECT_EQ(scene().name, L"夜");
    EXPECT_TRUE(log.contains(info("Edit::EditService::renameScene", L"update scnene name [夜](1)")));

    answerScenes({L"", 1280, 720, 30000, 1001, 44100});
    edit().settingScene(1);
    EXPECT_EQ(scene().height, 720);
    EXPECT_EQ(scene().videoScale, 1001);
    EXPECT_TRUE(log.contains(info("Edit::EditService::settingScene", L"update scnene setting [夜](1)")));
    edit().renameScene(9); // no such scene: nothing asked
    EXPECT_EQ(sceneTitles, (std::vector<std::wstring>{L"シーンを作成+name", L"シーンの設定+name"}));

    edit().updateScene(0);
    EXPECT_TRUE(log.contains(info("Edit::EditService::updateScene", L"set current scnene [Root](0)")));
    EXPECT_EQ(scenesChanged, (std::vector<int>{1, 1, 1, 0}));
}

TEST_F(EditServiceTest, DeletingTheCurrentSceneSwitchesToSceneZeroFirst)
{
    answerScenes({});
    ASSERT_TRUE(edit().newScene());
    scene().createObject(L"画像ファイル", 0, 0, 9);
    answerBoxes(true);
    TestKit::LogCapture log;
    scenesChanged.clear();
    edit().deleteScene(1);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"現在のシーンを削除しますか？"});
    EXPECT_EQ(scene().id, 0);
    EXPECT_EQ(edit().project.scenes.count(1), 0u);
    EXPECT_EQ(scenesChanged, std::vector<int>{0});
    ASSERT_GE(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[log.lines().size() - 2], "INFO|Edit::EditService::deleteScene|delete scnene (1)");
    EXPECT_EQ(log.lines().back(), info("Edit::EditService::deleteScene", L"set current scnene [Root](0)"));
    edit().deleteScene(0);
    EXPECT_EQ(edit().project.scenes.count(0), 1u);
}

TEST_F(EditServiceTest, ASceneIsDeletedUnaskedOnlyWhenItHoldsNothing)
{
    // The current scene is empty; the question is about the scene that goes.
    edit().project.getScene(3)->createObject(L"画像ファイル", 0, 0, 9);
    edit().project.getScene(4);
    answerBoxes(false);
    edit().deleteScene(3);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"シーンを削除しますか？"});
    EXPECT_EQ(edit().project.scenes.count(3), 1u);
    edit().deleteScene(4);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(edit().project.scenes.count(4), 0u);
}

TEST_F(EditServiceTest, ANewProjectTakesTheDialogsFormatAndMakesItTheNextDefault)
{
    answerScenes({L"", 1280, 720, 24, 1, 48000});
    TestKit::LogCapture log;
    ASSERT_TRUE(edit().createProject());
    EXPECT_EQ(sceneTitles, std::vector<std::wstring>{L"プロジェクトを新規作成"});
    EXPECT_TRUE(log.contains("INFO|Edit::EditService::createProject|create project file"));
    EXPECT_EQ(scene().id, 0);
    EXPECT_EQ(scene().width, 1280);
    EXPECT_EQ(scene().audioRate, 48000);
    const Setting::SettingService& defaults = *Setting::SettingService::Get();
    EXPECT_EQ(defaults.projectWidth, 1280);
    EXPECT_EQ(defaults.projectHeight, 720);
    EXPECT_EQ(defaults.projectVideoRate, 24);
    EXPECT_EQ(defaults.projectVideoScale, 1);
    EXPECT_EQ(defaults.projectAudioRate, 48000);
    // A scene made later starts from them.
    EXPECT_EQ(edit().project.getScene(5)->height, 720);
}

TEST_F(EditServiceTest, SaveUndoAndCloseAsksBeforeTheChangeIsLost)
{
    const std::string path = TestKit::tempDir() + "/saved.vmp2";
    createRecorded(0, 0, 9);
    EXPECT_TRUE(undo().modified);
    Dialog::setSaveFileAnswerer([&](std::wstring& chosen, const std::wstring& filter) {
        chosen = wide(path);
        return filter == Tables::projectFileFilter;
    });
    TestKit::LogCapture log;
    ASSERT_TRUE(edit().overwriteSaveProject()); // no path yet: save as
    EXPECT_TRUE(log.contains(info("Edit::EditService::saveProject", L"save project file : " + wide(path))));
    EXPECT_EQ(edit().project.path, wide(path));
    EXPECT_EQ(edit().projectHistory.getFileName(0), wide(path));
    EXPECT_FALSE(undo().modified);

    ASSERT_TRUE(undo().undo());
    EXPECT_TRUE(undo().modified);
    answerBoxes(false);
    answerScenes({});
    EXPECT_FALSE(edit().createProject());
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"現在の編集データは破棄されますがよろしいですか？"});
    EXPECT_TRUE(sceneTitles.empty());

    // A backup copy leaves the project modified: its own file lacks the change.
    ASSERT_TRUE(edit().saveProject(wide(TestKit::tempDir() + "/copy.vmp2"), true));
    EXPECT_TRUE(undo().modified);

    ASSERT_TRUE(edit().loadProject(wide(path), false, true));
    EXPECT_FALSE(undo().modified);
    EXPECT_EQ(placedObjects(), 1u);
    EXPECT_TRUE(log.contains(info("Edit::EditService::loadProject", L"load project file : " + wide(path))));
}

TEST_F(EditServiceTest, AFailedSaveSaysSoAndKeepsTheChange)
{
    createRecorded(0, 0, 9);
    answerBoxes(true);
    EXPECT_FALSE(edit().saveProject(wide(TestKit::tempDir() + "/missing/folder/x.vmp2"), false));
    EXPECT_TRUE(undo().modified);
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxes, std::vector<std::wstring>{
                         L"プロジェクトの保存に失敗しました\n\nx.vmp2 : フォルダがなく、作ることもできませんでした"});
}

TEST_F(EditServiceTest, AProjectThatFailsToLoadLeavesNoPathToOverwrite)
{
    const std::string good = TestKit::tempDir() + "/good.vmp2";
    const std::string bad = TestKit::tempDir() + "/bad.vmp2";
    createRecorded(0, 0, 9);
    edit().project.setPath(wide(good));
    ASSERT_TRUE(edit().saveProject(wide(good), false));
    // No scene: no project (a section the reader cannot take costs only itself).
    const std::string broken = "[project]\r\nfile=" + bad + "\r\n[0]\r\nlayer=0\r\nframe=0,9\r\n";
    TestKit::writeFile(bad, broken);

    answerBoxes(true);
    EXPECT_FALSE(edit().loadProject(wide(bad), false, true));
    EXPECT_TRUE(edit().project.path.empty());
    EXPECT_EQ(edit().projectHistory.files, std::list<std::wstring>{wide(good)});
    EXPECT_EQ(placedObjects(), 0u);
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"プロジェクトの読み込みに失敗しました\n\n" + wide(bad) +
                                              L" : シーンのセクションがありません"});
    // Saving now asks for a name (nobody answers) instead of writing over the file.
    EXPECT_FALSE(edit().overwriteSaveProject());
    EXPECT_EQ(TestKit::readFile(bad), broken);

    boxes.clear();
    EXPECT_FALSE(edit().loadProject(L"/no/such/project.vmp2", false, true));
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"指定のファイルが存在しません"});
}

// A project read with losses is told in one box naming them; a save over its
// file asks first: Cancel writes nothing, No saves under another name (the
// file stays as it was), Yes keeps the file beside itself and overwrites it.
// A save over a file read whole, or after that, does not ask.
TEST_F(EditServiceTest, ASaveOverAFileReadWithLossesAsksFirstAndKeepsTheFile)
{
    const std::string folder = TestKit::tempDir() + "/lossy";
    System::File::createDirectory(wide(folder).c_str());
    const std::string file = folder + "/作品.vmp2";
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
                       "video.scale=1\r\n";
    for (int m = 0; m < 3; ++m)
        text += "[" + std::to_string(m) + "]\r\nlayer=" + std::to_string(m) + "\r\nframe=" +
                (m == 1 ? "0,5,3,9" : "0,9") + "\r\n[" + std::to_string(m) + ".0]\r\neffect.name=画像ファイル\r\n";
    TestKit::writeFile(file, text);
    std::vector<Platform::Ui::BoxAnswer> answers;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        boxes.push_back(box.text);
        if (answers.empty())
            return Platform::Ui::BoxAnswer::Ok;
        const Platform::Ui::BoxAnswer answer = answers.front();
        answers.erase(answers.begin());
        EXPECT_EQ(box.buttons, Platform::Ui::BoxButtons::YesNoCancel);
        return answer;
    });
    ASSERT_TRUE(edit().loadProject(wide(file), false, true));
    EXPECT_EQ(placedObjects(), 2u);
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"一部のオブジェクトの読み込みに失敗しました\n\n[1] : 中間点の順序が正しくありません"});

    const std::string other = folder + "/other.vmp2";
    int dialogs = 0;
    Dialog::setSaveFileAnswerer([&](std::wstring& chosen, const std::wstring&) {
        ++dialogs;
        chosen = wide(other);
        return true;
    });
    auto folderFiles = [&] { return TestKit::listFolder(folder); };
    const struct {
        Platform::Ui::BoxAnswer answer;
        bool saved;
        std::vector<std::string> files;
        int dialogs;
    } steps[] = {
        {Platform::Ui::BoxAnswer::Cancel, false, {"作品.vmp2"}, 0},
        {Platform::Ui::BoxAnswer::No, true, {"other.vmp2", "作品.vmp2"}, 1},
    };
    for (const auto& step : steps) {
        boxes.clear();
        answers = {step.answer};
        EXPECT_EQ(edit().overwriteSaveProject(), step.saved);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(L"一部を読み込めずに開かれました"), std::wstring::npos);
        EXPECT_EQ(TestKit::readFile(file), text) << "the file was written over";
        EXPECT_EQ(folderFiles(), step.files);
        EXPECT_EQ(dialogs, step.dialogs);
    }
    // Saved under another name, the project is that file's, read whole: no question.
    boxes.clear();
    EXPECT_TRUE(edit().overwriteSaveProject());
    EXPECT_TRUE(boxes.empty());

    // Back on the file read with losses, Yes overwrites it and keeps it beside itself.
    edit().project.setPath(wide(file));
    answers = {Platform::Ui::BoxAnswer::Yes};
    EXPECT_TRUE(edit().overwriteSaveProject());
    ASSERT_EQ(boxes.size(), 1u);
    const std::vector<std::string> files = folderFiles();
    ASSERT_EQ(files.size(), 3u);
    const std::string kept = folder + "/" + files[2];
    EXPECT_TRUE(files[2].starts_with("作品_")) << files[2];
    EXPECT_NE(boxes[0].find(wide(kept)), std::wstring::npos) << "the question names the kept file";
    EXPECT_EQ(TestKit::readFile(kept), text);
    Edit::Project reread;
    EXPECT_EQ(reread.loadProjectFile(wide(file).c_str()), 0);
    // Asked once: the next save goes ahead.
    boxes.clear();
    EXPECT_TRUE(edit().overwriteSaveProject());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(folderFiles().size(), 3u);
}

// The box after an open says what was lost: objects when a section or a line
// could not be read, scenes when scene sections were not (a file of more
// scenes than a project holds), both when both, values when every scene and
// object was read and only values are named (brought into their bounds, read
// in another form, keys no part of the reader knows, a scene left out that
// an object names), also past the lines the box lists. "Some objects could
// not be loaded" over a file whose three objects are all there sent the user
// looking for lost work. Each value taken other than as written says what
// the file wrote and what it became, which is what a save then writes.
TEST_F(EditServiceTest, TheBoxAfterAnOpenSaysWhetherScenesObjectsOrValuesWereNotRead)
{
    struct Case {
        const char* what;
        std::string scene;   // after the scene's first lines
        std::string objects; // the 1.0 section's extra lines, or a whole damaged section
        size_t placed;
        const wchar_t* heading;
        std::wstring told;                   // the box's lines after its heading, in part
        std::vector<std::string> saved = {}; // lines a save then writes
        bool whole = true;                   // told are all the box's lines (else the first ones)
    };
    const wchar_t* values = L"一部の値を書かれたとおりに読み込めませんでした\n\n";
    const wchar_t* lost = L"一部のオブジェクトの読み込みに失敗しました\n\n";
    const wchar_t* scenesLost = L"一部のシーンの読み込みに失敗しました\n\n";
    const wchar_t* bothLost = L"一部のシーンとオブジェクトの読み込みに失敗しました\n\n";
    // One scene more than a project holds; the last one left out.
    std::string scenes;
    for (size_t k = 1; k <= System::Bounds::Scenes; ++k)
        scenes += "[scene." + std::to_string(k) + "]\r\nscene=" + std::to_string(k) +
                  "\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\nvideo.scale=1\r\n";
    const std::wstring pastScenes = L"[scene." + std::to_wstring(System::Bounds::Scenes) + L"] : シーンが多すぎます";
    // More unknown keys than the box lists.
    std::string keys;
    for (size_t k = 0; k <= Edit::Project::ReadLossLinesKept; ++k)
        keys += "鍵" + std::to_string(k) + "=1\r\n";
    const Case cases[] = {
        {"more scenes than a project holds", scenes, "", 3, scenesLost, pastScenes},
        {"more scenes than a project holds and an object that shows the one left out", scenes,
         "[3]\r\nlayer=3\r\nframe=0,9\r\n[3.0]\r\neffect.name=画像ファイル\r\nファイル=*" +
             std::to_string(System::Bounds::Scenes) + "\r\n[3.1]\r\neffect.name=標準描画\r\n",
         4, scenesLost, pastScenes + L"\n[3] ファイル : ファイルにないシーンを指しています\n\n", {}, false},
        {"more scenes than a project holds and an object not read", scenes, "[3]\r\nlayer=3\r\nframe=0,5,3,9\r\n", 3,
         bothLost, pastScenes + L"\n[3] : 中間点の順序が正しくありません"},
        {"more unknown keys than the box lists", "", keys, 3, values, L"[1.1] \"鍵0\" (22 行目) : 不明なキーです", {}, false},
        {"a sound rate past its bound", "audio.rate=960000\r\n", "", 3, values,
         L"[scene.0] \"audio.rate\" (8 行目) : シーンの設定が正しくありません（書かれた値「960000」→ 読み込んだ値「768000」）",
         {"audio.rate=768000"}},
        {"a number with letters after it and a position brought into its range", "", "X=12abc\r\nY=-20000\r\n", 3,
         values,
         L"[1] X : 値の形式が正しくありません（書かれた値「12abc」→ 読み込んだ値「12.0」）\n"
         L"[1] Y : 書かれたとおりには読めない値です（書かれた値「-20000」→ 読み込んだ値「-10000」）",
         {"X=12.0", "Y=-10000"}},
        {"a key no reader knows", "", "色合い=3\r\n", 3, values, L"[1.1] \"色合い\" (22 行目) : 不明なキーです"},
        {"an object whose mid-points are out of order", "", "[3]\r\nlayer=3\r\nframe=0,5,3,9\r\n", 3, lost,
         L"[3] : 中間点の順序が正しくありません"},
        {"a value and a line not read", "audio.rate=960000\r\n", "just words\r\n", 3, lost,
         L"[scene.0] \"audio.rate\" (8 行目) : シーンの設定が正しくありません（書かれた値「960000」→ 読み込んだ値「768000」）\n"
         L"23 行目 : 読み込めない行です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = TestKit::tempDir() + "/values.vmp2";
        std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
                           "video.scale=1\r\n" +
                           c.scene;
        for (int m = 0; m < 3; ++m)
            text += "[" + std::to_string(m) + "]\r\nlayer=" + std::to_string(m) + "\r\nframe=0,9\r\n[" +
                    std::to_string(m) + ".0]\r\neffect.name=図形\r\n[" + std::to_string(m) +
                    ".1]\r\neffect.name=標準描画\r\n" + (m == 1 ? c.objects : "");
        TestKit::writeFile(file, text);
        boxes.clear();
        answerBoxes(true);
        ASSERT_TRUE(edit().loadProject(wide(file), false, true));
        EXPECT_EQ(placedObjects(), c.placed);
        ASSERT_TRUE(waitForBox());
        ASSERT_EQ(boxes.size(), 1u);
        if (!c.whole)
            EXPECT_TRUE(boxes[0].starts_with(c.heading + c.told)) << System::wideToUtf8(boxes[0]);
        else
            EXPECT_EQ(System::wideToUtf8(boxes[0]), System::wideToUtf8(c.heading + c.told));
        // What the box says a value became is what the save writes.
        if (c.saved.empty())
            continue;
        const std::string saved = TestKit::tempDir() + "/values_saved.vmp2";
        ASSERT_TRUE(edit().saveProject(wide(saved), true));
        const std::string written = TestKit::readFile(saved);
        for (const std::string& line : c.saved)
            EXPECT_NE(written.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << written;
    }
}

TEST_F(EditServiceTest, TheFilesOfAMovedProjectAreAskedAboutOutsideTheLock)
{
    auto object = scene().createObject(L"画像ファイル", 0, 0, 9);
    object->effects.front()->items[2]->setFilePath(L"/old/place/media/a.png");
    edit().project.setPath(L"/old/place/p.vmp2");
    const std::string folder = TestKit::tempDir() + "/moved";
    System::File::createDirectory(wide(folder).c_str());
    edit().project.saveProjectFile(wide(folder + "/p.vmp2").c_str());

    bool lockFree = false;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        boxes.push_back(box.text);
        lockFree = edit().projectLock.tryLockExclusive();
        if (lockFree)
            edit().projectLock.unlockExclusive();
        return Platform::Ui::BoxAnswer::Ok;
    });
    ASSERT_TRUE(edit().loadProject(wide(folder + "/p.vmp2"), false, true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(edit().project.path, wide(folder + "/p.vmp2"));
    const auto& loaded = scene().getLayer(0).objects.at(0);
    EXPECT_EQ(std::wstring(loaded->effects.front()->items[2]->getFilePath()), wide(folder + "/media/a.png"));
}

TEST_F(EditServiceTest, TheLastProjectOnTheCommandLineIsOpened)
{
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {{L"velmora2", L"a.vmp2", L"-x", L"b.VMP2"}, L"b.VMP2"},
        {{L"velmora2", L"/home/u/c.vmp2", L"--flag.vmp2"}, L"/home/u/c.vmp2"},
        {{L"velmora2", L"%AppData%/r.vmp2"}, L"%AppData%/r.vmp2"},
        {{L"velmora2", L"x.vmp", L"y.vmp2.bak", L""}, L""},
        {{L"only.vmp2"}, L""}, // the program's own name
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edit::EditService::processCommandLine(c.arguments), c.expected);
    // The test program's own arguments name no project.
    EXPECT_EQ(Edit::EditService::processCommandLine(), L"");
}

TEST_F(EditServiceTest, AResumeLoadKeepsTheStoredPathAndTheResumeFileIsNeverTheProject)
{
    createRecorded(0, 0, 9);
    edit().project.setPath(L"/stored/work.vmp2");
    edit().editResume = 1;
    edit().shutdown();
    const std::wstring resume = System::FileName::expand(L"%AppData%/resume.vmp2");
    ASSERT_TRUE(System::File::exists(resume.c_str()));

    edit().clearProject();
    edit().projectHistory.addFile(L"/older.vmp2");
    edit().historyFileMax = 1;
    scenesChanged.clear();
    edit().startup();
    EXPECT_EQ(edit().project.path, L"/stored/work.vmp2");
    EXPECT_EQ(placedObjects(), 1u);
    EXPECT_EQ(edit().projectHistory.files, std::list<std::wstring>{L"/stored/work.vmp2"});

    // Without resume, start-up announces the empty scene.
    edit().editResume = 0;
    edit().clearProject();
    scenesChanged.clear();
    edit().startup();
    EXPECT_EQ(placedObjects(), 0u);
    EXPECT_EQ(scenesChanged, std::vector<int>{0});
}

// What a project read with losses could not read stays in a file, whatever
// road it takes: the resume file written at exit leaves the file it was read
// from as it was, the next start from the resume file says so and asks before
// a save over that file; a resume file or a backup read with losses is the
// same (the resume file is kept beside itself before the exit writes it).
TEST_F(EditServiceTest, AProjectReadWithLossesIsKeptThroughTheResumeFileAndItsBackups)
{
    const std::string folder = TestKit::tempDir() + "/lossy_resume";
    TestKit::runCommand("rm -rf '" + folder + "'");
    System::File::createDirectory(wide(folder).c_str());
    const std::string file = folder + "/作品.vmp2";
    std::string text = "[project]\r\nfile=" + file + "\r\n[scene.0]\r\nscene=0\r\nvideo.width=64\r\n"
                       "video.height=48\r\nvideo.rate=30\r\nvideo.scale=1\r\n";
    for (int m = 0; m < 3; ++m)
        text += "[" + std::to_string(m) + "]\r\nlayer=" + std::to_string(m) + "\r\nframe=" +
                (m == 1 ? "0,5,3,9" : "0,9") + "\r\n[" + std::to_string(m) + ".0]\r\neffect.name=画像ファイル\r\n";
    const std::wstring resume = System::FileName::expand(L"%AppData%/resume.vmp2");
    const std::wstring named = System::FileName::expand(L"%AppData%/resume_losses.txt");
    const std::string appData = System::wideToUtf8(resume.substr(0, resume.rfind(L'/')));
    auto keptResumes = [&] {
        std::vector<std::string> kept;
        for (const std::string& name : TestKit::listFolder(appData))
            if (name.starts_with("resume_") && name.ends_with(".vmp2"))
                kept.push_back(appData + "/" + name);
        return kept;
    };
    for (const std::string& kept : keptResumes())
        System::File::remove(wide(kept).c_str());
    int questions = 0;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        boxes.push_back(box.text);
        if (box.buttons != Platform::Ui::BoxButtons::YesNoCancel)
            return Platform::Ui::BoxAnswer::Ok;
        ++questions;
        return Platform::Ui::BoxAnswer::Cancel;
    });
    // The boxes posted so far are shown, then forgotten.
    auto pump = [] { Platform::Ui::processMessagesUntil([] { return false; }, 100); };
    auto forget = [&] {
        pump();
        boxes.clear();
    };
    edit().editResume = 1;
    const std::wstring told = L"前回のプロジェクトは一部を読み込めずに開かれたものです。次のファイルは元のまま残しています\n\n";

    // Opened from its file: the exit writes the resume file, not the file.
    TestKit::writeFile(file, text);
    ASSERT_TRUE(edit().loadProject(wide(file), false, true));
    ASSERT_EQ(placedObjects(), 2u);
    edit().shutdown();
    EXPECT_EQ(TestKit::readFile(file), text);
    ASSERT_TRUE(System::File::exists(resume.c_str()));
    // The next start opens the resume file, says so, and a save over the file asks.
    edit().clearProject();
    forget();
    edit().startup();
    EXPECT_EQ(placedObjects(), 2u);
    EXPECT_EQ(edit().project.path, wide(file));
    // The box saying so, among those the start posts.
    auto toldBox = [&] {
        std::wstring found;
        Platform::Ui::processMessagesUntil([&] {
            for (const std::wstring& box : boxes)
                if (box.starts_with(told))
                    found = box;
            return !found.empty();
        }, 5000);
        return found;
    };
    EXPECT_EQ(toldBox(), told + wide(file));
    EXPECT_FALSE(edit().overwriteSaveProject());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(TestKit::readFile(file), text) << "the file was written over";
    // And again at the start after it.
    edit().shutdown();
    edit().clearProject();
    edit().startup();
    EXPECT_FALSE(edit().overwriteSaveProject());
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(TestKit::readFile(file), text);

    // A resume file read with losses is kept beside itself before the exit writes it.
    TestKit::writeFile(System::wideToUtf8(resume), text);
    System::File::remove(named.c_str());
    edit().clearProject();
    forget();
    edit().startup();
    EXPECT_EQ(placedObjects(), 2u);
    EXPECT_FALSE(edit().overwriteSaveProject()) << "the project's own file is asked about too";
    EXPECT_EQ(questions, 3);
    edit().shutdown();
    const std::vector<std::string> kept = keptResumes();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(TestKit::readFile(kept[0]), text);
    edit().clearProject();
    forget();
    edit().startup();
    const std::wstring both = toldBox();
    EXPECT_NE(both.find(wide(kept[0])), std::wstring::npos) << System::wideToUtf8(both);
    EXPECT_NE(both.find(wide(file)), std::wstring::npos) << System::wideToUtf8(both);

    // A backup read with losses keeps the project's path: a save there asks.
    const std::string backup = folder + "/作品_20261215_120000.vmp2";
    TestKit::writeFile(backup, text);
    edit().clearProject();
    ASSERT_TRUE(edit().loadProject(wide(backup), false, false));
    EXPECT_EQ(edit().project.path, wide(file));
    EXPECT_FALSE(edit().overwriteSaveProject());
    EXPECT_EQ(questions, 4);
    EXPECT_EQ(TestKit::readFile(file), text);

    // Read whole, the exit names nothing: the next start is told nothing.
    TestKit::writeFile(file, text.substr(0, text.find("[1]")));
    edit().clearProject();
    ASSERT_TRUE(edit().loadProject(wide(file), false, true));
    edit().shutdown();
    EXPECT_FALSE(System::File::exists(named.c_str()));
    edit().clearProject();
    forget();
    edit().startup();
    pump();
    EXPECT_EQ(toldBox(), L"");
    edit().editResume = 0;
    System::File::remove(resume.c_str());
    System::File::remove(wide(kept[0]).c_str());
}

TEST_F(EditServiceTest, AnExceptionSavesItsBackupBeforeTheBoxAndThenDropsTheResumeFile)
{
    createRecorded(0, 0, 9);
    createRecorded(1, 10, 19);
    edit().editResume = 1;
    edit().shutdown();
    const std::wstring resume = System::FileName::expand(L"%AppData%/resume.vmp2");
    ASSERT_TRUE(System::File::exists(resume.c_str()));

    const std::wstring backupFolder = System::FileName::expand(L"%Backup%");
    size_t backupsWhenShown = 0;
    Platform::Ui::MessageBox shown;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        shown = box;
        backupsWhenShown = System::FileName::findFiles(backupFolder + L"/ExceptionBackup_*.vmp2", backupFolder.c_str()).size();
        return Platform::Ui::BoxAnswer::Ok;
    });
    TestKit::LogCapture log;
    edit().applicationException(std::runtime_error("out of order"));
    EXPECT_EQ(backupsWhenShown, 1u);
    EXPECT_EQ(shown.text, L"out of order\n\nプロジェクトをバックアップしてアプリケーションを終了します");
    EXPECT_EQ(shown.caption, Dialog::exceptionCaption());
    EXPECT_EQ(shown.icon, Platform::Ui::BoxIcon::Error);
    EXPECT_TRUE(log.contains(
        "ERROR|Dialog::showException|" +
        System::wideToUtf8(L"show exception dialog.\nout of order\n\nプロジェクトをバックアップしてアプリケーションを終了します")));
    EXPECT_FALSE(System::File::exists(resume.c_str()));
    edit().shutdown();
    EXPECT_FALSE(System::File::exists(resume.c_str())) << "no resume file after an exception";

    const auto backups = System::FileName::findFiles(backupFolder + L"/ExceptionBackup_*.vmp2", backupFolder.c_str());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(log.contains(info("Edit::EditService::applicationException", L"exception backup : " + backups[0].path)));
    edit().clearProject();
    ASSERT_TRUE(edit().loadProject(backups[0].path, false, true));
    EXPECT_EQ(placedObjects(), 2u);
}

TEST_F(EditServiceTest, WithoutABackupTheResumeFileStays)
{
    edit().editResume = 1;
    edit().shutdown();
    const std::wstring resume = System::FileName::expand(L"%AppData%/resume.vmp2");
    ASSERT_TRUE(System::File::exists(resume.c_str()));
    // A file where the backup folder should be: the backup cannot be written.
    const std::string backupFolder = System::wideToUtf8(System::FileName::expand(L"%Backup%"));
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + backupFolder + "'"), 0);
    TestKit::writeFile(backupFolder, "not a folder");
    answerBoxes(true);
    edit().applicationException(std::runtime_error("out of order"));
    EXPECT_EQ(boxes.size(), 1u) << "the user is told all the same";
    EXPECT_TRUE(System::File::exists(resume.c_str()));
}

TEST_F(EditServiceTest, TheCursorMovesByFramesOrSecondsWithinTheScene)
{
    scene().createObject(L"画像ファイル", 0, 0, 299);
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
    }
    struct Case {
        const wchar_t* amount;
        int direction;
        int expected;
    };
    const std::vector<Case> cases = {
        {L"5f", 1, 105},   {L"5f", -1, 95},  {L"1.5", 1, 145},         {L"2.5f", 1, 100}, {L"1000f", 1, 299},
        {L"20", -1, 0},    {L"0.05", 1, 102}, {L"99999999999f", 1, 100}, {L"-5f", 1, 100}, {L".5", 1, 100},
        {L"", 1, 100},     {L"5 f", 1, 100},
    };
    for (const Case& c : cases) {
        scene().cursorFrame = 100;
        edit().moveCursorFrame(c.amount, c.direction);
        EXPECT_EQ(scene().cursorFrame, c.expected) << System::wideToUtf8(c.amount) << " " << c.direction;
    }
    cursorMoves.clear();
    edit().setCursorFrame(400);
    edit().setCursorFrame(-3);
    EXPECT_EQ(cursorMoves, (std::vector<int>{299, 0}));
}

TEST_F(EditServiceTest, SelectingWatchesTheCtrlKeyAndAClickOnNothingClearsTheSelection)
{
    auto a = scene().createObject(L"画像ファイル", 0, 0, 9);
    auto locked = scene().createObject(L"画像ファイル", 1, 0, 9);
    scene().layers.at(1).layer->lock = true;
    // A control of a panel, watching keys through the window's router.
    System::ServiceReference<Window::WindowMouseService> router;
    Window::WindowMouseService& mouse = *Window::WindowMouseService::Get();
    Window::Rect panel{0, 0, 100, 100};
    Window::ControlContainer container(0, 0, 200, &panel, &panel);
    struct Control : Window::WindowControl {
        using WindowControl::WindowControl;
        void procPaint() override {}
    } control(container, 0, 0, 10, 10);

    edit().selectObject(&control, a, false);
    EXPECT_TRUE(a->selected);
    EXPECT_EQ(mouse.keyWatchTarget, &control);
    EXPECT_EQ(mouse.keyWatchKey, 17);
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_FALSE(edit().addSelectObject(a, true));
    EXPECT_TRUE(edit().addSelectObject(locked, true)) << "asked, though nothing is added";
    EXPECT_FALSE(locked->selected);
    EXPECT_EQ(scene().selection.objects.size(), 1u);

    Platform::Ui::setKeyDown(17, true);
    edit().clickClearSelectObject(&control);
    EXPECT_EQ(scene().selection.objects.size(), 1u);
    Platform::Ui::setKeyDown(17, false);
    mouse.pressTarget = &control; // a press is pending
    edit().clickClearSelectObject(&control);
    EXPECT_EQ(mouse.keyWatchKey, 0x10000);
    EXPECT_EQ(scene().selection.objects.size(), 1u);
    mouse.pressTarget = nullptr;
    selectionChanges = 0;
    edit().clickClearSelectObject(&control);
    EXPECT_TRUE(scene().selection.objects.empty());
    EXPECT_FALSE(a->selected);
    EXPECT_EQ(selectionChanges, 1);
}

TEST_F(EditServiceTest, FocusAndLayerNames)
{
    auto a = scene().createObject(L"画像ファイル", 0, 0, 9);
    int focusChanges = 0;
    events().focusObjectChanged.push_back([&](std::shared_ptr<Edit::Object>& o) { focusChanges += o == a; });
    edit().setFocusObject(a);
    edit().setFocusObject(a);
    EXPECT_EQ(focusChanges, 1);
    scene().layers.at(0).layer->name = L"背景";
    EXPECT_EQ(edit().getLayerName(0), L"背景");
    EXPECT_EQ(edit().getLayerName(6), L"Layer7");
}

TEST_F(EditServiceTest, TheEffectsHandlesReadTheEditSettingsAndEditThroughTheService)
{
    Effect::AnchorHost& host = Effect::AnchorHost::get();
    ASSERT_EQ(&host, edit().anchorHost);
    int edits = 0;
    events().editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });
    const bool visible = host.isVisibleClippingObject();
    TestKit::LogCapture log;
    host.toggleVisibleClippingObject();
    EXPECT_NE(host.isVisibleClippingObject(), visible);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(log.contains(std::string("INFO|Edit::EditCommand::setVisibleClippingObjectView|set visible clipping "
                                         "object enable=") +
                             (visible ? "0" : "1")));
    EXPECT_TRUE(history().steps.empty());

    scene().createObject(L"画像ファイル", 0, 0, 49);
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
    }
    host.setCursorFrame(30);
    EXPECT_EQ(scene().cursorFrame, 30);
    EXPECT_EQ(cursorMoves, std::vector<int>{30});
}

TEST_F(EditServiceTest, BothOwnersOfTheEditSectionKeepTheirKeys)
{
    edit().editResume = 1;
    edit().customMoveFrameA = L"12f";
    Effect::AnchorHost::get().edit.anchorObjectMoveSnap = 0;
    releaseServices();
    System::IniFile& ini = *System::Config::iniFile;
    Setting::SettingService::Get()->projectWidth = 800;
    Setting::SettingService::Get()->editSection.save(ini);
    const auto section = ini.getSection("Edit");
    EXPECT_EQ(section.section().size(), 35u);
    EXPECT_EQ(section.findValue("EditResume").text, "1");
    EXPECT_EQ(section.findValue("CustomMoveFrameA").text, "12f");
    EXPECT_EQ(section.findValue("AnchorObjectMoveSnap").text, "0");
    EXPECT_EQ(section.findValue("ProjectWidth").text, "800");
}

TEST_F(EditServiceTest, APasteIsOneUndoableEditWithGroupsOfItsOwn)
{
    auto a = scene().createObject(L"画像ファイル", 0, 0, 9);
    auto b = scene().createObject(L"画像ファイル", 1, 0, 9);
    auto group = std::make_shared<Edit::Group>();
    for (auto* o : {a.get(), b.get()}) {
        o->group = group;
        group->members.insert(o);
    }
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
    }
    Edit::ObjectList clipboard;
    Edit::pushObjectCopy(clipboard, *a);
    Edit::pushObjectCopy(clipboard, *b);
    const std::string before = projectText();
    int focusChanges = 0;
    events().focusObjectChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++focusChanges; });

    const Edit::ObjectList placed = edit().pasteObjectList(clipboard, 0, 0, true);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]->start, 10) << "moved past what the layers hold";
    ASSERT_NE(placed[0]->group, nullptr);
    EXPECT_NE(placed[0]->group, group);
    EXPECT_EQ(placed[0]->group, placed[1]->group);
    EXPECT_EQ(scene().focusObject, placed[0]);
    EXPECT_EQ(focusChanges, 1);
    ASSERT_EQ(history().steps.size(), 1u);
    const std::string after = projectText();

    ASSERT_TRUE(undo().undo());
    EXPECT_EQ(placed[0]->layer, -1);
    EXPECT_EQ(placed[0]->group, nullptr);
    EXPECT_EQ(scene().focusObject, nullptr);
    EXPECT_EQ(projectText(), before);
    ASSERT_TRUE(undo().redo());
    EXPECT_EQ(placed[1]->group, placed[0]->group);
    // The focus is not part of the step: once given back, the project is as pasted.
    edit().setFocusObject(placed[0]);
    EXPECT_EQ(projectText(), after);
}

TEST_F(EditServiceTest, TheBackgroundFigureFillsTheCurrentScene)
{
    answerScenes({L"", 320, 240, 30, 1, 44100});
    ASSERT_TRUE(edit().newScene());
    int width = 0;
    int height = 0;
    Resource::getSceneSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    edit().updateScene(0);
    Resource::getSceneSize(width, height);
    EXPECT_EQ(width, Setting::SettingService::Get()->projectWidth);
}
