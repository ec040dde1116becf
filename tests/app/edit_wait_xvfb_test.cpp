// An edit that waits for the project lock, in the real program on an X
// display of its own: a drag behind a thread that holds the lock (as a call
// into a plug-in module or a script blocked where no stop reaches does) runs
// nothing that may edit while it waits (a task posted to the main thread, a
// timer's tick): edits never nest. What waited runs once the edit has ended.
// A project held for good has its way out: past the limit, or at once when the
// close button is pressed, the box names what holds it and OK keeps the
// project in a backup and quits.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using HangSteps::Deadline;

// What the wait of an edit must not run, and whether it ran inside the wait.
std::atomic<bool> waiting{false};
std::atomic<int> waits{0}, taskRan{0}, taskRanInside{0}, timerTicked{0}, timerTickedInside{0};
// The presses of the close button so far, and the boxes the person answered.
std::atomic<int> closes{0}, answered{0};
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
    TestKit::writeFile(data + "/resume.vmp2", HangSteps::projectText(HangSteps::FigureObject));
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) { return point.defaultAnswer; });
    int start = -1;
    Deadline deadline(120);
    std::thread holder, poster;
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = ProgramTest::openedObject(0, 30);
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

namespace {

// The program started on a project of a figure on layer 0 (frames 0-59),
// its own file close.vmp2 (the main window's title), with the settings given.
// A person at the display answers each box that shows with the next of
// `keys` (the last one over again), once it is looked at (told when it
// came, kept as a screenshot). Once the project has opened, the figure is
// dragged from frame 30 to 40 (it lands: an unsaved change), a thread takes
// the project and never lets it go (as a fault of the program's own would),
// and `meanwhile` starts on a thread of its own; then a second drag waits
// for the project. The program is to end from a box: the caller ends the
// child process with 3 when this returns.
void heldProgram(const std::string& settings, std::vector<std::string> keys, std::function<void()> meanwhile)
{
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/edit_wait"},
                                          "[Edit]\r\nEditResume=1\r\nLayerObjectMoveSnap=0\r\n" + settings +
                                              "[Translate]\r\nLanguage=\r\n"));
    const std::string dir = TestKit::tempDir(), data = dir + "/velmora2";
    HangSteps::tell("data", data);
    TestKit::writeFile(data + "/resume.vmp2",
                       "[project]\r\nfile=" + dir + "/close.vmp2\r\n" +
                           HangSteps::projectText(HangSteps::FigureObject)
                               .substr(std::string("[project]\r\n").size()));
    static std::atomic<int> boxes{0};
    static HangSteps::Person person([keys](int, const std::string& box) {
        if (!HangSteps::isBox(box))
            return;
        const int n = boxes++;
        HangSteps::tellNow("box" + std::to_string(n) + "At");
        XvfbTest::sleepMs(300);
        XvfbTest::capture("edit_wait/held_box_" + std::to_string(n));
        HangSteps::keysAt(box, keys[std::min(size_t(n), keys.size() - 1)]);
        ++answered;
    });
    static Deadline deadline(150);
    App::setStartedHook([meanwhile] {
        const std::shared_ptr<Edit::Object> object = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        ProgramTest::dragOnLayer(0, 30, 40);
        ASSERT_TRUE(ProgramTest::waitFor([&] { return object->start == 10; }, 10000)) << "the first drag did not land";
        Edit::EditService& edit = *Edit::EditService::Get();
        std::atomic<bool> held{false};
        std::thread([&edit, &held] {
            edit.projectLock.lockShared();
            held = true;
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
        while (!held)
            std::this_thread::yield();
        edit.waitingForLock = [wait = edit.waitingForLock](int64_t waitedMs) {
            waiting = true;
            wait(waitedMs);
        };
        std::thread(meanwhile).detach();
        deadline.step = "the drag behind the held project";
        HangSteps::tellNow("dragAt");
        ProgramTest::dragOnLayer(0, 40, 50);
        HangSteps::tell("FAILED", "the drag ended while the project is held");
    });
    App::run();
    HangSteps::tell("FAILED", "the program ended without a box ending it");
}

// The lines of the boxes of the wait the program logged ("... has waited
// N ms for the project lock[ (closed meanwhile)]: <the box's text>").
std::vector<std::string> waitBoxes(const std::string& data)
{
    std::vector<std::string> found;
    const std::string log = XvfbTest::programLog(data);
    for (size_t at = log.find(HangSteps::WaitLogged); at != std::string::npos;
         at = log.find(HangSteps::WaitLogged, at + 1))
        found.push_back(log.substr(at, log.find("OK", at) - at));
    return found;
}

// The window's id on the display: the main window is titled by its project's file.
std::string mainWindowId()
{
    const std::vector<std::string> ids = XvfbTest::programWindows(::getpid(), "^close[.]vmp2$");
    return ids.empty() ? "" : ids.front();
}

// Tells when the press began and when the tool that sends it had ended (the
// press reaches the window in between: finding the window and starting the
// tool take a second on a busy machine).
void pressCloseButton()
{
    const std::string n = std::to_string(closes++);
    HangSteps::tellNow("closeAt" + n);
    TestKit::runCommand(std::string("'") + VELMORA_CLOSE_BUTTON + "' " + mainWindowId());
    HangSteps::tellNow("sentAt" + n);
}

// What the parent checks of a child that ended from the box: it ended on
// OK (status 1, the box's end), and kept the first drag in a backup.
void expectEndedWithTheBackup(const HangSteps::ChildRun& child)
{
    const std::string data = child.value("data");
    EXPECT_EQ(child.value("FAILED"), "") << child.output << XvfbTest::programLog(data);
    EXPECT_FALSE(child.has("FAILED:")) << child.output;
    EXPECT_EQ(child.status, 1) << child.output << XvfbTest::programLog(data);
    const std::vector<std::string> kept = HangSteps::backups(data);
    ASSERT_EQ(kept.size(), 1u) << "no backup was kept\n" << child.output;
    EXPECT_NE(kept.front().find("frame=10,69"), std::string::npos) << "the first drag is not in the backup\n"
                                                                  << kept.front();
}

} // namespace

