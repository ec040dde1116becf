// Scenes shown inside scenes, edited as a user edits them: a scene chosen in
// the menu of an object's settings, an object copied and pasted, a step
// undone. Whatever the editor takes, the next open reads back whole; an edit
// that would make a chain of scenes deeper than that open reads is refused
// where the user acted, with the bound's word, and leaves nothing to redo. A
// ring of scenes (a scene shown inside itself through others) reads back as
// it was made.
#include "core/project_bounds.h"
#include "core/text.h"
#include "project/edit/edit_command.h"
#include "project/files/read_reason.h"
#include "tests/project/project_file_fuzz.h"
#include "tests/ui/settings_fixture.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/edit_service_host.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/window/window_footer.h"

#include <string>

using namespace SettingsTest;

namespace {

constexpr int Deepest = System::Bounds::SceneNesting;

class SceneNesting : public SettingsFixture {
public:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Edit::EditHost::install(&host);
        // The scenes 1 .. Deepest + 8, each an object that shows nothing yet.
        for (int k = 1; k <= Deepest + 8; ++k)
            edit->project.getScene(k)->name = name(k);
        Input::wait();
    }
    void TearDown() override
    {
        Dialog::SceneDialog::setAnswerer(nullptr);
        Edit::EditHost::install(nullptr);
        SettingsFixture::TearDown();
    }

    static std::wstring name(int id) { return L"S" + std::to_wstring(id); }

    // The object of the scene that shows a scene, made when missing.
    std::shared_ptr<Edit::Object> objectOf(int id)
    {
        edit->updateScene(id);
        const auto& objects = scene().getLayer(0).objects;
        auto object = objects.empty() ? placeAll(0) : objects.front();
        if (objects.empty()) {
            Edit::UpdateSection update;
            update.updateLayerObject = true;
        }
        focus(object);
        return object;
    }
    int shown(int id) { return kinds(objectOf(id)).scene.value; }

    // In scene `id`, the object's scene chosen in its settings' menu, as a
    // person chooses it; what its item holds after.
    int choose(int id, int target)
    {
        const auto object = objectOf(id);
        auto* control = this->control<Component::EffectItemSceneControl>(kinds(object).scene);
        if (!control)
            return -1;
        bool listed = false;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            for (int i = 0; i < menu.itemCount(); ++i)
                if (menu.item(i).text == name(target)) {
                    listed = true;
                    return menu.item(i).id;
                }
            return 0;
        });
        window->footer->setMessage(L"", L"", 0.0f);
        control->showScenes();
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        EXPECT_TRUE(listed) << "scene " << target << " in the menu of scene " << id;
        return kinds(object).scene.value;
    }

    std::wstring footer() const { return window->footer->message; }

    // The project saved, then read as the next open reads it: it names no
    // loss and saves the same text again.
    void readsBackWhole()
    {
        const std::string saved = ProjectFuzz::saveToText(edit->project);
        Edit::Project again;
        EXPECT_EQ(again.loadProjectText(saved, L"again.vmp2"), 0);
        for (const std::wstring& line : again.readLossLines())
            ADD_FAILURE() << System::wideToUtf8(line);
        EXPECT_EQ(ProjectFuzz::saveToText(again), saved);
    }

    Dialog::EditServiceHost host;
};

const std::wstring TooDeep = Edit::ReadReason::DeepNesting;

} // namespace

// A chain as deep as the bound is taken; one scene more is refused in the
// menu's road, from either end of the chain, and nothing is left to redo.
TEST_F(SceneNesting, AChainOneDeeperThanAnOpenReadsIsRefusedWhereTheSceneWasChosen)
{
    for (int k = 1; k < Deepest; ++k) // 1 shows 2 ... Deepest - 1 shows Deepest
        ASSERT_EQ(choose(k, k + 1), k + 1) << footer();
    EXPECT_EQ(footer(), L"");
    readsBackWhole();

    const struct {
        const char* what;
        int in, target;
    } past[] = {
        {"below the innermost", Deepest, Deepest + 1},
        {"above the outermost", Deepest + 2, 1},
    };
    for (const auto& c : past) {
        SCOPED_TRACE(c.what);
        objectOf(c.in);
        const size_t undoable = this->undoable();
        const bool wasModified = undo->modified;
        EXPECT_EQ(choose(c.in, c.target), 0);
        EXPECT_EQ(footer(), TooDeep);
        EXPECT_EQ(this->undoable(), undoable);
        EXPECT_FALSE(undo->redo());
        EXPECT_EQ(shown(c.in), 0);
        EXPECT_EQ(undo->modified, wasModified);
        readsBackWhole();
    }
    // Shorter again, the same choice is taken.
    ASSERT_EQ(choose(1, Deepest + 3), Deepest + 3);
    EXPECT_EQ(choose(Deepest + 2, 2), 2) << footer();
    readsBackWhole();
}

