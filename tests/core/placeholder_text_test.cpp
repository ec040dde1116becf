// Texts with placeholders filled by the program: the translated form of a text
// is never a format, whatever a language file holds.
#include "core/config.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/placeholder_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using System::PlaceholderValue;

// Passes the braced values on as a pointer and a count. The list's storage only has to last until
// the call returns, because the result is a string of its own.
std::wstring fill(std::wstring_view text, std::initializer_list<PlaceholderValue> values)
{
    return System::fillPlaceholders(text, values.begin(), values.size());
}

} // namespace

// Each row gives a text, its values and the exact result. A placeholder uses up its value even
// when the kinds differ: in the row "%d %s %f %d" the first three stay as written, and the last
// one still gets the fourth value, 4. Precision follows printf: 2.25 is exactly halfway, so
// "%.1lf" gives 2.2, the even digit. A width smaller than the text pads nothing, so "%3.2f" of
// 12.5 is the five characters 12.50.
TEST(PlaceholderText, FillsInOrderAsPrintfWritesEachType)
{
    const std::wstring japanese = L"日本";
    struct Case {
        const wchar_t* text;
        std::initializer_list<PlaceholderValue> values;
        const wchar_t* filled;
    } cases[] = {
        {L"フレームを描画中... %d秒", {7}, L"フレームを描画中... 7秒"},
        {L"%3.2f%% (%d/%d)", {12.5, 3, 10}, L"12.50% (3/10)"},
        {L"%05d|%-4d|%+d|%x|%X|%o|%u", {42, 7, 3, 255, 255, 8, 9}, L"00042|7   |+3|ff|FF|10|9"},
        {L"%lld %ld %hd", {-5LL, 6L, 7}, L"-5 6 7"},
        {L"%e %g %.1lf", {1500.0, 0.25, 2.25f}, L"1.500000e+03 0.25 2.2"},
        {L"[%s] [%ls] [%6s] [%-6s] [%.2s]", {L"ab", japanese, L"ab", L"ab", L"abcdef"},
         L"[ab] [日本] [    ab] [ab    ] [ab]"},
        {L"100%% done, 50% off, a lone % at the end %", {}, L"100% done, 50% off, a lone % at the end %"},
        // Values of another kind, or none left: the placeholder stays as written.
        {L"%d %s %f %d", {L"text", 3, 1, 4}, L"%d %s %f 4"},
        {L"%d and %d", {1}, L"1 and %d"},
        // Conversions the filler never fills stay text: nothing is written to
        // memory, no address is shown, no argument is read.
        {L"%s%n%p%m%c%hs%S%*d%1$d%'d%Lf", {L"x", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10.0},
         L"x%n%p%m%c%hs%S%*d%1$d%'d%Lf"},
        // A width past three digits is not padded out, however long.
        {L"[%99999999d]", {1}, L"[%99999999d]"},
        {L"[%777777777777d] [%.777777777777s]", {1, L"ab"}, L"[%777777777777d] [%.777777777777s]"},
        // Flags after a '-' (a translator's "%-05d") are read on.
        {L"[%-05d] [%-+d] [%- 4d]", {7, 3, 2}, L"[7    ] [+3] [ 2  ]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill(c.text, c.values), c.filled) << System::wideToUtf8(c.text);
}

// The comparison looks at the placeholders alone, so the words around them may differ freely.
// Flags, width and length count as part of a placeholder: "%5d" takes the same value as "%d" and
// is still a different one.
TEST(PlaceholderText, SamePlaceholdersMeansTheSameOnesWrittenAlikeInOrder)
{
    const wchar_t* source = L"フレームを描画中... %d秒";
    struct Case {
        const wchar_t* translation;
        bool same;
    } cases[] = {
        {L"Drawing the frame... %d s", true},
        {L"%d s: 100%% (half%)", true}, // "%%" and a "%" before no conversion are text
        {L"%d s (50% left)", false},     // "% le" is a conversion
        {L"Drawing the frame...", false},  // missing
        {L"%d s, %d s", false},            // extra
        {L"%s%n", false},
        {L"%p", false},
        {L"%5d s", false}, // written otherwise
        {L"%ld s", false},
        {L"%1$d s", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(System::samePlaceholders(source, c.translation), c.same) << System::wideToUtf8(c.translation);
    // The text between the placeholders changes from ": " to " = ", while the sequence %s, %d
    // stays the same.
    EXPECT_TRUE(System::samePlaceholders(L"%s: %d", L"%s = %d"));
    EXPECT_FALSE(System::samePlaceholders(L"%s: %d", L"%d: %s")); // swapped
}

namespace {

// Runs the translation service on a language file written by the test. start() may be called again
// after TearDown(), which lets one test try several language files in turn.
struct FillFixture : ::testing::Test {
    static std::string languageDir() { return System::toLocalPath(System::FileName::expand(L"%Language%")); }
    void start(const std::string& messages)
    {
        // The file and the configuration have to be in place before the service reference is made
        // below, since the service is expected to be enabled as soon as it exists.
        TestKit::writeFile(languageDir() + "/Test.vml2", "[Message]\n" + messages);
        System::Config::iniFile = std::make_shared<System::IniFile>();
        // The language name has to match the base name of the file written above, Test.vml2.
        System::Config::iniFile->loadText("[Translate]\nLanguage=Test\n", L"test", false);
        service = std::make_unique<System::ServiceReference<Translate::TranslateService>>();
        // A failed assertion here leaves only start(), not the calling test, which would go on
        // without a language.
        ASSERT_TRUE(Translate::TranslateService::enabled);
    }
    // Tests also call this by hand before the framework does. A second run is harmless: both
    // pointers are already null, and removing a file that is gone only returns an error that is
    // ignored.
    void TearDown() override
    {
        // The service goes first, while the configuration it was started with still exists.
        service.reset();
        System::Config::iniFile.reset();
        std::remove((languageDir() + "/Test.vml2").c_str());
    }
    std::unique_ptr<System::ServiceReference<Translate::TranslateService>> service;
};

// Counts the lines instead of only finding one, so that a warning repeated on each call is
// noticed.
size_t linesWith(const TestKit::LogCapture& log, const std::string& text)
{
    const std::vector<std::string> lines = log.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

} // namespace

// A refused translation costs one warning however often the text is filled, and the source text is
// filled in its place. Even "%d %d" is refused, since it asks for two values where the source has
// one.
TEST_F(FillFixture, ATranslationWithOtherPlaceholdersIsRefusedAndNamedOnce)
{
    using Translate::Table;
    struct Case {
        const char* translation;
        const wchar_t* shown;
    } cases[] = {
        {"Drawing the frame... %d s", L"Drawing the frame... 7 s"},
        {"%s%n", L"フレームを描画中... 7秒"},
        {"%p %p %p", L"フレームを描画中... 7秒"},
        {"Drawing the frame", L"フレームを描画中... 7秒"},
        {"%d %d", L"フレームを描画中... 7秒"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation);
        // A new service for each case, so that a warning already given for one translation cannot
        // hide the next.
        start(std::string("フレームを描画中... %d秒=") + c.translation + "\n");
        TestKit::LogCapture log;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Translate::fill(Table::Message, L"フレームを描画中... %d秒", 7), c.shown);
        // A shown text that begins with the source's own word means the translation was refused,
        // and exactly then one warning is expected from the three calls.
        const bool refused = std::wstring(c.shown).find(L"フレーム") == 0;
        EXPECT_EQ(linesWith(log, std::string("WARN|Translate::fill|the translation of [フレームを描画中... %d秒] in the "
                                             "language file [Test] has other placeholders: [") +
                                     c.translation + "]"),
                  refused ? 1u : 0u);
        // Ends this case's service before the next start() writes the language file anew.
        TearDown();
    }
}

// The first entry swaps its placeholders: the source takes a string and then a number, the
// translation the reverse. It is refused, and the source text comes out filled.
TEST_F(FillFixture, TypesAndSwappedPlaceholdersOfATranslation)
{
    start("名前 %s の %d 個目=item %d of %s\n"
          "%s に %d 個=%s holds %d\n"
          "進捗 %3.2f%%=progress %3.2f%%\n");
    using Translate::Table;
    EXPECT_EQ(Translate::fill(Table::Message, L"名前 %s の %d 個目", L"a", 2), L"名前 a の 2 個目");
    // A std::wstring fills %s just as the wide literal above does.
    EXPECT_EQ(Translate::fill(Table::Message, L"%s に %d 個", std::wstring(L"box"), 3), L"box holds 3");
    EXPECT_EQ(Translate::fill(Table::Message, L"進捗 %3.2f%%", 99.5), L"progress 99.50%");
    // Without a language the text itself is filled.
    TearDown();
    EXPECT_EQ(Translate::fill(Table::Message, L"進捗 %3.2f%%", 1.0), L"進捗 1.00%");
}
