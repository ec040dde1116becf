#pragma once
// Where the characters of a text item came from: put in by the user, or
// brought by a file (a project, an alias, an older object file, a dropped text
// file) whose code the user may not have allowed. Code holding a character of
// such a file runs only once that file's code is allowed, however the user
// edited around or into it; code the user put in wholly runs.
//
// The origin follows the item's text through the user's edits (setText of the
// text and string items): what an edit kept keeps its origin, what it put in
// is the user's. A text changed behind its origin's back (a writer that does
// not tell) is read strictly: what replaced characters of a file counts as
// that file's.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Effect {

// The text one file brought in one reading: whether its code may run. Shared
// by every item it went into and by their copies (undo, the clipboard, a
// split), so that an answer reaches all of them.
struct CodeSource {
    CodeSource(std::wstring path, uint64_t generation) : path(std::move(path)), generation(generation) {}
    const std::wstring path;   // the file, as its question names it
    const uint64_t generation; // the project it was read into (counted by the trust)
    std::atomic<bool> allowed{false};
    bool asked = false; // its code was asked about (main thread)
};
using CodeSourcePtr = std::shared_ptr<CodeSource>;

class TextOrigin;

class TextOrigin {
public:
    // Whether the user put in every character (nothing came from a file).
    bool typed() const { return runs_.empty(); }
    // Nothing came from a file.
    void clear();
    // Every character of text came from source.
    void setAll(const std::wstring& text, const CodeSourcePtr& source);
    // The characters [begin, end) of text came from source; the others keep theirs.
    void setRange(const std::wstring& text, size_t begin, size_t end, const CodeSourcePtr& source);
    // The user changed the text into `after` in one step (typed, deleted,
    // pasted, put a tag around a selection): the characters the step kept keep
    // their origin, the ones it put in are the user's.
    void follow(const std::wstring& after);
    // The sources of the characters [begin, end) of text whose code is not
    // allowed, each once; empty when none. Any thread (the text as read under
    // the project lock).
    std::vector<CodeSourcePtr> refusedIn(const std::wstring& text, size_t begin, size_t end) const;
    bool refused(const std::wstring& text, size_t begin, size_t end) const;
    // Every character of text from a source not allowed comes from `allowed` now.
    void allowAll(const std::wstring& text, const CodeSourcePtr& allowed);
    // The origin of the part [begin, end) of text (an undo record keeps the
    // changed middle of a text with its origin).
    TextOrigin part(const std::wstring& text, size_t begin, size_t end) const;
    // text became result: its first prefix and last suffix characters around
    // middleText, whose origin is middle (an undo record put back).
    void splice(const std::wstring& text, size_t prefix, size_t suffix, const TextOrigin& middle,
                const std::wstring& middleText, const std::wstring& result);
    // The characters [from, to) of text were put in as `part`, whose
    // characters have the origin partOrigin (a paste of text the program
    // copied); the others keep theirs. Put in other than as `part` (a filter
    // of the field left characters out), they take its strictest origin.
    void put(const std::wstring& text, size_t from, size_t to, const TextOrigin& partOrigin,
             const std::wstring& part);
    // The source of the strictest character of text: a refused file's
    // before an allowed one's; null when the user put in every character.
    CodeSourcePtr strictest(const std::wstring& text) const;

private:
    struct Run {
        size_t length;
        CodeSourcePtr source; // null: the user's
    };
    // One entry per character: 0 the user's, i the source sources[i - 1].
    struct Marks {
        std::vector<CodeSourcePtr> sources;
        std::vector<uint32_t> of;
    };
    Marks marksFor(const std::wstring& text) const;
    void store(const Marks& marks, const std::wstring& text);

    std::vector<Run> runs_;
    std::wstring text_; // the text the runs describe (only while a run is a file's)
};

// Characters one edit of a field put in with an origin of their own (a paste
// of text the program copied): [from, to) of the text after the edit, put in
// as `text`.
struct PutIn {
    size_t from = 0, to = 0;
    std::wstring text;
    TextOrigin origin;
};

} // namespace Effect
