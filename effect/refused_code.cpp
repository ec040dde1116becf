#include "effect/refused_code.h"

#include "core/file.h"
#include "core/file_text.h"
#include "core/text.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <atomic>
#include <charconv>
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

// The key of a window of length tokens: its polynomial mixed with the length.
uint64_t keyOf(uint64_t window, size_t length)
{
    uint64_t x = window ^ (uint64_t(length) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The keys of every window of `length` tokens.
std::vector<uint64_t> windowsOf(const std::vector<uint64_t>& tokens, size_t length)
{
    std::vector<uint64_t> keys;
    if (length == 0 || tokens.size() < length)
        return keys;
    uint64_t power = 1;
    for (size_t i = 0; i < length; ++i)
        power *= Base;
    uint64_t h = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        h = h * Base + tokens[i];
        if (i >= length)
            h -= tokens[i - length] * power;
        if (i + 1 >= length)
            keys.push_back(keyOf(h, length));
    }
    return keys;
}

struct Piece {
    CodeSourcePtr source;
    uint32_t length = 0;        // the tokens of its windows
    std::vector<uint64_t> keys; // of each window
};

struct Registry {
    Platform::Os::Mutex lock{"the refused code (Effect::RefusedCode)"};
    std::atomic<size_t> count{0};
    std::vector<Piece> pieces;
    std::unordered_map<uint64_t, std::vector<uint32_t>> index; // a key: the pieces holding it
    std::vector<uint32_t> lengths;                              // the window lengths there are
    // Of a text of code (by its hash): the pieces it holds, as indexed now.
    std::unordered_map<uint64_t, std::vector<uint32_t>> verdicts;
    std::wstring file;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Under the lock.
void rebuild(Registry& r)
{
    r.index.clear();
    r.lengths.clear();
    r.verdicts.clear();
    for (uint32_t p = 0; p < r.pieces.size(); ++p) {
        const Piece& piece = r.pieces[p];
        if (std::find(r.lengths.begin(), r.lengths.end(), piece.length) == r.lengths.end())
            r.lengths.push_back(piece.length);
        for (uint64_t key : piece.keys) {
            std::vector<uint32_t>& at = r.index[key];
            if (at.empty() || at.back() != p)
                at.push_back(p);
        }
    }
    r.count = r.pieces.size();
}

// The lines of the file: "length key,key,... path" a piece (under the lock).
std::string fileText(const Registry& r)
{
    std::string text;
    for (const Piece& piece : r.pieces) {
        if (piece.source->allowed.load())
            continue;
        text += std::to_string(piece.length);
        char separator = ' ';
        for (uint64_t key : piece.keys) {
            char digits[17];
            const auto end = std::to_chars(digits, digits + 16, key, 16).ptr;
            text += separator;
            text.append(digits, end);
            separator = ',';
        }
        text += ' ' + System::wideToUtf8(piece.source->path) + "\n";
    }
    return text;
}

// Writes the pieces to the file, when one is set (main thread, not under the lock).
void save()
{
    Registry& r = registry();
    std::wstring file;
    std::string text;
    {
        std::lock_guard lock(r.lock);
        if (r.file.empty())
            return;
        file = r.file;
        text = fileText(r);
    }
    try {
        System::File out;
        out.open(file.c_str(), System::File::ModeWrite);
        out.write(text.data(), static_cast<int>(text.size()));
        out.close();
    } catch (const std::exception&) {
        // The pieces stay refused in this run; the next one knows what the file held.
    }
}

std::vector<uint64_t> keysOf(const std::vector<uint64_t>& tokens, uint32_t& length)
{
    length = uint32_t(std::min(tokens.size(), WindowTokens));
    return windowsOf(tokens, length);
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

// The pieces (indexes) the code's tokens hold (under the lock).
std::vector<uint32_t> matches(const Registry& r, const std::vector<uint64_t>& tokens)
{
    std::vector<uint32_t> found;
    for (uint32_t length : r.lengths)
        for (uint64_t key : windowsOf(tokens, length))
            if (auto it = r.index.find(key); it != r.index.end())
                for (uint32_t p : it->second)
                    if (r.pieces[p].length == length && std::find(found.begin(), found.end(), p) == found.end())
                        found.push_back(p);
    return found;
}

// The pieces the code holds, known before or looked for now (under the lock).
std::vector<uint32_t> matchesOf(Registry& r, std::wstring_view code)
{
    const uint64_t hash = textHash(code);
    if (auto it = r.verdicts.find(hash); it != r.verdicts.end())
        return it->second;
    std::vector<uint32_t> found = matches(r, tokensOf(code));
    if (r.verdicts.size() >= CacheLimit)
        r.verdicts.clear();
    r.verdicts.emplace(hash, found);
    return found;
}

void erasePieces(Registry& r, const std::vector<uint32_t>& which)
{
    std::vector<bool> gone(r.pieces.size(), false);
    for (uint32_t p : which)
        gone[p] = true;
    size_t out = 0;
    for (size_t p = 0; p < r.pieces.size(); ++p)
        if (!gone[p])
            r.pieces[out++] = std::move(r.pieces[p]);
    r.pieces.resize(out);
}

} // namespace

std::vector<uint64_t> tokensOf(std::wstring_view s)
{
    std::vector<uint64_t> tokens;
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
            static constexpr std::wstring_view Long[] = {L"...", L"..", L"==", L"~=", L"<=", L">=",
                                                         L"::",  L"<<", L">>", L"//"};
            i += 1;
            for (std::wstring_view op : Long)
                if (s.substr(begin, op.size()) == op) {
                    i = begin + op.size();
                    break;
                }
        }
        tokens.push_back(fingerprint(s.substr(begin, i - begin)));
    }
    return tokens;
}

