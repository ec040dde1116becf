/*
 * What a plug-in module or a library of the tests does to the process,
 * shared by the test module (tests/io) and the fault library
 * (tests/platform). Each function is compiled into the object that includes
 * this, so the code that runs is that object's own.
 */
#pragma once
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#define FAULTS_HELPER static __attribute__((unused, noinline))

/* A write through a null pointer; the undefined-behaviour checker must not stop it first. */
FAULTS_HELPER __attribute__((no_sanitize("undefined"))) void faultHere(void)
{
    int* volatile nothing = NULL;
    *(volatile int*)nothing = 1;
}

static volatile int faultsEndless = 1;

/* Recurses without end: the stack overflows. Large frames: a few thousand
 * calls fill a thread's stack (a thread checker records the calls of a
 * stack, up to 65535 of them). */
FAULTS_HELPER int recurseWithoutEnd(int depth)
{
    volatile char frame[1024];
    frame[0] = (char)depth;
    return faultsEndless ? recurseWithoutEnd(depth + 1) + frame[0] : 0;
}

/* Returns after depth nested calls: their return addresses stay on the stack below the caller's. */
FAULTS_HELPER int returnFromNested(int depth)
{
    volatile int here = depth;
    if (depth > 0)
        here += returnFromNested(depth - 1);
    return here;
}

/* Frees two small blocks and writes into the one freed last, where the C
 * library's allocator keeps the link to the next free block (stored mixed
 * with its own address): the next two allocations of that size on this
 * thread find the damage. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
FAULTS_HELPER void writeIntoFreedBlock(void)
{
    /* Hidden from the compiler, which may drop a block it sees unused, or a
     * write into a freed one. */
    uint64_t* first = malloc(24);
    __asm__ volatile("" : "+r"(first) : : "memory");
    uint64_t* second = malloc(24);
    __asm__ volatile("" : "+r"(second) : : "memory");
    free(first);
    free(second);
    __asm__ volatile("" : "+r"(second) : : "memory");
    *(volatile uint64_t*)second = ((uintptr_t)second >> 12) ^ 0x4141414141414141ull;
}
#pragma GCC diagnostic pop

/* Blocks the signals of the mask (bit n - 1 for signal n) on this thread by a
 * system call of its own, which no function of the C library sees. */
FAULTS_HELPER void blockBySystemCall(uint64_t mask)
{
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, NULL, 8);
}

/* Sets SIGSEGV's action back to the default by a system call of its own. */
FAULTS_HELPER void defaultSegvBySystemCall(void)
{
    struct {
        void* handler;
        unsigned long flags;
        void* restorer;
        uint64_t mask;
    } action = {SIG_DFL, 0, NULL, 0};
    syscall(SYS_rt_sigaction, SIGSEGV, &action, NULL, 8);
}

/* The C library has them, its headers do not declare them (any more). */
int __sigaction(int signal, const struct sigaction* action, struct sigaction* old);
struct sigvec {
    void (*sv_handler)(int);
    int sv_mask;
    int sv_flags;
};
int sigvec(int signal, const struct sigvec* vector, struct sigvec* old);
__asm__(".symver sigvec,sigvec@GLIBC_2.2.5");

/* Switches to a context whose mask blocks SIGSEGV (by setcontext, or by
 * swapcontext), which goes on here. */
FAULTS_HELPER void switchToBlockedContext(int swap)
{
    static ucontext_t blocked, left;
    static volatile int switched;
    switched = 0;
    getcontext(&blocked);
    if (!switched) {
        switched = 1;
        sigaddset(&blocked.uc_sigmask, SIGSEGV);
        if (swap)
            swapcontext(&left, &blocked);
        else
            setcontext(&blocked);
    }
}
