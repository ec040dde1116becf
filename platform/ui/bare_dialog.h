#pragma once
// The work of two dialogs done by the toolkit alone, without our layers: the
// peer that benchmarks time beside our dialogs. Linked by tests and benches.
#include <string>
#include <utility>
#include <vector>

namespace Platform::Ui::BareDialog {

// Milliseconds to build a dialog of `rows` labelled line edits and an OK
// button and to show it (its events handled once); it closes untimed.
double showLineEdits(int rows);

struct TreeTimes {
    double open = 0;    // the dialog built with its table filled, and shown
    double sort = 0;    // one header click's sort, the mean of `sorts` clicks
    double confirm = 0; // OK, then the lines read back in the order shown
};
// A dialog with a two-column table of check-box lines (name, label), sorted
// by clicks on the first column's header, and confirmed.
TreeTimes treeDialog(const std::vector<std::pair<std::wstring, std::wstring>>& lines, int sorts);

} // namespace Platform::Ui::BareDialog
