// Media files that cannot be had, told on the program started from its entry
// on an X display of its own (Xvfb), in Japanese, driven by real input.
// A project opened through the File menu whose red movie was moved away: one
// box names the movie and why, the footer does not tell it again, and once
// the movie is put back the next frame draws it. A picture of the project
// removed later is named in the footer at the next frame that asks for it
// (after F5). A drop on the timeline of an .mp4, a movie whose sound is of
// variable rate, two photos and a movie whose pictures no decoder reads
// places the movie, the photos and the last one's sound, and one box names
// the .mp4 (not added), the first movie (placed without sound) and the last
// (placed as sound alone).
// Screenshots of each are kept in the artefacts.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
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
#include "effect/effect_item_file.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/editor/panes/scene_list_component.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;

constexpr int SceneW = 320, SceneH = 240;

struct Seen {
    std::vector<std::wstring> boxes;
    std::vector<std::string> failures;
    std::string project, movie, movieAway, photo;
    std::vector<std::string> dropped; // mp4, variable-rate movie, two photos, movie of an unknown codec
    bool missingDrawn = true, drawnBack = false, photoDrawn = false, lostDrawn = true, dropDrawn = false;
    std::wstring noticeAfterOpen, noticeAfterLoss;
    std::vector<std::wstring> placed; // the dropped objects' sources, layer by layer
    std::vector<std::wstring> notices; // the footer's notices, in the order they came
    size_t scenes = 0;                 // after the drop on the scene list
    size_t boxesAtOpen = 0;            // the boxes shown by the time the project opened
    std::string capture;               // the screenshot's name
    std::wstring footerTip;            // the tip the pointer resting on the footer brought, "(none)" without one
    bool leaving = false;
};

// A project of one scene of SceneW x SceneH at 30 frames a second, its
// objects' sections given.
std::string projectOf(const std::string& objects)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=" + std::to_string(SceneW) +
           "\r\nvideo.height=" + std::to_string(SceneH) +
           "\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n" + objects;
}

// Two seconds of a tone, as ffmpeg's input.
constexpr const char* Sine = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 ";

// Sounds no reader takes, made in dir: six channels, a header cut inside, an
// empty file and text under a sound's name. The command's exit status.
int makeUnreadSounds(const std::string& dir, const std::string& sixChannels, const std::string& cut,
                     const std::string& empty, const std::string& text)
{
    const std::string sine = Sine;
    return TestKit::runCommand("ffmpeg -v error -nostdin -y " + sine + "-ac 6 -c:a pcm_s16le '" + sixChannels +
                               "' && ffmpeg -v error -nostdin -y " + sine + "-c:a pcm_s16le '" + dir +
                               "/whole.wav' && head -c 30 '" + dir + "/whole.wav' > '" + cut + "' && : > '" + empty +
                               "' && echo 'not a sound' > '" + text + "'");
}

// The project at path, of one sound object a layer for each file dropped,
// in their order: it becomes the project the program opens.
void writeSoundsProject(Seen& seen, const std::string& path)
{
    std::string objects;
    for (size_t i = 0; i < seen.dropped.size(); ++i)
        objects += "[" + std::to_string(i) + "]\r\nlayer=" + std::to_string(i) + "\r\nframe=0,59\r\n[" +
                   std::to_string(i) + ".0]\r\neffect.name=音声ファイル\r\nファイル=" + seen.dropped[i] + "\r\n[" +
                   std::to_string(i) + ".1]\r\neffect.name=音声再生\r\n";
    seen.project = path;
    TestKit::writeFile(seen.project, projectOf(objects));
}

// Handles the program's events until the footer names the file (at most ms),
// keeping each notice it shows meanwhile.
bool footerNamed(Seen& seen, const std::wstring& name, int ms)
{
    Window::WindowFooter& footer = *Window::WindowService::Get()->footer;
    return waitFor(
        [&] {
            if (!footer.notice.empty() && (seen.notices.empty() || seen.notices.back() != footer.notice))
                seen.notices.push_back(footer.notice);
            return footer.notice.find(name) != std::wstring::npos;
        },
        ms);
}

// The screen's colour at a point of the scene, as the preview shows it.
uint32_t previewAt(const XvfbTest::Screenshot& s, int sceneX, int sceneY)
{
    Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
    const Component::PictureRect picture = preview.picture.getPictureRect();
    int ox = 0, oy = 0;
    Window::WindowService::Get()->surface->clientToScreen(ox, oy);
    const double scale = (picture.right - picture.left) / double(SceneW);
    return s.at(ox + preview.picture.rect.x + int(std::lround(picture.left + sceneX * scale)),
                oy + preview.picture.rect.y + int(std::lround(picture.top + sceneY * scale)));
}

