#pragma once
// What the tests of work that does not come back share: a project text, the
// exception backups kept, a deadline for a program that hangs, a test run in
// a process of its own (the program may end it at once), and the person who
// answers the program's boxes on the X display, moves its pointer and drags
// files to it.
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/os/stop_request.h"
#include "platform/ui/person.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace HangSteps {

// After a termination signal the process has ended within this time: the
// signal watch ends it TerminationEndMs after it took the signal, and the
// rest (the signal taken, the process gone) is the program's own work, at
// the build's pace: ten seconds in the build users run; under the thread
// checker, which delivers a signal at the thread's next call and takes
// seconds to let a process's memory go, fourteen.
constexpr int64_t SignalEndWithinMs =
    System::WatchLimits::TerminationEndMs + 2000 * System::WatchLimits::BuildPace;

// A 320 x 180 scene at 30 frames a second; the objects' sections follow.
inline std::string projectText(const std::string& objects, int cursorFrame = 0)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=180\r\n"
           "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\ncursor.frame=" +
           std::to_string(cursorFrame) + "\r\n" + objects;
}

// A figure on layer 0 from frame 0 to 59 (the object's sections of a project).
inline const std::string FigureObject =
    "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n";

// A filter script of the data folder's Script folder: its file's base name
// and its code.
struct Script {
    std::string name;
    std::string code;
};

// A project of one scene whose layer i holds a figure over frames 0 to 59
// with the filter of scripts[i].
inline std::string scriptedProject(const std::vector<Script>& scripts)
{
    std::string objects;
    for (size_t i = 0; i < scripts.size(); ++i) {
        const std::string n = std::to_string(i);
        objects += "[" + n + "]\r\nlayer=" + n + "\r\nscene=0\r\nframe=0,59\r\n[" + n + ".0]\r\neffect.name=図形\r\n[" +
                   n + ".1]\r\neffect.name=" + scripts[i].name + "\r\n[" + n + ".2]\r\neffect.name=標準描画\r\n";
    }
    return projectText(objects);
}

// The scripts written into the data folder's Script folder, each a line, and
// trusted: the trust list holds them alone.
inline void trustScripts(const std::string& data, const std::vector<Script>& scripts)
{
    TestKit::runCommand("mkdir -p '" + data + "/Script'");
    std::string trust;
    for (const Script& script : scripts) {
        TestKit::writeFile(data + "/Script/" + script.name + ".anm2", script.code + "\r\n");
        trust += "[" + script.name + ".anm2]\r\ntrust=1\r\n";
    }
    TestKit::writeFile(data + "/module.ini", trust);
}

// The texts of the exception backups of the data folder.
inline std::vector<std::string> backups(const std::string& data)
{
    std::vector<std::string> texts;
    for (const std::string& name : TestKit::listFolder(data + "/Backup"))
        if (name.rfind("ExceptionBackup", 0) == 0)
            texts.push_back(TestKit::readFile(data + "/Backup/" + name));
    return texts;
}

// Ends the test process with a clear failure when the program has not ended
// in time (the drag or the end hung): a hung main thread cannot be waited for.
class Deadline {
public:
    explicit Deadline(int seconds)
    {
        thread_ = std::thread([this, seconds] {
            for (int i = 0; i < seconds * 10 && !ended_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended_) {
                std::printf("FAILED: the program did not end within %d s (%s)\n", seconds, step.load());
                std::fflush(stdout);
                ::_exit(1);
            }
        });
    }
    ~Deadline()
    {
        ended_ = true;
        thread_.join();
    }
    std::atomic<const char*> step{"starting"};

private:
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// Where tell writes: the standard output, unless a test points it elsewhere
// (its standard output is what it tries).
inline int& tellDescriptor()
{
    static int descriptor = STDOUT_FILENO;
    return descriptor;
}

// A line "name=value" on the output, at once: the parent reads the steps of
// a child that may end without a word.
inline void tell(const std::string& name, const std::string& value)
{
    std::fflush(stdout);
    const std::string line = name + "=" + value + "\n";
    (void)!::write(tellDescriptor(), line.data(), line.size());
}
inline void tellNow(const std::string& name)
{
    tell(name, std::to_string(Platform::Os::steadyMilliseconds()));
}

// The message boxes this process's program shows, told as "box" (caption,
// then text, on one line), each answered with its default.
inline void tellMessageBoxes()
{
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::MessageBox, [](Platform::Ui::ModalPoint& point) {
        std::string text = System::wideToUtf8(point.caption) + " | " + System::wideToUtf8(point.text);
        for (char& c : text)
            c = c == '\n' ? ' ' : c;
        tell("box", text);
        return point.defaultAnswer;
    });
}

