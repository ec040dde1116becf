#pragma once
// Code that comes with a file: text blocks ("<? ?>") of text objects, the
// script of the script-control filter, Lua expressions in script parameters,
// and the values of an effect kept while its script is refused or missing
// that may be such code once the script is back. Such code runs with the program's rights, so code read from a
// project, an older object file or an alias file is held back from the
// moment it is read (before any pane can draw it) until the user allowed it.
// The question is asked once per file; the answer "yes" is remembered by the
// file's path and a hash of its code (a changed file asks again). Each piece
// is held by its own code text: a text block by the code between "<?" and
// "?>" (so an edit around it leaves it held), the script and an expression
// by their whole text. Held code is refused where it would run: a text block
// shows as it stands, a script pass hands its picture on unchanged. Code the
// user typed in this session, which is not among the code a file brought,
// always runs; code refused stays refused for the rest of the run, whichever
// project it is carried into (the effect clipboard outlives a project).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {

class EffectBase;

class ScriptTrust {
public:
    // Holds back the code that the effects brought from the file at path
    // (main thread, inside the transaction that brings them). A whole
    // project first forgets everything held or allowed before. Returns the
    // question to ask once the transaction has ended (no project lock): it
    // asks the user and releases the code on "yes", answering whether the
    // code may run. Empty when nothing needs asking: no code, code allowed
    // already in this project, or a file whose code was allowed before.
    static std::function<bool()> hold(const std::vector<const EffectBase*>& effects, const std::wstring& path,
                                      bool wholeProject);
    // The question when kept effects came to life (their script is back): the
    // code they carried stays held or allowed as it was; code never asked
    // about in this project (a copy the effect clipboard brought from another
    // one) is held and asked about, naming `name`, and the answer is not
    // remembered. Main thread, inside the transaction that revives them.
    // Empty when nothing needs asking.
    static std::function<bool()> holdRevived(const std::vector<const EffectBase*>& kept, const std::wstring& name);
    // Whether a piece of code of object may run (a block's code, a script, an
    // expression). Refused code is logged once per object (WARN "project
    // code not allowed" at place). Any thread.
    static bool allows(const std::wstring& code, const Edit::Object* object, const char* place);
    // The code an effect carries: the texts that hold its blocks, its typed
    // script, and expression values that differ from its script's own.
    static void collectCode(const EffectBase& effect, std::vector<std::wstring>& code);
    // The same as the pieces that are held and allowed: each block's code
    // instead of the text that holds it; no empty piece.
    static void collectPieces(const EffectBase& effect, std::vector<std::wstring>& pieces);
    // Whether a value of a kept effect can do nothing as Lua: no bracket,
    // quote or "=", no keyword, no comment.
    static bool isPlainValue(std::wstring_view text);
    // The hash the answer is remembered by: of every text collectCode gives, in order.
    static uint64_t hashCode(const std::vector<std::wstring>& code);
    // Forgets the code allowed so far (a new, closed or newly read project);
    // refused code stays held.
    static void reset();
};

} // namespace Effect
