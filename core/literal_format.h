#pragma once
// The format of the program's wide printf-style functions.

namespace System {

// A wide printf format written in the program's own code. The constructor runs
// at compile time only, so a text made at run time (a translation, a name or
// any other text of a file) can never become a format: such a text goes in as
// an argument ("%s"), and a translated text with placeholders is filled by
// Translate::fill. Narrow formats keep the compiler's printf attribute and its
// check that they are literals (-Werror=format-nonliteral) instead.
class WideFormat {
public:
    consteval WideFormat(const wchar_t* text) : text_(text)
    {
        if (!text)
            throw "a format is a literal text";
    }
    const wchar_t* text() const { return text_; }

private:
    const wchar_t* text_;
};

} // namespace System
