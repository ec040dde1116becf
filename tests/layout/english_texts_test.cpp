// The English language file against the program's own texts. Every Japanese
// text literal of the product folders (the keys the interface hands the
// translation tables: names, labels, menu items, dialog and message texts) has
// an English entry, unless its line says it is shown untranslated. The file's
// entries translate: each has English text, no Japanese, the same printf
// conversions as its key (a dropped "%s" would shift the arguments) and no
// second entry of the same key in its section. And a text the code hands a
// named table (directly, through a lookup helper, as a menu item or as a tip)
// has its entry in that very table: an entry in another one is not read.
#include "core/ini_file.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Root = VELMORA_SOURCE_DIR;
constexpr const char* ProductFolders[] = {"core",    "platform", "media",   "effect", "project", "render",
                                          "io",      "effects",  "script",  "ui",     "app"};
// A line holding this comment shows its Japanese literal as it is (a font name
// put into the user's own text, for example).
constexpr const char* UntranslatedMark = "// untranslated:";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool hasJapanese(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

struct Literal {
    std::string text; // as the language file writes it: "\n" stays backslash and n
    std::string where;
};

// The string literals of a C++ source, adjacent ones joined, cut at "\0" (the
// pieces of file-dialog filters). Comments, character literals and raw strings
// are skipped; a literal on a line with the untranslated mark is left out.
std::vector<Literal> literalsOf(const std::string& source, const std::string& file)
{
    std::vector<Literal> found;
    std::string current;
    int line = 1, startLine = 0;
    bool open = false, marked = false;
    auto lineHasMark = [&](size_t at) {
        size_t begin = source.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t end = source.find('\n', at);
        return source.substr(begin, end - begin).find(UntranslatedMark) != std::string::npos;
    };
    auto close = [&] {
        if (!open)
            return;
        size_t from = 0;
        const std::string separator = "\\0";
        while (from <= current.size()) {
            size_t cut = current.find(separator, from);
            std::string piece = current.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
            if (!piece.empty() && !marked)
                found.push_back({piece, file + ":" + std::to_string(startLine)});
            if (cut == std::string::npos)
                break;
            from = cut + separator.size();
        }
        current.clear();
        open = marked = false;
    };
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\n') {
            ++line, ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            size_t end = source.find("*/", i + 2);
            end = end == std::string::npos ? source.size() : end + 2;
            line += int(std::count(source.begin() + long(i), source.begin() + long(end), '\n'));
            i = end;
            continue;
        }
        // A prefix (L, u8, u, U) or raw string R"delim( ... )delim".
        size_t q = i;
        while (q < source.size() && (source[q] == 'L' || source[q] == 'u' || source[q] == 'U' || source[q] == '8'))
            ++q;
        const bool raw = q < source.size() && source[q] == 'R' && q + 1 < source.size() && source[q + 1] == '"';
        const bool identifierBefore = i > 0 && (std::isalnum(static_cast<unsigned char>(source[i - 1])) || source[i - 1] == '_');
        if (raw && !identifierBefore) {
            close();
            const size_t paren = source.find('(', q + 2);
            const std::string end = ")" + source.substr(q + 2, paren - q - 2) + "\"";
            size_t stop = source.find(end, paren);
            stop = stop == std::string::npos ? source.size() : stop + end.size();
            line += int(std::count(source.begin() + long(i), source.begin() + long(stop), '\n'));
            i = stop;
            continue;
        }
        if (q < source.size() && source[q] == '"' && !identifierBefore) {
            if (!open) {
                open = true;
                startLine = line;
            }
            marked = marked || lineHasMark(i);
            for (i = q + 1; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    const char e = source[++i];
                    if (e == '"' || e == '\\' || e == '\'')
                        current += e;
                    else
                        current += std::string("\\") + e;
                    continue;
                }
                current += source[i];
            }
            ++i;
            continue;
        }
        if (c == '\'') {
            close();
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        close();
        ++i;
    }
    close();
    return found;
}

// The printf conversions of a text in order ("%s", "%d", "%1"), "%%" left out.
std::vector<std::string> conversionsOf(const std::string& text)
{
    std::vector<std::string> conversions;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        // A numbered place ("%1") is digits followed by no conversion letter.
        size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        if (j > i + 1 && (j == text.size() || (!std::isalpha(static_cast<unsigned char>(text[j])) && text[j] != '.'))) {
            conversions.push_back(text.substr(i, j - i));
            i = j - 1;
            continue;
        }
        j = i + 1;
        while (j < text.size() && std::strchr("-+ #.0123456789lhz", text[j]))
            ++j;
        if (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])))
            conversions.push_back(text.substr(i, j - i + 1));
        i = j;
    }
    return conversions;
}

struct LanguageFile {
    std::map<std::string, std::map<std::string, std::string>> sections; // section -> key -> value
    std::vector<std::string> faults;

