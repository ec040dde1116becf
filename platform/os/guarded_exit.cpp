#include "platform/os/guarded_exit.h"
#include "platform/os/code_map.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace Platform::Os {

namespace {
std::atomic<GuardedExitHandler> exitHandler{nullptr};
}

void setGuardedExitHandler(GuardedExitHandler handler)
{
    exitHandler.store(handler, std::memory_order_release);
}

GuardedExitHandler guardedExitHandler()
{
    return exitHandler.load(std::memory_order_acquire);
}

} // namespace Platform::Os

// A module that calls exit() inside a guarded call would end the process with
// no word: the handler is told first. The program's own definition is the one
// every module binds to.
extern "C" void exit(int status) noexcept
{
    using namespace Platform::Os;
    if (GuardFrames::Frame* frame = GuardFrames::current()) {
        // The module is asked about at the next start.
        recordEndingModule(frame->owner, "exit");
        if (GuardedExitHandler handler = guardedExitHandler())
            handler(frame->call, frame->owner, status);
        ::_exit(status);
    }
    // A plug-in module that ends the process from its constructor, while it loads.
    if (CodeMap::Owner loading; CodeMap::loadingHere(loading) && loading.kind == CodeMap::Kind::Plugin) {
        FatalEnd end;
        end.status = status;
        end.stack = __builtin_frame_address(0);
        takeFatalRoad(end);
        ::_exit(status);
    }
    static auto libraryExit = reinterpret_cast<void (*)(int)>(::dlsym(RTLD_NEXT, "exit"));
    libraryExit(status);
    ::_exit(status);
}
