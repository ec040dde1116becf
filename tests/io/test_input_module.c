/*
 * A small input module for the tests, written against the plug-in header alone.
 * Its "media files" are text files of key=value words that say what to report:
 *
 *   video=1 width=64 height=48 bits=24 compression=0 frames=10 rate=30 scale=1
 *   audio=1 tag=1 channels=2 audio_bits=16 sample_rate=8000 samples=20000
 *   video_tracks=0 audio_tracks=2 time=1 info=0 crash=read_video
 *
 * Frames are filled with byte (frame + offset) & 255; sample i of the sound is
 * (i & 0x7FFF) as 16-bit PCM. Every call is written to a log the tests read
 * through TestModuleCalls. "crash=read_video" (and open, close) fault inside
 * that call; "crash=write_nothing" leaves the frame buffer as it is;
 * "crash=abort", "crash=exit" and "crash=hang" call abort(), exit(0) or
 * never return in the open; "crash=open_wait" waits in the open (10 s at
 * most) until TestModuleReleaseOpen runs. The faults a module's bugs bring:
 * "crash=double_free" frees a block twice in the open, "crash=overrun"
 * writes past a block and frees it there; "crash=thread" opens, and a thread
 * it starts faults in the module's code once the file "<media file>.go"
 * exists (after 30 s at most). With VELMORA_TEST_MODULE_LOAD=fault in the
 * environment the module faults in its constructor, with =exit it calls
 * exit(3) there.
 *
 * What a module may do to the process in its open: "crash=_exit", "_Exit"
 * and "quick_exit" end it with status 0, "daemon" calls daemon(1, 1), "exec" replaces it with true(1); "thread_overflow" and "thread_exit"
 * start a thread that, once "<media file>.go" exists, recurses without end
 * or calls exit(0); "thread_blocked" starts one that blocks every signal
 * and faults once told to go, "thread_raw_blocked" one that blocks them by
 * a system call of its own; "thread_raw_default" one that sets SIGSEGV back
 * to its default by a system call and faults once told to go; "fork_exit", "fork__exit" and "fork_fault" fork a helper
 * whose exec fails and which then calls exit(1), _exit(1) or faults, and the
 * open fails; "fork_lives" forks one that execs nothing and lives on after the
 * program, and the open fails; "fork_raw_lives" the same by a system call of
 * its own (no fork handler runs in it); "fork_storm" starts (once) a thread
 * that forks without end (see forkWithoutEnd), and opens; "default_fault" sets SIGSEGV back to its default and faults,
 * "block_fault" blocks SIGSEGV and faults; "raw_block" blocks SIGSEGV, and
 * "raw_default" sets it back to its default, by a system call of its own and
 * the file's info_get faults;
 * "raw_default_thread" sets SIGSEGV back to its default by a system call and
 * starts a thread that faults once "<media file>.go" exists;
 * "use_after_free" writes into a block it freed, where the C library keeps
 * its free list, and returns (the damage is found later); "deep" returns
 * from calls nested 20,000 deep, whose return addresses stay below the
 * caller's stack. "throw_int" and "throw_error" let a C++ exception (an
 * int, a std::runtime_error) leave the open. "sigset_fault", "sighold_fault",
 * "sysv_fault" and "bsd_fault" set SIGSEGV back to its default (or block it)
 * through sigset, sighold, sysv_signal or bsd_signal and fault in the open.
 * "own_handler" probes memory in its open under a SIGSEGV handler of its own
 * that jumps back out of the fault (and opens the file); with
 * "own_handler_returns" that handler returns without handling the fault.
 * "sigignore_fault" and "siginterrupt_fault" ignore SIGSEGV through
 * sigignore, or change its flags through siginterrupt, and fault in the open;
 * "altstack_overflow" turns the signal stack off (sigaltstack SS_DISABLE) and
 * recurses without end in the open. "timer_thread" opens, and starts a timer
 * whose SIGEV_THREAD callback (on a thread the C library starts) faults
 * once told to go. "dlclose_self" opens, and has the C library's timer
 * thread dlclose the module twice (its own handle and the program's) soon
 * after; the program calls it again later.
 * The C library's other names for those calls, and its BSD interface:
 * "ssignal_fault", "sigaction_alias_fault" (__sigaction), "sysv_alias_fault"
 * (__sysv_signal) and "sigvec_fault" set SIGSEGV back to its default,
 * "sigblock_fault", "sigsetmask_fault", "sigprocmask_fault", "setcontext_fault"
 * and "swapcontext_fault" block it (the last two by switching to a context
 * whose mask blocks it), "sigstack_fault" gives the signal stack a small
 * block of its own (sigstack), each then faulting in the open. A module's own handler: "own_handler_libc" probes, under
 * its handler, an address the C library's memcpy and strlen read for it;
 * "own_handler_mends" writes into a page it made read-only, whose handler
 * makes the page writable again and returns (a collector's write barrier);
 * "own_handler_raw" sets its handler by a system call of its own in the
 * open and probes in the file's info_get. Faults raised inside the process
 * by a thread of the module once told to go: "thread_kills" (kill of the
 * process), "thread_tgkills_main" (tgkill of the main thread),
 * "thread_queues" (sigqueue), each SIGSEGV, "thread_kills_again" (a kill
 * every 2 ms for 2 s); "thread_cancels_main" cancels
 * the program's main thread. "aio_overflow" and "mq_overflow" recurse without
 * end, once told to go, in the callback of an asynchronous read or of a
 * message queue's notice, on a thread the C library starts.
 */
