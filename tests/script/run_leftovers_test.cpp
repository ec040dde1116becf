// What a script run leaves behind once it is stopped, on both engines: a run
// taken out of the engine closes the files its state opened (what it wrote
// reaches them) and ends the commands it started, with all they started; a
// run that waits (for a command, in a sleep, for input that does not come) is
// stopped at its elapsed limit like one that computes, and lets the other
// threads run scripts while it waits.
#include "platform/os/stop_request.h"
#include "script/run_budget.h"
#include "tests/script/script_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ScriptTest;

namespace {

using TestKit::descriptorsOn;
using TestKit::SilentInput;

constexpr int LimitMs = 300;
constexpr int ElapsedMs = 500;
// A hang fails the test after this long instead of holding it for good.
constexpr int HangMs = 60000;

class Leftovers : public ScriptWorld {
protected:
    Leftovers()
    {
        System::WatchLimits::setRunTimeLimitMs(LimitMs);
        System::WatchLimits::setRunElapsedLimitMs(ElapsedMs);
    }
    ~Leftovers() override
    {
        System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs);
        System::WatchLimits::setRunElapsedLimitMs(System::WatchLimits::DefaultRunElapsedLimitMs);
    }
};

// The processes whose parent is this one (any of its threads).
std::vector<std::string> children()
{
    std::vector<std::string> found;
    for (const std::string& task : TestKit::listFolder("/proc/self/task")) {
        std::string ids = TestKit::readFile("/proc/self/task/" + task + "/children");
        for (size_t at = 0; at < ids.size();) {
            const size_t end = ids.find(' ', at);
            const std::string id = ids.substr(at, end - at);
            if (!id.empty())
                found.push_back(id + " " + TestKit::readFile("/proc/" + id + "/comm"));
            at = end == std::string::npos ? ids.size() : end + 1;
        }
    }
    return found;
}


// The executable areas of this process that belong to no file: code compiled
// at run time.
int compiledCodeAreas()
{
    int count = 0;
    const std::string maps = TestKit::readFile("/proc/self/maps");
    for (size_t at = 0; at < maps.size();) {
        const size_t end = std::min(maps.find('\n', at), maps.size());
        const std::string line = maps.substr(at, end - at);
        at = end + 1;
        unsigned long start = 0, stop = 0, offset = 0, inode = 0;
        char permissions[8] = {}, device[32] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %31s %lu", &start, &stop, permissions, &offset, device,
                        &inode) == 6 &&
            permissions[2] == 'x' && inode == 0 && line.find('[') == std::string::npos)
            ++count;
    }
    return count;
}

// Whether the task waits in a poll of this process's standard input alone
// (the wait before a read that may wait for long). The poll's entry is read
// through the process's memory file, unseen by a thread checker.
bool pollingInput(const std::string& task, const std::string& call)
{
    unsigned long number = 0, entries = 0, count = 0;
    if (task.rfind("/proc/self/", 0) != 0 ||
        std::sscanf(call.c_str(), "%lu %lx %lx", &number, &entries, &count) != 3 || number != SYS_poll || count != 1)
        return false;
    pollfd entry{-1, 0, 0};
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const bool read = memory >= 0 && ::pread(memory, &entry, sizeof entry, off_t(entries)) == ssize_t(sizeof entry);
    if (memory >= 0)
        ::close(memory);
    return read && entry.fd == 0;
}

// Whether a thread of this process, or a process it started (a command and
// what that started), waits to read its standard input.
bool threadReadingInput()
{
    std::vector<std::string> tasks;
    for (const std::string& task : TestKit::listFolder("/proc/self/task"))
        tasks.push_back("/proc/self/task/" + task);
    for (const std::string& child : children())
        tasks.push_back("/proc/" + child.substr(0, child.find(' ')));
    for (size_t i = 0; i < tasks.size(); ++i) {
        const std::string call = TestKit::readFile(tasks[i] + "/syscall");
        if (call.rfind("0 0x0 ", 0) == 0 || pollingInput(tasks[i], call)) // read(0, ...)
            return true;
        // The processes a command started.
        if (tasks[i].rfind("/proc/self/", 0) != 0) {
            std::istringstream ids(TestKit::readFile(tasks[i] + "/task/" + tasks[i].substr(6) + "/children"));
            for (std::string id; ids >> id;)
                tasks.push_back("/proc/" + id);
        }
    }
    return false;
}


} // namespace

TEST_F(Leftovers, ARunTakenOutOfTheEngineClosesItsFilesAndEndsItsCommands)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    // Stopped for its processor time however busy the machine is.
    System::WatchLimits::setRunElapsedLimitMs(0);
    const std::string path = TestKit::tempDir() + "/written.txt";
    // The loop runs where the hook does not reach (a coroutine made before
    // the stop on the older engine, compiled code on LuaJIT): the run is
    // taken out of the engine and its state given up.
    const std::string script = "local p = io.popen('exec sleep 1000', 'r') "
                               "local f = io.open('" + path + "', 'w') f:write('kept') "
                               "coroutine.wrap(function() while true do end end)()";
    const int areas = compiledCodeAreas();
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        std::remove(path.c_str());
        std::string text;
        TestKit::finishWithin(HangMs, [&] { text = TestKit::errorText([&] { run(script, key); }); }, "the run");
        EXPECT_EQ(text, "script ran past [Script] RunTimeLimit (300 ms).");
        EXPECT_EQ(engine(key).pool[0].state, nullptr) << "the state was given up";
        EXPECT_EQ(TestKit::readFile(path), "kept") << "what the run wrote reaches the file";
        EXPECT_EQ(descriptorsOn(path), 0) << "the file is closed";
        EXPECT_EQ(children(), std::vector<std::string>{}) << "the command ended with the run";
        EXPECT_EQ(run("mes('after')", key), L"after");
    }
    EXPECT_LE(compiledCodeAreas(), areas) << "the code LuaJIT compiled for the state is unmapped with it";
}


