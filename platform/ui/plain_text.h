#pragma once
// Every text the program hands the toolkit is shown as the text it is. A
// widget left to guess lays out a text that looks like markup as markup: a
// name from a file holding "<img src=...>" has the picture it names read
// from the file system on the main thread (a pipe that never ends, a device
// without end), a link in it opens. No widget of the program guesses: the
// application's gate makes every widget that can take markup take its texts
// as plain text as the toolkit readies it for its first layout, the
// toolkit's own widgets (its boxes, tips and file dialog's labels) as well
// as the program's.

namespace Platform::Ui {

// Called once, right after the application object is made.
void installPlainTextGate();

} // namespace Platform::Ui
