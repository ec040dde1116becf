// What a person meets at the first moment the program lets them act, in the
// real program on an X display of its own: an end (SIGTERM, an abort in a
// trusted script) as the program starts, before anything is kept ready, and
// right after the first edit of a freshly opened project; SIGTERM while the
// project loads, and SIGTERM, the close button or SIGKILL while Ctrl+S writes it; a
// drag, Ctrl+Z and a typed value with Ctrl+S before the first frame of a
// heavy project is shown. The work that exists is kept, the files stay
// whole, and the next start asks about the script that ended the run before
// it runs it again; an edit is answered at once and the frame then shows it.
//
// The program may end its process at once, so each case runs it in a process
// of its own, which tells its steps on its output; the next start runs in a
// process of its own too, on the same data folder.
#include "app/entry.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/os/run_record.h"
#include "platform/ui/person.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/heavy_frame_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using HangSteps::tell;
using HangSteps::tellNow;

const std::string LastRunBox = "前回の実行の終了";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The figure of layer 0 (frames 0-59) with a filter script of the user's,
// trusted, between its figure and its drawing.
std::string scriptedFigure(const std::string& script)
{
    return "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=" + script +
           "\r\n[0.2]\r\neffect.name=標準描画\r\n";
}

// A fresh desktop of the child whose start resumes the project text (kept
// for the next start, the log at its file's default level); the data
// folder told. Scripts of the data folder are written and trusted.
std::string resuming(const std::string& project, const std::vector<HangSteps::Script>& scripts = {})
{
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/at_once"},
                                   "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n")) {
        tell("FAILED", "no data folder");
        ::_exit(3);
    }
    const std::string data = TestKit::tempDir() + "/velmora2";
    TestKit::writeFile(data + "/resume.vmp2", project);
    HangSteps::trustScripts(data, scripts);
    tell("data", data);
    return data;
}

// The boxes the child's program shows, told (caption, then text), each
// answered with its default; the dialogs told by name and closed.
void tellBoxes()
{
    HangSteps::tellMessageBoxes();
    Ui::setDialogDriver([](Ui::DialogHandle d) {
        tell("dialog", Ui::dialogName(d));
        Ui::TestDialog::keyToDialog(d, Ui::Key::Escape);
    });
}

// The program run in the child until it ends; its status told.
[[noreturn]] void runToItsEnd()
{
    tell("status", std::to_string(App::run()));
    ::_exit(0);
}

