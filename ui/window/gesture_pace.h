#pragma once
// A gesture's moves follow the preview's frames, and the hand at once. A drag
// edits the project at every mouse move (or asks for a new cursor frame), and
// a preview frame gives way to each, so a frame slower than the moves would
// never be shown until the mouse rests. Every move therefore comes in two
// halves: the place it shows, drawn by the control at once whatever frame is
// being drawn (the dragged object, the cursor, the knob stay under the hand),
// and the edit that lands it, which waits in the window (not holding the
// project) while a frame is drawn, until that frame is shown or ends without
// a picture (it failed, or the render side dropped it); only the latest edit
// an owner kept meanwhile lands then, and it asks for the next frame. A
// gesture's end lands its owner's last edit at once. Main thread only.
#include <functional>

namespace Window::GesturePace {

// One move of a gesture.
struct Move {
    // Puts the pointer's place on the control: its own state and a repaint,
    // never the project, nothing a frame gives way to. Runs at once.
    std::function<void()> show;
    // The edit (or cursor frame) the move means; paced by the frames.
    std::function<void()> land;
};

// Whether the preview is drawing a frame it asked for (set by the preview;
// none: never).
void setFrameInFlight(std::function<bool()> inFlight);
// The owner's move: shown now, and landed now when no frame is being drawn,
// else kept in place of the owner's edit kept before. A move without both
// halves is a fault of its caller: std::invalid_argument.
void move(const void* owner, Move move);
// Whether the owner shows a place whose edit waits for the frame.
bool waiting(const void* owner);
// Lands the owner's kept edit now (its gesture ends).
void settle(const void* owner);
// Forgets the owner's kept edit (the owner goes away).
void forget(const void* owner);
// The preview showed a frame, or ended one without a picture: the kept edits
// land, in the order their owners first moved.
void frameDone();

} // namespace Window::GesturePace
