// Whose kept work it is, and what the next start says of it, in the real
// program on an X display of its own: two copies of the program on one home,
// one killed while the other runs and then ends by SIGTERM; the backups'
// folder full after a first text, or read-only with no second place, then
// SIGKILL; the data folder full from the start, then SIGKILL; a run killed
// in a PID namespace of its own and the next run there with the same
// process number; records planted in the data folder (a FIFO, a
// record naming files that are not the program's); SIGTERM and Ctrl+C during
// an export. The next start keeps every run's work, says only what the runs'
// records prove, and opens the work as the project it came from, whose file
// Ctrl+S then writes. The boxes are kept as screenshots (artefacts/kept_work/).
//
// Each run of the program is a process of its own: a child that runs the
// program and drags as a person does (it tells its steps on its output), or
// the program itself as a user starts it.
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/os/folder.h"
#include "platform/os/run_record.h"
#include "platform/ui/person.h"
#include "project/edit/edit_service.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using HangSteps::tell;

const std::string LastRunBox = "前回の実行の終了";
const std::string StartUp = "[App::run] start up";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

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

// A child started in the background: its output file, the process that runs it.
struct Child {
    pid_t pid = -1;
    std::string out;
    int status = -1;

    std::string value(const std::string& name) const
    {
        HangSteps::ChildRun run;
        run.output = TestKit::readFile(out);
        return run.value(name);
    }
    // Waits until the child told the name (or ended); its value.
    std::string waitFor(const std::string& name, int seconds = 120)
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
    bool ended()
    {
        return pid <= 0 || (status < 0 && ::waitpid(pid, &status, WNOHANG) == pid) || status >= 0;
    }
    // Sends the program the signal and waits for the child to end.
    void end(int signal)
    {
        const std::string program = value("pid");
        if (!program.empty())
            ::kill(pid_t(std::stol(program)), signal);
        for (int waited = 0; waited < 600 && !ended(); ++waited)
            XvfbTest::sleepMs(100);
    }
    ~Child()
    {
        if (!ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
};

// This test run again as a child in the background, its environment given,
// in a PID namespace of its own when asked.
void spawn(Child& child, const std::string& name, const std::vector<std::pair<std::string, std::string>>& told,
           bool ownPids = false)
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

// A home of its own: the data folder's settings (no resume, unless a resumed
// project is given) and a project film.vmp2 of the figure in folder "film".
std::string freshHome(const std::string& name, const std::string& resumed = "")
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

// The exception backups of the home's folder (the backups', or another), by name.
std::vector<std::pair<std::string, std::string>> backupsIn(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& name : TestKit::listFolder(folder))
        if (name.rfind("ExceptionBackup_", 0) == 0 && name.ends_with(".vmp2"))
            found.emplace_back(folder + "/" + name, TestKit::readFile(folder + "/" + name));
    return found;
}

// What a start of the program as a user starts it showed: the boxes about
// runs gone (each captured, then answered with Return, its default), and its log.
struct NextStart {
    int boxes = 0;
    std::string log;
};

// The program started on the home; each box about a run gone answered with
// Return; once its main window runs, Ctrl+S pressed there when save names
// the window's title, then the program ended by SIGTERM. Its log is read
// from the data folder's log files, or from its output where the data
// folder cannot hold them (its settings send the log there too).
NextStart startAgain(const std::string& home, const std::string& shot, const std::string& save = "",
                     bool logInOutput = false)
{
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
            XvfbTest::sleepMs(700);
            XvfbTest::capture("kept_work/" + shot + "_" + std::to_string(next.boxes++));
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
            XvfbTest::sleepMs(700);
            XvfbTest::capture("kept_work/" + shot + "_opened");
            TestKit::runCommand("xdotool windowfocus --sync " + windows.front() + " key ctrl+s");
            XvfbTest::sleepMs(2000);
        }
    }
    EXPECT_TRUE(program.terminate());
    next.log = log();
    return next;
}

// The lines of the log that tell a run gone ("the run ... ended: <text>"), the text of each.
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

const std::string NoRoad = "前回の実行は、プログラム自身の終了処理を経ずに終了しました";
const std::string KeptIn = "未保存の作業は次のファイルに保存されています:\n  ";
const std::string NoWork = "保存されていない作業はありませんでした。";

// The frames a project text gives the figure of layer 0.
std::string figureFrames(const std::string& text)
{
    const size_t at = text.find("\r\nframe=");
    return at == std::string::npos ? "" : text.substr(at + 8, text.find('\r', at + 8) - at - 8);
}

