#pragma once
// Why a file could not be read, or written into a folder, as the user reads
// it: the causes the program meets in its own words, one table for every
// place that tells them. The words are keys of the Message table (shown
// translated); a cause without words of the program's is told in the
// system's own message for it.
//
// | errno                 | reading a file                         | writing a file into a folder                   |
// |-----------------------|----------------------------------------|------------------------------------------------|
// | EACCES, EPERM         | ファイルを読む権限がありません         | このフォルダに書き込む権限がありません         |
// | EMFILE, ENFILE        | 開いているファイルが多すぎて開けません | 開いているファイルが多すぎて開けません         |
// | ENOSPC, EDQUOT        | -                                      | ドライブの空き容量が足りません                 |
// | EROFS                 | -                                      | 読み取り専用のドライブです                     |
// | ENOTDIR               | -                                      | フォルダの代わりに同じ名前のファイルがあります |
// | EISDIR                | -                                      | ファイルの代わりに同じ名前のフォルダがあります |
// | ENOENT                | -                                      | フォルダがなく、作ることもできませんでした     |
// | ENAMETOOLONG          | -                                      | パスが長すぎます                               |
// | EIO                   | -                                      | ドライブの読み書きに失敗しました               |
// | EFBIG                 | -                                      | ファイルの大きさの上限を超えました             |
// A file that is missing is told before its errno is asked
// (Plugin::UnopenedFile::refusalOf).

#include <string>

namespace System::ErrorWords {

enum class Doing { Reading, Writing };

// The words both kinds share or others name (Plugin::UnopenedFile).
inline constexpr const wchar_t* NoRightToRead = L"ファイルを読む権限がありません";
inline constexpr const wchar_t* TooManyOpen = L"開いているファイルが多すぎて開けません";

// The words for the cause (an errno) of a failure of the kind; null when
// the program has none of its own for it.
const wchar_t* of(int error, Doing doing);
// The same, or for a cause without the program's words the system's own
// message for it and its number ("... (errno 5)"). A key of the Message
// table or a text shown as it stands: translating it gives what to show.
std::wstring told(int error, Doing doing);

// The text of the box that says a file could not be written: the heading (a
// key of the Message table), an empty line, then "name : why" for this
// thread's last write failure (System::File::lastWriteFailure), translated;
// the heading alone when no file write failed. Every save that tells its
// failure tells it so: reset the failure before the write.
std::wstring failedWriteText(const wchar_t* heading, const std::wstring& path);

} // namespace System::ErrorWords
