/*
 * Records the name of each hook reported as empty, once and in order of first report, in a list
 * both functions reach under one mutex.
 */
#include "core/wiring.h"

#include "core/log.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <cstdio>

namespace System::Wiring {

namespace {
Platform::Os::Mutex missedMutex{"the hooks not wired (System::Wiring)"};
std::vector<std::string>& missedHooks()
{
    static std::vector<std::string> hooks;
    return hooks;
}
} // namespace

void missing(const char* hook)
{
    {
        std::lock_guard lock(missedMutex);
        auto& hooks = missedHooks();
        // Compares the text, not the pointer, so equal names from different places count as one.
        if (std::find(hooks.begin(), hooks.end(), hook) != hooks.end())
            return;
        hooks.emplace_back(hook);
    }
    // Reached only for a new name, with the lock already released.
    Log::error("System::Wiring", "%s is not installed: the program's start-up installs it", hook);
    std::fprintf(stderr, "velmora2: %s is not installed: the program's start-up installs it\n", hook);
}

std::vector<std::string> missed()
{
    std::lock_guard lock(missedMutex);
    return missedHooks();
}

} // namespace System::Wiring
