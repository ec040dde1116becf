/*
 * A library that faults, for the tests of the crash guard on the real
 * program: loaded before the graphics library and the C library
 * (LD_PRELOAD), it passes each call the program makes to the functions below
 * on to them, until a thread asks for the environment variable
 * VELMORA_TEST_LIBRARY_FAULT (a script does, with os.getenv; a test module
 * does, with getenv): that thread's next call into this library faults in
 * its own code. It stands for a graphics driver reached by drawing, and for
 * the C library reached by the program's log.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

extern char** environ;

static __thread int armed;

/* The environment, read as the C library reads it, but for the name that arms this thread. */
EXPORT char* getenv(const char* name)
{
    if (!name)
        return NULL;
    if (strcmp(name, "VELMORA_TEST_LIBRARY_FAULT") == 0) {
        armed = 1;
        return NULL;
    }
    const size_t length = strlen(name);
    for (char** entry = environ; entry && *entry; ++entry)
        if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return NULL;
}

static __attribute__((noinline, no_sanitize("undefined"))) void faultIfArmed(void)
{
    if (!armed)
        return;
    volatile int* volatile nothing = NULL;
    *nothing = 1;
}

typedef int32_t Result;

#define PASS(name, params, args, returns)                                                                  \
    EXPORT returns name params                                                                             \
    {                                                                                                      \
        faultIfArmed();                                                                                    \
        static returns(*real) params;                                                                      \
        if (!real)                                                                                         \
            real = (returns(*) params)dlsym(RTLD_NEXT, #name);                                             \
        return real args;                                                                                  \
    }

PASS(vkQueueSubmit, (void* queue, uint32_t count, const void* submits, uint64_t fence), (queue, count, submits, fence),
     Result)
PASS(vkWaitForFences, (void* device, uint32_t count, const uint64_t* fences, uint32_t all, uint64_t timeout),
     (device, count, fences, all, timeout), Result)
PASS(vkMapMemory, (void* device, uint64_t memory, uint64_t offset, uint64_t size, uint32_t flags, void** data),
     (device, memory, offset, size, flags, data), Result)
PASS(vkEndCommandBuffer, (void* buffer), (buffer), Result)

/* The C library's formatting, which the program's log calls. */
EXPORT int vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    faultIfArmed();
    static int (*real)(char*, size_t, const char*, va_list);
    if (!real)
        real = (int (*)(char*, size_t, const char*, va_list))dlsym(RTLD_NEXT, "vsnprintf");
    return real(buffer, size, format, args);
}

/* The same where the program was built with the C library's checks of sizes. */
EXPORT int __vsnprintf_chk(char* buffer, size_t size, int flag, size_t room, const char* format, va_list args)
{
    faultIfArmed();
    static int (*real)(char*, size_t, int, size_t, const char*, va_list);
    if (!real)
        real = (int (*)(char*, size_t, int, size_t, const char*, va_list))dlsym(RTLD_NEXT, "__vsnprintf_chk");
    return real(buffer, size, flag, room, format, args);
}