// The line of the log that holds the text ("" where none does).
std::string lineWith(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return "";
    const size_t start = log.rfind('\n', at);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return log.substr(from, log.find('\n', at) - from);
}

// A record of the right form in the data folder, by a process that names
// others' files in it (the notes as its kept text) and dies.
void plantRecord(const std::string& data, const std::string& notes)
{
    const pid_t planter = ::fork();
    if (planter == 0) {
        namespace RunRecord = Platform::Os::RunRecord;
        RunRecord::start(data);
        RunRecord::keptIn("/etc/passwd", 1);
        RunRecord::readyKept(1, notes.c_str(), "/etc/passwd");
        RunRecord::readyNotKept(2, "/etc/shadow", 28);
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(planter, &status, 0), planter);
}

// Why this test cannot run here, empty when it can; with ownsMounts it
// also takes the mounts of its own (ownMounts). In a child the test
// started, the child's part runs instead and never returns.
std::string whyNotHere(bool ownsMounts = false)
{
    if (!std::getenv("DISPLAY"))
        return "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (HangSteps::inChild())
        child();
    if (ownsMounts && !ownMounts())
        return std::string("no mount namespace here: ") + std::strerror(errno);
    return "";
}

} // namespace

// Two copies of the program on one home, each with a project of its own: A
// is killed (as the kernel's memory killer does) while B runs, B then ends
// by SIGTERM. The next start keeps both runs' work, each told and each the
// run's own drag; the first box opens A's or B's work as its project, whose
// file Ctrl+S then writes.
TEST(KeptWorkOnXvfb, TwoCopiesOnOneHomeEachKeepTheirOwnWork)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("two_copies");
    const std::string data = home + "/velmora2";
    TestKit::runCommand("cp -r '" + home + "/film' '" + home + "/other'");
    Child a, b;
    spawn(a, "copy_a", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/film/film.vmp2"},
                        {"VELMORA_KEPT_THEN", "wait"}});
    ASSERT_EQ(a.waitFor("kept"), "20,79") << TestKit::readFile(a.out);
    spawn(b, "copy_b", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/other/film.vmp2"},
                        {"VELMORA_KEPT_THEN", "wait"}, {"VELMORA_KEPT_FRAMES", "25"}});
    ASSERT_EQ(b.waitFor("kept"), "25,84") << TestKit::readFile(b.out);
    // Both run: a reader of their home (a third copy starting) takes neither
    // record for a run gone, nor removes it; each is its process's for as
    // long as the kernel keeps the process.
    EXPECT_TRUE(Platform::Os::RunRecord::collect(Platform::Os::RunRecord::places(data)).empty());
    a.end(SIGKILL);
    // B's backup, written as it ends, is newer than A's text.
    b.end(SIGTERM);
    ASSERT_TRUE(a.ended() && b.ended());

    const NextStart next = startAgain(home, "two_copies", "film[.]vmp2");
    // One backup of each run, each with its own project and its drag.
    const auto kept = backupsIn(data + "/Backup");
    EXPECT_EQ(kept.size(), 2u) << next.log;
    int ofA = 0, ofB = 0;
    for (const auto& [path, text] : kept) {
        ofA += text.find("/film/film.vmp2") != std::string::npos && figureFrames(text) == "20,79";
        ofB += text.find("/other/film.vmp2") != std::string::npos && figureFrames(text) == "25,84";
    }
    EXPECT_EQ(ofA, 1) << "A's drag in its project";
    EXPECT_EQ(ofB, 1) << "B's drag in its project";
    const std::vector<std::string> told = toldRuns(next.log);
    ASSERT_EQ(told.size(), 2u) << next.log;
    ASSERT_EQ(next.boxes, 2) << next.log;
    // One box asks to open its work; the other names the menu that opens it.
    int killed = 0, ended = 0, asking = 0, menu = 0;
    for (const std::string& text : told) {
        EXPECT_NE(text.find(KeptIn + data + "/Backup/ExceptionBackup_"), std::string::npos) << text;
        killed += text.find(NoRoad) != std::string::npos;
        ended += text.find("保存されていない作業をバックアップに残して終了しました") != std::string::npos;
        asking += text.find("この作業を開きますか？") != std::string::npos;
        menu += text.find("このファイルはメニュー「ファイル」の「バックアップしたプロジェクト」から開けます。") != std::string::npos;
    }
    EXPECT_EQ(killed, 1) << next.log;
    EXPECT_EQ(ended, 1) << next.log;
    EXPECT_EQ(asking, 1) << next.log;
    EXPECT_EQ(menu, 1) << next.log;
    // The first box's Return opened that run's work as its project; Ctrl+S wrote the drag there.
    const size_t opened = next.log.find("the work kept by a run gone is opened: ");
    ASSERT_NE(opened, std::string::npos) << next.log;
    const std::string line = next.log.substr(opened, next.log.find('\n', opened) - opened);
    const std::string project = line.substr(line.rfind(" as ") + 4);
    EXPECT_TRUE(project == home + "/film/film.vmp2" || project == home + "/other/film.vmp2") << line;
    EXPECT_EQ(figureFrames(TestKit::readFile(project)), project == home + "/film/film.vmp2" ? "20,79" : "25,84")
        << "Ctrl+S saved the work where it came from\n" << next.log;
}

