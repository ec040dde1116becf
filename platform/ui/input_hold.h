#pragma once
// The person's input while the main thread waits for something else (an edit
// for the project lock). What comes to the main window meanwhile (a press, a
// move, a key, the wheel, input-method text, files dropped, the close button)
// is kept in the order it came instead of being handled inside the wait, and
// is handed to the window again once the last hold ended: from the main loop,
// after the work that waited. Drags passing over the window are still
// answered (they change nothing). A box shown while input is held leaves the
// main window open to the person; what the person does there is kept too.
// Main thread only.

#include <cstdint>

namespace Platform::Ui {

class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;
};

// Handles the events that came (the window repaints) while a hold is open,
// under a TaskHold: the person's input to any of the program's windows is
// kept by the hold, the close button's press with it (heldCloseAt), so that
// nothing the person does edits inside the wait and the close is seen. With
// no hold open, the person's input waits in the window system's queue.
void processMessagesKeepingInput();
// Whether a hold is open.
bool inputHeld();
// The events kept so far by the holds open now.
int heldInputCount();
// The window's close button pressed while input is held: the steady
// milliseconds of the first press kept, 0 when none is kept. The close is
// kept with the rest and handed back after the hold, unless dropHeldClose()
// spent it (the wait asked the person instead).
int64_t heldCloseAt();
void dropHeldClose();
// Whether the event being handed back now came while its window was active:
// a press kept then was no click that activates the window, whatever the
// window is by the time it is handed back.
bool givenBackWhileActive();

} // namespace Platform::Ui
