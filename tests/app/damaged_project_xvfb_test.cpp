// Damaged and foreign project files opened through the program's own roads
// on an X display of its own (Xvfb): Ctrl+O for a table of files, and the
// command line of the program started as a person starts it. Each file opens
// with every object that can be read and one box naming what could not be,
// or is refused with a box naming it; Ctrl+S never writes fewer objects over
// the file than it held without asking. The loss box and the question of the
// command-line run are kept as screenshots in the artefacts. Other roads: a
// project dropped on the preview or opened from the recent list, an alias
// dropped on the timeline.
#include "app/entry.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/project.h"
#include "project/model/scene.h"
#include "tests/app/layer_point.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;
using TestKit::crOnly;
using TestKit::replacing;
using TestKit::utf16;

// Eleven objects over three layers of one 320 x 180 scene, each a figure;
// `change` edits the text (LF line ends) before CRLF is put in.
std::string elevenObjects(const std::function<void(std::string&)>& change = nullptr)
{
    std::string text = "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=320\nvideo.height=180\nvideo.rate=30\n"
                       "video.scale=1\naudio.rate=44100\n";
    for (int m = 0; m < 11; ++m)
        text += "[" + std::to_string(m) + "]\nlayer=" + std::to_string(m % 3) + "\nframe=" + std::to_string(100 * m) +
                "," + std::to_string(100 * m + 59) + "\n[" + std::to_string(m) + ".0]\neffect.name=図形\n[" +
                std::to_string(m) + ".1]\neffect.name=標準描画\n";
    if (change)
        change(text);
    return TestKit::crlf(text);
}

struct Case {
    const char* what;
    std::string text;
    int objects;       // read; -1: refused
    std::wstring told; // what the box says after its heading, in part
    // What the box's heading says was lost: objects; values only (every
    // scene and object read, values not as written); scenes.
    enum Lost { Objects, Values, Scenes } lost = Objects;
};

// Each reason is in the user's language: the Japanese table, and the English one.
std::vector<Case> cases(bool english = false)
{
    auto say = [english](const wchar_t* japanese, const wchar_t* inEnglish) { return english ? inEnglish : japanese; };
    return {
        {"a damaged object line", elevenObjects(replacing("[5]", "[5")), 10,
         say(L"[5.1] : オブジェクトのセクションがありません\n45 行目 : 読み込めない行です",
             L"[5.1] : Its object section is missing\nLine 45 : A line that cannot be read")},
        {"a NUL in a key", elevenObjects(replacing("[3]\nlayer", std::string("[3]\nla\0yer", 10))), 10,
         say(L"[3] : 必要な値がありません", L"[3] : A required value is missing")},
        {"mid-points out of order", elevenObjects(replacing("frame=200,259", "frame=200,230,220,259")), 10,
         say(L"[2] : 中間点の順序が正しくありません", L"[2] : The mid-points are out of order")},
        {"CR line ends alone", crOnly(elevenObjects()), 11, L""},
        {"the second half with CR alone", TestKit::crTail(elevenObjects(), "[5]"), 11, L""},
        {"a key with a space before =", elevenObjects(replacing("[3.1]\neffect.name=標準描画\n",
                                                                "[3.1]\neffect.name=標準描画\nX =30.0\n")),
         11, say(L"[3.1] \"X \" (38 行目) : 不明なキーです", L"[3.1] \"X \" (Line 38) : An unknown key"), Case::Values},
        {"a key with a NUL before =",
         elevenObjects(replacing("[3.1]\neffect.name=標準描画\n",
                                 std::string("[3.1]\neffect.name=標準描画\nX") + '\0' + "=30.0\n")),
         11, say(L"[3.1] \"X\\x00\" (38 行目) : 不明なキーです", L"[3.1] \"X\\x00\" (Line 38) : An unknown key"),
         Case::Values},
        {"a scene section twice",
         elevenObjects(replacing("[0]\n", "[scene.1]\nscene=0\nname=Other\nvideo.width=640\nvideo.height=360\n"
                                         "video.rate=60\nvideo.scale=1\n[0]\n")),
         11, say(L"[scene.1] : 同じシーンのセクションが前にあります", L"[scene.1] : A section of the same scene comes before it"),
         Case::Scenes},
        {"an object section twice", elevenObjects([](std::string& text) { text += "[3]\ngroup=1\n"; }), 11,
         say(L"87 行目 : 重複したセクションです", L"Line 87 : A section given twice")},
        {"UTF-16", utf16(elevenObjects(), true), 11, L""},
        // Values past their bounds or not as the reader takes them cost only
        // themselves, each named.
        {"a sound rate past its bound and a number with letters after it",
         elevenObjects([](std::string& text) {
             replacing("audio.rate=44100", "audio.rate=960000")(text);
             replacing("[3.1]\neffect.name=標準描画\n", "[3.1]\neffect.name=標準描画\nX=12abc\n")(text);
         }),
         11,
         say(L"[scene.0] \"audio.rate\" (9 行目) : シーンの設定が正しくありません（書かれた値「960000」→ 読み込んだ値「768000」）\n"
             L"[3] X : 値の形式が正しくありません（書かれた値「12abc」→ 読み込んだ値「12.00」）",
             L"[scene.0] \"audio.rate\" (Line 9) : A scene setting is not valid (written \"960000\", read as \"768000\")\n"
             L"[3] X : A value is not in a valid form (written \"12abc\", read as \"12.00\")"),
         Case::Values},
        // A project of more scenes than one holds keeps the first ones; the
        // object that shows the scene left out is named.
        {"10,001 scenes and an object showing the last",
         elevenObjects([](std::string& text) {
             for (int k = 1; k <= 10000; ++k)
                 text += "[scene." + std::to_string(k) + "]\nscene=" + std::to_string(k) +
                         "\nvideo.width=320\nvideo.height=180\nvideo.rate=30\nvideo.scale=1\n";
             text += "[11]\nlayer=3\nframe=0,59\n[11.0]\neffect.name=シーン\nシーン=10000\n[11.1]\neffect.name=標準描画\n";
         }),
         12,
         say(L"[scene.10000] : シーンが多すぎます\n[11] シーン : ファイルにないシーンを指しています",
             L"[scene.10000] : Too many scenes\n[11] Scene : It names a scene the file does not hold"),
         Case::Scenes},
        {"no project", "just some text\r\n", -1,
         say(L" : シーンのセクションがありません", L" : It holds no scene section")},
    };
}

