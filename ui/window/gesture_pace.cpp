#include "ui/window/gesture_pace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Window::GesturePace {

namespace {
struct Kept {
    const void* owner;
    std::function<void()> apply;
};
struct State {
    std::function<bool()> frameInFlight;
    std::vector<Kept> kept;
};
// Never destroyed: windows that go away at the process's end still forget
// their moves here.
State& state()
{
    static State* const s = new State;
    return *s;
}

std::function<void()> take(const void* owner)
{
    std::vector<Kept>& kept = state().kept;
    auto it = std::find_if(kept.begin(), kept.end(), [owner](const Kept& k) { return k.owner == owner; });
    if (it == kept.end())
        return {};
    std::function<void()> apply = std::move(it->apply);
    kept.erase(it);
    return apply;
}
} // namespace

void setFrameInFlight(std::function<bool()> inFlight)
{
    state().frameInFlight = std::move(inFlight);
}

void move(const void* owner, std::function<void()> apply)
{
    const std::function<bool()>& frameInFlight = state().frameInFlight;
    if (!frameInFlight || !frameInFlight()) {
        // Nothing is drawn: a move kept before is older than this one.
        forget(owner);
        apply();
        return;
    }
    std::vector<Kept>& kept = state().kept;
    for (Kept& k : kept)
        if (k.owner == owner) {
            k.apply = std::move(apply);
            return;
        }
    kept.push_back({owner, std::move(apply)});
}

void settle(const void* owner)
{
    if (std::function<void()> apply = take(owner))
        apply();
}

void forget(const void* owner)
{
    take(owner);
}

void frameDone()
{
    // An applied move may keep another (its edit asks for a frame at once).
    std::vector<Kept> due = std::move(state().kept);
    state().kept.clear();
    for (Kept& k : due)
        k.apply();
}

} // namespace Window::GesturePace
