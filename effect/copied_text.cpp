#include "effect/copied_text.h"

#include "core/expressions.h"
#include "core/text.h"
#include "effect/refused_code.h"
#include "platform/ui/clipboard.h"

#include <cstdint>
#include <random>

namespace Effect::CopiedText {

namespace {

// The last copy this run made: its mark, text and origin.
struct Copy {
    std::string mark;
    std::wstring text;
    TextOrigin origin;
};

Copy& last()
{
    static Copy copy;
    return copy;
}

// The mark of a copy: this run's own token and the copy's number, then, when
// a character of it is refused, a line naming the refused file (read by
// another run, which has none of this run's sources).
std::string markFor(const std::wstring& text, const TextOrigin& origin)
{
    static const uint64_t run = std::random_device{}() * 0x100000000ull + std::random_device{}();
    static uint64_t count = 0;
    std::string mark = "velmora2 " + std::to_string(run) + " " + std::to_string(++count);
    const CodeSourcePtr strictest = origin.strictest(text);
    if (strictest && !strictest->allowed.load())
        mark += "\n" + System::wideToUtf8(strictest->path);
    return mark;
}

// The code of a copied text: the code of each block it holds, or the whole
// of it when it holds none (a script, an expression).
std::vector<std::wstring> codeOf(const std::wstring& text)
{
    std::vector<std::wstring> code;
    System::Expressions::TextScriptBlock block;
    for (size_t at = 0; System::Expressions::findTextScriptBlock(text, at, block); at = block.end)
        code.push_back(text.substr(block.scriptBegin, block.scriptLength));
    if (code.empty())
        code.push_back(text);
    return code;
}

} // namespace

void put(const std::wstring& text, const TextOrigin& origin)
{
    Copy& copy = last();
    copy.mark = markFor(text, origin);
    copy.text = text;
    copy.origin = origin;
    if (Platform::Ui::setClipboardText(text, copy.mark) != 0)
        copy = Copy{};
}

bool take(std::wstring& text, TextOrigin& origin)
{
    std::string mark;
    if (Platform::Ui::getClipboardText(text, mark) != 0)
        return false;
    origin.clear();
    if (mark.empty())
        return true; // another program's text: the user's
    const Copy& copy = last();
    if (mark == copy.mark && text == copy.text) {
        origin = copy.origin;
        return true;
    }
    // Another run's copy: refused as a whole when it held refused code, and
    // kept by what it is, so that a copy of it that loses the mark on the way
    // on is refused too.
    const size_t line = mark.find('\n');
    if (line != std::string::npos) {
        const auto source = std::make_shared<CodeSource>(System::utf8ToWide(mark.substr(line + 1)), 0);
        origin.setAll(text, source);
        RefusedCode::keep(codeOf(text), source);
    }
    return true;
}

} // namespace Effect::CopiedText
