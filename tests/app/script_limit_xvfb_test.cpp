// Scripts that run past their limits in the real program on an X display of
// its own (Xvfb): trusted filter scripts of the data folder's Script folder
// on objects of the project the program opens at its start.
// - Scripts that loop where the engine's hook does not reach (a coroutine, a
//   message handler, a finaliser, one long call of the engine's library), on
//   both engines: the timeline drag completes; each script is stopped for
//   [Script] RunTimeLimit, named in the log and the footer, and not run again
//   on the next frames, which draw the object without it; a script file
//   changed and read again (F5) runs again.
// - The export of a project whose script stops ends with an error that
//   names the script and the frame, and leaves no file.
// - Scripts whose memory grows without end fail at [Script] MemoryLimit; the
//   drag and the save that follow succeed.
// - A script's shader compile is its run's own work: past the run's limit it
//   stops with the run and the next frames are drawn; a drag meanwhile lands
//   without waiting for it.
#include "app/entry.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "io/output/output_service.h"
#include "media/image_buffer.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_footer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;

using HangSteps::Script;

// The loops the engines' hook does not reach, each on both engines: the
// older engine ("--script:lua") and the default one.
std::vector<Script> endlessScripts()
{
    const std::pair<const char*, const char*> loops[] = {
        {"coroutine", "coroutine.wrap(function() while true do end end)()"},
        {"clock", "coroutine.wrap(function() while true do os.clock() end end)()"},
        {"find", "string.find(string.rep('a', 3000), string.rep('a*', 8) .. 'b')"},
        {"handler", "xpcall(function() error('x') end, function() while true do end end)"},
        {"finaliser",
         "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()"},
    };
    std::vector<Script> scripts;
    for (const auto& [name, code] : loops) {
        scripts.push_back({std::string(name) + "_lua", std::string("--script:lua\r\ndebug_print('ran')\r\n") + code});
        scripts.push_back({std::string(name) + "_jit", std::string("debug_print('ran')\r\n") + code});
    }
    return scripts;
}

// The program's home on this display, its data folder holding the scripts
// (trusted) and the project it opens at its start (the last one).
std::string prepare(const std::vector<Script>& scripts, const std::string& settings, const char* shots)
{
    EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {shots},
                                          "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=2\r\n" + settings));
    const std::string data = TestKit::tempDir() + "/velmora2";
    HangSteps::trustScripts(data, scripts);
    TestKit::writeFile(data + "/resume.vmp2", HangSteps::scriptedProject(scripts));
    return data;
}

// Lines of the program's log holding the text.
int logCount(const std::string& data, const std::string& text)
{
    const std::string log = XvfbTest::programLog(data);
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

using HangSteps::Deadline;

// A person answers OK to every box: the software driver's warning, discarding
// the edits at the close.
int answerOk(Ui::ModalPoint&)
{
    return int(Ui::BoxAnswer::Ok);
}

// Drags the object under the layer's frame `from` to frame `to` with the mouse;
// returns once the button is up.
void drag(int layer, int from, int to)
{
    ProgramTest::dragOnLayer(layer, from, to);
    ProgramTest::waitFor([] { return false; }, 200);
}

std::shared_ptr<Edit::Object> objectAt(int layer, int frame)
{
    return Edit::EditService::Get()->currentScene->findObject(layer, frame, 0);
}

// The frame as the export renders it, 8-bit BGRA.
std::shared_ptr<const Media::ImageBuffer> renderedFrame(int frame)
{
    const Render::RenderVideoWorker::ImageRequest request{Media::Format::B8G8R8A8Unorm, false, nullptr};
    auto ticket = Render::RenderService::Get()->videoWorker.requestFrameImage(Render::RenderTaskType::Single, frame,
                                                                             request);
    std::shared_ptr<const Media::ImageBuffer> image;
    ProgramTest::waitFor([&] { return ticket->finished(); }, 60000);
    return ticket->finished() ? ticket->image() : nullptr;
}

} // namespace

