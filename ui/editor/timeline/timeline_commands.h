#pragma once
// The timeline's option items and its two display commands (also reached
// from the Display menu).

namespace Window { class BaseMenu; }

namespace Component {

class EditComponent;

// Appends the option items every timeline menu ends with (before the panel's window items).
void insertTimelineOptionMenu(EditComponent& timeline, Window::BaseMenu& menu);

} // namespace Component

namespace Edit::EditCommand {

// Inverts the timeline's "TempoGrid" and repaints it.
void setTempoGrid();
// Inverts the timeline's "DisplayWaveform" and repaints it.
void setWaveform();

} // namespace Edit::EditCommand