// The backups' folder full after a first text: the next text goes beside
// the project's file, and the next start after SIGKILL keeps that newer
// text and says where the first place refused it and why. The backups'
// folder read-only from the start and no second place either: nothing can
// be kept, and the next start says so (never that there was no unsaved work).
TEST(KeptWorkOnXvfb, ABackupsFolderFullOrReadOnlyIsToldTruthfully)
{
    if (const std::string why = whyNotHere(true); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        bool readOnly;
    };
    for (const Case c : {Case{"read_only", true}, Case{"full", false}}) {
        SCOPED_TRACE(c.name);
        const std::string home =
            freshHome(std::string("folder_") + c.name, c.readOnly ? HangSteps::projectText(HangSteps::FigureObject) : "");
        const std::string data = home + "/velmora2";
        const std::string backups = data + "/Backup", temporary = home + "/tmp";
        TestKit::runCommand("mkdir -p '" + backups + "' '" + temporary + "'");
        ASSERT_EQ(::mount("tmpfs", backups.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", temporary.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
        if (c.readOnly) {
            ASSERT_EQ(::mount(nullptr, backups.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        Child run;
        spawn(run, std::string("folder_") + c.name,
              {{"VELMORA_KEPT_HOME", home},
               {"VELMORA_KEPT_PROJECT", c.readOnly ? "" : home + "/film/film.vmp2"},
               {"VELMORA_KEPT_THEN", c.readOnly ? "readOnly" : "fill"},
               {"TMPDIR", temporary}});
        // The folder's texts held open while it is full: the program's move of
        // its text beside the project removes the older one here, and a drive
        // full of other files keeps no room for the next text either.
        std::vector<int> held;
        if (!c.readOnly) {
            ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
            for (const std::string& file : TestKit::listFolder(backups))
                held.push_back(::open((backups + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
            TestKit::runCommand("dd if=/dev/zero of='" + backups + "/filler' bs=4k 2>/dev/null");
            TestKit::writeFile(home + "/go", "1");
            ASSERT_EQ(run.waitFor("kept2"), "40,99") << TestKit::readFile(run.out);
        } else {
            ASSERT_EQ(run.waitFor("kept"), "none") << TestKit::readFile(run.out);
        }
        run.end(SIGKILL);
        for (const int fd : held)
            ::close(fd);

        const NextStart next = startAgain(home, std::string("folder_") + c.name);
        const std::vector<std::string> told = toldRuns(next.log);
        ASSERT_EQ(told.size(), 1u) << next.log;
        const std::string& text = told[0];
        EXPECT_NE(text.find(NoRoad), std::string::npos) << text;
        EXPECT_EQ(text.find(NoWork), std::string::npos) << "said there was no unsaved work\n" << text;
        EXPECT_NE(text.find("実行中に作業を次の場所に残せませんでした:\n  " + backups + "/.ready-"), std::string::npos)
            << text;
        if (c.readOnly) {
            EXPECT_NE(text.find("理由: 読み取り専用のドライブです"), std::string::npos) << text;
            EXPECT_NE(text.find("最後の変更は、どこにも残せませんでした。"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("理由: ドライブの空き容量が足りません"), std::string::npos) << text;
            // The newer text, kept in the backups' folder where it has room again, else beside the project.
            const size_t named = text.find(KeptIn);
            ASSERT_NE(named, std::string::npos) << text;
            const std::string kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) -
                                                                           named - KeptIn.size());
            EXPECT_TRUE(kept.rfind(backups + "/ExceptionBackup_", 0) == 0 ||
                        kept.rfind(home + "/film/ExceptionBackup_", 0) == 0)
                << kept;
            EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "40,99") << kept;
        }
        ::umount2(backups.c_str(), MNT_DETACH);
        ::umount2(temporary.c_str(), MNT_DETACH);
    }
}

// The data folder (settings, backups, logs) on a drive full from the start,
// as a home that ran out of room before the program started: the run's
// record goes to the user's folder under the system's temporary folder, and
// its log says so; the text kept ready goes beside the project. After
// SIGKILL the drive is still full at the next start, as a user meets it who
// starts the program again at once: that start reads the record from the
// temporary folder, keeps the text as a backup beside it (the backups' folder
// has no room), tells the run with its drag and opens the drag's work as its
// project, whose file Ctrl+S writes.
TEST(KeptWorkOnXvfb, ADataFolderFullFromTheStartKeepsTheRunsRecordElsewhere)
{
    if (const std::string why = whyNotHere(true); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("data_full");
    const std::string data = home + "/velmora2", film = home + "/film/film.vmp2", temporary = home + "/tmp";
    const std::string second = temporary + "/velmora2-runs-" + std::to_string(::geteuid());
    // The settings and the files a run before left (it ended with nothing to
    // tell), on a drive then filled; the log goes to the program's output as
    // well, for its files have no room.
    std::string settings = TestKit::readFile(data + "/velmora2.ini");
    settings.replace(settings.find("FileLogLevel=1"), 14, "FileLogLevel=1\r\nDebuggerLogLevel=1");
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    TestKit::writeFile(data + "/velmora2.ini", settings);
    ASSERT_TRUE(toldRuns(startAgain(home, "data_full_before").log).empty());
    TestKit::runCommand("mkdir -p '" + temporary + "' && dd if=/dev/zero of='" + data + "/filler' bs=4k 2>/dev/null");
    const std::string movedRecord = "the run's record could not be made in " + data + " (";
    const std::string recordIn = "errno 28): it is in " + second + "/.run-";
    {
        Child run;
        spawn(run, "data_full",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"},
               {"VELMORA_KEPT_FOLDER", home + "/film"}, {"TMPDIR", temporary}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        const std::string out = TestKit::readFile(run.out);
        EXPECT_NE(lineWith(out, movedRecord).find(recordIn), std::string::npos) << out;
        run.end(SIGKILL);
    }

    // The next start has the same temporary folder.
    const std::string before = env("TMPDIR");
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const NextStart next = startAgain(home, "data_full", "film[.]vmp2", true);
    if (before.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", before.c_str(), 1);
    // Its own record went there too.
    EXPECT_NE(lineWith(next.log, movedRecord).find(recordIn), std::string::npos) << next.log;
    const std::vector<std::string> told = toldRuns(next.log);
    ASSERT_EQ(told.size(), 1u) << next.log;
    const std::string& text = told[0];
    EXPECT_NE(text.find(NoRoad), std::string::npos) << text;
    EXPECT_EQ(text.find(NoWork), std::string::npos) << "said there was no unsaved work\n" << text;
    EXPECT_NE(text.find("実行中に作業を次の場所に残せませんでした:\n  " + data + "/Backup/.ready-"), std::string::npos) << text;
    EXPECT_NE(text.find("理由: ドライブの空き容量が足りません"), std::string::npos) << text;
    // The drag's work, kept beside the project, opened as the project: Ctrl+S wrote it there.
    const size_t named = text.find(KeptIn + home + "/film/ExceptionBackup_");
    ASSERT_NE(named, std::string::npos) << text;
    const std::string kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) - named - KeptIn.size());
    EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "20,79") << kept;
    EXPECT_NE(next.log.find("the work kept by a run gone is opened: " + kept + " as " + film), std::string::npos)
        << next.log;
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "Ctrl+S saved the work into its project\n" << next.log;
    ::umount2(data.c_str(), MNT_DETACH);
}

// Each run in a PID namespace of its own (as sandboxed desktop programs run):
// the run killed had the number the next run has. Its work is the dead run's,
// told and opened at the next start, not taken as the new run's own.
TEST(KeptWorkOnXvfb, ARunGoneWithTheNextRunsProcessNumberIsToldAndItsWorkKept)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    if (TestKit::runCommand("unshare --pid --fork true") != 0)
        GTEST_SKIP() << "no PID namespace here";
    const std::string home = freshHome("own_pids");
    {
        Child gone;
        spawn(gone, "own_pids_gone",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/film/film.vmp2"}, {"VELMORA_KEPT_THEN", "wait"}},
              true);
        ASSERT_EQ(gone.waitFor("kept"), "20,79") << TestKit::readFile(gone.out);
        gone.end(SIGKILL);
    }
    Child next;
    spawn(next, "own_pids_next", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_THEN", "look"}}, true);
    ASSERT_FALSE(next.waitFor("status").empty()) << TestKit::readFile(next.out);
    const std::string out = TestKit::readFile(next.out);
    EXPECT_EQ(next.value("ownPid"), "1") << out;
    EXPECT_EQ(next.value("FAILED"), "") << out;
    EXPECT_NE(out.find("box=" + LastRunBox + " | " + NoRoad), std::string::npos) << out;
    // Opened as the project it came from, with the drag.
    EXPECT_EQ(next.value("opened"), "20,79") << out;
    EXPECT_EQ(next.value("path"), home + "/film/film.vmp2") << out;
}

// Files the program did not write, under a record's or a kept text's name:
// FIFOs (which would hold a reader that waits), a link to a file of the
// system, and a record of the right form that names files that are not the
// program's. The next start is not held, names none of them, and moves nothing.
TEST(KeptWorkOnXvfb, PlantedRecordsAreCheckedNotBelieved)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("planted");
    const std::string data = home + "/velmora2";
    const std::string id = "00112233445566778899aabbccddeeff";
    TestKit::runCommand("mkdir -p '" + data + "/Backup' && mkfifo '" + data + "/.run-99999999' '" + data + "/.run-" + id +
                        "' '" + data + "/Backup/.ready-" + id + "' && ln -s /etc/passwd '" + data +
                        "/.run-ffeeddccbbaa99887766554433221100'");
    const std::string notes = home + "/notes.txt";
    TestKit::writeFile(notes, "the user's own notes");
    plantRecord(data, notes);

    const NextStart next = startAgain(home, "planted");
    EXPECT_NE(next.log.find("[App::run] start up"), std::string::npos) << "the start was held\n" << next.log;
    for (const std::string& text : toldRuns(next.log)) {
        EXPECT_EQ(text.find("/etc/"), std::string::npos) << text;
        EXPECT_EQ(text.find(notes), std::string::npos) << text;
    }
    EXPECT_EQ(TestKit::readFile(notes), "the user's own notes");
    EXPECT_TRUE(backupsIn(data + "/Backup").empty());
    EXPECT_EQ(next.log.find("the work kept by a run gone is opened"), std::string::npos) << next.log;
}

// SIGTERM, and Ctrl+C in the terminal, while an export runs after a drag in
// a project of its own file: the export is cut, the work kept in a backup;
// the next start tells it and opens it as that project, and Ctrl+S writes
// the drag into the project's own file.
TEST(KeptWorkOnXvfb, AnEndDuringAnExportIsToldAndItsWorkOpenedAsItsProject)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string name = std::string("export_") + ::sigabbrev_np(signal);
        SCOPED_TRACE(name);
        const std::string home = freshHome(name);
        const std::string data = home + "/velmora2";
        const std::string film = home + "/film/film.vmp2";
        // A minute of the figure, so that the export is still running when the signal comes.
        TestKit::writeFile(film, HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,1799\r\n[0.0]\r\neffect.name="
                                                        "図形\r\n[0.1]\r\neffect.name=標準描画\r\n"));
        {
            Child run;
            spawn(run, name, {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "export"},
                              {"VELMORA_KEPT_SIGNAL", std::to_string(signal)}});
            ASSERT_FALSE(run.waitFor("status").empty()) << TestKit::readFile(run.out);
            EXPECT_EQ(run.value("exporting"), "1") << TestKit::readFile(run.out);
            EXPECT_EQ(run.value("status"), "0") << TestKit::readFile(run.out);
        }
        const auto kept = backupsIn(data + "/Backup");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(figureFrames(kept[0].second), "20,1819");

        const NextStart next = startAgain(home, name, "film[.]vmp2");
        const std::vector<std::string> told = toldRuns(next.log);
        ASSERT_EQ(told.size(), 1u) << next.log;
        EXPECT_NE(told[0].find("保存されていない作業をバックアップに残して終了しました"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(KeptIn + kept[0].first), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("元のプロジェクト（" + film + "）として開きます"), std::string::npos) << told[0];
        EXPECT_NE(next.log.find("the work kept by a run gone is opened: " + kept[0].first + " as " + film),
                  std::string::npos)
            << next.log;
        EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,1819") << "Ctrl+S saved the work into its project\n"
                                                                    << next.log;
    }
}

// Two copies with one project open (opened twice by mistake): the second
// open says so; B drags and saves, then A drags and saves. A's save finds the
// file changed since A read it and asks first (Cancel, the default, writes
// nothing), so B's saved edit stays in the file.
TEST(KeptWorkOnXvfb, TwoCopiesSavingOneProjectInTurnNeverWriteOverTheOthersSaveUnasked)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("saved_in_turn");
    const std::string film = home + "/film/film.vmp2";
    Child a, b;
    spawn(a, "turn_a", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "turn"},
                        {"VELMORA_KEPT_GO", home + "/go_a"}});
    ASSERT_EQ(a.waitFor("opened"), "0,59") << TestKit::readFile(a.out);
    spawn(b, "turn_b", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "turn"},
                        {"VELMORA_KEPT_GO", home + "/go_b"}, {"VELMORA_KEPT_FRAMES", "25"}});
    ASSERT_EQ(b.waitFor("opened"), "0,59") << TestKit::readFile(b.out);
    const std::string openedTwice = "このプロジェクトは、起動している別のプログラムでも開かれています。";
    EXPECT_EQ(a.value("box"), "") << "A opened it first\n" << TestKit::readFile(a.out);
    EXPECT_NE(b.value("box").find(openedTwice), std::string::npos) << TestKit::readFile(b.out);
    EXPECT_NE(b.value("box").find(film), std::string::npos) << TestKit::readFile(b.out);

    TestKit::writeFile(home + "/go_b", "1");
    ASSERT_EQ(b.waitFor("saved"), "25,84") << "B saved its drag\n" << TestKit::readFile(b.out);
    TestKit::writeFile(home + "/go_a", "1");
    ASSERT_FALSE(a.waitFor("saved").empty()) << TestKit::readFile(a.out);
    EXPECT_EQ(a.value("saved"), "25,84") << "A's save wrote over B's unasked\n" << TestKit::readFile(a.out);
    const std::string asked = a.value("box");
    EXPECT_NE(asked.find("別のところで変更されています"), std::string::npos) << TestKit::readFile(a.out);
    EXPECT_NE(asked.find(film), std::string::npos) << asked;
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "25,84");
    a.end(SIGKILL);
    b.end(SIGKILL);
}

