// Text forms, copies and comparisons of the parameter items other than numbers.
#include "effect/effect_item_button.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_mask.h"
#include "effect/effect_item_select.h"
#include "effect/effect_item_simple.h"
#include "effect/item_sources.h"
#include "media/yuv_format.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "media/direct2d_service.h"
#include "render/render_object.h"
#include "core/text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <typeinfo>

using namespace Effect;

namespace {

// Makes a new list on each call, with A as 0 and B as 1. Tests that need two items on one list
// have to keep the returned pointer.
std::shared_ptr<EffectItemSelect::SharedList> listAB()
{
    auto list = EffectItemSelect::SharedList::create();
    list->insert(0, L"A");
    list->insert(1, L"B");
    return list;
}

} // namespace

TEST(IntegerItem, TextIsDecimalUnclampedAndCloneKeepsEveryField)
{
    EffectItemList items;
    EffectItemInteger item(items, L"数", 5, 0, 100, EffectItemKind::Integer, L"---");
    ASSERT_EQ(items.size(), 1u);
    // The constructor adds the item to the list it is given. The list holds a plain pointer to it,
    // so the item has to outlive any use of the list.
    EXPECT_EQ(items[0], &item);
    EXPECT_EQ(item.toString(), "5");
    item.fromString("500");
    EXPECT_EQ(item.value, 500); // not clamped
    // Leading blanks are skipped and reading stops at the first character that is not part of the
    // number, as with the standard stoi, so this gives -7.
    item.fromString(" -7xyz");
    EXPECT_EQ(item.value, -7);
    EXPECT_EQ(TestKit::errorText([&] { item.fromString("abc"); }), "invalid stoi argument");
    EXPECT_EQ(TestKit::errorText([&] { item.fromString("99999999999"); }), "stoi argument out of range");
    // Both refused texts threw before the value was assigned, so the last good one is still there.
    EXPECT_EQ(item.value, -7);

    // Changed from its normal state so that the clone shows whether it carries the display fields
    // as well as the value.
    item.visible = false;
    auto copy = item.clone();
    auto& c = dynamic_cast<EffectItemInteger&>(*copy);
    EXPECT_EQ(items.size(), 1u); // a clone joins no list
    EXPECT_EQ(c.value, -7);
    EXPECT_EQ(c.defaultValue, 5);
    EXPECT_STREQ(c.zeroText, L"---");
    EXPECT_FALSE(c.visible);
    EXPECT_TRUE(c.isEqual(item));
    c.value = 1;
    EXPECT_FALSE(c.isEqual(item));
    item.setData(c);
    EXPECT_EQ(item.value, 1);
}

// Every item class with a value: setData carries a changed value across and makes
// the two equal; a clone is of the item's own class, equals it and joins no list.
TEST(EveryItem, SetDataAndCloneCarryTheWholeValue)
{
    auto list = listAB();
    EffectItemList spare;
    // The text must differ from the starting value and be in the form the item itself writes,
    // because it is compared both ways: it is read into the source and expected back from the
    // target.
    struct Case {
        std::unique_ptr<EffectItem> target;
        std::unique_ptr<EffectItem> source;
        const char* text;
    };
    // Builds both items from one recipe, so they start equal and any difference later comes from
    // the text.
    auto pair = [&](auto make, const char* text) {
        return Case{make(spare), make(spare), text};
    };
    Case cases[] = {
        pair([](auto& l) { return std::make_unique<EffectItemInteger>(l, L"i", 0, 0, 9); }, "7"),
        pair([](auto& l) { return std::make_unique<EffectItemCheck>(l, L"c", false); }, "1"),
        pair([](auto& l) { return std::make_unique<EffectItemCheckButton>(l, L"c", false, 0.f, 1.f); }, "1"),
        pair([](auto& l) { return std::make_unique<EffectItemText>(l, L"t", L""); }, "a\\nb"),
        pair([](auto& l) { return std::make_unique<EffectItemString>(l, L"s", L""); }, "s"),
        pair([](auto& l) { return std::make_unique<EffectItemColor>(l, L"c", 0, 0, 0); }, "102030"),
        pair([](auto& l) { return std::make_unique<EffectItemColor>(l, L"c", 0, 0, 0, EffectItemKind::ColorOrNone); },
             ""),
        pair([](auto& l) { return std::make_unique<EffectItemFile>(l, L"f", nullptr); }, "/tmp/f.png"),
        pair([&](auto& l) { return std::make_unique<EffectItemComboFile>(l, L"f", EffectItemKind::Figure, list, 0); },
             "B"),
        pair([](auto& l) { return std::make_unique<EffectItemScene>(l, L"s"); }, "3"),
        pair([](auto& l) { return std::make_unique<EffectItemLayerRange>(l, L"r"); }, "4"),
        pair([](auto& l) { return std::make_unique<EffectItemMaskSelect>(l, L"m", -1); }, "*buffer"),
        pair([&](auto& l) { return std::make_unique<EffectItemSelect>(l, L"s", 0, list); }, "B"),
        pair([&](auto& l) { return std::make_unique<EffectItemSelectButton>(l, L"s", 0, list, 0.f, 1.f); }, "B"),
    };
    for (auto& c : cases) {
        SCOPED_TRACE(typeid(*c.target).name());
        c.source->fromString(c.text);
        // Checked before copying: if the text had changed nothing, the equality after setData
        // would prove nothing.
        EXPECT_FALSE(c.target->isEqual(*c.source));
        c.target->setData(*c.source);
        EXPECT_TRUE(c.target->isEqual(*c.source));
        EXPECT_EQ(c.target->toString(), c.text);
        auto copy = c.target->clone();
        // Catches a derived class that inherits clone from its base; such a copy would hold the
        // right value but be of the wrong class.
        EXPECT_EQ(typeid(*copy), typeid(*c.target));
        EXPECT_TRUE(copy->isEqual(*c.target));
        EXPECT_EQ(copy->toString(), c.text);
    }
    // Two items were made for each case and both joined this list, so any larger count would come
    // from a clone.
    EXPECT_EQ(spare.size(), std::size(cases) * 2); // clones joined no list
}

