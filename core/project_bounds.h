#pragma once
// The bounds of what a project holds: one table for the project file's
// reader and for every field, dialog and gate that makes a value the file
// stores, so that whatever the editor makes, the next open reads back.
// Each bound is well above what a person's project holds; the reader names
// a value past it (and keeps or clamps it, or drops its section), and the
// fields refuse or clamp a value past it where the user typed it.
#include <cstddef>
#include <cstdint>

namespace System::Bounds {

// The project file itself, in bytes: a project of ten thousand objects is
// some megabytes.
constexpr uint64_t ProjectFileBytes = uint64_t(256) << 20;
// A scene or layer name, in characters: a name is a word or a line.
constexpr int NameLength = 1024;
// Scenes of one project: a person makes each through a dialog.
constexpr size_t Scenes = 10000;
// Lines of one grid list (a scene's X or Y lines, and the new-project
// default of each).
constexpr int GridLines = 256;
// The grid's cell, in pixels a side.
constexpr int GridSizeMin = 8;
constexpr int GridSizeMax = 10000;
// Beats a bar of the tempo grid.
constexpr int TempoBeatMin = 0;
constexpr int TempoBeatMax = 100;
// A scene's picture, 1 to SceneSideMax pixels a side.
constexpr int SceneSideMax = 16384;
// A scene's sound, 1 to AudioRateMax samples a second.
constexpr int AudioRateMax = 768000;
// Layers are numbered 0 .. Layers - 1.
constexpr int Layers = 10000;
// Frames are numbered 0 .. FrameMax.
constexpr int FrameMax = 2000000000;
// Mid-points of one object.
constexpr int MidPoints = 4096;
// Effects in one object's chain.
constexpr int Effects = 256;
// The values the objects' sections hold together: the sum over the objects
// of (mid-points + 2) x effects.
constexpr uint64_t SectionValues = 4'000'000;
// A text or one-line text value (a text object's words, a script's code), in
// characters: 64K characters are some thirty pages.
constexpr size_t TextLength = 65536;
// A path value, in characters: the longest the file system opens.
constexpr size_t PathLength = 4096;
// Scenes shown inside scenes, its own scene the first.
constexpr int SceneNesting = 32;

} // namespace System::Bounds
