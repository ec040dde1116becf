// Movement parameter presets: the files, the names they give, the file a preset
// is saved to, and the lists the menus show.
#include "core/file_name.h"
#include "core/text.h"
#include "tests/effect/effect_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"

#include <map>

using namespace Effect;

namespace {

// Tests here write raw preset files under %Default%, let the manager register one file or reload
// the folder, and compare the result as a map from preset name to numbers. The manager keeps its
// presets between calls, so tests that register several files in turn empty it first. Failures
// arrive as captured reports, not as exceptions, which is why the tables pair expected presets
// with an expected message.
class Presets : public EffectTest::ServiceTest {
protected:
    MovementParamsManager& manager() { return services.effects().movementParams; }
    static std::wstring write(const std::wstring& fileName, const std::string& bytes)
    {
        const std::wstring path = System::FileName::expand(L"%Default%/") + fileName;
        TestKit::writeFile(System::toLocalPath(path), bytes);
        return path;
    }
    // Copies only the numbers, so labels and orders play no part in these comparisons and need
    // checks of their own.
    std::map<std::wstring, std::vector<double>> presets()
    {
        std::map<std::wstring, std::vector<double>> out;
        for (auto& [name, define] : manager().presets)
            out[name] = define.params;
        return out;
    }
};

} // namespace

