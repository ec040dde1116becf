/*
 * Fixes the exact results of the text helpers: UTF-8 conversion, bounded formatting, replacement,
 * placeholder expansion, trimming, splitting, joining and time display. Most checks feed one
 * literal and compare the whole result, with the weight on edge cases such as malformed bytes,
 * full buffers, empty input and negative times. The path conversions are tested as a pair, because
 * what matters there is that the bytes survive both directions.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <map>

using namespace System;

TEST(Text, Utf8ConversionsReplaceMalformedSequences)
{
    EXPECT_EQ(utf8ToWide("a\xE3\x81\x82z"), L"a\u3042z");
    EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80"), L"\U0001F600");
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
    EXPECT_EQ(utf8ToWide("a\xFF" "b"), L"a\xFFFD" L"b");
    // C0 AF is a two-byte spelling of "/". It yields one replacement character for the whole
    // sequence, not one per byte and not a slash.
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), L"\xFFFD");          // overlong
    EXPECT_EQ(utf8ToWide("\xED\xA0\x80"), L"\xFFFD");      // surrogate
    EXPECT_EQ(wideToUtf8(L"\u3042\U0001F600"), "\xE3\x81\x82\xF0\x9F\x98\x80");
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    std::wstring out = L"x";
    // A null source empties the output; the earlier "x" must not survive.
    utf8ToWide(nullptr, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(isValidUtf8("plain \xE3\x81\x82"));
    EXPECT_FALSE(isValidUtf8("\x82\xA0")); // CP932 hiragana a
}

TEST(Text, WideFormatTakesWideStringsAndCuts)
{
    wchar_t buffer[16];
    formatWide(buffer, 16, L"%s=%d %hs", L"key", 42, "n");
    EXPECT_STREQ(buffer, L"key=42 n");
    std::wstring longText(100, L'x');
    // The return value is the number of characters kept, 15 plus the terminator in a buffer of 16,
    // and not the 100 the full text would need.
    int n = formatWide(buffer, 16, L"%s", longText.c_str());
    EXPECT_EQ(n, 15);
    EXPECT_EQ(std::wstring(buffer), std::wstring(15, L'x'));
    // A narrow argument that is no text in the locale gives an empty result (at
    // once: the buffer does not grow for it).
    EXPECT_EQ(formatWide(buffer, 16, L"%hs", "\xFF\xFE"), 0);
    EXPECT_STREQ(buffer, L"");

    char narrow[32];
    // %p gives 16 upper-case digits without a prefix: ABCDEF is padded with ten zeros, and the
    // "0x" comes from the format.
    formatNarrow(narrow, sizeof narrow, "0x%p", reinterpret_cast<void*>(0xABCDEF));
    EXPECT_STREQ(narrow, "0x0000000000ABCDEF");
    formatNarrow(narrow, 8, "%s", "123456789");
    EXPECT_STREQ(narrow, "1234567");
}

TEST(Text, ReplaceStringGoesOnAfterTheInsertedText)
{
    std::wstring s = L"%A%\\x\\%A%";
    // The inserted text contains the search text itself. Searching it again would never end; going
    // on behind it turns two matches into exactly four copies.
    replaceString(s, L"%A%", L"%A%%A%");
    EXPECT_EQ(s, L"%A%%A%\\x\\%A%%A%");
    EXPECT_EQ(toLowerAscii(L"ABC\u00C4z"), L"abc\u00C4z");
    // Only the separators change; the %AppData% part is not expanded here.
    EXPECT_EQ(toLocalPath(L"%AppData%\\a\\b.txt"), "%AppData%/a/b.txt");
}

// A file name's bytes come back the same after the round trip through wide
// text, whatever they are: UTF-8, Latin-1, a broken sequence, CP932.
TEST(Text, ALocalPathOfAnyBytesComesBackTheSame)
{
    for (const std::string name : {"/tmp/caf\xE9.vmp2", "/tmp/\xE3\x81\x82/a.txt", "/tmp/\xE3\x81/x", "\x82\xA0\xFF\x80",
                                   "/tmp/\xED\xA0\x80", "/tmp/plain"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(toLocalPath(fromLocalPath(name)), name);
    }
    // A byte that is not valid UTF-8 becomes 0xDC00 plus the byte, here 0xDC00 + 0xE9 = 0xDCE9.
    // Valid UTF-8 never decodes to that range, so the way back can tell such bytes apart.
    EXPECT_EQ(fromLocalPath("caf\xE9"), L"caf\xDCE9");
    EXPECT_EQ(fromLocalPath("\xE3\x81\x82"), L"\u3042");
}

TEST(Text, ExpandBraceVariable)
{
    std::map<std::wstring, std::wstring> names = {{L"x", L"1"}, {L"scene", L"{x}"}};
    // The returned pointer refers to a string inside the map, so the map must not change while an
    // expansion runs. Null means the name is unknown.
    auto lookup = [&](const std::wstring& name) -> const wchar_t* {
        auto it = names.find(name);
        return it == names.end() ? nullptr : it->second.c_str();
    };
    // In "{scene}/{x}" the first match gives "{x}/{x}", and the match on {x} then replaces both,
    // hence "1/1". In "{{x}}" only the inner pair forms a placeholder.
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"{x}+{x}={}", L"1+1={}"},                 // empty braces stay as they are
        {L"a{unknown}b", L"ab"},                     // a failed lookup leaves nothing
        {L"{scene}/{x}", L"1/1"},                    // a later match replaces in the working text
        {L"{{x}}", L"{1}"},
        {L"no placeholders", L"no placeholders"},
        {L"{x", L"{x"},
        {L"{a\n}{x}", L"1"},                         // a name may hold a line break
        {L"}{x}{", L"}1{"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        expandBraceVariable(text, lookup);
        EXPECT_EQ(text, c.expected) << wideToUtf8(c.text);
    }
    // A long name and a long run of open braces take one pass, not one stack frame per character.
    std::wstring longName = L"{" + std::wstring(100000, L'n') + L"}" + std::wstring(100000, L'{') + L"{x}";
    std::wstring seen;
    expandBraceVariable(longName, [&](const std::wstring& name) -> const wchar_t* {
        // Shortens the huge name to "long;" so that the record of lookups stays readable.
        seen += name.size() > 10 ? L"long;" : name + L";";
        return lookup(name);
    });
    EXPECT_EQ(seen, L"long;x;");
    // The unknown long name vanishes, and {x} uses up its own brace only, so the run of 100000
    // open braces is left in front of the 1.
    EXPECT_EQ(longName, std::wstring(100000, L'{') + L"1");

    std::wstring text = L"aaa";
    replaceString(text, L"a", L"aa");
    EXPECT_EQ(text, L"aaaaaa");
}

TEST(Text, TrimSplitJoin)
{
    // Only the space character is trimmed: a tab or line break at the edge stops the trimming.
    struct Trim {
        const wchar_t* text;
        const wchar_t* expected;
    } trims[] = {{L"   ", L""}, {L"", L""}, {L" \t ", L"\t"}, {L"  a b \n ", L"a b \n"}, {L"x", L"x"}};
    for (const Trim& t : trims) {
        std::wstring s = t.text;
        trimSpace(s);
        EXPECT_EQ(s, t.expected);
    }
    using V = std::vector<std::string>;
    // Splitting gives one part more than there are separators, so empty text gives one empty part
    // and a trailing comma adds another.
    EXPECT_EQ(splitComma(""), V{""});
    EXPECT_EQ(splitComma("a,,b,"), (V{"a", "", "b", ""}));
    EXPECT_EQ(splitString("1/30", '/'), (V{"1", "30"}));
    EXPECT_EQ(splitWideString(L"a;b", L';'), (std::vector<std::wstring>{L"a", L"b"}));
    std::vector<std::wstring> items = {L"x", L"y", L"z"};
    // The third argument is the starting text, and each item of the range follows it after a
    // separator. That is why the range starts at the second item, and why an empty range returns
    // the start alone.
    EXPECT_EQ(joinString(items.begin() + 1, items.end(), items[0], L','), L"x,y,z");
    EXPECT_EQ(joinString(items.end(), items.end(), std::wstring(L"only"), L','), L"only");
}

TEST(Text, FormatTimeAndFormatString)
{
    // Digits are cut, not rounded: 59.999 shows 59.99 and never reaches 60. Hours may grow past
    // two digits (360000 / 3600 = 100), and the sign stays even where the shown digits are zero.
    struct Case {
        double seconds;
        const wchar_t* time;
        const wchar_t* timeSeconds;
    } cases[] = {
        {-(3600 + 120 + 5.678), L"-01:02:05.67", L"-01:02:05"},
        {59.999, L"00:00:59.99", L"00:00:59"},
        {360000.0, L"100:00:00.00", L"100:00:00"},
        {0.0, L"00:00:00.00", L"00:00:00"},
        {-0.5, L"-00:00:00.50", L"-00:00:00"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[32];
        formatTime(buffer, c.seconds);
        EXPECT_STREQ(buffer, c.time);
        formatTimeSeconds(buffer, c.seconds);
        EXPECT_STREQ(buffer, c.timeSeconds);
    }
    EXPECT_EQ(formatString(L"%s:%d", L"frame", 12), L"frame:12");
    std::wstring big(3000, L'q');
    // Longer results are cut at 1023 characters without an error.
    EXPECT_EQ(formatString(L"%s", big.c_str()).size(), 1023u);
}
