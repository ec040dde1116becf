#pragma once
// The failure report of a call of this system on a file or folder.
#include "core/failure.h"

namespace System {

// As makeLastErrorException, naming the path the call worked on in the log
// line and in the note.
Exception makeLastErrorException(const char* callName, const char* place, const wchar_t* path);
// As makeCallException, naming the path the call worked on.
Exception makeCallException(const char* callName, const char* place, const char* reason, const wchar_t* path);

} // namespace System
