// The program as a new user meets it, on an X display of its own (Xvfb) in
// Japanese with a fresh data folder: started from its entry, and driven from
// inside by real input events to the main window and its dialogs. A scene is
// made, a movie dropped, a text placed and typed, the scene played and
// paused, exported to AVI through the File menu and saved. ffprobe and ffmpeg
// then check the exported file; screenshots after each step are kept in the
// artefacts and checked region by region.
#include "app/entry.h"
#include "tests/app/program_steps.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_simple.h"
#include "io/output/output_service.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "core/setting_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/settings/window/effect_setting.h"
#include "render/render_service.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/window/setting_windows.h"
#include "platform/draw/resources.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;
using XvfbTest::Screenshot;
using Brushes = Window::ColorBrushList;

constexpr int W = 640, H = 360;
// The text typed into the text object.
const std::wstring Typed = L"VELMORA";

std::string run(const std::string& command)
{
    std::string output;
    EXPECT_EQ(TestKit::runCommand(command, &output), 0) << command;
    return output;
}

std::string rawOutput(const std::string& command)
{
    const std::string path = TestKit::tempDir() + "/raw.bin";
    EXPECT_EQ(TestKit::runCommand(command + " > '" + path + "'"), 0) << command;
    return TestKit::readFile(path);
}

