#include "core/process.h"

#include "core/failure.h"
#include "core/setting_service.h"
#include "platform/os/process.h"

#include <cerrno>

namespace System::Process {

int ReadThreadPriority(const char* key)
{
    try {
        Setting::SettingService* settings = Setting::SettingService::Get();
        // A lookup that never adds the key: worker threads read this concurrently.
        // 0 is the process's starting priority: the main thread keeps it, and a
        // worker goes back to it from what it inherited from its creator.
        return settings ? settings->system.file.getSection("Config").findValue(key).toInt(0) : 0;
    } catch (const std::exception&) {
        // The report has logged its ERROR line; the thread keeps its priority.
        return 0;
    }
}

void ApplyThreadPriority(int priority)
{
    try {
        if (int error = Platform::Os::setCurrentThreadPriority(priority)) {
            errno = error;
            throw makeLastErrorException("setpriority", "System::Process::SetThreadPriority");
        }
    } catch (const std::exception&) {
        // The report has logged its ERROR line; the thread keeps its priority.
    }
}

void SetThreadPriority(const char* key)
{
    if (Setting::SettingService::Get())
        ApplyThreadPriority(ReadThreadPriority(key));
}

} // namespace System::Process
