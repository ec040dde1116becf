#pragma once
// How an interpreter's error reads in the log. Private to the script engine.
#include <string>
#include <string_view>

namespace Plugin {

// The log text of an interpreter error: "[chunk]:line: message" becomes the
// message and up to three lines of the chunk from the line before the failed
// one; any other message stays as it is.
std::string formatErrorReport(const std::string& message, std::string_view chunk);

} // namespace Plugin
