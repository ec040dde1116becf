/*
 * Turns two readings of the device's running counters into one line of per-frame averages that a
 * bench can print as it stands.
 */
#pragma once
// The device's counters between two readings, per frame, as one line: what a
// frame costs the device in passes, compute dispatches, barriers, copies and waits.
#include "platform/gpu/gpu.h"

#include <cstdio>
#include <string>

namespace Bench {

// The later reading goes second and frames must not be zero, since each difference is divided by
// it.
inline std::string perFrame(const Platform::Gpu::Context::Counters& before,
                            const Platform::Gpu::Context::Counters& after, int frames)
{
    // The subtraction is done in unsigned 64 bits before the conversion, so swapped readings would
    // wrap to a huge number. Counts of 340 after and 100 before over 60 frames give 4.0.
    auto per = [&](uint64_t a, uint64_t b) { return double(a - b) / frames; };
    char text[512];
    // The arguments must stay in the order the text names them.
    std::snprintf(text, sizeof text,
                  "%.1f passes, %.1f draws, %.1f dispatches, %.1f barriers, %.2f submits, %.1f clears (%.1f done by a pass's start), "
                  "%.1f uploads (%.1f ahead of the commands), %.1f pictures written in place, %.1f picture copies, "
                  "%.1f read-back copies, %.1f read in place, %.2f waits for the device",
                  per(after.passes, before.passes), per(after.draws, before.draws),
                  per(after.dispatches, before.dispatches),
                  per(after.barriers, before.barriers), per(after.submits, before.submits),
                  per(after.clears, before.clears), per(after.foldedClears, before.foldedClears),
                  per(after.uploads, before.uploads), per(after.earlyUploads, before.earlyUploads),
                  per(after.hostWrites, before.hostWrites), per(after.copies, before.copies),
                  per(after.readBacks, before.readBacks), per(after.directReads, before.directReads),
                  per(after.waits, before.waits));
    return text;
}

} // namespace Bench
