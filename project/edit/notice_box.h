#pragma once
// One error box that tells the user several things at once, each under its
// heading (a key of the Message table) with its lines: what a drop could not
// place, what an edit refused, the files a project opened without.
#include <string>
#include <vector>

namespace Edit {

class NoticeBox {
public:
    // A heading and its lines as they stand; nothing when there are no lines.
    void add(const wchar_t* heading, std::vector<std::wstring> lines);
    bool empty() const { return parts_.empty(); }
    // Each heading translated, an empty line, its lines (the first 30; the
    // rest counted); the parts apart by an empty line.
    std::wstring text() const;
    // Posts the box with the text to the main loop (nothing when empty): a
    // transaction or a drop under way does not wait for a person.
    void show() const;

private:
    struct Part {
        const wchar_t* heading;
        std::vector<std::wstring> lines;
    };
    std::vector<Part> parts_;
};

} // namespace Edit
