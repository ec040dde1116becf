#include "effects/objects/script_trust.h"

#include "core/file_name.h"
#include "core/log.h"
#include "core/expressions.h"
#include "core/module_trust_list.h"
#include "core/text.h"
#include "effect/effect_item_simple.h"
#include "effect/kept_effect.h"
#include "effects/objects/script_edit.h"
#include "effects/objects/script_effect.h"
#include "platform/os/hash.h"

#include <array>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace Effect {

namespace {

struct State {
    std::mutex lock;
    std::unordered_set<std::wstring> held;    // pieces files brought that may not run (yet)
    std::unordered_set<std::wstring> allowed; // pieces the user allowed since the project was read
    std::unordered_set<const Edit::Object*> warned;
    uint64_t generation = 0; // counts the projects read: an older project's question releases nothing
};

State& state()
{
    static State s;
    return s;
}

bool isExpression(const EffectItem& item)
{
    return item.kind == EffectItemKind::ScriptString || item.kind == EffectItemKind::ScriptString2;
}

// How a text of code is run: as a whole (a script, an expression), by the
// blocks it holds (a text), or either way (a kept effect's value, whose item
// is not known until its script is back).
enum class Form { Whole, Blocks, Either };

// The values of a kept effect that may be code once its script is back: a
// value with a block, as it stands and as a text item reads it (which turns
// "\\n" into a line feed inside the block), and any other value that is
// neither plain nor a number line (whose movement's name may hold brackets).
template <class F>
void forEachKeptCode(const KeptEffect& kept, F&& f)
{
    for (const auto& [key, value] : kept.storedLines()) {
        std::wstring text = System::utf8ToWide(value);
        if (text.find(L"<?") != std::wstring::npos) {
            EffectItemList scratch;
            EffectItemText read(scratch, L"", L"");
            read.fromString(value);
            f(text, Form::Either);
            if (read.text != text)
                f(read.text, Form::Blocks);
        } else if (!ScriptTrust::isPlainValue(text) && !KeptEffect::isNumberLine(value)) {
            f(text, Form::Whole);
        }
    }
}

// Each text of code the effect carries, with how it runs.
template <class F>
void forEachCode(const EffectBase& effect, F&& f)
{
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect)) {
        forEachKeptCode(*kept, f);
        return;
    }
    auto* script = dynamic_cast<const ScriptEffect*>(&effect);
    if (!script)
        return;
    if (auto* edit = dynamic_cast<const ScriptEdit*>(script)) {
        if (!edit->script.text.empty())
            f(edit->script.text, Form::Whole);
        return;
    }
    // Text blocks.
    for (const EffectItem* item : effect.items) {
        if (auto* text = dynamic_cast<const EffectItemText*>(item); text && text->text.find(L"<?") != std::wstring::npos)
            f(text->text, Form::Blocks);
    }
    // Expressions other than the script's own.
    const auto common = script->getCommonResource();
    for (const ScriptEffect::Parameter& p : script->parameters) {
        if (!isExpression(*p.item))
            continue;
        const std::wstring& text = static_cast<const EffectItemString&>(*p.item).text;
        const EffectItemString* own = nullptr;
        if (common) {
            for (const auto& [name, item] : common->declared) {
                if (name == p.name)
                    own = dynamic_cast<const EffectItemString*>(item);
            }
        }
        if (!own || own->text != text)
            f(text, Form::Whole);
    }
}

bool isNameCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c >= 0x80;
}

} // namespace

bool ScriptTrust::isPlainValue(std::wstring_view text)
{
    // Lua does something only through a call (brackets, quotes, or a loop's
    // keywords over a function), an assignment ("=") or a comment that
    // swallows the script's own text: numbers, names, paths and operators do
    // nothing.
    static constexpr std::array<std::wstring_view, 19> Keywords = {
        L"and", L"break", L"do",    L"else",   L"elseif", L"end",  L"for",   L"function", L"goto", L"if",
        L"in",  L"local", L"not",   L"or",     L"repeat", L"return", L"then", L"until",    L"while"};
    if (text.find_first_of(L"()[]{}=\"'") != std::wstring_view::npos || text.find(L"--") != std::wstring_view::npos)
        return false;
    size_t word = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isNameCharacter(text[i]))
            continue;
        const std::wstring_view name = text.substr(word, i - word);
        for (std::wstring_view keyword : Keywords)
            if (name == keyword)
                return false;
        word = i + 1;
    }
    return true;
}

void ScriptTrust::collectCode(const EffectBase& effect, std::vector<std::wstring>& code)
{
    forEachCode(effect, [&](const std::wstring& text, Form) { code.push_back(text); });
}

