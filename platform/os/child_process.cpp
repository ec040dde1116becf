#include "platform/os/child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;
// The C library's own entry of clone. The thread checker's clone takes every
// child for a fork's and runs its after-fork step in the child, which here
// shares the parent's memory: the parent would then count itself a child of
// a fork of many threads and refuse to start another.
extern "C" int __clone(int (*)(void*), void*, int, void*, ...);

namespace Platform::Os {

namespace {

// The groups of the children alive, for killChildren; 0 marks a free entry.
constexpr int ChildMax = 256;
std::atomic<int> children[ChildMax];

void noteChild(int pid)
{
    // A group whose processes all ended frees its entry (its number may be
    // given to another process later).
    for (std::atomic<int>& entry : children) {
        int held = entry.load();
        if (held > 0 && ::kill(-held, 0) != 0 && errno == ESRCH)
            entry.compare_exchange_strong(held, 0);
    }
    for (std::atomic<int>& entry : children) {
        int free = 0;
        if (entry.compare_exchange_strong(free, pid))
            return;
    }
}

void forgetChild(int pid)
{
    for (std::atomic<int>& entry : children) {
        int held = pid;
        if (entry.compare_exchange_strong(held, 0))
            return;
    }
}

// The signal action as the kernel takes it.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

struct ChildSetUp {
    const char* command;
    int stdinFd, stdoutFd;
    int parent;
    sigset_t mask; // the mask of the thread before all signals were blocked
};

// The child, before it runs the shell. It shares the memory of the thread
// that made it, which waits meanwhile: only system calls, no library state,
// nothing the sanitizers watch.
__attribute__((no_sanitize("address", "thread", "undefined"))) int childMain(void* data)
{
    const auto& setUp = *static_cast<const ChildSetUp*>(data);
    // The program's handlers are not the shell's: every caught signal (and
    // SIGPIPE, which the program may ignore) goes back to its default before
    // the mask is opened.
    for (long signal = 1; signal < 65; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        KernelAction old {};
        if (::syscall(SYS_rt_sigaction, signal, nullptr, &old, sizeof(unsigned long)) != 0)
            continue;
        if (old.handler == SIG_DFL || (old.handler == SIG_IGN && signal != SIGPIPE))
            continue;
        KernelAction fallback {};
        fallback.handler = SIG_DFL;
        ::syscall(SYS_rt_sigaction, signal, &fallback, nullptr, sizeof(unsigned long));
    }
    // Ends when the thread that made it ends (with the process at the latest).
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::syscall(SYS_getppid) != setUp.parent)
        ::syscall(SYS_exit_group, 127);
    ::syscall(SYS_setpgid, 0, 0);
    for (const auto& [from, to] : {std::pair{setUp.stdinFd, 0}, std::pair{setUp.stdoutFd, 1}}) {
        if (from < 0)
            continue;
        // A descriptor that already is the one keeps its close-on-exec: it is cleared.
        if (from == to ? ::syscall(SYS_fcntl, to, F_SETFD, 0) < 0 : ::syscall(SYS_dup3, from, to, 0) < 0)
            ::syscall(SYS_exit_group, 127);
    }
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &setUp.mask, nullptr, sizeof(unsigned long));
    const char* const arguments[] = {"sh", "-c", setUp.command, nullptr};
    ::syscall(SYS_execve, "/bin/sh", arguments, environ);
    ::syscall(SYS_exit_group, 127);
    return 127;
}

} // namespace

int startShellCommand(const char* command, int stdinFd, int stdoutFd)
{
    if (!command) {
        errno = EINVAL;
        return -1;
    }
    constexpr size_t StackSize = 64 * 1024;
    void* stack = ::mmap(nullptr, StackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;
    ChildSetUp setUp{command, stdinFd, stdoutFd, static_cast<int>(::getpid()), {}};
    // No handler of the program may run in the child while it shares the
    // memory: every signal is held until it has its own program.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &setUp.mask);
    const int pid = __clone(childMain, static_cast<char*>(stack) + StackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setUp);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &setUp.mask, nullptr);
    ::munmap(stack, StackSize);
    if (pid < 0) {
        errno = error;
        return -1;
    }
    noteChild(pid);
    return pid;
}

int waitChild(int pid, const std::function<bool()>& stop)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    int result = -1;
    int error = 0;
    for (int pause = 1;;) {
        const int done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result = status;
            break;
        }
        if (done < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        if (stop()) {
            endChild(pid);
            error = EINTR;
            break;
        }
        // wait rule: a script's command, part of its run: stop is asked every 50 ms, and an edit that
        // waits stops the run (script/engine_imports.cpp, waitForCommand).
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            ::poll(&ended, 1, 50);
        } else {
            // No descriptor for the child: a short sleep, longer as it goes on.
            ::usleep(static_cast<useconds_t>(pause) * 1000);
            pause = pause < 50 ? pause * 2 : 50;
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    // What the command left running in its group (a command put in the
    // background) stays known, to end with the program.
    if (::kill(-pid, 0) != 0)
        forgetChild(pid);
    errno = error;
    return result;
}

void endChild(int pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    // wait rule: the child was just killed: its end is a moment's.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forgetChild(pid);
}

void killChildren()
{
    for (std::atomic<int>& entry : children) {
        const int pid = entry.load();
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
}

} // namespace Platform::Os