#define _GNU_SOURCE
#include "io/plugin/plugin_abi.h"
#include "tests/support/faults.h"

#include <aio.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef struct File {
    int video, width, height, bits, compression, frames, rate, scale;
    int audio, tag, channels, audio_bits, sample_rate, samples;
    int video_tracks, audio_tracks, time, info;
    char crash[32];
    PLUGIN_BITMAP_HEADER bitmap;
    PLUGIN_WAVE_FORMAT wave;
} File;

static char calls[8192];

/* "crash=wait": read_video waits (10 s at most) until time_to_frame has run. */
static pthread_mutex_t waitMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t waitChanged = PTHREAD_COND_INITIALIZER;
static int entered, released;
static int openEntered, openReleased;
/* The thread of the open that waits. */
static volatile int openThread;

static void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char* format, ...)
{
    size_t used = strlen(calls);
    va_list args;
    va_start(args, format);
    vsnprintf(calls + used, sizeof calls - used, format, args);
    va_end(args);
}

/* Says it entered, then waits (10 s at most) until released; records which. */
static void waitUntilReleased(int* enteredFlag, const int* releasedFlag, const char* releasedText,
                              const char* timeoutText)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 10;
    pthread_mutex_lock(&waitMutex);
    *enteredFlag = 1;
    pthread_cond_broadcast(&waitChanged);
    while (!*releasedFlag && pthread_cond_timedwait(&waitChanged, &waitMutex, &until) == 0) {
    }
    record("%s", *releasedFlag ? releasedText : timeoutText);
    pthread_mutex_unlock(&waitMutex);
}

/* The C library has it, its header declares it only for older standards. */
__sighandler_t bsd_signal(int signal, __sighandler_t handler);

/* tests/io/test_module_throw.cpp */
void testModuleThrow(int how);

/* A probe of the module's own: its handler jumps back out of the fault, or
   (probeReturns) returns without handling it. */
static sigjmp_buf probeJump;
static int probeReturns;
static void probeHandler(int signal)
{
    if (!probeReturns)
        siglongjmp(probeJump, 1);
}

static void probe(int returns)
{
    struct sigaction own, before;
    memset(&own, 0, sizeof own);
    own.sa_handler = probeHandler;
    sigemptyset(&own.sa_mask);
    own.sa_flags = SA_NODEFER;
    probeReturns = returns;
    sigaction(SIGSEGV, &own, &before);
    if (sigsetjmp(probeJump, 1) == 0)
        faultHere();
    else
        record("probed;");
    sigaction(SIGSEGV, &before, NULL);
}

static void crash(void)
{
    faultHere();
}

/* Under its own handler, the C library reads an address the module probes
 * (a page it cannot read): the handler jumps back out of memcpy and strlen. */
