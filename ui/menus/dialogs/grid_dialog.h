#pragma once
// The XY grid of the current scene: cell width and height, and the lists of
// arbitrary X and Y axis lines. OK stores them in the scene (one edit
// transaction, so the preview redraws) and as the defaults of new scenes.
#include "ui/menus/dialogs/dialog_template.h"

namespace Dialog {

class GridDialog : public DialogTemplate {
public:
    GridDialog();
    // True after OK; nothing changes on Cancel.
    bool show();
};

// The camera control's grid of the current scene: line interval and extent.
// OK stores them in the scene (one edit transaction) and as the defaults of
// new scenes.
class GridCameraDialog : public DialogTemplate {
public:
    GridCameraDialog();
    bool show();
};

// The BPM grid of the current scene: tempo (1 to 1000 beats a minute), beats
// a bar (0 to 100) and the grid's offset in seconds (-3600 to 3600). OK
// stores them in the scene (one edit transaction, no undo record) and as the
// defaults of new projects.
class GridTempDialog : public DialogTemplate {
public:
    GridTempDialog();
    bool show();
};

// The player's level meter thresholds (red and yellow, dB). The caller lays
// the preview out again after OK, so the meter moves its zones.
class LevelMeterDialog : public DialogTemplate {
public:
    LevelMeterDialog();
    bool show();
};

} // namespace Dialog
