#include "project/edit/lock_wait.h"

#include "core/watch_limits.h"
#include "platform/os/rwlock.h"
#include "platform/os/stop_request.h"
#include "platform/ui/input_hold.h"
#include "project/edit/edit_service.h"

namespace Edit {

namespace {
constexpr int StopRunsAfterMs = int(System::WatchLimits::EditStopRunsAfterMs);
// Short, so that the hook lets the window repaint without a visible lag.
constexpr int WaitStepMs = 100;
} // namespace

void lockProject(EditService& service)
{
    Platform::Os::ReaderWriterLock& lock = service.projectLock;
    const int64_t began = Platform::Os::steadyMilliseconds();
    // Waiting throughout: no reader gets in between two tries.
    struct Announced {
        Platform::Os::ReaderWriterLock& lock;
        explicit Announced(Platform::Os::ReaderWriterLock& l) : lock(l) { lock.announceExclusive(); }
        ~Announced() { lock.withdrawExclusive(); }
    } announced(lock);
    if (lock.tryLockExclusive())
        return;
    // A frame that gives way stops its script run at once: it is drawn again
    // after the edit.
    Platform::Os::StopRequest givingWay(Platform::Os::StopScope::GivingWay);
    if (lock.tryLockExclusiveFor(StopRunsAfterMs))
        return;
    // Other work stops its runs too, but for an export's frame, which is
    // drawn whole.
    Platform::Os::StopRequest stop(Platform::Os::StopScope::AllButFinishing);
    // What the person does meanwhile is applied after this edit, not inside it.
    Platform::Ui::InputHold hold;
    while (!lock.tryLockExclusiveFor(WaitStepMs)) {
        if (service.waitingForLock)
            service.waitingForLock(Platform::Os::steadyMilliseconds() - began);
    }
}

} // namespace Edit
