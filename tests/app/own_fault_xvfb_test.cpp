// A fault in the program's own code (an abort() on the main thread, a write
// into the first page, never mapped, on another) the moment a drag lands, in
// the real program on an X display of its own: the process ends and the
// exception backup holds the drag; nobody waited for anything in between,
// and the main loop did not turn again (nothing it runs later, a timer's
// look at the project, can have kept the text).
//
// The program ends its process at the fault, so each case runs it in a
// process of its own, which tells its steps on its output.
#include "app/entry.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace Input = Platform::Ui::TestInput;
using HangSteps::tell;

struct Case {
    const char* name;
    int signal;
};
const Case Cases[] = {{"abort", SIGABRT}, {"null", SIGSEGV}};

// The fault of the case, from the program's own code.
[[noreturn]] void fault(const std::string& name)
{
    if (name == "abort")
        std::abort();
    // A write into the first page, never mapped, through an address read at
    // run time: the undefined-behaviour checker would end the process itself
    // at a write through a pointer it knows to be null.
    static volatile uintptr_t firstPage = 16;
    std::thread([] { *reinterpret_cast<volatile int*>(firstPage) = 1; }).join();
    std::abort();
}

// A tenth of a second of the person's pace: the program runs meanwhile.
void aTenthOfASecond()
{
    ProgramTest::waitFor([] { return false; }, 100);
}

// The child's desktop (the screenshots under shots), whose start resumes the
// figure's project; the data folder told. False when it cannot be made.
bool resumingTheFigure(const char* shots)
{
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {shots},
                                   "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=2\r\n[Translate]\r\nLanguage=\r\n"))
        return false;
    const std::string data = TestKit::tempDir() + "/velmora2";
    tell("data", data);
    TestKit::writeFile(data + "/resume.vmp2", HangSteps::projectText(HangSteps::FigureObject));
    return true;
}

} // namespace

TEST(OwnFaultOnXvfb, AFaultTheMomentADragLandsKeepsTheDrag)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        for (const Case& c : Cases) {
            SCOPED_TRACE(c.name);
            const HangSteps::ChildRun run = HangSteps::runInChild(120, {{"VELMORA_TEST_FAULT", c.name}});
            const std::string data = run.value("data");
            const std::string log = XvfbTest::programLog(data);
            EXPECT_EQ(run.value("FAILED"), "") << run.output;
#if defined(__SANITIZE_ADDRESS__)
            EXPECT_NE(run.status, 0) << run.output; // the sanitizer's report ends a fault with its own status
#else
            EXPECT_EQ(run.status, 128 + c.signal) << run.output;
#endif
            const std::string first = run.value("first"), second = run.value("second");
            ASSERT_FALSE(second.empty()) << run.output;
            EXPECT_NE(first, second) << "the second drag moved the figure";
            const std::vector<std::string> kept = HangSteps::backups(data);
            ASSERT_EQ(kept.size(), 1u) << log;
            EXPECT_NE(kept[0].find("frame=" + second + "\r\n"), std::string::npos) << "the last drag\n" << kept[0];
            EXPECT_NE(log.find("the project is kept in " + data + "/Backup/ExceptionBackup_"), std::string::npos) << log;
            EXPECT_EQ(log.find("before its last edit"), std::string::npos) << log;
        }
        return;
    }

    const std::string name = std::getenv("VELMORA_TEST_FAULT") ? std::getenv("VELMORA_TEST_FAULT") : "";
    ASSERT_TRUE(resumingTheFigure("/own_fault"));
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        deadline.step = "the drags";
        ProgramTest::dragOnLayer(0, 30, 50);
        aTenthOfASecond();
        tell("first", std::to_string(figure->start) + "," + std::to_string(figure->end));
        // The release is handled within the call: the drop has landed, and
        // the fault comes before the main loop runs anything else.
        ProgramTest::dragOnLayer(0, 55, 65);
        tell("second", std::to_string(figure->start) + "," + std::to_string(figure->end));
        deadline.step = "the end at the fault";
        fault(name);
    });
    App::run();
    tell("FAILED", "the program ended by itself");
    ::_exit(3);
}

// A drag whose first move ends the program before the release (a frame that
// move asked for runs code that faults): the backup holds that move, in a
// project that had nothing unsaved before the drag.
TEST(OwnFaultOnXvfb, AFaultRightAfterTheFirstMoveOfADragKeepsThatMove)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        const std::string data = run.value("data");
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(run.value("FAILED"), "") << run.output;
        const std::string moved = run.value("moved");
        ASSERT_FALSE(moved.empty()) << run.output;
        EXPECT_NE(moved, "0,59") << "the first move moved the figure";
        const std::vector<std::string> kept = HangSteps::backups(data);
        ASSERT_EQ(kept.size(), 1u) << log;
        EXPECT_NE(kept[0].find("frame=" + moved + "\r\n"), std::string::npos) << "the first move\n" << kept[0];
        EXPECT_EQ(log.find("before its last edit"), std::string::npos) << log;
        return;
    }

    ASSERT_TRUE(resumingTheFigure("/own_fault_drag"));
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        deadline.step = "the first move";
        int x0 = 0, x1 = 0, y = 0;
        ProgramTest::layerPoint(0, 30, x0, y);
        ProgramTest::layerPoint(0, 50, x1, y);
        Input::move(x0, y);
        Input::press(x0, y);
        Input::move(x1, y, Input::None, Input::Left);
        ProgramTest::waitFor([&] { return figure->start != 0; }, 5000);
        tell("moved", std::to_string(figure->start) + "," + std::to_string(figure->end));
        deadline.step = "the end at the fault";
        fault("null");
    });
    App::run();
    tell("FAILED", "the program ended by itself");
    ::_exit(3);
}