// The child of a next start: the program started on the data folder the
// parent names, as a user starts it again; its boxes and dialogs told, then,
// once its main window runs, what it opened, and the window closed.
[[noreturn]] void nextStart()
{
    const std::string data = env("VELMORA_NEXT_DATA");
    ::setenv("HOME", data.substr(0, data.rfind('/')).c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.substr(0, data.rfind('/')).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestKit::useSoftwareGpu();
    TestKit::writeFile(data + "/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1500\r\nh=940\r\n[Edit]\r\nEditResume=1\r\n"
                                               "[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n");
    tellBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([] {
        tell("started", "1");
        if (const std::shared_ptr<Edit::Object> figure = Edit::EditService::Get()->currentScene->findObject(0, 30, 0))
            tell("figure", std::to_string(figure->start) + "," + std::to_string(figure->end));
        Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
        Window::WindowService::Get()->surface->requestClose();
    });
    runToItsEnd();
}

// What a next start showed.
struct NextStart {
    HangSteps::ChildRun run;
    std::vector<std::string> boxes;
    bool asksAboutTheCode = false; // the question about code that ended the program
    std::string lastRunText() const
    {
        for (const std::string& box : boxes)
            if (box.rfind(LastRunBox + " | ", 0) == 0)
                return box.substr(LastRunBox.size() + 3);
        return "";
    }
};

// The program started again on the data folder, in a process of its own.
NextStart startAgain(const std::string& data)
{
    NextStart next;
    next.run = HangSteps::runInChild(120, {{"VELMORA_NEXT_DATA", data}});
    const std::string& out = next.run.output;
    for (size_t at = out.find("box="); at != std::string::npos; at = out.find("box=", at + 1))
        if (at == 0 || out[at - 1] == '\n')
            next.boxes.push_back(out.substr(at + 4, out.find('\n', at) - at - 4));
    next.asksAboutTheCode = out.find("dialog=ConfirmEndedModule") != std::string::npos;
    return next;
}

// A case run in a process of its own (killed after seconds): the child runs
// the case of that name (runChild).
HangSteps::ChildRun runCase(const char* name, int seconds)
{
    return HangSteps::runInChild(seconds, {{"VELMORA_AT_ONCE_CASE", name}});
}

// The child: a next start, or the case the parent named.
template <class Case, size_t N>
[[noreturn]] void runChild(const Case (&cases)[N], void (*child)(const Case&))
{
    if (!env("VELMORA_NEXT_DATA").empty())
        nextStart();
    for (const Case& c : cases)
        if (env("VELMORA_AT_ONCE_CASE") == c.name)
            child(c);
    tell("FAILED", "no such case");
    ::_exit(3);
}

// The figure once the project is open; the child ends when none came.
std::shared_ptr<Edit::Object> openedFigure()
{
    const std::shared_ptr<Edit::Object> figure = ProgramTest::openedObject(0, 30);
    if (!figure || !Input::activate()) {
        tell("FAILED", "the project did not open");
        ::_exit(3);
    }
    return figure;
}

// The first drag on the timeline, 20 frames on, as soon as the program has
// taken its release (nothing waits for what it keeps); told.
void firstDrag(const std::shared_ptr<Edit::Object>& figure)
{
    ProgramTest::dragOnLayer(0, 30, 50);
    ProgramTest::waitFor([&] { return figure->start != 0; }, 5000);
    tell("dragged", std::to_string(figure->start) + "," + std::to_string(figure->end));
}

// ---- an end at the first moment ----

// How a case ends the run.
enum class End { Signal, Fault };

struct EndCase {
    const char* name;
    End end;
    bool edited; // the end comes right after the first edit (else before any)
    bool asked;  // the code that ended the run is asked about at the next start
};

const EndCase EndCases[] = {
    // SIGTERM from the first frame's script, while the program starts.
    {"term_in_the_first_frame", End::Signal, false, false},
    // A trusted script that aborts in its first frame, as the program starts
    // (and would again at every start that resumes its project).
    {"script_fault_in_the_first_frame", End::Fault, false, true},
    // The trusted script aborts in the frame the first drag's release asks for.
    {"script_fault_right_after_the_first_edit", End::Fault, true, true},
    // A quick drag: the script aborts in the first frame drawn once the drag
    // began, while the drag is shown and its edits wait for that frame.
    {"script_fault_in_the_frame_after_a_quick_drag", End::Fault, true, true},
};

// Where the first drag leaves the figure (frames 0-59 dragged 20 frames on).
const std::string Dragged = "20,79";

// A script that runs the text at once, or (after the drag) only in the
// frame of the figure dragged 20 frames on under the cursor at frame 30: the
// program may draw frame 0 as it starts, then the cursor's.
std::string scriptAt(const std::string& what, bool afterTheDrag)
{
    return afterTheDrag ? "if obj.frame == 10 then " + what + " end" : what;
}
// The file whose presence has the script run the text in any frame: made as a quick drag begins.
std::string dragBegun()
{
    return TestKit::tempDir() + "/drag_begun";
}
std::string scriptOnceDragged(const std::string& what)
{
    return "local begun = io.open('" + dragBegun() + "') if begun then begun:close() " + what + " end";
}
// SIGTERM sent once (a file marks it sent), as from outside.
std::string sendTerm()
{
    const std::string sent = TestKit::tempDir() + "/sent";
    return "local sent = io.open('" + sent + "') if sent then sent:close() else io.open('" + sent +
           "', 'w'):close() os.execute('kill -TERM ' .. io.open('/proc/self/stat'):read('*n')) end";
}
// abort(), which no guard of a script's run takes back.
const std::string Fault = "local ffi = require('ffi') ffi.cdef('void abort(void);') ffi.C.abort()";

[[noreturn]] void endChild(const EndCase& c)
{
    const std::string name = c.name;
    std::string project;
    std::vector<HangSteps::Script> scripts;
    if (name.rfind("script_", 0) == 0 || name == "term_in_the_first_frame") {
        project = HangSteps::projectText(scriptedFigure("end_here"), 30);
        scripts = {{"end_here", name == "script_fault_in_the_frame_after_a_quick_drag"
                                    ? scriptOnceDragged(Fault)
                                    : scriptAt(c.end == End::Signal ? sendTerm() : Fault, c.edited)}};
    } else {
        project = HangSteps::projectText(HangSteps::FigureObject, 30);
    }
    resuming(project, scripts);
    tellBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([c] {
        tell("started", "1");
        // Without an edit the end comes from the first frame; the window runs on meanwhile.
        if (!c.edited)
            return;
        const std::shared_ptr<Edit::Object> figure = openedFigure();
        if (std::string(c.name) == "script_fault_in_the_frame_after_a_quick_drag") {
            // The frames at rest, then the drag as a quick hand makes it: the
            // first frame it asks for ends the run while it is shown.
            ProgramTest::waitFor([] { return !Component::PreviewEditComponent::Get()->frameInFlight(); }, 20000);
            TestKit::writeFile(dragBegun(), "1");
            ProgramTest::dragOnLayer(0, 30, 50);
            tell("shown", std::to_string(figure->start) + "," + std::to_string(figure->end));
            ProgramTest::waitFor([] { return false; }, 30000);
            tell("FAILED", "the program went on after the end");
            ::_exit(3);
        }
        // The first drag and, as soon as the program has taken it, the end:
        // SIGTERM, or the frame its release asks for.
        firstDrag(figure);
        if (c.end == End::Signal) {
            tellNow("signalled");
            ::kill(::getpid(), SIGTERM);
            return;
        }
        ProgramTest::waitFor([] { return false; }, 30000);
        tell("FAILED", "the program went on after the end");
        ::_exit(3);
    });
    runToItsEnd();
}

} // namespace