    explicit LanguageFile(const std::string& path)
    {
        System::IniFile ini;
        ini.loadText(readFile(path), L"English.vml2", false);
        for (const std::string& name : ini.sectionNames()) {
            auto& entries = sections[name];
            for (const auto& entry : ini.getSection(name.c_str()).section()) {
                if (!entries.emplace(entry.key, entry.value.text).second)
                    faults.push_back("[" + name + "] " + entry.key + ": a second entry");
            }
        }
    }
    bool hasKey(const std::string& key) const
    {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const auto& section) { return section.second.count(key) > 0; });
    }
};

const std::string EnglishFile = Root + "/data/Language/English.vml2";

} // namespace

TEST(EnglishTexts, EveryJapaneseTextOfTheProgramHasAnEnglishEntry)
{
    const LanguageFile english(EnglishFile);
    ASSERT_FALSE(english.sections.empty()) << EnglishFile;
    std::set<std::string> reported;
    std::string missing;
    size_t texts = 0;
    for (const char* folder : ProductFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(Root + "/" + folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string relative = fs::relative(entry.path(), Root).string();
            for (const Literal& literal : literalsOf(readFile(entry.path().string()), relative)) {
                if (!hasJapanese(System::utf8ToWide(literal.text)))
                    continue;
                ++texts;
                if (!english.hasKey(literal.text) && reported.insert(literal.text).second)
                    missing += literal.where + ": " + literal.text + "\n";
            }
        }
    }
    EXPECT_GT(texts, 500u) << "the scan found too few texts to be reading the sources";
    EXPECT_TRUE(missing.empty()) << "texts without an English entry:\n" << missing;
}

namespace {

// The literal that starts at the position (adjacent pieces joined).
std::string literalAt(const std::string& source, size_t at)
{
    size_t end = at;
    for (;;) {
        size_t next = end;
        while (next < source.size() && std::isspace(static_cast<unsigned char>(source[next])))
            ++next;
        if (source.compare(next, 2, "L\"") != 0)
            break;
        for (next += 2; next < source.size() && source[next] != '"'; ++next)
            if (source[next] == '\\')
                ++next;
        end = next + 1;
    }
    std::vector<Literal> found = literalsOf(source.substr(at, end - at), "");
    return found.empty() ? std::string() : found.front().text;
}

bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The texts of a source handed a named table: {table, text, line}.
struct Lookup {
    std::string table, text;
    int line;
};
std::vector<Lookup> lookupsOf(const std::string& source)
{
    // The lookup helpers every source may call, then those the source defines:
    // a function of one text that returns its lookup in a table.
    std::map<std::string, std::string> helpers = {
        {"translateDialog", "Dialog"}, {"translateMessage", "Message"}, {"translatedEffectText", "Effect"},
        {"effectText", "Effect"}};
    std::vector<std::string> lines;
    for (size_t at = 0; at <= source.size();) {
        const size_t end = source.find('\n', at);
        lines.push_back(source.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    static const std::regex definition(R"(^\s*(?:static\s+|inline\s+)?(?:std::wstring|const wchar_t\s*\*)\s+(\w+)\((?:const\s+)?[\w:]+\s*[&*]?\s*\w+\)\s*$)");
    static const std::regex table(R"(Table::(\w+))");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (lines[i].size() > 200 || !std::regex_match(lines[i], m, definition))
            continue;
        for (size_t k = i + 1; k < std::min(i + 4, lines.size()); ++k) {
            std::smatch t;
            if (std::regex_search(lines[k], t, table)) {
                helpers[m[1]] = t[1];
                break;
            }
            if (lines[k].find("translatedEffectText") != std::string::npos) {
                helpers[m[1]] = "Effect";
                break;
            }
        }
    }
    std::vector<Lookup> found;
    auto lineOf = [&](size_t at) { return 1 + int(std::count(source.begin(), source.begin() + long(at), '\n')); };
    auto literalFollows = [&](size_t at) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at])))
            ++at;
        return source.compare(at, 2, "L\"") == 0 ? at : std::string::npos;
    };
    // A call of a helper, a menu item (menus show their items through "Menu")
    // and a button's tip (tips show through "Message").
    auto calls = [&](const std::string& name, const std::string& tableName, bool member) {
        for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
            const size_t after = at + name.size();
            if ((at > 0 && identifierChar(source[at - 1])) || (after < source.size() && identifierChar(source[after])))
                continue;
            if (member && !(at > 0 && (source[at - 1] == '.' || source[at - 1] == '>')))
                continue;
            size_t open = after;
            while (open < source.size() && source[open] == ' ')
                ++open;
            if (open >= source.size() || source[open] != '(')
                continue;
            if (const size_t literal = literalFollows(open + 1); literal != std::string::npos)
                found.push_back({tableName, literalAt(source, literal), lineOf(at)});
        }
    };
    for (const auto& [name, tableName] : helpers)
        calls(name, tableName, false);
    calls("insertItem", "Menu", true);
    for (size_t at = source.find("toolTip"); at != std::string::npos; at = source.find("toolTip", at + 1)) {
        size_t eq = at + 7;
        while (eq < source.size() && source[eq] == ' ')
            ++eq;
        if (eq < source.size() && source[eq] == '=' && source.compare(eq, 2, "==") != 0)
            if (const size_t literal = literalFollows(eq + 1); literal != std::string::npos)
                found.push_back({"Message", literalAt(source, literal), lineOf(at)});
    }
    // A lookup written out: "Table::Dialog, L"..."".
    for (size_t at = source.find("Table::"); at != std::string::npos; at = source.find("Table::", at + 1)) {
        size_t end = at + 7;
        while (end < source.size() && identifierChar(source[end]))
            ++end;
        if (end < source.size() && source[end] == ',')
            if (const size_t literal = literalFollows(end + 1); literal != std::string::npos)
                found.push_back({source.substr(at + 7, end - at - 7), literalAt(source, literal), lineOf(at)});
    }
    return found;
}

} // namespace

