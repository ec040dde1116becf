/*
 * Holds an ini file in memory: raw text is cut into lines, stored as sections of key and value
 * entries, converted on request, and written back in the same order. Loading goes from loadFile
 * through loadText to loadDecoded, which adds sections and entries drawn from two pools owned by
 * the file object. Entries never move in their pools, so linked lists, hash indexes and handed-out
 * references can all point straight at them until a non-default loadFile clears the pools. Lookups
 * through find or getValue mark an entry as taken, while loading and saving do not, and that mark
 * later tells which keys no reader wanted.
 */
#include "core/ini_file.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/hash.h"
#include "core/text.h"
#include "platform/os/file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_set>

namespace System {

namespace {
// A section is searched entry by entry up to 12 keys; adding the 13th builds its hash index.
constexpr size_t IndexThreshold = 12;

// Section names are short, and an inlined hash beats a library call.
size_t hashName(std::string_view name)
{
    const uint64_t h = fnv1a(name);
    // The section index picks a slot from the low bits only, so higher bits are folded down to
    // take part in that choice.
    return static_cast<size_t>(h ^ (h >> 29));
}

const std::string emptyName;
// One shared section stands for every missing one, and SectionRef::exists recognises it by
// address. Nothing may be added to it, since it has no pool to take entries from.
IniFile::SECTION& emptySection()
{
    static IniFile::SECTION section;
    return section;
}
// Stands for a missing key: its text is empty, so conversions with a default return that default
// and those without one throw. Its file is null, so the error note carries no context.
const IniFile::VALUE emptyValue{};

const wchar_t* stateText(FileTextState state)
{
    switch (state) {
    case FileTextState::NotReadable: return L"not readable";
    case FileTextState::TooLarge: return L"too large";
    case FileTextState::BadText: return L"broken UTF-16";
    // Callers ask only about states that failed, so this covers Read and Missing without being
    // shown in practice.
    default: return L"read";
    }
}

// Base 10 after optional white space and sign; stops at the first non-digit.
bool parseInt(const std::string& text, int& out)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // At least one digit must follow the sign directly: "-" and "- 5" fail, while "12px" gives 12.
    if (*p < '0' || *p > '9')
        return false;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Stopping here keeps the sum far from overflowing long long. 2147483648 itself is let
        // through because "-2147483648" is a valid int; without the minus sign the range check
        // below refuses it.
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// Reads a leading number with the C library, so trailing text is ignored: "1.5x" gives 1.5. Out is
// written only on success.
template <class T>
bool parseReal(const std::string& text, T& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // The library sets errno on a range error but does not reset it on success, so an old ERANGE
    // would make a good number fail.
    errno = 0;
    T value;
    if constexpr (std::is_same_v<T, float>)
        value = std::strtof(begin, &end);
    else
        value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE)
        return false;
    out = value;
    return true;
}

// Being noreturn lets converters such as toRGBA end with this call and no return value. The
// context goes in through "%s" because a path or key may itself hold percent signs.
[[noreturn]] void throwFormat(const char* place, const char* message, const IniFile::VALUE& value)
{
    std::wstring context = value.getContextText();
    throw makeFormatException(place, message, L"%s", context.c_str());
}
} // namespace

// ---- VALUE ----

int IniFile::VALUE::toInt() const
{
    int v;
    // The empty test comes first, so v is read only after parseInt has set it.
    if (text.empty() || !parseInt(text, v))
        throwFormat("System::IniFile::VALUE::toInt", "ini file parameter invalid format(int) or undefined.", *this);
    return v;
}

int IniFile::VALUE::toInt(int defaultValue) const
{
    // The default replaces an empty text only, from a missing key or a bare "key=". Text that is
    // present but no number, as in "key=abc", still throws.
    if (text.empty())
        return defaultValue;
    int v;
    if (!parseInt(text, v))
        throwFormat("System::IniFile::VALUE::toInt", "ini file parameter invalid format(int).", *this);
    return v;
}

float IniFile::VALUE::toFloat() const
{
    float v;
    if (text.empty() || !parseReal(text, v))
        throwFormat("System::IniFile::VALUE::toFloat", "ini file parameter invalid format(float) or undefined.",
                    *this);
    return v;
}

float IniFile::VALUE::toFloat(float defaultValue) const
{
    if (text.empty())
        return defaultValue;
    float v;
    if (!parseReal(text, v))
        throwFormat("System::IniFile::VALUE::toFloat", "ini file parameter invalid format(float).", *this);
    return v;
}

