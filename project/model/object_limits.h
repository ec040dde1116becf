#pragma once
// How much one object may hold, for the readers of files and the panes that show it.

#include "core/project_bounds.h"

namespace Edit {

// An object's chain holds at most EffectLimit effects: a chain a person builds
// holds a handful, and every one costs a panel of the settings window and a
// pass per frame. A file's object with more is refused.
constexpr int EffectLimit = System::Bounds::Effects;
// An object holds at most MidPointLimit mid-points (one per beat of a long
// song is some hundreds): each costs a value in every number parameter of
// every effect of the object.
constexpr int MidPointLimit = System::Bounds::MidPoints;

} // namespace Edit
