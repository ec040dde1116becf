#pragma once
// A gesture's moves follow the preview's frames. A drag edits the project at
// every mouse move, and a preview frame gives way to each edit, so a frame
// slower than the moves would never be shown until the mouse rests. A move
// made while a frame is drawn therefore waits, in the window (not holding the
// project), for that frame to be shown, or to end without a picture (it
// failed, or the render side dropped it); only the latest of the moves an
// owner made meanwhile is applied then, and it asks for the next frame. A gesture's
// end applies its owner's last move at once. Main thread only.
#include <functional>

namespace Window::GesturePace {

// Whether the preview is drawing a frame it asked for (set by the preview;
// none: never).
void setFrameInFlight(std::function<bool()> inFlight);
// The owner's move: applied now when no frame is being drawn, else kept in
// place of the owner's move kept before.
void move(const void* owner, std::function<void()> apply);
// Applies the owner's kept move now (its gesture ends).
void settle(const void* owner);
// Forgets the owner's kept move (the owner goes away).
void forget(const void* owner);
// The preview showed a frame, or ended one without a picture: the kept moves
// are applied, in the order their owners first moved.
void frameDone();

} // namespace Window::GesturePace
