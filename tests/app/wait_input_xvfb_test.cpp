// What a person does while the program waits for a frame that takes long:
// the real program on an X display of its own (Xvfb), its first frame held
// by a filter script that sleeps in a call (once, twelve seconds), while a
// person drags an object, presses Ctrl+S and drops files through the
// display's own drag and drop (pointer and keys from xdotool, files from a
// drag source program, as a file manager gives them). A box that comes
// meanwhile is looked at and answered Cancel.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using HangSteps::Deadline;
using HangSteps::Pointer;

// A figure on layer 0 (frames 0-59) whose filter script sleeps twelve seconds
// the first time it runs, then the objects given.
struct SlowFrameProgram {
    std::string home, data, project, marker;

    explicit SlowFrameProgram(const std::string& objects)
    {
        // Snapping off: the drag lands where the pointer ends.
        EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/waits"},
                                              "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n"));
        home = TestKit::tempDir();
        data = home + "/velmora2";
        project = home + "/slide.vmp2";
        marker = home + "/sleeping";
        TestKit::runCommand("mkdir -p '" + data + "/Script'");
        TestKit::writeFile(data + "/Script/sleep_once.anm2",
                           "local f = io.open('" + marker + "', 'r')\r\n"
                           "if f then f:close() else\r\n"
                           "  f = io.open('" + marker + "', 'w') f:close()\r\n"
                           "  os.execute('sleep 12')\r\nend\r\n");
        TestKit::writeFile(data + "/module.ini", "[sleep_once.anm2]\r\ntrust=1\r\n");
        TestKit::writeFile(project, HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n"
                                                           "[0.0]\r\neffect.name=図形\r\n"
                                                           "[0.1]\r\neffect.name=sleep_once\r\n"
                                                           "[0.2]\r\neffect.name=標準描画\r\n" +
                                                           objects));
    }
    bool sleeping() const { return ::access(marker.c_str(), F_OK) == 0; }
};

// The objects of the current scene as "layer start-end file" (main thread).
std::vector<std::string> placedObjects()
{
    std::vector<std::string> placed;
    const Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
    for (int layer = 0; layer < scene.usedLayerCount(); ++layer)
        for (const std::shared_ptr<Edit::Object>& object : scene.getLayer(layer).objects) {
            std::string file;
            for (const auto& effect : object->effects)
                for (const auto& item : effect->items)
                    if (const wchar_t* path = item->getFilePath(); path && *path)
                        file = System::wideToUtf8(path);
            placed.push_back(std::to_string(layer) + " " + std::to_string(object->start) + "-" +
                             std::to_string(object->end) + " " + file.substr(file.rfind('/') + 1));
        }
    return placed;
}

// The number of objects of the current scene, asked of the main thread from another.
int objectCount()
{
    auto count = std::make_shared<std::atomic<int>>(-1);
    Ui::postToMainThread([count] { *count = int(placedObjects().size()); });
    for (int i = 0; i < 50 && *count < 0; ++i)
        XvfbTest::sleepMs(100);
    return *count;
}

// The screen point of a layer's row at a frame.
void screenPoint(int layer, int frame, int& x, int& y)
{
    ProgramTest::layerPoint(layer, frame, x, y);
    Window::WindowService::Get()->surface->clientToScreen(x, y);
}

// The main window's id on the display (its title is the project's file name).
std::string mainWindow()
{
    const std::vector<std::string> ids = XvfbTest::programWindows(::getpid(), "^slide[.]vmp2$");
    return ids.empty() ? "" : ids.front();
}

// The boxes of this process: the first is kept open until `keepFirst` is
// false (the person works in the window meanwhile), looked at and answered
// Cancel (its default); every later one is answered Cancel at once.
struct BoxAnswers {
    std::atomic<bool> keepFirst{true};
    HangSteps::Person person{[this](int number, const std::string& box) {
        for (int i = 0; number == 0 && keepFirst && i < 600; ++i)
            XvfbTest::sleepMs(100);
        XvfbTest::sleepMs(300);
        XvfbTest::capture("waits/box_" + std::to_string(number));
        HangSteps::keysAt(box, "Return");
    }};
};

} // namespace

