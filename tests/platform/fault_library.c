/*
 * A library for the tests of the crash guard and the fatal fault road, built
 * beside them: faults in its own code, an abort() and a double free called
 * from its code, a call back into the caller's code, a thread that faults in
 * its code later, and a fault in its constructor while it loads when
 * VELMORA_TEST_FAULT_IN_LOAD is set in the environment. Further: calls that
 * return leaving their return addresses below the caller's stack, a thread
 * that overflows its stack, the ends of the process, a child forked that
 * ends before any exec, writes into freed blocks, and the fault signals set
 * back to their default or blocked before a fault.
 */
#define _GNU_SOURCE
#include "tests/support/faults.h"

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static volatile int calls;

/* The faults are the point: the undefined-behaviour checker must not stop them first. */
EXPORT __attribute__((noinline)) void faultInLibrary(void)
{
    faultHere();
    ++calls;
}

EXPORT __attribute__((noinline, no_sanitize("undefined"))) int divideInLibrary(int divisor)
{
    volatile int dividend = 7;
    const int quotient = dividend / divisor;
    ++calls;
    return quotient;
}

EXPORT __attribute__((noinline)) void abortInLibrary(void)
{
    abort();
}

EXPORT __attribute__((noinline)) void freeTwiceInLibrary(void)
{
    char* volatile block = malloc(48);
    free(block);
    free(block);
    ++calls;
}

EXPORT __attribute__((noinline)) void callBack(void (*function)(void))
{
    function();
    ++calls;
}

static int faultAfterMs;
static void (*lateEnd)(void);

static void* endLater(void* unused)
{
    (void)unused;
    const struct timespec pause = {faultAfterMs / 1000, (long)(faultAfterMs % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    lateEnd();
    return NULL;
}

static void startEndingThread(int ms, void (*end)(void))
{
    faultAfterMs = ms;
    lateEnd = end;
    pthread_t thread;
    if (pthread_create(&thread, NULL, endLater, NULL) == 0)
        pthread_detach(thread);
}

/* Starts a thread that faults in this library's code after ms. */
EXPORT void startFaultingThread(int ms)
{
    startEndingThread(ms, faultInLibrary);
}

/* Returns after depth nested calls of its own: their return addresses stay
 * on the stack below the caller's. */
EXPORT __attribute__((noinline)) int recurseInLibrary(int depth)
{
    return returnFromNested(depth);
}

/* Recurses without end in this library's code. */
EXPORT void overflowInLibrary(void)
{
    recurseWithoutEnd(0);
}

/* Starts a thread that recurses without end in this library's code after ms. */
EXPORT void startOverflowingThread(int ms)
{
    startEndingThread(ms, overflowInLibrary);
}

/* Ends the process: 0 exit(), 1 _exit(), 2 _Exit(), 3 quick_exit(). */
EXPORT void endProcess(int how, int status)
{
    if (how == 0)
        exit(status);
    if (how == 1)
        _exit(status);
    if (how == 2)
        _Exit(status);
    quick_exit(status);
}

/* Forks a child that, before any exec, ends: 0 exit(1), 1 _exit(1), 2 a
 * fault; returns the child's wait status. */
EXPORT int forkChildThatEnds(int how)
{
    const pid_t child = fork();
    if (child == 0) {
        if (how == 0)
            exit(1);
        if (how == 1)
            _exit(1);
        faultHere();
        _exit(2);
    }
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    return status;
}

/* Writes into a block it freed (writeIntoFreedBlock). */
EXPORT __attribute__((noinline)) void writeAfterFree(void)
{
    writeIntoFreedBlock();
    ++calls;
}

/* The fault signals' action set back to the default, or SIGSEGV blocked on
 * this thread, through the C library or by a system call of its own (how:
 * 0 signal(), 1 pthread_sigmask(), 2 rt_sigaction, 3 rt_sigprocmask; the C
 * library's other names and its BSD interface: 4 ssignal(), 5
 * __sigaction(), 6 __sysv_signal(), 7 sigvec(), 8 sigblock(), 9
 * sigsetmask(), 10 setcontext(), 11 swapcontext(), 12 sigprocmask()). */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
EXPORT void unguardFaults(int how)
{
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    struct sigaction standard;
    memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    struct sigvec vector = {SIG_DFL, 0, 0};
    switch (how) {
    case 0: signal(SIGSEGV, SIG_DFL); break;
    case 1: pthread_sigmask(SIG_BLOCK, &segv, NULL); break;
    case 2: defaultSegvBySystemCall(); break;
    case 3: blockBySystemCall(1ull << (SIGSEGV - 1)); break;
    case 4: ssignal(SIGSEGV, SIG_DFL); break;
    case 5: __sigaction(SIGSEGV, &standard, NULL); break;
    case 6: __sysv_signal(SIGSEGV, SIG_DFL); break;
    case 7: sigvec(SIGSEGV, &vector, NULL); break;
    case 8: sigblock(1 << (SIGSEGV - 1)); break;
    case 9: sigsetmask(1 << (SIGSEGV - 1)); break;
    case 10: switchToBlockedContext(0); break;
    case 11: switchToBlockedContext(1); break;
    case 12: sigprocmask(SIG_BLOCK, &segv, NULL); break;
    }
}
#pragma GCC diagnostic pop

__attribute__((constructor)) static void loaded(void)
{
    if (getenv("VELMORA_TEST_FAULT_IN_LOAD"))
        faultInLibrary();
}