bool near(uint32_t shown, uint32_t wanted)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(shown >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 40)
            return false;
    return true;
}

// The movie fills the left quarter's middle red; the photo is green right of the middle.
bool movieShown(const XvfbTest::Screenshot& s)
{
    return near(previewAt(s, SceneW / 4, SceneH / 2), 0xFF0000);
}
bool photoShown(const XvfbTest::Screenshot& s)
{
    return near(previewAt(s, SceneW / 2 + 100, SceneH / 2), 0x00FF00);
}

// Steps of the program that answer the one dialog they expect (the open-file
// box with the project, or the new scene's with the scene's size); any other
// dialog is a failure, closed with Escape.
class SeenSteps : public ProgramTest::ProgramSteps {
public:
    SeenSteps(Seen& seen, const char* expected) : ProgramSteps(seen.leaving), seen_(seen), expected_(expected) {}

protected:
    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == expected_ && name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, seen_.project);
        } else if (name == expected_ && name == "SceneDialog") {
            ProgramTest::submitScene(d, SceneW, SceneH);
        } else {
            seen_.failures.push_back("a dialog: " + name);
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // A new project (Control+N, the scene dialog answered), ready for input;
    // false when none came.
    bool newProject()
    {
        Input::keyClick('N', Input::Control);
        if (!waitFor([&] { return scene().width == SceneW && scene().getLayer(0).objects.empty(); }))
            return false;
        Input::activate();
        Input::wait(200);
        return true;
    }

    // Until told(ms) says the footer names what is awaited: a sound is asked
    // for when it plays, if not before, so the project plays for a moment
    // when it is not told within five seconds.
    static void playUntil(const std::function<bool(int)>& told)
    {
        if (told(5000))
            return;
        Input::keyClick(Ui::Key::Space);
        told(10000);
        Input::keyClick(Ui::Key::Space);
    }

    // The objects of the first four layers as "layer:effect", kept as placed.
    void keepPlaced()
    {
        for (int layer = 0; layer < 4; ++layer)
            for (const auto& object : scene().getLayer(layer).objects)
                seen_.placed.push_back(std::to_wstring(layer) + L":" + object->effects.front()->name);
    }

    Seen& seen_;
    const std::string expected_;
};

// The files as a drop carries them.
std::vector<std::wstring> wide(const std::vector<std::string>& files)
{
    std::vector<std::wstring> out;
    for (const std::string& file : files)
        out.push_back(System::utf8ToWide(file));
    return out;
}

// The file's name as the program shows it.
std::string shownName(const std::string& file)
{
    return file.substr(file.find_last_of('/') + 1);
}

class OpenSteps : public SeenSteps {
public:
    explicit OpenSteps(Seen& seen) : SeenSteps(seen, "OpenFileDialog") {}

private:
    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        Window::WindowService& window = *Window::WindowService::Get();
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        if (!waitFor([&] { return scene().getLayer(1).objects.size() == 1 && !seen_.boxes.empty(); }))
            return seen_.failures.push_back("the project did not open with a box");
        Input::activate();
        // The photo is drawn, the movie is not.
        const XvfbTest::Screenshot opened = XvfbTest::captureWhen(
            "media_notices/01_opened_without_the_movie", [](const XvfbTest::Screenshot& s) { return photoShown(s); });
        seen_.photoDrawn = photoShown(opened);
        seen_.missingDrawn = movieShown(opened);
        Window::WindowFooter& footer = *window.footer;
        seen_.noticeAfterOpen = footer.notice;

        // The movie put back: the next frame draws it.
        if (std::rename(seen_.movieAway.c_str(), seen_.movie.c_str()) != 0)
            return seen_.failures.push_back("the movie could not be put back");
        const int cursor = scene().cursorFrame;
        Input::keyClick(Ui::Key::Right);
        if (!waitFor([&] { return scene().cursorFrame != cursor; }, 5000))
            seen_.failures.push_back("the cursor did not move");
        seen_.drawnBack = movieShown(XvfbTest::captureWhen(
            "media_notices/02_movie_put_back", [](const XvfbTest::Screenshot& s) { return movieShown(s); }));
        if (seen_.noticeAfterOpen.empty())
            seen_.noticeAfterOpen = footer.notice;