// A drag on the timeline and Ctrl+S while the edit of the drag waits for the
// frame (the drag's end and the key while the box that may come is up): the
// object lands where the pointer left it and the project file holds it there.
TEST(WaitsOnDisplay, ADragAndCtrlSMadeWhileAnEditWaitsAreApplied)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    SlowFrameProgram program("[1]\r\nlayer=2\r\nscene=0\r\nframe=30,59\r\n[1.0]\r\neffect.name=図形\r\n"
                             "[1.1]\r\neffect.name=標準描画\r\n");
    Deadline deadline(240);
    std::vector<std::string> placed;
    bool modified = true;
    std::thread person;
    App::setStartedHook([&] {
        ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
        ASSERT_TRUE(Ui::TestInput::activate());
        int x0, y0, x1, y1;
        screenPoint(2, 40, x0, y0);
        screenPoint(2, 80, x1, y1);
        person = std::thread([&, x0, y0, x1, y1] {
            BoxAnswers boxes;
            Pointer pointer;
            deadline.step = "the frame's script";
            for (int i = 0; i < 600 && !program.sleeping(); ++i)
                XvfbTest::sleepMs(100);
            deadline.step = "the drag";
            pointer.press(x0, y0);
            pointer.moveTo(x0 + (x1 - x0) / 2, y0);
            // The rest of the drag while the box is up, when one comes.
            for (int i = 0; i < 80 && boxes.person.boxes() == 0; ++i)
                XvfbTest::sleepMs(100);
            pointer.moveTo(x1, y1);
            pointer.release(x1, y1);
            HangSteps::keysAt(mainWindow(), "ctrl+s");
            XvfbTest::sleepMs(300);
            boxes.keepFirst = false;
            deadline.step = "the save";
            for (int i = 0; i < 900 && TestKit::readFile(program.project).find("frame=70,99") == std::string::npos; ++i)
                XvfbTest::sleepMs(100);
            XvfbTest::capture("waits/dragged_and_saved");
            Ui::postToMainThread([&] {
                placed = placedObjects();
                modified = Undo::UndoService::Get()->modified;
                Undo::UndoService::Get()->modified = false;
                Window::WindowService::Get()->surface->requestClose();
            });
        });
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    person.join();
    EXPECT_NE(std::find(placed.begin(), placed.end(), "2 70-99 "), placed.end()) << ::testing::PrintToString(placed);
    EXPECT_FALSE(modified) << "Ctrl+S saved the drag";
    EXPECT_NE(TestKit::readFile(program.project).find("frame=70,99"), std::string::npos)
        << TestKit::readFile(program.project) << XvfbTest::programLog(program.data);
}

namespace {

// A drag source program of the display (a file manager's part), its output
// in a file: it tells when the window under the pointer takes the files.
struct DragSource {
    std::string out;
    int pid = 0;
    int x, y;

    DragSource(const std::string& name, int x, int y, const std::vector<std::string>& files) : x(x), y(y)
    {
        out = TestKit::tempDir() + "/" + name + ".out";
        std::string command = "'" + TestKit::binDir() + "/velmora2-drag-source' " + std::to_string(x) + " " +
                              std::to_string(y);
        for (const std::string& file : files)
            command += " '" + file + "'";
        std::string started;
        TestKit::runCommand(command + " > '" + out + "' 2>&1 & echo $!", &started);
        pid = std::atoi(started.c_str());
        for (int i = 0; i < 200 && TestKit::readFile(out).find("shown") == std::string::npos; ++i)
            XvfbTest::sleepMs(100);
    }
    ~DragSource()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    bool said(const char* word) const { return TestKit::readFile(out).find(word) != std::string::npos; }
    // Drags the files from the source's window to the screen point and lets
    // go once the window there shows that it takes them (as a person
    // watches the pointer), within about twenty seconds.
    bool dropAt(Pointer& pointer, int toX, int toY)
    {
        pointer.press(x + 40, y + 30);
        for (int i = 0; i < 100 && !said("dragging"); ++i)
            XvfbTest::sleepMs(50);
        pointer.moveTo(toX, toY, 6);
        for (int i = 0; i < 200 && !said("taken"); ++i) {
            pointer.moveTo(toX + (i % 2 ? 1 : -1), toY, 1); // a hand never quite rests
            XvfbTest::sleepMs(100);
        }
        pointer.release(toX, toY);
        for (int i = 0; i < 100 && !said("dropped"); ++i)
            XvfbTest::sleepMs(50);
        return said("dropped 1");
    }
};

} // namespace

// Five files dropped on the timeline while the frame is drawn, then two more
// dropped while the first five are being placed: every file is placed once,
// where its drop put it, and no file is refused.
TEST(WaitsOnDisplay, ADropMadeWhileAFrameIsDrawnPlacesEveryFileOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    SlowFrameProgram program("");
    std::vector<std::string> media;
    for (const char* name : {"photo1", "photo2", "music", "photo3", "photo4", "photo5", "photo6"}) {
        const std::string path = program.home + "/" + name + (name[0] == 'm' ? ".wav" : ".jpg");
        ASSERT_EQ(TestKit::runCommand(name[0] == 'm' ? "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 95 sine 440 vol 0.3"
                                                      : "convert -size 64x48 plasma:fractal '" + path + "'"),
                  0);
        media.push_back(path);
    }
    Deadline deadline(300);
    std::vector<std::string> placed;
    std::thread person;
    App::setStartedHook([&] {
        ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
        ASSERT_TRUE(Ui::TestInput::activate());
        int x1, y1, x2, y2;
        screenPoint(1, 90, x1, y1);
        screenPoint(6, 90, x2, y2);
        person = std::thread([&, x1, y1, x2, y2] {
            BoxAnswers boxes;
            boxes.keepFirst = false;
            Pointer pointer;
            DragSource first("first", 1520, 880, {media[0], media[1], media[2], media[3], media[4]});
            DragSource second("second", 1520, 780, {media[5], media[6]});
            deadline.step = "the frame's script";
            for (int i = 0; i < 600 && !program.sleeping(); ++i)
                XvfbTest::sleepMs(100);
            deadline.step = "the first drop";
            EXPECT_TRUE(first.dropAt(pointer, x1, y1)) << TestKit::readFile(first.out);
            // The second while the first waits for the frame to place its files.
            XvfbTest::sleepMs(1500);
            deadline.step = "the second drop";
            EXPECT_TRUE(second.dropAt(pointer, x2, y2)) << TestKit::readFile(second.out);
            deadline.step = "the placing";
            for (int i = 0; i < 600 && objectCount() < 8; ++i)
                XvfbTest::sleepMs(100);
            XvfbTest::capture("waits/dropped");
            Ui::postToMainThread([&] {
                placed = placedObjects();
                Undo::UndoService::Get()->modified = false;
                Window::WindowService::Get()->surface->requestClose();
            });
        });
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    person.join();
    const std::string log = XvfbTest::programLog(program.data);
    auto at = [&](int layer, const char* file) {
        for (const std::string& p : placed)
            if (p.rfind(std::to_string(layer) + " 90-", 0) == 0 && p.size() > strlen(file) &&
                p.compare(p.size() - strlen(file), strlen(file), file) == 0)
                return true;
        return false;
    };
    EXPECT_EQ(placed.size(), 8u) << ::testing::PrintToString(placed);
    EXPECT_TRUE(at(1, "photo1.jpg") && at(2, "photo2.jpg") && at(3, "music.wav") && at(4, "photo3.jpg") &&
                at(5, "photo4.jpg") && at(6, "photo5.jpg") && at(7, "photo6.jpg"))
        << ::testing::PrintToString(placed);
    EXPECT_NE(std::find(placed.begin(), placed.end(), "3 90-2939 music.wav"), placed.end()) << "95 s at 30 fps";
    EXPECT_EQ(log.find("show error dialog"), std::string::npos) << log;
}
