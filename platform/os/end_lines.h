#pragma once
// The last lines of a run: lines written where the logger cannot be waited
// for (a thread that does not come back may hold it, the heap may be
// broken), with write(2) alone, in the log's own form.

#include <string>

namespace Platform::Os {

// The log: lines go to the descriptor of the open log file (-1: none open),
// else into a new "velmora2_<time>.log" of the folder; and to the standard error.
// Setting the folder installs the fault handlers (guard.h).
void setFatalLogFolder(const std::string& folder);
void setFatalLogDescriptor(int descriptor);

// One line of an end that cannot wait for the logger, which a thread that
// does not come back may hold: "[<time>] [ERROR] [<place>] <text>" written
// with write(2) to the open log (else a new file of the log folder) and to
// the standard error when it takes the line at once. Any thread, no lock.
void writeEndLine(const char* place, const char* text);

} // namespace Platform::Os
