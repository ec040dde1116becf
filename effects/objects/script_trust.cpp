#include "effects/objects/script_trust.h"

#include "core/expressions.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/object_reads.h"
#include "core/text.h"
#include "effect/effect_item_simple.h"
#include "effect/kept_effect.h"
#include "effect/refused_code.h"
#include "effects/objects/script_edit.h"
#include "effects/objects/script_effect.h"
#include "platform/os/hash.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Effect {

namespace {

struct State {
    Platform::Os::Mutex lock{"the scripts trusted for the project read (Effect::ScriptTrust)"};
    uint64_t generation = 0; // counts the projects read
    // Code the user allowed since the project was read: the same code brought
    // again (an alias of the project's own objects) is not asked about again.
    std::unordered_set<std::wstring> allowed;
    // The file each value of a kept effect came from last, as it stands and
    // as a text item reads it: what its values become once its script is back
    // came from there (a kept effect has no items to carry it).
    std::unordered_map<std::wstring, CodeSourcePtr> kept;
    std::unordered_set<const Edit::Object*> warned;
};

State& state()
{
    static State s;
    return s;
}

// How a text of code is run: as a whole (a script, an expression), by the
// blocks it holds (a text), or either way (a kept effect's value, whose item
// is not known until its script is back).
enum class Form { Whole, Blocks, Either };

// A text item of a script effect, its typed script, or one of its expressions.
struct CodeItem {
    const std::wstring& text;
    TextOrigin& origin;
    Form form;
    bool expression; // a Lua value: plain values are no code
    bool own;        // an expression as the script itself gives it: the script's code
};

// Each string parameter of a script effect, and whether its value is the
// one the script itself declares.
template <class F>
void forEachStringParameter(const ScriptEffect& script, F&& f)
{
    const auto common = script.getCommonResource();
    for (const ScriptEffect::Parameter& p : script.parameters) {
        const auto* value = dynamic_cast<const EffectItemString*>(p.item.get());
        if (!value)
            continue;
        bool own = false;
        if (common)
            for (const auto& [name, declared] : common->declared)
                if (name == p.name)
                    if (auto* declaredValue = dynamic_cast<const EffectItemString*>(declared))
                        own = declaredValue->text == value->text;
        f(*value, own);
    }
}

// Each item of a live script effect whose text is or may become code.
template <class F>
void forEachCodeItem(const EffectBase& effect, F&& f)
{
    auto* script = dynamic_cast<const ScriptEffect*>(&effect);
    if (!script)
        return;
    if (auto* edit = dynamic_cast<const ScriptEdit*>(script)) {
        f(CodeItem{edit->script.text, edit->script.origin, Form::Whole, false, false});
        return;
    }
    for (const EffectItem* item : effect.items)
        if (auto* text = dynamic_cast<const EffectItemText*>(item))
            f(CodeItem{text->text, text->origin, Form::Blocks, false, false});
    forEachStringParameter(*script, [&](const EffectItemString& value, bool own) {
        if (value.kind == EffectItemKind::ScriptString || value.kind == EffectItemKind::ScriptString2)
            f(CodeItem{value.text, value.origin, Form::Whole, true, own});
    });
}

// Each value of a live script effect that is no code: its strings (a script
// reads them as text, and may hand them on to code).
template <class F>
void forEachPlainString(const EffectBase& effect, F&& f)
{
    if (auto* script = dynamic_cast<const ScriptEffect*>(&effect); script && !dynamic_cast<const ScriptEdit*>(script))
        forEachStringParameter(*script, [&](const EffectItemString& value, bool own) {
            if (value.kind == EffectItemKind::String)
                f(value, own);
        });
}

// The values of a kept effect: as they stand and, when one holds a block, as
// a text item reads it (which turns "\\n" into a line feed inside the block),
// whatever its length: a value past a text item's bound is still the file's
// code. f(text, form, value) may take the text (move from it).
template <class F>
void forEachKeptValue(const KeptEffect& kept, F&& f)
{
    for (const auto& [key, value] : kept.storedLines()) {
        std::wstring text = System::utf8ToWide(value);
        if (text.find(L"<?") != std::wstring::npos) {
            std::wstring read = EffectItemText::unescape(text);
            const bool differs = read != text;
            f(text, Form::Either, value);
            if (differs)
                f(read, Form::Blocks, value);
        } else {
            f(text, Form::Whole, value);
        }
    }
}

// The hash of texts of code as ScriptTrust::hashCode gives it, taken text by
// text and a piece of a text at a time: a text may be a whole file's value.
class CodeHash {
public:
    void add(std::wstring_view text)
    {
        for (size_t at = 0; at < text.size(); at += Chunk) {
            const std::wstring_view chunk = text.substr(at, Chunk);
            if (std::all_of(chunk.begin(), chunk.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
                std::copy(chunk.begin(), chunk.end(), ascii_.begin()); // its own UTF-8
                h_ = Platform::Os::fnv1a(std::string_view(ascii_.data(), chunk.size()), h_);
            } else {
                h_ = Platform::Os::fnv1a(System::wideToUtf8(chunk), h_);
            }
        }
        h_ = Platform::Os::fnv1a(std::string_view("\0", 1), h_);
    }
    uint64_t value() const { return h_; }

private:
    static constexpr size_t Chunk = 1 << 16;
    uint64_t h_ = Platform::Os::Fnv1aBasis;
    std::vector<char> ascii_ = std::vector<char>(Chunk);
};

// The pieces of code a text holds: the whole of it, or the code of each of
// its blocks. An expression or a kept value that is plain is no code; a kept
// number line is none until its script reads it as code (asked then).
void piecesOf(const std::wstring& text, Form form, bool valueOnly, std::vector<std::wstring>& pieces,
              size_t from = 0, size_t to = std::wstring::npos)
{
    if (form != Form::Blocks && !text.empty() && !(valueOnly && ScriptTrust::isPlainValue(text)))
        pieces.push_back(text);
    if (form == Form::Whole)
        return;
    System::Expressions::TextScriptBlock block;
    for (size_t at = 0; System::Expressions::findTextScriptBlock(text, at, block); at = block.end)
        if (block.scriptLength > 0 && block.scriptBegin < to && block.scriptBegin + block.scriptLength > from)
            pieces.push_back(text.substr(block.scriptBegin, block.scriptLength));
}

// Each text of code the effect carries (for the hash answers are remembered
// by), and the pieces of it that are asked about.
void collect(const EffectBase& effect, std::vector<std::wstring>* code, std::vector<std::wstring>* pieces)
{
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect)) {
        forEachKeptValue(*kept, [&](std::wstring& text, Form form, const std::string& value) {
            if (form == Form::Whole && (ScriptTrust::isPlainValue(text) || KeptEffect::isNumberLine(value)))
                return;
            if (code)
                code->push_back(text);
            if (pieces)
                piecesOf(text, form, true, *pieces);
        });
        return;
    }
    forEachCodeItem(effect, [&](const CodeItem& item) {
        if (item.own || item.text.empty())
            return;
        if (item.form == Form::Blocks && item.text.find(L"<?") == std::wstring::npos)
            return;
        if (code)
            code->push_back(item.text);
        if (pieces)
            piecesOf(item.text, item.form, item.expression, *pieces);
    });
}