        // The photo lost while the project is open: the footer names it once
        // a frame asks for it again (F5 lets go of what was read).
        std::remove(seen_.photo.c_str());
        Input::keyClick(0x74);
        waitFor([&] { return footer.notice.find(L"緑.png") != std::wstring::npos; }, 10000);
        seen_.noticeAfterLoss = footer.notice;
        seen_.lostDrawn = photoShown(XvfbTest::captureWhen(
            "media_notices/03_picture_lost", [](const XvfbTest::Screenshot& s) { return !photoShown(s); }));
    }
};

class DropSteps : public SeenSteps {
public:
    explicit DropSteps(Seen& seen) : SeenSteps(seen, "SceneDialog") {}

private:
    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(newProject()) << "no new project";
        const std::vector<std::wstring> files = wide(seen_.dropped);
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        if (!Input::dragFiles(files, x, y))
            seen_.failures.push_back("the drag over the timeline was refused");
        if (!Input::dropFiles(files, x, y))
            seen_.failures.push_back("the drop was refused");
        waitFor([&] { return scene().getLayer(3).objects.size() == 1 && !seen_.boxes.empty(); }, 10000);
        keepPlaced();
        // The last photo is drawn over the others, in the middle (below its handle).
        auto drawn = [](const XvfbTest::Screenshot& s) {
            return near(previewAt(s, SceneW / 2, SceneH / 2 + 16), 0x00FFFF) &&
                   near(previewAt(s, SceneW / 2 - 28, SceneH / 2), 0xFFFF00);
        };
        seen_.dropDrawn = drawn(XvfbTest::captureWhen("media_notices/04_dropped", drawn));
    }
};

// Files dropped that nothing takes alone: an .mp4 on the timeline, the same
// on the preview, then with a photo on the scene list.
class DropSaidSteps : public SeenSteps {
public:
    explicit DropSaidSteps(Seen& seen) : SeenSteps(seen, "SceneDialog") {}

private:
    // The drag and drop of the files at the point, then the box it brings.
    void dropAt(const std::vector<std::string>& dropped, int x, int y, const std::string& where)
    {
        const std::vector<std::wstring> files = wide(dropped);
        const size_t boxes = seen_.boxes.size();
        if (!Input::dragFiles(files, x, y))
            seen_.failures.push_back("the drag over " + where + " was refused");
        Input::dropFiles(files, x, y);
        if (!waitFor([&] { return seen_.boxes.size() > boxes; }, 10000))
            seen_.failures.push_back("no box after the drop on " + where);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(newProject()) << "no new project";
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        dropAt({seen_.dropped[0]}, x, y, "the timeline");
        const Window::Rect& video = Component::PreviewEditComponent::Get()->picture.video.rect;
        dropAt({seen_.dropped[0]}, video.x + video.width / 2, video.y + video.height / 2, "the preview");
        const Window::Rect& list = *Component::SceneListComponent::Get()->rect;
        dropAt(seen_.dropped, list.x + list.width / 2, list.y + list.height / 2, "the scene list");
        waitFor([] { return Edit::EditService::Get()->project.getSceneList().size() == 2; }, 5000);
        seen_.scenes = Edit::EditService::Get()->project.getSceneList().size();
        Input::wait(500);
        XvfbTest::capture("media_notices/05_scene_of_the_photo_beside_the_mp4");
        keepPlaced();
    }
};

// A project of one object whose file's pictures or sound its reader leaves
// out, opened through the File menu (then played for a moment, when the
// footer has not named the file by then).
class UnreadSteps : public SeenSteps {
public:
    explicit UnreadSteps(Seen& seen) : SeenSteps(seen, "OpenFileDialog") {}

private:
    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        if (!waitFor([&] { return scene().getLayer(1).objects.size() == 1; }))
            return seen_.failures.push_back("the project did not open");
        Input::activate();
        const std::string shown = shownName(seen_.dropped.front());
        const std::wstring name = System::utf8ToWide(shown);
        playUntil([&](int ms) { return footerNamed(seen_, name, ms); });
        Input::wait(500); // the footer painted
        XvfbTest::capture("media_notices/06_told_" + shown);
    }
};

// A project of sound or movie objects, one a layer, opened through the File
// menu (played for a moment when the footer has not named every file by
// then): the footer names them together.
class SixUnreadSteps : public SeenSteps {
public:
    explicit SixUnreadSteps(Seen& seen) : SeenSteps(seen, "OpenFileDialog") {}

protected:
    bool allNamed()
    {
        const std::wstring& notice = Window::WindowService::Get()->footer->notice;
        for (const std::string& file : seen_.dropped)
            if (notice.find(System::utf8ToWide(shownName(file))) == std::wstring::npos)
                return false;
        return true;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        if (!waitFor([&] { return scene().getLayer(int(seen_.dropped.size()) - 1).objects.size() == 1; }))
            return seen_.failures.push_back("the project did not open");
        Input::activate();
        playUntil([&](int ms) { return waitFor([&] { return allNamed(); }, ms); });
        Input::wait(500); // the footer painted
        seen_.noticeAfterOpen = Window::WindowService::Get()->footer->notice;
        XvfbTest::capture(seen_.capture);
    }
};

