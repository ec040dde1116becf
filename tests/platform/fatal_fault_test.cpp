// The fatal fault road: what a process that can no longer be trusted leaves
// behind when it ends (each case in a process of its own): the text kept
// ready as an exception backup, the plug-in module to blame in the log and
// in the record, or the word that no module is to blame.
#include "platform/os/end_lines.h"
#include "platform/os/end_text.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/ready_text.h"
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
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const char* blamed;   // the record's "ended" line; null when no module is recorded
    const char* named;    // in the log
    bool underSanitizer;  // whether the case holds where a sanitizer's allocator runs
    bool toBlame = true;  // a module recorded is named as the one to blame (else as one asked about)
};

// A fault in this program's code whose own frame holds, unwritten, the
// stack words a call that returned before left there (the return addresses
// of its nested calls): its frame lies within theirs.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void crashOverStaleWords()
{
    char* area = static_cast<char*>(__builtin_alloca(4 * 1024));
    asm volatile("" : : "r"(area) : "memory");
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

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
        {"a fault in the program's own code after a call into the plug-in returned",
         [] {
             symbol<int (*)(int)>(loadPlugin(), "recurseInLibrary")(2000);
             crashOverStaleWords();
         },
         nullptr, "no plug-in module is to blame: the fault is in the program's own code", true},
        {"a thread of the plug-in that overflows its stack",
         [] {
             symbol<void (*)(int)>(loadPlugin(), "startOverflowingThread")(100);
             std::this_thread::sleep_for(std::chrono::seconds(20));
         },
         "thread", "is to blame (its own code faulted)", true},
        {"the C library's heap check after the plug-in wrote into a freed block",
         [] {
             symbol<void (*)()>(loadPlugin(), "writeAfterFree")();
             void* first = std::malloc(24);
             asm volatile("" : "+r"(first) : : "memory");
             void* second = std::malloc(24);
             asm volatile("" : "+r"(second) : : "memory");
             std::free(first);
             std::free(second);
         },
         "heap", "it cannot be told which code is to blame: the C library found its heap damaged", false, false},
        {"_exit() by the plug-in's code outside a guarded call",
         [] { symbol<void (*)(int, int)>(loadPlugin(), "endProcess")(1, 3); }, "_exit",
         "_exit(3) [Code: 0x00000000", true},
        {"_Exit() by the plug-in's code outside a guarded call",
         [] { symbol<void (*)(int, int)>(loadPlugin(), "endProcess")(2, 3); }, "_Exit", "is to blame (its code ended the process)",
         true},
        {"quick_exit() by the plug-in's code outside a guarded call",
         [] { symbol<void (*)(int, int)>(loadPlugin(), "endProcess")(3, 3); }, "quick_exit", "quick_exit(3)", true},
        {"abort() in the program's own code", [] { std::abort(); }, nullptr, "abort()", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (sanitizer && !c.underSanitizer) {
            std::printf("skipped \"%s\": %s\n", c.name, BrokenHeapCheckMissing);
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
        if (backups.size() != 1) {
            ADD_FAILURE() << backups.size() << " backups";
            continue;
        }
        EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(ExceptionBackup_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.vmp2)")))
            << backups[0];
        const std::string date = backups[0].substr(16, 10);
        EXPECT_TRUE(date == before || date == localDate()) << backups[0];
        EXPECT_EQ(TestKit::readFile(folder + "/Backup/" + backups[0]), ProjectText);

        const std::vector<std::string> logs = TestKit::listFolder(folder + "/Log");
        if (logs.size() != 1) {
            ADD_FAILURE() << logs.size() << " logs";
            continue;
        }
        const std::string log = TestKit::readFile(folder + "/Log/" + logs[0]);
        EXPECT_NE(log.find(c.named), std::string::npos) << log;
        EXPECT_NE(log.find("the project is kept in " + folder + "/Backup/" + backups[0]), std::string::npos) << log;
        EXPECT_NE(log.find("] [ERROR] [Platform::Os::takeFatalRoad] "), std::string::npos) << log;
        const std::string record = TestKit::readFile(folder + "/module_ended.ini");
        if (c.blamed) {
            EXPECT_EQ(record, std::string("[test_fault_library.so]\r\nended=") + c.blamed + "\r\n");
            EXPECT_EQ(log.find("the plug-in module test_fault_library.so is to blame") != std::string::npos, c.toBlame)
                << log;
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

// Texts are kept in the order their edits ended, each after the project lock
// went: the text of an older edit, kept once a newer one has ended, leaves
// the road waiting for the newer one, which a backup written meanwhile holds.
TEST(FatalRoad, ATextOfAnOlderEditLeavesTheRoadWaitingForTheNewerOne)
{
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    const std::string folder = caseRoot() + "/order";
    TestKit::runCommand("mkdir -p '" + folder + "'");
    EXPECT_EXIT(
        {
            setFatalBackupFolder(folder + "/Backup");
            const uint64_t older = expectReadyBackup();
            const uint64_t newer = expectReadyBackup();
            keepReadyBackup("the older edit", older);
            if (!EndText::readyBehind()) {
                std::fprintf(stderr, "the older text ended the wait\n");
                std::_Exit(1);
            }
            std::string written;
            std::thread road([&] {
                char path[4400];
                if (writeReadyBackup(path, sizeof path))
                    written = TestKit::readFile(path);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            keepReadyBackup(ProjectText, newer);
            road.join();
            std::fprintf(stderr, "behind=%d written=%s\n", int(EndText::readyBehind()), written.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "behind=0 written=\\[project\\]");
}

namespace {
// exit(1), _exit(1) and a fault in a child the plug-in forks, each inside a
// guarded call into the plug-in; what the parent saw, on the standard error.
void forkChildren()
{
    auto forkChild = symbol<int (*)(int)>(loadPlugin(), "forkChildThatEnds");
    for (int how = 0; how < 3; ++how) {
        struct Call {
            int (*forkChild)(int);
            int how;
            int status;
        } call{forkChild, how, -1};
        Fault fault;
        const bool returned = runGuarded(
            [](void* c) {
                auto& x = *static_cast<Call*>(c);
                x.status = x.forkChild(x.how);
            },
            &call, fault, "plugin.open", Owner);
        std::fprintf(stderr, "child %d: %s %d %d\n", how, returned ? "returned" : "faulted",
                     WIFEXITED(call.status) ? WEXITSTATUS(call.status) : -1,
                     WIFSIGNALED(call.status) ? WTERMSIG(call.status) : 0);
    }
}
} // namespace

// A helper a plug-in forks, which ends before any exec (the exec failed):
// the child is not the program. It ends as it would without the program's
// roads: no backup, no record, no log, and the program goes on.
TEST(FatalRoad, AChildAPlugInForksEndsWithoutTheProgramsRoad)
{
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    const std::string folder = caseRoot() + "/child";
    EXPECT_EXIT(
        {
            setFatalBackupFolder(folder + "/Backup");
            setFatalRecordFile(folder + "/module_ended.ini");
            setFatalLogFolder(folder + "/Log");
            keepReadyBackup(ProjectText);
            forkChildren();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "child 0: returned 1 0\nchild 1: returned 1 0\nchild 2: returned -1 11\n");
    for (const std::string& name : TestKit::listFolder(folder + "/Backup"))
        EXPECT_NE(name.rfind("ExceptionBackup", 0), 0u) << name;
    EXPECT_TRUE(TestKit::listFolder(folder + "/Log").empty());
    EXPECT_EQ(TestKit::readFile(folder + "/module_ended.ini"), "");
}
namespace {
std::mutex calledBackHolds;
void (*libraryFault)() = nullptr;

// A callback of the program that holds a lock while it calls a library, as
// an output module's frame getter does.
void calledBack()
{
    std::lock_guard lock(calledBackHolds);
    libraryFault();
}
} // namespace

// A fault in a library that the called code reached through a callback of
// the program: jumping out of it would leave the callback's lock held for
// ever. It takes the fatal road; a fault of the called code itself is still
// the call's failure alone.
TEST(FatalRoad, AFaultReachedThroughACallbackOfTheProgramIsNotContainedOverIt)
{
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    const std::string folder = caseRoot() + "/callback";
    TestKit::runCommand("mkdir -p '" + folder + "'");
    EXPECT_EXIT(
        {
            setFatalBackupFolder(folder + "/Backup");
            setFatalLogFolder(folder + "/Log");
            keepReadyBackup(ProjectText);
            void* library = loadPlugin();
            libraryFault = symbol<void (*)()>(library, "faultInLibrary");
            auto callBack = symbol<void (*)(void (*)())>(library, "callBack");
            Fault fault;
            // The called code's own fault, through the same call: contained.
            const bool direct = runGuarded([](void* f) { reinterpret_cast<void (*)(void (*)())>(f)(libraryFault); },
                                           reinterpret_cast<void*>(callBack), fault, "plugin.output", Owner);
            std::fprintf(stderr, "direct: %s\n", direct ? "returned" : "contained");
            runGuarded([](void* f) { reinterpret_cast<void (*)(void (*)())>(f)(calledBack); },
                       reinterpret_cast<void*>(callBack), fault, "plugin.output", Owner);
            const bool held = !calledBackHolds.try_lock();
            std::fprintf(stderr, "went on, the callback's lock %s\n", held ? "held for ever" : "free");
            std::_Exit(0);
        },
        ended, "direct: contained\n.*access violation in plugin.output\\(\\).*the project is kept in");
}

// A plug-in that sets the fault signals' action back to the default, or
// blocks SIGSEGV on its thread, then faults: through the C library's
// functions it changes nothing the guard needs, so even a fault in the same
// call is contained; by system calls of its own, what it changed is put back
// when its call returns, so its next call's fault is contained.
namespace {
// Each way of unguarding (unguardFaults), then a fault of the plug-in: in the
// same call for the C library's functions, in the next call for system calls.
void unguardThenFault()
{
    void* library = loadPlugin();
    struct Calls {
        void (*unguard)(int);
        void (*fault)();
        int how;
    } calls{symbol<void (*)(int)>(library, "unguardFaults"), symbol<void (*)()>(library, "faultInLibrary"), 0};
    auto both = [](void* c) {
        auto& x = *static_cast<Calls*>(c);
        x.unguard(x.how);
        x.fault();
    };
    auto unguard = [](void* c) {
        auto& x = *static_cast<Calls*>(c);
        x.unguard(x.how);
    };
    auto fault = [](void* c) { static_cast<Calls*>(c)->fault(); };
    Fault f;
    for (int how : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        calls.how = how;
        std::fprintf(stderr, "%d in the call: %s\n", calls.how,
                     runGuarded(both, &calls, f, "plugin.open", Owner) ? "returned" : "contained");
    }
    for (calls.how = 2; calls.how < 4; ++calls.how) {
        runGuarded(unguard, &calls, f, "plugin.open", Owner);
        std::fprintf(stderr, "%d in the next call: %s\n", calls.how,
                     runGuarded(fault, &calls, f, "plugin.read", Owner) ? "returned" : "contained");
    }
}
} // namespace

// A plug-in that sets the fault signals' action back to the default, or
// blocks SIGSEGV on its thread, then faults: through the C library's
// functions, under each name the library gives them, it changes nothing the
// guard needs, so even a fault in the same call is contained; by system
// calls of its own, what it changed is put back when its call returns, so
// its next call's fault is contained.
TEST(FatalRoad, APlugInThatUnguardsTheFaultSignalsStillHasItsFaultsSeen)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime brings signal functions of its own, which
    // stand between a module and the C library's; under them not every
    // planted form is contained, so what the test plants is not what the
    // program meets in its own build.
    GTEST_SKIP() << "under the address sanitizer's runtime, whose signal functions stand between a module and the "
                    "C library's, the planted forms are not the program's";
#endif
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    EXPECT_EXIT(
        {
            unguardThenFault();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "0 in the call: contained\n1 in the call: contained\n4 in the call: contained\n5 in the call: contained\n"
        "6 in the call: contained\n7 in the call: contained\n8 in the call: contained\n9 in the call: contained\n"
        "10 in the call: contained\n11 in the call: contained\n12 in the call: contained\n"
        "2 in the next call: contained\n3 in the next call: contained\n");
}

// A cancel of the main thread that passes the program's pthread_cancel()
// (the C library's, found by its address) is held: the main thread goes on
// through its cancellation points instead of leaving a process without it.
TEST(FatalRoad, ACancelOfTheMainThreadPastTheProgramIsHeld)
{
    GTEST_FLAG_SET(death_test_style, deathTestStyle());
    EXPECT_EXIT(
        {
            const pthread_t mainThread = ::pthread_self();
            std::thread canceller([mainThread] {
                const auto cancel = reinterpret_cast<int (*)(pthread_t)>(::dlsym(RTLD_NEXT, "pthread_cancel"));
                std::fprintf(stderr, "cancelled: %d\n", cancel ? cancel(mainThread) : -1);
            });
            canceller.join();
            ::usleep(1000);
            std::fprintf(stderr, "went on\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "cancelled: 0\nwent on\n");
}

namespace {
// The functions the C library's dynamic table names, by address, each with
// its names (GLIBC_PRIVATE ones, which no module binds to, left out).
std::map<uint64_t, std::set<std::string>> libraryFunctions(const std::string& path)
{
    const std::string bytes = TestKit::readFile(path);
    std::map<uint64_t, std::set<std::string>> functions;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return functions;
    const char* base = bytes.data();
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header.e_shoff);
    const Elf64_Shdr *symbols = nullptr, *versions = nullptr, *definitions = nullptr;
    for (int i = 0; i < header.e_shnum; ++i) {
        if (sections[i].sh_type == SHT_DYNSYM)
            symbols = &sections[i];
        else if (sections[i].sh_type == SHT_GNU_versym)
            versions = &sections[i];
        else if (sections[i].sh_type == SHT_GNU_verdef)
            definitions = &sections[i];
    }
    if (!symbols || !versions || !definitions)
        return functions;
    const char* names = base + sections[symbols->sh_link].sh_offset;
    std::map<int, std::string> versionNames;
    for (const char* at = base + definitions->sh_offset;;) {
        const auto& definition = *reinterpret_cast<const Elf64_Verdef*>(at);
        const auto& aux = *reinterpret_cast<const Elf64_Verdaux*>(at + definition.vd_aux);
        versionNames[definition.vd_ndx] = base + sections[definitions->sh_link].sh_offset + aux.vda_name;
        if (!definition.vd_next)
            break;
        at += definition.vd_next;
    }
    const auto* entries = reinterpret_cast<const Elf64_Sym*>(base + symbols->sh_offset);
    const auto* versionOf = reinterpret_cast<const Elf64_Half*>(base + versions->sh_offset);
    for (size_t i = 0; i < symbols->sh_size / sizeof(Elf64_Sym); ++i) {
        const int type = ELF64_ST_TYPE(entries[i].st_info);
        if (entries[i].st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
            versionNames[versionOf[i] & 0x7fff] == "GLIBC_PRIVATE")
            continue;
        functions[entries[i].st_value].insert(names + entries[i].st_name);
    }
    return functions;
}
} // namespace

// The C library calls its functions among themselves under other names, and
// gives several names to one function: a module that binds to any of them
// reaches it. For every function of the C library one of whose names the
// program defines (the guard's signal functions and senders, the ends, the
// starts of threads and of events' functions), the program defines every
// other name of it too.
TEST(FaultSignals, EveryNameOfAFunctionTheProgramDefinesInTheCLibraryIsTheProgramsToo)
{
    installFaultHandlers();
    Dl_info library {}, program {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &library), 0);
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&crashHere), &program), 0);
    const auto programDefines = [&](const std::string& name) {
        Dl_info found {};
        void* address = ::dlsym(RTLD_DEFAULT, name.c_str());
        return address && ::dladdr(address, &found) && found.dli_fbase == program.dli_fbase;
    };
    const auto functions = libraryFunctions(library.dli_fname);
    ASSERT_GT(functions.size(), 1000u) << library.dli_fname;
    int defined = 0;
    for (const auto& [address, names] : functions) {
        std::vector<std::string> ours, theirs;
        for (const std::string& name : names)
            (programDefines(name) ? ours : theirs).push_back(name);
        if (ours.empty())
            continue;
        ++defined;
        for (const std::string& name : theirs)
            ADD_FAILURE() << "the program defines " << ours.front() << " but not " << name << ", the same function";
    }
    // The signal functions, the senders, the ends and the starts.
    EXPECT_GE(defined, 40);
}