// The sources refused in the code of one item: of the characters a refused
// file brought, and of the refused pieces the code holds whatever road it
// came by.
void refusedOf(const CodeItem& item, std::vector<CodeSourcePtr>& refused)
{
    if (item.own || item.text.empty())
        return;
    auto note = [&](const std::vector<CodeSourcePtr>& sources) {
        for (const CodeSourcePtr& source : sources)
            if (std::find(refused.begin(), refused.end(), source) == refused.end())
                refused.push_back(source);
    };
    auto add = [&](size_t begin, size_t end) {
        if (!item.origin.typed())
            note(item.origin.refusedIn(item.text, begin, end));
        note(RefusedCode::heldIn(std::wstring_view(item.text).substr(begin, end - begin)));
    };
    if (item.form == Form::Whole) {
        if (!(item.expression && ScriptTrust::isPlainValue(item.text)))
            add(0, item.text.size());
        return;
    }
    System::Expressions::TextScriptBlock block;
    for (size_t at = 0; System::Expressions::findTextScriptBlock(item.text, at, block); at = block.end)
        if (block.scriptLength > 0)
            add(block.scriptBegin, block.scriptBegin + block.scriptLength);
}

// A refusal: logged once per object. The picture drawn without the code is
// no picture of the object's values alone (the allowance changes none of
// them): it is never kept, and the frame after the allowance runs the code.
bool refuse(const Edit::Object* object, const char* place)
{
    System::ObjectReads::outside("code not allowed to run");
    State& s = state();
    std::lock_guard lock(s.lock);
    if (s.warned.insert(object).second)
        System::Log::warn(place, "project code not allowed");
    return false;
}

