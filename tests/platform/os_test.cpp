#include "platform/os/code_map.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "platform/os/file_mapping.h"
#include "platform/os/folder.h"
#include "platform/os/guard.h"
#include "platform/os/module.h"
#include "platform/os/process.h"
#include "platform/os/thread_start.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace Platform::Os;

TEST(OsFile, ReplaceCommitsOnlyOnClose)
{
    std::string path = TestKit::tempDir() + "/replace.txt";
    TestKit::writeFile(path, "old");
    {
        File f;
        ASSERT_EQ(f.open(path, OpenMode::Replace), 0);
        size_t done;
        ASSERT_EQ(f.write("new content", 11, done), 0);
        // Until the file is closed, readers see the old content.
        EXPECT_EQ(TestKit::readFile(path), "old");
        ASSERT_EQ(f.close(), 0);
    }
    EXPECT_EQ(TestKit::readFile(path), "new content");
    {
        File f;
        ASSERT_EQ(f.open(path, OpenMode::Replace), 0);
        size_t done;
        f.write("partial", 7, done);
        f.discard();
    }
    EXPECT_EQ(TestKit::readFile(path), "new content");
    // No temporary file is left behind either way.
    EXPECT_EQ(TestKit::listFolder(TestKit::tempDir()).size(), 1u);
}

// A replacement larger than a few write-out steps comes out whole; the file it
// replaced stays readable to whoever still holds it; a named pipe in the
// target's place is replaced without being opened (that open would block).
TEST(OsFile, ALargeReplacementIsWholeAndLetsTheOldFileGoUntouched)
{
    const std::string path = TestKit::tempDir() + "/large.bin";
    TestKit::writeFile(path, "old bytes");
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string block(1 << 20, '\0');
    {
        File f;
        ASSERT_EQ(f.open(path, OpenMode::Replace), 0);
        for (int i = 0; i < 40; ++i) {
            std::fill(block.begin(), block.end(), char('a' + i % 26));
            size_t done = 0;
            ASSERT_EQ(f.write(block.data(), block.size(), done), 0);
            ASSERT_EQ(done, block.size());
        }
        ASSERT_EQ(f.close(), 0);
    }
    const std::string written = TestKit::readFile(path);
    ASSERT_EQ(written.size(), 40u << 20);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(written[size_t(i) << 20], char('a' + i % 26)) << i;
    char old[16] = {};
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), 9);
    EXPECT_STREQ(old, "old bytes");
    ::close(reader);

    const std::string pipe = TestKit::tempDir() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    {
        File f;
        ASSERT_EQ(f.open(pipe, OpenMode::Replace), 0);
        size_t done = 0;
        ASSERT_EQ(f.write("plain", 5, done), 0);
        ASSERT_EQ(f.close(), 0);
    }
    EXPECT_EQ(TestKit::readFile(pipe), "plain");
}

// Writes gathered into blocks that go past the page cache come out byte for
// byte as plain writes would, whatever their sizes and wherever a block's
// page edges fall, around the rewrites a container writer makes (seek back,
// a few bytes, seek to the end); the size counts every byte.
TEST(OsFile, DirectWritesGiveTheFileThePlainWritesWould)
{
    const std::string path = TestKit::tempDir() + "/direct.bin";
    std::string model;
    uint32_t seed = 12345;
    auto bytes = [&](size_t n) {
        std::string b(n, '\0');
        for (char& c : b)
            c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        return b;
    };
    File f;
    ASSERT_EQ(f.open(path, OpenMode::Replace), 0);
    ASSERT_EQ(f.setDirectWrites(64 << 10), 0);
    size_t done = 0;
    auto write = [&](const std::string& b) {
        ASSERT_EQ(f.write(b.data(), b.size(), done), 0);
        ASSERT_EQ(done, b.size());
    };
    auto rewrite = [&](uint64_t at, size_t n) {
        const std::string b = bytes(n);
        ASSERT_EQ(f.seek(int64_t(at)), 0);
        write(b);
        model.replace(at, n, b);
        ASSERT_EQ(f.seek(int64_t(model.size())), 0);
    };
    int step = 0;
    for (size_t n : {size_t(1), size_t(7), size_t(4095), size_t(4096), size_t(4097), size_t(100000), size_t(65536),
                     size_t(3) << 20, size_t(12), size_t(70001)}) {
        SCOPED_TRACE(n);
        const std::string b = bytes(n);
        write(b);
        model += b;
        if (++step % 3 == 0)
            rewrite(model.size() > 5000 ? model.size() - 5000 : 0, 4);
        if (step == 5)
            rewrite(4, 8190); // across a page edge, from an unaligned place
        if (step == 7) {
            uint64_t size = 0;
            ASSERT_EQ(f.size(size), 0);
            EXPECT_EQ(size, model.size());
        }
    }
    ASSERT_EQ(f.close(), 0);
    const std::string written = TestKit::readFile(path);
    ASSERT_EQ(written.size(), model.size());
    EXPECT_TRUE(written == model) << "first difference at "
                                  << std::mismatch(written.begin(), written.end(), model.begin()).first - written.begin();
    // Nothing beside it.
    EXPECT_EQ(TestKit::listFolder(TestKit::tempDir()).size(), 1u);
}