static void probeThroughTheLibrary(void)
{
    struct sigaction own, before;
    memset(&own, 0, sizeof own);
    own.sa_handler = probeHandler;
    sigemptyset(&own.sa_mask);
    own.sa_flags = SA_NODEFER;
    probeReturns = 0;
    sigaction(SIGSEGV, &own, &before);
    const long page = sysconf(_SC_PAGESIZE);
    char* closed = mmap(NULL, (size_t)page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    /* Called through the C library, not expanded in place by the compiler. */
    void* (*volatile copyBytes)(void*, const void*, size_t) = memcpy;
    size_t (*volatile lengthOf)(const char*) = strlen;
    static char copy[64];
    volatile int probes = 0;
    if (sigsetjmp(probeJump, 1) == 0)
        copyBytes(copy, closed, sizeof copy);
    else
        ++probes;
    if (sigsetjmp(probeJump, 1) == 0)
        record("%zu;", lengthOf(closed));
    else
        ++probes;
    if (probes == 2)
        record("probed;");
    munmap(closed, (size_t)page);
    sigaction(SIGSEGV, &before, NULL);
}

/* A collector's write barrier: a page made read-only, whose handler makes
 * it writable again and returns, so that the write is made again. */
static char* barrierPage;
static volatile int barrierHits;
static void mendPage(int signal, siginfo_t* info, void* context)
{
    (void)signal;
    (void)context;
    const long page = sysconf(_SC_PAGESIZE);
    if ((char*)info->si_addr >= barrierPage && (char*)info->si_addr < barrierPage + page) {
        mprotect(barrierPage, (size_t)page, PROT_READ | PROT_WRITE);
        ++barrierHits;
    }
}

static void writeThroughABarrier(void)
{
    struct sigaction own, before;
    memset(&own, 0, sizeof own);
    own.sa_sigaction = mendPage;
    sigemptyset(&own.sa_mask);
    own.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &own, &before);
    const long page = sysconf(_SC_PAGESIZE);
    barrierPage = mmap(NULL, (size_t)page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ((volatile char*)barrierPage)[8] = 42;
    if (barrierHits == 1 && barrierPage[8] == 42)
        record("mended;");
    munmap(barrierPage, (size_t)page);
    sigaction(SIGSEGV, &before, NULL);
}

/* The module's handler set by a system call of its own (the kernel's form
 * of the action), jumping back out of the fault. */
static void handlerBySystemCall(void)
{
    struct {
        void* handler;
        unsigned long flags;
        void* restorer;
        uint64_t mask;
    } action = {(void*)probeHandler, SA_NODEFER, NULL, 0};
    probeReturns = 0;
    syscall(SYS_rt_sigaction, SIGSEGV, &action, NULL, 8);
}

static void probeItsOwn(void)
{
    if (sigsetjmp(probeJump, 1) == 0)
        faultHere();
    else
        record("probed;");
}

/* A signal stack of a few bytes, given through the BSD interface. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static void smallSignalStack(void)
{
    static char small[512];
    struct sigstack stack = {small + sizeof small, 0};
    /* Bound as the module binds any function; named, the linker warns of it. */
    int (*setStack)(struct sigstack*, struct sigstack*) = (int (*)(struct sigstack*, struct sigstack*))dlsym(RTLD_DEFAULT, "sigstack");
    if (setStack)
        setStack(&stack, NULL);
}

static void blockSegvTheBsdWay(int setMask)
{
    const int segv = 1 << (SIGSEGV - 1);
    if (setMask)
        sigsetmask(segv);
    else
        sigblock(segv);
}
#pragma GCC diagnostic pop

/* Each leaves the call after the fault, so that the free that fails is never a tail call. */
__attribute__((noinline)) static void freeTwice(void)
{
    char* volatile block = malloc(64);
    free(block);
    free(block);
    record("freed twice;");
}

__attribute__((noinline)) static void writePastBlock(void)
{
    /* Written byte by byte through a volatile pointer: a write the free
     * makes dead would not be made at all. */
    volatile char* block = malloc(2000);
    for (size_t i = 0; i < 2000 + 64; ++i)
        block[i] = 'A';
    free((void*)block);
    record("wrote past;");
}

static char goPath[4200];

static void waitForGo(void)
{
    const struct timespec step = {0, 50 * 1000 * 1000};
    for (int i = 0; i < 600 && access(goPath, F_OK) != 0; ++i)
        nanosleep(&step, NULL);
}

static void* faultLater(void* unused)
{
    (void)unused;
    waitForGo();
    crash();
    return NULL;
}

static void* overflowLater(void* unused)
{
    (void)unused;
    waitForGo();
    recurseWithoutEnd(0);
    return NULL;
}

/* Blocks every signal on its thread, then faults once told to go. */
static void* faultBlockedLater(void* unused)
{
    (void)unused;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    waitForGo();
    crash();
    return NULL;
}

/* Blocks every signal on its thread by a system call of its own, then
 * faults once told to go: the kernel ends the process, no handler runs. */
static void* faultRawBlockedLater(void* unused)
{
    (void)unused;
    blockBySystemCall(~0ull);
    waitForGo();
    crash();
    return NULL;
}

/* Sets SIGSEGV back to its default by a system call of its own on its
 * thread, outside any call of the program, then faults once told to go. */
static void* defaultThenFaultLater(void* unused)
{
    (void)unused;
    defaultSegvBySystemCall();
    waitForGo();
    crash();
    return NULL;
}

static void* exitLater(void* unused)
{
    (void)unused;
    waitForGo();
    exit(0);
}

/* The program's main thread, as the module was loaded on it. */
static pthread_t mainThread;
static int mainThreadKnown;

