#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string program()
{
    return TestKit::binDir() + "/velmora2";
}

// Runs the program with the environment until the log file in the data home
// tells of its start (or it ended by itself), runs the shell commands
// whileRunning ($pid is the program's), then sends SIGTERM, which closes its
// window; its exit status. The log must take INFO lines.
int runUntilStarted(const std::string& environment, const std::string& dataHome, std::string* output = nullptr,
                    const std::string& whileRunning = "", const std::string& arguments = "")
{
    static int runs = 0;
    const std::string out = TestKit::tempDir() + "/run" + std::to_string(++runs) + ".txt";
    const std::string logs = dataHome + "/velmora2/Log/";
    const std::string script = environment + " '" + program() + "' " + arguments + " > '" + out + "' 2>&1 & pid=$!; " +
                               "i=0; while [ $i -lt 1200 ]; do cat '" + logs + "'*.log 2>/dev/null | grep -q 'start up' " +
                               "&& break; kill -0 $pid 2>/dev/null || break; sleep 0.05; i=$((i+1)); done; " +
                               (whileRunning.empty() ? "" : whileRunning + "; ") + "kill -TERM $pid 2>/dev/null; " +
                               // A run that does not end on SIGTERM (its main thread held) is killed.
                               "( sleep 30; kill -KILL $pid ) >/dev/null 2>&1 & guard=$!; wait $pid; status=$?; " +
                               "kill $guard 2>/dev/null; exit $status";
    const int status = TestKit::runCommand(script);
    if (output)
        *output = TestKit::readFile(out);
    return status;
}

int runProgram(const std::string& dataHome, std::string* output = nullptr, const std::string& whileRunning = "",
               const std::string& arguments = "")
{
    return runUntilStarted("XDG_DATA_HOME='" + dataHome + "' QT_QPA_PLATFORM=offscreen", dataHome, output,
                           whileRunning, arguments);
}

// A data home made afresh at home, the main ini of its data folder holding
// settings, and a project of one empty scene named name beside it: the
// project's path (empty when the folders could not be made).
std::string freshHomeWithProject(const std::string& home, const std::string& settings, const std::string& name)
{
    const std::string data = home + "/velmora2";
    if (TestKit::runCommand("rm -rf '" + home + "' && mkdir -p '" + data + "'") != 0)
        return "";
    TestKit::writeFile(data + "/velmora2.ini", settings);
    const std::string project = home + "/" + name;
    TestKit::writeFile(project, "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=180\r\n"
                                "video.rate=30\r\nvideo.scale=1\r\n");
    return project;
}

// The text of the one log in a data folder; empty unless there is exactly one.
std::string onlyLog(const std::string& data)
{
    const std::vector<std::string> logs = TestKit::listFolder(data + "/Log");
    return logs.size() == 1 ? TestKit::readFile(data + "/Log/" + logs[0]) : "";
}
// A run of consecutive log lines that each match a pattern, at least min and
// at most max of them (max -1: no limit).
struct LineRun {
    std::string pattern;
    int min, max;
};

// Matches the text's lines, each ending in a newline, against the runs in
// order; empty when they match, else what went wrong.
std::string matchLines(const std::string& text, const std::vector<LineRun>& runs)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return "the last line has no newline";
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    size_t next = 0;
    for (const LineRun& run : runs) {
        const std::regex re(run.pattern);
        int count = 0;
        while (next < lines.size() && (run.max < 0 || count < run.max) && std::regex_match(lines[next], re)) {
            ++next;
            ++count;
        }
        if (count < run.min)
            return "line " + std::to_string(next + 1) + ": expected " + std::to_string(run.min - count) +
                   " more of " + run.pattern;
    }
    if (next != lines.size())
        return "line " + std::to_string(next + 1) + " is not expected: " + lines[next];
    return "";
}
} // namespace

