#pragma once
// Work that can stop part-way on request (a script run) asks stopRequested()
// now and then. A thread that must not wait for such work to end by itself
// holds a StopRequest while it waits (an edit waiting for the project lock,
// the program's end).
#include <cstdint>

namespace Platform::Os {

class StopRequest {
public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;
};

bool stopRequested();
// When stopRequested() became true, in milliseconds of steadyMilliseconds(); 0 while it is false.
int64_t stopRequestedSince();

// A steady clock in milliseconds.
int64_t steadyMilliseconds();

} // namespace Platform::Os
