/*
 * Carries a thread's project hold and work kind to a helper for one scope; a hold the helper
 * already had stays untouched.
 */
#include "platform/os/errand.h"

#include "platform/os/project_hold.h"

namespace Platform::Os {

Errand::Errand() : held_(ProjectHold::heldHere()), kind_(currentWork()) {}

Errand::Scope::Scope(const Errand& errand) : marked_(errand.held_ && !ProjectHold::heldHere()), work_(errand.kind_)
{
    if (marked_)
        ProjectHold::enter();
}

Errand::Scope::~Scope()
{
    if (marked_)
        ProjectHold::leave();
}

} // namespace Platform::Os
