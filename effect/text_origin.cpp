/*
 * Keeps, for each character of a text, the file it came from or the user. At rest this is a list
 * of runs beside the text they describe; a change expands them into one mark per character
 * (marksFor), edits the marks and folds them back (store), while setAll and clear write the runs
 * directly. A text that differs from the kept one is first aligned with it by followed, so a
 * reader gets marks that fit the text it passes. Nothing here locks: only a source's allowed flag
 * is atomic, so callers must keep changes apart from reads.
 */
#include "effect/text_origin.h"

#include <algorithm>
#include <string_view>

namespace Effect {

namespace {

using Of = std::vector<uint32_t>;

// The stricter of two marks: a file's over the user's, a refused file's over an allowed one's.
uint32_t stricter(uint32_t a, uint32_t b, const std::vector<CodeSourcePtr>& sources)
{
    // Mark 0 has no entry in sources, so both zero cases must be settled before the lookup at a -
    // 1.
    if (a == 0)
        return b;
    if (b == 0 || a == b)
        return a;
    // With two refused files the first argument wins, so one character names one file only.
    return sources[a - 1]->allowed.load() ? b : a;
}

// The marks of after, made from before's marks by an alignment that keeps
// the first p and the last q characters. The middle the change put in is the
// user's; an exact step (the user's own) keeps the origin of a replaced middle
// that it holds whole (a tag put around a selection), a change of unknown kind
// gives all of it the strictest origin of what it replaced.
Of aligned(const Of& old, const std::wstring& before, const std::wstring& after, size_t p, size_t q, bool exact,
           const std::vector<CodeSourcePtr>& sources)
{
    // Needs one mark per character of before, and p + q no larger than the shorter text; otherwise
    // the unsigned lengths below would wrap.
    const size_t n = before.size(), m = after.size();
    Of out(m, 0);
    std::copy(old.begin(), old.begin() + p, out.begin());
    std::copy(old.end() - q, old.end(), out.end() - q);
    const size_t oldLength = n - p - q, newLength = m - p - q;
    // A pure insertion replaced nothing, so its characters stay the user's 0; a pure deletion
    // leaves no middle to mark.
    if (oldLength == 0 || newLength == 0)
        return out;
    // Example: "abc" becoming "a[b]c" has p = 1 and q = 1; the old middle "b" is found at 1 in
    // "[b]", so b keeps its mark and the brackets stay 0.
    if (exact) {
        const size_t at = std::wstring_view(after).substr(p, newLength).find(std::wstring_view(before).substr(p, oldLength));
        if (at != std::wstring_view::npos)
            std::copy(old.begin() + p, old.begin() + p + oldLength, out.begin() + p + at);
        return out;
    }
    uint32_t strictest = 0;
    for (size_t i = p; i < p + oldLength; ++i)
        strictest = stricter(strictest, old[i], sources);
    std::fill(out.begin() + p, out.begin() + p + newLength, strictest);
    return out;
}

// The marks of after, changed from before in one step: of the alignments
// that keep most of the start or most of the end, the stricter mark of each
// character (a character typed beside an equal one could be either).
Of followed(const Of& old, const std::wstring& before, const std::wstring& after, bool exact,
            const std::vector<CodeSourcePtr>& sources)
{
    // The common start and end are each counted over the whole shorter text, so they may overlap;
    // the two calls below cut one or the other back to fit.
    const size_t n = before.size(), m = after.size(), shorter = std::min(n, m);
    size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < shorter && before[n - 1 - suffix] == after[m - 1 - suffix])
        ++suffix;
    // Example: a file's "a" becomes "aa". Keeping the start gives marks 1, 0 and keeping the end
    // gives 0, 1; the stricter of each pair is 1, 1, as either character may be the file's.
    const Of a = aligned(old, before, after, prefix, std::min(suffix, shorter - prefix), exact, sources);
    const Of b = aligned(old, before, after, std::min(prefix, shorter - suffix), suffix, exact, sources);
    Of out(m);
    for (size_t i = 0; i < m; ++i)
        out[i] = stricter(a[i], b[i], sources);
    return out;
}

} // namespace

