// What the crash guard costs where nothing faults: a guarded call (a
// script's, which names no module, and a plug-in module's, after which the
// thread's signal mask and the fault handlers are put back) beside a plain
// call; and a thread's start (with its stack for the fault handler, and the
// walk of its maker's frames while a plug-in module is loaded) beside the C
// library's own thread start, in the same run.
#include "platform/os/guard.h"
#include "platform/os/module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <pthread.h>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

volatile int sink = 0;
[[gnu::noinline]] void work(void*)
{
    sink = sink + 1;
}

// The median over rounds of the nanoseconds per call of f (count calls a round).
template <class F>
double nanosecondsPerCall(int count, F&& f)
{
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            f();
        rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

void* nothing(void*)
{
    return nullptr;
}

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

double threadStartMicroseconds(Create create)
{
    return nanosecondsPerCall(200, [create] {
               pthread_t thread;
               if (create(&thread, nullptr, nothing, nullptr) == 0)
                   pthread_join(thread, nullptr);
           }) / 1000;
}

} // namespace

int main()
{
    using namespace Platform::Os;
    installFaultHandlers();
    const wchar_t* owner = L"bench module";
    Fault fault;
    const double plain = nanosecondsPerCall(200000, [] { work(nullptr); });
    const double script = nanosecondsPerCall(200000, [&] { runGuarded(work, nullptr, fault, "lua.pcall", nullptr); });
    const double module = nanosecondsPerCall(200000, [&] { runGuarded(work, nullptr, fault, "table.func_read_video", owner); });
    std::printf("guarded call, ns: plain %.1f, guarded (no module named) %.1f, into a module %.1f (%.1fx the guarded)\n", plain,
                script, module, module / script);

    const auto library = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    threadStartMicroseconds(library); // the first threads' stacks are mapped anew
    const double bare = threadStartMicroseconds(library);
    const double started = threadStartMicroseconds(pthread_create);
    // A plug-in module loaded: each start walks its maker's frames to find a module among them.
    std::string error;
    void* loaded = loadModule("libz.so.1", error, ModuleRole::Plugin);
    const double walked = threadStartMicroseconds(pthread_create);
    std::printf("thread start and join, us: the C library's %.1f, the program's %.1f (%.2fx), with a plug-in loaded %.1f "
                "(%.2fx)\n",
                bare, started, started / bare, walked, walked / bare);
    freeModule(loaded);
    return loaded ? 0 : 1;
}
