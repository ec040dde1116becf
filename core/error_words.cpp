/*
 * Turns errno values into words for the user. of() knows a fixed set and returns null for the
 * rest, told() fills that gap with the system's own text and the number, and failedWriteText()
 * builds a whole message from the last failed write. The first two return untranslated text; only
 * the last passes it through the message table.
 */
#include "core/error_words.h"

#include "core/file.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/os/process.h"

#include <cerrno>

namespace System::ErrorWords {

const wchar_t* of(int error, Doing doing)
{
    const bool writing = doing == Doing::Writing;
    switch (error) {
    case EACCES:
    case EPERM: return writing ? L"このフォルダに書き込む権限がありません" : NoRightToRead;
    case EMFILE:
    case ENFILE: return TooManyOpen;
    default: break;
    }
    // When reading, only the permission and open-file cases above have words.
    if (!writing)
        return nullptr;
    switch (error) {
    case ENOSPC:
    case EDQUOT: return L"ドライブの空き容量が足りません";
    case EROFS: return L"読み取り専用のドライブです";
    case ENOTDIR: return L"フォルダの代わりに同じ名前のファイルがあります";
    case EISDIR: return L"ファイルの代わりに同じ名前のフォルダがあります";
    case ENOENT: return L"フォルダがなく、作ることもできませんでした";
    case ENAMETOOLONG: return L"パスが長すぎます";
    case EIO: return L"ドライブの読み書きに失敗しました";
    case EFBIG: return L"ファイルの大きさの上限を超えました";
    default: return nullptr;
    }
}

std::wstring told(int error, Doing doing)
{
    if (const wchar_t* words = of(error, doing))
        return words;
    return utf8ToWide(Platform::Os::errorText(error)) + L" (errno " + std::to_wstring(error) + L")";
}

std::wstring failedWriteText(const wchar_t* heading, const std::wstring& path)
{
    std::wstring text = Translate::translate(Translate::Table::Message, std::wstring(heading));
    const int error = File::lastWriteFailure();
    // With no recorded write error, the heading stands alone.
    if (error == 0)
        return text;
    // Either slash ends the folder part, so "out/a.txt" shows as "a.txt".
    const size_t slash = path.find_last_of(L"/\\");
    return text + L"\n\n" + (slash == std::wstring::npos ? path : path.substr(slash + 1)) + L" : " +
           Translate::translate(Translate::Table::Message, told(error, Doing::Writing));
}

} // namespace System::ErrorWords
