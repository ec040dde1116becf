#pragma once
// The code the user refused, known by what it is. Where characters came from
// (TextOrigin) is lost on roads the program does not see: a clipboard that
// keeps text only, a field of a dialog, an alias file the program wrote, an
// editor of another program. So besides the origin, every piece of code held
// refused (a block's code, a script, an expression) is kept here as the
// fingerprints of its tokens, and code that holds such a piece does not run,
// whatever road it came by, until the refused file's code is allowed or the
// user allows the code in its effect's panel.
//
// A piece is read as Lua tokens: spaces, line ends and comments do not count,
// so a piece re-indented, re-wrapped or commented still holds its tokens. Code
// holds a piece when it holds all of the piece's tokens in a row, alone or
// among code of its own. A part of a piece is not held: it cannot be told from
// code alike that is not the piece (the same lines writing to another file, a
// project's own code that the refused one was made from), which the user
// allows or writes and must run. A piece of fewer than MinimumTokens tokens
// is not kept: short code the user may well write alike ("obj.ox = 10") is
// refused only by its origin.
//
// The pieces live while their file's code stays refused: in memory for the
// program's run and, once a file to keep them in is set (the program's start
// sets one in the data folder), in that file for the next runs. Any thread;
// changes on the main thread.
#include "effect/text_origin.h"

#include <string>
#include <string_view>
#include <vector>

namespace Effect::RefusedCode {

// The fewest tokens of a piece that is kept.
inline constexpr size_t MinimumTokens = 8;

// The Lua tokens of code as their fingerprints (spaces and comments left out).
std::vector<uint64_t> tokensOf(std::wstring_view code);

// Keeps the pieces as refused code of source, while source is not allowed.
// Pieces already kept are kept once.
void keep(const std::vector<std::wstring>& pieces, const CodeSourcePtr& source);
// The code of source was allowed: its pieces are forgotten, with, when
// wholeFile, every piece kept from an earlier reading of its file (in this
// run or an earlier one).
void forget(const CodeSourcePtr& source, bool wholeFile);
// The sources of the refused pieces the code holds, each once; empty when it
// holds none.
std::vector<CodeSourcePtr> heldIn(std::wstring_view code);
inline bool holds(std::wstring_view code)
{
    return !heldIn(code).empty();
}
// Whether no piece is kept (nothing to look for).
bool none();
// The user allowed the code: the refused pieces it holds whole are forgotten,
// and no other.
void allow(std::wstring_view code);

// The file the pieces are kept in from now on: the pieces are those it holds
// (refused from files in earlier runs), written back on each change. A line
// that cannot be read is left out.
void keepIn(const std::wstring& file);
// Forgets every piece and the file (no file is written).
void clear();

} // namespace Effect::RefusedCode
