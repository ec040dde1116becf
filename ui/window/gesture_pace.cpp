#include "ui/window/gesture_pace.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Window::GesturePace {

namespace {
struct Kept {
    const void* owner;
    std::function<void()> land;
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
    std::function<void()> land = std::move(it->land);
    kept.erase(it);
    return land;
}
} // namespace

void setFrameInFlight(std::function<bool()> inFlight)
{
    state().frameInFlight = std::move(inFlight);
}

void move(const void* owner, Move move)
{
    if (!move.show || !move.land)
        throw std::invalid_argument("Window::GesturePace::move: a move shows its place and lands its edit");
    // The hand's place is shown whatever is drawn; only the edit waits.
    move.show();
    const std::function<bool()>& frameInFlight = state().frameInFlight;
    if (!frameInFlight || !frameInFlight()) {
        // Nothing is drawn: an edit kept before is older than this one.
        forget(owner);
        move.land();
        return;
    }
    std::vector<Kept>& kept = state().kept;
    for (Kept& k : kept)
        if (k.owner == owner) {
            k.land = std::move(move.land);
            return;
        }
    kept.push_back({owner, std::move(move.land)});
}

bool waiting(const void* owner)
{
    const std::vector<Kept>& kept = state().kept;
    return std::any_of(kept.begin(), kept.end(), [owner](const Kept& k) { return k.owner == owner; });
}

void settle(const void* owner)
{
    if (std::function<void()> land = take(owner))
        land();
}

void forget(const void* owner)
{
    take(owner);
}

void frameDone()
{
    // A landed edit may keep another (it asks for a frame at once).
    std::vector<Kept> due = std::move(state().kept);
    state().kept.clear();
    for (Kept& k : due)
        k.land();
}

} // namespace Window::GesturePace
