// Linked into the test programs of the window, the whole program, io and
// scripts: a rule the program checks of itself (System::RuleCheck) found
// broken fails the test that broke it, whatever the test's fixture sets up:
// a wait made with the project held, named, and a change of the project
// made outside an edit. The programs these tests start inherit the check.
#include "platform/os/project_hold.h"

#include <cstdlib>

namespace {
const bool rulesChecked = (::setenv("VELMORA_CHECK_RULES", "1", 1), Platform::Os::ProjectHold::checkWaits(true), true);
} // namespace
