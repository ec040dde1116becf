// Ini files (settings, projects, language files all share this reader): the text
// read as a file, then as a default file over it, every value through every
// conversion, and the text it would save read back. Every line of the text is
// accounted for: blank or a comment, a header, a key read, or skipped with why.
#include "core/file_text.h"
#include "core/ini_file.h"
#include "tests/fuzz/fuzz_target.h"

#include <exception>
#include <string>

namespace {

// A conversion either gives a value or throws the format report naming the line.
template <class F>
void attempt(F&& f)
{
    try {
        f();
    } catch (const std::exception&) {
    }
}

void convertAll(System::IniFile& ini)
{
    for (const std::string& name : ini.sectionNames()) {
        for (const System::IniFile::Entry& entry : ini.getSection(name.c_str()).section()) {
            const System::IniFile::VALUE& v = entry.value;
            attempt([&] { v.toInt(); });
            attempt([&] { v.toFloat(); });
            attempt([&] { v.toDouble(); });
            attempt([&] { v.toString(); });
            attempt([&] { v.toRGBA(); });
            v.getContextText();
            for (const System::IniFile::VALUE& part : v.split(","))
                attempt([&] { part.toInt(0); });
        }
    }
}

} // namespace

namespace {

// Whether every line of the file's text is blank or a comment, a header, a
// key that was read, or a skipped line (a text of the default bound, read as
// a non-default file into an empty ini file). A header the reader did not
// merge is a skipped line too.
void checkAccounted(const System::IniFile& ini, std::string_view bytes)
{
    std::string storage;
    std::string_view text;
    if (System::decodeFileText(bytes, storage, text) != System::FileTextState::Read) {
        if (ini.readWhole() || ini.sectionCount() != 0)
            Fuzz::fail("a text that does not decode was read");
        return;
    }
    size_t passed = 0, headers = 0, lines = 0;
    System::FileLines all(text);
    for (std::string_view line; all.next(line); ++lines) {
        if (line.empty() || line[0] == ';')
            ++passed;
        else if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            ++headers;
    }
    // Nothing is taken yet: every key read is untaken (also in a section
    // whose name holds a NUL, which no lookup by name reaches).
    size_t keys = 0, skipped = 0;
    ini.forEachUntaken([&](const std::string&, const System::IniFile::Entry&) { ++keys; });
    for (const System::IniFile::SkippedLine& line : ini.skippedLines)
        skipped += line.why == System::IniFile::LineLoss::RepeatedSection ? 0 : 1;
    if (passed + headers + keys + skipped != lines)
        Fuzz::fail("lines " + std::to_string(lines) + ": " + std::to_string(passed) + " passed, " +
                   std::to_string(headers) + " headers, " + std::to_string(keys) + " keys, " +
                   std::to_string(skipped) + " skipped");
}

} // namespace

FUZZ_TARGET(ini)
{
    Fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const bool ansi = choice & 1;
    System::IniFile ini;
    ini.mergeRepeatedSections = !(choice & 2);
    ini.loadText(in.restText(), L"fuzz.ini", false, ansi);
    if (!ansi)
        checkAccounted(ini, in.restText());
    ini.loadText(in.restText(), L"fuzz-default.ini", true, ansi);
    convertAll(ini);
    System::IniFile again;
    again.loadText(ini.toText(), L"fuzz-saved.ini", false);
    convertAll(again);
}