// Marks what the effects brought as the source's: every text of their code
// items (but a script's own expressions), and the values of kept effects but
// their number lines (keptTexts, taken). Those were not asked about with the
// file's code: one that its script reads as code is asked about then, as a
// value of no file.
void mark(const std::vector<const EffectBase*>& effects, std::vector<std::wstring>& keptTexts,
          const CodeSourcePtr& source)
{
    State& s = state();
    {
        std::lock_guard lock(s.lock);
        for (std::wstring& text : keptTexts)
            s.kept.insert_or_assign(std::move(text), source);
    }
    for (const EffectBase* effect : effects) {
        if (dynamic_cast<const KeptEffect*>(effect))
            continue;
        forEachCodeItem(*effect, [&](const CodeItem& item) {
            if (item.own)
                item.origin.clear();
            else
                item.origin.setAll(item.text, source);
        });
        forEachPlainString(*effect, [&](const EffectItemString& value, bool own) {
            if (own)
                value.origin.clear();
            else
                value.origin.setAll(value.text, source);
        });
    }
}

// Reads a value as Lua reads the literals that run nothing: numbers, quoted
// strings, true, false, nil and tables of these. Every other token (a name
// read or called, an operator with a metamethod, a comment, a statement
// separator) ends the reading. The value is spliced into a chunk as
// "name=value;" and, for a table item, "name={value};": what passes here is
// either taken as such literals in both places or is no Lua at all.
class PlainReader {
public:
    explicit PlainReader(std::wstring_view text) : text_(text) {}

    // A list of fields separated by ",", the last one optionally followed by
    // one: a table's contents, of which a single literal is the usual case.
    bool readValue()
    {
        space();
        if (!atEnd() && !readFields(','))
            return false;
        space();
        return atEnd();
    }

private:
    static constexpr int MaxDepth = 32; // far below the engines' own nesting limits

    bool atEnd() const { return i_ >= text_.size(); }
    wchar_t peek(size_t ahead = 0) const { return i_ + ahead < text_.size() ? text_[i_ + ahead] : L'\0'; }
    void space()
    {
        while (!atEnd() && (text_[i_] == L' ' || text_[i_] == L'\t'))
            ++i_;
    }
    static bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
    static bool isHexDigit(wchar_t c) { return isDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
    static bool isNameStart(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_'; }
    static bool isNameCharacter(wchar_t c) { return isNameStart(c) || isDigit(c); }
    // A character that would go on the token before it: a longer number or name.
    bool continuesToken() const
    {
        const wchar_t c = peek();
        return isNameCharacter(c) || c == L'.' || c >= 0x80;
    }

    // Fields separated by any of separators, up to the end or a "}".
    bool readFields(wchar_t separator, wchar_t other = 0)
    {
        for (;;) {
            space();
            if (!readField())
                return false;
            space();
            if (atEnd() || peek() == L'}')
                return true;
            if (peek() != separator && (other == 0 || peek() != other))
                return false;
            ++i_;
            space();
            if (atEnd() || peek() == L'}')
                return true;
        }
    }

    // literal | name "=" literal | "[" literal "]" "=" literal
    bool readField()
    {
        if (peek() == L'[') {
            if (peek(1) == L'[' || peek(1) == L'=')
                return false; // a long string or comment bracket
            ++i_;
            space();
            if (!readLiteral())
                return false;
            space();
            if (peek() != L']')
                return false;
            ++i_;
            return readAssigned();
        }
        if (isNameStart(peek())) {
            const size_t begin = i_;
            while (isNameCharacter(peek()))
                ++i_;
            const std::wstring_view name = text_.substr(begin, i_ - begin);
            if (name == L"true" || name == L"false" || name == L"nil")
                return !continuesToken();
            if (isKeyword(name) || peek() >= 0x80)
                return false;
            return readAssigned(); // a key, never read as a variable
        }
        return readLiteral();
    }

    bool readAssigned()
    {
        space();
        if (peek() != L'=' || peek(1) == L'=')
            return false;
        ++i_;
        space();
        return readLiteral();
    }

    bool readLiteral()
    {
        const wchar_t c = peek();
        if (c == L'"' || c == L'\'')
            return readString(c);
        if (c == L'{')
            return readTable();
        if (c == L'-') {
            // A negative number: folded into the constant when read.
            ++i_;
            space();
            return readNumber();
        }
        if (isDigit(c) || (c == L'.' && isDigit(peek(1))))
            return readNumber();
        if (isNameStart(c)) {
            const size_t begin = i_;
            while (isNameCharacter(peek()))
                ++i_;
            const std::wstring_view name = text_.substr(begin, i_ - begin);
            return (name == L"true" || name == L"false" || name == L"nil") && !continuesToken();
        }
        return false;
    }

    // Decimal digits with an optional fraction and exponent, or "0x" and hex
    // digits; nothing a number could go on with (a suffix, a second point).
    bool readNumber()
    {
        if (peek() == L'0' && (peek(1) == L'x' || peek(1) == L'X')) {
            i_ += 2;
            if (!isHexDigit(peek()))
                return false;
            while (isHexDigit(peek()))
                ++i_;
            return !continuesToken();
        }
        bool digits = false;
        while (isDigit(peek())) {
            ++i_;
            digits = true;
        }
        if (peek() == L'.') {
            ++i_;
            while (isDigit(peek())) {
                ++i_;
                digits = true;
            }
        }
        if (!digits)
            return false;
        if (peek() == L'e' || peek() == L'E') {
            ++i_;
            if (peek() == L'+' || peek() == L'-')
                ++i_;
            if (!isDigit(peek()))
                return false;
            while (isDigit(peek()))
                ++i_;
        }
        return !continuesToken();
    }

    // A quoted string on one line; an escape takes the character after it.
    bool readString(wchar_t quote)
    {
        for (++i_; !atEnd(); ++i_) {
            const wchar_t c = text_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == L'\0' || c == L'\n' || c == L'\r')
                return false;
            if (c == L'\\') {
                ++i_;
                if (atEnd() || text_[i_] == L'\0' || text_[i_] == L'\n' || text_[i_] == L'\r')
                    return false;
            }
        }
        return false;
    }

    bool readTable()
    {
        if (++depth_ > MaxDepth)
            return false;
        ++i_;
        space();
        if (peek() != L'}' && !readFields(L',', L';'))
            return false;
        if (peek() != L'}')
            return false;
        ++i_;
        --depth_;
        return true;
    }

    static bool isKeyword(std::wstring_view name)
    {
        static constexpr std::array<std::wstring_view, 21> Keywords = {
            L"and", L"break",  L"do",     L"else", L"elseif", L"end",   L"false", L"for",   L"function", L"goto", L"if",
            L"in",  L"local",  L"nil",    L"not",  L"or",     L"repeat", L"return", L"then", L"true",    L"until"};
        if (name == L"while")
            return true;
        for (std::wstring_view keyword : Keywords)
            if (name == keyword)
                return true;
        return false;
    }

    std::wstring_view text_;
    size_t i_ = 0;
    int depth_ = 0;
};

} // namespace