TEST(AtOnceOnXvfb, AnEndAsTheProgramStartsOrRightAfterTheFirstEditKeepsTheWorkAndIsToldAtTheNextStart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild())
        runChild(EndCases, endChild);
    for (const EndCase& c : EndCases) {
        SCOPED_TRACE(c.name);
        const HangSteps::ChildRun run = runCase(c.name, 120);
        const std::string data = run.value("data");
        ASSERT_FALSE(data.empty()) << run.output;
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(run.value("FAILED"), "") << run.output << log;
        EXPECT_NE(run.status, 137) << "the program was still running at the test's limit\n" << run.output << log;
        EXPECT_EQ(run.value("box"), "") << "nobody was there to answer a box\n" << run.output;
        const std::vector<std::string> kept = HangSteps::backups(data);
        if (c.edited) {
            // The program may end before the child tells where the drag left the figure.
            if (!run.value("dragged").empty()) {
                EXPECT_EQ(run.value("dragged"), Dragged) << run.output;
            }
            ASSERT_EQ(kept.size(), 1u) << "the drag kept\n" << run.output << log;
            EXPECT_NE(kept[0].find("frame=" + Dragged + "\r\n"), std::string::npos) << "the backup holds the drag\n"
                                                                                   << kept[0];
        } else {
            EXPECT_EQ(kept.size(), 0u) << "nothing was edited: nothing to keep\n" << log;
            EXPECT_NE(log.find(c.end == End::Fault ? "no unsaved changes to keep" : "termination signal SIGTERM"),
                      std::string::npos)
                << log;
        }
        if (c.end == End::Signal) {
            // Its own road: the window closed and the program's end returned.
            EXPECT_NE(log.find("termination signal SIGTERM: the program ends"), std::string::npos) << log;
            EXPECT_EQ(run.value("status"), "0") << run.output << log;
        } else {
            EXPECT_NE(run.status, 0) << run.output;
        }
        if (c.asked) {
            EXPECT_NE(log.find("the script " + data + "/Script/end_here.anm2 was running on the thread: it is not used "
                               "at the next start unless the user allows it again"),
                      std::string::npos)
                << log;
        }

        // The next start: the run told its own end, and names the backup
        // that holds its unsaved work (no box where there was none); the
        // script that ended it is asked about (and declined) before it runs.
        const NextStart next = startAgain(data);
        EXPECT_EQ(next.run.value("started"), "1") << "the next start reached the main window\n" << next.run.output
                                                  << XvfbTest::programLog(data);
        EXPECT_EQ(next.run.value("status"), "0") << "the next start ended as the window closed\n" << next.run.output
                                                 << XvfbTest::programLog(data);
        if (c.edited) {
            EXPECT_NE(next.lastRunText().find("未保存の作業は次のファイルに保存されています: "), std::string::npos)
                << next.run.output;
            EXPECT_EQ(next.lastRunText().find("プログラム自身の終了処理を経ずに"), std::string::npos) << "the run told its end\n"
                                                                                          << next.run.output;
        } else {
            EXPECT_EQ(next.lastRunText(), "") << "nothing to tell\n" << next.run.output;
        }
        EXPECT_EQ(next.asksAboutTheCode, c.asked) << next.run.output;
        for (const std::string& box : next.boxes)
            if (box.rfind(LastRunBox + " | ", 0) != 0)
                ADD_FAILURE() << "a box at the next start: " << box;
        TestKit::runCommand("rm -rf '" + data.substr(0, data.rfind('/')) + "'");
    }
}

