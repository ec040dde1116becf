#pragma once
// Hooks that a floor declares for a higher one are filled by the program's
// start-up (app/wiring.cpp) and have no working default. One called while
// empty reports here: an error in the log and on standard error (the log
// drops lines until the logger runs), once per hook, and the hook's name is
// kept for the start-up check.
#include <string>
#include <vector>

namespace System::Wiring {

// Reports the empty hook; the caller then returns its refusing answer.
void missing(const char* hook);
// The hooks found empty so far, in the order first met.
std::vector<std::string> missed();

} // namespace System::Wiring