// The six-sound project opened, then the window made small, as a person
// drags it narrow: the footer's line is cut; the pointer at rest on the
// footer shows every notice whole.
class SmallWindowSteps : public SixUnreadSteps {
public:
    using SixUnreadSteps::SixUnreadSteps;

private:
    void steps() override
    {
        SixUnreadSteps::steps();
        if (::testing::Test::HasFatalFailure() || seen_.noticeAfterOpen.empty())
            return;
        Input::resizeWindow(760, 520);
        Window::WindowService& window = *Window::WindowService::Get();
        if (!waitFor([&] { return window.areaWidth > 0 && window.areaWidth < 800; }, 5000))
            seen_.failures.push_back("the window did not become small");
        Input::wait(500);
        XvfbTest::capture("media_notices/11_small_window_footer_cut");
        int left = 0, top = 0, right = 0, bottom = 0;
        window.footer->getRect(left, top, right, bottom);
        const int x = (left + right) / 2, y = bottom - 4;
        Input::move(x, y - 60);
        Input::wait(300);
        Input::move(x, y);
        std::wstring tip;
        seen_.footerTip = waitFor([&] { return Drive::tipShown(&tip); }, 5000) ? tip : L"(none)";
        Input::wait(300);
        XvfbTest::capture("media_notices/12_small_window_footer_tip");
        Input::move(x, y - 60);
    }
};

// A project of one movie opened through the File menu (played for a moment
// when the footer has not named the file by then); then a new project, a
// movie object from the timeline's place menu, and the same file chosen
// through the file button of the object's panel.
class PlacedSteps : public SeenSteps {
public:
    explicit PlacedSteps(Seen& seen) : SeenSteps(seen, "") {}

private:
    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog" && !projectOpened_) {
            projectOpened_ = true;
            ProgramTest::acceptFile(d, seen_.project);
        } else if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, seen_.dropped.front());
        } else if (name == "SceneDialog") {
            ProgramTest::submitScene(d, SceneW, SceneH);
        } else {
            seen_.failures.push_back("a dialog: " + name);
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    bool noticed(const std::wstring& name, int ms) { return footerNamed(seen_, name, ms); }

    void steps() override
    {
        const std::string shown = shownName(seen_.dropped.front());
        const std::wstring name = System::utf8ToWide(shown);
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        // The footer's notices are kept from the open on: a click ends one.
        if (!waitFor([&] { return noticed(name, 0), scene().getLayer(0).objects.size() == 1; }))
            return seen_.failures.push_back("the project did not open");
        playUntil([&](int ms) { return noticed(name, ms); });
        Input::wait(500); // the footer painted
        XvfbTest::capture("media_notices/07_project_with_" + shown);
        seen_.boxesAtOpen = seen_.boxes.size();

        // A new project; a movie object from the place menu, its file from the file button.
        if (!newProject())
            return seen_.failures.push_back("no new project");
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        bool chosen = false;
        ProgramTest::withMenu([x, y] { Input::click(x, y, Input::Right); },
                              [&] { chosen = Input::clickMenuItemText(L"動画ファイル"); });
        Input::activate();
        if (!chosen || !waitFor([&] { return scene().getLayer(0).objects.size() == 1; }))
            return seen_.failures.push_back("no movie object from the place menu");
        const auto object = scene().getLayer(0).objects.front();
        Effect::EffectItemFile* item = nullptr;
        for (Effect::EffectItem* each : object->effects.front()->items)
            if (!item)
                item = dynamic_cast<Effect::EffectItemFile*>(each);
        if (!item)
            return seen_.failures.push_back("the movie object has no file item");
        Component::FileItemControl* button = nullptr;
        if (!waitFor([&] {
                for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
                    if (auto* c = dynamic_cast<Component::FileItemControl*>(panel->findItemControl(item)))
                        button = c;
                return button != nullptr;
            }))
            return seen_.failures.push_back("no file button");
        const size_t boxes = seen_.boxes.size();
        const Window::Rect& at = button->nameButton.visibleRect;
        Input::click(at.x + 6, at.y + at.height / 2);
        Input::activate();
        if (!waitFor([&] { return seen_.boxes.size() > boxes; }, 10000))
            seen_.failures.push_back("no box after the file was chosen");
        Input::wait(500);
        XvfbTest::capture("media_notices/08_chosen_" + shown);
        seen_.placed.push_back(item->path);
    }

    bool projectOpened_ = false;
};

