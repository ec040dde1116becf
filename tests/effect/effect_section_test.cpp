// The effect section in project, alias, default and older object files; copies
// between instances; per-effect default files.
#include "core/file.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "effect/effect_item_color.h"
#include "platform/os/folder.h"
#include "tests/effect/effect_fixture.h"
#include "tests/support/test_support.h"

using namespace Effect;
using EffectTest::SampleFilter;

namespace {

// Saves the effect's section through a real file and returns the bytes as UTF-8 text. Each call
// reuses the same path, so an earlier result stays valid only because it is returned as a copy;
// tests compare two results this way.
std::string sectionText(const EffectBase& effect)
{
    const std::wstring path = System::utf8ToWide(TestKit::tempDir()) + L"/section.txt";
    System::File file;
    file.open(path.c_str(), System::File::ModeWrite);
    EffectBase::saveIniSectionParameter(effect, file);
    // The file is closed before it is read back, so nothing still waiting in the writer can be
    // missing from the text.
    file.close();
    return TestKit::readFile(System::toLocalPath(path));
}

// Reads a section body given as text into the effect.
void load(EffectBase& effect, const std::string& body)
{
    // The body is put under an "[Effect.0]" heading so that the numbered lookup below finds it as
    // section 0. The body needs its own line ends, and what it leaves out is up to the loader,
    // which several tests rely on.
    System::IniFile ini;
    ini.loadText("[Effect.0]\r\n" + body, L"test.vmp2", false);
    EffectBase::loadIniSectionParameter(effect, ini.getNumberedSection("Effect", 0));
}

// An effect with one item that only reads "good".
class Picky : public EffectBase {
public:
    static constexpr const wchar_t* Name = L"こだわり";
    Picky() : EffectBase(Name, EffectType::Filter, MediaType::Video, MediaType::Video, L"") {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<Picky>(); }
    // The items join the base's list as they are constructed, so declaration order decides their
    // index: first is item 0 and second is item 1. Their different starting values, 1 and 2, let a
    // test tell a kept value from one that was read.
    EffectItemInteger first{items, L"一", 1, 0, 9};
    EffectItemInteger second{items, L"二", 2, 0, 9};
};

// The services start before each test body and stop after it. The movement names in number texts
// and the older-name settings are looked up through them.
class Section : public EffectTest::ServiceTest {};

} // namespace

TEST_F(Section, WritesNameFlagsAndOneLinePerItem)
{
    SampleFilter effect;
    // With every flag clear no flag line is written, while each item gets a line even at its
    // default or when empty. The number appears with two decimals because its step is 0.01.
    EXPECT_EQ(sectionText(effect), "effect.name=サンプル\r\nサイズ=100.00\r\n反転=0\r\nテキスト=\r\n");
    effect.disable = effect.hide = effect.lock = true;
    // A value must stay on one line of the section, so the carriage return and line feed come out
    // together as the two characters \n in the expected text.
    effect.text.text = L"一行目\r\n二行目";
    effect.size.fromString("0.00,12.50,直線移動,3");
    EXPECT_EQ(sectionText(effect), "effect.name=サンプル\r\neffect.disable=1\r\ndisplay.hide=1\r\ndisplay.lock=1\r\n"
                                   "サイズ=0.00,12.50,直線移動,3\r\n反転=0\r\nテキスト=一行目\\n二行目\r\n");
}

TEST_F(Section, ReadsBackWhatItWrote)
{
    SampleFilter source;
    source.disable = true;
    source.flag.value = true;
    // The text mixes a real backslash before a "b" with a real line feed. Both are escaped on
    // saving, and reading must undo them without taking the doubled backslash for the start of a
    // line break.
    source.text.text = L"a\\b\nc";
    source.size.fromString("1.00,2.00,3.00,補間移動,3");
    const std::string text = sectionText(source);
    SampleFilter copy;
    load(copy, text);
    EXPECT_TRUE(copy.disable);
    EXPECT_FALSE(copy.hide);
    // Items are compared pairwise by index, which works because both effects are of one class and
    // build their lists in the same order.
    for (size_t i = 0; i < copy.items.size(); ++i)
        EXPECT_TRUE(copy.items[i]->isEqual(*source.items[i])) << i;
    EXPECT_EQ(sectionText(copy), text); // byte for byte
}