// A run killed after a drag; the next start is killed (SIGKILL, as the
// kernel's memory killer does) while its box about that run is up. The start
// after tells the run again and names the backup its work became, with the
// drag; its box's Return opens that work as its project, whose file Ctrl+S
// writes.
TEST(KeptWorkOnXvfb, ANextStartKilledWhileItsBoxIsUpLeavesTheRunToTheStartAfter)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("killed_at_the_box");
    const std::string data = home + "/velmora2", film = home + "/film/film.vmp2";
    {
        Child run;
        spawn(run, "killed_at_the_box", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                         {"VELMORA_KEPT_THEN", "wait"}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        run.end(SIGKILL);
    }
    {
        XvfbTest::Running next;
        next.pid = XvfbTest::startProgram(home, home + "/killed.txt");
        ASSERT_GT(next.pid, 0);
        std::string box;
        for (int waited = 0; waited < 900 && box.empty() && !next.poll(); ++waited) {
            box = XvfbTest::programWindowTitled(next.pid, LastRunBox);
            XvfbTest::sleepMs(100);
        }
        ASSERT_FALSE(box.empty()) << "no box about the run\n" << TestKit::readFile(home + "/killed.txt");
        ::kill(next.pid, SIGKILL);
        for (int waited = 0; waited < 300 && !next.poll(); ++waited)
            XvfbTest::sleepMs(100);
        // The display has let the killed program's windows go before the next start connects.
        for (int waited = 0; waited < 100 && !XvfbTest::programWindowTitled(next.pid, LastRunBox).empty(); ++waited)
            XvfbTest::sleepMs(100);
        XvfbTest::sleepMs(500);
    }

    // What the start killed said is in the log before: only the start after's counts.
    const size_t before = XvfbTest::programLog(data).size();
    const NextStart after = startAgain(home, "killed_at_the_box", "film[.]vmp2");
    const std::vector<std::string> told = toldRuns(after.log.substr(std::min(before, after.log.size())));
    std::string kept;
    for (const std::string& text : told)
        if (const size_t named = text.find(KeptIn + data + "/Backup/ExceptionBackup_"); named != std::string::npos)
            kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) - named - KeptIn.size());
    ASSERT_FALSE(kept.empty()) << "the run and its work were told again\n" << after.log;
    EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "20,79") << kept;
    EXPECT_EQ(backupsIn(data + "/Backup").size(), 1u) << "one backup of the run's work";
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "Ctrl+S saved the work into its project\n" << after.log;
}

