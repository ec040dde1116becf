// Names and texts from files that look like markup, met by the real program
// on an X display of its own (Xvfb): a movement preset in the data folder's
// Default folder whose file name holds a picture of a device without end
// (/dev/zero) or of a pipe nobody writes, read at every start, and a
// language file dropped on the preview whose texts hold such a picture. The
// box of each shows its text as it is written, the window answers after
// each, and no widget of the program lays a text out as markup: the widget
// tree is walked with each box up and once more at the end. Screenshots in
// the artefacts (outside_text/).
#include "app/entry.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/os/stop_request.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/scene.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using HangSteps::Deadline;

// What the person saw of one box: its text as the box holds it, and the
// widgets that laid a text out as markup while it showed.
struct SeenBox {
    std::vector<std::wstring> texts;
    std::vector<std::string> markup;
    bool answered = false; // the main loop answered the look
};

// `ask` run on the main loop (a box's own loop while one shows); false when
// it did not run within the time (the main thread is stuck).
bool onMainLoop(const std::function<void()>& ask, int ms = 20000)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    Ui::postToMainThread([ask, done] {
        ask();
        *done = true;
    });
    for (int waited = 0; waited < ms && !*done; waited += 10)
        XvfbTest::sleepMs(10);
    return *done;
}

// The cursor frame of the current scene, asked of the main loop from the
// person's thread; INT_MIN when the loop does not answer within 20 seconds.
int cursorFrame()
{
    auto frame = std::make_shared<std::atomic<int>>(INT_MIN);
    onMainLoop([frame] { *frame = Edit::EditService::Get()->currentScene->cursorFrame; });
    return *frame;
}

using HangSteps::mainWindow;

// Milliseconds from a press of Right on the main window until the main loop
// handled it (the cursor one frame on); -1 when it did not within a minute.
int64_t answerToRight()
{
    const int from = cursorFrame();
    const int64_t pressed = Platform::Os::steadyMilliseconds();
    HangSteps::keysAt(mainWindow(), "Right");
    while (cursorFrame() == from) {
        if (Platform::Os::steadyMilliseconds() - pressed > 60000)
            return -1;
        XvfbTest::sleepMs(10);
    }
    return Platform::Os::steadyMilliseconds() - pressed;
}

struct Form {
    const char* what;
    const char* shot; // the screenshots' name
    bool pipe;        // a pipe nobody writes, else /dev/zero
};

// The markup's picture: its path with the slashes as character references,
// as a file name can hold it.
std::string pictureTag(const std::string& path, bool referenced)
{
    std::string src;
    for (char c : path)
        src += c == '/' && referenced ? std::string("&#47;") : std::string(1, c);
    return "<img src=\"" + src + "\">";
}

