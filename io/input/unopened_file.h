#pragma once
// Media files that could not be opened, as the user is told of them: why a
// file cannot be opened by the file itself (it is missing, there is no right
// to read it, ...), and the files told so far. A file is told once, in the
// box a project opens with or in the footer when an object's file cannot be
// opened later, and again only after it opened once since (it was put back
// and lost again).
#include "core/error_words.h"
#include "core/event_service.h"

#include <string>

namespace Plugin::UnopenedFile {

// Why a file cannot be opened, as keys of the Message table.
inline constexpr const wchar_t* Missing = L"指定のファイルが存在しません";
inline constexpr const wchar_t* NoRight = System::ErrorWords::NoRightToRead;
inline constexpr const wchar_t* TooManyOpen = System::ErrorWords::TooManyOpen;
inline constexpr const wchar_t* NotOpened = L"ファイルを開けませんでした";
inline constexpr const wchar_t* NotRead = L"ファイルの読み込みに失敗しました";
inline constexpr const wchar_t* NotSupported = L"このファイルには対応していません"; // no reader takes it

// Why the file (a path without a track prefix) cannot be opened for reading:
// missing, no right to read it, too many files open, or another failure of
// the open (cause: the open's errno when known, else one is tried here);
// null when it opens.
const wchar_t* refusalOf(const std::wstring& path, int cause = 0);

struct Unopened {
    std::wstring path;
    const wchar_t* why; // one of the texts above
};

// The file could not be opened: true the first time since it last opened,
// when it is told (to the listeners, on the main thread, when tell is set:
// a caller that tells the user itself clears it).
bool note(const std::wstring& path, const wchar_t* why, bool tell);
// Whether the file was told (or named in a project's box) since it last opened.
bool told(const std::wstring& path);
// The file opened: a later failure is told again.
void opened(const std::wstring& path);
// Run on the main thread for each file told.
Event::ListenerList<const Unopened&>& listeners();

// A file shorter than its header says (Plugin::InputFile::cutShort) opened
// (cut) or opened whole (not cut): the first is told once, to the cut-short
// listeners on the main thread, until the file opens whole.
inline constexpr const wchar_t* CutShort = L"ファイルが途中で切れています";
void openedCut(const std::wstring& path, bool cut);
Event::ListenerList<const std::wstring&>& cutShortListeners();

} // namespace Plugin::UnopenedFile