// A ring of scenes counts once, as the reader counts it: closed and shown from
// outside, every choice is taken and reads back as it was made.
TEST_F(SceneNesting, ARingOfScenesIsTakenAndReadsBackAsItWasMade)
{
    for (int k = 1; k < Deepest; ++k)
        ASSERT_EQ(choose(k, k + 1), k + 1);
    EXPECT_EQ(choose(Deepest, 1), 1) << footer(); // the ring of Deepest scenes
    EXPECT_EQ(choose(Deepest + 1, Deepest), Deepest) << footer();
    EXPECT_EQ(footer(), L"");
    readsBackWhole();
}

// The other roads pass the same gate: an object pasted, a step undone after
// the scene it brings back has grown deeper meanwhile.
TEST_F(SceneNesting, APasteOrAnUndoThatNestsTooDeepIsRefused)
{
    // Scene 40 shows 41; its object copied.
    const int a = Deepest + 5, b = Deepest + 6;
    ASSERT_EQ(choose(a, b), b);
    Edit::EditCommand::copyObject();
    ASSERT_FALSE(edit->objectClipboard.empty());
    for (int k = 1; k < Deepest; ++k)
        ASSERT_EQ(choose(k, k + 1), k + 1);

    // Pasted in the innermost scene of the chain: one too deep.
    objectOf(Deepest);
    const size_t objects = scene().getLayer(1).objects.size();
    const size_t undoable = this->undoable();
    window->footer->setMessage(L"", L"", 0.0f);
    Edit::EditCommand::pasteObject(1, 0);
    Input::wait();
    EXPECT_EQ(scene().getLayer(1).objects.size(), objects);
    EXPECT_EQ(this->undoable(), undoable);
    EXPECT_EQ(footer(), TooDeep);
    readsBackWhole();
    // In the scene above the innermost it fits.
    objectOf(Deepest - 1);
    Edit::EditCommand::pasteObject(1, 0);
    Input::wait();
    EXPECT_EQ(scene().getLayer(1).objects.size(), 1u);
    // Taken back (undone) to keep the chain as deep as the bound.
    ASSERT_TRUE(undo->undo());

    // The outermost scene's object no longer shows scene 2; scene Deepest
    // then shows one more; the undo in scene 1 would bring back a chain one
    // too deep.
    ASSERT_EQ(choose(1, Deepest + 3), Deepest + 3);
    ASSERT_EQ(choose(Deepest, Deepest + 4), Deepest + 4);
    objectOf(1);
    const int position = scene().undoHistory.position;
    window->footer->setMessage(L"", L"", 0.0f);
    EXPECT_FALSE(undo->undo());
    EXPECT_EQ(shown(1), Deepest + 3);
    EXPECT_EQ(scene().undoHistory.position, position);
    EXPECT_EQ(footer(), TooDeep);
    readsBackWhole();
}

// A scene deleted leaves what showed it showing its id, and the next scene
// made takes that id: a new scene that would make that chain deeper than an
// open reads is not made, with the bound's word.
TEST_F(SceneNesting, ANewSceneThatAnObjectLeftShowingWouldNestTooDeepIsNotMade)
{
    for (int k = 2; k <= Deepest; ++k) // 2 .. Deepest + 1
        ASSERT_EQ(choose(k, k + 1), k + 1);
    edit->deleteScene(Deepest + 1);
    ASSERT_EQ(choose(1, 2), 2); // 1 .. Deepest, which still shows the id deleted
    ASSERT_EQ(edit->project.getFreeSceneId(), Deepest + 1);
    readsBackWhole();

    Dialog::SceneDialog::setAnswerer([](Dialog::SceneDialog&) { return true; });
    const size_t scenes = edit->project.scenes.size();
    const int current = scene().id;
    window->footer->setMessage(L"", L"", 0.0f);
    EXPECT_FALSE(edit->newScene());
    EXPECT_EQ(edit->project.scenes.size(), scenes);
    EXPECT_EQ(scene().id, current);
    EXPECT_EQ(footer(), TooDeep);
    readsBackWhole();
    // Once the chain is shorter, the scene is made.
    ASSERT_EQ(choose(1, Deepest + 3), Deepest + 3);
    EXPECT_TRUE(edit->newScene());
    EXPECT_EQ(scene().id, Deepest + 1);
    Dialog::SceneDialog::setAnswerer(nullptr);
    readsBackWhole();
}
