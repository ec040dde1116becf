// A dropped text file's text inserted into a text object's text: the
// insertion is judged to touch code exactly when a script block of the
// result overlaps the inserted characters or is not a block of the text
// without them (same place, same script), each side found here by brute force.
#include "core/expressions.h"
#include "core/narrow_text.h"
#include "tests/fuzz/fuzz_target.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Block {
    size_t begin, end;
    std::wstring script;
};

std::vector<Block> blocksOf(const std::wstring& text)
{
    std::vector<Block> blocks;
    System::Expressions::TextScriptBlock b;
    for (size_t at = 0; System::Expressions::findTextScriptBlock(text, at, b); at = b.end) {
        if (b.end <= b.begin || b.end > text.size() || b.scriptBegin + b.scriptLength + 2 != b.end)
            Fuzz::fail("a block outside the text or not ending in ?>");
        blocks.push_back({b.begin, b.end, text.substr(b.scriptBegin, b.scriptLength)});
    }
    return blocks;
}

} // namespace

FUZZ_TARGET(text_insertion)
{
    Fuzz::Input in(data, size);
    const size_t cut = in.byte() | size_t(in.byte()) << 8;
    const size_t place = in.byte() | size_t(in.byte()) << 8;
    // Both texts as a dropped file is read: UTF-8, else CP932.
    const std::wstring all = System::narrowToWide(in.restText());
    const std::wstring inserted = all.substr(0, cut % (all.size() + 1));
    const std::wstring before = all.substr(inserted.size());
    const size_t from = place % (before.size() + 1), to = from + inserted.size();
    std::wstring after = before;
    after.insert(from, inserted);

    const std::vector<Block> blocks = blocksOf(after);
    std::set<std::pair<size_t, std::wstring>> old;
    for (const Block& o : blocksOf(before))
        old.insert({o.begin, o.script});
    bool overlapped = false, made = false;
    for (const Block& b : blocks) {
        overlapped |= from < to && b.begin < to && b.end > from; // nothing inserted touches nothing
        const size_t begin = b.begin >= to ? b.begin - inserted.size() : b.begin;
        made |= from < to && !old.count({begin, b.script});
    }
    const bool touches = System::Expressions::touchesTextScriptBlock(after, from, to);
    if (touches && !overlapped && !made)
        Fuzz::fail("judged to touch code that it neither overlaps nor makes");
    if (!touches && overlapped)
        Fuzz::fail("a block over the insertion missed");
    if (!touches && made)
        Fuzz::fail("an insertion judged not to touch code made a block");
}