void TextOrigin::clear()
{
    // typed() looks at the runs alone, so the text must go with them: marksFor then starts from an
    // empty text and gives the user every character.
    runs_.clear();
    text_.clear();
}

TextOrigin::Marks TextOrigin::marksFor(const std::wstring& text) const
{
    Marks marks;
    marks.of.reserve(text_.size());
    for (const Run& run : runs_) {
        uint32_t mark = 0;
        if (run.source) {
            // Sources are compared by pointer, so two readings of the same path remain two
            // sources. Runs of 3 from A, 2 of the user's and 1 from A give 1 1 1 0 0 1 with A
            // listed once.
            auto it = std::find(marks.sources.begin(), marks.sources.end(), run.source);
            if (it == marks.sources.end()) {
                marks.sources.push_back(run.source);
                it = marks.sources.end() - 1;
            }
            mark = uint32_t(it - marks.sources.begin()) + 1;
        }
        marks.of.insert(marks.of.end(), run.length, mark);
    }
    // How the text changed is unknown here, so the alignment is not exact and a replaced middle
    // takes the strictest mark it had.
    if (text != text_)
        marks.of = followed(marks.of, text_, text, false, marks.sources);
    return marks;
}

void TextOrigin::store(const Marks& marks, const std::wstring& text)
{
    // Expects one mark per character of text. Sources that no mark uses are dropped here, so
    // callers may leave spare ones in the list.
    runs_.clear();
    bool fromFile = false;
    for (size_t i = 0; i < marks.of.size(); ++i) {
        fromFile |= marks.of[i] != 0;
        const CodeSourcePtr source = marks.of[i] ? marks.sources[marks.of[i] - 1] : nullptr;
        if (!runs_.empty() && runs_.back().source == source)
            ++runs_.back().length;
        else
            runs_.push_back({1, source});
    }
    // Without a file's character nothing is worth keeping; clearing makes typed() true again, also
    // once the last such character is deleted.
    if (!fromFile) {
        clear();
        return;
    }
    text_ = text;
}

void TextOrigin::setAll(const std::wstring& text, const CodeSourcePtr& source)
{
    clear();
    if (text.empty() || !source)
        return;
    runs_.push_back({text.size(), source});
    text_ = text;
}

void TextOrigin::setRange(const std::wstring& text, size_t begin, size_t end, const CodeSourcePtr& source)
{
    // A typed origin has no text to align with, so it starts from a zero for each character.
    Marks marks = typed() ? Marks{{}, Of(text.size(), 0)} : marksFor(text);
    end = std::min(end, text.size());
    // Even with nothing to mark, the others' marks are stored, which makes text the one that later
    // changes are measured from.
    if (begin >= end || !source)
        return store(marks, text);
    // The source may already be listed; store merges neighbouring runs by pointer, so a second
    // entry does no harm.
    marks.sources.push_back(source);
    std::fill(marks.of.begin() + begin, marks.of.begin() + end, uint32_t(marks.sources.size()));
    store(marks, text);
}

void TextOrigin::follow(const std::wstring& after)
{
    // The step is measured from the text last stored. A wholly typed text needs no following,
    // since an edit adds only the user's characters.
    if (typed() || after == text_)
        return;
    Marks marks = marksFor(text_);
    marks.of = followed(marks.of, text_, after, true, marks.sources);
    store(marks, after);
}

std::vector<CodeSourcePtr> TextOrigin::refusedIn(const std::wstring& text, size_t begin, size_t end) const
{
    std::vector<CodeSourcePtr> refused;
    if (typed() || begin >= end)
        return refused; // an empty block holds no code
    auto note = [&](const CodeSourcePtr& source) {
        if (source && !source->allowed.load() && std::find(refused.begin(), refused.end(), source) == refused.end())
            refused.push_back(source);
    };
    // The usual case reads the runs without building marks. A run counts if it overlaps the range:
    // with runs of 3 and 2 and begin 3, the first ends at 3 and is passed over.
    if (text == text_) {
        size_t at = 0;
        for (const Run& run : runs_) {
            if (at >= end)
                break;
            if (at + run.length > begin)
                note(run.source);
            at += run.length;
        }
        return refused;
    }
    const Marks marks = marksFor(text);
    for (size_t i = begin; i < std::min(end, marks.of.size()); ++i)
        if (marks.of[i])
            note(marks.sources[marks.of[i] - 1]);
    return refused;
}