// ---- a save written, a project loading ----

namespace {

// A project of the figure (layer 0, frames 0-59) and 20,000 more figures on
// layers 1-100: a save or a load of it takes a while.
std::string largeProject()
{
    std::string objects = HangSteps::FigureObject;
    for (int i = 1; i <= 20000; ++i) {
        const std::string n = std::to_string(i);
        objects += "[" + n + "]\r\nlayer=" + std::to_string(1 + i % 100) + "\r\nscene=0\r\nframe=" +
                   std::to_string(100 * (i / 100)) + "," + std::to_string(100 * (i / 100) + 59) + "\r\n[" + n +
                   ".0]\r\neffect.name=図形\r\n[" + n + ".1]\r\neffect.name=標準描画\r\n";
    }
    return HangSteps::projectText(objects);
}

// Whether a project's text is whole: it holds the last object's last
// section, and its last line ends.
bool whole(const std::string& text)
{
    return text.find("[20000.1]\r\neffect.name=標準描画\r\n") != std::string::npos && text.ends_with("\r\n");
}

// How a case of the save ends the run.
enum class SaveEnd { Term, Close, Kill };

struct SaveCase {
    const char* name;
    bool loading; // the end comes while the project loads at the start (else while Ctrl+S writes it)
    SaveEnd end;
};

const SaveCase SaveCases[] = {
    {"term_while_the_project_loads", true, SaveEnd::Term},
    {"term_while_a_save_is_written", false, SaveEnd::Term},
    {"close_while_a_save_is_written", false, SaveEnd::Close},
    // SIGKILL, which no handler sees: the next start keeps the drag and names the save.
    {"kill_while_a_save_is_written", false, SaveEnd::Kill},
};

// The main window of the project film.vmp2 on the display.
std::string filmWindow()
{
    const std::vector<std::string> ids = XvfbTest::programWindows(::getpid(), "^film[.]vmp2$");
    return ids.empty() ? "" : ids.front();
}

[[noreturn]] void saveChild(const SaveCase& c)
{
    const std::string data = resuming(HangSteps::projectText(HangSteps::FigureObject));
    const std::string film = TestKit::tempDir() + "/film/film.vmp2";
    TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/film'");
    TestKit::writeFile(film, largeProject());
    tell("film", film);
    tellBoxes();
    HangSteps::Deadline deadline(120);
    std::thread sender;
    if (c.loading) {
        // The project resumed loads as the program starts: the end comes
        // once the program has begun to read it (its log says so).
        TestKit::writeFile(data + "/resume.vmp2", largeProject());
        sender = std::thread([data] {
            while (XvfbTest::programLog(data).find("load project file : ") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            tellNow("signalled");
            ::kill(::getpid(), SIGTERM);
        });
        sender.detach();
        runToItsEnd();
    }
    App::setStartedHook([&, c] {
        tell("started", "1");
        if (!Edit::EditService::Get()->loadProject(System::utf8ToWide(film), false, true)) {
            tell("FAILED", "the project did not open");
            ::_exit(3);
        }
        const std::shared_ptr<Edit::Object> figure = openedFigure();
        firstDrag(figure);
        if (c.end == SaveEnd::Kill) {
            // Ctrl+S a moment after the drag, as a person presses it, once the
            // text kept ready holds the drag: a kill comes with no warning.
            const std::string ready = data + "/Backup/.ready-" + Platform::Os::RunRecord::identity();
            const std::string dragged = "\r\nframe=" + std::to_string(figure->start) + "," + std::to_string(figure->end);
            if (!ProgramTest::waitFor([&] { return TestKit::readFile(ready).find(dragged) != std::string::npos; }, 20000))
                tell("FAILED", "the text kept ready never held the drag");
        }
        // The end as soon as the save writes its file (its replacement shows
        // in the folder), or once the save has returned if that came first.
        static std::atomic<bool> saveReturned{false};
        sender = std::thread([c, folder = TestKit::tempDir() + "/film"] {
            while (TestKit::listFolder(folder).size() < 2 && !saveReturned)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            tell("duringTheSave", saveReturned ? "0" : "1");
            if (c.end == SaveEnd::Close) {
                tellNow("closed");
                TestKit::runCommand(std::string("'") + VELMORA_CLOSE_BUTTON + "' " + filmWindow());
            } else {
                tellNow("signalled");
                ::kill(::getpid(), c.end == SaveEnd::Kill ? SIGKILL : SIGTERM);
            }
        });
        sender.detach();
        deadline.step = "the save";
        Input::keyClick('S', Input::Control);
        saveReturned = true;
    });
    runToItsEnd();
}

} // namespace

TEST(AtOnceOnXvfb, SigtermOrTheCloseWhileAProjectLoadsOrIsSavedLeavesItWholeWithTheWorkKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild())
        runChild(SaveCases, saveChild);
    for (const SaveCase& c : SaveCases) {
        SCOPED_TRACE(c.name);
        const HangSteps::ChildRun run = runCase(c.name, 150);
        const std::string data = run.value("data"), film = run.value("film");
        ASSERT_FALSE(data.empty()) << run.output;
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(run.value("FAILED"), "") << run.output << log;
        const int64_t after = run.msAfter(c.end == SaveEnd::Close ? "closed" : "signalled");
        ASSERT_GE(after, 0) << run.output << log;
        if (c.end == SaveEnd::Kill) {
            EXPECT_EQ(run.status, 128 + SIGKILL) << run.output << log;
        } else {
            EXPECT_NE(run.status, 137) << "the program was still running at the test's limit\n" << run.output << log;
            // A signal's end comes within its time whatever runs; the close
            // first lets the save finish its file, which takes the machine's time.
            const int64_t limit =
                c.end == SaveEnd::Close ? 10000 * System::WatchLimits::BuildPace : HangSteps::SignalEndWithinMs;
            EXPECT_LT(after, limit) << "the program ended " << after << " ms after\n" << run.output << log;
            std::printf("%s: ended %lld ms after\n", c.name, (long long)after);
        }
        EXPECT_EQ(run.value("box"), "") << "nobody was asked\n" << run.output;
        if (c.end == SaveEnd::Kill) {
            // The next start makes the text kept ready a backup and says what
            // was in progress: the save of that file.
            const NextStart next = startAgain(data);
            EXPECT_EQ(next.run.value("started"), "1") << next.run.output << XvfbTest::programLog(data);
            EXPECT_NE(next.lastRunText().find("プロジェクトの保存 " + film), std::string::npos)
                << "the box names the save\n" << next.run.output;
        }
        const std::vector<std::string> kept = HangSteps::backups(data);
        if (c.loading) {
            EXPECT_EQ(kept.size(), 0u) << "nothing was edited\n" << log;
            EXPECT_TRUE(whole(TestKit::readFile(data + "/resume.vmp2"))) << "the resume file whole\n" << log;
        } else {
            const std::string dragged = run.value("dragged");
            ASSERT_FALSE(dragged.empty()) << run.output;
            EXPECT_EQ(run.value("duringTheSave"), "1") << "the end came after the save\n" << run.output;
            const std::string saved = TestKit::readFile(film);
            EXPECT_TRUE(whole(saved)) << "the project's file whole\n" << log;
            // The drag is in the file the save wrote, or kept in the backup.
            const bool inFile = saved.find("\r\nframe=" + dragged + "\r\n") != std::string::npos;
            const bool inBackup = kept.size() == 1 && kept[0].find("frame=" + dragged + "\r\n") != std::string::npos;
            EXPECT_TRUE(inFile || inBackup) << "the drag kept\n" << log;
            EXPECT_EQ(TestKit::listFolder(run.value("film").substr(0, film.rfind('/'))).size(), 1u)
                << "nothing but the project stays in its folder";
        }
        TestKit::runCommand("rm -rf '" + data.substr(0, data.rfind('/')) + "'");
    }
}

