// The fatal fault road: what a process that can no longer be trusted leaves
// behind when it ends (each case in a process of its own): the text kept
// ready as an exception backup, the plug-in module to blame in the log and
// in the record, or the word that no module is to blame.
#include "platform/os/fatal_fault.h"
#include "platform/os/guard.h"
#include "platform/os/module.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

using namespace Platform::Os;

namespace {

const char* const ProjectText = "[project]\r\nfile=/home/user/work.vmp2\r\n[scene.0]\r\nscene=0\r\nname=\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x88\r\n";

[[gnu::noinline, gnu::no_sanitize("undefined")]] void crashHere(void*)
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

template <class F>
F symbol(void* library, const char* name)
{
    return reinterpret_cast<F>(findSymbol(library, name));
}

// The test library loaded as a plug-in module, named by the owner text.
const wchar_t* const Owner = L"test fault library 1.0";
void* loadPlugin(const std::string& path = VELMORA_TEST_FAULT_LIBRARY)
{
    std::string error;
    void* library = loadModule(path, error, ModuleRole::Plugin);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(2);
    }
    nameModuleOwner(library, Owner);
    return library;
}

void guarded(void (*fn)(void*), void* context, const char* call)
{
    Fault fault;
    runGuarded(fn, context, fault, call, Owner);
}

struct Case {
    const char* name;
    std::function<void()> end;
    const char* blamed;   // the record's "ended" line; null when no module is to blame
    const char* named;    // in the log
    bool underSanitizer;  // whether the case holds where a sanitizer's allocator runs
};