TEST(ScriptLimitsOnDisplay, LoopsTheHookDoesNotReachStopAndAreNotRunAgain)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::vector<Script> scripts = endlessScripts();
    const std::string data = prepare(scripts, "[Script]\r\nRunTimeLimit=300\r\n", "/script_limits");
    auto ranOf = [&](const Script& s) { return logCount(data, "[SCRIPT] [" + s.name + "] ran"); };
    auto stopsOf = [&](const Script& s) {
        return logCount(data, "[" + data + "/Script/" + s.name + ".anm2] script ran past [Script] RunTimeLimit (300 ms) on [");
    };

    Deadline deadline(400);
    int start = -1, end = -1;
    std::vector<int> ranBefore, ranAfter;
    std::wstring notice;
    bool redrawn = false, drawnWithout = false;
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        std::shared_ptr<Edit::Object> object = objectAt(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        // The drag moves the first object off the frame: the render thread
        // has stopped its script and is inside the next loop by then, on a
        // busy machine too.
        deadline.step = "the first stop";
        ProgramTest::waitFor([&] { return stopsOf(scripts[0]) > 0 && ranOf(scripts[1]) > 0; }, 240000);
        deadline.step = "the first drag";
        drag(0, 30, 50);
        start = object->start;
        end = object->end;
        // The cursor onto the moved object (held Right), so that a frame draws
        // every object: the first one's run may have been cut by the drag's
        // wait, and it is no longer under the cursor.
        Input::keyRepeats(0x27, 30);

        // Every script stops for its limit once a frame draws it whole.
        deadline.step = "the stops";
        ProgramTest::waitFor(
            [&] {
                for (const Script& s : scripts)
                    if (stopsOf(s) == 0)
                        return false;
                return true;
            },
            240000);
        notice = Window::WindowService::Get()->footer->notice;
        XvfbTest::capture("script_limits/footer_notice");

        // The next frames skip them: another drag, another frame drawn.
        for (const Script& s : scripts)
            ranBefore.push_back(ranOf(s));
        deadline.step = "the second drag";
        drag(0, 50, 30);
        std::shared_ptr<const Media::ImageBuffer> frame = renderedFrame(40);
        ASSERT_TRUE(frame);
        // The figures are drawn without their filters: the middle of the frame is not empty.
        const uint8_t* middle = frame->data() + size_t(frame->height / 2) * frame->pitch + size_t(frame->width / 2) * 4;
        drawnWithout = middle[3] != 0 && (middle[0] | middle[1] | middle[2]) != 0;
        XvfbTest::capture("script_limits/drawn_without");
        for (const Script& s : scripts)
            ranAfter.push_back(ranOf(s));

        // One script file changed and read again (F5): it runs again.
        deadline.step = "the changed script";
        TestKit::writeFile(data + "/Script/coroutine_jit.anm2", "debug_print('ran')\r\n");
        Input::keyClick(0x74);
        redrawn = ProgramTest::waitFor([&] { return ranOf(scripts[1]) > ranBefore[1]; }, 30000);
        Window::WindowService::Get()->surface->requestClose();
    }, answerOk);
    EXPECT_EQ(status, 0);
    EXPECT_GT(start, 0) << "the drag moved the object";
    EXPECT_EQ(end - start, 59);
    ASSERT_EQ(ranAfter.size(), scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(scripts[i].name);
        EXPECT_GE(stopsOf(scripts[i]), 1);
        EXPECT_EQ(ranAfter[i], ranBefore[i]) << "a stopped script ran again on a later frame";
    }
    EXPECT_TRUE(drawnWithout) << "the objects are drawn without their stopped filters";
    EXPECT_TRUE(redrawn) << "the changed script ran again after F5";
    EXPECT_NE(notice.find(L"RunTimeLimit"), std::wstring::npos) << System::wideToUtf8(notice);
    EXPECT_NE(notice.find(L".anm2"), std::wstring::npos) << System::wideToUtf8(notice);
    const std::string log = XvfbTest::programLog(data);
    EXPECT_EQ(log.find("Code: 0xC000013A"), std::string::npos) << "a code of another platform, naming no script";
}

