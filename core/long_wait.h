#pragma once
// A thread that waits for another thread's work (a worker's queue) waits in
// steps and calls the hook, when one is set, about every tenth of a second
// with what it waits for and how long it has waited: the program's policy
// (app/fault_policy.cpp) gives the main thread's waits an end there.
#include <cstdint>

namespace System::LongWait {

using Hook = void (*)(const char* what, int64_t waitedMs);
void setHook(Hook hook);
Hook hook();

// Milliseconds between two calls of the hook.
constexpr int StepMs = 100;

} // namespace System::LongWait