bool ScriptTrust::isPlainValue(std::wstring_view text)
{
    return PlainReader(text).readValue();
}

void ScriptTrust::collectCode(const EffectBase& effect, std::vector<std::wstring>& code)
{
    collect(effect, &code, nullptr);
}

void ScriptTrust::collectPieces(const EffectBase& effect, std::vector<std::wstring>& pieces)
{
    collect(effect, nullptr, &pieces);
}

uint64_t ScriptTrust::hashCode(const std::vector<std::wstring>& code)
{
    CodeHash hash;
    for (const std::wstring& piece : code)
        hash.add(piece);
    return hash.value();
}

namespace {

// The question about a file's code; "yes" allows the source and, while the
// same project is open, the same code brought again.
std::function<bool()> question(const CodeSourcePtr& source, uint64_t hash, std::vector<std::wstring> fresh)
{
    source->asked = true;
    return [source, hash, fresh = std::move(fresh)] {
        Plugin::ModuleTrustList* trust = Plugin::ModuleTrustList::Get();
        if (!trust || !trust->confirmTrustProject(source->path, hash))
            return false;
        source->allowed = true;
        RefusedCode::forget(source, true);
        State& s = state();
        std::lock_guard lock(s.lock);
        if (s.generation == source->generation)
            s.allowed.insert(fresh.begin(), fresh.end());
        s.warned.clear();
        return true;
    };
}

// A new source for the file's code (of the hash codeHash) in the project open
// now; allowed at once when the code was allowed in this project already or
// the file was trusted with this very code. The pieces not allowed yet are
// taken into fresh (a piece may be a whole file's value: none is copied).
CodeSourcePtr sourceFor(const std::wstring& file, uint64_t codeHash, std::vector<std::wstring>& pieces,
                        std::vector<std::wstring>& fresh)
{
    State& s = state();
    CodeSourcePtr source;
    {
        std::lock_guard lock(s.lock);
        source = std::make_shared<CodeSource>(file, s.generation);
        for (std::wstring& piece : pieces)
            if (!s.allowed.count(piece))
                fresh.push_back(std::move(piece));
    }
    if (pieces.empty())
        return source; // no code: what turns into code by an edit asks first
    Plugin::ModuleTrustList* trust = Plugin::ModuleTrustList::Get();
    if (fresh.empty() || (trust && trust->isTrustedProject(file, codeHash))) {
        source->allowed = true;
        std::lock_guard lock(s.lock);
        for (std::wstring& piece : fresh) // the others are allowed already
            s.allowed.insert(std::move(piece));
        fresh.clear();
    }
    return source;
}

} // namespace

