// Pictures in the program started from its entry on an X display of its own
// (Xvfb), in Japanese, driven by real input, with a memory budget of 1 MB for
// the pictures in use ([Cache] PictureMemorySize). A BMP stored top-down (its
// height negative in the header, as most programs write them row by row):
// dropped on the timeline it becomes an image object, and chosen in the
// open-file box of an image object's file button it becomes that object's
// file; each time the preview draws it as the file holds it (red above, blue
// below) and no box tells of a damaged file. A picture of 1024 x 1024 dropped
// then is past the budget: not drawn, the footer names it, and the program
// goes on drawing the BMP. Screenshots of each are kept in the artefacts.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;

constexpr int VkDelete = 0x2E;

struct Seen {
    std::vector<std::string> dialogs;
    std::vector<std::string> boxes; // the texts of the message boxes shown
    std::wstring droppedPath, chosenPath, largePath;
    bool droppedDrawn = false, chosenDrawn = false, drawnBeside = false;
    std::wstring notice; // the footer's notice after the large picture's drop
    bool leaving = false;
};

class Steps : public ProgramTest::ProgramSteps {
public:
    Steps(std::string bmp, std::string large, Seen& seen)
        : ProgramSteps(seen.leaving), bmp_(std::move(bmp)), large_(std::move(large)), seen_(seen)
    {
    }

private:
    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        seen_.dialogs.push_back(name);
        if (name == "SceneDialog") {
            ProgramTest::submitScene(d, 640, 360);
        } else if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, bmp_);
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // The file of the object's image source.
    static Effect::EffectItemFile* fileItem(const Edit::Object& object)
    {
        for (Effect::EffectItem* item : object.effects.front()->items)
            if (auto* file = dynamic_cast<Effect::EffectItemFile*>(item))
                return file;
        return nullptr;
    }

    // The preview shows the picture of 64 x 64 in the middle of the 640 x
    // 360 scene, upright: red at a quarter of its height, blue at three
    // quarters, on its middle column.
    bool upright(const XvfbTest::Screenshot& s)
    {
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        const Component::PictureRect picture = preview.picture.getPictureRect();
        int ox = 0, oy = 0;
        Window::WindowService::Get()->surface->clientToScreen(ox, oy);
        const double scale = (picture.right - picture.left) / 640.0;
        const int x = ox + preview.picture.rect.x + int(std::lround(picture.left + 320 * scale));
        auto at = [&](int sceneY) {
            return s.at(x, oy + preview.picture.rect.y + int(std::lround(picture.top + sceneY * scale)));
        };
        auto near = [](uint32_t shown, uint32_t wanted) {
            for (int shift : {16, 8, 0})
                if (std::abs(int(shown >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 24)
                    return false;
            return true;
        };
        return near(at(180 - 16), 0xFF0000) && near(at(180 + 16), 0x0000FF);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        Input::keyClick('N', Input::Control);
        ASSERT_TRUE(waitFor([&] { return scene().width == 640; })) << "no new project";
        Input::activate();
        Input::wait(200);

        // 1. Dropped on layer 1 at frame 0.
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        EXPECT_TRUE(Input::dragFiles({System::utf8ToWide(bmp_)}, x, y));
        EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(bmp_)}, x, y));
        if (waitFor([&] { return !scene().getLayer(0).objects.empty(); }, 10000)) {
            if (Effect::EffectItemFile* file = fileItem(*scene().getLayer(0).objects.front()))
                seen_.droppedPath = file->path;
            seen_.droppedDrawn = upright(XvfbTest::captureWhen("pictures/01_dropped",
                                                               [this](const XvfbTest::Screenshot& s) { return upright(s); }));
            // Taken off again (it is the focus object) for the next road.
            Input::keyClick(VkDelete);
            ASSERT_TRUE(waitFor([&] { return scene().getLayer(0).objects.empty(); }, 5000)) << "the dropped object stays";
        }

        // 2. An image object placed from the timeline's menu gets it through its file button.
        bool chosen = false;
        ProgramTest::withMenu([&] { Input::click(x, y, Input::Right); },
                              [&] { chosen = Input::clickMenuItemText(L"画像ファイル"); });
        Input::activate();
        ASSERT_TRUE(chosen) << "no image item in the place menu";
        ASSERT_TRUE(waitFor([&] { return !scene().getLayer(0).objects.empty(); }));
        const auto object = scene().getLayer(0).objects.front();
        Effect::EffectItemFile* file = fileItem(*object);
        ASSERT_TRUE(file);
        Component::FileItemControl* button = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
                if (auto* c = dynamic_cast<Component::FileItemControl*>(panel->findItemControl(file)))
                    button = c;
            return button != nullptr;
        }));
        const Window::Rect r = button->nameButton.visibleRect;
        Input::click(r.x + 6, r.y + r.height / 2);
        Input::activate();
        waitFor([&] { return !file->path.empty(); }, 10000);
        seen_.chosenPath = file->path;
        seen_.chosenDrawn = upright(XvfbTest::captureWhen("pictures/02_file_button",
                                                          [this](const XvfbTest::Screenshot& s) { return upright(s); }));

        // 3. The large picture dropped on layer 2, which draws over layer 1: past
        // the budget it is not drawn, and the BMP still shows.
        ProgramTest::layerPoint(1, 0, x, y);
        EXPECT_TRUE(Input::dragFiles({System::utf8ToWide(large_)}, x, y));
        EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(large_)}, x, y));
        if (waitFor([&] { return !scene().getLayer(1).objects.empty(); }, 10000))
            if (Effect::EffectItemFile* large = fileItem(*scene().getLayer(1).objects.front()))
                seen_.largePath = large->path;
        Window::WindowFooter& footer = *Window::WindowService::Get()->footer;
        waitFor([&] { return !footer.notice.empty(); }, 20000);
        seen_.notice = footer.notice;
        seen_.drawnBeside = upright(XvfbTest::captureWhen("pictures/03_past_the_budget",
                                                          [this](const XvfbTest::Screenshot& s) { return upright(s); }));
    }

    std::string bmp_, large_;
    Seen& seen_;
};

} // namespace

