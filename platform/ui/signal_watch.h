#pragma once
// SIGTERM and SIGINT, taken by the main loop instead of ending the process,
// and a watch on another thread for a main thread that does not take them.
#include <functional>

namespace Platform::Ui {

// SIGTERM and SIGINT run the callback on the main thread (from the main loop)
// instead of ending the process. When the main loop has not taken a signal
// within unansweredMs (the main thread hangs in a call that does not come
// back), unanswered runs on a thread of its own; it is meant to keep what it
// can and end the process. An empty callback gives the signals back their
// default action.
void onTerminationSignal(std::function<void()> callback, std::function<void()> unanswered = {},
                         int unansweredMs = 5000);

} // namespace Platform::Ui