TEST(CheckItem, ReadsAnyNonZeroIntegerAsSetAndWritesOneOrZero)
{
    EffectItemList items;
    EffectItemCheck check(items, L"反転", false);
    EffectItemCheckButton button(items, L"B", true, 0.8f, 0.9f);
    EXPECT_EQ(check.kind, EffectItemKind::Check);
    EXPECT_EQ(button.kind, EffectItemKind::CheckButton);
    check.fromString("2");
    EXPECT_TRUE(check.value);
    // The number 2 is not kept: the item holds a yes or no, and saving turns any set value into 1.
    EXPECT_EQ(check.toString(), "1");
    check.fromString("0");
    EXPECT_EQ(check.toString(), "0");
    EXPECT_EQ(TestKit::errorText([&] { check.fromString("yes"); }), "invalid stoi argument");

    auto copy = button.clone();
    auto& b = dynamic_cast<EffectItemCheckButton&>(*copy);
    EXPECT_FLOAT_EQ(b.left, 0.8f);
    EXPECT_FLOAT_EQ(b.right, 0.9f);
    EXPECT_TRUE(b.value);
    // Items of different classes do not pair.
    EXPECT_NE(TestKit::errorText([&] { check.setData(EffectItemInteger(items, L"x", 0, 0, 1)); }).find("different item class."),
              std::string::npos);
}

TEST(TextItem, SavesOneLineAndReadsBackWithLineFeeds)
{
    EffectItemList items;
    // The text holds all three kinds of line break, each of which is saved as one \n, and a
    // backslash, which is doubled.
    EffectItemText item(items, L"テキスト", L"a\\b\r\nc\rd\ne");
    EXPECT_EQ(item.toString(), "a\\\\b\\nc\\nd\\ne");
    item.fromString(item.toString());
    // After the round trip the carriage returns are gone. Saving settles on line feeds, so a
    // second round changes nothing further.
    EXPECT_EQ(item.text, L"a\\b\nc\nd\ne");

    item.fromString("x\\ty\\"); // an unknown escape and a trailing backslash stay
    EXPECT_EQ(item.text, L"x\\ty\\");
    item.fromString("日本語\\n");
    EXPECT_EQ(item.text, L"日本語\n");
}

TEST(TextItem, OlderFileHoldsHexadecimalUtf16UnderTheKeyText)
{
    EffectItemList items;
    EffectItemText item(items, L"テキスト", L"");
    // Four digits make one unit with the low byte first: 4100 is 0x0041, the letter A, and 4200 is
    // B. The two digits left over do not fill a unit.
    item.fromTsoString("4100420043", L"text", L"テキスト", false);
    EXPECT_EQ(item.text, L"AB"); // the unfinished group is ignored
    // The units are 0xD83D and 0xDE00, which join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
    // result is one character because a wide character holds 32 bits here.
    item.fromTsoString("3dd800de", L"text", L"テキスト", false);
    EXPECT_EQ(item.text, std::wstring(1, static_cast<wchar_t>(0x1F600))); // a surrogate pair
    item.fromTsoString("41000000", L"text", L"テキスト", false);
    EXPECT_EQ(item.text, std::wstring(L"A\0", 2)); // zero units stay
    // The digits are decoded just under the key "text". Under another key the same kind of digits
    // are taken as ordinary text.
    item.fromTsoString("41004200", L"name", L"テキスト", false);
    EXPECT_EQ(item.text, L"41004200");
}