// Whether this is the child of run().
inline bool inChild()
{
    return std::getenv("VELMORA_FRESH_PROCESS") != nullptr;
}

struct ChildRun {
    int status = -1;      // as the shell gives it: 137 for a child killed at its limit
    std::string output;   // what it printed
    int64_t endedAt = 0;  // steady milliseconds when it had ended
    // The last value told under the name, "" when none.
    std::string value(const std::string& name) const
    {
        const std::string key = name + "=";
        std::string found;
        for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1))
            if (at == 0 || output[at - 1] == '\n')
                found = output.substr(at + key.size(), output.find('\n', at) - at - key.size());
        return found;
    }
    bool has(const std::string& line) const { return output.find(line) != std::string::npos; }
    // Milliseconds from the step told under the name to the end; -1 without the step.
    int64_t msAfter(const std::string& name) const
    {
        const std::string at = value(name);
        return at.empty() ? -1 : endedAt - std::stoll(at);
    }
};

// Runs the current test again in a process of its own (killed after
// seconds), its output kept in a file: the program it starts may end the
// process at once, and a process that keeps running must not hold the test.
inline ChildRun runInChild(int seconds)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string out = TestKit::tempDir() + "/" + test->name() + ".out";
    ChildRun run;
    run.status = TestKit::runCommand("VELMORA_FRESH_PROCESS=1 timeout -s KILL " + std::to_string(seconds) + " '" +
                                     std::string(exe, n > 0 ? size_t(n) : 0) + "' --gtest_filter='" + filter +
                                     "' > '" + out + "' 2>&1 < /dev/null");
    run.endedAt = Platform::Os::steadyMilliseconds();
    run.output = TestKit::readFile(out);
    return run;
}

// The same with the child told what it runs in its environment (name, value),
// for this run alone.
inline ChildRun runInChild(int seconds, const std::vector<std::pair<std::string, std::string>>& told)
{
    for (const auto& [name, value] : told)
        ::setenv(name.c_str(), value.c_str(), 1);
    ChildRun run = runInChild(seconds);
    for (const auto& [name, value] : told)
        ::unsetenv(name.c_str());
    return run;
}

// The person at the display: each box of this process that shows is handed
// to answer with its number (0 for the first), once, until stop(). A person
// told to look again (`again`) hands a box that is still up a second after
// its answer to answer once more, with the same number, as one presses
// again on a box a press missed: a press that comes as the box maps, or one
// on a box another box opened over, does nothing.
class Person {
public:
    explicit Person(std::function<void(int number, const std::string& window)> answer, bool again = false)
        : answer_(std::move(answer))
    {
        thread_ = std::thread([this, again] {
            struct Seen {
                std::string box;
                int number;
                int64_t answeredAt;
            };
            std::vector<Seen> seen;
            while (running_) {
                const std::vector<std::string> shown = XvfbTest::programWindows(::getpid());
                for (auto box = shown.begin(); box != shown.end() && running_; ++box) {
                    Seen* known = nullptr;
                    for (Seen& s : seen)
                        known = s.box == *box ? &s : known;
                    const int64_t now = Platform::Os::steadyMilliseconds();
                    if (!known) {
                        seen.push_back({*box, boxes_++, now});
                        answer_(seen.back().number, *box);
                    } else if (again && now - known->answeredAt >= 1000) {
                        known->answeredAt = now;
                        answer_(known->number, *box);
                    }
                }
                XvfbTest::sleepMs(100);
            }
        });
    }
    ~Person() { stop(); }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::function<void(int, const std::string&)> answer_;
    std::atomic<bool> running_{true};
    std::atomic<int> boxes_{0};
    std::thread thread_;
};