TEST(Entry, StartsAndStopsWritingTheMainIniAndTheLog)
{
    std::string home = TestKit::tempDir() + "/home";
    std::string data = home + "/velmora2";
    std::string mkdirs = "mkdir -p '" + data + "'";
    ASSERT_EQ(TestKit::runCommand(mkdirs), 0);
    TestKit::writeFile(data + "/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n");
    std::string output;
    ASSERT_EQ(runProgram(home, &output), 0) << output;

    std::string ini = TestKit::readFile(data + "/velmora2.ini");
    EXPECT_NE(ini.find("[Logger]\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Edit]\r\n"), std::string::npos);
    EXPECT_NE(ini.find("FileLogLevel=2\r\n"), std::string::npos);
    // The window closed by SIGTERM keeps its place.
    EXPECT_NE(ini.find("[Window]\r\nx="), std::string::npos) << ini;
    // The input service keeps its cache size and each reader its priority.
    EXPECT_NE(ini.find("[Input]\r\nFileHandleMax=20\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Input.Wave File Reader]\r\npriority=2\r\next=\r\n"), std::string::npos) << ini;
    // Each writer keeps its settings and its place in the export menu.
    EXPECT_NE(ini.find("[Output.AVIファイル出力]\r\nVideoType=RGB24bit\r\nAudioType=PCM16bit\r\norder=0\r\n"),
              std::string::npos)
        << ini;
    // Menu entries keep their arrangement in the main ini.
    EXPECT_NE(ini.find("[Movement.移動無し]\r\nlabel=\r\norder=0\r\nhide=0\r\n"), std::string::npos) << ini;

    auto logs = TestKit::listFolder(data + "/Log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(velmora2_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.log)")));
    std::string log = TestKit::readFile(data + "/Log/" + logs[0]);
    // The Direct2D service registers the installed fonts, the graphics device
    // reports itself and its YUV colour tables, the input service registers its
    // readers and their extensions, the script engines register, and the
    // effect service registers the movements and the built-in effects and,
    // without a palette file, writes the default palette and its preset
    // colours before start-up ends.
    // The log is matched a line at a time against runs of line patterns: one
    // regular expression over the whole log recurses once per character and
    // overflows the stack as the log grows.
    const std::string at = R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[INFO\] )";
    const std::vector<LineRun> runs = {
        {at + R"(\[Media::FontManager::registerFont\] register font \[.+\][* ])", 1, -1},
        {at + R"(\[Media::Direct3DService::Direct3DService\] D3D feature level : 0x0000b100)", 1, 1},
        {at + R"(\[Media::Direct3DService::Direct3DService\] .+)", 10, 10},
        {at + R"(\[Media::YUVformat::InitializeColorTable\] \[(YUV2RGB|RGB2YUV)\] \d+: .+)", 1, -1},
        {at + R"(\[Plugin::InputService::registerPlugin\] register input plugin \[.+\])", 3, 3},
        {at + R"(\[Plugin::InputService::updateExtTypeList\] \[(Video|Audio|Image)\] [a-z0-9]+ -> \[.+\])", 1, -1},
        {at + R"(\[Plugin::OutputService::registerPlugin\] register output plugin \[.+\])", 3, 3},
        {at + R"(\[Plugin::ScriptService::registerPlugin\] register script plugin \[.+\])", 2, 2},
        {at + R"(\[Effect::EffectService::registerMovement\] register movement \[.+\])", 8, 8},
        {at + R"(\[Effect::EffectService::registerEffect\] register effect \[.+\])", 0, -1},
        {at + R"(\[Effect::PaletteDefine::savePaletteFile\] save palette file : .+/Default/default\.palette)", 1, 1},
        {at + R"(\[Effect::PaletteManager::reloadPresetColor\] register preset color \[[a-z]+\])", 8, 8},
        {at + R"(\[App::run\] start up)", 1, 1},
        {at + R"(\[App::FaultPolicy\] termination signal SIGTERM: the program ends)", 1, 1},
        {at + R"(\[App::run\] shut down)", 1, 1},
    };
    EXPECT_EQ(matchLines(log, runs), "") << log;
}