TEST(TextItem, DifferenceKeepsOnlyTheChangedMiddleAndAppliesBothWays)
{
    EffectItemList items;
    EffectItemText before(items, L"t", L"abcXdef");
    EffectItemText after(items, L"t", L"abcYYdef");
    // Both items are cut down in place to their differing middle, here X and YY, and note how many
    // characters they share at the front and at the back. They no longer hold their full text
    // afterwards.
    EffectItemText::makeDifference(before, after);
    EXPECT_EQ(before.text, L"X");
    EXPECT_EQ(after.text, L"YY");
    EXPECT_EQ(before.prefixLength, 3);
    EXPECT_EQ(after.suffixLength, 3);

    EffectItemText target(items, L"t", L"abcXdef");
    // Given such a difference, setData keeps the target's first three and last three characters
    // and replaces what lies between: abc + YY + def. The target must therefore hold the text of
    // the other side.
    target.setData(after);
    EXPECT_EQ(target.text, L"abcYYdef");
    target.setData(before);
    EXPECT_EQ(target.text, L"abcXdef");

    // Prefix and suffix never overlap: "aa" to "aaa" differs by one "a".
    EffectItemText a(items, L"t", L"aa"), b(items, L"t", L"aaa");
    EffectItemText::makeDifference(a, b);
    EXPECT_EQ(a.text, L"");
    EXPECT_EQ(b.text, L"a");
    // The shorter text has two characters, so prefix and suffix together may claim two at most.
    // Counting the shared letters from both ends without that bound would give four.
    EXPECT_EQ(a.prefixLength + a.suffixLength, 2);

    // Equal texts have no middle to cut out. They are left whole with no shared lengths, so they
    // still work as ordinary values.
    EffectItemText same1(items, L"t", L"same"), same2(items, L"t", L"same");
    EffectItemText::makeDifference(same1, same2);
    EXPECT_EQ(same1.text, L"same");
    EXPECT_EQ(same1.prefixLength, 0);
}

TEST(StringItem, KeepsTextUnchanged)
{
    EffectItemList items;
    EffectItemString item(items, L"s", L"", EffectItemKind::ScriptString);
    item.fromString("a\\nb 日本");
    // The backslash and the n stay two characters, unlike in the text item, where they would
    // become a line feed.
    EXPECT_EQ(item.text, L"a\\nb 日本");
    EXPECT_EQ(item.toString(), "a\\nb 日本");
    EXPECT_EQ(item.kind, 100);
}

TEST(SelectItem, ReadsLabelsAndOldNumbers)
{
    EffectItemList items;
    EffectItemSelect item(items, L"合成モード", 0, listAB());
    EXPECT_EQ(item.toString(), "A");
    item.fromString("B");
    EXPECT_EQ(item.value, 1);
    // An unknown label is ignored without an error, so the earlier choice stays.
    item.fromString("C"); // unknown label: no change
    EXPECT_EQ(item.value, 1);
    item.fromTsoString("0", L"k", L"e", false);
    EXPECT_EQ(item.value, 0);
    item.fromTsoString("1", L"k", L"e", false);
    EXPECT_EQ(item.value, 1);
    // An unknown number does not keep the old choice as an unknown label does; it falls back to
    // the smallest value in the list.
    item.fromTsoString("7", L"k", L"e", false); // not in the list: the smallest value
    EXPECT_EQ(item.value, 0);
    item.fromTsoString("B", L"k", L"e", false); // not a number: a label
    EXPECT_EQ(item.value, 1);
    // A value set directly is not checked against the list. Saving then throws, as there is no
    // label to write.
    item.value = 9;
    EXPECT_EQ(TestKit::errorText([&] { item.toString(); }), "invalid map<K, T> key");

    // The holder is passed on so that both items use the same list instead of each making its own.
    EffectItemSelectButton buttons(items, L"方向", 1, item.holder, 0.5f, 1.0f);
    EXPECT_EQ(buttons.kind, EffectItemKind::SelectButton);
    EXPECT_EQ(buttons.toString(), "B");
    auto copy = buttons.clone();
    auto& b = dynamic_cast<EffectItemSelectButton&>(*copy);
    EXPECT_EQ(b.list, buttons.list);
    EXPECT_FLOAT_EQ(b.left, 0.5f);
    EXPECT_TRUE(b.isEqual(buttons));
}