// A gathered block that cannot be written fails its write, every write
// after it and the close, and the replaced file keeps its content.
TEST(OsFile, ADirectWriteThatFailsFailsTheCloseAndKeepsTheOldFile)
{
    const std::string path = TestKit::tempDir() + "/limited.bin";
    TestKit::writeFile(path, "old");
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 1u << 20;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    int failed = 0, again = 0, closed = 0;
    {
        File f;
        ASSERT_EQ(f.open(path, OpenMode::Replace), 0);
        ASSERT_EQ(f.setDirectWrites(256 << 10), 0);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const std::string block(100000, 'x');
        size_t done = 0;
        for (int i = 0; i < 20 && !failed; ++i)
            failed = f.write(block.data(), block.size(), done);
        // A write after the failure, small enough to be only gathered, fails too.
        again = f.write("x", 1, done);
        closed = f.close();
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed, EFBIG);
    EXPECT_EQ(again, EFBIG);
    EXPECT_NE(closed, 0);
    EXPECT_EQ(TestKit::readFile(path), "old");
    EXPECT_EQ(TestKit::listFolder(TestKit::tempDir()).size(), 1u);
}

TEST(OsFile, ReplaceWritesThroughALinkAndKeepsPermissions)
{
    std::string dir = TestKit::tempDir() + "/linked";
    ASSERT_EQ(createFolders(dir + "/real"), 0);
    std::string real = dir + "/real/settings.ini";
    std::string link = dir + "/settings.ini";
    TestKit::writeFile(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real/settings.ini", link.c_str()), 0);

    File f;
    ASSERT_EQ(f.open(link, OpenMode::Replace), 0);
    size_t done;
    ASSERT_EQ(f.write("new", 3, done), 0);
    ASSERT_EQ(f.close(), 0);

    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    EXPECT_EQ(TestKit::readFile(real), "new");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(TestKit::listFolder(dir + "/real"), std::vector<std::string>{"settings.ini"});
}

namespace {
struct KilledWriter {
    pid_t pid = -1;
    int status = 0;
};
// A writer in a process of its own that begins a replacement of target,
// writes its first bytes and is killed there; before runs first in it.
KilledWriter killWriter(const std::string& target, const std::function<void()>& before = {})
{
    KilledWriter writer;
    writer.pid = ::fork();
    if (writer.pid == 0) {
        if (before)
            before();
        File f;
        size_t done;
        if (f.open(target, OpenMode::Replace) == 0 && f.write("half", 4, done) == 0)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    if (writer.pid > 0 && ::waitpid(writer.pid, &writer.status, 0) != writer.pid)
        writer.pid = -1;
    return writer;
}
} // namespace

TEST(OsFile, AReplacementRemovesWhatKilledWritersLeftBesideItsTarget)
{
    std::string dir = TestKit::tempDir() + "/killed";
    ASSERT_EQ(createFolders(dir), 0);
    const std::string target = dir + "/movie.avi";
    TestKit::writeFile(target, "whole");
    // A writer killed halfway leaves its replacement file behind.
    const KilledWriter writer = killWriter(target);
    const pid_t child = writer.pid;
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WIFSIGNALED(writer.status));
    std::string killed;
    for (const std::string& name : TestKit::listFolder(dir))
        if (name.rfind("movie.avi.tmp-" + std::to_string(child) + "-", 0) == 0)
            killed = name;
    ASSERT_FALSE(killed.empty()) << "the killed writer left nothing behind";
    // What a running process (this one's parent), this process and other names hold stays.
    const std::vector<std::string> kept = {"movie.avi.tmp-" + std::to_string(::getppid()) + "-3",
                                           "movie.avi.tmp-" + std::to_string(::getpid()) + "-99",
                                           "other.avi.tmp-" + std::to_string(child) + "-0", "movie.avi.tmp-x-0"};
    for (const std::string& name : kept)
        TestKit::writeFile(dir + "/" + name, "x");
    ASSERT_EQ(TestKit::readFile(dir + "/" + killed), "half");

    File f;
    ASSERT_EQ(f.open(target, OpenMode::Replace), 0);
    size_t done;
    ASSERT_EQ(f.write("new", 3, done), 0);
    ASSERT_EQ(f.close(), 0);
    std::vector<std::string> want = kept;
    want.push_back("movie.avi");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(TestKit::listFolder(dir), want);
    EXPECT_EQ(TestKit::readFile(target), "new");
}

// A target whose name is as long as a folder entry takes, or nearly (ASCII,
// Japanese, whose characters are three bytes each), is replaced, and what a
// writer killed while replacing it left is removed by the next replacement.
TEST(OsFile, ATargetOfTheLongestNameIsReplacedAndItsKilledWritersLeftoversRemoved)
{
    std::string japanese;
    for (int i = 0; i < 82; ++i)
        japanese += "長";
    for (const std::string& name : {std::string(255, 'a'), std::string(240, 'b') + ".vmp2", japanese + ".vmp2",
                                    std::string(229, 'c')}) {
        SCOPED_TRACE(name.size());
        const std::string dir = TestKit::tempDir() + "/long_name" + std::to_string(name.size()) + name.substr(0, 1);
        ASSERT_EQ(createFolders(dir), 0);
        const std::string target = dir + "/" + name;
        TestKit::writeFile(target, "whole");
        ASSERT_EQ(TestKit::readFile(target), "whole");
        const KilledWriter writer = killWriter(target);
        ASSERT_GT(writer.pid, 0);
        ASSERT_TRUE(WIFSIGNALED(writer.status)) << "the killed writer could not begin its replacement";
        ASSERT_EQ(TestKit::listFolder(dir).size(), 2u);

        File f;
        ASSERT_EQ(f.open(target, OpenMode::Replace), 0);
        size_t done;
        ASSERT_EQ(f.write("new", 3, done), 0);
        ASSERT_EQ(f.close(), 0);
        EXPECT_EQ(TestKit::listFolder(dir), std::vector<std::string>{name});
        EXPECT_EQ(TestKit::readFile(target), "new");
    }
}

// A writer killed at any step of a replacement (before its file exists, as
// the folder is noted in the start's journal, or once it holds bytes) leaves
// nothing the next start's sweep does not remove. The kill at the journal's
// lock is made by the kernel (a system-call filter), at that one call.
TEST(OsFile, AWriterKilledAtAnyStepOfAReplacementLeavesNothingTheNextStartKeeps)
{
    enum class Kill { AtTheJournalsLock, AfterItsFirstBytes };
    for (const Kill kill : {Kill::AtTheJournalsLock, Kill::AfterItsFirstBytes}) {
        const std::string dir = TestKit::tempDir() + "/killed_step" + std::to_string(int(kill));
        const std::string journal = TestKit::tempDir() + "/journal" + std::to_string(int(kill));
        ASSERT_EQ(createFolders(dir), 0);
        const std::string target = dir + "/film.vmp2";
        TestKit::writeFile(target, "whole");
        const KilledWriter writer = killWriter(target, [&] {
            keepReplacementJournal(journal);
            if (kill == Kill::AtTheJournalsLock) {
                sock_filter steps[] = {
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                };
                sock_fprog filter{static_cast<unsigned short>(std::size(steps)), steps};
                if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
                    ::_exit(2);
            }
        });
        const int status = writer.status;
        ASSERT_GT(writer.pid, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "system-call filters are refused here";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed (status " << status << ")";
        // The next start sweeps the folders of the runs gone.
        keepReplacementJournal(journal);
        EXPECT_EQ(TestKit::listFolder(dir), std::vector<std::string>{"film.vmp2"}) << "killed " << int(kill);
        EXPECT_EQ(TestKit::readFile(target), "whole");
    }
}

// A mapped view reads the file's bytes; once the file is cut short under it,
// the lost bytes read as zeros (a bus error would end the process), also
// inside a guarded call, populate reports them, and what is left is intact.
TEST(OsFileMapping, ReadsTheFileAndZerosWhatTheFileLostUnderIt)
{
    const std::string path = TestKit::tempDir() + "/mapped.bin";
    const long page = ::sysconf(_SC_PAGESIZE);
    std::string bytes(size_t(page) * 8, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(1 + i % 251);
    TestKit::writeFile(path, bytes);
    File file;
    ASSERT_EQ(file.open(path, OpenMode::Read), 0);
    FileMapping view;
    EXPECT_EQ(view.map(file, 100, bytes.size()), EINVAL); // past the end
    EXPECT_EQ(view.map(file, 0, 0), EINVAL);
    EXPECT_FALSE(view.isMapped());
    // An offset inside a page: the view starts at that byte.
    const uint64_t offset = 100, length = bytes.size() - 100;
    ASSERT_EQ(view.map(file, offset, length), 0);
    ASSERT_EQ(view.size(), length);
    EXPECT_TRUE(view.populate(0, length));
    EXPECT_FALSE(view.populate(length - 10, 11));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), length), bytes.substr(offset));

    // Cut inside page 3 of the file: the rest of that page reads as zeros
    // from the file, the pages after it are lost.
    const size_t kept = size_t(page) * 3 + 10;
    ASSERT_EQ(::truncate(path.c_str(), off_t(kept)), 0);
    EXPECT_TRUE(view.populate(0, kept - offset));
    EXPECT_FALSE(view.populate(0, length));
    const uint8_t* data = view.data();
    uint8_t lost = 0xFF;
    Fault fault;
    EXPECT_TRUE(runGuarded([&] { lost = data[length - 1]; }, fault));
    EXPECT_EQ(lost, 0);
    size_t nonZero = 0;
    for (uint64_t i = kept - offset; i < length; ++i)
        nonZero += data[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), kept - offset), bytes.substr(offset, kept - offset));
    view.unmap();
    EXPECT_FALSE(view.isMapped());
}

