#pragma once
// Which object-source effect a file dropped on the timeline or the scene list becomes.
#include "io/input/unopened_file.h"

#include <string>

namespace Effect {

// Whether a dropped file can become an object: a text file, an SVG figure, or
// an extension that an input reader lists for video or sound. Nothing is opened.
bool isMediaObjectFile(const wchar_t* path);

// The registered name of the source effect the file becomes: "テキスト" for a
// text file, "図形" for an SVG figure that loads, else by what the input
// service finds in the file: "動画ファイル" (video of more than one frame),
// "画像ファイル" (one frame) or "音声ファイル" (sound only). Null when no
// reader takes the file; refusal then receives why, as a key of the Message
// table: the file is missing, cannot be opened (no right to read it, too many
// files open), is of a kind no reader lists, or none of the readers of its
// kind could read it.
const wchar_t* getMediaObjectName(const wchar_t* path, std::wstring* refusal = nullptr);

// The texts refusal may take.
namespace Refusal {
inline constexpr const wchar_t* Unsupported = L"このファイルには対応していません";
inline constexpr const wchar_t* Missing = Plugin::UnopenedFile::Missing;
inline constexpr const wchar_t* NoRight = Plugin::UnopenedFile::NoRight;
inline constexpr const wchar_t* TooManyOpen = Plugin::UnopenedFile::TooManyOpen;
inline constexpr const wchar_t* NotOpened = Plugin::UnopenedFile::NotOpened;
inline constexpr const wchar_t* NotRead = Plugin::UnopenedFile::NotRead;
} // namespace Refusal

} // namespace Effect