/* Once told to go, SIGSEGV raised inside the process by this thread: how
 * 0 kill of the process, 1 tgkill of the main thread, 2 sigqueue; 3
 * cancels the main thread; 4 kills the process every 2 ms for 2 s. */
static void* raiseLater(void* how)
{
    waitForGo();
    const intptr_t way = (intptr_t)how;
    if (way == 0)
        kill(getpid(), SIGSEGV);
    else if (way == 1)
        tgkill(getpid(), getpid(), SIGSEGV);
    else if (way == 2)
        sigqueue(getpid(), SIGSEGV, (union sigval){0});
    else if (way == 4) {
        const struct timespec step = {0, 2 * 1000 * 1000};
        for (int i = 0; i < 1000; ++i) {
            kill(getpid(), SIGSEGV);
            nanosleep(&step, NULL);
        }
    } else if (mainThreadKnown)
        pthread_cancel(mainThread);
    record("raised;");
    sleep(30);
    return NULL;
}

/* On a thread the C library starts for an event: once told to go, a stack overflow. */
static void overflowWhenTold(union sigval unused)
{
    (void)unused;
    waitForGo();
    recurseWithoutEnd(0);
}

/* An asynchronous read whose end runs overflowWhenTold. */
static void readAsynchronously(const char* path)
{
    static char bytes[16];
    static struct aiocb request;
    memset(&request, 0, sizeof request);
    request.aio_fildes = open(path, O_RDONLY | O_CLOEXEC);
    request.aio_buf = bytes;
    request.aio_nbytes = sizeof bytes;
    request.aio_sigevent.sigev_notify = SIGEV_THREAD;
    request.aio_sigevent.sigev_notify_function = overflowWhenTold;
    if (request.aio_fildes < 0 || aio_read(&request) != 0)
        record("aio failed;");
}

/* A message queue's notice of a message, which runs overflowWhenTold. */
static void noticeAMessage(void)
{
    char name[64];
    snprintf(name, sizeof name, "/velmora-test-%d", (int)getpid());
    struct mq_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.mq_maxmsg = 1;
    attributes.mq_msgsize = 8;
    const mqd_t queue = mq_open(name, O_CREAT | O_RDWR | O_CLOEXEC, 0600, &attributes);
    mq_unlink(name);
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = overflowWhenTold;
    if (queue == (mqd_t)-1 || mq_notify(queue, &event) != 0 || mq_send(queue, "notice", 7, 0) != 0)
        record("mq failed;");
}

/* A helper that execs nothing and lives on (two minutes at most) after the
 * program, as a module's worker process would: it keeps all it inherited but
 * the pipes (so that whoever reads the program's output sees its end), and its
 * process id is appended to "<media file>.child", one a line. */
static void forkLivingHelper(int raw)
{
    const pid_t child = raw ? (pid_t)syscall(SYS_fork) : fork();
    if (child == 0) {
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat about;
            if (fstat(fd, &about) == 0 && S_ISFIFO(about.st_mode))
                close(fd);
        }
        const struct timespec step = {0, 100 * 1000 * 1000};
        for (int i = 0; i < 1200; ++i)
            nanosleep(&step, NULL);
        _exit(0);
    }
    char path[4200], line[32];
    snprintf(path, sizeof path, "%.*s.child", (int)(strlen(goPath) - 3), goPath);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const int n = snprintf(line, sizeof line, "%d\n", (int)child);
        if (write(fd, line, (size_t)n) != n)
            record("child not told;");
        close(fd);
    }
    record("helper lives;");
}

/* A helper whose exec fails (it is not installed), then ends as how says. */
static void forkHelper(const char* how)
{
    if (!strcmp(how, "lives") || !strcmp(how, "raw_lives")) {
        forkLivingHelper(!strcmp(how, "raw_lives"));
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        char* const arguments[] = {"velmora-missing-helper", NULL};
        execvp(arguments[0], arguments);
        if (!strcmp(how, "exit"))
            exit(1);
        if (!strcmp(how, "_exit"))
            _exit(1);
        crash();
        _exit(2);
    }
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    record("helper(%d);", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

/* Each expiry of the timer, on a thread the C library starts: a fault once told to go. */
static void faultOnTimer(union sigval unused)
{
    (void)unused;
    if (access(goPath, F_OK) == 0)
        crash();
}

/* Calls notify(value) on the C library's timer thread after ms, then
 * every ms when repeat: no code of the module is on that thread. */
static void startTimer(void (*notify)(union sigval), void* value, int ms, int repeat)
{
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = notify;
    event.sigev_value.sival_ptr = value;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        record("timer failed;");
        return;
    }
    struct itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_nsec = (long)ms * 1000000;
    if (repeat)
        when.it_interval = when.it_value;
    timer_settime(timer, 0, &when, NULL);
}

/* The module lets go of itself twice: the reference it takes here and the
 * program's, soon after the open has returned. */
static void closeItselfLater(void)
{
    Dl_info info;
    if (!dladdr((void*)closeItselfLater, &info) || !info.dli_fname)
        return;
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!self)
        return;
    /* dlclose itself is the callback (a pointer passes as the value does):
     * no code of the module is on the timer's thread when it is unmapped. */
    void (*closeModule)(union sigval) = (void (*)(union sigval))(void (*)(void))dlclose;
    startTimer(closeModule, self, 100, 0);
    startTimer(closeModule, self, 200, 0);
    record("closes itself;");
}

