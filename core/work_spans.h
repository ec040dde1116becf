#pragma once
// Where on a pool's own clock (its count of stores and uses) the work that
// ends at each point ran, for a pool that gives back what that work took:
// what was stored within the span of work that has ended, and last used
// within such a span, goes at the release. The release runs later, on its
// own thread, once the work under way has ended (on a busy machine seconds
// later), so the next work of the point may have begun, and even ended,
// before it: each work keeps its own span until a release has covered it and
// the next work begins, where one mark per point would have moved to the next
// work and left the first one's loads in the pool for good.
#include "core/memory_pools.h"
#include "platform/os/waits.h"

#include <cstdint>
#include <vector>

namespace System::MemoryPools {

class WorkSpans {
public:
    // The work that ends at the point begins at the clock read.
    void begin(Point point, uint64_t clock);
    // That work ends at the clock read (a project's, which has no begin,
    // spans everything before it).
    void end(Point point, uint64_t clock);

    // The spans of the ended work a release at the point covers, marked as
    // released (a later release at the point, before the next work begins,
    // covers them again: what their frames in flight still held goes then).
    class Ended {
    public:
        // Whether a value stored at `stored` and last used at `used` was the
        // ended work's own: stored and last used within its spans.
        bool took(uint64_t stored, uint64_t used) const { return within(stored) && within(used); }
        bool empty() const { return spans_.empty(); }

    private:
        friend class WorkSpans;
        bool within(uint64_t at) const;
        std::vector<std::pair<uint64_t, uint64_t>> spans_; // (began, ended]
    };
    Ended released(Point point);

private:
    struct Span {
        uint64_t began = 0, ended = 0;
        bool open = true, released = false;
    };
    // At most this many spans a point: work begun and never ended (its end
    // lost) goes first.
    static constexpr size_t SpanMax = 16;
    Platform::Os::Mutex mutex_{"the spans of the work that gives memory back (System::MemoryPools::WorkSpans)"};
    std::vector<Span> spans_[3]; // by point, oldest first
};

} // namespace System::MemoryPools
