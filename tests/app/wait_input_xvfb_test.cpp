// What a person does while the program waits for a frame that takes long:
// the real program on an X display of its own (Xvfb), a frame held by a
// movie whose plug-in module takes ten seconds to open it, while a person
// drags an object, presses Ctrl+S and drops files through the display's own
// drag and drop (pointer and keys from xdotool, files from a drag source
// program, as a file manager gives them); the preview and the footer
// meanwhile. A box that comes is looked at and answered Cancel.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "tests/app/slow_frame.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/window_footer.h"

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
using HangSteps::DragSource;
using HangSteps::Pointer;
using SlowFrame::SlowFrameProgram;
using SlowFrame::cursorFrameShown;
using SlowFrame::mainWindow;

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

// The boxes of this process (not its tips or its main window, which may bear
// the program's name too): the first is kept open until `keepFirst` is false (the person works
// in the window meanwhile), looked at and answered Cancel (its default);
// every later one is answered Cancel at once.
struct BoxAnswers {
    explicit BoxAnswers(std::string shots) : shots(std::move(shots)) {}
    std::string shots;
    std::atomic<bool> keepFirst{true};
    std::atomic<int> boxes{0};
    HangSteps::Person person{[this](int, const std::string& box) {
        if (!HangSteps::isBox(box))
            return;
        const int number = boxes++;
        for (int i = 0; number == 0 && keepFirst && i < 600; ++i)
            XvfbTest::sleepMs(100);
        XvfbTest::sleepMs(300);
        XvfbTest::capture(shots + "_box_" + std::to_string(number));
        HangSteps::keysAt(box, "Return");
    }};
};

// The screen point of the middle of the face of the focused object's X
// slider in the settings window, once it shows (main thread).
bool xSliderPoint(const Edit::Object& object, int& x, int& y)
{
    Effect::EffectItemNumber* item = nullptr;
    for (const auto& effect : object.effects)
        for (Effect::EffectItem* i : effect->items)
            if (auto* n = dynamic_cast<Effect::EffectItemNumber*>(i); n && n->name == L"X")
                item = n;
    Control::SliderInputControl* slider = nullptr;
    ProgramTest::waitFor([&] {
        for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
            if (auto* c = dynamic_cast<Component::NumberItemControl*>(panel->findItemControl(item)))
                slider = &c->startSlider;
        return slider && slider->face.visibleRect.height > 4;
    });
    if (!item || !slider)
        return false;
    const Window::Rect face = slider->face.visibleRect;
    x = face.x + face.width / 2;
    y = face.y + face.height / 2;
    Window::WindowService::Get()->surface->clientToScreen(x, y);
    return true;
}

// The X of an object's standard drawing (main thread).
double standardX(const Edit::Object& object)
{
    for (const auto& effect : object.effects)
        for (Effect::EffectItem* i : effect->items)
            if (auto* n = dynamic_cast<Effect::EffectItemNumber*>(i); n && n->name == L"X")
                return n->getIndexValue(0);
    return -1;
}

} // namespace