TEST_F(Leftovers, ARunThatWaitsStopsAtItsElapsedLimitAndItsCommandsEnd)
{
    System::WatchLimits::setRunTimeLimitMs(0);
    const SilentInput input;
    const struct {
        const char* engine; // null: both
        const char* script;
    } waits[] = {
        {nullptr, "while true do os.execute('sleep 0.05') end"},
        {nullptr, "os.execute('cat')"},
        {nullptr, "local p = io.popen('cat') p:read('*a')"},
        {nullptr, "io.read()"},
        {"luaJIT", "local ffi = require('ffi') ffi.cdef('int usleep(unsigned int);') while true do ffi.C.usleep(1000) end"},
        {"luaJIT", "local ffi = require('ffi') ffi.cdef('int system(const char*);') ffi.C.system('cat')"},
    };
    for (const auto& wait : waits) {
        for (const char* key : EngineKeys) {
            if (wait.engine && std::string(wait.engine) != key)
                continue;
            SCOPED_TRACE(std::string(key) + ": " + wait.script);
            TestKit::LogCapture log;
            std::string text;
            TestKit::finishWithin(HangMs, [&] { text = TestKit::errorText([&] { run(wait.script, key); }); },
                                  "a run that waits");
            EXPECT_EQ(text, "script ran past [Script] RunElapsedLimit (500 ms).");
            EXPECT_TRUE(log.contains("SCRIPT|probe|script ran past [Script] RunElapsedLimit (500 ms)."));
            EXPECT_EQ(children(), std::vector<std::string>{}) << "the commands ended with the run";
            EXPECT_EQ(run("mes('after')", key), L"after");
        }
    }
}

TEST_F(Leftovers, OtherRunsGoOnWhileARunWaitsForACommandOrInput)
{
    System::WatchLimits::setRunElapsedLimitMs(0);
    const SilentInput input;
    const char* const waits[] = {
        "os.execute('cat')",
        "io.read()",
        "io.read('*n')",
        "io.read(1)",
        "local p = io.popen('cat') p:read('*a')",
    };
    for (const char* wait : waits) {
        for (const char* key : EngineKeys) {
            SCOPED_TRACE(std::string(key) + ": " + wait);
            auto waiting = makeEffect(wait, key);
            std::atomic<bool> ended{false};
            std::string text;
            std::thread renderer([&] {
                text = TestKit::errorText([&] { run(*waiting); });
                ended = true;
            });
            TestKit::finishWithin(HangMs, [] {
                while (!threadReadingInput())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }, "the wait began");
            // Scripts of both engines run on another thread meanwhile.
            for (const char* other : EngineKeys)
                TestKit::finishWithin(10000, [&] { EXPECT_EQ(run("mes('other')", other), L"other"); },
                                      "a run beside one that waits");
            EXPECT_FALSE(ended);
            TestKit::finishWithin(HangMs, [&] {
                Platform::Os::StopRequest stop;
                while (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }, "a run asked to stop");
            renderer.join();
            EXPECT_EQ(text, "script run cancelled.");
            EXPECT_EQ(children(), std::vector<std::string>{});
        }
    }
}

TEST_F(Leftovers, ARunThatNestsWithoutEndFailsAsAScriptError)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the stop the stack's reserve asks for is a signal whose handler ThreadSanitizer runs only at the "
                    "thread's next intercepted call, on the thread's own stack: the nesting overflows the stack inside "
                    "the checker's runtime first";
#endif
    // The run ends at its stack's reserve, not at a limit: on a busy machine
    // a deep nesting may take more than the fixture's short limits.
    System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs);
    System::WatchLimits::setRunElapsedLimitMs(System::WatchLimits::DefaultRunElapsedLimitMs);
    // Each level a call of the engine's library back into the script, on the
    // thread's own stack: LuaJIT has no bound of its own.
    const char* const nesting[] = {
        "local function f() coroutine.wrap(f)() end f()",
        "local function f() local ok, e = coroutine.resume(coroutine.create(f)) error(e, 0) end f()",
        "local function f() return (string.gsub('a', 'a', f)) end f()",
    };
    for (const char* key : EngineKeys) {
        for (const char* script : nesting) {
            SCOPED_TRACE(std::string(key) + ": " + script);
            TestKit::LogCapture log;
            std::string text;
            // On a render thread's stack, as in the program.
            std::thread renderer([&] { text = TestKit::errorText([&] { run(script, key); }); });
            renderer.join();
            EXPECT_NE(text.find("C stack overflow"), std::string::npos) << text.substr(0, 300);
            EXPECT_TRUE(log.contains("SCRIPT|probe|")) << "the failure is the script's, in the log";
            std::thread after([&] { EXPECT_EQ(run("mes('after')", key), L"after"); });
            after.join();
        }
    }
}
