#pragma once
// Code that comes with a file: text blocks ("<? ?>") of text objects, the
// script of the script-control filter, Lua expressions in script parameters,
// and the values of an effect kept while its script is refused or missing
// that may be such code once the script is back. Such code runs with the
// program's rights, so code read from a project, an older object file, an
// alias file or a dropped text file is held back from the moment it is read
// (before any pane can draw it) until the user allowed it. The question is
// asked once per file; the answer "yes" is remembered by the file's path and
// a hash of its code (a changed file asks again).
//
// A refusal belongs to the text, not to its letters: every character a file
// brought carries that file's source (Effect::TextOrigin) through the user's
// edits and every copy. A piece of code (a block, a script, an expression)
// holding a character of a file whose code is not allowed does not run: a
// text block shows as it stands, a script pass hands its picture on
// unchanged. A file's text that an edit turns into code is held with it, and
// that of a file that held no code (never asked about) is held too. Code the
// user put in wholly runs. Held code runs once its file is allowed (the
// project's question again) or once the user allowed the effect's code in
// its panel (allowEffect).
//
// Where the characters came from is lost on roads the program does not see (a
// clipboard that keeps text only, a dialog's field, an alias file it wrote,
// another program's editor): the code held refused is also kept by what it is
// (RefusedCode), and code holding such a piece does not run either, however
// it came, until its file is allowed or the user allows it in its panel.
//
// A value is code only when it can run: a literal Lua takes without running
// anything is plain (isPlainValue).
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
class EffectItem;
class EffectItemText;

class ScriptTrust {
public:
    // Marks what the effects brought from the file at path as the file's
    // (main thread, inside the transaction that brings them). A whole
    // project first forgets the code allowed before. Returns the question to
    // ask once the transaction has ended (no project lock): it asks the user
    // and allows the file's code on "yes", answering whether the code may
    // run. Empty when nothing needs asking: no code (what becomes code by an
    // edit is held), code allowed already in this project, or a file whose
    // code was allowed before.
    static std::function<bool()> hold(const std::vector<const EffectBase*>& effects, const std::wstring& path,
                                      bool wholeProject);
    // The question when kept effects came to life (their script is back):
    // each value keeps the file it came from, held or allowed as it was; a
    // value that came from no file read in this project (a copy the effect
    // clipboard brought from another one) is held and, when it holds code,
    // asked about naming `name`, and the answer is not remembered. Main
    // thread, inside the transaction that revives them. Empty when nothing
    // needs asking.
    static std::function<bool()> holdRevived(const std::vector<const EffectBase*>& revived, const std::wstring& name);
    // The characters [from, to) of the item's text came from the file at path
    // (a text file dropped into the text window). The question about its code
    // when they touch a block; empty otherwise. Main thread, inside the
    // transaction that puts them in.
    static std::function<bool()> holdInserted(const EffectItemText& item, size_t from, size_t to,
                                              const std::wstring& path);
    // Whether the code [begin, end) of a text item (a block's) may run; a
    // refusal is logged once per object (WARN "project code not allowed" at
    // place) and keeps the picture being drawn from being kept
    // (System::ObjectReads). Any thread, under the project lock.
    static bool allowsBlock(const EffectItemText& item, size_t begin, size_t end, const Edit::Object* object,
                            const char* place);
    // Whether the code (a script file's text, as it runs) holds a piece of
    // code the user refused (RefusedCode); logged as allowsBlock.
    static bool holdsRefusedCode(std::string_view code, const Edit::Object* object, const char* place);
    // Whether every piece of code of the effect (its script, its expressions,
    // the blocks of its texts) may run; logged as allowsBlock.
    static bool allowsEffect(const EffectBase& effect, const Edit::Object* object, const char* place);
    // The files whose code the effect holds refused, each once; empty when
    // all its code may run. Main thread.
    static std::vector<std::wstring> refusedFiles(const EffectBase& effect);
    // A script of `from` handed a value on to `to`, an item of an effect it
    // made (obj.effect): the value may hold any of from's values, so its
    // characters count as coming from the strictest file any of them came
    // from (a refused one's before an allowed one's); from values the user
    // put in, or the script's own, the value is the user's too. Any thread,
    // under the project lock; `to` belongs to the caller alone.
    static void forward(const EffectBase& from, EffectItem& to);
    // The user allowed the effect's code in its panel: every character of its
    // code that came from a refused file counts as allowed from now on, and
    // the refused pieces its code holds are forgotten (main thread, inside an
    // edit). Its earlier copies keep their origin.
    static void allowEffect(const EffectBase& effect);

    // The code an effect carries: the texts that hold its blocks, its typed
    // script, expression values that differ from its script's own, and the
    // values of a kept effect that are code.
    static void collectCode(const EffectBase& effect, std::vector<std::wstring>& code);
    // The same as the pieces that are asked about: each block's code instead
    // of the text that holds it, no plain expression, no empty piece.
    static void collectPieces(const EffectBase& effect, std::vector<std::wstring>& pieces);
    // Whether a value is plain: a literal that Lua takes without running
    // anything (a number, a quoted string, true, false, nil, a table of
    // these), or a list of them as a table item holds it. Anything else (a
    // name, which is read as a variable, an operator, a call, a comment) is
    // code.
    static bool isPlainValue(std::wstring_view text);
    // The hash the answer is remembered by: of every text collectCode gives, in order.
    static uint64_t hashCode(const std::vector<std::wstring>& code);
    // Forgets the code allowed so far (a new, closed or newly read project);
    // refused code stays held.
    static void reset();
};

} // namespace Effect
