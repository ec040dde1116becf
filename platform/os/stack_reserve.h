#pragma once
// A reserve at the end of a thread's stack, for work that may nest without
// end (a script's coroutines, the engine's library calling the script back):
// the pages just above the reserve are made inaccessible; the first access
// to them gives them back and runs the handler, so that the work can be
// stopped while the reserve below still holds its way out. Only threads whose stack has a fixed size (not
// the main thread, whose stack grows as it is used).
namespace Platform::Os::StackReserve {

// Makes the pages inaccessible again on the calling thread (once more after
// they were reached); nothing when they are. Whether the thread has a
// reserve. Called where the thread's stack is shallow.
bool arm();
// Runs inside the fault handler on the thread that reached its reserve
// (async-signal-safe work only). One handler for the process.
void onReached(void (*handler)());

} // namespace Platform::Os::StackReserve