// The settings and the recent list as other programs save them (UTF-16 of
// either byte order, CR line ends, a CR tail after CR LF; one form for each
// file in a run) are read whole:
// the log level they set holds, and what the program writes back (the
// settings at the end, the list as the project given on the command line
// joins it) holds every key they had. A file the program cannot read whole
// is kept beside itself, as it was, before it is first written over.
TEST(Entry, TheSettingsAndTheRecentListInOtherFormsAreReadWholeOrKeptBeforeTheyAreWritten)
{
    const std::string settings = "[Logger]\r\nFileLogLevel=2\r\n[Mine]\r\nkept=yes\r\n";
    const std::string history = "[project]\r\n1=/somewhere/a.vmp2\r\n2=/somewhere/\xE4\xBD\x9C\xE5\x93\x81.vmp2\r\n";
    const struct {
        const char* form;
        std::string settings, history;
        bool whole;
    } forms[] = {
        {"UTF-16 little-endian; big-endian without its mark", TestKit::utf16(settings, true),
         TestKit::utf16(history, false, false), true},
        {"CR LF, then CR alone; CR alone", TestKit::crTail(settings, "[Mine]"), TestKit::crOnly(history), true},
        {"a line no key; broken UTF-16", "[Logger]\r\nFileLogLevel=2\r\nno key here\r\n[Mine]\r\nkept=yes\r\n",
         TestKit::utf16(history, true) + "x", false},
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].form);
        const std::string home = TestKit::tempDir() + "/forms" + std::to_string(i);
        const std::string data = home + "/velmora2";
        const std::string project = freshHomeWithProject(home, forms[i].settings, "opened.vmp2");
        ASSERT_FALSE(project.empty());
        TestKit::writeFile(data + "/history.ini", forms[i].history);
        std::string output;
        ASSERT_EQ(runProgram(home, &output, "", "'" + project + "'"), 0) << output;

        // The log level read from the settings let the start be logged.
        const std::string log = onlyLog(data);
        EXPECT_NE(log.find("[App::run] start up"), std::string::npos) << "the start was not logged";
        const std::string ini = TestKit::readFile(data + "/velmora2.ini");
        EXPECT_NE(ini.find("FileLogLevel=2\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[Mine]\r\nkept=yes\r\n"), std::string::npos) << ini;
        const std::string list = TestKit::readFile(data + "/history.ini");
        std::vector<std::string> kept;
        for (const std::string& file : TestKit::listFolder(data))
            if (file.starts_with("velmora2_") || file.starts_with("history_"))
                kept.push_back(file);
        std::sort(kept.begin(), kept.end());
        if (forms[i].whole) {
            EXPECT_EQ(list, "[project]\r\n1=" + project +
                                "\r\n2=/somewhere/a.vmp2\r\n3=/somewhere/\xE4\xBD\x9C\xE5\x93\x81.vmp2\r\n")
                << list;
            EXPECT_TRUE(kept.empty()) << kept.front();
            continue;
        }
        ASSERT_EQ(kept.size(), 2u) << "no copy kept";
        EXPECT_EQ(TestKit::readFile(data + "/" + kept[0]), forms[i].history);
        EXPECT_EQ(TestKit::readFile(data + "/" + kept[1]), forms[i].settings);
        EXPECT_EQ(list, "[project]\r\n1=" + project + "\r\n") << list;
    }
}