// ---- an edit before the first frame is shown ----

namespace {

enum class Gesture { Drag, DragAndUndo, TypedValueAndSave };

struct FirstFrameCase {
    const char* name;
    Gesture gesture;
    int start; // the figure's first frame after the gesture
    double x;  // its X after the gesture
};

const FirstFrameCase FirstFrameCases[] = {
    {"a drag on the timeline", Gesture::Drag, 20, 0},
    {"a drag and Ctrl+Z", Gesture::DragAndUndo, 0, 0},
    {"a typed value and Ctrl+S", Gesture::TypedValueAndSave, 0, 321},
};

// What a case saw.
struct FirstFrameSeen {
    bool opened = false;
    bool beforeTheFirstFrame = false; // the gesture began with no frame of the project shown yet
    int64_t took = -1;                // its answer's milliseconds (the last gesture's)
    bool rested = false;              // the frames came to rest after it
    int start = -1;
    double x = -1, handleX = -1e9;    // the figure's X, and where the frame shown last drew it
    std::string saved;                // the project's file after the gesture
};

FirstFrameSeen openThenAtOnce(const std::string& project, const FirstFrameCase& c)
{
    using namespace HeavyFrames;
    FirstFrameSeen seen;
    Undo::UndoService::Get()->modified = false;
    if (!Edit::EditService::Get()->loadProject(System::utf8ToWide(project), false, true) ||
        !waitFor([] { return figure() != nullptr; }, 20000))
        return seen;
    seen.opened = true;
    // A picture that came while the open ran (asked from the loop of the
    // question about the project's code, before the code was allowed; the
    // first open alone asks it) is not the first frame of the project as it
    // opened, which the gesture must come before: counted from here.
    FrameCounter frames;
    // The person acts as soon as the project shows on the timeline.
    seen.beforeTheFirstFrame = !frames.changed() && drawing();
    switch (c.gesture) {
    case Gesture::Drag: seen.took = dragFigure(LimitMs); break;
    case Gesture::DragAndUndo: seen.took = dragFigure(LimitMs) < 0 ? -1 : undoDrag(LimitMs); break;
    case Gesture::TypedValueAndSave:
        seen.took = focusFigure() ? typeAndSave(int(c.x), project, LimitMs) : -1;
        break;
    }
    seen.rested = waitFor([] { return !drawing(); }, LimitMs);
    Input::wait(100);
    seen.start = figure() ? figure()->start : -1;
    seen.x = figureItem(L"X") ? figureItem(L"X")->getIndexValue(0) : -1;
    seen.handleX = figureX().shown();
    seen.saved = readFile(project);
    return seen;
}

} // namespace