double IniFile::VALUE::toDouble() const
{
    double v;
    if (text.empty() || !parseReal(text, v))
        throwFormat("System::IniFile::VALUE::toDouble", "ini file parameter invalid format(double) or undefined.",
                    *this);
    return v;
}

std::wstring IniFile::VALUE::toString() const
{
    if (text.empty())
        throwFormat("System::IniFile::VALUE::toString", "ini file parameter invalid format(UTF8) or undefined.",
                    *this);
    return utf8ToWide(text);
}

std::wstring IniFile::VALUE::toString(const wchar_t* defaultValue) const
{
    // A null default counts as an empty string, as a std::wstring must not be built from null.
    if (text.empty())
        return defaultValue ? defaultValue : L"";
    return utf8ToWide(text);
}

ColorF IniFile::VALUE::toRGBA() const
{
    // A parser exception is swallowed so that empty and malformed colours both end in the one
    // report below, which names file, section and key.
    try {
        if (!text.empty())
            return parseRgbaText(text);
    } catch (const std::exception&) {
    }
    throwFormat("System::IniFile::VALUE::toRGBA", "ini file parameter invalid format(RGB) or undefined.", *this);
}

// Cuts at the first character of separator, or at a comma when it is null or empty. Empty pieces
// are kept: "1,,3" gives three parts, and an empty text gives one empty part. Each part points
// back to this value, which must therefore outlive the parts for their error notes to work.
std::vector<IniFile::VALUE> IniFile::VALUE::split(const char* separator) const
{
    std::vector<VALUE> parts;
    char sep = separator && *separator ? *separator : ',';
    size_t start = 0;
    while (true) {
        size_t end = text.find(sep, start);
        VALUE part;
        part.text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        part.file = file;
        part.parent = this;
        part.line = line;
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

std::wstring IniFile::VALUE::getContextText(int atLine) const
{
    if (!file)
        return {};
    std::wstring out;
    if (!file->savePath.empty()) {
        out = L"file=" + file->savePath;
        // A line passed in wins over the value's own; loadDecoded uses this to report where a
        // duplicate stands rather than the first entry. Zero for both leaves the line out.
        int n = atLine != 0 ? atLine : line;
        if (n != 0)
            out += L"(line " + std::to_wstring(n) + L")";
    }
    const std::string* section = nullptr;
    const std::string* key = nullptr;
    const VALUE* v = this;
    // Split parts are not stored in the file, so the walk goes up to the value they were cut from.
    // locate compares addresses, so a copy of a stored value gets no section or key in its note.
    while (v->parent)
        v = v->parent;
    if (file->locate(v, section, key))
        out += L" section=" + utf8ToWide(*section) + L" key=" + utf8ToWide(*key);
    return out;
}

// ---- Pool ----

template <class T>
T* IniFile::Pool<T>::make()
{
    // A new block is needed only when the count reaches a multiple of 256 with no block there: the
    // 257th item finds at = 0 and 256 / 256 = 1 block in use. Growing the vector moves the block
    // pointers, not the objects, so addresses stay valid.
    size_t at = count_ % BlockSize;
    if (at == 0 && count_ / BlockSize == blocks_.size())
        blocks_.emplace_back(new T[BlockSize]);
    T* item = &blocks_[count_ / BlockSize][at];
    ++count_;
    return item;
}

template <class T>
void IniFile::Pool<T>::clear()
{
    // Every pointer or reference to an item dangles after this.
    blocks_.clear();
    count_ = 0;
}

template <class T>
template <class F>
void IniFile::Pool<T>::forEach(F&& f) const
{
    // Items come in the order they were made, which gives sections their file order.
    for (size_t i = 0; i < count_; ++i)
        f(blocks_[i / BlockSize][i % BlockSize]);
}

// ---- SECTION ----

IniFile::Entry* IniFile::SECTION::findEntry(std::string_view key) const
{
    // Does not mark the entry as taken, so loading and adding can use it without passing for a
    // reader.
    if (index_) {
        auto it = index_->find(key);
        return it == index_->end() ? nullptr : it->second;
    }
    for (Entry* e = head_; e; e = e->next) {
        if (e->key == key)
            return e;
    }
    return nullptr;
}

IniFile::VALUE* IniFile::SECTION::find(std::string_view key)
{
    Entry* e = findEntry(key);
    if (!e)
        return nullptr;
    e->take();
    return &e->value;
}

const IniFile::VALUE* IniFile::SECTION::find(std::string_view key) const
{
    Entry* e = findEntry(key);
    if (!e)
        return nullptr;
    e->take();
    return &e->value;
}

IniFile::VALUE& IniFile::SECTION::add(std::string_view key, IniFile* file)
{
    return addEntry(key, file)->value;
}

IniFile::Entry* IniFile::SECTION::addEntry(std::string_view key, IniFile* file)
{
    // An existing entry comes back unchanged, with its own text, file and line.
    if (Entry* e = findEntry(key))
        return e;
    Entry* e = pool_->make();
    e->key.assign(key);
    e->value.file = file;
    (tail_ ? tail_->next : head_) = e;
    tail_ = e;
    ++count_;
    if (index_) {
        // The index key is a view of the entry's own key string, so that string must not change
        // while the entry lives.
        index_->emplace(e->key, e);
    } else if (count_ > IndexThreshold) {
        // The new entry is already linked into the list, so this one pass indexes it along with
        // the older ones.
        index_ = std::make_unique<std::unordered_map<std::string_view, Entry*>>();
        for (Entry* x = head_; x; x = x->next)
            index_->emplace(x->key, x);
    }
    return e;
}

void IniFile::SECTION::takeAll() const
{
    for (Entry* e = head_; e; e = e->next)
        e->take();
}

// ---- SectionRef ----

const IniFile::VALUE& IniFile::SectionRef::findValue(const char* key) const
{
    // Looking up a key here counts as reading it, so it no longer shows up in forEachUntaken.
    const VALUE* v = section_->find(key);
    return v ? *v : emptyValue;
}

const IniFile::VALUE& IniFile::SectionRef::getValue(const char* key) const
{
    const VALUE* v = section_->find(key);
    if (!v) {
        std::wstring context = getContextText(key);
        throw makeFormatException("System::IniFile::SectionRef::getValue", "ini file parameter undefined.", L"%s",
                                  context.c_str());
    }
    return *v;
}

std::wstring IniFile::SectionRef::getContextText(const char* key) const
{
    return L" section=" + utf8ToWide(*name_) + L" key=" + utf8ToWide(key ? key : "");
}

bool IniFile::SectionRef::exists() const
{
    return section_ != &emptySection();
}

// ---- IniFile ----

IniFile::IniFile() = default;

IniFile::~IniFile()
{
    if (!saveOnDestroy)
        return;
    // An exception leaving a destructor would end the program, so a failed save stops here.
    try {
        save(savePath.c_str());
    } catch (const std::exception&) {
        // reported by the failure factories; the settings stay as they were on disk
    }
}

// Invalidates every SectionRef, SECTION, Entry and VALUE reference handed out before.
void IniFile::clear()
{
    skippedLines.clear();
    sectionIndex_.clear();
    sections_.clear();
    entries_.clear();
}

IniFile::NamedSection* IniFile::findSection(std::string_view name) const
{
    if (sectionIndex_.empty())
        return nullptr;
    const size_t hash = hashName(name);
    // The table size is a power of two, so the mask acts as a modulo. Probing ends because the
    // table is at most half full and an empty slot always turns up.
    const size_t mask = sectionIndex_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const IndexSlot& slot = sectionIndex_[i];
        if (!slot.section)
            return nullptr;
        if (slot.hash == hash && slot.section->name == name)
            return slot.section;
    }
}

IniFile::NamedSection& IniFile::addNamedSection(std::string_view name)
{
    if (NamedSection* s = findSection(name))
        return *s;
    NamedSection* s = sections_.make();
    s->name.assign(name);
    // All sections of a file draw entries from the same pool, so they are freed together.
    s->section.pool_ = &entries_;
    auto insert = [this](size_t hash, NamedSection* section) {
        const size_t mask = sectionIndex_.size() - 1;
        size_t i = hash & mask;
        while (sectionIndex_[i].section)
            i = (i + 1) & mask;
        sectionIndex_[i] = IndexSlot{hash, section};
    };
    // The new section is already counted: the first one creates 64 slots, and the 33rd (66 > 64)
    // doubles them to 128. Old slots are placed again by their stored hash, without hashing names
    // anew.
    if (sections_.size() * 2 > sectionIndex_.size()) {
        // Grow and re-insert everything.
        std::vector<IndexSlot> old = std::move(sectionIndex_);
        sectionIndex_.assign(std::max<size_t>(64, old.size() * 2), IndexSlot{0, nullptr});
        for (const IndexSlot& slot : old) {
            if (slot.section)
                insert(slot.hash, slot.section);
        }
    }
    insert(hashName(s->name), s);
    return *s;
}

void IniFile::loadFile(const wchar_t* path, bool isDefault, bool ansi)
{
    std::wstring expanded = FileName::expand(path);
    // Done before reading, so a missing or unreadable file still becomes the save target and
    // leaves no old sections behind.
    if (!isDefault) {
        savePath = expanded;
        clear();
    }
    std::string bytes;
    const FileTextState state = readFileBytes(expanded, sizeLimit, bytes);
    if (state == FileTextState::Read) {
        loadText(bytes, path, isDefault, ansi);
    } else {
        if (!isDefault)
            fileState = state;
        // A missing file is normal; one that is there but was not read is told.
        if (state != FileTextState::Missing)
            Log::warn("System::IniFile::loadFile", L"ini file not read (%s). file=%s", stateText(state), path);
    }
    Log::verbose("System::IniFile::loadFile", L"load ini file : %s (section=%d)", expanded.c_str(),
                 static_cast<int>(sections_.size()));
}

void IniFile::loadText(std::string_view bytes, const wchar_t* path, bool isDefault, bool ansi)
{
    // Starting from TooLarge means bytes over the limit are refused without being decoded.
    FileTextState state = FileTextState::TooLarge;
    std::string storage;
    std::string_view text;
    if (bytes.size() <= sizeLimit)
        state = decodeFileText(bytes, storage, text);
    if (!isDefault)
        fileState = state;
    if (state != FileTextState::Read) {
        Log::warn("System::IniFile::loadFile", L"ini file not read (%s). file=%s", stateText(state), path);
        return;
    }
    // Text converted from UTF-16, or marked as UTF-8, is no ANSI text.
    loadDecoded(text, path, isDefault, ansi && text.data() == bytes.data());
}

void IniFile::loadDecoded(std::string_view text, const wchar_t* path, bool isDefault, bool ansi)
{
    // Stays null until the first header, which makes any key line above it illegal.
    NamedSection* current = nullptr;
    bool repeated = false; // the lines under a repeated header are not read
    // The sections this non-default load has given a header.
    std::unordered_set<const NamedSection*> headed;
    // Lives outside the loop body because line becomes a view of it for the rest of the pass.
    std::string converted;
    FileLines lines(text);
    for (std::string_view line; lines.next(line);) {
        const int lineNumber = lines.number();
        // Only a semicolon in the first column starts a comment; leading spaces are not trimmed.
        if (line.empty() || line[0] == ';')
            continue;
        // Conversion must come before the tests for brackets and "=": in a double-byte code page
        // such as Shift-JIS, the second byte of a character can equal "]".
        if (ansi) {
            converted = wideToUtf8(ansiToWide(line));
            line = converted;
        }
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            current = &addNamedSection(line.substr(1, line.size() - 2));
            // insert reports false for a section already seen. With merging off, the headers [a],
            // [b], [a] make the third one repeated, and its lines are dropped until the next
            // header.
            repeated = !isDefault && !mergeRepeatedSections && !headed.insert(current).second;
            if (repeated) {
                Log::warn("System::IniFile::loadFile", L"ini file section repeated, not read. file=%s(line %d)", path,
                          lineNumber);
                skippedLines.push_back({lineNumber, LineLoss::RepeatedSection});
            }
            continue;
        }
        if (repeated) {
            skippedLines.push_back({lineNumber, LineLoss::UnderRepeatedSection});
            continue;
        }
        size_t eq = line.find('=');
        // "[]" opens a section with an empty name, so keys below it are refused like keys above
        // the first header.
        if (eq == std::string_view::npos || !current || current->name.empty()) {
            Log::warn("System::IniFile::loadFile", L"ini file line illegal format. file=%s(line %d)", path,
                      lineNumber);
            skippedLines.push_back({lineNumber, LineLoss::Illegal});
            continue;
        }
        std::string_view key = line.substr(0, eq);
        // The first value stays. For a default file that is the normal case, as loaded settings
        // take precedence over defaults, so nothing is reported.
        if (const Entry* existing = current->section.findEntry(key)) {
            if (!isDefault) {
                std::wstring context = existing->value.getContextText(lineNumber);
                Log::warn("System::IniFile::loadFile", L"ini file parameter duplicate key? %s", context.c_str());
                skippedLines.push_back({lineNumber, LineLoss::DuplicateKey});
            }
            continue;
        }
        VALUE& value = current->section.add(key, this);
        // Only the first "=" separates, and nothing is trimmed: "a= b=c" stores " b=c" under "a".
        value.text.assign(line.substr(eq + 1));
        value.line = lineNumber;
    }
}