bool ended(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The folder of the cases: the test's temporary folder, handed to the
// process each case starts anew (a death test runs the test again in it).
std::string caseRoot()
{
    if (const char* root = std::getenv("VELMORA_FATAL_ROAD_ROOT"))
        return root;
    ::setenv("VELMORA_FATAL_ROAD_ROOT", TestKit::tempDir().c_str(), 1);
    return TestKit::tempDir();
}

// Each case in a process of its own: forked, or under the thread checker
// (which does not take a fork of a process with threads) started anew.
const char* deathTestStyle()
{
#if defined(__SANITIZE_THREAD__)
    return "threadsafe";
#else
    return "fast";
#endif
}

std::string localDate()
{
    const time_t now = std::time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

TEST(FatalRoad, FaultsThatLeaveTheProcessUntrustedKeepTheProjectAndNameTheModuleToBlame)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool sanitizer = true;
#else
    constexpr bool sanitizer = false;
#endif
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    const std::string root = caseRoot();
    const std::vector<Case> cases = {
        {"abort() in a guarded call into the plug-in",
         [] {
             void* library = loadPlugin();
             auto abortThere = symbol<void (*)()>(library, "abortInLibrary");
             guarded([](void* f) { reinterpret_cast<void (*)()>(f)(); }, reinterpret_cast<void*>(abortThere),
                     "plugin.call");
         },
         "plugin.call", "abort() in plugin.call() of the plug-in [test fault library 1.0]", true},
        {"a fault in the program's code called back from a guarded call",
         [] {
             void* library = loadPlugin();
             auto callBack = symbol<void (*)(void (*)())>(library, "callBack");
             guarded([](void* f) { reinterpret_cast<void (*)(void (*)())>(f)([] { crashHere(nullptr); }); },
                     reinterpret_cast<void*>(callBack), "plugin.output");
         },
         "plugin.output", "access violation in plugin.output()", true},
        {"a thread of the plug-in that faults later",
         [] {
             void* library = loadPlugin();
             symbol<void (*)(int)>(library, "startFaultingThread")(200);
             std::this_thread::sleep_for(std::chrono::seconds(20));
         },
         "thread", "Module: test_fault_library.so", true},
        {"a double free of the plug-in's code outside a guarded call",
         [] { symbol<void (*)()>(loadPlugin(), "freeTwiceInLibrary")(); }, "thread", "abort()", false},
        {"a fault in the plug-in's constructor while it loads",
         [] {
             // A copy, which no earlier test of this process has loaded: its constructor runs.
             const std::string copy = TestKit::tempDir() + "/copy/test_fault_library.so";
             std::filesystem::create_directories(TestKit::tempDir() + "/copy");
             std::filesystem::copy_file(VELMORA_TEST_FAULT_LIBRARY, copy,
                                        std::filesystem::copy_options::overwrite_existing);
             ::setenv("VELMORA_TEST_FAULT_IN_LOAD", "1", 1);
             loadPlugin(copy);
         },
         "load", "while test_fault_library.so was loading", true},
        {"a fault in the program's own code", [] { crashHere(nullptr); }, nullptr,
         "the fault is in the program's own code", true},
        {"abort() in the program's own code", [] { std::abort(); }, nullptr, "abort()", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (sanitizer && !c.underSanitizer) {
            // AddressSanitizer's allocator reports a double free and ends the process
            // itself; ThreadSanitizer's lets it pass. Neither runs the C library's check.
            std::printf("skipped \"%s\": the sanitizer's allocator takes the double free itself\n", c.name);
            continue;
        }
        const std::string folder = root + "/case" + std::to_string(n++);
        TestKit::runCommand("mkdir -p '" + folder + "'");
        const std::string before = localDate();
        EXPECT_EXIT(
            {
                setFatalBackupFolder(folder + "/Backup");
                setFatalRecordFile(folder + "/module_ended.ini");
                setFatalLogFolder(folder + "/Log");
                keepReadyBackup("an older text");
                keepReadyBackup(ProjectText);
                installFaultHandlers();
                c.end();
                std::_Exit(0);
            },
            ended, "the process cannot go on safely: the program ends");

        // The text kept, under the exception backup's name of today.
        const std::vector<std::string> backups = TestKit::listFolder(folder + "/Backup");
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(ExceptionBackup_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.vmp2)")))
            << backups[0];
        const std::string date = backups[0].substr(16, 10);
        EXPECT_TRUE(date == before || date == localDate()) << backups[0];
        EXPECT_EQ(TestKit::readFile(folder + "/Backup/" + backups[0]), ProjectText);

        const std::vector<std::string> logs = TestKit::listFolder(folder + "/Log");
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = TestKit::readFile(folder + "/Log/" + logs[0]);
        EXPECT_NE(log.find(c.named), std::string::npos) << log;
        EXPECT_NE(log.find("the project is kept in " + folder + "/Backup/" + backups[0]), std::string::npos) << log;
        EXPECT_NE(log.find("] [ERROR] [Platform::Os::takeFatalRoad] "), std::string::npos) << log;
        const std::string record = TestKit::readFile(folder + "/module_ended.ini");
        if (c.blamed) {
            EXPECT_EQ(record, std::string("[test_fault_library.so]\r\nended=") + c.blamed + "\r\n");
            EXPECT_NE(log.find("the plug-in module test_fault_library.so is to blame"), std::string::npos) << log;
        } else {
            EXPECT_EQ(record, "");
            EXPECT_NE(log.find("no plug-in module is to blame"), std::string::npos) << log;
        }
    }
}

TEST(FatalRoad, WithoutUnsavedChangesNothingIsKeptAndAFaultInTheCalledLibraryIsContained)
{
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    const std::string folder = caseRoot() + "/saved";
    EXPECT_EXIT(
        {
            setFatalBackupFolder(folder + "/Backup");
            setFatalLogFolder(folder + "/Log");
            keepReadyBackup(ProjectText);
            dropReadyBackup();
            // A fault in the code the guarded call runs is the call's failure alone.
            void* library = loadPlugin();
            Fault fault;
            if (runGuarded([](void* f) { reinterpret_cast<void (*)()>(f)(); },
                           reinterpret_cast<void*>(symbol<void (*)()>(library, "faultInLibrary")), fault, "plugin.call",
                           Owner))
                std::_Exit(0);
            std::fprintf(stderr, "contained\n");
            crashHere(nullptr);
        },
        ended, "contained.*no unsaved changes to keep");
    EXPECT_TRUE(TestKit::listFolder(folder + "/Backup").empty());
}
