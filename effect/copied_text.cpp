#include "effect/copied_text.h"

#include "core/text.h"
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
    // Another run's copy: refused as a whole when it held refused code.
    const size_t line = mark.find('\n');
    if (line != std::string::npos)
        origin.setAll(text, std::make_shared<CodeSource>(System::utf8ToWide(mark.substr(line + 1)), 0));
    return true;
}

} // namespace Effect::CopiedText
