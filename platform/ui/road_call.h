#pragma once
// A call the main loop makes for a thread that can neither post nor wait the
// usual way: a fault's road, inside a signal handler, whose process may have
// its heap broken. The main thread runs the call from its loop (not under a
// TaskHold: it may edit) once another thread rings; the ringing thread waits
// for its return within a bound, without a lock or an allocation.
#include <functional>

namespace Platform::Ui {

// The call (main thread, once the application object exists); null: none.
// Whether it is installed.
bool setRoadCall(std::function<void()> call);
// Any thread but the main one: rings, and waits up to ms for the call to
// have returned; whether it did. False at once on the main thread, or
// without a call.
bool callFromRoad(int ms);

} // namespace Platform::Ui
