// Undo and redo from the Edit menu (its keys and its items) after what a user
// does in the panes: files dropped on the timeline, the project saved and
// reopened from the recent list, its media objects trimmed and moved by
// dragging, and a text typed in the text window. The saved project is
// compared byte for byte.
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effects/objects/image_load.h"
#include "effects/objects/scene_load.h"
#include "effects/objects/text_input.h"
#include "project/edit/edit_command.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/settings/subwindows/text_window.h"

#include <filesystem>

using namespace MenuBarTest;
namespace fs = std::filesystem;

namespace {

constexpr int Undo = 'Z';

class UndoMenu : public MenuBarFixture {
protected:
    // The whole project as a save writes it.
    std::string saved()
    {
        const std::string path = TestKit::tempDir() + "/compare.vmp2";
        EXPECT_TRUE(edit->saveProject(System::utf8ToWide(path), true));
        return TestKit::readFile(path);
    }
    void undoKey() { Input::keyClick(Undo, Input::Control); }
    void redoKey() { Input::keyClick(Undo, Input::Control | Input::Shift); }
    // Saves the project as the user's file with Ctrl+S and opens it again from
    // File > 最近使ったプロジェクト.
    void saveAndReopen(const std::string& path)
    {
        Dialog::setSaveFileAnswerer([path](std::wstring& chosen, const std::wstring&) {
            chosen = System::utf8ToWide(path);
            return true;
        });
        Input::keyClick('S', Input::Control);
        Dialog::setSaveFileAnswerer(nullptr);
        ASSERT_TRUE(fs::exists(path));
        edit->clearProject();
        window->initMenuPopup();
        Window::BaseMenu recent = window->menus[0]->subMenu(2);
        ASSERT_GE(recent.itemCount(), 1);
        ASSERT_TRUE(recent.runItem(0));
        Input::wait();
        ASSERT_EQ(System::wideToUtf8(edit->project.path), path);
    }
    static std::string itemText(const Edit::Object& object, const wchar_t* name)
    {
        for (const Effect::EffectItem* item : object.effects.front()->items)
            if (item->name == name)
                return item->toString();
        return {};
    }
};

// Each drag is one step holding the object and what its source changed in
// reply (the play range of a trimmed movie, sound or scene): undo and redo
// give back the saved bytes exactly.
TEST_F(UndoMenu, TrimsAndMovesOfMediaObjectsUndoAndRedoWhole)
{
    const std::string dir = TestKit::tempDir();
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=32x24:rate=30:duration=2 "
                                  "-c:v rawvideo -pix_fmt bgr24 '" + dir + "/clip.avi'"), 0);
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=sample_rate=44100:duration=2 "
                                  "-c:a pcm_s16le '" + dir + "/tone.wav'"), 0);
    fs::create_directories(dir + "/series");
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=32x24:rate=30 -frames:v 3 '" +
                                  dir + "/series/img%04d.png'"), 0);

    edit->layerObjectMoveSnap = 0;
    scene().videoRate = 30;
    scene().videoScale = 1;
    scene().displayZoom = Edit::FrameZoom(10000); // a pixel a frame
    timeline->updateView(-1);
    Component::EditLayerObjectControl& view = *timeline->objectView;
    const Component::TimelineViewState& state = timeline->view;
    auto rowY = [&](int layer) {
        return view.rect.y + (layer - scene().displayLayer) * state.metrics.layerHeight + state.metrics.layerHeight / 2;
    };
    auto pixelX = [&](int64_t frame) { return view.rect.x + int(state.pixelOf(frame)); };
    ASSERT_GT(view.rect.width, 200);
    {
        // Scene 1: two seconds of a figure, for the scene object.
        Edit::UpdateSection update(*edit);
        const std::shared_ptr<Edit::Scene> other = edit->project.getScene(1);
        other->videoRate = 30;
        other->videoScale = 1;
        other->createObject(L"図形", 0, 0, 59);
        other->updateLayerObject();
    }
    // The files dropped on the timeline at frame 40, one a layer; the scene
    // object made as the choice of its scene item makes it.
    const char* files[] = {"/clip.avi", "/tone.wav", "/series/img0001.png"};
    for (int layer = 0; layer < 3; ++layer) {
        ASSERT_TRUE(Input::dropFiles({System::utf8ToWide(dir + files[layer])}, pixelX(40), rowY(layer)));
        Input::wait();
        ASSERT_EQ(scene().getLayer(layer).objects.size(), 1u) << files[layer];
    }
    Edit::EditCommand::createObject(L"シーン", 3, 40, [](const std::shared_ptr<Edit::Object>& object,
                                                       Edit::UpdateSection& update) {
        update.scene->updateLayerObject();
        auto& source = dynamic_cast<Effect::SceneLoad&>(*object->effects.front());
        source.scene.value = 1;
        Effect::ItemEvent event;
        event.code = Effect::ItemEvent::ItemChanged;
        event.update = &update;
        event.object = object.get();
        event.effect = object->effects.front();
        event.payload = &source.scene;
        source.itemEvent(event);
    });
    {
        Edit::UpdateSection update(*edit);
        dynamic_cast<Effect::ImageLoad&>(*scene().getLayer(2).objects.front()->effects.front()).sequence.value = true;
    }
    for (int layer : {0, 1, 3}) {
        const Edit::Object& object = *scene().getLayer(layer).objects.front();
        ASSERT_EQ(object.start, 40) << layer;
        ASSERT_EQ(object.end, 99) << "two seconds at 30 fps, layer " << layer;
    }

    saveAndReopen(dir + "/mine.vmp2");
    timeline->updateView(-1);
    Input::wait();

    enum Drag { EndEdge, StartEdge, Body };
    struct Case {
        int layer;
        Drag drag;
        bool sourceReplies; // the source's play range follows the edge
    } cases[] = {
        {0, EndEdge, true},   {0, StartEdge, true},   {0, Body, false}, // movie
        {1, EndEdge, true},   {1, StartEdge, true},   {1, Body, false}, // sound
        {2, EndEdge, false},  {2, StartEdge, false},  {2, Body, false}, // numbered images
        {3, EndEdge, true},   {3, StartEdge, true},   {3, Body, false}, // scene
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("layer " + std::to_string(c.layer) + " drag " + std::to_string(int(c.drag)));
        const std::shared_ptr<Edit::Object> object = scene().getLayer(c.layer).objects.front();
        const int y = rowY(c.layer);
        // A click makes it the focus first, which undo does not restore (away
        // from the press that follows, which would make a double click).
        const int quarter = pixelX(object->start + (object->end - object->start) / 4);
        Input::move(quarter, y);
        Input::click(quarter, y);
        Input::wait();
        const size_t steps = undo->history->steps.size() - size_t(undo->history->position);
        const std::string before = saved();
        const std::string range = itemText(*object, L"再生位置");

        const int x = c.drag == EndEdge     ? pixelX(object->end + 1) - 3
                      : c.drag == StartEdge ? pixelX(object->start) + 3
                                            : pixelX(object->start + (object->end - object->start) * 3 / 4);
        const int to = c.drag == EndEdge ? x - 25 : x + 25; // beyond the system's drag distance
        Input::move(x, y);
        Input::press(x, y);
        Input::move((x + to) / 2, y, Input::None, Input::Left);
        Input::move(to, y, Input::None, Input::Left);
        Input::release(to, y);
        Input::wait();

        const std::string after = saved();
        ASSERT_NE(after, before) << "the drag changed nothing";
        EXPECT_EQ(undo->history->steps.size(), steps + 1) << "one drag, one step";
        EXPECT_EQ(itemText(*object, L"再生位置") != range, c.sourceReplies) << itemText(*object, L"再生位置");
        undoKey();
        EXPECT_EQ(saved(), before);
        redoKey();
        EXPECT_EQ(saved(), after);
        undoKey();
        ASSERT_EQ(saved(), before);
    }
}