// The work a run gone left, kept as an exception backup, among automatic
// backups at their count's limit (10): Return at the next start's box ("Yes")
// opens it, also when ten newer automatic backups are there, and Ctrl+S writes
// it into its project; answered "Cancel", it stays through more than an hour
// of automatic backups (13 at 5 minutes), as the box says it can be opened
// later from the File menu.
TEST(KeptWorkOnXvfb, ARecoveredBackupStaysThroughTheAutomaticBackupsRotation)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel, then automatic backups" : "Yes, with ten newer automatic backups");
        const std::string name = cancel ? "rotation_cancel" : "rotation_yes";
        const std::string home = freshHome(name);
        const std::string data = home + "/velmora2", film = home + "/film/film.vmp2";
        {
            Child run;
            spawn(run, name, {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"}});
            ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
            run.end(SIGKILL);
        }
        if (!cancel) {
            // Ten automatic backups newer than the run's work (another copy's, a clock set back since).
            for (int i = 0; i < 10; ++i)
                TestKit::writeFile(data + "/Backup/AutoBackup_2099-01-01_00-00-0" + std::to_string(i) + "-000.vmp2",
                                   HangSteps::projectText(HangSteps::FigureObject));
            const NextStart next = startAgain(home, name, "film[.]vmp2");
            EXPECT_EQ(next.log.find("指定のファイルが存在しません"), std::string::npos) << next.log;
            EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "the work opened and saved\n" << next.log;
            ASSERT_EQ(backupsIn(data + "/Backup").size(), 1u) << next.log;
            continue;
        }
        Child next;
        spawn(next, name + "_next",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_THEN", "backups"}, {"VELMORA_KEPT_ANSWER", "cancel"}});
        ASSERT_EQ(next.waitFor("status"), "backed") << TestKit::readFile(next.out);
        EXPECT_NE(next.value("box").find("メニュー「ファイル」の「バックアップしたプロジェクト」からも開けます"), std::string::npos)
            << TestKit::readFile(next.out);
        EXPECT_EQ(next.value("autoBackups"), "10") << "the rotation kept its count";
        const auto kept = backupsIn(data + "/Backup");
        ASSERT_EQ(kept.size(), 1u) << "the work kept stays\n" << TestKit::readFile(next.out);
        EXPECT_EQ(figureFrames(kept[0].second), "20,79");
    }
}

// A run killed after a drag; another copy then saves the project's file
// (newer than the work kept). The next start's Return opens the work as that
// project; Ctrl+S there finds the file newer than the work's state and asks
// first (nothing is written unasked): the newer save stays.
TEST(KeptWorkOnXvfb, OpenedAsItsProjectTheWorkKeptNeverWritesOverANewerSaveUnasked)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("newer_save");
    const std::string film = home + "/film/film.vmp2";
    {
        Child run;
        spawn(run, "newer_save", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        run.end(SIGKILL);
    }
    XvfbTest::sleepMs(1100);
    const std::string newer = HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=100,159\r\n[0.0]\r\neffect.name="
                                                     "図形\r\n[0.1]\r\neffect.name=標準描画\r\n");
    TestKit::writeFile(film, newer);
    const NextStart next = startAgain(home, "newer_save", "film[.]vmp2");
    EXPECT_NE(next.log.find("the work kept by a run gone is opened: "), std::string::npos) << next.log;
    EXPECT_NE(next.log.find("asked before saving over the file changed since : " + film), std::string::npos) << next.log;
    EXPECT_EQ(TestKit::readFile(film), newer) << "the newer save stays\n" << next.log;
}