bool TextOrigin::refused(const std::wstring& text, size_t begin, size_t end) const
{
    return !refusedIn(text, begin, end).empty();
}

void TextOrigin::allowAll(const std::wstring& text, const CodeSourcePtr& allowed)
{
    if (typed())
        return;
    Marks marks = marksFor(text);
    // Added before the loop so that its mark exists; the user's characters and those of allowed
    // files are left alone.
    marks.sources.push_back(allowed);
    const uint32_t mark = uint32_t(marks.sources.size());
    for (uint32_t& of : marks.of)
        if (of && !marks.sources[of - 1]->allowed.load())
            of = mark;
    store(marks, text);
}

TextOrigin TextOrigin::part(const std::wstring& text, size_t begin, size_t end) const
{
    TextOrigin result;
    if (typed())
        return result;
    // end is cut first and begin then cut to it, so a reversed or outlying range gives an empty
    // part instead of bad iterators.
    end = std::min(end, text.size());
    begin = std::min(begin, end);
    Marks marks = marksFor(text);
    marks.of = Of(marks.of.begin() + begin, marks.of.begin() + end);
    result.store(marks, text.substr(begin, end - begin));
    return result;
}

void TextOrigin::splice(const std::wstring& text, size_t prefix, size_t suffix, const TextOrigin& middle,
                        const std::wstring& middleText, const std::wstring& result)
{
    if (typed() && middle.typed())
        return;
    prefix = std::min(prefix, text.size());
    // The suffix gets only what the prefix left, so no character is taken twice.
    suffix = std::min(suffix, text.size() - prefix);
    Marks marks = typed() ? Marks{{}, Of(text.size(), 0)} : marksFor(text);
    Of of(marks.of.begin(), marks.of.begin() + prefix);
    if (middle.typed()) {
        of.insert(of.end(), middleText.size(), 0);
    } else {
        const Marks inner = middle.marksFor(middleText);
        // The middle's marks index its own source list, so each is translated into this one's:
        // mark 1 there may become 3 here.
        for (uint32_t mark : inner.of) {
            if (mark) {
                const CodeSourcePtr& source = inner.sources[mark - 1];
                auto it = std::find(marks.sources.begin(), marks.sources.end(), source);
                if (it == marks.sources.end()) {
                    marks.sources.push_back(source);
                    it = marks.sources.end() - 1;
                }
                mark = uint32_t(it - marks.sources.begin()) + 1;
            }
            of.push_back(mark);
        }
    }
    of.insert(of.end(), marks.of.end() - suffix, marks.of.end());
    marks.of = std::move(of);
    // Prefix, middle and suffix of 2, 3 and 1 must give 6 characters. Another length means the
    // result was put together otherwise, so the marks are aligned to it strictly.
    if (marks.of.size() != result.size())
        marks.of = followed(marks.of, text.substr(0, prefix) + middleText + text.substr(text.size() - suffix), result,
                            false, marks.sources);
    store(marks, result);
}

void TextOrigin::put(const std::wstring& text, size_t from, size_t to, const TextOrigin& partOrigin,
                     const std::wstring& part)
{
    to = std::min(to, text.size());
    from = std::min(from, to);
    // The text is already the one after the edit, so it serves as both start and result. With 10
    // characters and [2, 5), prefix 2 and suffix 5 leave 3 for the part; a part of 4 makes 11, and
    // splice falls back to aligning.
    splice(text, from, text.size() - to, partOrigin, part, text);
}

CodeSourcePtr TextOrigin::strictest(const std::wstring& text) const
{
    if (typed())
        return nullptr;
    const Marks marks = marksFor(text);
    uint32_t strictestMark = 0;
    // Starts from 0, the mark that yields to the others, so null comes back when no character of
    // this text is a file's, even if the kept text had some.
    for (uint32_t mark : marks.of)
        strictestMark = stricter(strictestMark, mark, marks.sources);
    return strictestMark ? marks.sources[strictestMark - 1] : nullptr;
}

} // namespace Effect