TEST(Entry, WithoutADisplayThatAnswersTheProgramSaysWhyAndEnds)
{
    // A display variable left over from an ended session, and a shell that names none.
    struct Case {
        const char* name;
        const char* environment;
        const char* says;
    };
    for (const Case& c : {Case{"stale", "DISPLAY=:9999", "the display \":9999\" does not answer"},
                          Case{"none", "-u DISPLAY", "no display is named (DISPLAY and WAYLAND_DISPLAY are empty)"}}) {
        SCOPED_TRACE(c.name);
        const std::string home = TestKit::tempDir() + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("mkdir -p '" + home + "/velmora2'"), 0);
        const std::string ini = "[Logger]\r\nFileLogLevel=2\r\n";
        TestKit::writeFile(home + "/velmora2/velmora2.ini", ini);
        std::string output;
        const int status = runUntilStarted(std::string("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY ") + c.environment +
                                               " XDG_DATA_HOME='" + home + "'",
                                           home, &output);
        EXPECT_EQ(status, 1) << output; // ended by itself, before the test's signal
        EXPECT_NE(output.find(std::string("velmora2: ") + c.says +
                              ", so the window cannot be shown and the program ends."),
                  std::string::npos)
            << output;
        // Nothing started: no log, and the settings as they were.
        EXPECT_TRUE(TestKit::listFolder(home + "/velmora2/Log").empty());
        EXPECT_EQ(TestKit::readFile(home + "/velmora2/velmora2.ini"), ini);
    }
}

TEST(Entry, AFailedStartEndsWithNonZero)
{
    std::string home = TestKit::tempDir() + "/broken";
    std::string data = home + "/velmora2";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + data + "'"), 0);
    TestKit::writeFile(data + "/style.conf", "[Layout]\r\nListItemHeight=tall\r\n");
    std::string output;
    EXPECT_EQ(runProgram(home, &output), 1);
    EXPECT_NE(output.find("ini file parameter invalid format(int) or undefined."), std::string::npos) << output;
    // The report names the file by the path it has on this system.
    EXPECT_NE(output.find("file=" + data + "/style.conf(line 2) section=Layout key=ListItemHeight"),
              std::string::npos)
        << output;
    // The settings service was released without writing anything it did not own.
    EXPECT_EQ(TestKit::readFile(data + "/style.conf"), "[Layout]\r\nListItemHeight=tall\r\n");
}

TEST(Entry, AFailureAfterTheLoggerStartedIsInTheLogFile)
{
    std::string home = TestKit::tempDir() + "/late";
    std::string data = home + "/velmora2";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + data + "'"), 0);
    // A broken colour table stops the graphics device, long after the logger started.
    TestKit::writeFile(data + "/system.conf", "[YUV2RGB]\r\n0=broken\r\n");
    TestKit::writeFile(data + "/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n");
    std::string output;
    EXPECT_EQ(runProgram(home, &output), 1) << output;
    auto logs = TestKit::listFolder(data + "/Log");
    ASSERT_EQ(logs.size(), 1u) << output;
    std::string log = TestKit::readFile(data + "/Log/" + logs[0]);
    std::regex shown(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[ERROR\] \[Dialog::showException\] show exception dialog.
yuv color setting invalid

\[Note\]
file=)" + data + R"(/system.conf\(line 2\) section=YUV2RGB key=0

\[Place\]
Media::YUVformat::ColorValues::ColorValues\(\)
)");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(log, match, shown)) << log;
    // The start never completed, and the shut-down listeners do not run on this path.
    EXPECT_EQ(log.find("[App::run] start up"), std::string::npos);
    EXPECT_EQ(log.find("[App::run] shut down"), std::string::npos);
    EXPECT_NE(log.find("[INFO]"), std::string::npos); // the INFO lines before the failure are there
    // The services that had started were released: the settings service wrote the main ini.
    std::string ini = TestKit::readFile(data + "/velmora2.ini");
    EXPECT_NE(ini.find("[Logger]\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MaxViewLine=200\r\n"), std::string::npos) << ini;
}

