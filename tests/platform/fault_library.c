/*
 * A library for the tests of the crash guard and the fatal fault road, built
 * beside them: faults in its own code, an abort() and a double free called
 * from its code, a call back into the caller's code, a thread that faults in
 * its code later, and a fault in its constructor while it loads when
 * VELMORA_TEST_FAULT_IN_LOAD is set in the environment.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

static volatile int calls;

/* The faults are the point: the undefined-behaviour checker must not stop them first. */
EXPORT __attribute__((noinline, no_sanitize("undefined"))) void faultInLibrary(void)
{
    volatile int* volatile nothing = NULL;
    *nothing = 1;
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

static void* faultLater(void* unused)
{
    (void)unused;
    const struct timespec pause = {faultAfterMs / 1000, (long)(faultAfterMs % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    faultInLibrary();
    return NULL;
}

/* Starts a thread that faults in this library's code after ms. */
EXPORT void startFaultingThread(int ms)
{
    faultAfterMs = ms;
    pthread_t thread;
    if (pthread_create(&thread, NULL, faultLater, NULL) == 0)
        pthread_detach(thread);
}

__attribute__((constructor)) static void loaded(void)
{
    if (getenv("VELMORA_TEST_FAULT_IN_LOAD"))
        faultInLibrary();
}