TEST(OsFolder, ListingIsSortedByName)
{
    std::string dir = TestKit::tempDir() + "/list";
    ASSERT_EQ(createFolders(dir + "/sub/deeper"), 0);
    for (const char* name : {"b.log", "a.log", "C.log", "a2.log"})
        TestKit::writeFile(dir + "/" + name, "x");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(dir, entries), 0);
    std::vector<std::string> names;
    for (auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"C.log", "a.log", "a2.log", "b.log", "sub"}));
    EXPECT_TRUE(entries.back().isFolder);
    EXPECT_TRUE(matchWildcard("*.LOG", "a.log"));
    EXPECT_FALSE(matchWildcard("*.vmi", "a.vmi2"));
}

TEST(OsCodePage, RoundTripsJapaneseAndReplacesWhatItLacks)
{
    std::wstring text = L"日本語テキスト";
    std::string bytes = wideToCodePage(text);
    EXPECT_EQ(bytes, std::string("\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67"));
    EXPECT_EQ(codePageToWide(bytes), text);
    EXPECT_EQ(wideToCodePage(L"a\U0001F600b"), "a?b");
    EXPECT_EQ(codePageToWide("a\x81"), L"a\xFFFD"); // a lead byte without its trail
}

namespace {

// The test library's functions (fault_library.c), loaded once.
struct FaultLibrary {
    void* handle = nullptr;
    void (*fault)() = nullptr;
    int (*divide)(int) = nullptr;
    void (*overflow)() = nullptr;

