#pragma once
#include <functional>

namespace App {

// Starts the services in their fixed order, runs the program and releases the
// services in the reverse order. Returns 0 after a normal run, 1 after a failed
// start or a failure that ended the program.
int run();

// Test programs that link the entry drive it from inside: the hook runs once
// on the main thread, from the main loop, when the start is done. The shipped
// program never sets it, so nothing a user opens can reach it.
void setStartedHook(std::function<void()> hook);

} // namespace App