void ScriptTrust::collectPieces(const EffectBase& effect, std::vector<std::wstring>& pieces)
{
    forEachCode(effect, [&](const std::wstring& text, Form form) {
        if (form != Form::Blocks && !text.empty())
            pieces.push_back(text);
        if (form == Form::Whole)
            return;
        System::Expressions::TextScriptBlock block;
        for (size_t from = 0; System::Expressions::findTextScriptBlock(text, from, block); from = block.end)
            if (block.scriptLength > 0)
                pieces.push_back(text.substr(block.scriptBegin, block.scriptLength));
    });
}

uint64_t ScriptTrust::hashCode(const std::vector<std::wstring>& code)
{
    uint64_t h = Platform::Os::Fnv1aBasis;
    for (const std::wstring& piece : code) {
        h = Platform::Os::fnv1a(System::wideToUtf8(piece), h);
        h = Platform::Os::fnv1a(std::string_view("\0", 1), h);
    }
    return h;
}

std::function<bool()> ScriptTrust::hold(const std::vector<const EffectBase*>& effects, const std::wstring& path,
                                        bool wholeProject)
{
    if (wholeProject)
        reset();
    std::vector<std::wstring> code, pieces;
    for (const EffectBase* effect : effects) {
        collectCode(*effect, code);
        collectPieces(*effect, pieces);
    }
    if (pieces.empty())
        return {};
    State& s = state();
    std::unordered_set<std::wstring> fresh;
    uint64_t generation = 0;
    {
        std::lock_guard lock(s.lock);
        for (std::wstring& piece : pieces) {
            if (!s.allowed.count(piece))
                fresh.insert(std::move(piece));
        }
        generation = s.generation;
    }
    if (fresh.empty())
        return {};
    const std::wstring file = System::FileName::expand(path.c_str());
    // Remembered by the texts that hold the code, as answers stored before were.
    const uint64_t hash = hashCode(code);
    Plugin::ModuleTrustList* trust = Plugin::ModuleTrustList::Get();
    const bool known = trust && trust->isTrustedProject(file, hash);
    {
        std::lock_guard lock(s.lock);
        for (const std::wstring& piece : fresh) {
            if (known) {
                s.held.erase(piece);
                s.allowed.insert(piece);
            } else {
                s.held.insert(piece);
            }
        }
    }
    if (known)
        return {};
    return [file, hash, fresh = std::move(fresh), generation] {
        Plugin::ModuleTrustList* trust = Plugin::ModuleTrustList::Get();
        if (!trust || !trust->confirmTrustProject(file, hash))
            return false;
        State& s = state();
        std::lock_guard lock(s.lock);
        if (s.generation != generation)
            return false; // another project was read meanwhile
        for (const std::wstring& piece : fresh) {
            s.held.erase(piece);
            s.allowed.insert(piece);
        }
        s.warned.clear();
        return true;
    };
}

std::function<bool()> ScriptTrust::holdRevived(const std::vector<const EffectBase*>& effects, const std::wstring& name)
{
    std::vector<std::wstring> pieces;
    for (const EffectBase* effect : effects)
        collectPieces(*effect, pieces);
    State& s = state();
    std::unordered_set<std::wstring> fresh;
    uint64_t generation = 0;
    {
        std::lock_guard lock(s.lock);
        for (std::wstring& piece : pieces)
            if (!s.allowed.count(piece) && !s.held.count(piece) && !isPlainValue(piece))
                fresh.insert(std::move(piece));
        s.held.insert(fresh.begin(), fresh.end());
        generation = s.generation;
    }
    if (fresh.empty())
        return {};
    // Code that came with the effect clipboard is no code of the project's
    // file: the answer is not remembered for the file.
    return [name, fresh = std::move(fresh), generation] {
        if (!Plugin::ModuleTrustList::askTrustFile(name))
            return false;
        State& s = state();
        std::lock_guard lock(s.lock);
        if (s.generation != generation)
            return false;
        for (const std::wstring& piece : fresh) {
            s.held.erase(piece);
            s.allowed.insert(piece);
        }
        s.warned.clear();
        return true;
    };
}

void ScriptTrust::reset()
{
    State& s = state();
    std::lock_guard lock(s.lock);
    // What was refused stays refused: a copy of it may live on (the effect
    // clipboard) into the next project, which never asked about it.
    s.allowed.clear();
    s.warned.clear();
    ++s.generation;
}

bool ScriptTrust::allows(const std::wstring& code, const Edit::Object* object, const char* place)
{
    State& s = state();
    std::lock_guard lock(s.lock);
    if (!s.held.count(code))
        return true;
    if (s.warned.insert(object).second)
        System::Log::warn(place, "project code not allowed");
    return false;
}

} // namespace Effect
