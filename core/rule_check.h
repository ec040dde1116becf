#pragma once
// Rules the program checks of itself while tests run it (the environment
// variable VELMORA_CHECK_RULES set, as the tests of the edit's end set it, and the
// programs it starts inherit): a rule found broken is told in the log and on
// standard error, and kept for the test that runs to fail on.
#include <string>
#include <vector>

namespace System::RuleCheck {

// Whether the checks run (read once).
bool on();
// The rule broken at place, said in what.
void broken(const char* place, const std::string& what);
// The rules found broken since the last call, and forgets them; among them
// every wait made with the project held (Platform::Os::ProjectHold).
std::vector<std::string> takeBroken();

} // namespace System::RuleCheck