/* Whether this process holds a descriptor of a file of the program's run
 * that is still there: its record (".run-"), the text it keeps ready
 * (".ready-", also while written as ".ready-<identity>.new"), a project
 * (".vmp2"). */
static int holdsARunsFile(void)
{
    DIR* fds = opendir("/proc/self/fd");
    int holds = 0;
    for (struct dirent* entry; fds && !holds && (entry = readdir(fds));) {
        char link[300], target[4200];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        const char* name = strrchr(target, '/');
        name = name ? name + 1 : target;
        holds = !strstr(target, " (deleted)") &&
                (!strncmp(name, ".run-", 5) || !strncmp(name, ".ready-", 7) || strstr(name, ".vmp2"));
    }
    if (fds)
        closedir(fds);
    return holds;
}

/* A module's pool of workers forked without an exec, one after another as
 * fast as the program forks, while the program works: each child looks at
 * what it inherited. One that holds a file of the program's run hands it to
 * a process of its own (forked by a system call: it keeps whatever the child
 * kept), which lives on while that file is still there (two minutes at most),
 * its process id appended to "<media file>.child"; the others end at once. */
static void* forkWithoutEnd(void* unused)
{
    (void)unused;
    char told[4200];
    snprintf(told, sizeof told, "%.*s.child", (int)(strlen(goPath) - 3), goPath);
    for (;;) {
        const pid_t child = fork();
        if (child == 0) {
            if (!holdsARunsFile() || syscall(SYS_fork) != 0)
                _exit(0);
            /* The pipes go, so that whoever reads the program's output sees its end. */
            for (int fd = 0; fd < 1024; ++fd) {
                struct stat about;
                if (fstat(fd, &about) == 0 && S_ISFIFO(about.st_mode))
                    close(fd);
            }
            const int fd = open(told, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            char line[32];
            const int n = snprintf(line, sizeof line, "%d\n", (int)syscall(SYS_getpid));
            if (fd >= 0) {
                if (write(fd, line, (size_t)n) != n)
                    record("child not told;");
                close(fd);
            }
            const struct timespec step = {0, 100 * 1000 * 1000};
            for (int i = 0; i < 1200 && holdsARunsFile(); ++i)
                nanosleep(&step, NULL);
            _exit(0);
        }
        if (child > 0)
            waitpid(child, NULL, 0);
    }
    return NULL;
}

static void startThreadWith(void* (*body)(void*), void* argument)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, body, argument) == 0)
        pthread_detach(thread);
}

static void startThread(void* (*body)(void*))
{
    startThreadWith(body, NULL);
}

__attribute__((constructor)) static void loaded(void)
{
    if (gettid() == getpid()) {
        mainThread = pthread_self();
        mainThreadKnown = 1;
    }
    const char* how = getenv("VELMORA_TEST_MODULE_LOAD");
    if (how && !strcmp(how, "fault"))
        crash();
    if (how && !strcmp(how, "exit"))
        exit(3);
}

