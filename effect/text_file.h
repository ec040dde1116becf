#pragma once
// Small text files of the effect framework (scripts, presets, palettes): read
// whole, then walked line by line. Presets and palettes come through the
// outside-text gate (core/file_text.h): SmallTextFileLimit, UTF-8 or
// UTF-16, every line end.
#include <cstdint>
#include <string>
#include <string_view>

namespace Effect {

// The bytes of a file (path already expanded); throws the file layer's report
// when it cannot be opened or read.
std::string readFileBytes(const std::wstring& path);

// What a preset or palette file may hold: a few lines of numbers or
// colours. A larger file is refused rather than read.
constexpr uint64_t SmallTextFileLimit = uint64_t(1) << 20;

// The end of the line that starts at start: the first CR or LF, or the end.
size_t findLineEnd(std::string_view text, size_t start);
// Where the line after the one ending at end starts (past CR, LF or CR LF).
size_t skipLineEnd(std::string_view text, size_t end);

} // namespace Effect