// The program started as a user starts it from a terminal, in the project's
// folder with the project's name alone; a trusted script of the project
// changes the process's folder (chdir) in its first frame. Ctrl+S writes the
// project's own file, never a file of that name in the folder the script chose.
TEST(KeptWorkOnXvfb, ARelativeProjectPathSavesIntoItsOwnFileAfterAModuleChangesTheFolder)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("relative_path");
    const std::string data = home + "/velmora2", elsewhere = home + "/elsewhere";
    TestKit::runCommand("mkdir -p '" + elsewhere + "'");
    HangSteps::trustScripts(data, {{"move_away", "local ffi = require('ffi') ffi.cdef('int chdir(const char*);') "
                                                 "ffi.C.chdir('" + elsewhere + "')"}});
    TestKit::writeFile(home + "/film/film.vmp2",
                       HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n"
                                              "[0.1]\r\neffect.name=move_away\r\n[0.2]\r\neffect.name=標準描画\r\n"));
    char here[4096] = "";
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir((home + "/film").c_str()), 0);
    XvfbTest::Running program;
    program.pid = XvfbTest::startProgram(home, home + "/relative.txt", {"film.vmp2"});
    ASSERT_EQ(::chdir(here), 0);
    ASSERT_GT(program.pid, 0);
    std::vector<std::string> windows;
    for (int waited = 0; waited < 600 && windows.empty() && !program.poll(); ++waited) {
        windows = XvfbTest::programWindows(program.pid, "film[.]vmp2");
        XvfbTest::sleepMs(100);
    }
    ASSERT_FALSE(windows.empty()) << TestKit::readFile(home + "/relative.txt");
    // The first frame has run the script: the process is in the other folder.
    std::string folder;
    for (int waited = 0; waited < 300 && folder != elsewhere; ++waited) {
        char link[4096] = "";
        const ssize_t n = ::readlink(("/proc/" + std::to_string(program.pid) + "/cwd").c_str(), link, sizeof link - 1);
        folder = n > 0 ? std::string(link, size_t(n)) : "";
        XvfbTest::sleepMs(100);
    }
    ASSERT_EQ(folder, elsewhere) << XvfbTest::programLog(data);
    TestKit::runCommand("xdotool windowfocus --sync " + windows.front() + " key ctrl+s");
    XvfbTest::sleepMs(2000);
    EXPECT_TRUE(program.terminate());
    const std::string log = XvfbTest::programLog(data);
    EXPECT_NE(log.find("save project file : " + home + "/film/film.vmp2"), std::string::npos) << log;
    EXPECT_FALSE(Platform::Os::pathExists(elsewhere + "/film.vmp2")) << "saved into the folder the script chose\n" << log;
}