// A text object's name is its text: after undo and redo the timeline and the
// object list, which show the name, show the restored text. The length fitted
// to the text in reply to the restore is put back as the step left it.
TEST_F(UndoMenu, ATextObjectsNameFollowsUndoAndRedo)
{
    std::shared_ptr<Edit::Object> object;
    Edit::EditCommand::createObject(L"テキスト", 0, 0, [&](const std::shared_ptr<Edit::Object>& made, Edit::UpdateSection&) {
        object = made;
        auto& text = dynamic_cast<Effect::TextInput&>(*made->effects.front());
        text.text.text = L"ab";
        text.speed.setValue(10, 0); // ten characters a second
        text.fitLength.value = true;
    });
    ASSERT_TRUE(object);
    auto& source = dynamic_cast<Effect::TextInput&>(*object->effects.front());
    auto name = [&] { return std::wstring(source.getName()); };
    EXPECT_EQ(name(), L"ab");

    // The text window beside the panes, following the focus object.
    Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
    texts.left = 0.0f, texts.right = 1.0f, texts.top = 0.0f, texts.bottom = 0.4f;
    texts.area = Window::WindowClient::AreaCenter;
    texts.setVisible(true);
    window->updateWindowLayout();
    edit->setFocusObject(object);
    Input::wait();
    ASSERT_TRUE(texts.control.hasTarget());
    const int end = object->end;
    Input::click(texts.control.rect.x + texts.control.rect.width - 10, texts.control.rect.y + 10);
    for (int key : {'C', 'D'})
        Input::keyClick(key);
    Input::wait();
    ASSERT_EQ(source.text.text, L"abcd");
    EXPECT_EQ(name(), L"abcd");
    EXPECT_NE(object->end, end) << "the length follows the text";
    const std::string typed = saved();

    // The Edit menu's undo and redo, chosen in the menu bar (the keys stay
    // with the text window), restore one typed character at a time.
    auto chooseEdit = [](const wchar_t* item) {
        ASSERT_TRUE(Input::openMenuBarMenu(1));
        ASSERT_TRUE(Input::clickMenuItemText(item));
        Input::wait();
    };
    for (const wchar_t* expected : {L"abc", L"ab"}) {
        chooseEdit(L"元に戻す");
        EXPECT_EQ(source.text.text, expected);
        EXPECT_EQ(name(), expected);
    }
    EXPECT_EQ(object->end, end) << "the length fitted in reply is put back";
    const std::string first = saved();
    for (const wchar_t* expected : {L"abc", L"abcd"}) {
        chooseEdit(L"やり直し");
        EXPECT_EQ(name(), expected);
    }
    EXPECT_EQ(saved(), typed);
    chooseEdit(L"元に戻す");
    chooseEdit(L"元に戻す");
    EXPECT_EQ(saved(), first);
    EXPECT_EQ(undo->history->position, 2) << "the replies recorded no step of their own";
}

} // namespace