int placedObjects()
{
    int count = 0;
    for (const auto& scene : Edit::EditService::Get()->project.getSceneList())
        scene->layers.forEach([&](int, const Edit::LayerObjectList& list) { count += int(list.objects.size()); });
    return count;
}

struct Seen {
    std::vector<std::wstring> boxes;     // every box's text
    std::vector<std::wstring> questions; // the Yes/No/Cancel boxes among them
    std::vector<std::string> failures;
    std::string folder;
    std::string opening; // the file the open dialog is to choose
    std::vector<int> objects;
    std::vector<int> savedObjects; // what the file holds after Ctrl+S
    bool leaving = false;
    bool english = false; // the program speaks English
};

// A file's objects as a fresh read finds them; -1 when it is refused.
int objectsInFile(const std::string& file)
{
    Edit::Project project;
    try {
        project.loadProjectFile(System::utf8ToWide(file).c_str());
    } catch (const std::exception&) {
        return -1;
    }
    int count = 0;
    for (const auto& scene : project.getSceneList())
        scene->layers.forEach([&](int, const Edit::LayerObjectList& list) { count += int(list.objects.size()); });
    return count;
}

class OpenSteps : public ProgramTest::ProgramSteps {
public:
    explicit OpenSteps(Seen& seen) : ProgramSteps(seen.leaving), seen_(seen) {}

private:
    void driveDialog(Ui::DialogHandle d) override
    {
        if (Ui::dialogName(d) == "OpenFileDialog") {
            ProgramTest::acceptFile(d, seen_.opening);
        } else {
            // The save dialog of a refused file's empty project: a person cancels it.
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        const std::vector<Case> table = cases(seen_.english);
        for (size_t i = 0; i < table.size(); ++i) {
            const Case& c = table[i];
            seen_.opening = seen_.folder + "/" + std::to_string(i) + ".vmp2";
            TestKit::writeFile(seen_.opening, c.text);
            const size_t boxes = seen_.boxes.size();
            Input::activate();
            Input::keyClick('O', Input::Control);
            const bool noBox = c.told.empty();
            if (!waitFor([&] {
                    return (noBox || seen_.boxes.size() > boxes) &&
                           (c.objects < 0 ? seen_.boxes.size() > boxes : placedObjects() == c.objects);
                }, 10000))
                seen_.failures.push_back(std::string(c.what) + ": did not open as expected");
            Input::wait(300); // a box that comes late is counted too
            seen_.objects.push_back(c.objects < 0 && Edit::EditService::Get()->project.path.empty() ? -1
                                                                                                    : placedObjects());
            Input::keyClick('S', Input::Control);
            Input::wait(300);
            seen_.savedObjects.push_back(objectsInFile(seen_.opening));
        }
    }

    Seen& seen_;
};

} // namespace