static INPUT_HANDLE open_file(const char16_t* path)
{
    char narrow[4096];
    size_t n = 0;
    while (path[n] && n + 1 < sizeof narrow) {
        narrow[n] = (char)path[n];
        ++n;
    }
    narrow[n] = 0;
    record("open;");
    FILE* text = fopen(narrow, "r");
    if (!text)
        return NULL;
    File* f = calloc(1, sizeof(File));
    f->info = 1;
    f->rate = 30;
    f->scale = 1;
    f->audio_tracks = 1;
    f->video_tracks = 1;
    char word[64];
    while (fscanf(text, "%63s", word) == 1) {
        char* eq = strchr(word, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char* value = eq + 1;
        int v = atoi(value);
        if (!strcmp(word, "crash"))
            snprintf(f->crash, sizeof f->crash, "%s", value);
#define KEY(name) else if (!strcmp(word, #name)) f->name = v;
        KEY(video) KEY(width) KEY(height) KEY(bits) KEY(compression) KEY(frames) KEY(rate) KEY(scale)
        KEY(audio) KEY(tag) KEY(channels) KEY(audio_bits) KEY(sample_rate) KEY(samples)
        KEY(video_tracks) KEY(audio_tracks) KEY(time) KEY(info)
#undef KEY
    }
    fclose(text);
    if (!strcmp(f->crash, "open"))
        crash();
    if (!strcmp(f->crash, "double_free"))
        freeTwice();
    if (!strcmp(f->crash, "overrun"))
        writePastBlock();
    snprintf(goPath, sizeof goPath, "%s.go", narrow);
    if (!strcmp(f->crash, "thread"))
        startThread(faultLater);
    if (!strcmp(f->crash, "thread_overflow"))
        startThread(overflowLater);
    if (!strcmp(f->crash, "thread_exit"))
        startThread(exitLater);
    if (!strcmp(f->crash, "thread_blocked"))
        startThread(faultBlockedLater);
    if (!strcmp(f->crash, "thread_raw_blocked"))
        startThread(faultRawBlockedLater);
    if (!strcmp(f->crash, "thread_raw_default"))
        startThread(defaultThenFaultLater);
    if (!strcmp(f->crash, "raw_default_thread")) {
        defaultSegvBySystemCall();
        startThread(faultLater);
    }
    if (!strcmp(f->crash, "own_handler"))
        probe(0);
    if (!strcmp(f->crash, "own_handler_returns"))
        probe(1);
    if (!strcmp(f->crash, "own_handler_libc"))
        probeThroughTheLibrary();
    if (!strcmp(f->crash, "own_handler_mends"))
        writeThroughABarrier();
    if (!strcmp(f->crash, "own_handler_raw"))
        handlerBySystemCall();
    {
        static const char* const raised[] = {"thread_kills", "thread_tgkills_main", "thread_queues", "thread_cancels_main",
                                             "thread_kills_again"};
        for (intptr_t way = 0; way < 5; ++way)
            if (!strcmp(f->crash, raised[way]))
                startThreadWith(raiseLater, (void*)way);
    }
    if (!strcmp(f->crash, "aio_overflow"))
        readAsynchronously(narrow);
    if (!strcmp(f->crash, "mq_overflow"))
        noticeAMessage();
    /* The other names and the BSD interface, then a fault in the same open. */
    {
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        struct sigvec vector = {SIG_DFL, 0, 0};
        sigset_t blockSegv;
        sigemptyset(&blockSegv);
        sigaddset(&blockSegv, SIGSEGV);
        int unguarded = 1;
        if (!strcmp(f->crash, "ssignal_fault"))
            ssignal(SIGSEGV, SIG_DFL);
        else if (!strcmp(f->crash, "sigaction_alias_fault"))
            __sigaction(SIGSEGV, &standard, NULL);
        else if (!strcmp(f->crash, "sysv_alias_fault"))
            __sysv_signal(SIGSEGV, SIG_DFL);
        else if (!strcmp(f->crash, "sigvec_fault"))
            sigvec(SIGSEGV, &vector, NULL);
        else if (!strcmp(f->crash, "sigblock_fault"))
            blockSegvTheBsdWay(0);
        else if (!strcmp(f->crash, "sigsetmask_fault"))
            blockSegvTheBsdWay(1);
        else if (!strcmp(f->crash, "sigstack_fault"))
            smallSignalStack();
        else if (!strcmp(f->crash, "sigprocmask_fault"))
            sigprocmask(SIG_BLOCK, &blockSegv, NULL);
        else if (!strcmp(f->crash, "setcontext_fault"))
            switchToBlockedContext(0);
        else if (!strcmp(f->crash, "swapcontext_fault"))
            switchToBlockedContext(1);
        else
            unguarded = 0;
        if (unguarded) {
            free(f);
            crash();
        }
    }
    /* The C library's other ways to take a fault signal from the guard, then a fault. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!strcmp(f->crash, "sigset_fault"))
        sigset(SIGSEGV, SIG_DFL);
    if (!strcmp(f->crash, "sighold_fault"))
        sighold(SIGSEGV);
    if (!strcmp(f->crash, "sysv_fault"))
        sysv_signal(SIGSEGV, SIG_DFL);
    if (!strcmp(f->crash, "bsd_fault"))
        bsd_signal(SIGSEGV, SIG_DFL);
    if (!strcmp(f->crash, "sigignore_fault"))
        sigignore(SIGSEGV);
    if (!strcmp(f->crash, "siginterrupt_fault"))
        siginterrupt(SIGSEGV, 1);
#pragma GCC diagnostic pop
    if (!strcmp(f->crash, "sigset_fault") || !strcmp(f->crash, "sighold_fault") || !strcmp(f->crash, "sysv_fault") ||
        !strcmp(f->crash, "bsd_fault") || !strcmp(f->crash, "sigignore_fault") ||
        !strcmp(f->crash, "siginterrupt_fault")) {
        free(f);
        crash();
    }
    if (!strcmp(f->crash, "altstack_overflow")) {
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, NULL);
        free(f);
        recurseWithoutEnd(0);
    }
    if (!strcmp(f->crash, "timer_thread"))
        startTimer(faultOnTimer, NULL, 50, 1);
    if (!strcmp(f->crash, "dlclose_self"))
        closeItselfLater();
    if (!strcmp(f->crash, "default_fault")) {
        signal(SIGSEGV, SIG_DFL);
        crash();
    }
    if (!strcmp(f->crash, "block_fault")) {
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        pthread_sigmask(SIG_BLOCK, &segv, NULL);
        crash();
    }
    if (!strcmp(f->crash, "raw_block"))
        blockBySystemCall(1ull << (SIGSEGV - 1));
    if (!strcmp(f->crash, "raw_default"))
        defaultSegvBySystemCall();
    if (!strcmp(f->crash, "use_after_free"))
        writeIntoFreedBlock();
    if (!strcmp(f->crash, "deep"))
        returnFromNested(20000);
    if (!strcmp(f->crash, "fork_storm")) {
        static int storming = 0;
        if (!__atomic_exchange_n(&storming, 1, __ATOMIC_SEQ_CST))
            startThread(forkWithoutEnd);
    }
    if (!strncmp(f->crash, "fork_", 5) && strcmp(f->crash, "fork_storm")) {
        forkHelper(f->crash + 5);
        free(f);
        return NULL;
    }
    if (!strcmp(f->crash, "open_wait")) {
        openThread = gettid();
        waitUntilReleased(&openEntered, &openReleased, "open released;", "open timeout;");
    }
    /* A C++ exception leaves the open: "throw_int" throws an int, "throw_error" a std::runtime_error. */
    if (!strncmp(f->crash, "throw_", 6)) {
        const int how = strcmp(f->crash, "throw_int") ? 1 : 0;
        free(f);
        testModuleThrow(how);
    }
    /* The module gives up the process in its open, or never returns from it. */
    const int ends = !strcmp(f->crash, "abort") ? 1 : !strcmp(f->crash, "exit") ? 2 : !strcmp(f->crash, "hang") ? 3 : 0;
    if (ends) {
        free(f);
        if (ends == 1)
            abort();
        if (ends == 2)
            exit(0);
        for (;;)
            sleep(1);
    }
    if (!strcmp(f->crash, "daemon")) {
        free(f);
        if (daemon(1, 1) != 0)
            record("daemon failed;");
        return NULL;
    }
    if (!strcmp(f->crash, "_exit"))
        _exit(0);
    if (!strcmp(f->crash, "_Exit"))
        _Exit(0);
    if (!strcmp(f->crash, "quick_exit"))
        quick_exit(0);
    if (!strcmp(f->crash, "exec")) {
        char* const arguments[] = {"true", NULL};
        execv("/bin/true", arguments);
    }
    return f;
}

static bool close_file(INPUT_HANDLE handle)
{
    File* f = handle;
    record("close;");
    const bool faults = !strcmp(f->crash, "close");
    free(f);
    /* The handle is released before the fault, so the fault is all it leaves. */
    if (faults)
        crash();
    return true;
}

static bool info_get(INPUT_HANDLE handle, INPUT_INFO* info)
{
    File* f = handle;
    record("info_get;");
    if (!strcmp(f->crash, "raw_block") || !strcmp(f->crash, "raw_default"))
        crash();
    if (!strcmp(f->crash, "own_handler_raw"))
        probeItsOwn();
    if (!f->info)
        return false;
    info->flag = (f->video ? INPUT_INFO_FLAG_VIDEO : 0) | (f->audio ? INPUT_INFO_FLAG_AUDIO : 0) |
                 (f->time ? INPUT_INFO_FLAG_TIME_TO_FRAME : 0);
    info->rate = f->rate;
    info->scale = f->scale;
    info->frame_count = f->frames;
    f->bitmap.size = 40;
    f->bitmap.width = f->width;
    f->bitmap.height = f->height;
    f->bitmap.planes = 1;
    f->bitmap.bit_count = (uint16_t)f->bits;
    f->bitmap.compression = (uint32_t)f->compression;
    info->video_format = &f->bitmap;
    info->audio_sample_count = f->samples;
    f->wave.format_tag = (uint16_t)f->tag;
    f->wave.channels = (uint16_t)f->channels;
    f->wave.samples_per_second = (uint32_t)f->sample_rate;
    f->wave.bits_per_sample = (uint16_t)f->audio_bits;
    f->wave.block_align = (uint16_t)(f->channels * f->audio_bits / 8);
    info->audio_format = &f->wave;
    return true;
}

static int read_video(INPUT_HANDLE handle, int frame, void* buffer)
{
    File* f = handle;
    record("read_video(%d);", frame);
    if (!strcmp(f->crash, "read_video"))
        crash();
    if (!strcmp(f->crash, "write_nothing"))
        return 0;
    if (!strcmp(f->crash, "wait"))
        waitUntilReleased(&entered, &released, "released;", "timeout;");
    const size_t row = (size_t)((f->width * f->bits / 8 + 3) & ~3);
    unsigned char* bytes = buffer;
    for (size_t i = 0; i < row * (size_t)f->height; ++i)
        bytes[i] = (unsigned char)(frame + i);
    return 1;
}

static int read_audio(INPUT_HANDLE handle, int start, int length, void* buffer)
{
    File* f = handle;
    record("read_audio(%d,%d);", start, length);
    int16_t* samples = buffer;
    for (int i = 0; i < length && start + i < f->samples; ++i)
        for (int c = 0; c < f->channels; ++c)
            samples[i * f->channels + c] = (int16_t)((start + i) & 0x7FFF);
    return length;
}

static int set_track(INPUT_HANDLE handle, int type, int index)
{
    File* f = handle;
    int count = type == INPUT_TRACK_VIDEO ? f->video_tracks : f->audio_tracks;
    int answer = index < 0 ? count : index;
    record("set_track(%d,%d);", type, index);
    return answer;
}

static int time_to_frame(INPUT_HANDLE handle, double seconds)
{
    record("time_to_frame;");
    pthread_mutex_lock(&waitMutex);
    released = 1;
    pthread_cond_broadcast(&waitChanged);
    pthread_mutex_unlock(&waitMutex);
    return (int)(seconds * 1000) + 7;
}

static int configured;
static bool config(void* owner, void* module)
{
    record("config(%d);", owner == NULL);
    ++configured;
    return true;
}

static INPUT_PLUGIN_TABLE table = {
    INPUT_PLUGIN_FLAG_VIDEO | INPUT_PLUGIN_FLAG_AUDIO | INPUT_PLUGIN_FLAG_TRACKS,
    u"Test Input",
    u"TestFile (*.tst)\0*.tst;*.tsu\0",
    u"test module 1.0",
    open_file,
    close_file,
    info_get,
    read_video,
    read_audio,
    config,
    set_track,
    time_to_frame,
};

#ifndef TEST_MODULE_WITHOUT_TABLE
__attribute__((visibility("default"))) INPUT_PLUGIN_TABLE* GetInputPluginTable(void)
{
    const char* how = getenv("VELMORA_TEST_MODULE_LOAD");
    return how && !strcmp(how, "no table") ? NULL : &table;
}
#endif

/* For the tests: the table's flag and whether it has a settings dialog, set
 * before the program loads the module; and the call log. */
__attribute__((visibility("default"))) void TestModuleSetup(int flag, int withConfig)
{
    table.flag = flag;
    table.func_config = withConfig ? config : NULL;
}

__attribute__((visibility("default"))) const char* TestModuleCalls(void)
{
    return calls;
}

__attribute__((visibility("default"))) void TestModuleReset(void)
{
    calls[0] = 0;
}

/* Returns once a read_video of "crash=wait" is waiting. */
__attribute__((visibility("default"))) void TestModuleWaitEntered(void)
{
    pthread_mutex_lock(&waitMutex);
    while (!entered)
        pthread_cond_wait(&waitChanged, &waitMutex);
    pthread_mutex_unlock(&waitMutex);
}

/* Returns once an open of "crash=open_wait" is waiting. */
__attribute__((visibility("default"))) void TestModuleOpenEntered(void)
{
    pthread_mutex_lock(&waitMutex);
    while (!openEntered)
        pthread_cond_wait(&waitChanged, &waitMutex);
    pthread_mutex_unlock(&waitMutex);
}

/* The thread whose open waits (after TestModuleOpenEntered). */
__attribute__((visibility("default"))) int TestModuleOpenThread(void)
{
    return openThread;
}

__attribute__((visibility("default"))) void TestModuleReleaseOpen(void)
{
    pthread_mutex_lock(&waitMutex);
    openReleased = 1;
    pthread_cond_broadcast(&waitChanged);
    pthread_mutex_unlock(&waitMutex);
}