// No file from outside holds the start or stops it: a script in the Script
// folder that is a pipe nobody writes, a project named on the command line
// that is one, a line of the replacements' journal whose number overflows.
// Each start comes to its end, at once, and ends on SIGTERM.
TEST(Entry, NoFileFromOutsideHoldsOrStopsTheStart)
{
    const struct {
        const char* form;
        const char* pipe;    // a pipe made at that path in the home (empty: none)
        bool argument;       // the pipe named on the command line
        const char* journal; // the journal's text
        const char* said;    // what the log says of it (empty: nothing)
    } forms[] = {
        {"a script that is a pipe", "velmora2/Script/nobody.anm2", false, "", "script file load faild.\nnot a plain file."},
        {"a project on the command line that is a pipe", "nobody.vmp2", true, "",
         "not a plain file. in Edit::Project::loadProjectFile()"},
        {"a journal line whose number overflows", "", false, "99999999999999999999 /nowhere\n", ""},
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].form);
        const std::string home = TestKit::tempDir() + "/outside" + std::to_string(i);
        const std::string data = home + "/velmora2";
        ASSERT_EQ(TestKit::runCommand("rm -rf '" + home + "' && mkdir -p '" + data + "/Script'"), 0);
        TestKit::writeFile(data + "/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n");
        // The script is trusted: its file is read at every start.
        TestKit::writeFile(data + "/module.ini", "[nobody.anm2]\r\ntrust=1\r\n");
        if (*forms[i].journal)
            TestKit::writeFile(data + "/replacement_folders.txt", forms[i].journal);
        const std::string pipe = home + "/" + forms[i].pipe;
        if (*forms[i].pipe)
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        std::string output;
        EXPECT_EQ(runProgram(home, &output, "", forms[i].argument ? "'" + pipe + "'" : ""), 0) << output;
        const std::string log = onlyLog(data);
        EXPECT_NE(log.find("[App::run] start up"), std::string::npos) << output;
        EXPECT_NE(log.find("[App::run] shut down"), std::string::npos) << output;
        if (*forms[i].said) {
            EXPECT_NE(log.find(forms[i].said), std::string::npos) << log;
        }
        EXPECT_EQ(output.find("stol"), std::string::npos) << output;
        EXPECT_EQ(TestKit::readFile(data + "/replacement_folders.txt").find("99999999999999999999"), std::string::npos);
    }
}

// A project whose name holds a Latin-1 byte, named on the command line,
// opens: it is not said to be missing.
TEST(Entry, AProjectWhoseNameHoldsALatin1ByteOpens)
{
    const std::string home = TestKit::tempDir() + "/latin1";
    const std::string project = freshHomeWithProject(home, "[Logger]\r\nFileLogLevel=2\r\n", "caf\xE9.vmp2");
    ASSERT_FALSE(project.empty());
    std::string output;
    ASSERT_EQ(runProgram(home, &output, "", "'" + project + "'"), 0) << output;
    const std::string log = onlyLog(home + "/velmora2");
    EXPECT_NE(log.find("[App::run] start up"), std::string::npos) << output;
    EXPECT_NE(log.find("load project file : "), std::string::npos) << log;
    EXPECT_EQ(log.find("指定のファイルが存在しません"), std::string::npos) << log;
    EXPECT_EQ(log.find("プロジェクトの読み込みに失敗しました"), std::string::npos) << log;
}