// A drag on the timeline, a value typed in the settings window and Ctrl+S
// while the edit of the drag waits for the frame (the drag's end, the value
// and the key while the box that may come is up): the object lands where the
// pointer left it, takes the value, and the project file holds both.
TEST(WaitsOnDisplay, ADragATypedValueAndCtrlSMadeWhileAnEditWaitsAreApplied)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The first frame is quick: the settings window shows the figure before
    // the slow frame begins, with the cursor's step to the next one.
    SlowFrameProgram program("[2]\r\nlayer=2\r\nscene=0\r\nframe=30,59\r\n[2.0]\r\neffect.name=図形\r\n"
                             "[2.1]\r\neffect.name=標準描画\r\n",
                             1);
    Deadline deadline(240);
    std::vector<std::string> placed;
    double x = 0;
    bool modified = true;
    std::thread person;
    App::setStartedHook([&] {
        Edit::EditService& edit = *Edit::EditService::Get();
        ASSERT_TRUE(edit.loadProject(System::utf8ToWide(program.project), false, true));
        ASSERT_TRUE(Ui::TestInput::activate());
        ASSERT_TRUE(ProgramTest::waitFor(cursorFrameShown));
        const std::shared_ptr<Edit::Object> figure = edit.currentScene->getLayer(2).objects.at(0);
        edit.setFocusObject(figure);
        int x0, y0, x1, y1, sx, sy;
        ASSERT_TRUE(xSliderPoint(*figure, sx, sy)) << "the settings window shows no X slider";
        screenPoint(2, 40, x0, y0);
        screenPoint(2, 80, x1, y1);
        person = std::thread([&, x0, y0, x1, y1, sx, sy, figure] {
            BoxAnswers boxes("waits/drag");
            Pointer pointer;
            deadline.step = "the movie's open";
            HangSteps::keysAt(mainWindow(), "Right");
            for (int i = 0; i < 600 && !program.sleeping(); ++i)
                XvfbTest::sleepMs(100);
            deadline.step = "the drag";
            pointer.press(x0, y0);
            pointer.moveTo(x0 + (x1 - x0) / 2, y0);
            // The rest of the drag while the box is up, when one comes.
            for (int i = 0; i < 80 && boxes.boxes == 0; ++i)
                XvfbTest::sleepMs(100);
            pointer.moveTo(x1, y1);
            pointer.release(x1, y1);
            deadline.step = "the typed value";
            pointer.moveTo(sx, sy, 6);
            pointer.press(sx, sy);
            pointer.release(sx, sy);
            XvfbTest::sleepMs(300);
            HangSteps::keysAt(mainWindow(), "1 2 3 Return");
            HangSteps::keysAt(mainWindow(), "ctrl+s");
            XvfbTest::sleepMs(300);
            XvfbTest::capture("waits/drag_value_and_save_made");
            boxes.keepFirst = false;
            deadline.step = "the save";
            auto saved = [&] {
                const std::string text = TestKit::readFile(program.project);
                return text.find("frame=70,99") != std::string::npos && text.find("X=123.0") != std::string::npos;
            };
            for (int i = 0; i < 900 && !saved(); ++i)
                XvfbTest::sleepMs(100);
            XvfbTest::capture("waits/dragged_and_saved");
            // The task runs after this thread has ended: it holds its own figure.
            Ui::postToMainThread([&placed, &x, &modified, figure] {
                placed = placedObjects();
                x = standardX(*figure);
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
    EXPECT_EQ(x, 123.0) << "the value typed";
    EXPECT_FALSE(modified) << "Ctrl+S saved the drag and the value";
    const std::string saved = TestKit::readFile(program.project);
    EXPECT_NE(saved.find("frame=70,99"), std::string::npos) << saved << XvfbTest::programLog(program.data);
    EXPECT_NE(saved.find("X=123.0"), std::string::npos) << saved;
}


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
            BoxAnswers boxes("waits/drop");
            boxes.keepFirst = false;
            Pointer pointer;
            DragSource first("first", 1520, 880, {media[0], media[1], media[2], media[3], media[4]});
            DragSource second("second", 1520, 780, {media[5], media[6]});
            deadline.step = "the movie's open";
            for (int i = 0; i < 600 && !program.sleeping(); ++i)
                XvfbTest::sleepMs(100);
            deadline.step = "the first drop";
            EXPECT_TRUE(first.dropAt(pointer, x1, y1)) << TestKit::readFile(first.out);
            // The second while the first waits for the frame to place its files.
            XvfbTest::sleepMs(1500);
            deadline.step = "the second drop";
            EXPECT_TRUE(second.dropAt(pointer, x2, y2)) << TestKit::readFile(second.out);
            deadline.step = "the placing";
            for (int i = 0; i < 600 && objectCount() < 9; ++i)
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
    EXPECT_EQ(placed.size(), 9u) << ::testing::PrintToString(placed);
    EXPECT_TRUE(at(1, "photo1.jpg") && at(2, "photo2.jpg") && at(3, "music.wav") && at(4, "photo3.jpg") &&
                at(5, "photo4.jpg") && at(6, "photo5.jpg") && at(7, "photo6.jpg"))
        << ::testing::PrintToString(placed);
    EXPECT_NE(std::find(placed.begin(), placed.end(), "3 90-2939 music.wav"), placed.end()) << "95 s at 30 fps";
    EXPECT_EQ(log.find("show error dialog"), std::string::npos) << log;
}

namespace {

// The screen rectangle of the preview picture's top left corner, where a
// notice over the picture shows (main thread).
void pictureCorner(int& x, int& y, int& width, int& height)
{
    const Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
    x = video.rect.x + std::max(int(video.pictureRect.left), 0);
    y = video.rect.y + std::max(int(video.pictureRect.top), 0);
    Window::WindowService::Get()->surface->clientToScreen(x, y);
    width = 260;
    height = 36;
}

} // namespace

// A frame that takes long after the cursor moved: the preview says over the
// last frame shown that the frame is still being drawn, and says nothing
// more once it came.
TEST(WaitsOnDisplay, TheDrawingOfAFrameThatTakesLongIsToldOverThePreview)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    SlowFrameProgram program("", 1);
    Deadline deadline(180);
    double drawing = 0, after = 1;
    App::setStartedHook([&] {
        ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
        ASSERT_TRUE(Ui::TestInput::activate());
        ASSERT_TRUE(ProgramTest::waitFor(cursorFrameShown));
        ProgramTest::waitFor([] { return false; }, 500);
        int x, y, width, height;
        pictureCorner(x, y, width, height);
        const XvfbTest::Screenshot before = XvfbTest::capture("waits/preview_before");
        // The next frame needs the movie.
        deadline.step = "the cursor's move";
        HangSteps::keysAt(mainWindow(), "Right");
        ASSERT_TRUE(ProgramTest::waitFor(SlowFrameProgram::sleeping));
        ProgramTest::waitFor([] { return false; }, 2500);
        const XvfbTest::Screenshot shown = XvfbTest::capture("waits/preview_drawing");
        drawing = HangSteps::differing(before, shown, x, y, width, height);
        deadline.step = "the frame";
        ASSERT_TRUE(ProgramTest::waitFor(cursorFrameShown, 60000));
        ProgramTest::waitFor([] { return false; }, 500);
        after = HangSteps::differing(before, XvfbTest::capture("waits/preview_drawn"), x, y, width, height);
        Undo::UndoService::Get()->modified = false;
        Window::WindowService::Get()->surface->requestClose();
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    EXPECT_GT(drawing, 0.05) << "the corner of the picture tells of the frame being drawn";
    EXPECT_LT(after, 0.01) << "and shows the picture alone once the frame came";
}

// An export with a frame that takes long: the footer tells the range and,
// while the frame is drawn, that it is and for how long; a Ctrl+S meanwhile
// is told why it does nothing.
TEST(WaitsOnDisplay, TheFooterOfAnExportTellsOfItsFirstFrameBeingDrawn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    SlowFrameProgram program("", 1);
    Deadline deadline(180);
    std::wstring footer, refusal;
    EXPECT_EQ(SlowFrame::exportWhileDrawn(program, deadline,
                                          [&] {
                                              ProgramTest::waitFor([] { return false; }, 3000);
                                              footer = Window::WindowService::Get()->footer->message;
                                              XvfbTest::capture("waits/export_footer");
                                              // Ctrl+S meanwhile: the export holds the editor's input, and says so.
                                              HangSteps::keysAt(mainWindow(), "ctrl+s");
                                              ProgramTest::waitFor([] { return false; }, 700);
                                              refusal = Window::WindowService::Get()->footer->message;
                                              XvfbTest::capture("waits/export_refusal");
                                          }),
              0);
    EXPECT_NE(footer.find(L"/60)"), std::wstring::npos) << System::wideToUtf8(footer);
    EXPECT_NE(footer.find(L"フレームを描画中... "), std::wstring::npos) << System::wideToUtf8(footer);
    EXPECT_NE(refusal.find(L"出力中は編集できません (Escで中断)"), std::wstring::npos)
        << System::wideToUtf8(refusal);
}