void runForm(const Form& form)
{
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/outside_text"}, "[Translate]\r\nLanguage=\r\n"));
    const std::string home = TestKit::tempDir();
    const std::string data = home + "/velmora2";
    std::string target = "/dev/zero";
    if (form.pipe) {
        target = home + "/nobody_writes";
        ::unlink(target.c_str());
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    }
    // The preset: its name holds the picture, its value is no number.
    const std::string preset = data + "/Default/" + pictureTag(target, true) + ".params";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + data + "/Default'"), 0);
    TestKit::writeFile(preset, "a=x\r\n");
    // The language: the box after its drop, and a menu, hold the picture.
    const std::string language = home + "/Markup.vml2";
    const std::string setText = pictureTag(target, false) + " The language is set";
    TestKit::writeFile(language, "[Message]\r\n言語ファイルを設定しました=" + setText +
                                     "\r\n[Menu]\r\nファイル=" + pictureTag(target, false) + "File\r\n");

    Deadline deadline(240);
    std::mutex seenMutex;
    std::vector<SeenBox> seen;
    std::vector<std::string> markupAtEnd;
    std::vector<int64_t> answers;
    std::thread steps;
    // Each box, as a person reads it: looked at once it shows, captured, closed;
    // a box still up a second after its Return (a press that came as it
    // mapped) is pressed again, not looked at again.
    std::vector<int> looked;
    HangSteps::Person person([&](int number, const std::string& box) {
        if (!HangSteps::isBox(box))
            return;
        if (std::find(looked.begin(), looked.end(), number) != looked.end()) {
            HangSteps::keysAt(box, "Return");
            return;
        }
        looked.push_back(number);
        XvfbTest::sleepMs(500);
        SeenBox look;
        look.answered = onMainLoop([&look] {
            look.texts = Ui::TestDialog::shownBoxTexts();
            look.markup = Ui::TestDialog::markupWidgets();
        });
        XvfbTest::capture(std::string("outside_text/") + form.shot + "_box" + std::to_string(number));
        {
            std::lock_guard lock(seenMutex);
            seen.push_back(std::move(look));
        }
        HangSteps::keysAt(box, "Return");
    }, true);
    auto boxesSeen = [&] {
        std::lock_guard lock(seenMutex);
        return seen.size();
    };
    // A figure of frames 0-59, for the cursor a key moves.
    const std::string project = home + "/figure.vmp2";
    TestKit::writeFile(project, HangSteps::projectText(HangSteps::FigureObject));
    App::setStartedHook([&] {
        EXPECT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(project), false, true));
        steps = std::thread([&] {
            deadline.step = "the window after the start's box";
            answers.push_back(answerToRight());
            // The language file dropped on the preview, as from a file manager.
            deadline.step = "the language file's drop";
            int x = 0, y = 0;
            onMainLoop([&] {
                const auto& video = Component::PreviewEditComponent::Get()->picture.video;
                x = video.rect.x + video.rect.width / 2;
                y = video.rect.y + video.rect.height / 2;
                Window::WindowService::Get()->surface->clientToScreen(x, y);
            });
            const size_t before = boxesSeen();
            HangSteps::Pointer pointer;
            HangSteps::DragSource source("language", 1520, 880, {language});
            EXPECT_TRUE(source.dropAt(pointer, x, y)) << TestKit::readFile(source.out);
            // The language is read and the window's texts set anew before its
            // box: at a loaded machine's pace, that takes its time.
            for (int i = 0; i < 1800 && boxesSeen() == before; ++i)
                XvfbTest::sleepMs(50);
            XvfbTest::sleepMs(500);
            deadline.step = "the window after the language's box";
            answers.push_back(answerToRight());
            XvfbTest::capture(std::string("outside_text/") + form.shot + "_window");
            onMainLoop([&] { markupAtEnd = Ui::TestDialog::markupWidgets(); });
            deadline.step = "the end";
            Ui::postToMainThread([] {
                Undo::UndoService::Get()->modified = false;
                Window::WindowService::Get()->surface->requestClose();
            });
        });
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    if (steps.joinable())
        steps.join();
    person.stop();

    // The start's box, then the language's: each shows its text as written.
    ASSERT_EQ(seen.size(), 2u);
    const std::wstring named = System::utf8ToWide("[" + preset + "]");
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i));
        EXPECT_TRUE(seen[i].answered) << "the main loop did not answer with the box up";
        ASSERT_EQ(seen[i].texts.size(), 1u);
        const std::wstring& text = seen[i].texts[0];
        if (i == 0)
            EXPECT_NE(text.find(named), std::wstring::npos) << System::wideToUtf8(text);
        else
            EXPECT_EQ(text, System::utf8ToWide(setText));
        EXPECT_EQ(seen[i].markup, std::vector<std::string>{});
    }
    EXPECT_EQ(markupAtEnd, std::vector<std::string>{});
    ASSERT_EQ(answers.size(), 2u);
    // The window answers: held by a picture, it did not within a minute. A
    // key on a machine of many builds takes more than a second at times, so
    // the bound is ten.
    for (int64_t ms : answers) {
        EXPECT_GE(ms, 0) << "the window did not answer";
        EXPECT_LT(ms, 10000 * System::WatchLimits::BuildPace) << "ms from a key to its handling";
    }
}

} // namespace

// The forms, a program run each.
TEST(OutsideText, MarkupNamingADeviceWithoutEndShowsAsItsText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    runForm({"/dev/zero", "zero", false});
}

TEST(OutsideText, MarkupNamingAPipeNobodyWritesShowsAsItsText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    runForm({"a pipe nobody writes", "pipe", true});
}