// How many times the program's log has the text so far.
inline int logCount(const std::string& data, const std::string& text)
{
    const std::string log = XvfbTest::programLog(data);
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The line the program logs as it brings the box of a wait that lasted too
// long (app/fault_policy.cpp).
inline const char* const WaitLogged = " has waited ";

// xdotool at a box: the keys, with the box focused first.
inline void keysAt(const std::string& box, const std::string& keys)
{
    TestKit::runCommand("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool windowfocus --sync " + box +
                        " key " + keys + " 2>/dev/null");
}

// The person's pointer on the X display (xdotool), in screen pixels: moves
// go in even steps, as a hand moves, a tenth of a second apart at most.
class Pointer {
public:
    void moveTo(int x, int y, int steps = 4)
    {
        for (int step = 1; step <= steps; ++step) {
            const int px = x_ < 0 ? x : x_ + (x - x_) * step / steps, py = y_ < 0 ? y : y_ + (y - y_) * step / steps;
            TestKit::runCommand("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
            XvfbTest::sleepMs(30);
        }
        x_ = x, y_ = y;
    }
    void press(int x, int y)
    {
        moveTo(x, y, 1);
        TestKit::runCommand("xdotool mousedown 1");
    }
    void release(int x, int y)
    {
        moveTo(x, y, 1);
        TestKit::runCommand("xdotool mouseup 1");
    }

private:
    int x_ = -1, y_ = -1;
};

// A drag source program of the display (a file manager's part), its output
// in a file: it tells when the window under the pointer takes the files.
struct DragSource {
    std::string out;
    int pid = 0;
    int x, y;

    DragSource(const std::string& name, int x, int y, const std::vector<std::string>& files) : x(x), y(y)
    {
        out = TestKit::tempDir() + "/" + name + ".out";
        std::string command = "'" + TestKit::binDir() + "/velmora2-drag-source' " + std::to_string(x) + " " +
                              std::to_string(y);
        for (const std::string& file : files)
            command += " '" + file + "'";
        std::string started;
        TestKit::runCommand(command + " > '" + out + "' 2>&1 & echo $!", &started);
        pid = std::atoi(started.c_str());
        for (int i = 0; i < 200 && TestKit::readFile(out).find("shown") == std::string::npos; ++i)
            XvfbTest::sleepMs(100);
    }
    ~DragSource()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    bool said(const char* word) const { return TestKit::readFile(out).find(word) != std::string::npos; }
    // Drags the files from the source's window to the screen point and lets
    // go once the window there shows that it takes them (as a person
    // watches the pointer), within about twenty seconds.
    bool dropAt(Pointer& pointer, int toX, int toY)
    {
        pointer.press(x + 40, y + 30);
        for (int i = 0; i < 100 && !said("dragging"); ++i)
            XvfbTest::sleepMs(50);
        pointer.moveTo(toX, toY, 6);
        for (int i = 0; i < 200 && !said("taken"); ++i) {
            pointer.moveTo(toX + (i % 2 ? 1 : -1), toY, 1); // a hand never quite rests
            XvfbTest::sleepMs(100);
        }
        pointer.release(toX, toY);
        for (int i = 0; i < 100 && !said("dropped"); ++i)
            XvfbTest::sleepMs(50);
        return said("dropped 1");
    }
};

// The box's place on the screen.
inline bool boxGeometry(const std::string& box, int& x, int& y, int& width, int& height)
{
    std::string out;
    if (TestKit::runCommand("xdotool getwindowgeometry --shell " + box, &out) != 0)
        return false;
    auto number = [&](const char* key) {
        const size_t at = out.find(key);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::char_traits<char>::length(key));
    };
    x = number("X="), y = number("Y="), width = number("WIDTH="), height = number("HEIGHT=");
    return x >= 0 && y >= 0 && width > 0 && height > 0;
}

// Whether the window is a box: not a tip (too low) and not the main window
// (too wide), which may bear the program's name too while no project is named.
inline bool isBox(const std::string& window)
{
    int x = 0, y = 0, width = 0, height = 0;
    return boxGeometry(window, x, y, width, height) && height >= 60 && width < 1000;
}

// The main window: the program's widest window (its title is the file name of
// the project it holds, whichever that is).
inline std::string mainWindow()
{
    std::string widest;
    int most = 0;
    for (const std::string& id : XvfbTest::programWindows(::getpid(), ".*")) {
        int x = 0, y = 0, width = 0, height = 0;
        if (boxGeometry(id, x, y, width, height) && width > most) {
            most = width;
            widest = id;
        }
    }
    return widest;
}

// The share of the pixels of the rectangle that differ between two shots.
inline double differing(const XvfbTest::Screenshot& a, const XvfbTest::Screenshot& b, int x, int y, int width,
                        int height)
{
    int differ = 0, all = 0;
    for (int row = y; row < y + height; row += 2)
        for (int column = x; column < x + width; column += 2) {
            ++all;
            differ += a.at(column, row) != b.at(column, row);
        }
    return all ? double(differ) / all : 0.0;
}

} // namespace HangSteps
