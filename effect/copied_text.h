#pragma once
// The clipboard of the program's text fields, which keeps where copied
// characters came from: text copied from a file's refused code is that
// file's wherever it is pasted (in place, into another object, another
// field), so that it runs only once the user allows it there. Beside the
// plain text the clipboard holds a mark only this program reads; the origin
// itself stays in the program. Main thread only.
#include "effect/text_origin.h"

#include <string>

namespace Effect::CopiedText {

// Puts the text on the clipboard; its characters have the origin `origin`.
void put(const std::wstring& text, const TextOrigin& origin);
// The clipboard's text and the origin of its characters: those of the
// program's last copy when the clipboard still holds it; text another
// program put there is the user's, and text another run of this program
// copied from refused code is refused, named by the file it named (and its
// code kept as refused code, RefusedCode). False when the clipboard holds no
// text.
bool take(std::wstring& text, TextOrigin& origin);

} // namespace Effect::CopiedText
