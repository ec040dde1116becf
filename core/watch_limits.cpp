/*
 * Holds the five limits a user may set, each in its own atomic that starts at its default. load()
 * reads the ini into local integers and passes them through the setters, which bring out-of-range
 * values into line, so the getters can return what is stored without checking it.
 */
#include "core/watch_limits.h"

#include "core/config.h"
#include "core/ini_file.h"

#include <atomic>

namespace System::WatchLimits {

namespace {
std::atomic<int> runTimeMs{DefaultRunTimeLimitMs};
std::atomic<int> runElapsedMs{DefaultRunElapsedLimitMs};
// Widened to 64 bits before the shift, since 2048 MB would already overflow an int; the default
// 1024 becomes 1073741824 bytes.
std::atomic<int64_t> memoryBytes{int64_t(DefaultMemoryLimitMb) << 20};
std::atomic<int64_t> callTimeMs{DefaultCallTimeLimitMs};
std::atomic<int64_t> projectWaitMs{DefaultProjectWaitLimitMs};
} // namespace

void load()
{
    // With no ini the limits keep the values they have.
    if (!Config::iniFile)
        return;
    int runTime = DefaultRunTimeLimitMs, runElapsed = DefaultRunElapsedLimitMs, memory = DefaultMemoryLimitMb, callTime = DefaultCallTimeLimitMs;
    Config::Section script("Script");
    Config::Int runTimeValue(script, "RunTimeLimit", &runTime, DefaultRunTimeLimitMs);
    Config::Int runElapsedValue(script, "RunElapsedLimit", &runElapsed, DefaultRunElapsedLimitMs);
    Config::Int memoryValue(script, "MemoryLimit", &memory, DefaultMemoryLimitMb);
    script.load(*Config::iniFile);
    Config::Section plugin("Plugin");
    Config::Int callTimeValue(plugin, "CallTimeLimit", &callTime, DefaultCallTimeLimitMs);
    plugin.load(*Config::iniFile);
    int projectWait = DefaultProjectWaitLimitMs;
    Config::Section editSection("Edit");
    Config::Int projectWaitValue(editSection, "ProjectWaitLimit", &projectWait, DefaultProjectWaitLimitMs);
    editSection.load(*Config::iniFile);
    setProjectWaitLimitMs(projectWait);
    setRunTimeLimitMs(runTime);
    setRunElapsedLimitMs(runElapsed);
    setMemoryLimitMb(memory);
    setCallTimeLimitMs(callTime > 0 ? callTime : DefaultCallTimeLimitMs);
}

int runTimeLimitMs()
{
    // Relaxed order is enough because each limit stands alone; a reader during load() may see one
    // limit new and another still old.
    return runTimeMs.load(std::memory_order_relaxed);
}

int runElapsedLimitMs()
{
    return runElapsedMs.load(std::memory_order_relaxed);
}

int64_t memoryLimitBytes()
{
    return memoryBytes.load(std::memory_order_relaxed);
}

int64_t callTimeLimitMs()
{
    return callTimeMs.load(std::memory_order_relaxed);
}

int64_t projectWaitLimitMs()
{
    return projectWaitMs.load(std::memory_order_relaxed);
}

void setRunTimeLimitMs(int ms)
{
    // 0 means no limit, and a negative value is taken as that too.
    runTimeMs.store(ms < 0 ? 0 : ms, std::memory_order_relaxed);
}

void setRunElapsedLimitMs(int ms)
{
    runElapsedMs.store(ms < 0 ? 0 : ms, std::memory_order_relaxed);
}

void setMemoryLimitMb(int mb)
{
    memoryBytes.store(mb <= 0 ? 0 : int64_t(mb) << 20, std::memory_order_relaxed);
}

void setCallTimeLimitMs(int64_t ms)
{
    // This limit can't be switched off: 0 or less brings back the default, 10000 ms.
    callTimeMs.store(ms > 0 ? ms : DefaultCallTimeLimitMs, std::memory_order_relaxed);
}

void setProjectWaitLimitMs(int64_t ms)
{
    // Here too 0 or less gives the default, 60000 ms.
    projectWaitMs.store(ms > 0 ? ms : DefaultProjectWaitLimitMs, std::memory_order_relaxed);
}

} // namespace System::WatchLimits
