// Compiled by the format-rule tests, one case at a time: a text made at run
// time never becomes a printf format, and a text filled by Translate::fill
// gets values of the types of its placeholders. Each FAIL_ case must not
// compile; with no case the file compiles.
#include "core/log.h"
#include "core/text.h"
#include "core/translate_service.h"

#include <cstdio>
#include <string>

void uses(const std::wstring& fromFile, const std::string& narrowFromFile, int seconds)
{
    wchar_t buffer[64];
    char narrow[64];
    // What the program writes: literal formats, file texts as arguments.
    System::formatWide(buffer, 64, L"%s %d", fromFile.c_str(), seconds);
    System::Log::info("place", L"%s", fromFile.c_str());
    System::Log::info("place", "%s", narrowFromFile.c_str());
    std::snprintf(narrow, sizeof narrow, "%s", narrowFromFile.c_str());
    Translate::fill(Translate::Table::Message, L"フレームを描画中... %d秒", seconds);
#if defined(FAIL_WIDE_FORMAT)
    System::formatWide(buffer, 64, fromFile.c_str(), seconds);
#elif defined(FAIL_WIDE_LOG)
    System::Log::warn("place", Translate::translate(Translate::Table::Message, L"フレームを描画中... %d秒"), seconds);
#elif defined(FAIL_NARROW_FORMAT)
    std::snprintf(narrow, sizeof narrow, narrowFromFile.c_str(), seconds);
#elif defined(FAIL_NARROW_LOG)
    System::Log::error("place", narrowFromFile.c_str(), seconds);
#elif defined(FAIL_FILL_TEXT)
    Translate::fill(Translate::Table::Message, fromFile.c_str(), seconds);
#elif defined(FAIL_FILL_TYPE)
    Translate::fill(Translate::Table::Message, L"フレームを描画中... %d秒", fromFile);
#elif defined(FAIL_FILL_COUNT)
    Translate::fill(Translate::Table::Message, L"フレームを描画中... %d秒 %d", seconds);
#elif defined(FAIL_FILL_CONVERSION)
    Translate::fill(Translate::Table::Message, L"%n", seconds);
#endif
    (void)buffer;
    (void)narrow;
}
