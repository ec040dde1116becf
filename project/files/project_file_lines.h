#pragma once
// The lines of a project file: section names and key=value lines, UTF-8, CRLF.
#include "core/file.h"
#include "core/project_bounds.h"
#include "core/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace Edit::ProjectFileLines {

inline void writeText(System::File& file, std::string_view text)
{
    file.write(text.data(), static_cast<int>(text.size()));
}

inline void writeSection(System::File& file, std::string_view name)
{
    std::string line;
    line.reserve(name.size() + 4);
    line += '[';
    line += name;
    line += "]\r\n";
    writeText(file, line);
}

// A value holds what the reader takes from its line: nothing from a line
// end (CR or LF) on, so that a value read, saved and read again is the same.
inline void writeValue(System::File& file, std::string_view key, std::string_view value)
{
    value = System::IniFile::lineValue(value);
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line += key;
    line += '=';
    line += value;
    line += "\r\n";
    writeText(file, line);
}

inline void writeInt(System::File& file, std::string_view key, int value)
{
    writeValue(file, key, std::to_string(value));
}

// "%f": six decimals.
inline void writeFloat(System::File& file, std::string_view key, double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    writeValue(file, key, text);
}

// Bounds of what a project file may hold, each well above what a person's
// project holds; a file past one is refused where it stands (the section, or
// the file for the whole), never read at a cost that grows without end.
// The file itself: a project of ten thousand objects is some megabytes.
constexpr uint64_t ProjectFileLimit = System::Bounds::ProjectFileBytes;
// The program's own copy of the work kept at an end (an end's backup, a dead
// run's text), which is written whole past ProjectFileLimit as the last copy
// of the work: read back to this larger bound, so what was kept opens.
constexpr uint64_t KeptWorkLimit = uint64_t(4) << 30;
// A scene or layer name, in characters: a name is a word or a line.
constexpr int NameLimit = System::Bounds::NameLength;
// Scenes: a person makes each through a dialog, and the lists that show
// every scene (the scene list, the timeline's scene menu, a scene item's
// choices) are made whole; ten thousand is far past any project made so.
constexpr size_t SceneLimit = System::Bounds::Scenes;
// Lines of one grid list (display.grid.x, display.grid.y).
constexpr int GridLineLimit = System::Bounds::GridLines;
// The values the objects' sections hold together: the sum over the objects of
// (mid-points + 2) x effects. A project of ten thousand objects of three
// effects and a few mid-points holds some hundred thousand.
constexpr uint64_t SectionValueLimit = System::Bounds::SectionValues;

// A name read from the file: UTF-8, else the ANSI code page (a name written by
// an older program); one longer than NameLimit keeps its first NameLimit
// characters, and cut tells so.
std::wstring readName(const System::IniFile::SectionRef& section, const char* key, bool& cut);

// A frame list "start,mid,...,end": at least two numbers in 0 .. FrameLimit,
// the last not before the first, the mid-points in order; throws "not enough
// frame number list.", "invalid frame number list.", "mid-points out of
// order." or "too many mid-points." naming the place and section.
std::vector<int> parseFrameList(const std::string& text, const std::string& section, const char* place);

} // namespace Edit::ProjectFileLines