// Ctrl+O for each file of the table, in the user's language.
void openEachFile(bool english)
{
    Seen seen;
    seen.english = english;
    seen.folder = TestKit::tempDir() + "/damaged";
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + seen.folder + "' && mkdir -p '" + seen.folder + "'"), 0);
    // Every box is kept; the question before a save over a file read with
    // losses is answered Cancel, the others OK.
    const std::wstring question = english ? L"This project was opened without the parts it could not read"
                                          : L"一部を読み込めずに開かれました";
    const int status = ProgramTest::runProgram(OpenSteps(seen), [&](Ui::ModalPoint& point) {
        if (seen.leaving)
            return int(Ui::BoxAnswer::Ok);
        seen.boxes.push_back(point.text);
        if (point.text.find(question) != std::wstring::npos) {
            seen.questions.push_back(point.text);
            return int(Ui::BoxAnswer::Cancel);
        }
        return point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);
    for (const std::string& failure : seen.failures)
        ADD_FAILURE() << failure;

    std::string all;
    for (const std::wstring& box : seen.boxes)
        all += System::wideToUtf8(box) + "\n---\n";
    const std::vector<Case> table = cases(english);
    ASSERT_EQ(seen.objects.size(), table.size()) << all;
    int lossy = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        SCOPED_TRACE(c.what);
        const std::string file = seen.folder + "/" + std::to_string(i) + ".vmp2";
        EXPECT_EQ(seen.objects[i], c.objects);
        if (c.told.empty()) {
            // Read whole: no box, and the save writes every object back without asking.
            EXPECT_EQ(seen.savedObjects[i], 11);
            continue;
        }
        const std::wstring refused = english ? L"Failed to load the project" : L"プロジェクトの読み込みに失敗しました";
        const std::wstring lost = c.lost == Case::Values   ? english ? L"Some values could not be read as written"
                                                                        : L"一部の値を書かれたとおりに読み込めませんでした"
                                  : c.lost == Case::Scenes ? english ? L"Some scenes could not be loaded"
                                                                    : L"一部のシーンの読み込みに失敗しました"
                                  : english                ? L"Some objects could not be loaded"
                                                           : L"一部のオブジェクトの読み込みに失敗しました";
        const std::wstring heading = c.objects < 0 ? refused + L"\n\n" + System::utf8ToWide(file) : lost + L"\n\n";
        const bool named = std::any_of(seen.boxes.begin(), seen.boxes.end(), [&](const std::wstring& box) {
            return box.starts_with(heading) && box.find(c.told) != std::wstring::npos;
        });
        EXPECT_TRUE(named) << "no box names the loss\n" << all;
        // The file is as it was: refused, or the save over it asked and was cancelled.
        EXPECT_EQ(TestKit::readFile(file), c.text);
        lossy += c.objects >= 0;
    }
    EXPECT_EQ(int(seen.questions.size()), lossy) << all;
}

TEST(DamagedProject, EachFileOpensWithWhatCanBeReadAndASaveNeverDropsObjectsUnasked)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/damaged_project"}));
    openEachFile(false);
}

// The same in English: the headings and every reason under them.
TEST(DamagedProject, InEnglishEveryReasonIsEnglish)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("en_US.UTF-8", "en", {"/damaged_project"},
                                          "[Translate]\r\nLanguage=English\r\n"));
    openEachFile(true);
}