TEST(SelectItem, SharedListKeepsFirstLabelAndSmallerValueOfTwins)
{
    auto list = EffectItemSelect::SharedList::create();
    list->insert(3, L"X");
    list->insert(3, L"Y"); // a known value keeps its label
    list->insert(1, L"Z");
    // The label comes from a temporary string that is gone after this statement, so the list has
    // to hold its own copy. The label was entered under 1 first, and the lookup by label stays
    // with 1 although 0 now carries it as well.
    list->add(0, std::wstring(L"Z").c_str());
    EXPECT_STREQ(list->getLabel(3), L"X");
    EXPECT_FALSE(list->contains(L"Y"));
    EXPECT_EQ(list->getValue(L"Z"), 1);
    EXPECT_EQ(TestKit::errorText([&] { list->getValue(L"W"); }), "invalid unordered_map<K, T> key");
    // The list shows its entries in value order.
    std::vector<int> order;
    for (auto& [v, l] : list->labels)
        order.push_back(v);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST(FontItem, UnknownFamilyFallsBackToTheDefaultFamily)
{
    // The settings start before the font service, and both must run before the first font item is
    // made, since the font list is built from the installed families.
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    auto* fonts = services.acquire<Media::Direct2DService>();
    const auto installed = fonts->getFontListByName();
    // The test names the first and the second installed font, so it needs at least two.
    ASSERT_GE(installed.size(), 2u);
    ASSERT_NE(fonts->findFont(Setting::Font::DefaultFamily), nullptr) << "the default family is installed";

    auto& list = EffectItemFontSelect::getFontList();
    EXPECT_EQ(list.labels.size(), installed.size());
    EXPECT_STREQ(list.getLabel(0), installed[0]->getName()); // in display-name order

    EffectItemList items;
    EffectItemFontSelect unknown(items, L"フォント", L"Not Installed Family");
    EXPECT_EQ(unknown.toString(), System::wideToUtf8(Setting::Font::DefaultFamily));
    EffectItemFontSelect unnamed(items, L"フォント");
    EXPECT_EQ(unnamed.value, unknown.value);
    // The value is the position in the display-name order, so the second installed font gives 1.
    EffectItemFontSelect named(items, L"フォント", installed[1]->getName());
    EXPECT_EQ(named.value, 1);
    named.fromString(System::wideToUtf8(installed[0]->getName()));
    EXPECT_EQ(named.value, 0);
    EXPECT_EQ(named.kind, EffectItemKind::Font);
    EXPECT_EQ(named.clone()->toString(), System::wideToUtf8(installed[0]->getName()));
}

TEST(FontItem, FirstItemsMadeOnSeveralThreadsSeeTheWholeList)
{
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    auto* fonts = services.acquire<Media::Direct2DService>();
    const auto installed = fonts->getFontListByName();
    ASSERT_GE(installed.size(), 2u);
    // A list seen half filled would most likely lack its last entry, and the item would quietly
    // fall back to the default family. The last font therefore shows an incomplete list best.
    const std::wstring last = installed.back()->getName();
    constexpr int Threads = 8;
    int values[Threads] = {};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            // Each thread reports in and then spins until all eight have done so, which makes them
            // build their first item at nearly the same moment.
            ++ready;
            while (ready.load() < Threads) {
            }
            // Each thread has its own item list and writes its own slot of the results, so the
            // font list is the one thing they share.
            EffectItemList items;
            EffectItemFontSelect item(items, L"フォント", last.c_str());
            values[t] = item.value;
        });
    // All threads are joined before the results are read, which is also what makes reading them
    // without a lock correct.
    for (auto& thread : threads)
        thread.join();
    for (int v : values)
        EXPECT_EQ(v, static_cast<int>(installed.size()) - 1);
}

TEST(FileItem, ExpandsPathVariables)
{
    EffectItemList items;
    EffectItemFile item(items, L"ファイル", nullptr);
    // The variable is replaced when the text is read, so the item holds and saves the full path,
    // and the variable itself does not return to the file.
    item.fromString("%Figure%/star.svg");
    const std::wstring expected = System::FileName::expand(L"%Figure%") + L"/star.svg";
    EXPECT_EQ(item.path, expected);
    EXPECT_STREQ(item.getFilePath(), expected.c_str());
    EXPECT_EQ(item.toString(), System::wideToUtf8(expected));
    item.setFilePath(L"/tmp/a b.png");
    EXPECT_EQ(item.toString(), "/tmp/a b.png");

    EffectItemCheck check(items, L"c", false);
    // An item that has no path answers with null, but refuses to be given one by throwing. Callers
    // can ask any item, but must not set a path without knowing its kind.
    EXPECT_EQ(check.getFilePath(), nullptr);
    EXPECT_EQ(TestKit::errorText([&] { check.setFilePath(L"x"); }).rfind("not implement.", 0), 0u);
}