uint32_t packed(const Platform::Draw::Color& c)
{
    auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// A brush of the style as 0xAARRGGBB: a solid one's colour, a gradient's first (last: true) colour.
uint32_t colour(int brush, bool last = false)
{
    Window::ColorBrushList& brushes = Window::WindowService::Get()->colorBrushList;
    if (Platform::Draw::SolidColorBrush* solid = brushes.solid(brush))
        return packed(solid->getColor());
    if (Platform::Draw::LinearGradientBrush* gradient = brushes.gradient(brush); gradient && !gradient->stops().empty())
        return packed(last ? gradient->stops().back().color : gradient->stops().front().color);
    ADD_FAILURE() << "brush " << brush << " has no colour";
    return 0;
}

// The largest difference of one channel of two 0xAARRGGBB pixels.
int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// What the driver saw, checked by the test once the program ended.
struct Seen {
    std::vector<std::string> dialogs;  // names of the dialogs that showed, in order
    std::vector<std::wstring> boxes;   // texts of the message boxes
    std::wstring videoType, audioType; // the AVI writer's choices as its dialog showed them
    int previewFrame = -1;             // the cursor's frame in the last screenshot of the preview
    Screenshot preview;                // that screenshot
    int pictureLeft = 0, pictureTop = 0, pictureRight = 0, pictureBottom = 0; // its picture, screen pixels
    std::string title;                 // the main window's title as the X server has it
    bool leaving = false;              // the driver is done: closing discards what is left
};

// Runs on the main loop once the program started; closes the window at the end whatever happened
// (a failed step leaves edits the closing would ask about: they are discarded).
class NewUser : public ProgramTest::ProgramSteps {
public:
    NewUser(std::string movie, std::string avi, std::string project, Seen& seen)
        : ProgramSteps(seen.leaving), movie_(std::move(movie)), avi_(std::move(avi)), project_(std::move(project)),
          seen_(seen)
    {
    }

private:
    Window::WindowService& window() { return *Window::WindowService::Get(); }
    Component::EditComponent& timeline() { return *Component::EditComponent::Get(); }

    void origin(int& x, int& y) { x = y = 0, window().surface->clientToScreen(x, y); }

    // The main window's screen once the check holds for it (or after the capture's patience).
    Screenshot shot(const std::string& name, const std::function<bool(const Screenshot&)>& shown)
    {
        return XvfbTest::captureWhen("new_user/" + name, shown);
    }

    // Most of a layer's row from frame 0 to the frame shows the object colours (its name and
    // waveform drawn over them take the rest).
    bool objectBar(const Screenshot& s, int layer, int frame)
    {
        int x0, x1, y, ox, oy;
        ProgramTest::layerPoint(layer, 0, x0, y);
        ProgramTest::layerPoint(layer, frame, x1, y);
        origin(ox, oy);
        const int half = timeline().view.metrics.layerHeight / 2;
        const uint32_t colours[] = {colour(Brushes::ObjectVideo), colour(Brushes::ObjectVideo, true),
                                    colour(Brushes::ObjectVideoSelect)};
        int hits = 0, all = 0;
        for (int py = y - half + 8; py < y + half - 2; ++py)
            for (int px = x0; px < x1; ++px, ++all)
                for (uint32_t c : colours)
                    if (channelDistance(s.at(ox + px, oy + py), c) <= 3) {
                        ++hits;
                        break;
                    }
        return all > 0 && hits * 3 > all;
    }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        seen_.dialogs.push_back(name + " " + std::to_string(Ui::dialogControls(d).size()));
        std::vector<Ui::ControlHandle> lists;
        for (Ui::ControlHandle c : Ui::dialogControls(d))
            if (Ui::controlType(c) == Ui::ControlType::DropList)
                lists.push_back(c);
        if (name == "SceneDialog" && ProgramTest::fillSceneDialog(d, W, H, 30, 48000)) {
            XvfbTest::capture("new_user/01_scene_dialog");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else if (name == "SaveFileDialog" && exporting_) {
            // The writer's strip: its settings first, then the path typed.
            Drive::click(Ui::findControl(d, Ui::FileDialogStrip::ButtonId));
            XvfbTest::capture("new_user/07_export_dialog");
            Drive::acceptFile(d, System::utf8ToWide(avi_));
        } else if (name == "SaveFileDialog") {
            Drive::acceptFile(d, System::utf8ToWide(project_));
        } else if (name == "AviFileSaveDialog" && lists.size() == 2) {
            // Each list walked from its top with the keyboard to the wanted format.
            choose(lists[0], L"RGB24bit");
            choose(lists[1], L"PCM16bit");
            seen_.videoType = Ui::controlText(lists[0]);
            seen_.audioType = Ui::controlText(lists[1]);
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        }
    }

    static void choose(Ui::ControlHandle list, const std::wstring& wanted)
    {
        Drive::key(list, Ui::Key::Home);
        for (int i = 0; i < 8 && Ui::controlText(list) != wanted; ++i)
            Drive::key(list, Ui::Key::Down);
    }

    // A right click on the timeline at the point, choosing the item of the menu it opens.
    bool chooseFromTimelineMenu(int x, int y, const std::wstring& item)
    {
        bool chosen = false;
        int tries = 0;
        std::function<void()> pick = [&] {
            if (Input::menuOpen()) {
                Input::wait(100);
                chosen = Input::clickMenuItemText(item);
                if (!chosen)
                    for (const std::wstring& t : Input::openMenuItems())
                        std::fprintf(stderr, "menu item %s\n", System::wideToUtf8(t).c_str());
                Input::closePopups();
            } else if (++tries < 100) {
                Ui::postToMainThread([&] { Input::wait(50), pick(); });
            }
        };
        Ui::postToMainThread([&] { pick(); });
        Input::click(x, y, Input::Right);
        waitFor([&] { return chosen || tries >= 100; }, 10000);
        return chosen;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        int ox, oy;
        origin(ox, oy);
        menuScreenshots();
        previewMenuScreenshot();

        // Ctrl+N: the scene dialog, filled in.
        Input::keyClick('N', Input::Control);
        ASSERT_TRUE(waitFor([&] { return scene().width == W && scene().height == H; }))
            << "the new project is " << scene().width << "x" << scene().height;
        EXPECT_EQ(scene().videoRate, 30);
        EXPECT_EQ(scene().videoScale, 1);
        EXPECT_EQ(scene().audioRate, 48000);

        // The movie dropped on layer 1 at frame 0.
        int x, y;
        ProgramTest::layerPoint(0, 0, x, y);
        EXPECT_TRUE(Input::dragFiles({System::utf8ToWide(movie_)}, x, y));
        EXPECT_TRUE(Input::dropFiles({System::utf8ToWide(movie_)}, x, y));
        ASSERT_TRUE(waitFor([&] { return !scene().getLayer(0).objects.empty(); })) << "no object on layer 1";
        const auto movie = scene().getLayer(0).objects.front();
        EXPECT_EQ(movie->start, 0);
        EXPECT_EQ(movie->end, 89);
        shot("02_movie", [&](const Screenshot& s) { return objectBar(s, 0, 30); });

        // A click on an empty place drops the selection; the place menu there adds a text.
        ProgramTest::layerPoint(5, 0, x, y);
        Input::click(x, y);
        Input::wait(50);
        ProgramTest::layerPoint(1, 0, x, y);
        ASSERT_TRUE(chooseFromTimelineMenu(x, y, L"テキスト")) << "no text item in the place menu";
        ASSERT_TRUE(waitFor([&] { return !scene().getLayer(1).objects.empty(); })) << "no object on layer 2";
        const auto text = scene().getLayer(1).objects.front();
        EXPECT_EQ(text->start, 0);
        // Its text typed into the settings window's text field.
        Effect::EffectItemText* item = nullptr;
        for (Effect::EffectItem* i : text->effects.front()->items)
            if (!item)
                item = dynamic_cast<Effect::EffectItemText*>(i);
        ASSERT_TRUE(item);
        Component::EffectItemTextControl* field = nullptr;
        waitFor([&] {
            for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
                if (auto* c = dynamic_cast<Component::EffectItemTextControl*>(panel->findItemControl(item)))
                    field = c;
            return field != nullptr;
        });
        ASSERT_TRUE(field) << "the settings window shows no text field";
        // Scrolled into view with the wheel over the settings window, as a person would.
        const Window::Rect pane = Component::SettingWindows::Get()->setting.clientRect;
        for (int i = 0; i < 40 && field->edit.visibleRect.height < 12; ++i) {
            Input::wheel(pane.x + pane.width / 2, pane.y + pane.height / 2, -120);
            Input::wait(20);
        }
        const Window::Rect box = field->edit.visibleRect;
        ASSERT_GE(box.height, 12) << "the text field never shows";
        Input::click(box.x + box.width / 2, box.y + 6);
        for (wchar_t c : Typed)
            Input::keyClick(int(c), Input::Shift);
        ASSERT_TRUE(waitFor([&] { return item->text == Typed; }, 5000)) << System::wideToUtf8(item->text);
        // Back on the timeline for the keys that follow: an empty place at frame 0 (the cursor goes there).
        ProgramTest::layerPoint(5, 0, x, y);
        Input::click(x, y);
        EXPECT_TRUE(waitFor([&] { return scene().cursorFrame == 0; }, 5000)) << scene().cursorFrame;
        shot("03_text", [&](const Screenshot& s) { return objectBar(s, 0, 30) && objectBar(s, 1, 30); });

        // Space plays about a second, Space pauses. The pause is checked against the frame shown when
        // Space went down: the cursor stays on it, or on a frame shown while the key was handled. A frame is
        // shown once the player's clock reaches it, so those are bounded by the clock when the pause was
        // seen, however late frames arrive on this machine.
        Render::MoviePlayer& player = Render::RenderService::Get()->player;
        Input::keyClick(0x20);
        EXPECT_TRUE(waitFor([&] { return player.isPlaying(); }, 5000)) << "Space did not play";
        // About a second of frames shown (on a loaded machine they arrive later than the clock).
        EXPECT_TRUE(waitFor([&] { return scene().playFrame >= 24; }, 10000))
            << "frame " << scene().playFrame << " at " << player.getClock() << " s";
        ASSERT_TRUE(player.isPlaying()) << "playback ended before a second of it was shown";
        const double framesPerSecond = double(scene().videoRate) / std::max(scene().videoScale, 1);
        const int pressedAt = scene().playFrame;
        const double pressed = player.getClock();
        Input::keyClick(0x20);
        EXPECT_TRUE(waitFor([&] { return !player.isPlaying(); }, 5000)) << "Space did not pause";
        // The clock runs on after the pause: read now, it is at or past the moment playback stopped.
        const double seen = player.getClock();
        const int pausedAt = scene().cursorFrame;
        EXPECT_GE(pausedAt, pressedAt);
        EXPECT_LE(pausedAt, std::max(pressedAt, int(std::floor(seen * framesPerSecond))))
            << "the cursor is past the player's clock";
        const int handledFrames = int(std::ceil((seen - pressed) * framesPerSecond));
        EXPECT_LE(pausedAt, std::max(pressedAt, int(std::floor(pressed * framesPerSecond))) + handledFrames + 1)
            << "Space at frame " << pressedAt << " (clock " << pressed << " s) paused at " << pausedAt << " ("
            << seen - pressed << " s later)";
        Input::wait(300);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(scene().cursorFrame, pausedAt) << "the cursor moved after the pause";
        shot("04_paused", [](const Screenshot&) { return true; });

        // Space plays on from there with the level meter lit; left alone, playback stops on the last frame.
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        const Window::Rect meter = preview.levelMeter.rect;
        auto meterLit = [&](const Screenshot& s) {
            int lit = 0;
            for (int y = meter.y; y < meter.y + meter.height; y += 2)
                for (int x = meter.x; x < meter.x + meter.width; ++x)
                    lit += s.at(ox + x, oy + y) == colour(Brushes::LevelMeterGreen0);
            return lit;
        };
        Input::keyClick(0x20);
        EXPECT_TRUE(waitFor([&] { return player.isPlaying(); }, 5000)) << "Space did not play again";
        // The paused frame's own sound lights the meter too: the picture is taken once playback moved on.
        EXPECT_TRUE(waitFor([&] { return scene().playFrame > pausedAt + 3 || !player.isPlaying(); }, 10000))
            << "playback did not move on from frame " << pausedAt;
        const Screenshot playing = shot("05_playing", [&](const Screenshot& s) { return meterLit(s) > 20; });
        EXPECT_GT(meterLit(playing), 20) << "the level meter is dark during play";
        EXPECT_TRUE(waitFor([&] { return !player.isPlaying(); }, 20000)) << "playback did not stop at the end";
        EXPECT_EQ(scene().cursorFrame, scene().lastFrame);
        // Back to the paused frame with a click on the timeline.
        ProgramTest::layerPoint(5, pausedAt, x, y);
        Input::click(x, y);
        EXPECT_TRUE(waitFor([&] { return scene().cursorFrame == pausedAt; }, 5000)) << scene().cursorFrame;

        // File ▸ ファイル出力 ▸ the AVI writer, its formats through "Setting", the path typed.
        exporting_ = true;
        ASSERT_TRUE(Input::openMenuBarMenu(0));
        ASSERT_TRUE(Input::clickMenuItemText(L"AVIファイル出力")) << "no AVI writer in the export list";
        exporting_ = false;
        // The footer shows the export's progress in text.
        const int footerTop = oy + window().height - Setting::Layout::FooterHeight;
        auto footerInk = [&](const Screenshot& s) {
            int ink = 0;
            for (int y = footerTop + 2; y < footerTop + Setting::Layout::FooterHeight - 2; ++y)
                for (int x = ox + 4; x < ox + window().width / 2; ++x)
                    ink += channelDistance(s.at(x, y), colour(Brushes::Footer)) > 40;
            return ink;
        };
        const Screenshot exporting = shot("06_exporting", [&](const Screenshot& s) {
            return footerInk(s) > 20 || !Plugin::OutputService::isExporting();
        });
        EXPECT_GT(footerInk(exporting), 20) << "no text in the footer during the export";
        EXPECT_TRUE(waitFor([&] { return !Plugin::OutputService::isExporting(); }, 60000)) << "the export did not end";
        Input::wait(100);

        // The preview at the cursor, for the comparison with the exported frame.
        seen_.previewFrame = scene().cursorFrame;
        const Window::Rect area = preview.picture.rect;
        const Component::PictureRect picture = preview.picture.getPictureRect();
        seen_.pictureLeft = ox + area.x + int(std::lround(picture.left));
        seen_.pictureTop = oy + area.y + int(std::lround(picture.top));
        seen_.pictureRight = ox + area.x + int(std::lround(picture.right));
        seen_.pictureBottom = oy + area.y + int(std::lround(picture.bottom));
        seen_.preview = shot("08_exported", [&](const Screenshot& s) { return objectBar(s, 0, 30) && objectBar(s, 1, 30); });
        EXPECT_TRUE(objectBar(seen_.preview, 0, 30) && objectBar(seen_.preview, 1, 30));

        // Ctrl+S on the new project asks where; the title is the file's name.
        Input::keyClick('S', Input::Control);
        EXPECT_TRUE(waitFor([&] { return !Edit::EditService::Get()->project.path.empty(); }, 10000));
        Input::wait(200);
        TestKit::runCommand("xdotool search --onlyvisible --name 'new_user' getwindowname 2>/dev/null", &seen_.title);
        shot("09_saved", [](const Screenshot&) { return true; });
    }

    // The five menus opened by a click on their titles, one screenshot each.
    void menuScreenshots()
    {
        const char* names[] = {"file", "edit", "display", "setting", "etc"};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Input::openMenuBarMenu(i)) << names[i];
            const std::vector<std::wstring> items = Input::openMenuItems();
            Input::wait(300);
            XvfbTest::capture(std::string("menus/menu_") + names[i]);
            Input::closePopups();
            EXPECT_GT(items.size(), 3u) << names[i];
        }
    }

    // A right click on the preview's picture opens the preview's menu (the
    // picture takes the right button for its drags; the menu is the pane's).
    void previewMenuScreenshot()
    {
        const Window::Rect area = Component::PreviewEditComponent::Get()->picture.rect;
        const std::vector<std::wstring> items =
            ProgramTest::rightClickMenu(area.x + area.width / 2, area.y + area.height / 2, "menus/menu_preview");
        bool grid = false;
        for (const std::wstring& t : items)
            grid = grid || t.find(L"グリッド(XY軸)の表示") != std::wstring::npos;
        EXPECT_TRUE(grid) << "the right click on the preview opened no preview menu (" << items.size() << " items)";
    }

    std::string movie_, avi_, project_;
    Seen& seen_;
    bool exporting_ = false;
};

} // namespace