// The program run with the steps; every box it shows is kept and answered
// with its default, and each failure of the steps fails the test.
template <class Steps>
int runProgram(Seen& seen)
{
    const int code = ProgramTest::runProgram(Steps(seen), [&](Ui::ModalPoint& point) {
        if (!seen.leaving)
            seen.boxes.push_back(point.text);
        return seen.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    for (const std::string& failure : seen.failures)
        ADD_FAILURE() << failure;
    return code;
}

std::string joined(const std::vector<std::wstring>& texts)
{
    std::string all;
    for (const std::wstring& text : texts)
        all += System::wideToUtf8(text) + "\n---\n";
    return all;
}

// Each case on a display, from a fresh Japanese desktop, with a folder of its own.
class MediaNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
        ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/media_notices"}));
        dir = TestKit::tempDir();
    }

    std::string dir;
};

} // namespace

TEST_F(MediaNotices, AProjectOpenedWithAMovieMovedAwayNamesItAndALaterLossIsNamedInTheFooter)
{
    Seen seen;
    seen.movie = dir + "/赤い動画.avi";
    seen.movieAway = dir + "/away.avi";
    seen.photo = dir + "/緑.png";
    seen.project = dir + "/素材.vmp2";
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x240:rate=30 -t 2 "
                                  "-c:v mjpeg -q:v 2 '" + seen.movie + "' && convert -size 64x64 xc:'#00FF00' PNG24:'" +
                                  seen.photo + "'"),
              0);
    // The movie over the left half, the photo right of the middle.
    TestKit::writeFile(seen.project,
                       projectOf("[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=動画ファイル\r\nファイル=" +
                           seen.movie + "\r\n[0.1]\r\neffect.name=映像再生\r\nX=-80\r\n"
                           "[1]\r\nlayer=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=画像ファイル\r\nファイル=" +
                           seen.photo + "\r\n[1.1]\r\neffect.name=標準描画\r\nX=100\r\n"));
    ASSERT_EQ(std::rename(seen.movie.c_str(), seen.movieAway.c_str()), 0);

    ASSERT_EQ(runProgram<OpenSteps>(seen), 0);
    ASSERT_EQ(seen.boxes.size(), 1u) << joined(seen.boxes);
    EXPECT_EQ(seen.boxes[0], L"次のメディアファイルを開けません\n\n" + System::utf8ToWide(seen.movie) +
                                 L" : 指定のファイルが存在しません");
    EXPECT_TRUE(seen.photoDrawn) << "the photo is not drawn";
    EXPECT_FALSE(seen.missingDrawn);
    EXPECT_TRUE(seen.drawnBack) << "the movie put back is not drawn";
    EXPECT_EQ(seen.noticeAfterOpen, L"") << "the movie the box named is told again";
    EXPECT_EQ(seen.noticeAfterLoss, L"メディアファイルを開けません: 緑.png (指定のファイルが存在しません)");
    EXPECT_FALSE(seen.lostDrawn) << "the lost picture is still drawn";
}

TEST_F(MediaNotices, ADropOfAnMp4FollowedByMoviesAndPhotosPlacesWhatItCanAndNamesTheRest)
{
    Seen seen;
    seen.dropped = {dir + "/clip.mp4", dir + "/mp3.avi", dir + "/a.jpg", dir + "/b.png", dir + "/abcd.avi"};
    // An MP3 sound track in an AVI is stored with a variable rate.
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=c=blue:size=160x120:rate=30 -t 1 "
                                  "-c:v mpeg4 '" + seen.dropped[0] + "' && ffmpeg -v error -nostdin -y -f lavfi -i "
                                  "color=c=red:size=160x120:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                                  "-t 1 -c:v mjpeg -c:a libmp3lame -b:a 128k '" + seen.dropped[1] +
                                  "' && convert -size 64x48 xc:'#FFFF00' '" + seen.dropped[2] +
                                  "' && convert -size 48x64 xc:'#00FFFF' PNG24:'" + seen.dropped[3] +
                                  // Pictures under a code no decoder knows (renamed from MJPG), and sound the
                                  // reader takes.
                                  "' && ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 -f lavfi "
                                  "-i sine=frequency=440:sample_rate=44100 -t 1 -c:v mjpeg -c:a pcm_s16le '" +
                                  seen.dropped[4] + "' && perl -0777 -pi -e 's/MJPG/ABCD/g' '" + seen.dropped[4] + "'"),
              0);

    ASSERT_EQ(runProgram<DropSteps>(seen), 0);
    EXPECT_EQ(seen.placed, (std::vector<std::wstring>{L"0:動画ファイル", L"1:画像ファイル", L"2:画像ファイル",
                                                      L"3:音声ファイル"}));
    EXPECT_TRUE(seen.dropDrawn) << "the photos dropped are not drawn";
    ASSERT_EQ(seen.boxes.size(), 1u) << joined(seen.boxes);
    EXPECT_EQ(seen.boxes[0], L"次のファイルを追加できませんでした\n\nclip.mp4 : このファイルには対応していません\n\n"
                             L"次の動画は音声を読めないため、音声なしで配置しました\n\nmp3.avi : "
                             L"可変レートの音声には対応していません\n\n"
                             L"次の動画は映像を読めないため、音声のみ配置しました\n\nabcd.avi : "
                             L"映像の形式には対応していません");
}