// Texts and paths from outside are taken up to their bounds; a longer one is
// refused whole ("text is too long."), the item keeping what it held: the
// bound counts characters as they are held (an escaped line break is one, a
// character of three bytes one), in every text form.
TEST(TextAndPathItems, ValuesPastTheirBoundAreRefusedWhole)
{
    EffectItemList items;
    EffectItemText text(items, L"テキスト", L"kept");
    EffectItemString string(items, L"文字列", L"kept", EffectItemKind::String);
    EffectItemFile file(items, L"ファイル", nullptr, L"/kept.png");
    auto repeat = [](const std::string& unit, size_t count) {
        std::string s;
        s.reserve(unit.size() * count);
        for (size_t i = 0; i < count; ++i)
            s += unit;
        return s;
    };
    // The units differ in how many bytes they take for one held character: three for the Japanese
    // letter, two for the escaped line break. A bound that counted bytes of the text would fail at
    // the exact limit below.
    const struct {
        EffectItem& item;
        std::string unit; // one character in the text form
        size_t bound;
    } cases[] = {
        {text, "あ", ItemTextLimit},
        {text, "\\n", ItemTextLimit},
        {string, "あ", ItemTextLimit},
        {file, "a", ItemPathLimit},
        {file, "あ", ItemPathLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(System::wideToUtf8(c.item.name) + " of " + c.unit);
        const std::string kept = c.item.toString();
        // One character past the bound is the shortest text that must be refused. It is refused
        // whole, not cut to fit.
        const std::string longer = repeat(c.unit, c.bound + 1);
        EXPECT_NE(TestKit::errorText([&] { c.item.fromString(longer); }).find("text is too long."), std::string::npos);
        EXPECT_EQ(c.item.toString(), kept);
        // Far past it, refused by the bytes alone.
        EXPECT_NE(TestKit::errorText([&] { c.item.fromString(repeat(c.unit, 9 * c.bound)); }).find("text is too long."),
                  std::string::npos);
        const std::string whole = repeat(c.unit, c.bound);
        // Exactly the bound is still accepted and comes back unchanged.
        EXPECT_NO_THROW(c.item.fromString(whole));
        EXPECT_EQ(c.item.toString(), whole);
        // Puts the old value back, since the same item serves several rows and the check after the
        // loop expects the starting text.
        c.item.fromString(kept);
    }
    // The older file's UTF-16 digits: four a unit.
    EXPECT_NE(TestKit::errorText([&] { text.fromTsoString(repeat("4100", ItemTextLimit + 1), L"text", L"t", false); })
                  .find("text is too long."),
              std::string::npos);
    EXPECT_EQ(text.text, L"kept");
    text.fromTsoString(repeat("4100", ItemTextLimit), L"text", L"t", false);
    EXPECT_EQ(text.text, std::wstring(ItemTextLimit, L'A'));
}

TEST(FigureItem, ChoosesBuiltInFiguresOrSvgFiles)
{
    // This list is shared by all figure items in the process, so what is inserted here stays for
    // later tests. Inserting a value that is already known leaves its label as it was.
    auto& figures = EffectItemFigureSelect::getFigureList();
    figures->insert(0, L"背景");
    figures->insert(1, L"円");
    figures->insert(2, L"四角形");
    EffectItemList items;
    EffectItemFigureSelect item(items, L"図形");
    // Without a name the item takes the entry with value 1, not the first one in the list.
    EXPECT_EQ(item.value, 1);
    EXPECT_EQ(item.toString(), "円");
    item.fromString("/home/u/star.svg");
    // The value -1 means the figure comes from the path. Choosing a label later sets the value
    // again and clears the path, so the two do not compete.
    EXPECT_EQ(item.value, -1);
    EXPECT_EQ(item.toString(), "/home/u/star.svg");
    item.fromString("noext"); // neither a label nor a file
    EXPECT_EQ(item.toString(), "/home/u/star.svg");
    item.fromString("四角形");
    EXPECT_EQ(item.value, 2);
    EXPECT_TRUE(item.path.empty());
    // In an older file a number outside the list gives the first entry, and so does an empty path
    // below.
    item.fromTsoString("9", L"k", L"e", false); // not in the list: the first entry
    EXPECT_EQ(item.value, 0);
    item.setFilePath(L"");
    EXPECT_EQ(item.value, 0);
    // The constructor throws on an unknown name, whereas reading such a text leaves the item
    // alone. A default therefore has to be in the list before the item is made with it.
    EXPECT_EQ(TestKit::errorText([&] { EffectItemFigureSelect bad(items, L"x", L"星"); }), "invalid unordered_map<K, T> key");
    EffectItemFigureSelect script(items, L"図形", L"四角形", EffectItemKind::ScriptFigure);
    EXPECT_EQ(script.value, 2);
    EXPECT_EQ(script.kind, 17);
}

TEST(FigureAndMaskItems, SaveAndReadBackBeforeTheirListsAreFilled)
{
    // The lists live as long as the process: before any effect service filled them.
    if (!TestKit::inFreshProcess())
        return;
    ASSERT_TRUE(EffectItemFigureSelect::getFigureList()->empty());
    ASSERT_TRUE(EffectItemMaskSelect::getMaskList()->empty());
    EffectItemList items;
    EffectItemFigureSelect figure(items, L"図形"); // no name: the entry with value 1, not listed yet
    EffectItemMaskSelect mask(items, L"マスク");
    for (EffectItem* item : items) {
        // The value has no label yet, and the item writes an empty text instead of throwing as the
        // plain select item does.
        EXPECT_EQ(item->toString(), "");
        auto copy = item->clone();
        // Reading the empty text back must change nothing, so a project saved this early keeps its
        // default choice.
        copy->fromString(item->toString());
        EXPECT_TRUE(copy->isEqual(*item));
    }
}

TEST(ColorItem, TextFormsOfAllSources)
{
    EffectItemList items;
    EffectItemColor item(items, L"色", 255, 255, 255, EffectItemKind::ColorOrNone);
    item.r = 255, item.g = 128, item.b = 0;
    EXPECT_EQ(item.toString(), "ff8000");
    // Empty text stands for "no colour" in this kind of item. It is not the same as blanks, which
    // are refused further down.
    item.fromString("");
    EXPECT_TRUE(item.none);
    EXPECT_EQ(item.toString(), "");
    // Reading a colour also clears the "none" state. Upper-case digits are accepted, and saving
    // writes lower case.
    item.fromString("00FF0a");
    EXPECT_FALSE(item.none);
    EXPECT_EQ(item.toString(), "00ff0a");
    // Any other length is refused, and the item keeps its colour (or its "none").
    for (const char* bad : {"0ff8", "0ff80", "00ff0a00"})
        EXPECT_EQ(TestKit::errorText([&] { item.fromString(bad); }), "RGB argument is invalid.") << bad;
    EXPECT_EQ(item.toString(), "00ff0a");
    EffectItemColor none(items, L"色", 0, 0, 0, EffectItemKind::ColorOrNone, true);
    EXPECT_THROW(none.fromString("0ff80"), std::exception);
    EXPECT_TRUE(none.none);
    EXPECT_EQ(TestKit::errorText([&] { item.fromString("   "); }), "RGB argument is invalid.");
    // A script's text is tried as a decimal number first: 16711680 is 0xff0000, pure red. Six
    // hexadecimal digits that happen to be all decimal would thus be read as a decimal number.
    item.fromScriptString("16711680");
    EXPECT_EQ(item.toString(), "ff0000");
    item.fromScriptString("ff8000"); // not a decimal number: hexadecimal
    EXPECT_EQ(item.toString(), "ff8000");

    // Each channel is divided by 255 to reach the range 0 to 1, so 128 becomes about 0.502. The
    // colour is fully opaque.
    ColorF c = item.getColor(Render::RenderObject{});
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST(ColorItem, OlderFileKeys)
{
    EffectItemList items;
    EffectItemColor item(items, L"色", 1, 2, 3);
    item.fromTsoString("0", L"no_color", L"e", false);
    EXPECT_FALSE(item.none);
    item.fromTsoString("1", L"no_color", L"e", false);
    EXPECT_TRUE(item.none);
    EXPECT_EQ(TestKit::errorText([&] { item.fromTsoString("x", L"no_color", L"e", false); }), "invalid stoi argument");

    item.fromTsoString("102030", L"color", L"e", false);
    EXPECT_EQ(item.toString(), "102030");
    // With the last argument true the text is taken as a decimal number, so 255 fills just the
    // blue channel. With false, as in the call before, the digits are hexadecimal.
    item.fromTsoString("255", L"color", L"e", true);
    EXPECT_EQ(item.toString(), "0000ff");

    // Y=4096 (0x1000), Cb=0, Cr=0: white.
    item.fromTsoString("001000000000", L"color_yc", L"e", false);
    // The digits are three 16-bit numbers with the low byte first. With both colour parts zero
    // each channel is 4096 * 255 / 4096 = 255.
    EXPECT_EQ(item.toString(), "ffffff");
    // Y=2048, Cb=-512 (0xfe00), Cr=1024 (0x0400).
    item.fromTsoString("000800fe0004", L"color_yc2", L"e", false);
    EXPECT_EQ(item.r, 217); // (2048 + 1.402 * 1024) * 255 / 4096 = 216.9
    EXPECT_EQ(item.g, 93);  // (2048 + 0.344 * 512 - 0.714 * 1024) * 255 / 4096 = 92.9
    EXPECT_EQ(item.b, 73);  // (2048 - 1.722 * 512) * 255 / 4096 = 72.6
    item.fromTsoString("00100000000", L"color_yc", L"e", false); // 11 characters: ignored
    item.fromTsoString("0010000000000", L"color_yc", L"e", false);
    // Neither the 11 nor the 13 characters make three whole numbers, so both texts are passed over
    // and the colour from before remains.
    EXPECT_EQ(item.r, 217);
}

TEST(MaskItem, MasksScenesFilesAndTemporaryBuffers)
{
    auto& masks = EffectItemMaskSelect::getMaskList();
    masks->insert(0, L"円");
    masks->insert(1, L"四角形");
    ItemSources::sceneName = [](int id) { return id == 3 ? std::wstring(L"Scene3") : std::wstring(); };
    ItemSources::findScene = [](const std::wstring& n) { return n == L"Scene3" ? 3 : -1; };

    EffectItemList items;
    EffectItemMaskSelect item(items, L"マスク");
    EXPECT_EQ(item.toString(), "四角形");
    // This is not a mask label, so the item asks for a scene of that name and holds its number.
    // The name is looked up again when saving.
    item.fromString("Scene3");
    EXPECT_EQ(item.sceneId, 3);
    EXPECT_EQ(item.toString(), "Scene3");
    // The star marks a temporary buffer. Both the mask value and the scene number go to -1, so
    // neither can be mistaken for the source.
    item.fromString("*buffer");
    EXPECT_EQ(item.value, -1);
    EXPECT_EQ(item.sceneId, -1);
    EXPECT_EQ(item.toString(), "*buffer");
    item.fromString("plain"); // no label, scene, point or star: no change
    EXPECT_EQ(item.toString(), "*buffer");
    item.fromString("円");
    EXPECT_EQ(item.value, 0);
    // Choosing a listed mask also clears the path, so a leftover buffer or file name cannot be
    // saved in its place.
    EXPECT_TRUE(item.path.empty());
    item.setSceneId(7); // no such scene: the first mask
    EXPECT_EQ(item.toString(), "円");
    item.setFilePath(L"/tmp/m.png");
    EXPECT_EQ(item.toString(), "/tmp/m.png");

    EffectItemMaskSelect other(items, L"マスク");
    EXPECT_FALSE(other.isEqual(item));
    other.setData(item);
    EXPECT_TRUE(other.isEqual(item));
    // Set directly, so the number is not checked as setSceneId would do. Saving finds no name for
    // it and writes an empty text.
    item.sceneId = 4; // a scene that no longer exists
    EXPECT_EQ(item.toString(), "");
}

TEST(SceneAndLayerItems, AreIntegersOfTheirKinds)
{
    EffectItemList items;
    EffectItemScene scene(items, L"シーン");
    EffectItemLayerRange range(items, L"対象レイヤー数", 0, 0, 1000, L"---");
    EXPECT_EQ(scene.kind, EffectItemKind::Scene);
    EXPECT_EQ(scene.maxValue, 1000000);
    EXPECT_EQ(range.kind, EffectItemKind::LayerRange);
    range.fromString("12");
    EXPECT_EQ(range.toString(), "12");
    auto copy = range.clone();
    // The plain integer behaviour is inherited, but the clone must still be a layer range and not
    // just an integer item.
    EXPECT_NE(dynamic_cast<EffectItemLayerRange*>(copy.get()), nullptr);
}

TEST(ButtonItem, HasNoValue)
{
    EffectItemList items;
    int pressed = 0;
    EffectItemButton button(items, L"波形のプリセット", 0.0f, 1.0f,
                            [&](Component::EffectItemButtonControl&) { ++pressed; });
    button.fromString("whatever");
    // Reading has no effect and saving gives an empty text, so a button carries nothing into a
    // project file.
    EXPECT_EQ(button.toString(), "");
    auto copy = button.clone();
    auto& c = dynamic_cast<EffectItemButton&>(*copy);
    EXPECT_TRUE(c.isEqual(button));
    // The action goes along with the clone, so a button on a copied effect still does something
    // when pressed.
    EXPECT_TRUE(static_cast<bool>(c.action));
    EXPECT_FLOAT_EQ(c.right, 1.0f);
}

TEST(YuvItem, ColourSpacesOfTheGraphicsDeviceRoundTrip)
{
    System::IniFile conf;
    conf.loadText("[YUV2RGB]\n"
                  "0=BT.601,0,1,0,1.402,1,-0.344136,-0.714136,1,1.772,0\n"
                  "[RGB2YUV]\n"
                  "0=BT.601,0,0.299,0.587,0.114,-0.168736,-0.331264,0.5,0.5,-0.418688,-0.0813124\n"
                  "1=BT.709,720,0.2126,0.7152,0.0722,-0.114572,-0.385428,0.5,0.5,-0.454153,-0.0458471\n"
                  "2=BT.2020,99999,0.2627,0.678,0.0593,-0.13963,-0.36037,0.5,0.5,-0.459786,-0.0402143\n",
                  L"system.conf", false);
    // The colour table has to be filled before the sources are installed, as the items get the
    // names of the colour spaces from there.
    Media::YUVformat::InitializeColorTable(conf);
    ItemSources::installColorSpaces();

    EffectItemList items;
    EffectItemYUV saved(items, L"YUV");
    EffectItemYUV read(items, L"YUV");
    // The space counts from 1 through the listed names, and 0 means automatic. A range of 0 is
    // left out of the text; with an automatic space and a range, the text begins with the comma.
    const struct {
        int space, range;
        const char* text;
    } cases[] = {{1, 0, "BT.601"}, {2, 1, "BT.709,1"}, {3, 2, "BT.2020,2"}, {0, 1, ",1"}};
    for (auto& c : cases) {
        saved.colorSpace = c.space;
        saved.colorRange = c.range;
        EXPECT_EQ(saved.toString(), c.text);
        // The reading item is reused between rows, so the last row also shows that an empty name
        // resets the space 3 left by the row before.
        read.fromString(saved.toString());
        EXPECT_TRUE(read.isEqual(saved)) << c.text;
    }
    saved.colorSpace = 4; // beyond the list: automatic
    EXPECT_EQ(saved.toString(), "自動,1");
    read.fromString(saved.toString());
    // The word written for an unlisted space is itself not a listed name, so it reads back as 0,
    // automatic.
    EXPECT_EQ(read.colorSpace, 0);
}

TEST(YuvItem, TextOfSpaceAndRange)
{
    const std::vector<std::wstring> spaces = {L"BT.601", L"BT.709"};
    // The name function counts from 0 while the search returns a number counted from 1, with 0 for
    // not found. The item has to shift by one between them: space 2 is the name at index 1.
    ItemSources::colorSpaceName = [&](int i) { return i >= 0 && i < 2 ? spaces[i] : std::wstring(); };
    ItemSources::findColorSpace = [&](const std::wstring& n) {
        for (int i = 0; i < 2; ++i)
            if (spaces[i] == n)
                return i + 1;
        return 0;
    };
    EffectItemList items;
    EffectItemYUV item(items, L"YUV");
    EXPECT_EQ(item.toString(), "");
    item.colorRange = 2;
    EXPECT_EQ(item.toString(), ",2");
    item.fromString(",2");
    EXPECT_EQ(item.colorSpace, 0);
    EXPECT_EQ(item.colorRange, 2);
    item.fromString("BT.709,1");
    EXPECT_EQ(item.colorSpace, 2);
    EXPECT_EQ(item.toString(), "BT.709,1");
    item.colorSpace = 9;
    item.colorRange = 0;
    // The space lies beyond the two names, so the word for automatic is written, and with a range
    // of 0 no comma follows.
    EXPECT_EQ(item.toString(), "自動");
    item.fromString("unknown,x"); // unknown space and a bad range read as automatic
    EXPECT_EQ(item.colorSpace, 0);
    EXPECT_EQ(item.colorRange, 0);
    item.fromString("");
    EXPECT_EQ(item.colorSpace, 0);
}