TEST_F(Section, MissingKeysKeepValuesAndUnknownKeysAreIgnored)
{
    SampleFilter effect;
    // The flag is moved away from its class default of false, so that a value kept by the loader
    // differs from one that was reset.
    effect.flag.value = true;
    TestKit::LogCapture log;
    load(effect, "effect.name=サンプル\r\n知らない=1\r\nサイズ=5\r\n");
    EXPECT_TRUE(effect.flag.value);
    // Values are held as whole steps of 0.01, so the text "5" becomes 5 / 0.01 = 500.
    EXPECT_EQ(effect.size.values[0], 500);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Section, FlagValues)
{
    struct Case {
        const char* line;
        bool locked;
    } cases[] = {{"display.lock=0", false}, {"display.lock=", false}, {"display.lock=1", true},
                 {"display.lock=7", true}, {"display.lock=x", false}};
    for (const Case& c : cases) {
        SampleFilter effect;
        // The flag starts opposite to the expected result, so a loader that skipped the line would
        // fail every row. An empty or non-numeric value has to clear a set flag, and 7 has to
        // count as set just like 1.
        effect.lock = !c.locked;
        load(effect, std::string(c.line) + "\r\n反転=1\r\n");
        EXPECT_EQ(effect.lock, c.locked) << c.line;
        EXPECT_TRUE(effect.flag.value) << c.line; // the items are read either way
    }
    // A flag that is not a number is reported and read as clear; the effect is kept.
    SampleFilter effect;
    TestKit::LogCapture log;
    load(effect, "effect.disable=yes\r\n");
    EXPECT_FALSE(effect.disable);
    EXPECT_TRUE(log.contains("WARN|Effect::EffectBase::loadIniSectionParameter|ini file effect flag invalid. "
                             "[effect.disable]"));
}

TEST_F(Section, ARejectedItemValueIsLoggedAndTheOthersAreRead)
{
    Picky effect;
    TestKit::LogCapture log;
    // The integer item throws on "abc". The loader has to catch that for each item, or the valid
    // value after it would be lost too.
    load(effect, "一=abc\r\n二=5\r\n");
    EXPECT_EQ(effect.first.value, 1);
    EXPECT_EQ(effect.second.value, 5);
    ASSERT_EQ(log.lines().size(), 1u);
    // The number in brackets matches the rejected item's position in the list, here 0 for the
    // first item, and one bad value gives exactly one line.
    EXPECT_EQ(log.lines()[0], "WARN|Effect::EffectBase::loadIniSectionParameter|ini file effect parameter invalid. (0)");
}

// A value whose movement script was refused or is gone goes back into the
// file as it came, with copies of the effect too, until the item is edited.
TEST_F(Section, AValueTheItemCouldNotTakeIsSavedBackUntilTheItemChanges)
{
    SampleFilter effect;
    // No movement of this name is registered, so the number item refuses the text and stays at its
    // default of 100. The original text is kept beside it for saving.
    load(effect, "サイズ=0.00,12.50,消えた移動,3\r\n反転=1\r\n");
    EXPECT_EQ(effect.size.getIndexValue(0), 100.0);
    EXPECT_EQ(sectionText(effect), "effect.name=サンプル\r\nサイズ=0.00,12.50,消えた移動,3\r\n反転=1\r\nテキスト=\r\n");
    SampleFilter copy;
    // The copy receives the kept text along with the values; otherwise saving the copy would write
    // 100.00 and lose what the file had said.
    EffectBase::setItemData(copy, effect);
    EXPECT_EQ(sectionText(copy), sectionText(effect));
    // A successful edit drops the kept text, so from here on the item's own value is saved again.
    effect.size.fromString("50");
    EXPECT_EQ(sectionText(effect), "effect.name=サンプル\r\nサイズ=50.00\r\n反転=1\r\nテキスト=\r\n");
    load(copy, "サイズ=7\r\n"); // a section read anew replaces what was kept
    // The flag still reads 1 although the new section has no line for it: it came over with the
    // copy, and a missing key leaves an item alone.
    EXPECT_EQ(sectionText(copy), "effect.name=サンプル\r\nサイズ=7.00\r\n反転=1\r\nテキスト=\r\n");
}

