// The locks that say whether a run lives, as a forked child leaves them: a
// child forked through the C library holds no descriptor the program listed,
// however close to its open the fork came; a run whose child was forked by a
// system call (no handler runs in it) is read as gone once it ended, though
// the child keeps its lock of the file; a live run of an earlier build, which
// holds only that lock, is never read as gone.
#include "platform/os/lock_holders.h"
#include "platform/os/run_record.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace LockHolders = Platform::Os::LockHolders;
namespace RunRecord = Platform::Os::RunRecord;

// Whether this process has a descriptor of the file with that inode.
bool holds(ino_t inode)
{
    DIR* fds = ::opendir("/proc/self/fd");
    bool found = false;
    while (const dirent* entry = fds ? ::readdir(fds) : nullptr) {
        struct stat about {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        found = found || (::stat(link.c_str(), &about) == 0 && about.st_ino == inode);
    }
    if (fds)
        ::closedir(fds);
    return found;
}

// A run in a process of its own (this test program run again, so that its
// identity is its own): it makes its record in the folder, then as how says.
// "raw": forks by a system call a child that lives on (a minute at most) and
// ends. "earlier": leaves its record as a run of an earlier build would (no
// mark of the process lock, which it lets go by closing another descriptor of
// the file) and lives on until killed. Its process once it says it is ready.
pid_t startRun(const std::string& folder, const char* how, std::string& said)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::setenv("VELMORA_LOCK_RUN", how, 1);
        ::setenv("VELMORA_LOCK_FOLDER", folder.c_str(), 1);
        ::execl(exe, exe, "--gtest_filter=LockHolders.ARunForkedByASystemCallIsGoneWithItsProcess", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[256];
    for (ssize_t got; said.find("ready\n") == std::string::npos && (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(got));
    ::close(out[0]);
    return pid;
}

// The run's own part, in the process startRun made.
[[noreturn]] void runAs(const std::string& how, const std::string& folder)
{
    const RunRecord::Started started = RunRecord::start(folder);
    if (how == "raw") {
        const long child = ::syscall(SYS_fork);
        if (child == 0) {
            // Whoever reads the test's output sees its end.
            for (int fd = 0; fd < 3; ++fd)
                ::close(fd);
            for (int i = 0; i < 600; ++i)
                ::usleep(100000);
            ::_exit(0);
        }
        std::printf("child=%ld\n", child);
    } else {
        const int fd = ::open(started.path.c_str(), O_RDWR | O_CLOEXEC);
        const char none = 0;
        if (fd < 0 || ::pwrite(fd, &none, 1, 49) != 1)
            std::printf("FAILED: the record is not marked as an earlier build's\n");
        if (fd >= 0)
            ::close(fd);
    }
    std::printf("record=%s\nready\n", started.path.c_str());
    std::fflush(stdout);
    if (how == "raw")
        ::_exit(0);
    for (;;)
        ::pause();
}

std::string recordOf(const std::string& said)
{
    const size_t at = said.find("record=");
    return at == std::string::npos ? "" : said.substr(at + 7, said.find('\n', at) - at - 7);
}

} // namespace

// One thread opens, locks and closes a file through the list as fast as it
// can; another forks as fast as it can. No child ever finds a descriptor of
// the file among its own.
TEST(LockHolders, NoChildForkedThroughTheLibraryHoldsAListedDescriptor)
{
    const std::string path = TestKit::tempDir() + "/held";
    TestKit::writeFile(path, "held");
    struct stat about {};
    ASSERT_EQ(::stat(path.c_str(), &about), 0);
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done.load()) {
            int fd = -1;
            {
                LockHolders::Opening opening;
                fd = opening.keep(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            }
            ::flock(fd, LOCK_SH | LOCK_NB);
            LockHolders::close(fd);
        }
    });
    int held = 0, forks = 0;
    for (; forks < 300; ++forks) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(holds(about.st_ino) ? 1 : 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        held += WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }
    done = true;
    opener.join();
    EXPECT_EQ(held, 0) << "children of " << forks << " forks held the file";
}

// A run that forked a child by a system call and ended: the child keeps the
// record's lock of the file, and the run is read as gone all the same (its
// process lock, which no child has, is free), once. A live run of an
// earlier build, which holds only the lock of the file, is never read as
// gone; once it ends, it is.
TEST(LockHolders, ARunForkedByASystemCallIsGoneWithItsProcess)
{
    if (const char* how = std::getenv("VELMORA_LOCK_RUN"))
        runAs(how, std::getenv("VELMORA_LOCK_FOLDER"));
    const std::string folder = TestKit::tempDir() + "/runs";
    TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");

    std::string said;
    const pid_t raw = startRun(folder, "raw", said);
    ASSERT_GT(raw, 0);
    ::waitpid(raw, nullptr, 0);
    const std::string record = recordOf(said);
    ASSERT_FALSE(record.empty()) << said;
    const size_t told = said.find("child=");
    const pid_t child = told == std::string::npos ? 0 : pid_t(std::atol(said.c_str() + told + 6));
    ASSERT_GT(child, 0) << said;
    struct EndChild {
        pid_t pid;
        ~EndChild()
        {
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    } endChild{child};
    EXPECT_FALSE(TestKit::lockFree(record)) << "the child keeps the record's lock of the file";
    std::vector<RunRecord::Ended> gone = RunRecord::collect({folder});
    ASSERT_EQ(gone.size(), 1u) << "the run is gone, its child lives";
    EXPECT_EQ(gone[0].pid, long(raw));
    EXPECT_TRUE(RunRecord::collect({folder}).empty()) << "read once, while this start holds it";
    RunRecord::release(gone[0].identity);

    said.clear();
    const pid_t earlier = startRun(folder, "earlier", said);
    ASSERT_GT(earlier, 0);
    EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
    EXPECT_TRUE(RunRecord::collect({folder}).empty()) << "a live run of an earlier build";
    ::kill(earlier, SIGKILL);
    ::waitpid(earlier, nullptr, 0);
    gone = RunRecord::collect({folder});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].pid, long(earlier));
    RunRecord::release(gone[0].identity);
}
