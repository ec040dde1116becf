#pragma once
// A program whose frames after the first take long: what the tests of waits
// for a frame share (the project, the module that is slow to open its movie,
// the preview's frame, the main window on the display and an export).
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/scene.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace SlowFrame {

// A figure on layer 0 (frames 0-59) and, on layer 9 from frame `slowFrom`
// on, a movie whose file the test input module takes ten seconds to open
// (the first time it is asked for: the frame that needs it is that slow),
// then the objects given. The settings given go into the main ini, after
// those of the program's waits (a language among them).
struct SlowFrameProgram {
    std::string home, data, project, movie;

    explicit SlowFrameProgram(const std::string& objects, int slowFrom = 0,
                              const std::string& settings = "[Translate]\r\nLanguage=\r\n")
    {
        // Snapping off: the drag lands where the pointer ends. The module's
        // call limit past the open's wait: no box of its own.
        EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/waits"},
                                              "[Edit]\r\nLayerObjectMoveSnap=0\r\n"
                                              "[Plugin]\r\nCallTimeLimit=60000\r\n" + settings));
        home = TestKit::tempDir();
        data = home + "/velmora2";
        project = home + "/slide.vmp2";
        movie = home + "/slow.tst";
        TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) +
                            "/test_input_module.vmi2' '" + data + "/Plugin/'");
        TestKit::writeFile(data + "/module.ini", "[test_input_module.vmi2]\r\ntrust=1\r\n");
        TestKit::writeFile(movie, "video=1 width=8 height=4 bits=24 compression=0 frames=60 rate=30 scale=1 "
                                  "crash=open_wait");
        TestKit::writeFile(project, HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n"
                                                           "[0.0]\r\neffect.name=図形\r\n"
                                                           "[0.1]\r\neffect.name=標準描画\r\n"
                                                           "[1]\r\nlayer=9\r\nscene=0\r\nframe=" +
                                                           std::to_string(slowFrom) +
                                                           ",59\r\n[1.0]\r\neffect.name=動画ファイル\r\n"
                                                           "ファイル=" + movie + "\r\n[1.1]\r\neffect.name=標準描画\r\n" +
                                                           objects));
    }
    // Whether the movie's open is under way (any thread).
    static bool sleeping()
    {
        Plugin::HungModuleCall call;
        return Plugin::findHungModuleCall(call, 0) && call.call == "table.func_open";
    }
};

// The main window's id on the display (its title is the project's file name).
inline std::string mainWindow()
{
    const std::vector<std::string> ids = XvfbTest::programWindows(::getpid(), "^slide[.]vmp2$");
    return ids.empty() ? "" : ids.front();
}

// Whether the preview shows the frame at the cursor (main thread).
inline bool cursorFrameShown()
{
    Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
    std::lock_guard lock(preview.frameMutex);
    return preview.pendingFrame == Edit::EditService::Get()->currentScene->cursorFrame;
}

// The program run with its project loaded and exported through the AVI
// writer's save dialog into home/slow.avi: once the slow frame is being
// drawn, `whileDrawn` runs (main thread); then the export is waited out and
// the window closed. The program's exit status.
inline int exportWhileDrawn(const SlowFrameProgram& program, HangSteps::Deadline& deadline,
                            const std::function<void()>& whileDrawn)
{
    bool leaving = false;
    App::setStartedHook([&] {
        ProgramTest::runThenClose(
            [&](Platform::Ui::DialogHandle d) {
                if (Platform::Ui::dialogName(d) == "SaveFileDialog")
                    Platform::Ui::TestDialog::acceptFile(d, System::utf8ToWide(program.home + "/slow.avi"));
            },
            [&] {
                ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
                ASSERT_TRUE(ProgramTest::waitFor(cursorFrameShown));
                deadline.step = "the export";
                Plugin::OutputService::Get()->outputFile(0);
                ASSERT_TRUE(ProgramTest::waitFor(SlowFrameProgram::sleeping));
                whileDrawn();
                deadline.step = "the export's end";
                ASSERT_TRUE(ProgramTest::waitFor([] { return !Plugin::OutputService::isExporting(); }, 60000));
                Undo::UndoService::Get()->modified = false;
            },
            leaving);
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    return status;
}

} // namespace SlowFrame
