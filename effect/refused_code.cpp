#include "effect/refused_code.h"

#include "core/file.h"
#include "core/file_text.h"
#include "core/text.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Effect::RefusedCode {

namespace {

constexpr uint64_t Basis = 14695981039346656037ull;
constexpr uint64_t Prime = 1099511628211ull;
constexpr uint64_t Base = 0x100000001b3ull * 31 + 7; // of the windows' polynomial
constexpr size_t MaximumPieces = 20000;              // the oldest go first
constexpr uint64_t FileLimit = 64ull << 20;
constexpr size_t CacheLimit = 4096;

bool isSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}
bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}
bool isNameStart(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c >= 0x80;
}
bool isNameCharacter(wchar_t c)
{
    return isNameStart(c) || isDigit(c);
}

uint64_t fingerprint(std::wstring_view token)
{
    uint64_t h = Basis;
    for (wchar_t c : token) {
        h ^= uint32_t(c);
        h *= Prime;
    }
    return h;
}

// The key of a run of length tokens: its polynomial mixed with the length.
uint64_t keyOf(uint64_t polynomial, size_t length)
{
    uint64_t x = polynomial ^ (uint64_t(length) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t powerOf(size_t length)
{
    uint64_t power = 1, base = Base;
    for (size_t e = length; e; e >>= 1, base *= base)
        if (e & 1)
            power *= base;
    return power;
}

// The polynomials of the tokens' prefixes: that of tokens [i, i + length)
// is at(i + length) - at(i) * Base^length.
std::vector<uint64_t> prefixesOf(const std::vector<uint64_t>& tokens)
{
    std::vector<uint64_t> prefixes(tokens.size() + 1, 0);
    for (size_t i = 0; i < tokens.size(); ++i)
        prefixes[i + 1] = prefixes[i] * Base + tokens[i];
    return prefixes;
}

uint64_t runKey(const std::vector<uint64_t>& prefixes, size_t at, size_t length, uint64_t power)
{
    return keyOf(prefixes[at + length] - prefixes[at] * power, length);
}

// A piece is known by the key of its first MinimumTokens tokens, which finds
// where it may begin in code, and the key of all its tokens, which code must
// hold in a row from there. Code holding only a part of a piece does not hold
// it: a part cannot be told from code alike the user has of their own (the
// same lines writing to another file).
struct Piece {
    CodeSourcePtr source;
    uint32_t length = 0; // its tokens
    uint64_t start = 0;  // the key of its first MinimumTokens tokens
    uint64_t whole = 0;  // the key of all of them
    uint64_t power = 0;  // Base^length
};

// The pieces as they stand, never changed once made: a reader (any thread,
// possibly holding the project) takes the current one and looks in it
// without waiting for a change being made.
struct Index {
    std::vector<Piece> pieces;
    std::unordered_map<uint64_t, std::vector<uint32_t>> starts; // a start's key: the pieces beginning so
    // Of a text of code (by its hash): the pieces it holds.
    mutable Platform::Os::Mutex verdictLock{"the verdicts on code of the refused code (Effect::RefusedCode)"};
    mutable std::unordered_map<uint64_t, std::vector<uint32_t>> verdicts;
};
using IndexPtr = std::shared_ptr<const Index>;

struct Registry {
    // Held only to take or swap the current index.
    Platform::Os::Mutex lock{"the refused code (Effect::RefusedCode)"};
    IndexPtr current = std::make_shared<Index>();
    std::atomic<size_t> count{0};
    std::wstring file; // main thread
};

Registry& registry()
{
    static Registry r;
    return r;
}

IndexPtr currentIndex()
{
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    return r.current;
}

std::string hex(uint64_t key)
{
    char digits[17];
    const auto end = std::to_chars(digits, digits + 16, key, 16).ptr;
    return std::string(digits, end);
}

// The lines of the file: "length start,whole path" a piece.
std::string fileText(const std::vector<Piece>& pieces)
{
    std::string text;
    for (const Piece& piece : pieces) {
        if (piece.source->allowed.load())
            continue;
        text += std::to_string(piece.length) + ' ' + hex(piece.start) + ',' + hex(piece.whole) + ' ' +
                System::wideToUtf8(piece.source->path) + "\n";
    }
    return text;
}

// Makes the pieces the current ones and writes them to the file, when one is
// set (main thread).
void install(std::vector<Piece> pieces, bool write = true)
{
    auto index = std::make_shared<Index>();
    index->pieces = std::move(pieces);
    for (uint32_t p = 0; p < index->pieces.size(); ++p)
        index->starts[index->pieces[p].start].push_back(p);
    Registry& r = registry();
    const std::string text = write && !r.file.empty() ? fileText(index->pieces) : std::string();
    {
        std::lock_guard lock(r.lock);
        r.count = index->pieces.size();
        r.current = std::move(index);
    }
    if (!write || r.file.empty())
        return;
    try {
        System::File out;
        out.open(r.file.c_str(), System::File::ModeWrite);
        out.write(text.data(), static_cast<int>(text.size()));
        out.close();
    } catch (const std::exception&) {
        // The pieces stay refused in this run; the next one knows what the file held.
    }
}

uint64_t textHash(std::wstring_view code)
{
    uint64_t h = Basis;
    for (wchar_t c : code) {
        h ^= uint32_t(c);
        h *= Prime;
    }
    return h ^ code.size();
}

// The pieces (indexes) the code's tokens hold whole.
std::vector<uint32_t> matches(const Index& index, const std::vector<uint64_t>& tokens)
{
    std::vector<uint32_t> found;
    if (tokens.size() < MinimumTokens)
        return found;
    const std::vector<uint64_t> prefixes = prefixesOf(tokens);
    const uint64_t startPower = powerOf(MinimumTokens);
    for (size_t at = 0; at + MinimumTokens <= tokens.size(); ++at) {
        const auto it = index.starts.find(runKey(prefixes, at, MinimumTokens, startPower));
        if (it == index.starts.end())
            continue;
        for (uint32_t p : it->second) {
            const Piece& piece = index.pieces[p];
            if (at + piece.length <= tokens.size() &&
                runKey(prefixes, at, piece.length, piece.power) == piece.whole &&
                std::find(found.begin(), found.end(), p) == found.end())
                found.push_back(p);
        }
    }
    return found;
}

// The pieces the code holds, known before or looked for now.
std::vector<uint32_t> matchesOf(const Index& index, std::wstring_view code)
{
    const uint64_t hash = textHash(code);
    {
        std::lock_guard lock(index.verdictLock);
        if (auto it = index.verdicts.find(hash); it != index.verdicts.end())
            return it->second;
    }
    std::vector<uint32_t> found = matches(index, tokensOf(code));
    std::lock_guard lock(index.verdictLock);
    if (index.verdicts.size() >= CacheLimit)
        index.verdicts.clear();
    index.verdicts.emplace(hash, found);
    return found;
}

} // namespace

namespace {

// Calls token(fingerprint) for each Lua token of the code, in order.
template <class F>
void forEachToken(std::wstring_view s, F&& token)
{
    const size_t n = s.size();
    // A long bracket at `at` ("[", "="s, "["): its level, or -1.
    auto longBracket = [&](size_t at) -> long {
        size_t j = at + 1;
        while (j < n && s[j] == L'=')
            ++j;
        return j < n && s[j] == L'[' ? long(j - at - 1) : -1;
    };
    // Past the long bracket of the level that closes from `from` (the end when none does).
    auto pastClose = [&](size_t from, long level) -> size_t {
        for (size_t j = from; j < n; ++j)
            if (s[j] == L']') {
                size_t k = j + 1;
                while (k < n && s[k] == L'=')
                    ++k;
                if (long(k - j - 1) == level && k < n && s[k] == L']')
                    return k + 1;
            }
        return n;
    };
    size_t i = 0;
    while (i < n) {
        const wchar_t c = s[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == L'-' && i + 1 < n && s[i + 1] == L'-') {
            const long level = i + 2 < n && s[i + 2] == L'[' ? longBracket(i + 2) : -1;
            if (level >= 0) {
                i = pastClose(i + 4 + size_t(level), level);
            } else {
                while (i < n && s[i] != L'\n' && s[i] != L'\r')
                    ++i;
            }
            continue;
        }
        const size_t begin = i;
        if (c == L'"' || c == L'\'') {
            for (++i; i < n && s[i] != c && s[i] != L'\n'; ++i)
                if (s[i] == L'\\' && i + 1 < n)
                    ++i;
            if (i < n && s[i] == c)
                ++i;
        } else if (c == L'[' && longBracket(i) >= 0) {
            const long level = longBracket(i);
            i = pastClose(i + 2 + size_t(level), level);
        } else if (isNameStart(c)) {
            while (i < n && isNameCharacter(s[i]))
                ++i;
        } else if (isDigit(c) || (c == L'.' && i + 1 < n && isDigit(s[i + 1]))) {
            for (++i; i < n; ++i) {
                const wchar_t d = s[i], before = s[i - 1];
                const bool exponent = (d == L'+' || d == L'-') && (before == L'e' || before == L'E' ||
                                                                    before == L'p' || before == L'P');
                if (!exponent && !isNameCharacter(d) && d != L'.')
                    break;
            }
        } else {
            // An operator: "...", "..", "==", "~=", "<=", ">=", "::", "<<", ">>", "//", or one character.
            const wchar_t d = i + 1 < n ? s[i + 1] : L'\0';
            if (c == L'.' && d == L'.')
                i += i + 2 < n && s[i + 2] == L'.' ? 3 : 2;
            else if ((d == L'=' && (c == L'=' || c == L'~' || c == L'<' || c == L'>')) ||
                     (d == c && (c == L':' || c == L'<' || c == L'>' || c == L'/')))
                i += 2;
            else
                i += 1;
        }
        token(fingerprint(s.substr(begin, i - begin)));
    }
}

} // namespace

std::vector<uint64_t> tokensOf(std::wstring_view s)
{
    std::vector<uint64_t> tokens;
    forEachToken(s, [&](uint64_t token) { tokens.push_back(token); });
    return tokens;
}

void keep(const std::vector<std::wstring>& pieces, const CodeSourcePtr& source)
{
    if (!source || source->allowed.load())
        return;
    std::vector<Piece> fresh;
    for (const std::wstring& text : pieces) {
        // The keys of its first MinimumTokens tokens and of all of them, taken
        // as the tokens come: a piece may be a whole file's value, whose
        // tokens are not kept.
        uint64_t polynomial = 0, start = 0;
        size_t count = 0;
        forEachToken(text, [&](uint64_t token) {
            polynomial = polynomial * Base + token;
            if (++count == MinimumTokens)
                start = keyOf(polynomial, MinimumTokens);
        });
        if (count < MinimumTokens)
            continue;
        Piece piece{source, uint32_t(count)};
        piece.power = powerOf(piece.length);
        piece.start = start;
        piece.whole = keyOf(polynomial, piece.length);
        fresh.push_back(std::move(piece));
    }
    if (fresh.empty())
        return;
    std::vector<Piece> all = currentIndex()->pieces;
    // The pieces by their whole key: a file's value may hold a block for each
    // of a million lines, each looked for among those kept before it.
    std::unordered_multimap<uint64_t, size_t> byWhole;
    byWhole.reserve(all.size() + fresh.size());
    for (size_t p = 0; p < all.size(); ++p)
        byWhole.emplace(all[p].whole, p);
    for (Piece& piece : fresh) {
        // The same piece of the same file is kept once, by its latest reading.
        const auto [first, last] = byWhole.equal_range(piece.whole);
        auto same = std::find_if(first, last, [&](const auto& entry) {
            const Piece& p = all[entry.second];
            return p.length == piece.length && (p.source == piece.source || p.source->path == piece.source->path);
        });
        if (same != last) {
            all[same->second].source = piece.source;
        } else {
            byWhole.emplace(piece.whole, all.size());
            all.push_back(std::move(piece));
        }
    }
    if (all.size() > MaximumPieces)
        all.erase(all.begin(), all.begin() + ptrdiff_t(all.size() - MaximumPieces));
    install(std::move(all));
}

void forget(const CodeSourcePtr& source, bool wholeFile)
{
    if (!source || registry().count.load() == 0)
        return;
    std::vector<Piece> all = currentIndex()->pieces;
    const size_t before = all.size();
    std::erase_if(all, [&](const Piece& p) {
        return p.source == source || (wholeFile && p.source->path == source->path);
    });
    if (all.size() != before)
        install(std::move(all));
}

std::vector<CodeSourcePtr> heldIn(std::wstring_view code)
{
    std::vector<CodeSourcePtr> sources;
    if (registry().count.load() == 0 || code.empty())
        return sources;
    const IndexPtr index = currentIndex();
    for (uint32_t p : matchesOf(*index, code)) {
        const CodeSourcePtr& source = index->pieces[p].source;
        if (!source->allowed.load() && std::find(sources.begin(), sources.end(), source) == sources.end())
            sources.push_back(source);
    }
    return sources;
}

bool none()
{
    return registry().count.load() == 0;
}

void allow(std::wstring_view code)
{
    if (registry().count.load() == 0 || code.empty())
        return;
    const IndexPtr index = currentIndex();
    const std::vector<uint32_t> found = matchesOf(*index, code);
    if (found.empty())
        return;
    std::vector<bool> gone(index->pieces.size(), false);
    for (uint32_t p : found)
        gone[p] = true;
    std::vector<Piece> all;
    for (size_t p = 0; p < index->pieces.size(); ++p)
        if (!gone[p])
            all.push_back(index->pieces[p]);
    install(std::move(all));
}

void keepIn(const std::wstring& file)
{
    std::string text;
    const System::FileTextState state = System::readFileText(file, FileLimit, text);
    std::vector<Piece> read;
    if (state == System::FileTextState::Read) {
        std::unordered_map<std::string, CodeSourcePtr> sources;
        System::FileLines lines(text);
        for (std::string_view line; lines.next(line);) {
            // "length start,whole path"
            const size_t first = line.find(' ');
            const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            if (second == std::string_view::npos || second + 1 >= line.size())
                continue;
            Piece piece;
            const auto [end, error] = std::from_chars(line.data(), line.data() + first, piece.length);
            if (error != std::errc() || end != line.data() + first || piece.length < MinimumTokens)
                continue;
            const size_t comma = line.find(',', first + 1);
            if (comma == std::string_view::npos || comma > second)
                continue;
            auto key = [&](size_t from, size_t to, uint64_t& out) {
                const auto [keyEnd, keyError] = std::from_chars(line.data() + from, line.data() + to, out, 16);
                return keyError == std::errc() && keyEnd == line.data() + to;
            };
            if (!key(first + 1, comma, piece.start) || !key(comma + 1, second, piece.whole))
                continue;
            piece.power = powerOf(piece.length);
            const std::string path(line.substr(second + 1));
            CodeSourcePtr& source = sources[path];
            if (!source)
                source = std::make_shared<CodeSource>(System::utf8ToWide(path), 0);
            piece.source = source;
            read.push_back(std::move(piece));
        }
    }
    registry().file = file;
    install(std::move(read), false);
}

void clear()
{
    registry().file.clear();
    install({}, false);
}

} // namespace Effect::RefusedCode
