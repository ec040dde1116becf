// The object settings window of the program's start-up, shown in the main
// window and driven by real input: the movement menu of a number item, the
// file button of the media sources with files ffmpeg made and of the figure
// source with an SVG file (and one they cannot read), and the layer-range slider of a control object; the media
// source's length kept in step with its file through the settings window,
// the timeline and the Edit menu.
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effects/objects/image_load.h"
#include "effects/objects/movie_load.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_command.h"
#include "project/model/object.h"
#include "project/edit/update_section.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "tests/ui/shown_item_control.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/controls/integer_controls.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/controls/select_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace MenuBarTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

namespace {

class ObjectSettings : public MenuBarFixture {
protected:
    void SetUp() override
    {
        MenuBarFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The program's seams: the sources' error box among them.
        App::Wiring::installSeams();
        // The settings window beside nothing else: the main window's middle.
        Component::SettingComponent& s = setting();
        s.area = Window::WindowClient::AreaCenter;
        s.left = s.top = 0.0f;
        s.right = s.bottom = 1.0f;
        s.setVisible(true);
        Input::resizeWindow(1600, 1600); // room for a media source's items
        window->updateWindowLayout();
        scene().videoRate = 30;
        scene().videoScale = 1;
        Ui::setMessageBoxAnswerer([this](const Ui::MessageBox& box) {
            boxes.push_back(box.text);
            return Ui::BoxAnswer::Ok;
        });
        Ui::setDialogDriver([this](Ui::DialogHandle d) {
            if (Ui::dialogName(d) == "OpenFileDialog" && !chosenFile.empty())
                Drive::acceptFile(d, chosenFile);
            else
                Drive::keyToDialog(d, Ui::Key::Escape);
        });
        Input::wait();
    }

    Component::SettingComponent& setting() { return Component::SettingWindows::Get()->setting; }
    void focus(const std::shared_ptr<Edit::Object>& object)
    {
        edit->setFocusObject(object);
        Input::wait();
    }
    template <class T>
    T* control(const Effect::EffectItem& item)
    {
        return SettingsTest::shownItemControl<T>(setting(), item);
    }
    static Effect::EffectItemNumber& numberItem(Effect::EffectBase& effect, const wchar_t* name)
    {
        for (Effect::EffectItem* item : effect.items)
            if (item->name == name)
                if (auto* number = dynamic_cast<Effect::EffectItemNumber*>(item))
                    return *number;
        throw std::runtime_error("no number item");
    }
    // A click on a control's point, the focus given back to the main window after a dialog.
    void clickAt(int x, int y)
    {
        Input::click(x, y);
        Input::wait();
        Input::activate();
        Input::wait();
    }
    // The file button of the item's control clicked and the open-file box answered with the path.
    void chooseFile(const Effect::EffectItem& item, const std::string& path)
    {
        Window::Rect button;
        if (auto* file = control<Component::FileItemControl>(item))
            button = file->nameButton.visibleRect;
        else if (auto* figure = control<Component::EffectItemComboFileControl>(item))
            button = figure->name.visibleRect;
        else
            FAIL() << "the item shows no file button";
        chosenFile = System::utf8ToWide(path);
        clickAt(button.x + 3 + clicks++ % 5, button.y + button.height / 2); // never a double click
        chosenFile.clear();
    }
    // The file a file item or a figure item holds, and the name its control shows.
    static std::wstring fileOf(const Effect::EffectItem& item)
    {
        if (auto* figure = dynamic_cast<const Effect::EffectItemComboFile*>(&item))
            return figure->value < 0 ? figure->path : std::wstring();
        return dynamic_cast<const Effect::EffectItemFile&>(item).path;
    }
    std::wstring shownFileName(const Effect::EffectItem& item)
    {
        if (auto* file = control<Component::FileItemControl>(item))
            return file->fileText.text;
        if (auto* figure = control<Component::EffectItemComboFileControl>(item))
            return figure->choice.label;
        return L"(no control)";
    }
    // The values of a number item in its own units.
    static std::vector<double> values(const Effect::EffectItemNumber& item)
    {
        std::vector<double> out;
        for (int32_t v : item.values)
            out.push_back(double(v) / item.scale);
        return out;
    }
    std::string media(const std::string& name, const std::string& arguments)
    {
        const std::string path = TestKit::tempDir() + "/" + name;
        EXPECT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y " + arguments + " '" + path + "'"), 0) << name;
        return path;
    }