TEST(AtOnceOnXvfb, AnEditMadeBeforeTheFirstFrameIsShownIsAnsweredAtOnceAndTheFrameShowsIt)
{
    // The first frame gives way to a gesture once the stop's signal reaches
    // its script's loop.
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    using namespace HeavyFrames;
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/at_once"}));
    const std::string dir = TestKit::tempDir();
    // The frame a filter script computes for seconds.
    const Built built = build(Kind::SlowScript, dir, false);
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", TestKit::readFile(dir + "/velmora2/velmora2.ini") +
                                                           "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n");
    const std::string original = readFile(built.project);
    std::vector<FirstFrameSeen> seen;
    inProgram([&] {
        for (const FirstFrameCase& c : FirstFrameCases) {
            writeFile(built.project, original);
            seen.push_back(openThenAtOnce(built.project, c));
            XvfbTest::capture("at_once/first_frame_" + std::to_string(seen.size()));
        }
    });
    ASSERT_EQ(seen.size(), std::size(FirstFrameCases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const FirstFrameCase& c = FirstFrameCases[i];
        const FirstFrameSeen& s = seen[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.opened) << "the project did not open";
        EXPECT_TRUE(s.beforeTheFirstFrame) << "the first frame was shown before the gesture";
        EXPECT_GE(s.took, 0) << "not answered";
        EXPECT_LT(s.took, AtOnceMs) << "waited for the first frame";
        EXPECT_TRUE(s.rested) << "the frames did not come to rest";
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.x, c.x);
        EXPECT_NEAR(s.handleX, c.x, 3.0) << "the frame shown does not show the figure as it is";
        if (c.gesture == Gesture::TypedValueAndSave) {
            EXPECT_NE(s.saved.find("X=321"), std::string::npos) << "the typed value is in the file\n" << s.saved;
        }
    }
}