// An unshipped file with one entry lends its file name to the preset, whatever the key is; with
// several entries each is named key@file. A shipped file uses the bare key, even an empty one. The
// entries in the file decide this, not those that parse: "a=1\nb=2,\nc=3" still gives a@ease
// although only one preset survives.
TEST_F(Presets, FilesNameTheirPresetsByTheirEntries)
{
    using Presets = std::map<std::wstring, std::vector<double>>;
    struct Case {
        const char* bytes;
        bool shipped;
        Presets expected;
        const char* report; // after the path, or null for none
    };
    // Text after a number is ignored, so "2 ,3x" gives 2 and 3. An empty value is an empty list,
    // but an empty part after a comma, as in "2,", is an error.
    const Case cases[] = {
        {"p=0.1,0.2\r\n", false, {{L"ease", {0.1, 0.2}}}, nullptr},
        {"a=1\nb=2 ,3x\n", false, {{L"a@ease", {1}}, {L"b@ease", {2, 3}}}, nullptr},
        {"a=1\nb=2\n", true, {{L"a", {1}}, {L"b", {2}}}, nullptr},
        // Comments, empty lines and lines without exactly one "=" are no entries.
        {"; note\n\nx=1=2\nplain\np=3\n", false, {{L"ease", {3}}}, nullptr},
        {"=1\nk=2\n", true, {{L"", {1}}, {L"k", {2}}}, nullptr},
        {"p=\n", false, {{L"ease", {}}}, nullptr},
        // A part that is no number ends the file; the presets before it stay.
        {"a=1\nb=2,\nc=3\n", false, {{L"a@ease", {1}}}, "stod"},
        {"a=1\nb=x\n", false, {{L"a@ease", {1}}}, "stod"},
        {"a=1\na=2\n", false, {{L"a@ease", {1}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TestKit::ReportCapture reports;
        // Names repeat from case to case, and a leftover a@ease would count as a duplicate or
        // spoil the comparison.
        manager().presets.clear();
        write(L"ease.params", c.bytes);
        manager().registerMovementParams(L"%Default%/ease.params", c.shipped);
        EXPECT_EQ(presets(), c.expected);
        // The repeated key has a null report because its message names the preset instead of the
        // file. It is picked out by its exact bytes, so a change to that row in the table must be
        // made here too.
        if (c.report)
            EXPECT_EQ(reports.messages(), std::vector<std::string>{
                                              std::string("Failed to register movement params. [%Default%/ease.params]\n\n") +
                                              c.report});
        else if (std::string(c.bytes) != "a=1\na=2\n")
            EXPECT_TRUE(reports.messages().empty());
        else
            EXPECT_EQ(reports.messages(), std::vector<std::string>{"Failed to register movement params. [a@ease]\n\n"
                                                                   "Duplicate params with the same key exist."});
    }
}

// A preset file as other programs save it (UTF-16 of either byte order, CR
// line ends, a CR tail) gives its presets; one over the bound or of broken
// UTF-16 is refused and named.
TEST_F(Presets, FilesInOtherFormsGiveTheirPresetsOrAreRefused)
{
    using Presets = std::map<std::wstring, std::vector<double>>;
    const std::string text = "a=1,2\r\nb=3\r\nc=4\r\n";
    const Presets all{{L"a@ease", {1, 2}}, {L"b@ease", {3}}, {L"c@ease", {4}}};
    // The added "x" leaves half a UTF-16 unit at the end. The long row is valid entries plus
    // 1,048,576 semicolons, a mere comment line, so only its size can cause the refusal.
    const struct {
        const char* form;
        std::string bytes;
        const char* report; // null: read
    } forms[] = {
        {"UTF-16 little-endian, CR alone", TestKit::utf16(TestKit::crOnly(text), true), nullptr},
        {"UTF-16 big-endian without its mark", TestKit::utf16(text, false, false), nullptr},
        {"CR LF, then CR alone", TestKit::crTail(text, "b="), nullptr},
        {"broken UTF-16", TestKit::utf16(text, true) + "x", "The file is damaged UTF-16 text."},
        {"over the bound", text + std::string(size_t(1) << 20, ';'), "The file is too large."},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        TestKit::ReportCapture reports;
        manager().presets.clear();
        write(L"ease.params", f.bytes);
        manager().registerMovementParams(L"%Default%/ease.params", false);
        if (!f.report) {
            EXPECT_EQ(presets(), all);
            EXPECT_TRUE(reports.messages().empty());
            continue;
        }
        // Refusal is for the whole file: the valid entries at its start give nothing, unlike a bad
        // number, which keeps the presets before it.
        EXPECT_TRUE(presets().empty());
        EXPECT_EQ(reports.messages(),
                  std::vector<std::string>{std::string("Failed to register movement params. [%Default%/ease.params]\n\n") +
                                           f.report});
    }
}

TEST_F(Presets, ASavedPresetIsOneLineThatReadsBack)
{
    const std::wstring path = MovementParamsManager::getUserFilePath(L"curve");
    // Saved through the unexpanded path and read through the expanded one, which shows that both
    // name the same file.
    MovementParamsDefine::saveMovementParamsFile(L"%Default%/curve.params", {0.25, 1, -3});
    EXPECT_EQ(TestKit::readFile(System::toLocalPath(path)), "params=0.25,1,-3\r\n");
    // Numbers are written in plain decimals without an exponent, so 1e-7 becomes 0 while
    // 123456.125 keeps its three decimals.
    MovementParamsDefine::saveMovementParamsFile(path.c_str(), {10, -0.5, 1e-7, 123456.125});
    EXPECT_EQ(TestKit::readFile(System::toLocalPath(path)), "params=10,-0.5,0,123456.125\r\n");
    MovementParamsDefine::saveMovementParamsFile(path.c_str(), {});
    EXPECT_EQ(TestKit::readFile(System::toLocalPath(path)), "params=\r\n");

    // The save before this left an empty list, so real numbers are needed again. The single entry
    // makes the preset's name "curve", not "params@curve".
    MovementParamsDefine::saveMovementParamsFile(path.c_str(), {0.25, 1, -3});
    manager().reloadMovementParams();
    EXPECT_EQ(presets(), (std::map<std::wstring, std::vector<double>>{{L"curve", {0.25, 1, -3}}}));
}

TEST_F(Presets, TypedNamesStayInsideTheDefaultFolder)
{
    const std::wstring folder = System::FileName::expand(L"%Default%");
    for (const wchar_t* name : {L"../up", L"a/b", L"..", L"x\\..\\y"}) {
        const std::wstring path = MovementParamsManager::getUserFilePath(name);
        // A search from the end limited to position 0 can match only at the start, so this is a
        // prefix test.
        EXPECT_EQ(path.rfind(folder + L"/", 0), 0u);
        // The search begins just after the folder's own separator; another slash would mean a
        // subfolder.
        EXPECT_EQ(path.find(L'/', folder.size() + 1), std::wstring::npos) << System::wideToUtf8(path);
    }
    EXPECT_EQ(MovementParamsManager::getUserFilePath(L"ease"), folder + L"/ease.params");
}

TEST_F(Presets, AReloadGivesHigherDefaultOrdersButStoredOrdersStay)
{
    write(L"a.params", "p=1\n");
    write(L"b.params", "p=2\n");
    manager().reloadMovementParams();
    const int a = manager().presets.at(L"a").order, b = manager().presets.at(L"b").order;
    EXPECT_LT(a, b);
    // The order is set below both defaults to reverse the list, and both presets get one label to
    // test how the label list treats repeats.
    manager().presets.at(L"b").order = -1;
    manager().presets.at(L"b").label = L"速い";
    manager().presets.at(L"a").label = L"速い";
    write(L"c.params", "p=3\n");
    manager().reloadMovementParams();
    EXPECT_EQ(manager().presets.at(L"a").order, a); // stored at the reload
    EXPECT_EQ(manager().presets.at(L"b").order, -1);
    // Default orders go on rising across reloads, and a and b use up two more even though their
    // stored orders win, so c lands beyond b + 2.
    EXPECT_GT(manager().presets.at(L"c").order, b + 2);

    std::vector<std::wstring> names;
    for (MovementParamsDefine* d : manager().getMovementParamsList())
        names.push_back(d->getName());
    // Sorted by order, not by name: b has -1, a keeps its first default and c has the newest.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"a", L"c"}));
    const auto labels = manager().getMovementParamsLabelList();
    // The shared label appears once and c, which was given none, adds nothing. The size must hold
    // before the first element is read.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_STREQ(labels[0], L"速い");
}
