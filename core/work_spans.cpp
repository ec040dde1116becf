#include "core/work_spans.h"

#include <algorithm>
#include <mutex>

namespace System::MemoryPools {

void WorkSpans::begin(Point point, uint64_t clock)
{
    std::lock_guard lock(mutex_);
    std::vector<Span>& spans = spans_[int(point)];
    std::erase_if(spans, [](const Span& s) { return s.released; });
    if (spans.size() >= SpanMax)
        spans.erase(spans.begin());
    spans.push_back(Span{clock, 0, true, false});
}

void WorkSpans::end(Point point, uint64_t clock)
{
    std::lock_guard lock(mutex_);
    std::vector<Span>& spans = spans_[int(point)];
    // The work that began last ends; an end without a work begun since
    // moves the last span's end (the last project's close, a stop told twice).
    auto open = std::find_if(spans.rbegin(), spans.rend(), [](const Span& s) { return s.open; });
    Span* span = open != spans.rend() ? &*open : spans.empty() ? &spans.emplace_back() : &spans.back();
    span->ended = std::max(clock, span->began);
    span->open = false;
    span->released = false;
}

WorkSpans::Ended WorkSpans::released(Point point)
{
    Ended ended;
    std::lock_guard lock(mutex_);
    for (Span& s : spans_[int(point)]) {
        if (s.open)
            continue;
        ended.spans_.emplace_back(s.began, s.ended);
        s.released = true;
    }
    return ended;
}

bool WorkSpans::Ended::within(uint64_t at) const
{
    return std::any_of(spans_.begin(), spans_.end(), [at](const auto& s) { return at > s.first && at <= s.second; });
}

} // namespace System::MemoryPools
