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

namespace Platform::Ui {

class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;
};

// Whether a hold is open.
bool inputHeld();
// The events kept so far by the holds open now.
int heldInputCount();
// Whether the event being handed back now came while its window was active:
// a press kept then was no click that activates the window, whatever the
// window is by the time it is handed back.
bool givenBackWhileActive();

} // namespace Platform::Ui