TEST(ScriptLimitsOnDisplay, AnExportWhoseScriptStopsEndsWithAnErrorNamingItAndTheFrame)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The loop runs from the object's third frame on.
    const std::vector<Script> scripts = {{"endless", "if obj.frame >= 2 then while true do end end"}};
    const std::string data = prepare(scripts, "[Script]\r\nRunTimeLimit=300\r\n", "/script_limits");
    const std::string avi = TestKit::tempDir() + "/stopped.avi";

    std::vector<std::wstring> boxes;
    Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(avi);
        return true;
    });
    Deadline deadline(300);
    bool exported = false;
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        ASSERT_TRUE(objectAt(0, 30)) << "the project did not open";
        // The cursor's frame (the first) draws: nothing stops before the export.
        ProgramTest::waitFor([] { return false; }, 1000);
        deadline.step = "the export";
        Window::WindowService& window = *Window::WindowService::Get();
        ASSERT_TRUE(ProgramTest::runMenuItem(*window.menus[0], L"AVI", true)) << "no AVI writer in the export list";
        ProgramTest::waitFor([] { return false; }, 500);
        exported = ProgramTest::waitFor([] { return !Plugin::OutputService::isExporting(); }, 120000);
        XvfbTest::capture("script_limits/export_failed");
        window.surface->requestClose();
    }, [&](Ui::ModalPoint& point) {
        boxes.push_back(point.text);
        return int(Ui::BoxAnswer::Ok);
    });
    Dialog::setSaveFileAnswerer({});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exported) << "the export ended";
    const std::string log = XvfbTest::programLog(data);
    EXPECT_NE(log.find("export file failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("export file complete"), std::string::npos) << log;
    // Frames as the timeline numbers them: the object's third frame is frame 3.
    const std::wstring named = L"the script " + System::utf8ToWide(data) +
                               L"/Script/endless.anm2 ran past [Script] RunTimeLimit (300 ms) at frame 3";
    bool shown = false;
    for (const std::wstring& box : boxes)
        shown |= box.find(named) != std::wstring::npos;
    EXPECT_TRUE(shown) << "no box names the script and the frame\n" << log;
    EXPECT_FALSE(std::filesystem::exists(avi)) << "a failed export leaves no file";
}

namespace {

// A shader whose compile takes long: each macro doubles the text of the one
// before it, and the compiler reads the last one's whole expansion (10
// doublings take some 15 s on the software build machine, each more about
// four times as long).
std::string slowShader(int doublings)
{
    std::string text = "#define M0(x) (x * 1.0001 + 0.5)\n";
    for (int i = 1; i <= doublings; ++i)
        text += "#define M" + std::to_string(i) + "(x) M" + std::to_string(i - 1) + "(M" + std::to_string(i - 1) +
                "(x))\n";
    return text + "float4 slow(float4 p : SV_Position) : SV_Target\n{\n    return float4(frac(M" +
           std::to_string(doublings) + "(p.x)), 0, 0, 1);\n}\n";
}

// A filter script whose first use of its shader compiles it for a minute.
std::vector<Script> slowCompileScript()
{
    return {{"slow_compile", "--[[pixelshader@slow:\n" + slowShader(11) + "]]\nobj.pixelshader(\"slow\", \"object\", {})"}};
}

// Whether the preview shows a picture drawn after the cursor moved one frame on.
bool nextPictureShown()
{
    Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get();
    const int before = preview->requests;
    Input::keyClick(0x27);
    return ProgramTest::waitFor(
               [&] { return preview->requests > before && !preview->frameInFlight() && preview->picture.picture; },
               20000);
}

} // namespace

// The compile is the run's own work: past the run's time on the clock it
// stops with the run, not at the compiler's own limit half a minute later;
// the run is named as any run past its limit, and the next frames (the
// preview's, an export's) are drawn at once without it.
TEST(ScriptLimitsOnDisplay, AShaderCompilePastItsRunsLimitStopsWithTheRunAndTheNextFramesAreDrawn)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string data = prepare(slowCompileScript(), "[Script]\r\nRunElapsedLimit=1000\r\n", "/script_limits");
    auto stops = [&] {
        return logCount(data, "slow_compile.anm2] script ran past [Script] RunElapsedLimit (1000 ms) on [");
    };

    Deadline deadline(300);
    bool stopped = false, previewed = false;
    std::shared_ptr<const Media::ImageBuffer> frame;
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        ASSERT_TRUE(objectAt(0, 30)) << "the project did not open";
        deadline.step = "the stop";
        // Well before the compiler's own limit of 30 s.
        stopped = ProgramTest::waitFor([&] { return stops() > 0; }, 15000);
        deadline.step = "the frames after it";
        previewed = nextPictureShown() && nextPictureShown();
        frame = renderedFrame(20);
        Window::WindowService::Get()->surface->requestClose();
    }, answerOk);
    EXPECT_EQ(status, 0);
    const std::string log = XvfbTest::programLog(data);
    EXPECT_TRUE(stopped) << "the run was not stopped in its compile\n" << log;
    EXPECT_TRUE(previewed) << "the preview showed no picture after the stop";
    EXPECT_TRUE(frame) << "the frame after the stop was not drawn";
    // The compile was stopped, not failed: no warning of a shader fault.
    EXPECT_EQ(log.find("script shader load faild"), std::string::npos) << log;
}

