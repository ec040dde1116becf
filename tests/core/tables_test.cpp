/*
 * Pins the core's constant tables and two text scanners to literal expectations, so that a changed
 * entry, order or number shows up as a failed check. Table sizes are mostly asserted first,
 * because the index checks after them would otherwise read past the end. The file filters are read
 * through System::FileName, and the numbered-name splitter is compared at run time with a
 * std::wregex. The script-block scanner is driven by a helper that resumes each search at the end
 * of the last block. The tests share no state with one another.
 */
#include "core/expressions.h"
#include "core/file_name.h"
#include "core/setting_service.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "core/vocabulary_tables.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

TEST(StaticTables, ColoursFiltersZoomStepsAndPlacements)
{
    // ASSERT stops the test here if the size is wrong; with EXPECT the reads at index 4 and 7
    // below would still run.
    ASSERT_EQ(std::size(Tables::presetColors), 8u);
    EXPECT_STREQ(Tables::presetColors[0].name, L"white");
    EXPECT_STREQ(Tables::presetColors[4].name, L"aqua");
    const auto& aqua = Tables::presetColors[4];
    EXPECT_EQ((std::vector<float>{aqua.r, aqua.g, aqua.b, aqua.a}), (std::vector<float>{0, 1, 1, 1}));
    EXPECT_STREQ(Tables::presetColors[7].name, L"black");

    // The filters read back through the file-name code that consumes them.
    std::wstring project(Tables::projectFileFilter);
    // The filter text holds NUL separators, so it has to reach the parser with its full length. A
    // copy that ended at the first NUL would keep the label and lose the pattern that yields
    // "vmp2".
    EXPECT_EQ(System::FileName::getFilterExtensionList(project), (std::vector<std::wstring>{L"vmp2"}));
    // The name ends in upper-case VMP2 and the filter lists vmp2, so the extension is compared
    // without regard to case. The expected 1 stands for the first filter.
    EXPECT_EQ(System::FileName::getFilterIndex(project, L"/a/b.VMP2"), 1);
    EXPECT_EQ(System::FileName::getFilterIndex(std::wstring(Tables::figureFileFilter), L"x.svg"), 1);
    // The length is given because the literal has NULs inside: 13 characters of label, a NUL, 3 of
    // pattern and two closing NULs make 19.
    EXPECT_EQ(Tables::allFileFilter, std::wstring_view(L"AllFile (*.*)\0*.*\0\0", 19));

    ASSERT_EQ(std::size(Tables::timelineZoomSteps), 27u);
    EXPECT_EQ(Tables::timelineZoomSteps[0], 20);
    EXPECT_EQ(Tables::timelineZoomSteps[5], 100);
    EXPECT_EQ(Tables::timelineZoomSteps[26], 100000);
    // is_sorted accepts equal neighbours, so this proves that the steps never go down, not that
    // they are distinct.
    EXPECT_TRUE(std::is_sorted(std::begin(Tables::timelineZoomSteps), std::end(Tables::timelineZoomSteps)));

    const auto* preview = Tables::panePlacements[Tables::PanePreview];
    // Exact float comparison works here because both sides come from the same float values, with
    // no arithmetic in between.
    EXPECT_EQ((std::vector<float>{preview->left, preview->top, preview->right, preview->bottom}),
              (std::vector<float>{0.2f, 0.0f, 0.8f, 0.7f}));
    EXPECT_EQ(preview->group, 2);
    EXPECT_TRUE(preview->shown);
    EXPECT_FALSE(Tables::panePlacements[Tables::PaneLog]->shown);
    EXPECT_EQ(Tables::panePlacements[Tables::PaneTimeSetting]->left, 0.5f);
    // Adds up the flags over the whole table, so showing or hiding one more pane by default
    // changes the sum even if that pane has no check of its own.
    int shown = 0;
    for (const auto* p : Tables::panePlacements)
        shown += p->shown;
    EXPECT_EQ(shown, 6);

    EXPECT_STREQ(Tables::aviVideoTypeNames[2], L"YUY2");
    EXPECT_STREQ(Tables::aviAudioTypeNames[1], L"PCM(float)32bit");
}