// The program started with a damaged project on its command line, as a file
// manager starts it: the loss box shows over the window, and Ctrl+S asks
// before the file is written; Escape leaves the file as it was.
TEST(DamagedProject, FromTheCommandLineTheLossIsToldAndTheSaveAsks)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string home = XvfbTest::freshProgramHome(
        "damaged_project", "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n"
                           "[Translate]\r\nLanguage=\r\n");
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + TestKit::artefactDir() + "/damaged_project'"), 0);
    const std::string project = home + "/作品.vmp2";
    const std::string text = elevenObjects(replacing("[5]", "[5"));
    TestKit::writeFile(project, text);
    const std::string out = home + "/out.txt";
    auto log = [&] { return XvfbTest::programLog(home + "/velmora2"); };
    XvfbTest::Running program{XvfbTest::startProgram(home, out, {project})};
    ASSERT_GT(program.pid, 0);

    // Boxes before the loss box (the software driver's warning) are answered with Enter.
    std::string box;
    for (int step = 0; step < 300 && !program.poll(); ++step) {
        box = XvfbTest::programWindowTitled(program.pid, "Velmora Tessel2");
        if (!box.empty() && log().find("一部のオブジェクトの読み込みに失敗しました") != std::string::npos)
            break;
        if (!box.empty())
            TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
        box.clear();
        XvfbTest::sleepMs(100);
    }
    ASSERT_FALSE(box.empty()) << "no loss box\n" << log() << TestKit::readFile(out);
    EXPECT_NE(log().find("[5.0] : オブジェクトのセクションがありません"), std::string::npos) << log();
    XvfbTest::sleepMs(500);
    XvfbTest::capture("damaged_project/loss_box");
    TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");

    // Ctrl+S on the main window (titled by the project's file name) asks first.
    std::string main;
    for (int step = 0; step < 100 && main.empty(); ++step) {
        main = XvfbTest::programWindowTitled(program.pid, "作品.vmp2");
        if (main.empty())
            XvfbTest::sleepMs(100);
    }
    ASSERT_FALSE(main.empty()) << "no main window";
    // A loss box still shown did not take its Return (a key sent as it was
    // shown, on a busy machine): it is pressed again, as a person would,
    // before Ctrl+S, which the box holds back.
    auto lossBoxShown = [&] {
        const std::vector<std::string> shown = XvfbTest::programWindows(program.pid);
        return std::find(shown.begin(), shown.end(), box) != shown.end();
    };
    std::string question;
    for (int step = 0; step < 100 * System::WatchLimits::BuildPace && question.empty(); ++step) {
        if (step % 20 == 0 && lossBoxShown())
            TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
        else if (step % 20 == 0)
            TestKit::runCommand("xdotool windowactivate --sync " + main + " 2>/dev/null; xdotool windowfocus --sync " +
                                main + " key ctrl+s 2>/dev/null");
        XvfbTest::sleepMs(100);
        if (log().find("asked before saving over") != std::string::npos)
            question = XvfbTest::programWindowTitled(program.pid, "Velmora Tessel2");
    }
    ASSERT_FALSE(question.empty()) << "Ctrl+S did not ask\n" << log();
    XvfbTest::sleepMs(500);
    XvfbTest::capture("damaged_project/save_question");
    TestKit::runCommand("xdotool windowfocus --sync " + question + " key Escape 2>/dev/null");
    XvfbTest::sleepMs(500);
    EXPECT_EQ(TestKit::readFile(project), text) << "the file was written over";
    EXPECT_EQ(log().find("save project file"), std::string::npos) << "a save ran";

    ASSERT_TRUE(program.terminate()) << "SIGTERM did not end the program";
    EXPECT_EQ(TestKit::readFile(project), text);
}