std::string IniFile::toText() const
{
    // The 4 covers the brackets and CR LF, the 3 covers "=" and CR LF. The sum is exact unless a
    // value is cut at a line break, when it is slightly too large.
    size_t estimate = 0;
    sections_.forEach([&](const NamedSection& s) {
        estimate += s.name.size() + 4;
        for (auto& e : s.section)
            estimate += e.key.size() + e.value.text.size() + 3;
    });
    std::string out;
    out.reserve(estimate);
    sections_.forEach([&](const NamedSection& s) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (auto& e : s.section) {
            out += e.key;
            out += '=';
            // Without the cut, the part of a value after a line break would be read back as a line
            // of its own.
            out += lineValue(e.value.text);
            out += "\r\n";
        }
    });
    return out;
}

void IniFile::save(const wchar_t* path) const
{
    Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", path);
    std::string text = toText();
    File file;
    file.open(path, File::ModeWrite);
    file.write(text.data(), static_cast<int>(text.size()));
    file.close();
}

// Never adds a section, unlike addSection. The result points into the file's pools and lasts until
// the next non-default loadFile.
IniFile::SectionRef IniFile::getSection(const char* name)
{
    if (NamedSection* s = findSection(name ? name : ""))
        return SectionRef(&s->name, &s->section);
    return SectionRef(&emptyName, &emptySection());
}

