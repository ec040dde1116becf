#pragma once
// The calling thread's priority, as configured in the system configuration.
namespace System::Process {

// Reads key ("MainThreadPriority" or "WorkerThreadPriority") from [Config] of
// "system.conf" and gives the calling thread that priority relative to the
// process's starting one (-2 .. 2, or -15 and 15; positive is more urgent; 0 is
// the starting priority, so a worker does not keep what the main thread was
// given). Never throws: a value that cannot be read or applied leaves one
// ERROR line and the priority as it was.
void SetThreadPriority(const char* key);
// The same in two steps, for a thread whose start may come after the settings
// are gone: the value read on a thread that knows they live (0 without them),
// then given to the calling thread.
int ReadThreadPriority(const char* key);
void ApplyThreadPriority(int priority);

} // namespace System::Process
