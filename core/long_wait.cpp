/*
 * Keeps one process-wide hook in an atomic pointer, null until set, so threads can read it while
 * another replaces it.
 */
#include "core/long_wait.h"

#include <atomic>

namespace System::LongWait {

namespace {
std::atomic<Hook> installed{nullptr};
} // namespace

void setHook(Hook hook)
{
    installed.store(hook, std::memory_order_release);
}

Hook hook()
{
    return installed.load(std::memory_order_acquire);
}

} // namespace System::LongWait