// An .mp4 dropped alone on the timeline and on the preview was refused at the
// pointer with no word, and a drop of [.mp4, .png] on the scene list was
// refused whole by its first file: each drop is taken, the .mp4 is named in
// a box each time, and the scene list makes its scene of the photo.
TEST_F(MediaNotices, FilesNothingTakesDroppedAloneOrFirstAreNamedWhereverTheyAreDropped)
{
    Seen seen;
    seen.dropped = {dir + "/clip.mp4", dir + "/b.png"};
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=c=blue:size=160x120:rate=30 -t 1 "
                                  "-c:v mpeg4 '" + seen.dropped[0] + "' && convert -size 48x64 xc:'#00FFFF' PNG24:'" +
                                  seen.dropped[1] + "'"),
              0);

    ASSERT_EQ(runProgram<DropSaidSteps>(seen), 0);
    const std::wstring named = L"次のファイルを追加できませんでした\n\nclip.mp4 : このファイルには対応していません";
    EXPECT_EQ(seen.boxes, (std::vector<std::wstring>{named, named, named})) << joined(seen.boxes);
    EXPECT_EQ(seen.scenes, 2u) << "no scene made of the photo";
    EXPECT_EQ(seen.placed, std::vector<std::wstring>{L"0:画像ファイル"}) << "the new scene holds the photo";
}

// A project's movie whose pictures no decoder reads was opened with no box
// and no footer, black where it stands; a sound object whose file's sound is
// not read played nothing with no word. The footer names each once a frame or
// the sound asks for it (each in a project of its own: the footer shows one
// notice at a time).
TEST_F(MediaNotices, AMovieWhosePicturesOrSoundAreNotReadIsToldInTheFooter)
{
    const std::string unknown = dir + "/abcd.avi", mp3 = dir + "/mp3.avi";
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 -t 2 "
                                  "-c:v mjpeg '" + unknown + "' && perl -0777 -pi -e 's/MJPG/ABCD/g' '" + unknown +
                                  "' && ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 "
                                  "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:v mjpeg -c:a libmp3lame "
                                  "-b:a 128k '" + mp3 + "'"),
              0);
    const struct {
        std::string file, effect, notice;
    } cases[] = {
        {unknown, "動画ファイル", "メディアファイルを開けません: abcd.avi (映像の形式には対応していません)"},
        {mp3, "音声ファイル", "メディアファイルを開けません: mp3.avi (可変レートの音声には対応していません)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Seen seen;
        seen.project = dir + "/読めない.vmp2";
        TestKit::writeFile(seen.project,
                           projectOf("[0]\r\nlayer=1\r\nframe=0,59\r\n[0.0]\r\neffect.name=" + c.effect + "\r\nファイル=" +
                               c.file + "\r\n"));
        seen.dropped = {c.file};
        ASSERT_EQ(runProgram<UnreadSteps>(seen), 0);
        EXPECT_TRUE(seen.boxes.empty()) << joined(seen.boxes);
        EXPECT_EQ(std::count(seen.notices.begin(), seen.notices.end(), System::utf8ToWide(c.notice)), 1)
            << joined(seen.notices);
    }
}

