#pragma once
// The trust questions: whether a newly found plug-in module or script file
// may be used, whether a plug-in module that ended the program may be used
// again, and whether the code a file brings (a project, an older object
// file, an alias) may run.
#include "ui/menus/dialogs/dialog_template.h"

#include <string>

namespace Dialog {

// Asks whether a newly found plug-in module or script may be used: only its
// two buttons, Escape and the close box end it (Enter does nothing).
class ConfirmTrustModule : public DialogTemplate {
public:
    ConfirmTrustModule();
    // True when the user trusts the file.
    bool show(const std::wstring& path);
};

// Asks whether a plug-in module that ended the program the last time it ran
// may be used again, naming it. Enter presses the focused button, which is
// "使用しない" at first; Tab reaches the other one; Escape and the close box
// decline.
class ConfirmEndedModule : public DialogTemplate {
public:
    ConfirmEndedModule();
    // True when the user allows the module again.
    bool show(const std::wstring& name);
};

// Asks whether the code in the file at path may run, naming the file. Enter
// presses the focused button, which is "実行しない" at first; Tab reaches the
// other one; Escape and the close box decline.
class ConfirmTrustFile : public DialogTemplate {
public:
    ConfirmTrustFile();
    // True when the user allowed the file's code.
    bool show(const std::wstring& path);
};

} // namespace Dialog