// A drag begun while a frame's run compiles its shader is answered as behind
// any other run: the run gives way (its compile ends), the drag lands, and
// the program's end stops the compile the next frame began again.
TEST(ScriptLimitsOnDisplay, ADragWhileAShaderCompilesLandsWithoutWaitingForTheCompile)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string data = prepare(slowCompileScript(), "[Script]\r\nRunElapsedLimit=0\r\n", "/script_limits");

    Deadline deadline(300);
    int start = -1;
    bool landed = false;
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        std::shared_ptr<Edit::Object> object = objectAt(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        // The first frame's run is in its compile by now.
        ProgramTest::waitFor([] { return false; }, 1500);
        deadline.step = "the drag";
        drag(0, 30, 50);
        // Well before the compile would end (or its compiler's limit of 30 s).
        landed = ProgramTest::waitFor([&] { return object->start > 0; }, 15000);
        start = object->start;
        deadline.step = "the end";
        Window::WindowService::Get()->surface->requestClose();
    }, answerOk);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(landed) << "the drag waited for the compile\n" << XvfbTest::programLog(data);
    EXPECT_GT(start, 0);
    EXPECT_EQ(XvfbTest::programLog(data).find("script shader load faild"), std::string::npos);
}

TEST(ScriptLimitsOnDisplay, ScriptsPastTheirMemoryLimitFailAndTheDragAndSaveGoOn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const char* const growing[] = {"local t = {} for i = 1, 1e10 do t[i] = i end",
                                   "local s = 'x' while true do s = s .. s end"};
    std::vector<Script> scripts;
    for (int i = 0; i < 2; ++i) {
        scripts.push_back({"grow" + std::to_string(i) + "_lua", std::string("--script:lua\r\n") + growing[i]});
        scripts.push_back({"grow" + std::to_string(i) + "_jit", growing[i]});
    }
    // Time enough to fill the memory, on the processor and on the clock, at
    // the build's pace (the thread checker's build fills it slower); the
    // limit stops them first.
    const std::string time = std::to_string(60000 * System::WatchLimits::BuildPace);
    const std::string data = prepare(
        scripts, "[Script]\r\nRunTimeLimit=" + time + "\r\nRunElapsedLimit=" + time + "\r\nMemoryLimit=256\r\n",
        "/script_limits");
    auto stopsOf = [&](const Script& s) {
        return logCount(data, "[" + data + "/Script/" + s.name + ".anm2] script ran past [Script] MemoryLimit (256 MB) on [");
    };

    // The project came without a name: the save asks for one.
    const std::string savedPath = data + "/saved.vmp2";
    Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(savedPath);
        return true;
    });
    Deadline deadline(300);
    int start = -1;
    bool stopped = false;
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        std::shared_ptr<Edit::Object> object = objectAt(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        deadline.step = "the stops";
        stopped = ProgramTest::waitFor(
            [&] {
                for (const Script& s : scripts)
                    if (stopsOf(s) == 0)
                        return false;
                return true;
            },
            240000);
        deadline.step = "the drag";
        drag(0, 30, 50);
        start = object->start;
        deadline.step = "the save";
        Input::keyClick('S', Input::Control);
        ProgramTest::waitFor([] { return false; }, 1000);
        XvfbTest::capture("script_limits/memory");
        Window::WindowService::Get()->surface->requestClose();
    }, answerOk);
    Dialog::setSaveFileAnswerer({});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(stopped) << XvfbTest::programLog(data);
    EXPECT_GT(start, 0) << "the drag moved the object";
    const std::string saved = TestKit::readFile(savedPath);
    EXPECT_NE(saved.find("frame=" + std::to_string(start) + "," + std::to_string(start + 59)), std::string::npos)
        << "the save holds the drag\n" << saved;
}