IniFile::SectionRef IniFile::getNumberedSection(const char* name, int index)
{
    // For example, the name "item" with index 3 looks up "item.3".
    char composed[64];
    formatNarrow(composed, sizeof composed, "%s.%d", name, index);
    return getSection(composed);
}

IniFile::SECTION& IniFile::addSection(const char* name)
{
    return addNamedSection(name).section;
}

// Creates section and key when missing, so even a read through here adds an empty key to what is
// saved. The key counts as taken.
IniFile::VALUE& IniFile::getValue(const char* section, const char* key)
{
    Entry* e = addSection(section).addEntry(key, this);
    e->take();
    return e->value;
}

void IniFile::forEachUntaken(const std::function<void(const std::string& section, const Entry& entry)>& f) const
{
    sections_.forEach([&](const NamedSection& s) {
        for (const Entry& e : s.section)
            if (!e.wasTaken())
                f(s.name, e);
    });
}

bool IniFile::keepUnlessReadWhole(Losses counted)
{
    // A missing file counts as whole, since there is nothing to lose. With LinesAndKeys, call this
    // only after the readers have looked up their keys, or those not yet asked for count as
    // losses.
    const bool whole = readWhole() && (counted == Losses::Lines || allTaken());
    if (!whole && !savePath.empty()) {
        Log::warn("System::IniFile::loadFile", L"ini file not read whole; kept before it is written over : %s",
                  savePath.c_str());
        File::keepBeforeReplacing(savePath);
    }
    return whole;
}