// The checks run only where TestKit::inFreshProcess() returns true; elsewhere the test ends at
// once. Another test in the same process may already have built the service, and zeros could then
// no longer be expected.
TEST(StaticTables, StyleValuesReadZeroUntilTheSettingsServiceExists)
{
    // In a process where no settings service was built yet.
    if (!TestKit::inFreshProcess())
        return;
    for (int value : {Setting::Layout::WindowSeparatorSize, Setting::Layout::FooterHeight,
                      Setting::Layout::ScrollBarSize, Setting::Layout::SettingItemHeight,
                      Setting::Layout::SettingItemHeightPlus2, Setting::Layout::ExplorerHeaderHeight,
                      Setting::Layout::TitleHeaderHeight, Setting::Layout::ListItemHeight})
        EXPECT_EQ(value, 0);
    EXPECT_TRUE(Setting::Font::DefaultFamily.empty());
}

TEST(StaticTables, KeyNames)
{
    const auto& keys = Tables::keyNames();
    EXPECT_EQ(keys.size(), 78u);
    struct Case {
        uint32_t code;
        const wchar_t* name;
    } cases[] = {{0, L""},          {0x41, L"A"},         {0x5A, L"Z"},  {0x30, L"0"},
                 {0x0D, L"Enter"},  {0x26, L"\u2191"},    {0x60, L"0 (NumPad)"},
                 {0x6E, L". (NumPad)"}, {0x70, L"F1"},    {0x7B, L"F12"}, {0x22, L"PageDown"}};
    // Code 0 is a real entry with an empty name, so a lookup must find it and not treat it as
    // missing. The ASSERT on the iterator keeps the next line from dereferencing end().
    for (const Case& c : cases) {
        auto it = keys.find(c.code);
        ASSERT_NE(it, keys.end()) << c.code;
        EXPECT_EQ(it->second, c.name);
    }
    // The variable says modifier, but 0x7C is simply the code after F12 (0x7B): the function keys
    // in the table end there.
    for (uint32_t modifier : {0x10u, 0x11u, 0x12u, 0x7Cu})
        EXPECT_EQ(keys.count(modifier), 0u) << modifier;
}

TEST(StaticTables, CompiledExpressions)
{
    // regex_match has to consume the whole string, so each line asks whether that single character
    // is accepted.
    EXPECT_TRUE(std::regex_match(std::wstring(L"_"), System::Expressions::inputPluginCharacter()));
    EXPECT_FALSE(std::regex_match(std::wstring(L"."), System::Expressions::inputPluginCharacter()));
}

// The numbered names split as the expression that defines them does, line
// ends of every kind in the prefix included.
TEST(StaticTables, NumberedFileNamesSplitAsTheirExpression)
{
    // The lazy prefix takes at least one character and the digits take the rest of the run:
    // "shot.v2_0012.png" gives "shot.v2_", "0012", ".png", while "0012.png" gives "0", "012",
    // ".png". "7.png" fails because nothing is left for the digits, and "x12.tar.gz" because no
    // digit stands before the last dot. The dot does not match \n, but [^.] does, so a line break
    // is allowed in the suffix.
    const std::wregex expression(LR"(^(.+?)([0-9]+)(\.[^.]+)$)");
    for (const wchar_t* name :
         {L"shot.v2_0012.png", L"/dir/0012.png", L"0012.png", L"7.png", L"12.png", L"a12.", L"a12", L"a.12.png",
          L"logo.png", L"a\u2028b0012.png", L"a\u2029b0012.png", L"a\nb12.png", L"a\rb12.png", L"ab12.p\nng",
          L"x12.tar.gz", L"x12.\u2028"}) {
        SCOPED_TRACE(System::wideToUtf8(name));
        const std::wstring text = name;
        std::wsmatch m;
        const bool matched = std::regex_match(text, m, expression);
        System::Expressions::NumberedFileName parts;
        // The expected answer comes from the regular expression, so a new name can be added to the
        // list without working out its parts. The parts are compared only after a match; what they
        // hold after a refusal is left open.
        ASSERT_EQ(System::Expressions::numberedFileName(text, parts), matched);
        if (matched) {
            EXPECT_EQ(parts.prefix, m[1].str());
            EXPECT_EQ(parts.digits, m[2].str());
            EXPECT_EQ(parts.suffix, m[3].str());
        }
    }
}