    std::vector<std::wstring> boxes;
    std::wstring chosenFile;
    int clicks = 0;
};

TEST_F(ObjectSettings, TheMovementMenuKeepsTheEndValueAndUndoAndRedoRestoreBothSides)
{
    struct Case {
        const char* name;
        const wchar_t* effect;  // the object's source
        const wchar_t* item;    // the number item: of the output (X) or of the source
        bool midPoint;          // one mid-point at frame 50
        const wchar_t* from;    // the movement before
        std::vector<double> before;
        const wchar_t* to;      // chosen in the menu
        std::vector<double> after;
    };
    const Case cases[] = {
        {"linear to none keeps the end", L"図形", L"X", false, L"直線移動", {11, 77}, L"移動無し", {77}},
        {"linear over a mid-point to the play range keeps the end", L"動画ファイル", L"再生位置", true, L"直線移動",
         {1, 2, 3}, L"再生範囲", {1, 3}},
        {"none to the play range repeats the value", L"動画ファイル", L"再生位置", false, L"移動無し", {4},
         L"再生範囲", {4, 4}},
        {"none to linear over a mid-point fills every point", L"図形", L"X", true, L"移動無し", {5}, L"直線移動",
         {5, 5, 5}},
        {"linear over a mid-point to random ignores the mid-point", L"図形", L"X", true, L"直線移動", {1, 2, 3},
         L"ランダム移動", {1, 3}},
    };
    int layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = place(layer++, 0, 99, c.effect);
        if (c.midPoint)
            Edit::EditCommand::createSection(object, 50);
        Effect::EffectBase& owner = std::wstring(c.item) == L"X" ? *object->effects[1] : *object->effects[0];
        Effect::EffectItemNumber& item = numberItem(owner, c.item);
        {
            // As an edit changes it: the preview draws meanwhile.
            Edit::UpdateSection hold(*edit);
            item.setMovement(Effect::EffectService::Get()->findMovement(c.from).movement.get());
            item.resizeValues(int(object->midPoints.size()) + 2);
            ASSERT_EQ(item.values.size(), c.before.size());
            for (size_t i = 0; i < c.before.size(); ++i)
                item.setValue(c.before[i], int(i));
        }
        Effect::MovementBase* fromMovement = item.movement;
        focus(object);
        auto* number = control<Component::NumberItemControl>(item);
        ASSERT_TRUE(number);
        const Window::Rect& label = number->label.visibleRect;
        ASSERT_TRUE(popupChoose(label.x + 3, label.y + label.height / 2, c.to, Input::Left)) << "no such movement";
        EXPECT_EQ(item.movement->name, std::wstring(c.to));
        EXPECT_EQ(values(item), c.after);

        Input::keyClick('Z', Input::Control);
        EXPECT_EQ(item.movement, fromMovement);
        EXPECT_EQ(values(item), c.before) << "undo";
        Input::keyClick('Z', Input::Control | Input::Shift);
        EXPECT_EQ(item.movement->name, std::wstring(c.to));
        EXPECT_EQ(values(item), c.after) << "redo";
    }
}

