// The runs of the kept-work tests (kept_work_xvfb.h): the child that runs the
// program on a home as a person uses it, and the parent's steps around it.
#include "tests/app/kept_work_xvfb.h"

#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/ui/person.h"
#include "project/edit/edit_service.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KeptWork {

namespace {

using HangSteps::tell;

const std::string StartUp = "[App::run] start up";

// ---- the child: the program on a home, as a person uses it ----

// Waits (handling the program's events) until the program keeps the project
// as it is (no text of the drag still to come) and a text kept ready in the
// folder holds the object's frames (another run's text holds others); told as name.
void waitForKept(const std::string& folder, const std::shared_ptr<Edit::Object>& figure, const char* name)
{
    const std::string frames = "\r\nframe=" + std::to_string(figure->start) + "," + std::to_string(figure->end) + "\r\n";
    const bool kept = ProgramTest::waitFor([&] {
        if (!Edit::ReadyBackup::Get()->current())
            return false;
        for (const std::string& file : TestKit::listFolder(folder))
            if (file.rfind(".ready-", 0) == 0 && !file.ends_with(".new") &&
                TestKit::readFile(folder + "/" + file).find(frames) != std::string::npos)
                return true;
        return false;
    }, 30000);
    if (!kept) {
        std::string files;
        for (const std::string& file : TestKit::listFolder(folder))
            files += " " + file;
        tell("FAILED", "the text kept ready never held the drag in " + folder + ":" + files);
        ::_exit(3);
    }
    tell(name, std::to_string(figure->start) + "," + std::to_string(figure->end));
}

// Drags the figure of layer 0 by frames on the timeline, until the program has taken the release.
void drag(const std::shared_ptr<Edit::Object>& figure, int frames)
{
    const int before = figure->start;
    ProgramTest::dragOnLayer(0, figure->start + 30, figure->start + 30 + frames);
    if (!ProgramTest::waitFor([&] { return figure->start != before; }, 5000)) {
        tell("FAILED", "the drag moved nothing");
        ::_exit(3);
    }
}

// The program on the home the parent names (VELMORA_KEPT_HOME), with the
// project file VELMORA_KEPT_PROJECT opened (else the resumed one): the figure
// dragged VELMORA_KEPT_FRAMES (20) frames on until the text kept ready in
// VELMORA_KEPT_FOLDER (the backups' folder) holds it, then VELMORA_KEPT_THEN:
// "wait" (until killed), "turn" (the drag and Ctrl+S once the file
// VELMORA_KEPT_GO holds 1, then wait), "fill" (a second drag once the parent says the
// backups' folder is full, kept in the project's folder), "backups" (no
// drag: 13 automatic backups made, their count told), "export" (an
// export, then the signal VELMORA_KEPT_SIGNAL to itself), "look" (no drag:
// what the project opened holds is told, and the window closed).
[[noreturn]] void child()
{
    const std::string home = env("VELMORA_KEPT_HOME");
    const std::string data = home + "/velmora2";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    ::setenv("LANGUAGE", "ja", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestKit::useSoftwareGpu();
    // The process's number outside any namespace of its own.
    char self[64] = "";
    (void)!::readlink("/proc/self", self, sizeof self - 1);
    tell("pid", self);
    tell("ownPid", std::to_string(::getpid()));
    HangSteps::tellMessageBoxes();
    if (env("VELMORA_KEPT_ANSWER") == "cancel")
        Platform::Ui::setAnswerer(Platform::Ui::ModalKind::MessageBox, [](Platform::Ui::ModalPoint& point) {
            std::string text = System::wideToUtf8(point.caption) + " | " + System::wideToUtf8(point.text);
            for (char& c : text)
                c = c == '\n' ? ' ' : c;
            tell("box", text);
            return int(Platform::Ui::BoxAnswer::Cancel);
        });
    Dialog::setSaveFileAnswerer([home](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(home + "/cut.avi");
        return true;
    });
    static HangSteps::Deadline deadline(170);
    App::setStartedHook([home, data] {
        tell("started", "1");
        const std::string project = env("VELMORA_KEPT_PROJECT");
        const std::string then = env("VELMORA_KEPT_THEN");
        Edit::EditService* edit = Edit::EditService::Get();
        if (!project.empty() && !edit->loadProject(System::utf8ToWide(project), false, true)) {
            tell("FAILED", "the project did not open");
            ::_exit(3);
        }
        if (then == "backups") {
            // An hour of automatic backups and more, each as the timer makes it.
            for (int i = 0; i < 13; ++i) {
                edit->backupHistory.autoBackupProject();
                ProgramTest::waitFor([] { return false; }, 5);
            }
            int made = 0;
            for (const std::string& file : TestKit::listFolder(data + "/Backup"))
                made += file.rfind("AutoBackup_", 0) == 0;
            tell("autoBackups", std::to_string(made));
            tell("status", "backed");
            ::_exit(0);
        }
        const std::shared_ptr<Edit::Object> figure = ProgramTest::openedObject(0, 30);
        if (then == "look") {
            tell("opened", figure ? std::to_string(figure->start) + "," + std::to_string(figure->end) : "none");
            tell("path", System::wideToUtf8(edit->project.path));
            tell("status", "looked");
            ::_exit(0);
        }
        if (!figure || !Platform::Ui::TestInput::activate()) {
            tell("FAILED", "the project did not open");
            ::_exit(3);
        }
        const int frames = env("VELMORA_KEPT_FRAMES").empty() ? 20 : std::atoi(env("VELMORA_KEPT_FRAMES").c_str());
        if (then == "turn") {
            // Its turn once the parent says so: the drag, Ctrl+S, and what the file then holds.
            tell("opened", std::to_string(figure->start) + "," + std::to_string(figure->end));
            ProgramTest::waitFor([] { return TestKit::readFile(env("VELMORA_KEPT_GO")) == "1"; }, 120000);
            // The other copy's window was used meanwhile: this one is brought back first.
            if (!Platform::Ui::TestInput::activate()) {
                tell("FAILED", "the window could not be activated");
                ::_exit(3);
            }
            drag(figure, frames);
            Platform::Ui::TestInput::keyClick('S', Platform::Ui::TestInput::Control);
            ProgramTest::waitFor([] { return false; }, 500);
            const std::string saved = TestKit::readFile(project);
            const size_t at = saved.find("\r\nframe=");
            tell("saved", at == std::string::npos ? "" : saved.substr(at + 8, saved.find('\r', at + 8) - at - 8));
            ProgramTest::waitFor([] { return false; }, 150000);
        }
        drag(figure, frames);
        const std::string projectFolder = project.substr(0, project.rfind('/'));
        if (then == "readOnly") {
            // Nowhere takes the text: told once the program has tried (its log says so).
            tell("dragged", std::to_string(figure->start) + "," + std::to_string(figure->end));
            ProgramTest::waitFor([] { return false; }, 2000);
            tell("kept", "none");
        } else {
            const std::string folder = env("VELMORA_KEPT_FOLDER");
            waitForKept(folder.empty() ? data + "/Backup" : folder, figure, "kept");
        }
        if (then == "fill") {
            ProgramTest::waitFor([&] { return TestKit::readFile(home + "/go") == "1"; }, 60000);
            drag(figure, 20);
            waitForKept(projectFolder, figure, "kept2");
        }
        if (then == "export") {
            Plugin::OutputService::Get()->outputFile(0); // the AVI writer, as the File menu's item
            ProgramTest::waitFor([] {
                Plugin::OutputService* output = Plugin::OutputService::Get();
                return output->current && output->current->progress.done >= 10;
            });
            tell("exporting", Plugin::OutputService::isExporting() ? "1" : "0");
            ::kill(::getpid(), std::atoi(env("VELMORA_KEPT_SIGNAL").c_str()));
            return;
        }
        ProgramTest::waitFor([] { return false; }, 150000);
    });
    tell("status", std::to_string(App::run()));
    ::_exit(0);
}

// ---- the parent ----

// The test's own mounts from here on, seen by its children alone; false
// (errno set) where the system gives it no mount namespace.
bool ownMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Child::value(const std::string& name) const
{
    HangSteps::ChildRun run;
    run.output = TestKit::readFile(out);
    return run.value(name);
}

std::string Child::waitFor(const std::string& name, int seconds)
{
    for (int waited = 0; waited < seconds * 10; ++waited) {
        if (const std::string found = value(name); !found.empty())
            return found;
        if (ended())
            break;
        XvfbTest::sleepMs(100);
    }
    return value(name);
}

bool Child::ended()
{
    return pid <= 0 || (status < 0 && ::waitpid(pid, &status, WNOHANG) == pid) || status >= 0;
}

void Child::end(int signal)
{
    const std::string program = value("pid");
    if (!program.empty())
        ::kill(pid_t(std::stol(program)), signal);
    for (int waited = 0; waited < 600 && !ended(); ++waited)
        XvfbTest::sleepMs(100);
}

Child::~Child()
{
    if (!ended()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

void spawn(Child& child, const std::string& name, const std::vector<std::pair<std::string, std::string>>& told,
           bool ownPids)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    child.out = TestKit::tempDir() + "/" + name + ".out";
    const std::string command = std::string("exec timeout -s KILL 180 ") +
                                (ownPids ? "unshare --pid --fork --kill-child " : "") + "'" +
                                std::string(exe, n > 0 ? size_t(n) : 0) +
                                "' --gtest_filter='" + test->test_suite_name() + "." + test->name() + "' > '" +
                                child.out + "' 2>&1 < /dev/null";
    ::setenv("VELMORA_FRESH_PROCESS", "1", 1);
    for (const auto& [key, value] : told)
        ::setenv(key.c_str(), value.c_str(), 1);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (::posix_spawn(&child.pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        child.pid = -1;
    ::unsetenv("VELMORA_FRESH_PROCESS");
    for (const auto& [key, value] : told)
        ::unsetenv(key.c_str());
}

std::string freshHome(const std::string& name, const std::string& resumed)
{
    const std::string home = XvfbTest::freshProgramHome(
        "kept_work/" + name, "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Edit]\r\nEditResume=" +
                                 std::string(resumed.empty() ? "0" : "1") +
                                 "\r\n[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n");
    TestKit::runCommand("mkdir -p '" + home + "/film' '" + TestKit::artefactDir() + "/kept_work'");
    TestKit::writeFile(home + "/film/film.vmp2", HangSteps::projectText(HangSteps::FigureObject));
    if (!resumed.empty())
        TestKit::writeFile(home + "/velmora2/resume.vmp2", resumed);
    return home;
}

std::vector<std::pair<std::string, std::string>> backupsIn(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& name : TestKit::listFolder(folder))
        if (name.rfind("ExceptionBackup_", 0) == 0 && name.ends_with(".vmp2"))
            found.emplace_back(folder + "/" + name, TestKit::readFile(folder + "/" + name));
    return found;
}

NextStart startAgain(const std::string& home, const std::string& shot, const std::string& save,
                     bool logInOutput, bool atOnce)
{
    // A person who looks first (each box and the window kept as a
    // screenshot), or one who answers and presses the key the moment each shows.
    const int lookMs = atOnce ? 0 : 700;
    const std::string data = home + "/velmora2", output = home + "/next.txt";
    const auto log = [&] { return logInOutput ? TestKit::readFile(output) : XvfbTest::programLog(data); };
    const auto starts = [&] {
        const std::string text = log();
        int count = 0;
        for (size_t at = text.find(StartUp); at != std::string::npos; at = text.find(StartUp, at + 1))
            ++count;
        return count;
    };
    NextStart next;
    // The logs of the runs before stay: this start's is the next "start up" (its output is new).
    const int startsBefore = logInOutput ? 0 : starts();
    XvfbTest::Running program;
    program.pid = XvfbTest::startProgram(home, output);
    EXPECT_GT(program.pid, 0);
    std::string answered;
    for (int waited = 0; waited < 90000 && !program.poll(); waited += 100) {
        const std::string box = XvfbTest::programWindowTitled(program.pid, LastRunBox);
        if (!box.empty() && box != answered) {
            TestKit::runCommand("xdotool windowfocus --sync " + box + " 2>/dev/null");
            if (lookMs > 0) {
                XvfbTest::sleepMs(lookMs);
                XvfbTest::capture("kept_work/" + shot + "_" + std::to_string(next.boxes));
            }
            ++next.boxes;
            TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return");
            answered = box;
        }
        if (starts() > startsBefore &&
            XvfbTest::programWindowTitled(program.pid, LastRunBox).empty() &&
            !XvfbTest::programWindows(program.pid, ".").empty())
            break;
        XvfbTest::sleepMs(100);
    }
    EXPECT_FALSE(program.poll()) << "the start ended\n" << TestKit::readFile(home + "/next.txt");
    if (!save.empty()) {
        std::vector<std::string> windows;
        for (int waited = 0; waited < 300 && windows.empty(); ++waited) {
            windows = XvfbTest::programWindows(program.pid, save);
            XvfbTest::sleepMs(100);
        }
        EXPECT_FALSE(windows.empty()) << "no window titled " << save << "\n" << log();
        if (!windows.empty()) {
            if (lookMs > 0) {
                XvfbTest::sleepMs(lookMs);
                XvfbTest::capture("kept_work/" + shot + "_opened");
            }
            TestKit::runCommand("xdotool windowfocus --sync " + windows.front() + " key ctrl+s");
            XvfbTest::sleepMs(2000);
        }
    }
    EXPECT_TRUE(program.terminate());
    next.log = log();
    return next;
}

std::vector<std::string> toldRuns(const std::string& log)
{
    std::vector<std::string> told;
    for (size_t at = log.find("] the run "); at != std::string::npos; at = log.find("] the run ", at + 1)) {
        const size_t text = log.find(" ended: ", at);
        const size_t end = log.find("\n[", at);
        if (text != std::string::npos && text < end)
            told.push_back(log.substr(text + 8, end == std::string::npos ? std::string::npos : end - text - 8));
    }
    return told;
}

std::string figureFrames(const std::string& text)
{
    const size_t at = text.find("\r\nframe=");
    return at == std::string::npos ? "" : text.substr(at + 8, text.find('\r', at + 8) - at - 8);
}

std::string whyNotHere(bool ownsMounts)
{
    if (!std::getenv("DISPLAY"))
        return "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild())
        child();
    if (ownsMounts && !ownMounts())
        return std::string("no mount namespace here: ") + std::strerror(errno);
    return "";
}

} // namespace KeptWork