namespace {
// Whether this process may lower a thread's nice value (the right to raise priorities).
bool mayRaisePriority(int start)
{
    int back = 0;
    std::thread([&] {
        const id_t self = id_t(::syscall(SYS_gettid));
        back = ::setpriority(PRIO_PROCESS, self, start + 1) == 0 ? ::setpriority(PRIO_PROCESS, self, start) : -1;
    }).join();
    return back == 0;
}

// Each thread's name ("main" for the main thread) and its nice values, read
// from /proc while the program runs as a user starts it, after the
// environment (which may end in a command that runs it). The program's log
// is given back too.
std::map<std::string, std::vector<int>> threadNices(const std::string& home, const std::string& system,
                                                    const std::string& environment, std::string& log)
{
    std::map<std::string, std::vector<int>> nices;
    EXPECT_EQ(TestKit::runCommand("mkdir -p '" + home + "/velmora2'"), 0);
    TestKit::writeFile(home + "/velmora2/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n");
    TestKit::writeFile(home + "/velmora2/system.conf", "[Config]\r\n" + system);
    // The nice value is the 17th field after the name in a thread's stat.
    const std::string threads = home + "/threads.txt";
    const std::string list = "for t in /proc/$pid/task/*; do n=$(cat $t/comm); [ \"${t##*/}\" = \"$pid\" ] && n=main; "
                             "printf '%s|%s\\n' \"$n\" \"$(sed 's/.*) //' $t/stat | cut -d' ' -f17)\"; done > '" +
                             threads + "'";
    std::string output;
    EXPECT_EQ(runUntilStarted("XDG_DATA_HOME='" + home + "' QT_QPA_PLATFORM=offscreen " + environment, home, &output,
                              list),
              0)
        << output;
    std::istringstream lines(TestKit::readFile(threads));
    for (std::string line; std::getline(lines, line);) {
        const size_t bar = line.rfind('|');
        if (bar == std::string::npos) {
            ADD_FAILURE() << line;
            continue;
        }
        nices[line.substr(0, bar)].push_back(std::stoi(line.substr(bar + 1)));
    }
    for (const std::string& file : TestKit::listFolder(home + "/velmora2/Log"))
        log += TestKit::readFile(home + "/velmora2/Log/" + file);
    return nices;
}
} // namespace

TEST(Entry, EachThreadTakesItsPriorityFromTheProcesssStartingOne)
{
    // A new thread inherits its creator's nice value, and only the right to
    // raise priorities lets it go back below that: the threads must not be
    // made by a main thread that has already taken its own priority. The
    // program runs without that right (dropped when this process has it).
    errno = 0;
    const int start = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const bool mayRaise = mayRaisePriority(start);
    const std::string dropRight = "setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice";
    std::string unprivileged;
    if (mayRaise) {
        ASSERT_EQ(TestKit::runCommand(dropRight + " true"), 0) << "the right to raise priorities cannot be dropped";
        unprivileged = dropRight + " ";
    }
    struct Case {
        int worker;       // WorkerThreadPriority
        int workerNice;   // each worker's nice value above the starting one
        bool needsRight;  // a priority above the starting one: only with the right
    };
    // Our workers, by their names as the system keeps them (15 letters);
    // threads that may start later need not be there yet.
    const std::vector<std::pair<std::string, bool>> workerNames = {
        {"RenderVideoWork", true}, {"RenderObjectWor", true}, {"RenderAudioWork", true}, {"RenderReadBack", true},
        {"PreLoadCache", true},    {"OutputFileWorke", true}, {"AudioLoad", true},       {"ImageDecode", true},
        {"SplitRows", false},      {"ReadyBackup", true},     {"RenderAudioPreR", true}, {"InputFileOpen", false},
        {"MemoryRelease", true}};
    // The toolkit's threads that serve the main thread alone keep its
    // priority; the disk cache of the graphics driver takes the lowest itself.
    auto servesMain = [](const std::string& name) {
        return name == "QFileInfoGather" || name == "QXcbEventQueue" || name == "QDBusConnection" ||
               name.find(":disk$") != std::string::npos;
    };
    for (const Case c : {Case{0, 0, false}, Case{-1, 1, false}, Case{1, -1, true}}) {
        if (c.needsRight && !mayRaise)
            continue;
        SCOPED_TRACE(c.worker);
        std::string log;
        const auto nices =
            threadNices(TestKit::tempDir() + "/priority" + std::to_string(c.worker),
                        "MainThreadPriority=-2\r\nWorkerThreadPriority=" + std::to_string(c.worker) + "\r\n",
                        c.needsRight ? "" : unprivileged, log);
        ASSERT_TRUE(nices.count("main")) << "no thread list";
        EXPECT_EQ(nices.at("main"), std::vector<int>{start + 2}) << "the main thread";
        size_t workers = 0;
        for (const auto& [name, required] : workerNames) {
            auto it = nices.find(name);
            if (it == nices.end()) {
                EXPECT_FALSE(required) << name << " is not running";
                continue;
            }
            EXPECT_EQ(it->second, std::vector<int>(it->second.size(), start + c.workerNice)) << name;
            workers += it->second.size();
        }
        EXPECT_GE(workers, 12u);
        // Every other thread (the keeper, the watchers, the graphics driver's
        // rasterisers and queues, the toolkit's pool) keeps the starting priority.
        size_t others = 0;
        for (const auto& [name, values] : nices) {
            const bool worker = std::any_of(workerNames.begin(), workerNames.end(),
                                            [&](const auto& w) { return w.first == name; });
            if (name == "main" || worker || servesMain(name))
                continue;
            EXPECT_EQ(values, std::vector<int>(values.size(), start)) << name;
            others += values.size();
        }
        EXPECT_GE(others, 4u);
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    }
}

