#include "core/error_words.h"

#include "core/text.h"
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
    if (!writing)
        return nullptr;
    switch (error) {
    case ENOSPC:
    case EDQUOT: return L"ドライブの空き容量が足りません";
    case EROFS: return L"読み取り専用のドライブです";
    case ENOTDIR: return L"フォルダの代わりに同じ名前のファイルがあります";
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

} // namespace System::ErrorWords