void keep(const std::vector<std::wstring>& pieces, const CodeSourcePtr& source)
{
    if (!source || source->allowed.load())
        return;
    std::vector<Piece> fresh;
    for (const std::wstring& text : pieces) {
        const std::vector<uint64_t> tokens = tokensOf(text);
        if (tokens.size() < MinimumTokens)
            continue;
        Piece piece{source, 0, {}};
        piece.keys = keysOf(tokens, piece.length);
        fresh.push_back(std::move(piece));
    }
    if (fresh.empty())
        return;
    Registry& r = registry();
    {
        std::lock_guard lock(r.lock);
        for (Piece& piece : fresh) {
            // The same piece of the same file is kept once, by its latest reading.
            auto same = std::find_if(r.pieces.begin(), r.pieces.end(), [&](const Piece& p) {
                return p.keys == piece.keys && p.length == piece.length &&
                       (p.source == piece.source || p.source->path == piece.source->path);
            });
            if (same != r.pieces.end())
                same->source = piece.source;
            else
                r.pieces.push_back(std::move(piece));
        }
        if (r.pieces.size() > MaximumPieces)
            r.pieces.erase(r.pieces.begin(), r.pieces.begin() + ptrdiff_t(r.pieces.size() - MaximumPieces));
        rebuild(r);
    }
    save();
}

void forget(const CodeSourcePtr& source, bool wholeFile)
{
    if (!source)
        return;
    Registry& r = registry();
    {
        std::lock_guard lock(r.lock);
        const size_t before = r.pieces.size();
        std::erase_if(r.pieces, [&](const Piece& p) {
            return p.source == source || (wholeFile && p.source->path == source->path);
        });
        if (r.pieces.size() == before)
            return;
        rebuild(r);
    }
    save();
}

std::vector<CodeSourcePtr> heldIn(std::wstring_view code)
{
    std::vector<CodeSourcePtr> sources;
    Registry& r = registry();
    if (r.count.load() == 0 || code.empty())
        return sources;
    std::lock_guard lock(r.lock);
    for (uint32_t p : matchesOf(r, code)) {
        const CodeSourcePtr& source = r.pieces[p].source;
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
    Registry& r = registry();
    if (r.count.load() == 0 || code.empty())
        return;
    {
        std::lock_guard lock(r.lock);
        const std::vector<uint32_t> found = matchesOf(r, code);
        if (found.empty())
            return;
        erasePieces(r, found);
        rebuild(r);
    }
    save();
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
            // "length key,key,... path"
            const size_t first = line.find(' ');
            const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            if (second == std::string_view::npos || second + 1 >= line.size())
                continue;
            Piece piece;
            const auto [end, error] = std::from_chars(line.data(), line.data() + first, piece.length);
            if (error != std::errc() || end != line.data() + first || piece.length < MinimumTokens ||
                piece.length > WindowTokens)
                continue;
            bool good = true;
            for (size_t at = first + 1; at < second && good;) {
                size_t comma = line.find(',', at);
                if (comma == std::string_view::npos || comma > second)
                    comma = second;
                uint64_t key = 0;
                const auto [keyEnd, keyError] = std::from_chars(line.data() + at, line.data() + comma, key, 16);
                good = keyError == std::errc() && keyEnd == line.data() + comma;
                piece.keys.push_back(key);
                at = comma + 1;
            }
            if (!good || piece.keys.empty())
                continue;
            const std::string path(line.substr(second + 1));
            CodeSourcePtr& source = sources[path];
            if (!source)
                source = std::make_shared<CodeSource>(System::utf8ToWide(path), 0);
            piece.source = source;
            read.push_back(std::move(piece));
        }
    }
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    r.file = file;
    r.pieces = std::move(read);
    rebuild(r);
}

void clear()
{
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    r.file.clear();
    r.pieces.clear();
    rebuild(r);
}

} // namespace Effect::RefusedCode
