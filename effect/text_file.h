#pragma once
// Text files of the effect framework (scripts, presets, palettes): read whole
// through the outside-text gate (core/file_text.h) within the bound of their
// kind, UTF-8 or UTF-16, then walked line by line at every line end.
#include <cstdint>
#include <string_view>

namespace Effect {

// What a preset or palette file may hold: a few lines of numbers or
// colours. A larger file is refused rather than read.
constexpr uint64_t SmallTextFileLimit = uint64_t(1) << 20;
// What a script file may hold: a script with its data tables is some
// megabytes at most; a larger file is refused rather than read.
constexpr uint64_t ScriptFileLimit = uint64_t(256) << 20;

// The end of the line that starts at start: the first CR or LF, or the end.
size_t findLineEnd(std::string_view text, size_t start);
// Where the line after the one ending at end starts (past CR, LF or CR LF).
size_t skipLineEnd(std::string_view text, size_t end);

} // namespace Effect