namespace {
// The scripts of every block, in order, and the text between them.
std::vector<std::wstring> scriptBlocks(std::wstring_view text, std::wstring* rest = nullptr)
{
    std::vector<std::wstring> scripts;
    System::Expressions::TextScriptBlock block;
    // Offset where the next search starts. Block positions count from the start of the text, not
    // from here.
    size_t at = 0;
    while (System::Expressions::findTextScriptBlock(text, at, block)) {
        EXPECT_EQ(text.substr(block.begin, 2), L"<?");
        EXPECT_EQ(text.substr(block.end - 2, 2), L"?>");
        scripts.emplace_back(text.substr(block.scriptBegin, block.scriptLength));
        // The rest is appended to and not cleared, so the caller passes an empty string.
        if (rest)
            *rest += text.substr(at, block.begin - at);
        // block.end lies just past the closing "?>", so the next search cannot see that closing
        // again and the loop moves forward.
        at = block.end;
    }
    if (rest)
        *rest += text.substr(at);
    return scripts;
}
} // namespace

TEST(StaticTables, TextScriptBlocks)
{
    using namespace std::string_literals;
    struct Case {
        std::wstring text;
        std::vector<std::wstring> scripts;
        std::wstring rest;
    } cases[] = {
        {L"a<?x=1\ny=2?>b<?" L"?>c", {L"x=1\ny=2", L""}, L"abc"},
        {L"<?=1+2?>", {L"=1+2"}, L""},
        {L"<?a?>?>", {L"a"}, L"?>"},                    // the first "?>" ends the block
        {L"<?<?a?>", {L"<?a"}, L""},                    // a second opening is script
        {L"<?>", {}, L"<?>"},                           // "?" of the opening cannot close it
        {L"<?" L"?>", {L""}, L""},
        {L"<?a", {}, L"<?a"},                           // never closed
        {L"<?a\0b?>"s, {}, L"<?a\0b?>"s},                // a NUL ends no block and is no script
        {L"<?a\0<?b?>"s, {L"b"}, L"<?a\0"s},
        {L"?><?x?><?", {L"x"}, L"?><?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::wstring rest;
        EXPECT_EQ(scriptBlocks(c.text, &rest), c.scripts);
        EXPECT_EQ(rest, c.rest);
    }

    // Long blocks (this length overflowed the stack of a regular-expression
    // search), and many unclosed openings, which must not make the scan quadratic.
    const std::wstring script(1000000, L'x');
    // Compared with == inside EXPECT_TRUE, so that a failure does not print a million characters.
    EXPECT_TRUE(scriptBlocks(L"<?" + script + L"?>") == std::vector<std::wstring>{script});
    // Makes 200000 openings of three characters, each voided by its NUL. Only the block appended
    // at the end may be reported.
    std::wstring openings;
    for (int i = 0; i < 200000; ++i)
        openings += L"<?\0"s;
    EXPECT_TRUE(scriptBlocks(openings + L"<?y?>") == std::vector<std::wstring>{L"y"});
}

TEST(VocabularyTables, ChoiceLists)
{
    struct Case {
        Vocabulary::ChoiceTable table;
        size_t size;
        int32_t lastValue;
        const wchar_t* lastName;
    } cases[] = {
        {Vocabulary::blendModes, 13, 12, L"差分"},
        {Vocabulary::textDecorations, 7, 6, L"縁取り文字(角)"},
        {Vocabulary::textAlignments, 18, 17, L"縦書 下寄[左]"},
        {Vocabulary::flashSyntheses, 3, 2, L"光成分のみ"},
        {Vocabulary::glowShapes, 7, 6, L"ライン"},
        {Vocabulary::luminanceKeyModes, 6, 5, L"基準部分を透過(補間無し)"},
        {Vocabulary::displacementModes, 3, 2, L"回転変形"},
        {Vocabulary::noiseBlendings, 2, 1, L"明るさと乗算"},
        {Vocabulary::noiseTypes, 6, 5, L"Type6"},
        {Vocabulary::colorShiftKinds, 6, 5, L"緑青B"},
        {Vocabulary::gradationShapes, 4, 3, L"凸形"},
        {Vocabulary::deinterlaceMethods, 3, 2, L"二重化"},
        {Vocabulary::objectFacings, 2, 3, L"カメラの方を向く"}, // the second choice stores 3
    };
    for (const Case& c : cases) {
        // Guards the back() calls below, which are undefined on an empty table.
        ASSERT_EQ(c.table.size(), c.size) << c.lastName;
        EXPECT_EQ(c.table.back().value, c.lastValue);
        EXPECT_STREQ(c.table.back().name, c.lastName);
        // The values must ascend but need not be contiguous: the last table has two entries and
        // ends at 3.
        EXPECT_TRUE(std::is_sorted(c.table.begin(), c.table.end(),
                                   [](auto& a, auto& b) { return a.value < b.value; }));
    }
    EXPECT_STREQ(Vocabulary::blendModes[0].name, L"通常");
    EXPECT_STREQ(Vocabulary::blendModes[6].name, L"比較(明)");
    EXPECT_STREQ(Vocabulary::textAlignments[9].name, L"縦書 上寄[右]");
}

TEST(VocabularyTables, TransitionsPresetsAndScriptNames)
{
    using namespace Vocabulary;
    ASSERT_EQ(sceneChangeTransitions.size(), 13u);
    EXPECT_STREQ(sceneChangeTransitions[0].name, L"クロスフェード");
    EXPECT_STREQ(sceneChangeTransitions[12].name, L"ぼかし");
    // "スライド" shows the angle and reverse items and nothing else.
    EXPECT_STREQ(sceneChangeTransitions[5].name, L"スライド");
    EXPECT_EQ(transitionFlags(5), TransitionAngle | TransitionReverse);
    // Written as sums of bits: 37 is 32+4+1, 36 is 32+4 and 33 is 32+1, so transitions 3 and 4
    // differ only in bit 1.
    EXPECT_EQ(transitionFlags(3), 37);
    EXPECT_EQ(transitionFlags(4), 36);
    EXPECT_EQ(transitionFlags(10), 33);
    // A transition listed after the built-in ones shows reverse and keep-aspect only.
    EXPECT_EQ(transitionFlags(13), 17);
    // Index 13 is the first past the 13 built-in entries and 40 is far past them; both must get
    // the default flags.
    EXPECT_EQ(transitionFlags(40), TransitionReverse | TransitionKeepAspect);

    ASSERT_EQ(waveformPresets.size(), 5u);
    const auto& type5 = waveformPresets[4];
    EXPECT_EQ((std::vector<int>{type5.horizontalResolution, type5.verticalResolution, type5.horizontalSpace,
                                type5.verticalSpace, type5.spectrum, type5.mirror}),
              (std::vector<int>{40, 40, 80, 0, 1, 1}));
    EXPECT_EQ(waveformPresets[1].horizontalResolution, 200);
    EXPECT_TRUE(waveformPresets[2].spectrum);
    EXPECT_FALSE(waveformPresets[2].mirror);

    const auto& blends = scriptBlendNames();
    // Seventeen names reach up to 23, so the numbers have gaps and cannot be derived from a name's
    // position.
    EXPECT_EQ(blends.size(), 17u);
    EXPECT_EQ(blends.at("none"), 0);
    EXPECT_EQ(blends.at("light_dark"), 11);
    EXPECT_EQ(blends.at("diff"), 12);
    EXPECT_EQ(blends.at("alpha_sub"), 23);
    EXPECT_EQ(blends.count("normal"), 0u);
    ASSERT_EQ(scriptPictureSources.size(), 9u);
    EXPECT_STREQ(scriptPictureSources[0], "movie");
    EXPECT_STREQ(scriptPictureSources[8], "before");
}