// A file the source cannot read (a text file under a media or SVG name) is refused
// with the box, and the object keeps the file it had and its length.
TEST_F(ObjectSettings, AFileTheSourceCannotReadLeavesTheFileItHad)
{
    const std::string movie = media("two.avi", "-f lavfi -i testsrc2=size=64x48:rate=30:duration=2 -f lavfi -i "
                                                "sine=sample_rate=48000:duration=2 -c:v rawvideo -pix_fmt bgr24 "
                                                "-c:a pcm_s16le -ac 2");
    const std::string sound = media("two.wav", "-f lavfi -i sine=sample_rate=48000:duration=2 -c:a pcm_s16le");
    const std::string picture = media("one.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
    const std::string shape = TestKit::tempDir() + "/shape.svg";
    TestKit::writeFile(shape, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                              "<circle cx=\"20\" cy=\"20\" r=\"18\" fill=\"#00f\"/></svg>\n");
    struct Case {
        const wchar_t* effect;
        const wchar_t* item; // the item of the file button
        std::string good;
        const char* bad; // a text file under this name
        int frames;      // the object's length with the good file
    };
    const Case cases[] = {
        {L"動画ファイル", L"ファイル", movie, "text.avi", 60},
        {L"音声ファイル", L"ファイル", sound, "text.wav", 60},
        {L"画像ファイル", L"ファイル", picture, "text.png", 100},
        {L"図形", L"図形の種類", shape, "text.svg", 100},
    };
    int layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(System::wideToUtf8(c.effect));
        auto object = place(layer++, 0, 99, c.effect);
        focus(object);
        Effect::EffectItem* found = nullptr;
        for (Effect::EffectItem* item : object->effects[0]->items)
            if (item->name == c.item)
                found = item;
        ASSERT_TRUE(found);
        const Effect::EffectItem& file = *found;
        chooseFile(file, c.good);
        ASSERT_EQ(fileOf(file), System::utf8ToWide(c.good));
        ASSERT_EQ(object->end - object->start + 1, c.frames);
        ASSERT_TRUE(boxes.empty());
        const size_t steps = undo->history->steps.size();

        const std::string bad = TestKit::tempDir() + "/" + c.bad;
        TestKit::writeFile(bad, "not a media file\n");
        chooseFile(file, bad);
        Input::wait(20); // the posted box
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"このファイルには対応していません"});
        boxes.clear();
        EXPECT_EQ(fileOf(file), System::utf8ToWide(c.good)) << "the file it had";
        EXPECT_EQ(object->end - object->start + 1, c.frames);
        EXPECT_EQ(undo->history->steps.size(), steps) << "nothing changed, nothing to undo";
        EXPECT_EQ(shownFileName(file), System::utf8ToWide(c.good.substr(c.good.find_last_of('/') + 1)));
    }
}

// Dragging "対象レイヤー数" of a control object moves the layers it covers at
// every step of the drag, and the drag is one undo step.
TEST_F(ObjectSettings, TheLayerRangeSliderMovesTheControlsReachAtEveryStep)
{
    auto group = place(0, 0, 99, L"グループ制御");
    place(1, 0, 99);
    place(3, 0, 99);
    focus(group);
    Effect::EffectItemLayerRange& range = *group->effects[0]->getLayerRange();
    ASSERT_EQ(range.value, 0);
    auto* slider = control<Component::EffectItemIntegerControl>(range);
    ASSERT_TRUE(slider);
    // The layers the group governs, as the renderer and the timeline's band ask.
    auto covers = [&](int layer) {
        bool covered = false;
        scene().enumControlRange(layer, 0, 99, [&](int, int, bool) { covered = true; });
        return covered;
    };
    ASSERT_TRUE(covers(3)) << "0: every layer below";
    const size_t steps = undo->history->steps.size();

    const Window::Rect& face = slider->slider.face.visibleRect;
    const int x = face.x + face.width / 2, y = face.y + face.height / 2;
    Input::move(x, y);
    Input::press(x, y);
    std::vector<int> seen;
    for (int dx = 10; dx <= 200 && range.value < 2; dx += 2) {
        Input::move(x + dx, y, Input::None, Input::Left);
        framesRest();
        if (range.value == 0 || (!seen.empty() && seen.back() == range.value))
            continue;
        seen.push_back(range.value);
        SCOPED_TRACE(range.value);
        ASSERT_EQ(scene().getLayer(0).controlRanges.size(), 1u);
        EXPECT_EQ(scene().getLayer(0).controlRanges[0].layerRange, range.value);
        EXPECT_TRUE(covers(1));
        EXPECT_EQ(covers(3), range.value >= 3);
    }
    Input::release(x + 200, y);
    Input::wait();
    ASSERT_FALSE(seen.empty()) << "the drag moved nothing";
    EXPECT_EQ(undo->history->steps.size(), steps + 1);
    Input::keyClick('Z', Input::Control);
    EXPECT_EQ(range.value, 0);
    EXPECT_TRUE(covers(3));
}