    FaultLibrary()
    {
        std::string error;
        handle = loadModule(VELMORA_TEST_FAULT_LIBRARY, error);
        EXPECT_TRUE(handle) << error;
        fault = reinterpret_cast<void (*)()>(findSymbol(handle, "faultInLibrary"));
        divide = reinterpret_cast<int (*)(int)>(findSymbol(handle, "divideInLibrary"));
        overflow = reinterpret_cast<void (*)()>(findSymbol(handle, "overflowInLibrary"));
    }
    ~FaultLibrary() { freeModule(handle); }
};

void faultInLibrary(void*)
{
    static FaultLibrary library;
    library.fault();
}

// A fault in the program's own code: contained only by a guard that reads.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void crashHere(void*)
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

} // namespace

TEST(OsGuard, CatchesFaultsInTheCalledLibraryAndNestsAndPassesExceptions)
{
    FaultLibrary library;
    Fault fault;
    EXPECT_FALSE(runGuarded(faultInLibrary, nullptr, fault));
    EXPECT_EQ(fault.code, FaultAccessViolation);
    EXPECT_EQ(fault.signal, SIGSEGV);
    EXPECT_EQ(moduleNameOf(fault.address), "test_fault_library.so");
    int quotient = -1;
    EXPECT_FALSE(runGuarded([&] { quotient = library.divide(0); }, fault));
    EXPECT_EQ(fault.code, FaultIntegerDivideByZero);
    EXPECT_EQ(quotient, -1);
    // A stack overflow: the handler has a stack of its own, and the chain of
    // the library's frames up to the guard is followed whole.
    EXPECT_FALSE(runGuarded([&] { library.overflow(); }, fault));
    EXPECT_EQ(fault.code, FaultAccessViolation);

    bool innerFaulted = false;
    EXPECT_TRUE(runGuarded(
        [&] {
            Fault inner;
            innerFaulted = !runGuarded(faultInLibrary, nullptr, inner);
        },
        fault));
    EXPECT_TRUE(innerFaulted);

    EXPECT_THROW(runGuarded([] { throw std::runtime_error("x"); }, fault), std::runtime_error);
    // After an exception left a guard, a later fault is still caught.
    EXPECT_FALSE(runGuarded(faultInLibrary, nullptr, fault));
    // The program's own reading of foreign memory: a fault there fails the read.
    EXPECT_FALSE(runGuarded(crashHere, nullptr, fault, "memcpy", nullptr, GuardKind::Read));
    EXPECT_EQ(fault.code, FaultAccessViolation);
}