TEST_F(Section, OlderObjectFileSection)
{
    // The older-name table has a section per effect, headed by the effect's name, and each line
    // maps an old key to a present item name. Here "old" leads to the second item.
    Setting::SettingService::Get()->effect.loadText("[OldScript.こだわり]\r\nold=二\r\n", L"effect.conf", false);
    Picky effect;
    System::IniFile ini;
    // The three item keys take three paths: the first is an item name already, "old" goes through
    // the mapping, and "none" matches neither and is passed over without a log line.
    ini.loadText("[0.0]\r\n_name=こだわり\r\n_disable=1\r\n一=7\r\nold=8\r\nnone=9\r\n", L"old.tso", false);
    TestKit::LogCapture log;
    EffectBase::loadTsoSectionParameter(effect, ini.getSection("0.0"));
    EXPECT_TRUE(effect.disable);
    EXPECT_EQ(effect.first.value, 7);
    EXPECT_EQ(effect.second.value, 8); // through the mapping
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(EffectBase::findItem(effect, L"old"), &effect.second);
    EXPECT_EQ(EffectBase::findItem(effect, L"none"), nullptr);

    System::IniFile bad;
    bad.loadText("[0.0]\r\n_name=こだわり\r\n一=bad\r\n", L"old.tso", false);
    // The same effect is loaded again from a section without a "_disable" key. The flag set by the
    // first load has to be cleared, and the bad item value is logged instead of stopping the load.
    EffectBase::loadTsoSectionParameter(effect, bad.getSection("0.0"));
    EXPECT_FALSE(effect.disable);
    EXPECT_TRUE(log.contains("WARN|Effect::EffectBase::loadTsoSectionParameter|ini file effect parameter invalid. ["));
}

TEST_F(Section, OlderTrackValuesAreConvertedForNumberItems)
{
    // The older file stores a movement as a number. This table gives number 1 its present name and
    // marks it as having a single-section mode, which the conversion below needs.
    Setting::SettingService::Get()->effect.loadText("[OldScript.trackmode]\r\n1=直線移動\r\nSingleSection=1\r\n",
                                                     L"effect.conf", false);
    SampleFilter effect;
    System::IniFile ini;
    ini.loadText("[0.0]\r\n_name=サンプル\r\nサイズ=10.00,20.00,97\r\n", L"old.tso", false);
    EffectBase::loadTsoSectionParameter(effect, ini.getSection("0.0"));
    // Mode 97 = 1 + 32 + 64: linear, decelerate and accelerate, and the single-section mode.
    EXPECT_EQ(effect.size.toString(), "10.00,20.00,直線移動,7");
}

TEST_F(Section, CopyingValuesNeedsTheSameItemCount)
{
    SampleFilter a, b;
    a.size.setValue(3.0, 0);
    a.disable = true;
    // The destination comes first. The value 3.0 set above is held as 300 steps and arrives
    // unchanged.
    EffectBase::setItemData(b, a);
    EXPECT_EQ(b.size.values[0], 300);
    EXPECT_FALSE(b.disable); // flags are not copied
    Picky other;
    // The sample has three items and the other effect two, so copying is refused with an
    // exception. Searching backwards from position 0 and finding the text at 0 checks that the
    // message starts with it.
    EXPECT_EQ(TestKit::errorText([&] { EffectBase::setItemData(b, other); }).rfind("different number of items.", 0), 0u);
}

class DefaultFiles : public ::testing::Test {
protected:
    // A plain static function, so that its address can be placed in the list of built-in
    // registrations.
    static void registerSample(EffectService& s) { s.registerEffect<SampleFilter>(); }
    DefaultFiles()
    {
        // The list is read while the effect service starts, so it must be filled before the
        // services are made. It is emptied straight afterwards, as it is shared by the whole
        // process and would otherwise register the sample in later tests.
        EffectService::builtInEffects = {registerSample, nullptr};
        services = std::make_unique<EffectTest::Services>();
        EffectService::builtInEffects = {};
        // Each case starts without a default file, also when the cases share one process.
        Platform::Os::removeFile(System::toLocalPath(define().getDefaultFilePath()));
    }
    EffectDefine& define() { return services->effects().findEffect(SampleFilter::Name); }
    std::unique_ptr<EffectTest::Services> services;
};

TEST_F(DefaultFiles, SavedValuesBecomeTheDefaultsOfNewInstances)
{
    auto effect = define().createEffect();
    auto& sample = static_cast<SampleFilter&>(*effect);
    sample.size.setValue(42.0, 0);
    sample.disable = true;
    define().saveDefaultValue(effect.get());
    const std::wstring path = define().getDefaultFilePath();
    EXPECT_EQ(path, System::FileName::expand(L"%Default%") + L"/サンプル.effect");
    EXPECT_EQ(TestKit::readFile(System::toLocalPath(path)),
              "[Effect.0]\r\neffect.name=サンプル\r\neffect.disable=1\r\nサイズ=42.00\r\n反転=0\r\nテキスト=\r\n");

    // The definition's prototype carries the saved defaults, flags included, while an instance
    // from createEffect starts with the class defaults. A caller who wants the saved values copies
    // them over with setItemData, which leaves the flags behind.
    EffectBase* prototype = define().getEffect();
    EXPECT_EQ(static_cast<SampleFilter*>(prototype)->size.values[0], 4200);
    EXPECT_TRUE(prototype->disable);
    auto fresh = define().createEffect(); // class defaults
    EXPECT_EQ(static_cast<SampleFilter&>(*fresh).size.values[0], 10000);
    EffectBase::setItemData(*fresh, *define().getEffect());
    EXPECT_EQ(static_cast<SampleFilter&>(*fresh).size.values[0], 4200);
    EXPECT_FALSE(fresh->disable);

    // Resetting deletes the file and puts the prototype back to 100.00, held as 10000. The
    // definition counts as loaded afterwards, so the next getEffect does not look for a file.
    define().resetDefaultValue(effect.get());
    EXPECT_FALSE(Platform::Os::pathExists(System::toLocalPath(path)));
    EXPECT_TRUE(define().defaultsLoaded);
    EXPECT_EQ(static_cast<SampleFilter*>(define().getEffect())->size.values[0], 10000);
}