TEST(Pictures, ATopDownBmpIsDrawnOnEveryRoadAndAPicturePastTheBudgetIsNamed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/pictures"}, "[Cache]\r\nPictureMemorySize=1\r\n"));
    // 64 x 64, red above blue, stored bottom-up by ImageMagick, then top-down.
    const std::string dir = TestKit::tempDir();
    const std::string bottomUp = dir + "/bottom_up.bmp", bmp = dir + "/top_down.bmp";
    ASSERT_EQ(TestKit::runCommand("convert -size 64x32 xc:'#FF0000' xc:'#0000FF' -append -type TrueColor BMP3:'" +
                                  bottomUp + "'"),
              0);
    ASSERT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/platform/bmp_variant.py' '" + bottomUp +
                                  "' '" + bmp + "' top-down"),
              0);
    const std::string large = dir + "/large.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 1024x1024 xc:'#00FF00' PNG24:'" + large + "'"), 0);

    Seen seen;
    const int status = ProgramTest::runProgram(Steps(bmp, large, seen), [&](Ui::ModalPoint& point) {
        if (!seen.leaving)
            seen.boxes.push_back(System::wideToUtf8(point.text));
        return seen.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);

    for (const std::string& box : seen.boxes)
        ADD_FAILURE() << "a box told: " << box;
    EXPECT_EQ(seen.droppedPath, System::utf8ToWide(bmp)) << "the drop was not taken";
    EXPECT_TRUE(seen.droppedDrawn) << "the dropped picture is not drawn upright";
    EXPECT_EQ(seen.chosenPath, System::utf8ToWide(bmp)) << "the file button did not take the file";
    EXPECT_TRUE(seen.chosenDrawn) << "the chosen picture is not drawn upright";
    EXPECT_EQ(seen.largePath, System::utf8ToWide(large)) << "the large picture's drop was not taken";
    EXPECT_NE(seen.notice.find(L"PictureMemorySize"), std::wstring::npos) << System::wideToUtf8(seen.notice);
    EXPECT_NE(seen.notice.find(L"large.png"), std::wstring::npos) << System::wideToUtf8(seen.notice);
    EXPECT_TRUE(seen.drawnBeside) << "the BMP is not drawn beside the picture past the budget";
}
