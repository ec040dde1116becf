#pragma once
// The one road by which every road of a file's sound to a frame reports a
// stretch of sound the frame goes without: a second its reader could not make
// (damaged data, past the end of a file cut short), or a file whose sound
// could not be opened. The count an export reads grows (it writes no sound
// without it, and fails naming the file), and the user is told once per file
// (notRead(), on the main thread).
#include "core/event_service.h"

#include <cstdint>
#include <string>

namespace Media::SoundLeftOut {

void leftOut(const std::wstring& path, const std::string& why);

struct LeftOut {
    uint64_t count = 0; // stretches left out since the program began
    std::wstring path;  // the last one
    std::string why;
};
LeftOut lastLeftOut();

struct NotRead {
    std::wstring path;
    std::string why;
};
// Run on the main thread for each file told.
Event::ListenerList<const NotRead&>& notRead();

} // namespace Media::SoundLeftOut