TEST_F(DefaultFiles, TheFileIsReadOnceUntilTheNextSave)
{
    const std::string path = System::toLocalPath(define().getDefaultFilePath());
    TestKit::writeFile(path, "[Effect.0]\r\nサイズ=5\r\n");
    EXPECT_EQ(static_cast<SampleFilter*>(define().getEffect())->size.values[0], 500);
    // The file changes behind the definition's back. The value stays at 500, because the first
    // getEffect marked the defaults as loaded and later calls skip the file.
    TestKit::writeFile(path, "[Effect.0]\r\nサイズ=6\r\n");
    EXPECT_EQ(static_cast<SampleFilter*>(define().getEffect())->size.values[0], 500);

    TestKit::writeFile(path, "[Effect.0]\r\neffect.disable=x\r\nサイズ=7\r\n");
    // Clearing the mark by hand makes the next getEffect read the file again. The broken flag in
    // the new text does not stop the value 7 from being read as 700.
    define().defaultsLoaded = false;
    EXPECT_EQ(static_cast<SampleFilter*>(define().getEffect())->size.values[0], 700);
}

TEST_F(DefaultFiles, OnlyInstancesOfTheDefinitionAreSaved)
{
    Picky other;
    // The instance is of another class than the definition, so nothing is written. The fixture
    // removed any old file beforehand, so a file found here could come only from this call.
    define().saveDefaultValue(&other);
    EXPECT_FALSE(Platform::Os::pathExists(System::toLocalPath(define().getDefaultFilePath())));
}

TEST(DefaultFileNames, StayInsideTheDefaultFolder)
{
    EXPECT_EQ(makeSafeFileName(L"ぼかし"), L"ぼかし");
    // A dot is escaped just at the start of the name, while a slash is escaped wherever it stands.
    // So the first dot becomes %2E, the second stays, and both slashes become %2F, leaving a
    // single file name with no folder parts.
    EXPECT_EQ(makeSafeFileName(L"../../evil"), L"%2E.%2F..%2Fevil");
    EXPECT_EQ(makeSafeFileName(L"a/b\\c"), L"a%2Fb%5Cc");
    EXPECT_EQ(makeSafeFileName(L".hidden"), L"%2Ehidden");
    EXPECT_EQ(makeSafeFileName(L"tab\there"), L"tab%09here");
    EXPECT_EQ(makeSafeFileName(L"ver.2"), L"ver.2");
}

// A name so long that it and an extension would pass a folder entry's 255
// bytes keeps its first whole characters, leaving 16 bytes for the extension;
// a name that fits stays whole.
TEST(DefaultFileNames, ALongNameKeepsItsFirstWholeCharactersAndRoomForTheExtension)
{
    // The limit is 255 - 16 = 239 bytes. A three-byte character fits 79 times (237 bytes), since
    // 80 would need 240. For the last row, 1 + 59 * 4 = 237 bytes fit and a 60th character would
    // make 241.
    const struct {
        std::wstring name, made;
    } cases[] = {
        {std::wstring(79, L'色'), std::wstring(79, L'色')},               // 237 bytes: whole
        {std::wstring(90, L'色'), std::wstring(79, L'色')},               // 270 bytes: 237
        {std::wstring(239, L'a'), std::wstring(239, L'a')},               // 239 bytes: whole
        {std::wstring(300, L'a'), std::wstring(239, L'a')},               // a byte a character
        {L"a" + std::wstring(80, L'😀'), L"a" + std::wstring(59, L'😀')}, // 237: no half of the 60th
    };
    for (const auto& c : cases) {
        const std::wstring made = makeSafeFileName(c.name);
        EXPECT_EQ(made, c.made) << System::wideToUtf8(c.name).size() << " bytes";
        EXPECT_LE(System::toLocalPath(made).size() + 16, 255u);
    }
}