bool IniFile::allTaken() const
{
    bool all = true;
    forEachUntaken([&](const std::string&, const Entry&) { all = false; });
    return all;
}

std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(sections_.size());
    sections_.forEach([&](const NamedSection& s) { names.push_back(s.name); });
    return names;
}

// Searches every entry by address, which is slow but serves only error notes. forEach cannot stop
// early, hence the found flag; section and key stay untouched when nothing matches.
bool IniFile::locate(const VALUE* value, const std::string*& section, const std::string*& key) const
{
    bool found = false;
    sections_.forEach([&](const NamedSection& s) {
        for (auto& e : s.section) {
            if (!found && &e.value == value) {
                section = &s.name;
                key = &e.key;
                found = true;
            }
        }
    });
    return found;
}

std::string_view IniFile::lineValue(std::string_view value)
{
    // With no line break the search gives npos and the whole value is returned. The view shares
    // the caller's memory.
    return value.substr(0, value.find_first_of("\r\n"));
}

void IniFile::writeKeyValue(File& file, const char* key, const wchar_t* value)
{
    std::string line = key;
    line += '=';
    // The converted string is a temporary that lineValue only views, so it must be appended within
    // this same statement. A null value writes "key=" with nothing after it.
    line += lineValue(wideToUtf8(value ? std::wstring_view(value) : std::wstring_view()));
    line += "\r\n";
    file.write(line.data(), static_cast<int>(line.size()));
}

} // namespace System