// Something holds the project and never lets it go (a fault of the program's
// own, as the deadlock mended before): the drag's edit waits, the window
// repaints, and past [Edit] ProjectWaitLimit the box names what holds the
// project (here nothing the program knows of) and offers to keep it and
// quit. OK keeps the unsaved project in a backup and ends the program.
TEST(EditWaitOnXvfb, AProjectHeldPastTheLimitBringsTheBoxWhoseOKKeepsTheProjectAndQuits)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild()) {
        heldProgram("ProjectWaitLimit=2000\r\n", {"Tab Return"}, [] {}); // OK, from the focused Cancel
        ::_exit(3);
    }
    const HangSteps::ChildRun child = HangSteps::runInChild(180);
    const std::vector<std::string> boxes = waitBoxes(child.value("data"));
    ASSERT_EQ(boxes.size(), 1u) << "no box came, or more than one\n" << child.output;
    EXPECT_NE(boxes[0].find("プロジェクトが使われたままで編集を続けられません"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("プロジェクトを読んでいる処理 (不明)"), std::string::npos) << "the box names no holder\n"
                                                                                    << boxes[0];
    ASSERT_FALSE(child.value("box0At").empty()) << "no box showed\n" << child.output;
    const int64_t waited = std::stoll(child.value("box0At")) - std::stoll(child.value("dragAt"));
    EXPECT_GE(waited, 2000) << "the box came before the limit";
    EXPECT_LT(waited, 2000 + 3000) << "the box came long after the limit";
    expectEndedWithTheBackup(child);
}

// The close button pressed while the drag's edit waits for a project held
// for good is not kept for after the wait: the box comes at once (well before
// any limit), naming what holds the project, and the window stays. Cancel
// waits on; the close pressed again brings the box again, and OK keeps the
// project and quits.
TEST(EditWaitOnXvfb, TheCloseButtonDuringAWaitBringsTheBoxAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild()) {
        // Cancel (the box's default), then OK.
        heldProgram("", {"Return", "Tab Return"}, [] {
            while (!waiting)
                XvfbTest::sleepMs(50);
            XvfbTest::sleepMs(300);
            pressCloseButton();
            // Once the person has answered that box (the wait goes on), the
            // close once more: a close pressed while the box is still up
            // waits for its answer, as it should.
            while (answered < 1)
                XvfbTest::sleepMs(50);
            XvfbTest::sleepMs(300);
            pressCloseButton();
        });
        ::_exit(3);
    }
    const HangSteps::ChildRun child = HangSteps::runInChild(180);
    const std::vector<std::string> boxes = waitBoxes(child.value("data"));
    ASSERT_EQ(boxes.size(), 2u) << "a box for each close\n" << child.output << XvfbTest::programLog(child.value("data"));
    for (const std::string& box : boxes) {
        EXPECT_NE(box.find("(closed meanwhile)"), std::string::npos) << box;
        EXPECT_NE(box.find("プロジェクトを読んでいる処理 (不明)"), std::string::npos) << box;
    }
    for (int n = 0; n < 2; ++n) {
        const std::string at = child.value("box" + std::to_string(n) + "At"), close = child.value("closeAt" + std::to_string(n)),
                          sent = child.value("sentAt" + std::to_string(n));
        ASSERT_FALSE(at.empty() || close.empty() || sent.empty()) << child.output;
        EXPECT_GE(std::stoll(at), std::stoll(close)) << "a box came before the close";
        // The program keeps a close 0.7 s before it brings the box (a wait
        // that ends sooner hands it back); the person sees the box at its next look.
        EXPECT_LT(std::stoll(at) - std::stoll(sent), 2000) << "the close was kept for after the wait";
    }
    expectEndedWithTheBackup(child);
}