TEST(NewUser, MakesAScenePlaysExportsAndSavesAsTheToolsReadThem)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string dir = TestKit::tempDir();
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/new_user", "/menus"}));

    const std::string movie = dir + "/movie.avi";
    run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=3 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
        "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 2 '" + movie + "'");
    const std::string avi = dir + "/new_user_export.avi";
    const std::string project = dir + "/new_user.vmp2";

    Seen seen;
    // No box is expected (the software driver's lack of ordered pixel access is only logged).
    const int status = ProgramTest::runProgram(NewUser(movie, avi, project, seen), [&](Ui::ModalPoint& point) {
        seen.boxes.push_back(point.text);
        if (seen.leaving)
            return int(Ui::BoxAnswer::Ok);
        return point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);
    if (seen.leaving && !seen.boxes.empty() && seen.boxes.back().find(L"破棄") != std::wstring::npos)
        seen.boxes.pop_back(); // after a failed step
    for (const std::wstring& box : seen.boxes)
        ADD_FAILURE() << "a box: " << System::wideToUtf8(box);
    std::string dialogs;
    for (const std::string& name : seen.dialogs)
        dialogs += name + "|";
    EXPECT_NE(dialogs.find("AviFileSaveDialog"), std::string::npos) << dialogs;
    EXPECT_EQ(seen.videoType, L"RGB24bit");
    EXPECT_EQ(seen.audioType, L"PCM16bit");
    EXPECT_EQ(seen.title.substr(0, seen.title.find('\n')), "new_user.vmp2");
    EXPECT_FALSE(TestKit::readFile(project).empty()) << "the project was not saved";

    // The exported streams.
    const std::string probe = run("ffprobe -v error -count_frames -show_entries "
                                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames,channels,sample_rate,"
                                  "duration -of default=nw=1 '" + avi + "'");
    for (const char* expected : {"codec_name=rawvideo", "width=640", "height=360", "r_frame_rate=30/1",
                                 "nb_read_frames=90", "codec_name=pcm_s16le", "channels=2", "sample_rate=48000",
                                 "duration=3.000000"})
        EXPECT_NE(probe.find(expected), std::string::npos) << expected << "\n" << probe;

    // Frames: the movie's outside the text, not inside it.
    const size_t frameBytes = size_t(W) * H * 3;
    const std::string got = rawOutput("ffmpeg -v error -nostdin -i '" + avi + "' -f rawvideo -pix_fmt rgb24 -");
    const std::string want = rawOutput("ffmpeg -v error -nostdin -i '" + movie + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(got.size(), frameBytes * 90);
    ASSERT_EQ(want.size(), frameBytes * 90);
    // The text's box: where frame 0 differs, which must be a small box at the centre.
    int left = W, top = H, right = -1, bottom = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * W + x) * 3 + c;
                if (std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))) > 2) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
    // Aligned left and top, the text starts at the frame's centre.
    ASSERT_GE(right, left) << "the text does not show";
    const std::string box = std::to_string(left) + "," + std::to_string(top) + "-" + std::to_string(right) + "," +
                            std::to_string(bottom);
    EXPECT_TRUE(left >= W / 2 - 4 && left < W / 2 + 20 && top >= H / 2 - 4 && top < H / 2 + 40) << box;
    EXPECT_TRUE(right > W / 2 + 60 && right < W - 20 && bottom < H / 2 + 80) << box;
    int worstOutside = 0, changedInside = 0;
    for (int f = 0; f < 90; ++f)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                int d = 0;
                for (int c = 0; c < 3; ++c) {
                    const size_t i = frameBytes * f + (size_t(y) * W + x) * 3 + c;
                    d = std::max(d, std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))));
                }
                if (inside)
                    changedInside += d > 2;
                else
                    worstOutside = std::max(worstOutside, d);
            }
    EXPECT_LE(worstOutside, 2) << "outside the text";
    EXPECT_GT(changedInside, 90 * 50) << "inside the text";

    // The sound: the movie's.
    const std::string sound = rawOutput("ffmpeg -v error -nostdin -i '" + avi + "' -f s16le -ac 2 -");
    const std::string movieSound = rawOutput("ffmpeg -v error -nostdin -i '" + movie + "' -f s16le -ac 2 -ar 48000 -");
    ASSERT_EQ(sound.size(), size_t(48000) * 3 * 2 * 2);
    ASSERT_EQ(movieSound.size(), sound.size());
    int worstSound = 0;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        int16_t a, b;
        std::memcpy(&a, sound.data() + i, 2);
        std::memcpy(&b, movieSound.data() + i, 2);
        worstSound = std::max(worstSound, std::abs(int(a) - int(b)));
    }
    EXPECT_LE(worstSound, 1) << "the sound";

    // The preview's picture against the exported frame at the cursor, sampled on a grid.
    ASSERT_GE(seen.previewFrame, 0);
    ASSERT_LT(seen.previewFrame, 90);
    const int pw = seen.pictureRight - seen.pictureLeft, ph = seen.pictureBottom - seen.pictureTop;
    ASSERT_GT(pw, 100);
    ASSERT_GT(ph, 50);
    double total = 0;
    int samples = 0;
    for (int gy = 1; gy < 20; ++gy)
        for (int gx = 1; gx < 30; ++gx) {
            const int fx = gx * W / 30, fy = gy * H / 20;
            const size_t i = frameBytes * seen.previewFrame + (size_t(fy) * W + fx) * 3;
            const uint32_t exported = 0xFF000000u | uint32_t(uint8_t(got[i])) << 16 |
                                      uint32_t(uint8_t(got[i + 1])) << 8 | uint8_t(got[i + 2]);
            const uint32_t shown = seen.preview.at(seen.pictureLeft + fx * pw / W, seen.pictureTop + fy * ph / H);
            total += channelDistance(shown, exported);
            ++samples;
        }
    EXPECT_LT(total / samples, 24.0) << "the preview differs from the exported frame " << seen.previewFrame;
}
