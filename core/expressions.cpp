#include "core/expressions.h"

#include <string>

namespace System::Expressions {

// Each expression is compiled on first use, once; the compilation is thread-safe.

const std::wregex& inputPluginCharacter()
{
    static const std::wregex expression(LR"([0-9a-zA-Z,_-])");
    return expression;
}

const std::wregex& numberedFileName()
{
    static const std::wregex expression(LR"(^(.+?)([0-9]+)(\.[^.]+)$)");
    return expression;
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
