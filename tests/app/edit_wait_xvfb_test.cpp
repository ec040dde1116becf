// An edit that waits for the project lock, in the real program on an X
// display of its own: a drag behind a thread that holds the lock (as a call
// into a plug-in module or a script blocked where no stop reaches does) runs
// nothing that may edit while it waits (a task posted to the main thread, a
// timer's tick): edits never nest. What waited runs once the edit has ended.
#include "app/entry.h"
#include "platform/ui/person.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using HangSteps::Deadline;

// What the wait of an edit must not run, and whether it ran inside the wait.
std::atomic<bool> waiting{false};
std::atomic<int> waits{0}, taskRan{0}, taskRanInside{0}, timerTicked{0}, timerTickedInside{0};
uintptr_t timer = 0;
void tick(uintptr_t)
{
    ++timerTicked;
    timerTickedInside += waiting ? 1 : 0;
}
} // namespace

// A drag whose edit waits for the project lock (a thread holds it for two
// seconds past the time the edit asks script runs to stop) runs nothing that
// may edit meanwhile: a task posted to the main thread and a timer's ticks
// wait for the edit's end, and run then.
TEST(EditWaitOnXvfb, AnEditsWaitForTheLockRunsNoTaskAndNoTimer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/edit_wait"},
                                          "[Edit]\r\nEditResume=1\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    TestKit::writeFile(data + "/resume.vmp2",
                       HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n"
                                              "[0.1]\r\neffect.name=標準描画\r\n"));
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) { return point.defaultAnswer; });
    int start = -1;
    Deadline deadline(120);
    std::thread holder, poster;
    App::setStartedHook([&] {
        std::shared_ptr<Edit::Object> object;
        ProgramTest::waitFor([&] { return (object = Edit::EditService::Get()->currentScene->findObject(0, 30, 0)) != nullptr; });
        ASSERT_TRUE(object) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        Edit::EditService& edit = *Edit::EditService::Get();
        // What holds the lock: taken before the drag, given back 2.5 s later.
        std::atomic<bool> held{false};
        holder = std::thread([&edit, &held] {
            edit.projectLock.lockShared();
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            edit.projectLock.unlockShared();
        });
        while (!held)
            std::this_thread::yield();
        // While the drag waits: a task posted from another thread, and a timer that ticks.
        poster = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            Ui::postToMainThread([] {
                ++taskRan;
                taskRanInside += waiting ? 1 : 0;
            });
        });
        timer = Ui::setTimer(0, 200, tick);
        // What the edit's wait runs is marked (the program's own wait runs as it is).
        edit.waitingForLock = [wait = edit.waitingForLock](int64_t waitedMs) {
            ++waits;
            waiting = true;
            wait(waitedMs);
            waiting = false;
        };
        deadline.step = "the drag behind the lock";
        ProgramTest::dragOnLayer(0, 30, 40);
        ProgramTest::waitFor([] { return taskRan > 0 && timerTicked > 0; }, 5000);
        Ui::killTimer(timer);
        start = object->start;
        deadline.step = "the end after SIGTERM";
        ::kill(::getpid(), SIGTERM);
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    holder.join();
    poster.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(start, 10) << "the drag moved the object";
    EXPECT_GT(waits, 0) << "the drag's edit did not wait";
    EXPECT_EQ(taskRan, 1);
    EXPECT_EQ(taskRanInside, 0) << "the posted task ran inside the drag's edit";
    EXPECT_GT(timerTicked, 0);
    EXPECT_EQ(timerTickedInside, 0) << "the timer ticked inside the drag's edit";
}