TEST(OsGuard, AFaultLeavesTheSignalMaskAsItWasWhenTheHandlerRanWithEverySignalBlocked)
{
    // A runtime in front of the guard (the thread sanitizer) runs the handler
    // with every signal blocked; the jump out must not keep that mask, or the
    // next fault (SIGSEGV blocked) ends the process.
    Fault fault;
    ASSERT_FALSE(runGuarded(faultInLibrary, nullptr, fault)); // installs the guard's handler
    struct sigaction guard {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &guard), 0);
    struct sigaction blocking = guard;
    sigfillset(&blocking.sa_mask);
    blocking.sa_flags &= ~SA_NODEFER;
    ASSERT_EQ(sigaction(SIGSEGV, &blocking, nullptr), 0);
    sigset_t usr1, before, after;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    pthread_sigmask(SIG_SETMASK, nullptr, &before);

    const bool first = runGuarded(faultInLibrary, nullptr, fault);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    const bool second = runGuarded(faultInLibrary, nullptr, fault);
    sigaction(SIGSEGV, &guard, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);

    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    for (int signal : {SIGSEGV, SIGBUS, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

TEST(OsModule, NamesTheModuleHoldingAnAddress)
{
    std::string error;
    void* libc = loadModule("libc.so.6", error);
    ASSERT_NE(libc, nullptr) << error;
    void* symbol = findSymbol(libc, "strlen");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(moduleNameOf(symbol).rfind("libc", 0), 0u);
    freeModule(libc);
    EXPECT_EQ(loadModule("/nonexistent/module.so", error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The code map is read without a lock (a fault handler reads it) while
// modules load and go on other threads: each read sees whole entries of the
// table of one moment, never one being filled (the thread checker judges
// the reads too: --tsan).
TEST(OsModule, TheCodeMapNamesAddressesRightWhileModulesLoadAndGo)
{
    const void* program = reinterpret_cast<const void*>(&loadModule);
    const void* library = reinterpret_cast<const void*>(&::strlen);
    const CodeMap::Owner programOwner = CodeMap::find(program), libraryOwner = CodeMap::find(library);
    ASSERT_EQ(programOwner.kind, CodeMap::Kind::Program);
    ASSERT_EQ(libraryOwner.kind, CodeMap::Kind::Runtime);
    std::atomic<bool> loading{true};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            do {
                const CodeMap::Owner a = CodeMap::find(program), b = CodeMap::find(library);
                if (a.kind != programOwner.kind || std::strcmp(a.name, programOwner.name) != 0 ||
                    b.kind != libraryOwner.kind || std::strcmp(b.name, libraryOwner.name) != 0)
                    wrong.fetch_add(1);
            } while (loading.load());
        });
    for (int i = 0; i < 100; ++i) {
        std::string error;
        void* module = loadModule(VELMORA_TEST_FAULT_LIBRARY, error);
        EXPECT_NE(module, nullptr) << error;
        if (!module)
            break;
        freeModule(module);
    }
    loading.store(false);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(OsModule, AModuleWithThreadLocalDataStaysMappedOnceFreed)
{
    // LuaJIT's library has thread-local data, Lua 5.1's has none.
    const struct {
        const char* name;
        bool staysMapped;
    } modules[] = {{"libluajit-5.1.so.2", true}, {"liblua5.1.so.0", false}};
    for (const auto& m : modules) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(::dlopen(m.name, RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
        std::string error;
        void* module = loadModule(m.name, error);
        ASSERT_NE(module, nullptr) << error;
        freeModule(module);
        void* still = ::dlopen(m.name, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still != nullptr, m.staysMapped);
        if (still)
            ::dlclose(still);
    }
}

namespace {
int threadNice()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}
} // namespace

// A thread takes its creator's nice value: those started after the main
// thread left the starting one still have it, as do the threads made by work
// run on the keeper; the keeper runs work given from itself in place, and
// what work throws reaches the caller.
TEST(OsThreadStart, ThreadsStartAtTheStartingPriorityWhateverTheirCallerTook)
{
    const int start = processStartingNice();
    ASSERT_EQ(threadNice(), start);
    keepStartingPriority();
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), start + 3), 0);
    ASSERT_EQ(threadNice(), start + 3);

    int started = -100, made = -100, nested = -100;
    startThread("a test thread", [&] { started = threadNice(); }).join();
    runAtStartingPriority([&] {
        std::thread([&] { made = threadNice(); }).join();
        runAtStartingPriority([&] { startThread("a test thread", [&] { nested = threadNice(); }).join(); });
    });
    EXPECT_EQ(started, start);
    EXPECT_EQ(made, start);
    EXPECT_EQ(nested, start);
    // A plain thread still inherits the caller's.
    int plain = -100;
    std::thread([&] { plain = threadNice(); }).join();
    EXPECT_EQ(plain, start + 3);
    EXPECT_THROW(runAtStartingPriority([] { throw std::runtime_error("from the keeper"); }), std::runtime_error);
}

// A thread start never waits behind the longer work run at the starting
// priority (a device made, the sound system's calls): a frame's thread,
// holding the project, starts threads (a script's watch, the row splitters).
TEST(OsThreadStart, AThreadStartsWhileOtherWorkAtTheStartingPriorityRuns)
{
    keepStartingPriority();
    std::atomic<bool> busy{false}, release{false}, started{false};
    std::thread work([&] {
        runAtStartingPriority([&] {
            busy = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!busy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread starter([&] {
        startThread("a test thread", [] {}).join();
        started = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!started && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(started) << "the thread's start waited for the work";
    release = true;
    work.join();
    starter.join();
}

namespace {

// The threads of this process, but the calling one, by name.
std::string otherThreads()
{
    std::string others;
    const std::string self = std::to_string(::syscall(SYS_gettid));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == self)
            continue;
        std::string name = TestKit::readFile(task.path().string() + "/comm");
        others += task.path().filename().string() + " " + name;
    }
    return others;
}

int threadsAtStart = 0;

// Registered before anything starts a thread, so run after every exit step
// the program registered since: what is left then outlived the exit.
void checkNoThreadLeft()
{
    const std::string left = otherThreads();
    const int count = int(std::count(left.begin(), left.end(), '\n'));
    if (count > threadsAtStart) {
        std::fprintf(stderr, "threads left at the exit:\n%s", left.c_str());
        std::fflush(stderr);
        ::_exit(3);
    }
}

// The process's own case: the keeper, a thread it made and waited for, the
// close of a large replaced file on a thread nobody waits for, then the exit.
[[noreturn]] void exitWithThreadsStarted()
{
    // A sanitizer's own thread, if any, started with the first thread: it is
    // there before.
    std::thread([] {}).join();
    const std::string before = otherThreads();
    threadsAtStart = int(std::count(before.begin(), before.end(), '\n'));
    std::atexit(checkNoThreadLeft);
    keepStartingPriority();
    startThread("a test thread", [] {}).join();
    const std::string path = TestKit::tempDir() + "/large.bin";
    {
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (made < 0 || ::ftruncate(made, off_t{32} << 20) != 0)
            ::_exit(4);
        ::close(made);
        File f;
        size_t done = 0;
        if (f.open(path, OpenMode::Replace) != 0 || f.write("small", 5, done) != 0 || f.close() != 0)
            ::_exit(5);
    }
    std::error_code error;
    std::filesystem::remove_all(TestKit::tempDir(), error);
    std::exit(0);
}

} // namespace

// Every thread the program starts ends, joined, before the process exits:
// none is left running (or still ending) while the exit handlers and a leak
// checker look at the process. The case runs in a process of its own.
TEST(OsThreadStart, EveryThreadStartedEndsJoinedBeforeTheExit)
{
    if (std::getenv("VELMORA_EXIT_CASE"))
        exitWithThreadsStarted();
    std::string output;
    const int status = TestKit::runCommand("VELMORA_EXIT_CASE=1 '" + TestKit::binDir() +
                                               "/platform_os_tests' --gtest_filter=OsThreadStart.EveryThreadStartedEndsJoinedBeforeTheExit 2>&1",
                                           &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("threads left"), std::string::npos) << output;
}

namespace {
// Resident memory of this process in MB (statm's second field).
long residentMegabytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (!f || std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    if (f)
        std::fclose(f);
    return resident * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

// Threads that each take and free pictures' worth of memory (three blocks
// of 24 MB, written, twice), as the render and load threads do; then
// the heap's free pages go back to the system as the program's release does.
// Ends the process with 0 when the memory came back within 40 MB.
[[noreturn]] void takePicturesOnThreadsAndGiveThemBack(bool atStart)
{
    if (atStart)
        Platform::Os::keepLargeBlocksApart();
    const long before = residentMegabytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int round = 0; round < 2; ++round) {
                std::vector<void*> blocks;
                for (int i = 0; i < 3; ++i) {
                    blocks.push_back(std::malloc(size_t(24) << 20));
                    std::memset(blocks.back(), 1, size_t(24) << 20);
                }
                for (void* b : blocks)
                    std::free(b);
            }
        });
    for (std::thread& t : threads)
        t.join();
    Platform::Os::returnHeapFreePages();
    const long after = residentMegabytes();
    std::fprintf(stderr, "resident %ld MB before, %ld MB after\n", before, after);
    std::_Exit(after - before <= 40 ? 0 : 1);
}
} // namespace

// The heap's arenas of other threads keep the free room at their top up to
// the threshold the heap raised to the largest block freed (up to 64 MB an
// arena), malloc_trim or not: four threads left 193 MB resident. Large blocks
// kept apart are mappings of their own, gone when freed.
TEST(OsHeap, LargeBlocksFreedOnAnyThreadGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // What is measured is the C library's heap: the sanitizer's allocator
    // takes its place, keeps freed blocks aside to catch their use, and gives
    // back what it pleases (305 MB resident after).
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap this test measures";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(takePicturesOnThreadsAndGiveThemBack(true), ::testing::ExitedWithCode(0), "resident");
}

// A read open is of a plain file and never waits: a pipe nobody writes, a
// device and a folder are refused (ENODEV) at once; a plain file reads.
TEST(OsFile, AReadOpensAPlainFileOnlyAndNeverWaits)
{
    const std::string pipe = TestKit::tempDir() + "/nobody_writes";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string plain = TestKit::tempDir() + "/plain.bin";
    TestKit::writeFile(plain, "bytes");
    for (const std::string& path : {pipe, std::string("/dev/zero"), TestKit::tempDir()}) {
        File file;
        EXPECT_EQ(file.open(path, OpenMode::Read), ENODEV) << path;
        EXPECT_FALSE(file.isOpen()) << path;
    }
    File file;
    ASSERT_EQ(file.open(plain, OpenMode::Read), 0);
    char buffer[8] = {};
    size_t done = 0;
    EXPECT_EQ(file.read(buffer, sizeof buffer, done), 0);
    EXPECT_EQ(std::string(buffer, done), "bytes");
}

// A journal line whose number no process has (past what a pid holds) is
// dropped; the start goes on and the lines of runs gone are swept.
TEST(OsFile, AJournalLineWhoseNumberOverflowsIsDropped)
{
    const std::string dir = TestKit::tempDir() + "/overflow_sweep";
    ASSERT_EQ(createFolders(dir), 0);
    // A process that is gone: a child that ended.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string left = dir + "/film.vmp2.tmp-" + std::to_string(gone) + "-1";
    TestKit::writeFile(left, "partial");
    const std::string journal = TestKit::tempDir() + "/overflow_journal";
    TestKit::writeFile(journal, "99999999999999999999 " + dir + "\n4294967296 " + dir + "\n0 " + dir + "\n" +
                                    std::to_string(gone) + " " + dir + "\n");
    int removed = -1;
    EXPECT_NO_THROW(removed = keepReplacementJournal(journal));
    EXPECT_EQ(removed, 1);
    EXPECT_NE(::access(left.c_str(), F_OK), 0);
    EXPECT_EQ(TestKit::readFile(journal), "");
}

namespace {

// A process that takes the file as its own and says so on the pipe; with
// leaveChild, it forks a child by a system call (no fork handler runs: the
// child keeps the hold's descriptor), says the child's number and ends.
pid_t takeOwnFile(const std::string& path, bool leaveChild, int out)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    Platform::Os::holdOwnFile(path);
    long said = long(::getpid());
    if (leaveChild) {
        said = ::syscall(SYS_fork);
        if (said == 0) {
            for (int i = 0; i < 600; ++i)
                ::usleep(100000);
            ::_exit(0);
        }
    }
    (void)!::write(out, &said, sizeof said);
    if (leaveChild)
        ::_exit(0);
    for (;;)
        ::pause();
}

} // namespace

// Another copy that has the project open is said at the open; a hold left
// only to a module's child of a copy that has ended is not another copy.
TEST(OsFile, AnOwnFileIsAnothersOnlyWhileTheCopyThatTookItRuns)
{
    const std::string path = TestKit::tempDir() + "/own.vmp2";
    TestKit::writeFile(path, "[project]\r\n");
    for (const bool leaveChild : {false, true}) {
        SCOPED_TRACE(leaveChild ? "the taker ended, its raw child lives" : "the taker runs");
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const pid_t taker = takeOwnFile(path, leaveChild, pipe[1]);
        ASSERT_GT(taker, 0);
        ::close(pipe[1]);
        long holder = 0;
        ASSERT_EQ(::read(pipe[0], &holder, sizeof holder), ssize_t(sizeof holder));
        ::close(pipe[0]);
        ASSERT_GT(holder, 0);
        if (leaveChild)
            ::waitpid(taker, nullptr, 0);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the hold is kept by the living process";
        ::close(fd);

        EXPECT_EQ(Platform::Os::holdOwnFile(path), !leaveChild);
        Platform::Os::releaseOwnFile();
        ::kill(pid_t(holder), SIGKILL);
        ::waitpid(pid_t(holder), nullptr, 0);
    }
}