// A file of more scenes than a project holds, with an object that shows the
// scene left out and a value brought into its bound, given on the command
// line in each language: the box's heading says scenes were lost, and each
// line names its item and reason in the interface's language. The box is kept
// as a screenshot in each language.
TEST(DamagedProject, TheBoxOfScenesLeftOutSaysSoInTheInterfacesLanguage)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string text = elevenObjects([](std::string& text) {
        replacing("[3.1]\neffect.name=標準描画\n", "[3.1]\neffect.name=標準描画\n拡大率=-5\n")(text);
        for (int k = 1; k <= 10000; ++k)
            text += "[scene." + std::to_string(k) + "]\nscene=" + std::to_string(k) +
                    "\nvideo.width=320\nvideo.height=180\nvideo.rate=30\nvideo.scale=1\n";
        text += "[11]\nlayer=3\nframe=0,59\n[11.0]\neffect.name=シーン\nシーン=10000\n[11.1]\neffect.name=標準描画\n";
    });
    for (const std::string& folder : {TestKit::artefactDir(), TestKit::tempDir()})
        ASSERT_EQ(TestKit::runCommand("mkdir -p '" + folder + "/damaged_project'"), 0);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        const std::string name = english ? "scenes_box_en" : "scenes_box_ja";
        const std::string home = XvfbTest::freshProgramHome(
            name, "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Translate]\r\nLanguage=" +
                      std::string(english ? "English" : "") + "\r\n");
        ASSERT_FALSE(home.empty());
        const std::string project = home + "/scenes.vmp2";
        TestKit::writeFile(project, text);
        auto log = [&] { return XvfbTest::programLog(home + "/velmora2"); };
        XvfbTest::Running program{XvfbTest::startProgram(home, home + "/out.txt", {project})};
        ASSERT_GT(program.pid, 0);
        const std::string heading = english ? "Some scenes could not be loaded" : "一部のシーンの読み込みに失敗しました";
        std::string box;
        for (int step = 0; step < 300 && !program.poll(); ++step) {
            box = XvfbTest::programWindowTitled(program.pid, "Velmora Tessel2");
            if (!box.empty() && log().find(heading) != std::string::npos)
                break;
            if (!box.empty())
                TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            box.clear();
            XvfbTest::sleepMs(100);
        }
        ASSERT_FALSE(box.empty()) << "no loss box\n" << log();
        for (const char* line :
             {english ? "[scene.10000] : Too many scenes" : "[scene.10000] : シーンが多すぎます",
              english ? "[11] Scene : It names a scene the file does not hold" : "[11] シーン : ファイルにないシーンを指しています",
              english ? "[3] Zoom : A value that cannot be read as written (written \"-5\", read as \"0.000\")"
                      : "[3] 拡大率 : 書かれたとおりには読めない値です（書かれた値「-5」→ 読み込んだ値「0.000」）"})
            EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
        XvfbTest::sleepMs(500);
        XvfbTest::capture("damaged_project/" + name);
        TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
        XvfbTest::sleepMs(300);
        ASSERT_TRUE(program.terminate()) << "SIGTERM did not end the program";
    }
}

namespace {

// Runs the item of the menu or its sub-menus whose text ends with the
// text (a numbered entry of a list: "&2 /path").
bool runItemEndingWith(const Window::BaseMenu& menu, const std::wstring& end)
{
    for (int i = 0; i < menu.itemCount(); ++i) {
        const Platform::Ui::MenuEntry entry = menu.item(i);
        if (entry.subMenu) {
            if (runItemEndingWith(menu.subMenu(i), end))
                return true;
        } else if (entry.text.ends_with(end)) {
            return const_cast<Window::BaseMenu&>(menu).runItem(i);
        }
    }
    return false;
}

struct OtherRoads {
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> questions;
    std::vector<std::string> failures;
    std::string damaged, whole, alias;
    std::vector<int> objects; // after the drop on the preview, after the recent list
    bool leaving = false;

    // Runs the step until a box comes that begins with the heading (its
    // text, else empty).
    std::wstring boxAfter(const std::function<void()>& step, const std::wstring& heading)
    {
        const size_t before = boxes.size();
        step();
        std::wstring found;
        waitFor([&] {
            for (size_t i = before; i < boxes.size(); ++i)
                if (boxes[i].starts_with(heading))
                    found = boxes[i];
            return !found.empty();
        }, 10000);
        return found;
    }
    // Ctrl+S; whether the question came (it is answered Cancel).
    bool saveAsks()
    {
        const size_t asked = questions.size();
        Input::activate();
        Input::keyClick('S', Input::Control);
        return waitFor([&] { return questions.size() > asked; }, 5000);
    }