std::function<bool()> ScriptTrust::hold(const std::vector<const EffectBase*>& effects, const std::wstring& path,
                                        bool wholeProject)
{
    if (wholeProject)
        reset();
    // Each text of code is read once and kept once: a kept effect's value
    // may be a file's tens of megabytes, so its text is made once, hashed a
    // piece at a time, and handed on (to the pieces asked about, and to the
    // kept values' sources) rather than copied at each step.
    CodeHash code;
    std::vector<std::wstring> pieces, fresh, keptTexts;
    std::vector<std::wstring> items; // of the live effects
    for (const EffectBase* effect : effects) {
        auto* kept = dynamic_cast<const KeptEffect*>(effect);
        if (!kept) {
            collect(*effect, &items, &pieces);
            for (const std::wstring& text : items)
                code.add(text);
            items.clear();
            continue;
        }
        forEachKeptValue(*kept, [&](std::wstring& text, Form form, const std::string& value) {
            const bool number = form == Form::Whole && KeptEffect::isNumberLine(value);
            if (!number && !(form == Form::Whole && isPlainValue(text))) {
                code.add(text);
                piecesOf(text, form, true, pieces);
            }
            if (!number)
                keptTexts.push_back(std::move(text));
        });
    }
    const std::wstring file = System::FileName::expand(path.c_str());
    const CodeSourcePtr source = sourceFor(file, code.value(), pieces, fresh);
    mark(effects, keptTexts, source);
    if (fresh.empty())
        return {};
    RefusedCode::keep(fresh, source);
    return question(source, code.value(), std::move(fresh));
}

std::function<bool()> ScriptTrust::holdInserted(const EffectItemText& item, size_t from, size_t to,
                                                const std::wstring& path)
{
    std::vector<std::wstring> pieces, fresh;
    if (System::Expressions::touchesTextScriptBlock(item.text, from, to)) {
        piecesOf(item.text, Form::Blocks, false, pieces, from, to);
        if (pieces.empty()) // a block freed inside another one
            piecesOf(item.text, Form::Blocks, false, pieces);
    }
    const std::wstring file = System::FileName::expand(path.c_str());
    CodeHash code;
    code.add(item.text);
    const CodeSourcePtr source = sourceFor(file, code.value(), pieces, fresh);
    item.origin.setRange(item.text, from, to, source);
    if (fresh.empty())
        return {};
    RefusedCode::keep(fresh, source);
    return question(source, code.value(), std::move(fresh));
}

std::function<bool()> ScriptTrust::holdRevived(const std::vector<const EffectBase*>& effects, const std::wstring& name)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    // What came from no file read in this project, from one allowed in
    // another, or from one never asked about: asked about when it is code,
    // naming `name`; the answer is not remembered.
    const auto unknown = std::make_shared<CodeSource>(name, s.generation);
    const auto allowedHere = std::make_shared<CodeSource>(name, s.generation);
    allowedHere->allowed = true;
    bool ask = false;
    std::vector<std::wstring> unknownPieces;
    for (const EffectBase* effect : effects)
        forEachCodeItem(*effect, [&](const CodeItem& item) {
            if (item.own) {
                item.origin.clear();
                return;
            }
            auto it = s.kept.find(item.text);
            CodeSourcePtr source = it == s.kept.end() ? nullptr : it->second;
            // A file that held no code at its reading was never asked about;
            // one allowed in another project was not allowed in this one.
            const bool allowed = source && source->allowed.load();
            if (!source || (allowed && source->generation != s.generation) || (!allowed && !source->asked)) {
                std::vector<std::wstring> pieces;
                piecesOf(item.text, item.form, item.expression, pieces);
                const bool fresh =
                    std::any_of(pieces.begin(), pieces.end(), [&](const std::wstring& p) { return !s.allowed.count(p); });
                source = fresh || pieces.empty() ? unknown : allowedHere;
                ask |= fresh;
                if (fresh)
                    unknownPieces.insert(unknownPieces.end(), pieces.begin(), pieces.end());
            }
            item.origin.setAll(item.text, source);
        });
    // Plain strings are asked nothing about: each keeps the file it came from,
    // or from none read in this project, the one that is asked about.
    for (const EffectBase* effect : effects)
        forEachPlainString(*effect, [&](const EffectItemString& value, bool own) {
            auto it = own ? s.kept.end() : s.kept.find(value.text);
            if (own)
                value.origin.clear();
            else
                value.origin.setAll(value.text, it == s.kept.end() ? unknown : it->second);
        });
    if (!ask)
        return {};
    unknown->asked = true;
    RefusedCode::keep(unknownPieces, unknown);
    return [unknown] {
        if (!Plugin::ModuleTrustList::askTrustFile(unknown->path))
            return false;
        unknown->allowed = true;
        RefusedCode::forget(unknown, false);
        State& s = state();
        std::lock_guard lock(s.lock);
        s.warned.clear();
        return true;
    };
}