// A project whose name is as long as a folder entry holds less a few bytes
// (244 bytes of Japanese characters and spaces), in a folder of Japanese
// characters and spaces: the drag and Ctrl+S write it; a drag then kept by a
// SIGTERM is told at the next start, whose Return opens it as its project and
// whose Ctrl+S writes it there too. Before, the save's replacement copy was
// named after the whole name and more (".tmp-<pid>-<n>"), past what a
// folder entry takes: such a project opened but no save ever wrote it.
TEST(KeptWorkOnXvfb, AProjectOfALongJapaneseNameWithSpacesSavesAndComesBackAsItsProject)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("long_name");
    const std::string data = home + "/velmora2", folder = home + "/作業 フォルダ";
    std::string name = "映像の編集 ";
    for (int i = 0; i < 6; ++i)
        name += "長い名前のプロジェクト";
    name += " テスト最終版です.vmp2";
    ASSERT_EQ(name.size(), 244u);
    const std::string film = folder + "/" + name;
    TestKit::runCommand("mkdir -p '" + folder + "'");
    TestKit::writeFile(film, HangSteps::projectText(HangSteps::FigureObject));
    {
        Child saving;
        TestKit::writeFile(home + "/go", "1");
        spawn(saving, "long_name_save", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                         {"VELMORA_KEPT_THEN", "turn"}, {"VELMORA_KEPT_GO", home + "/go"}});
        ASSERT_EQ(saving.waitFor("saved"), "20,79") << "Ctrl+S wrote the drag\n" << TestKit::readFile(saving.out);
        EXPECT_EQ(saving.value("box"), "") << TestKit::readFile(saving.out);
        saving.end(SIGTERM);
    }
    {
        Child run;
        spawn(run, "long_name_kept", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                      {"VELMORA_KEPT_THEN", "wait"}});
        ASSERT_EQ(run.waitFor("kept"), "40,99") << TestKit::readFile(run.out);
        run.end(SIGTERM);
    }
    const NextStart next = startAgain(home, "long_name", "テスト最終版です[.]vmp2");
    EXPECT_EQ(next.boxes, 1) << next.log;
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "40,99") << "Ctrl+S saved the work into its project\n"
                                                             << next.log;
    std::vector<std::string> left;
    for (const std::string& file : TestKit::listFolder(folder))
        if (file != name)
            left.push_back(file);
    EXPECT_TRUE(left.empty()) << "no copy left beside the project: " << left.front();
}