// The media source keeps its length and play range in step with its file:
// set through the file button, its speed typed into the settings window, an
// edge dragged on the timeline, a split from the Edit menu. A movie of two
// seconds in a 30 frames-per-second scene, on an object of 100 frames.
TEST_F(ObjectSettings, TheMediaSourcesLengthFollowsItsFileSpeedTrimsAndSplits)
{
    const std::string movie = media("fit.avi", "-f lavfi -i testsrc2=size=64x48:rate=30:duration=2 "
                                               "-c:v rawvideo -pix_fmt bgr24");
    edit->layerObjectMoveSnap = 0;
    auto typeSpeed = [&](Effect::MovieLoad& source, const std::wstring& text) {
        auto* number = control<Component::NumberItemControl>(source.speed);
        ASSERT_TRUE(number);
        const Window::Rect& face = number->startSlider.face.visibleRect;
        clickAt(face.x + face.width / 2, face.y + face.height / 2);
        Input::keyClick('A', Input::Control);
        for (wchar_t c : text)
            Input::keyClick(c == L'.' ? 0xBE : int(c));
        Input::keyClick(0x0D);
        Input::wait();
    };
    // A drag on the object's row from a frame's left pixel (plus two) to another's.
    auto dragEdge = [&](const std::shared_ptr<Edit::Object>& object, int from, int to) {
        Component::EditComponent& t = *timeline;
        const Window::Rect& view = t.objectView->rect;
        const int y = view.y + (object->layer - scene().displayLayer) * t.view.metrics.layerHeight +
                      t.view.metrics.layerHeight / 2;
        const int x0 = view.x + int(t.view.pixelOf(from)) + 2, x1 = view.x + int(t.view.pixelOf(to)) + 2;
        Input::move(x0, y);
        Input::press(x0, y);
        Input::move((x0 + x1) / 2, y, Input::None, Input::Left);
        Input::move(x1, y, Input::None, Input::Left);
        Input::release(x1, y);
        Input::wait();
    };
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Edit::Object>&, Effect::MovieLoad&)> act;
        int start, end;                 // of the object afterwards
        std::vector<double> position;   // "再生位置" afterwards
    };
    const Case cases[] = {
        {"the file alone", [](auto&, auto&) {}, 0, 59, {0, 2}},
        {"speed 200 halves the length", [&](auto&, Effect::MovieLoad& s) { typeSpeed(s, L"200"); }, 0, 29, {0, 2}},
        {"speed 50 doubles it", [&](auto&, Effect::MovieLoad& s) { typeSpeed(s, L"50"); }, 0, 119, {0, 2}},
        {"speed 5 is too slow to fit", [&](auto&, Effect::MovieLoad& s) { typeSpeed(s, L"5"); }, 0, 59, {0, 2}},
        {"the start dragged later starts the movie later",
         [&](const std::shared_ptr<Edit::Object>& o, auto&) { dragEdge(o, 0, 15); }, 15, 59, {0.5, 2}},
        {"the end dragged earlier ends it earlier",
         [&](const std::shared_ptr<Edit::Object>& o, auto&) { dragEdge(o, 60, 45); }, 0, 44, {0, 1.5}},
        {"the end dragged later than the movie stays at its length",
         [&](const std::shared_ptr<Edit::Object>& o, auto&) { dragEdge(o, 60, 80); }, 0, 59, {0, 2}},
        {"a file it cannot read changes nothing",
         [&](auto&, Effect::MovieLoad& s) {
             TestKit::writeFile(TestKit::tempDir() + "/notes.avi", "text\n");
             chooseFile(s.file, TestKit::tempDir() + "/notes.avi");
         },
         0, 59, {0, 2}},
    };
    int layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = place(layer++, 0, 99, L"動画ファイル");
        auto& source = dynamic_cast<Effect::MovieLoad&>(*object->effects[0]);
        focus(object);
        chooseFile(source.file, movie);
        ASSERT_EQ(object->end, 59) << "the file sets the length";
        c.act(object, source);
        EXPECT_EQ(object->start, c.start);
        EXPECT_EQ(object->end, c.end);
        EXPECT_EQ(values(source.position), c.position);
        EXPECT_EQ(source.file.path, System::utf8ToWide(movie));
    }

    // Split at frame 30 from the Edit menu: the second piece starts where the movie was.
    auto object = place(layer, 0, 99, L"動画ファイル");
    auto& source = dynamic_cast<Effect::MovieLoad&>(*object->effects[0]);
    focus(object);
    chooseFile(source.file, movie);
    scene().selection.addObject(object, scene());
    edit->setCursorFrame(30);
    choose(1, L"オブジェクトを分割");
    const auto& pieces = scene().getLayer(layer).objects;
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->end, 29);
    EXPECT_EQ(values(dynamic_cast<Effect::MovieLoad&>(*pieces[0]->effects[0]).position), (std::vector<double>{0, 1}));
    EXPECT_EQ(pieces[1]->start, 30);
    EXPECT_EQ(values(dynamic_cast<Effect::MovieLoad&>(*pieces[1]->effects[0]).position), (std::vector<double>{1, 2}));
}

} // namespace
