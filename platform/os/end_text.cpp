#include "platform/os/end_text.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os::EndText {

namespace {
// Seconds east of UTC when a setting or the backup text was last kept.
std::atomic<long> localOffset{0};
} // namespace

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void pauseMs(int ms)
{
    // wait rule: a pause of the fault's road and of the ready text's store (platform/os/ready_text.cpp),
    // each of whose callers says why it may pause there.
    timespec pause{0, ms * 1000L * 1000L};
    ::nanosleep(&pause, nullptr);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void readLocalOffset()
{
    const time_t now = ::time(nullptr);
    tm local {};
    if (::localtime_r(&now, &local))
        localOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

Stamp now()
{
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return stampAt(clock);
}

Stamp stampAt(const timespec& clock)
{
    const long long seconds = clock.tv_sec + localOffset.load(std::memory_order_relaxed);
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    Stamp stamp {};
    stamp.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    stamp.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    stamp.year = yearOfEra + era * 400 + (stamp.month <= 2);
    stamp.hour = int(rest / 3600);
    stamp.minute = int(rest / 60 % 60);
    stamp.second = int(rest % 60);
    stamp.millisecond = int(clock.tv_nsec / 1000000);
    return stamp;
}

} // namespace Platform::Os::EndText