// A movie of a format the reader leaves out, in a project or chosen for a
// movie object placed from the timeline's menu: pictures under a code no
// decoder knows, an AAC sound track in an AVI (stored at a variable rate) and
// in an MP4 (a container no reader takes). The open of the pictures no
// decoder reads and of the MP4 says it in the footer (the MP4 was opened with
// no box and no footer, and its movie was left out of every frame); the file
// button says each in a box (the AVI whose sound is not read was set with no
// word, and plays without its sound).
TEST_F(MediaNotices, AMovieWhosePicturesOrSoundAreNotReadIsSaidOnEveryRoadThatPlacesIt)
{
    const std::string unknown = dir + "/abcd.avi", aacAvi = dir + "/aac.avi", aacMp4 = dir + "/aac.mp4";
    const std::string sources = "-f lavfi -i color=c=red:size=160x120:rate=30 -f lavfi "
                                "-i sine=frequency=440:sample_rate=44100 -t 2 -c:v mjpeg ";
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y " + sources + "-c:a pcm_s16le '" + unknown +
                                  "' && perl -0777 -pi -e 's/MJPG/ABCD/g' '" + unknown +
                                  "' && ffmpeg -v error -nostdin -y " + sources + "-c:a aac '" + aacAvi +
                                  "' && ffmpeg -v error -nostdin -y " + sources + "-c:a aac '" + aacMp4 + "'"),
              0);
    const struct {
        std::string file, notice;
        std::wstring box;
        bool kept; // whether the object keeps the file chosen
    } cases[] = {
        {unknown, "メディアファイルを開けません: abcd.avi (映像の形式には対応していません)",
         L"このファイルには対応していません", false},
        {aacAvi, "",
         L"次の動画は音声を読めないため、音声なしで配置しました\n\naac.avi : 可変レートの音声には対応していません", true},
        {aacMp4, "メディアファイルを開けません: aac.mp4 (このファイルには対応していません)",
         L"このファイルには対応していません", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Seen seen;
        seen.project = dir + "/手渡し.vmp2";
        TestKit::writeFile(seen.project,
                           projectOf("[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=動画ファイル\r\nファイル=" +
                               c.file + "\r\n[0.1]\r\neffect.name=映像再生\r\n"));
        seen.dropped = {c.file};
        ASSERT_EQ(runProgram<PlacedSteps>(seen), 0);
        EXPECT_EQ(seen.boxesAtOpen, 0u) << joined(seen.boxes);
        if (!c.notice.empty()) {
            EXPECT_EQ(std::count(seen.notices.begin(), seen.notices.end(), System::utf8ToWide(c.notice)), 1)
                << joined(seen.notices);
        }
        EXPECT_EQ(seen.boxes, std::vector<std::wstring>{c.box}) << joined(seen.boxes);
        ASSERT_EQ(seen.placed.size(), 1u);
        EXPECT_EQ(seen.placed[0], c.kept ? System::utf8ToWide(c.file) : L"");
    }
}

// Six sound files not taken at one open (six channels, a format tag no
// decoder knows, sound stored at a variable rate in an AVI, a header cut
// inside, an empty file, text under the name): the footer kept one notice,
// each replacing the last, so one of six was named. Each is named now, side
// by side, in one footer line, and no box comes up.
TEST_F(MediaNotices, SixSoundsNotTakenAtOneOpenAreAllNamedInTheFooter)
{
    Seen seen;
    seen.dropped = {dir + "/six.wav", dir + "/tag.wav", dir + "/vbr.avi", dir + "/cut.wav", dir + "/empty.wav",
                    dir + "/text.wav"};
    ASSERT_EQ(makeUnreadSounds(dir, seen.dropped[0], seen.dropped[3], seen.dropped[4], seen.dropped[5]), 0);
    ASSERT_EQ(TestKit::runCommand(
                  "ffmpeg -v error -nostdin -y " + std::string(Sine) + "-c:a pcm_s16le '" + seen.dropped[1] +
                  // The format tag 1 (PCM) made 0x3412.
                  "' && perl -0777 -pi -e 's/fmt \\x10\\x00\\x00\\x00\\x01\\x00/fmt \\x10\\x00\\x00\\x00\\x12\\x34/' '" +
                  seen.dropped[1] + "' && ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 " +
                  Sine + "-c:v mjpeg -c:a libmp3lame -b:a 128k '" + seen.dropped[2] + "'"),
              0);
    seen.capture = "media_notices/09_six_sounds_not_taken";
    writeSoundsProject(seen, dir + "/六つの音.vmp2");

    ASSERT_EQ(runProgram<SixUnreadSteps>(seen), 0);
    EXPECT_TRUE(seen.boxes.empty()) << joined(seen.boxes);
    for (const std::string& file : seen.dropped)
        EXPECT_NE(seen.noticeAfterOpen.find(System::utf8ToWide(file.substr(file.find_last_of('/') + 1))),
                  std::wstring::npos)
            << file << " is not named: " << System::wideToUtf8(seen.noticeAfterOpen);
    EXPECT_EQ(seen.noticeAfterOpen.rfind(L"メディアファイルを開けません: ", 0), 0u)
        << System::wideToUtf8(seen.noticeAfterOpen);
    // The two the reader refuses by their format say so (they were told as reads that failed).
    EXPECT_NE(seen.noticeAfterOpen.find(L"six.wav, tag.wav (音声の形式には対応していません)"), std::wstring::npos)
        << System::wideToUtf8(seen.noticeAfterOpen);
}

