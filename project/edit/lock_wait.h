#pragma once
// The main thread's wait for the project lock. Render threads hold the lock
// shared while they plan and draw a frame; a preview or playback frame gives
// way to the waiting edit at its next safe point, and nothing slow is loaded
// under the lock. What holds it for long is work that cannot give way (a
// script run, a call into a plug-in module, an export's frame).

namespace Edit {

class EditService;

// Takes the project lock exclusively. A wait stops at once the script runs
// of the frames that give way (they are drawn again after the edit); once
// it has lasted System::WatchLimits::EditStopRunsAfterMs the other runs in
// flight are asked to stop, but for an export frame's, and from then on the service's waitingForLock hook runs
// about every tenth of a second, with the time waited, until the lock is
// held. The hook lets the window repaint and gives the wait its end: it asks
// the person whether to keep the project and quit once what holds the lock
// cannot give way, past [Edit] ProjectWaitLimit whatever holds it, and at
// once when the window's close button was pressed meanwhile
// (app/fault_policy.cpp). The person's input is held meanwhile and handled
// after the edit (platform/ui/input_hold.h).
void lockProject(EditService& service);

} // namespace Edit
