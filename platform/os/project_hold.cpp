/*
 * Counts, for each thread, how deeply it holds the project, and records waits begun while that
 * count is above zero. Mark, enter and leave move the count and Off sets it aside, while waitPoint
 * and NamedWait combine it with a process-wide switch. Names of broken waits gather in one
 * mutex-guarded list until takeHeldWaits empties it.
 */
#include "platform/os/project_hold.h"

#include "platform/os/rule_records.h"

#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace Platform::Os::ProjectHold {

namespace {
// A count, not a flag: two nested marks go 0, 1, 2, 1, 0, so the inner one's end does not release
// the thread.
thread_local int depth = 0;

std::mutex heldWaitsMutex;
std::vector<std::string>& heldWaits()
{
    static std::vector<std::string> waits;
    return waits;
}
} // namespace

bool mayWait()
{
    return depth == 0;
}

bool heldHere()
{
    return depth > 0;
}

void enter()
{
    ++depth;
}

void leave()
{
    if (depth > 0)
        --depth;
}

Mark::Mark()
{
    enter();
}

Mark::~Mark()
{
    leave();
}

Off::Off() : depth_(depth)
{
    depth = 0;
}

Off::~Off()
{
    depth = depth_;
}

namespace {
// -1: not decided yet (the environment decides), else 0 or 1.
std::atomic<int> checks{-1};
} // namespace

bool checking()
{
    int on = checks.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* value = std::getenv("VELMORA_CHECK_RULES");
        int fromEnvironment = value && *value && *value != '0' ? 1 : 0;
        // Succeeds only while the value is still -1, so a checkWaits call made meanwhile wins; the
        // reload picks up whichever value stands.
        checks.compare_exchange_strong(on, fromEnvironment);
        on = checks.load(std::memory_order_relaxed);
    }
    return on == 1;
}

void checkWaits(bool on)
{
    checks.store(on ? 1 : 0, std::memory_order_relaxed);
}

namespace {
// NamedWaits alive on this thread that reported their wait.
thread_local int reportedNamedWaits = 0;
} // namespace

void waitPoint(const char* name)
{
    if (depth == 0 || reportedNamedWaits > 0 || !checking())
        return;
    {
        // The lock ends with this block, before the slower output below.
        std::lock_guard lock(heldWaitsMutex);
        heldWaits().emplace_back(name);
    }
    std::fprintf(stderr, "velmora2: wait with the project held: %s\n", name);
    RuleRecords::append(std::string("wait with the project held: ") + name);
}

std::vector<std::string> takeHeldWaits()
{
    std::lock_guard lock(heldWaitsMutex);
    std::vector<std::string> waits;
    waits.swap(heldWaits());
    return waits;
}

NamedWait::NamedWait(const char* name, bool mayBlock) : reported_(mayBlock && depth > 0 && checking())
{
    if (!reported_)
        return;
    // Must come before the increment, which would silence this report too.
    waitPoint(name);
    ++reportedNamedWaits;
}

NamedWait::~NamedWait()
{
    if (reported_)
        --reportedNamedWaits;
}

} // namespace Platform::Os::ProjectHold
