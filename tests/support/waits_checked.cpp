// Linked into the test programs of the window and of the whole program: a
// wait made with the project held fails the test that reaches it, naming the
// wait, whatever the test's fixture sets up.
#include "platform/os/project_hold.h"

namespace {
const bool waitsChecked = (Platform::Os::ProjectHold::checkWaits(true), true);
} // namespace
