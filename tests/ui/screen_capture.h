#pragma once
// The screen of the X display a test runs on (Xvfb), as ImageMagick's import
// captures it, kept among the test artefacts.
#include "platform/ui/test_input.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XvfbTest {

namespace Input = Platform::Ui::TestInput;

// The whole screen as import captures it: RGBA rows.
struct Screenshot {
    int width = 0, height = 0;
    std::string rgba;

    // 0xAARRGGBB; 0 outside the screen.
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (i + 4 > rgba.size())
            return 0;
        return 0xFF000000u | uint32_t(uint8_t(rgba[i])) << 16 | uint32_t(uint8_t(rgba[i + 1])) << 8 |
               uint8_t(rgba[i + 2]);
    }
};

// One capture, kept as artefacts/<name>.png (written whole before it is
// copied there, so a person looking never sees half a file).
inline Screenshot capture(const std::string& name)
{
    const std::string png = TestKit::tempDir() + "/" + name + ".png";
    const std::string raw = TestKit::tempDir() + "/" + name + ".rgba";
    Screenshot shot;
    std::string size;
    if (TestKit::runCommand("import -window root '" + png + "' && convert '" + png + "' rgba:'" + raw +
                                "' && identify -format '%w %h' '" + png + "'",
                            &size) != 0)
        return shot;
    std::istringstream(size) >> shot.width >> shot.height;
    shot.rgba = TestKit::readFile(raw);
    std::error_code error;
    std::filesystem::copy_file(png, TestKit::artefactDir() + "/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, error);
    return shot;
}

// The screen once `shown` holds for it. The X server shows what a window
// drew a moment after it drew it (longer on a busy machine): capture again,
// pausing between (handling this process's window events by default), for at
// most about 20 seconds plus the captures' own time.
inline Screenshot captureWhen(const std::string& name, const std::function<bool(const Screenshot&)>& shown,
                       void (*pause)(int ms) = Input::wait)
{
    Screenshot shot;
    for (int attempt = 0; attempt < 100; ++attempt) {
        shot = capture(name);
        if (shot.width > 0 && shown(shot))
            break;
        pause(200);
    }
    return shot;
}

// The ids of the shown windows of the process pid (or any) whose titles match
// the pattern (an extended regular expression); by default those titled as
// the program's own: its boxes, and its main window while no project names it.
inline std::vector<std::string> programWindows(pid_t pid = 0, const std::string& title = "^Velmora Tessel2$")
{
    std::string out;
    TestKit::runCommand("xdotool search --onlyvisible" + (pid > 0 ? " --pid " + std::to_string(pid) : std::string()) +
                            " --name '" + title + "' 2>/dev/null",
                        &out);
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string id; lines >> id;)
        ids.push_back(id);
    return ids;
}

// The first shown window of the process pid whose title is exactly the text
// (UTF-8, compared whatever the test's locale, where a pattern of Japanese
// text may match any title); "" when none.
inline std::string programWindowTitled(pid_t pid, const std::string& title)
{
    std::string out;
    TestKit::runCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null", &out);
    std::istringstream lines(out);
    for (std::string id; lines >> id;) {
        std::string name;
        TestKit::runCommand("LC_ALL=C.UTF-8 xdotool getwindowname " + id + " 2>/dev/null", &name);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (name == title)
            return id;
    }
    return "";
}

// A pause that handles no events (for tests that drive another process).
inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The home of a program a test starts: the temporary folder's `name`,
// emptied first (no log of an earlier run stays), with the data folder
// home/velmora2 holding the settings file. "" when the folder cannot be made.
inline std::string freshProgramHome(const std::string& name, const std::string& settings)
{
    const std::string home = TestKit::tempDir() + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!std::filesystem::create_directories(home + "/velmora2", ignored))
        return {};
    TestKit::writeFile(home + "/velmora2/velmora2.ini", settings);
    return home;
}

// velmora2 started with its data under home and the arguments after its
// name, on this display (the platform its own choice), its output in the
// file out. -1 when it could not be started.
inline pid_t startProgram(const std::string& home, const std::string& out,
                          const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + home);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TestKit::binDir() + "/velmora2";
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What the program wrote to the log files of its data folder so far.
inline std::string programLog(const std::string& data)
{
    std::string text;
    TestKit::runCommand("cat '" + data + "'/Log/*.log 2>/dev/null", &text);
    return text;
}

// A program started by a test, killed and reaped if a failed check leaves it running.
struct Running {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;

    bool poll()
    {
        if (!exited && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        return exited;
    }
    // Sends SIGTERM, as a desktop's log-out does, and waits up to 30 s for the
    // program to end; whether it ended.
    bool terminate()
    {
        if (pid > 0 && !exited)
            ::kill(pid, SIGTERM);
        for (int step = 0; step < 300 && !poll(); ++step)
            sleepMs(100);
        return exited;
    }
    ~Running()
    {
        if (pid > 0 && !poll()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
};

} // namespace XvfbTest