TEST(EnglishTexts, EveryTextHandedANamedTableHasItsEntryInThatTable)
{
    const LanguageFile english(EnglishFile);
    std::string missing;
    size_t texts = 0;
    for (const char* folder : ProductFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(Root + "/" + folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
                continue;
            const std::string relative = fs::relative(entry.path(), Root).string();
            for (const Lookup& lookup : lookupsOf(readFile(entry.path().string()))) {
                if (!hasJapanese(System::utf8ToWide(lookup.text)))
                    continue;
                ++texts;
                auto section = english.sections.find(lookup.table);
                if (section == english.sections.end() || !section->second.count(lookup.text))
                    missing += relative + ":" + std::to_string(lookup.line) + ": [" + lookup.table + "] " +
                               lookup.text + "\n";
            }
        }
    }
    EXPECT_GT(texts, 150u) << "the scan found too few lookups to be reading the sources";
    EXPECT_TRUE(missing.empty()) << "texts without an entry in the table they are looked up in:\n" << missing;
}

TEST(EnglishTexts, TheLookupScanKnowsHelpersMenusTipsAndTables)
{
    const std::string source = "std::wstring menuText(const wchar_t* text)\n{\n"
                               "    return Translate::translate(Translate::Table::Menu, text);\n}\n"
                               "a(menuText(L\"\xE4\xB8\x80\"));\n"
                               "m.insertItem(L\"\xE4\xB8\x8A\", f); insertItemX(L\"x\");\n"
                               "pick.toolTip = L\"\xE4\xB8\x8B\";\n"
                               "OutputHost::translate(OutputHost::Table::Dialog, L\"\xE5\x85\xA8\" L\"x\");\n"
                               "effectText(name);\n";
    std::vector<std::string> seen;
    for (const Lookup& lookup : lookupsOf(source))
        seen.push_back(lookup.table + " " + lookup.text + " " + std::to_string(lookup.line));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Dialog \xE5\x85\xA8x 8", "Menu \xE4\xB8\x80 5",
                                              "Menu \xE4\xB8\x8A 6", "Message \xE4\xB8\x8B 7"}));
}

TEST(EnglishTexts, EveryEntryTranslatesAndKeepsItsConversions)
{
    const LanguageFile english(EnglishFile);
    std::string faults;
    for (const std::string& fault : english.faults)
        faults += fault + "\n";
    for (const char* name : {"Effect", "Message", "Menu", "Dialog", "Name"})
        EXPECT_TRUE(english.sections.count(name)) << "no section " << name;
    for (const auto& [section, entries] : english.sections) {
        for (const auto& [key, value] : entries) {
            const std::string where = "[" + section + "] " + key + "=" + value + ": ";
            // An empty value stands for the key: only keys without Japanese may use it.
            const std::string shown = value.empty() ? key : value;
            if (hasJapanese(System::utf8ToWide(shown)))
                faults += where + "Japanese in the English text\n";
            if (conversionsOf(key) != conversionsOf(value.empty() ? key : value))
                faults += where + "conversions differ\n";
        }
    }
    EXPECT_TRUE(faults.empty()) << faults;
}

TEST(EnglishTexts, TheScanReadsLiteralsAsTheLanguageFileWritesThem)
{
    const std::string source = "f(L\"\\u4E00\"); // a comment \"\xE5\x90\x8D\"\n"
                               "g(L\"\xE4\xB8\x8A\\n\" L\"\xE4\xB8\x8B\\\"x\\\"\"); /* \"\xE5\xB7\xA6\" */\n"
                               "h(L\"\xE5\x85\xA8 (*.*)\\0*.*\\0\\0\", R\"(\xE5\x8F\xB3)\", '\"');\n"
                               "k(L\"\xE5\xA4\x96\"); // untranslated: a font name\n";
    std::vector<std::string> texts;
    for (const Literal& literal : literalsOf(source, "x.cpp"))
        texts.push_back(literal.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"\\u4E00", "\xE4\xB8\x8A\\n\xE4\xB8\x8B\"x\"", "\xE5\x85\xA8 (*.*)",
                                               "*.*"}));
    EXPECT_EQ(conversionsOf("%s: %d%% of %1 (%08X)"), (std::vector<std::string>{"%s", "%d", "%1", "%08X"}));
}