namespace {
// The signal masks of the running program's /proc status line ("SigCgt:
// <hex>"), as a set of signal numbers.
std::vector<int> signalsOf(const std::string& status, const std::string& line)
{
    std::vector<int> signals;
    const size_t at = status.find(line + ":");
    if (at == std::string::npos)
        return signals;
    const unsigned long long mask = std::stoull(status.substr(at + line.size() + 1), nullptr, 16);
    for (int signal = 1; signal <= 64; ++signal)
        if (mask & (1ull << (signal - 1)))
            signals.push_back(signal);
    return signals;
}
bool holds(const std::vector<int>& signals, int signal)
{
    return std::find(signals.begin(), signals.end(), signal) != signals.end();
}
} // namespace

// What the start-up does with each signal whose default ends the process:
// taken (those that end it with the work kept, and those that only fail the
// call that brought them), but not where the program was started ignoring
// them (nohup: SIGHUP; a background job: SIGINT and SIGQUIT).
TEST(Entry, TheSignalsThatEndAProcessAreTakenButThoseIgnoredAtTheStartStayIgnored)
{
    struct Case {
        const char* name;
        const char* start;
        std::vector<int> ignored;
    };
    const std::vector<int> taken = {SIGTERM, SIGINT,  SIGQUIT, SIGHUP,  SIGPWR,    SIGXCPU, SIGUSR1, SIGUSR2,
                                    SIGALRM, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPIPE, SIGXFSZ, SIGIO,   SIGRTMIN,
                                    SIGRTMAX};
    for (const Case& c : {Case{"terminal", "env --default-signal=HUP,INT,QUIT", {}},
                          Case{"nohup", "env --default-signal=QUIT --ignore-signal=HUP,INT", {SIGHUP, SIGINT}},
                          Case{"background", "env --ignore-signal=INT,QUIT", {SIGINT, SIGQUIT}}}) {
        SCOPED_TRACE(c.name);
        const std::string home = TestKit::tempDir() + "/signals_" + c.name;
        ASSERT_EQ(TestKit::runCommand("mkdir -p '" + home + "/velmora2'"), 0);
        TestKit::writeFile(home + "/velmora2/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n");
        const std::string status = home + "/status.txt";
        std::string output;
        EXPECT_EQ(runUntilStarted(std::string(c.start) + " XDG_DATA_HOME='" + home + "' QT_QPA_PLATFORM=offscreen", home,
                                  &output, "cat /proc/$pid/status > '" + status + "'"),
                  0)
            << output;
        const std::string text = TestKit::readFile(status);
        const std::vector<int> caught = signalsOf(text, "SigCgt"), ignored = signalsOf(text, "SigIgn");
        for (int signal : taken) {
            const bool wasIgnored = holds(c.ignored, signal);
            EXPECT_EQ(holds(caught, signal), !wasIgnored) << sigabbrev_np(signal) << "\n" << text;
            EXPECT_EQ(holds(ignored, signal), wasIgnored) << sigabbrev_np(signal) << "\n" << text;
        }
    }
}
