#include "project/edit/lock_wait.h"

#include "core/watch_limits.h"
#include "platform/os/rwlock.h"
#include "platform/os/stop_request.h"
#include "project/edit/edit_service.h"

namespace Edit {

namespace {
constexpr int StopRunsAfterMs = int(System::WatchLimits::EditStopRunsAfterMs);
constexpr int WaitStepMs = 250;
} // namespace

void lockProject(EditService& service)
{
    Platform::Os::ReaderWriterLock& lock = service.projectLock;
    if (lock.tryLockExclusiveFor(StopRunsAfterMs))
        return;
    Platform::Os::StopRequest stop;
    while (!lock.tryLockExclusiveFor(WaitStepMs)) {
        if (service.waitingForLock)
            service.waitingForLock();
    }
}

} // namespace Edit