// A movie and a sound cut at half their bytes (a copy that stopped) opened
// without a word, the movie holding its last frame and the sound silent for
// the rest: each is said as it opens, side by side in the footer (the sound's
// second the cut lies in is not played either, and is named).
TEST_F(MediaNotices, FilesCutShortAreSaidAsTheyOpen)
{
    Seen seen;
    seen.dropped = {dir + "/半分.avi", dir + "/半分.wav"};
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 -t 2 "
                                  "-c:v mjpeg '" + dir + "/whole.avi' && ffmpeg -v error -nostdin -y -f lavfi -i "
                                  "sine=frequency=440:sample_rate=44100 -t 2 -c:a pcm_s16le '" + dir + "/whole.wav'"),
              0);
    for (const std::string& file : seen.dropped) {
        const std::string whole = TestKit::readFile(dir + "/whole" + file.substr(file.size() - 4));
        TestKit::writeFile(file, whole.substr(0, whole.size() / 2));
    }
    seen.project = dir + "/半分.vmp2";
    seen.capture = "media_notices/10_cut_short";
    TestKit::writeFile(seen.project,
                       projectOf("[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=動画ファイル\r\nファイル=" +
                                 seen.dropped[0] + "\r\n[0.1]\r\neffect.name=映像再生\r\n"
                                 "[1]\r\nlayer=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=音声ファイル\r\nファイル=" +
                                 seen.dropped[1] + "\r\n[1.1]\r\neffect.name=音声再生\r\n"));

    ASSERT_EQ(runProgram<SixUnreadSteps>(seen), 0);
    EXPECT_TRUE(seen.boxes.empty()) << joined(seen.boxes);
    // In the order they opened.
    const std::wstring& notice = seen.noticeAfterOpen;
    EXPECT_TRUE(notice.find(L"ファイルが途中で切れています: 半分.avi, 半分.wav") != std::wstring::npos ||
                notice.find(L"ファイルが途中で切れています: 半分.wav, 半分.avi") != std::wstring::npos)
        << System::wideToUtf8(notice);
}

// The same notices in a window made small: the footer's line is cut before
// the last names, and a click (the only thing a person would try) clears
// them unread. The pointer at rest on the footer shows every notice whole,
// one a line, the long Japanese file name and each reason with it.
TEST_F(MediaNotices, ACutFooterLineShowsEveryNoticeWholeWhereThePointerRests)
{
    Seen seen;
    seen.dropped = {dir + "/撮影二日目_カメラB_インタビュー本編_最終版_修正済み_これが本当の最終版.wav",
                    dir + "/cut.wav", dir + "/empty.wav", dir + "/text.wav"};
    ASSERT_EQ(makeUnreadSounds(dir, seen.dropped[0], seen.dropped[1], seen.dropped[2], seen.dropped[3]), 0);
    seen.capture = "media_notices/09b_four_sounds_not_taken";
    writeSoundsProject(seen, dir + "/四つの音.vmp2");

    ASSERT_EQ(runProgram<SmallWindowSteps>(seen), 0);
    // One notice a line, in the order the files were read.
    std::vector<std::wstring> lines;
    for (size_t at = 0; at <= seen.footerTip.size();) {
        const size_t end = std::min(seen.footerTip.find(L'\n', at), seen.footerTip.size());
        lines.push_back(seen.footerTip.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"メディアファイルを開けません: cut.wav (ファイルの読み込みに失敗しました)",
                         L"メディアファイルを開けません: empty.wav (ファイルの読み込みに失敗しました)",
                         L"メディアファイルを開けません: text.wav (ファイルの読み込みに失敗しました)",
                         L"メディアファイルを開けません: 撮影二日目_カメラB_インタビュー本編_最終版_修正済み_これが本当の最終版.wav "
                         L"(音声の形式には対応していません)"}))
        << System::wideToUtf8(seen.footerTip);
}