    void steps()
    {
        ASSERT_TRUE(Input::activate());
        Input::wait(300);
        const std::wstring lost = L"一部のオブジェクトの読み込みに失敗しました\n\n";
        const std::wstring reason = L"[5.1] : オブジェクトのセクションがありません";
        // 1. The damaged project dropped on the preview.
        const Window::Rect& video = Component::PreviewEditComponent::Get()->picture.video.rect;
        const int px = video.x + video.width / 2, py = video.y + video.height / 2;
        const std::wstring dropped = boxAfter(
            [&] {
                Input::dragFiles({System::utf8ToWide(damaged)}, px, py);
                if (!Input::dropFiles({System::utf8ToWide(damaged)}, px, py))
                    failures.push_back("the drop on the preview was refused");
            },
            lost);
        objects.push_back(placedObjects());
        if (dropped.find(reason) == std::wstring::npos)
            failures.push_back("dropped on the preview: no loss box naming [5.1]");
        if (!saveAsks())
            failures.push_back("dropped on the preview: Ctrl+S did not ask");

        // 2. A whole project dropped, then the damaged one again from the recent list.
        Input::dropFiles({System::utf8ToWide(whole)}, px, py);
        waitFor([&] { return placedObjects() == 11; }, 10000);
        Window::WindowService& window = *Window::WindowService::Get();
        window.initMenuPopup();
        const std::wstring recent = boxAfter(
            [&] {
                if (!runItemEndingWith(*window.menus[0], L" " + System::utf8ToWide(damaged)))
                    failures.push_back("the damaged project is not in the recent list");
            },
            lost);
        objects.push_back(placedObjects());
        if (recent.find(reason) == std::wstring::npos)
            failures.push_back("from the recent list: no loss box naming [5.1]");
        if (!saveAsks())
            failures.push_back("from the recent list: Ctrl+S did not ask");

        // 3. An alias that cannot be placed, dropped on the timeline.
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        const std::wstring refused = boxAfter(
            [&] {
                Input::dragFiles({System::utf8ToWide(alias)}, x, y);
                Input::dropFiles({System::utf8ToWide(alias)}, x, y);
            },
            L"エイリアスの読み込みに失敗しました");
        if (refused != L"エイリアスの読み込みに失敗しました\n\n" + System::utf8ToWide(alias) + L" : フレーム番号が足りません")
            failures.push_back("the alias's box: " + System::wideToUtf8(refused));
    }
};

} // namespace

// Other roads a project or an alias comes in by: a project dropped on the
// preview and opened again from the recent list opens with its loss box and
// a save over it asks; an alias that cannot be placed, dropped on the
// timeline, is refused with a box naming it and why.
TEST(DamagedProject, DroppedOrFromTheRecentListTheLossIsToldAndARefusedAliasIsNamed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/damaged_project"}));
    OtherRoads roads;
    const std::string folder = TestKit::tempDir() + "/roads";
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'"), 0);
    roads.damaged = folder + "/damaged.vmp2";
    roads.whole = folder + "/whole.vmp2";
    roads.alias = folder + "/short.object";
    const std::string damagedText = elevenObjects(replacing("[5]", "[5"));
    TestKit::writeFile(roads.damaged, damagedText);
    TestKit::writeFile(roads.whole, elevenObjects());
    TestKit::writeFile(roads.alias, "[0]\r\nlayer=0\r\nframe=9\r\n[0.0]\r\neffect.name=図形\r\n");
    const auto started = [&] {
        ProgramTest::runThenClose([](Ui::DialogHandle d) { Drive::keyToDialog(d, Ui::Key::Escape); },
                                  [&] { roads.steps(); }, roads.leaving);
    };
    const int status = ProgramTest::runProgram(started, [&](Ui::ModalPoint& point) {
        if (roads.leaving)
            return int(Ui::BoxAnswer::Ok);
        roads.boxes.push_back(point.text);
        if (point.text.find(L"一部を読み込めずに開かれました") != std::wstring::npos) {
            roads.questions.push_back(point.text);
            return int(Ui::BoxAnswer::Cancel);
        }
        return point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);
    std::string all;
    for (const std::wstring& box : roads.boxes)
        all += System::wideToUtf8(box) + "\n---\n";
    for (const std::string& failure : roads.failures)
        ADD_FAILURE() << failure << "\n" << all;
    EXPECT_EQ(roads.objects, (std::vector<int>{10, 10}));
    EXPECT_EQ(TestKit::readFile(roads.damaged), damagedText) << "the file was written over";
}