void ScriptTrust::reset()
{
    State& s = state();
    std::lock_guard lock(s.lock);
    // What was refused stays refused: the sources go with the texts (the
    // effect clipboard carries them into the next project).
    s.allowed.clear();
    s.warned.clear();
    ++s.generation;
}

bool ScriptTrust::allowsBlock(const EffectItemText& item, size_t begin, size_t end, const Edit::Object* object,
                              const char* place)
{
    if (!item.origin.refused(item.text, begin, end) &&
        !RefusedCode::holds(std::wstring_view(item.text).substr(begin, end - begin)))
        return true;
    return refuse(object, place);
}

bool ScriptTrust::holdsRefusedCode(std::string_view code, const Edit::Object* object, const char* place)
{
    if (code.empty() || RefusedCode::none() || !RefusedCode::holds(System::utf8ToWide(code)))
        return false;
    refuse(object, place);
    return true;
}

bool ScriptTrust::allowsEffect(const EffectBase& effect, const Edit::Object* object, const char* place)
{
    std::vector<CodeSourcePtr> refused;
    forEachCodeItem(effect, [&](const CodeItem& item) { refusedOf(item, refused); });
    return refused.empty() || refuse(object, place);
}

std::vector<std::wstring> ScriptTrust::refusedFiles(const EffectBase& effect)
{
    std::vector<CodeSourcePtr> refused;
    forEachCodeItem(effect, [&](const CodeItem& item) { refusedOf(item, refused); });
    std::vector<std::wstring> files;
    for (const CodeSourcePtr& source : refused)
        if (std::find(files.begin(), files.end(), source->path) == files.end())
            files.push_back(source->path);
    return files;
}

void ScriptTrust::forward(const EffectBase& from, EffectItem& to)
{
    CodeSourcePtr strictest;
    auto take = [&](const TextOrigin& origin, const std::wstring& text) {
        const CodeSourcePtr source = origin.strictest(text);
        if (source && (!strictest || (strictest->allowed.load() && !source->allowed.load())))
            strictest = source;
    };
    forEachCodeItem(from, [&](const CodeItem& item) { take(item.origin, item.text); });
    forEachPlainString(from, [&](const EffectItemString& value, bool) { take(value.origin, value.text); });
    if (auto* text = dynamic_cast<EffectItemText*>(&to))
        text->origin.setAll(text->text, strictest);
    else if (auto* value = dynamic_cast<EffectItemString*>(&to))
        value->origin.setAll(value->text, strictest);
}

void ScriptTrust::allowEffect(const EffectBase& effect)
{
    uint64_t generation = 0;
    {
        State& s = state();
        std::lock_guard lock(s.lock);
        generation = s.generation;
        s.warned.clear();
    }
    const auto allowed = std::make_shared<CodeSource>(L"", generation);
    allowed->allowed = true;
    forEachCodeItem(effect, [&](const CodeItem& item) { item.origin.allowAll(item.text, allowed); });
    forEachPlainString(effect, [&](const EffectItemString& value, bool) { value.origin.allowAll(value.text, allowed); });
    // The refused pieces its code holds are the user's to run from now on.
    std::vector<std::wstring> pieces;
    collect(effect, nullptr, &pieces);
    for (const std::wstring& piece : pieces)
        RefusedCode::allow(piece);
}

} // namespace Effect
