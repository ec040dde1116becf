#include "core/expressions.h"

#include <algorithm>
#include <string>

namespace System::Expressions {

// The expression is compiled on first use, once; the compilation is thread-safe.

const std::wregex& inputPluginCharacter()
{
    static const std::wregex expression(LR"([0-9a-zA-Z,_-])");
    return expression;
}

bool numberedFileName(std::wstring_view name, NumberedFileName& parts)
{
    // "[^.]+$": the extension runs from the last dot to the end.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || dot + 1 >= name.size())
        return false;
    // "([0-9]+)" right before it, as long as the shortest prefix leaves it:
    // the whole run of digits, less its first when the run starts the name.
    size_t digits = dot;
    while (digits > 0 && name[digits - 1] >= L'0' && name[digits - 1] <= L'9')
        --digits;
    digits = std::max<size_t>(digits, 1);
    if (digits >= dot)
        return false;
    // "(.+?)": any character but a line end.
    const std::wstring_view prefix = name.substr(0, digits);
    if (prefix.find_first_of(L"\n\r\u2028\u2029") != std::wstring_view::npos)
        return false;
    parts = {prefix, name.substr(digits, dot - digits), name.substr(dot)};
    return true;
}

bool findTextScriptBlock(std::wstring_view text, size_t from, TextScriptBlock& block)
{
    while (from < text.size()) {
        const size_t open = text.find(L"<?", from);
        if (open == std::wstring_view::npos)
            return false;
        const size_t close = text.find(L"?>", open + 2);
        if (close == std::wstring_view::npos)
            return false; // no later block can close either
        const size_t nul = text.substr(open + 2, close - open - 2).find_last_of(L'\0');
        if (nul != std::wstring_view::npos) {
            // No block opened before the NUL can hold it: look after it.
            from = open + 2 + nul + 1;
            continue;
        }
        block = {open, close + 2, open + 2, close - open - 2};
        return true;
    }
    return false;
}

bool touchesTextScriptBlock(std::wstring_view text, size_t from, size_t to)
{
    if (from >= to || to > text.size())
        return false;
    const size_t length = to - from;
    std::wstring before(text.substr(0, from));
    before += text.substr(to);
    auto script = [](std::wstring_view of, const TextScriptBlock& block) {
        return of.substr(block.scriptBegin, block.scriptLength);
    };
    TextScriptBlock old;
    bool more = findTextScriptBlock(before, 0, old);
    TextScriptBlock block;
    for (size_t at = 0; findTextScriptBlock(text, at, block); at = block.end) {
        if (block.begin < to && block.end > from)
            return true;
        // Both lists run in the order of the text: the block's place without the insertion.
        const size_t begin = block.begin >= to ? block.begin - length : block.begin;
        while (more && old.begin < begin)
            more = findTextScriptBlock(before, old.end, old);
        if (!more || old.begin != begin || script(before, old) != script(text, block))
            return true;
    }
    return false;
}

} // namespace System::Expressions
