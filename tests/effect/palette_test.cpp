// Palettes and preset colours: the files, the default palette, unique colour
// names, and the names reaching the colour tags of text objects.
#include "core/event_service.h"
#include "core/file_name.h"
#include "core/text.h"
#include "media/direct2d_service.h"
#include "media/resource_service.h"
#include "media/text_draw.h"
#include "platform/draw/target.h"
#include "platform/os/folder.h"
#include "tests/effect/effect_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"

#include <array>

using namespace Effect;

namespace {

// %Default% is expanded to the program's own form of path and then converted to a local one, which
// the file helpers and std::remove can use.
std::string defaultFolder()
{
    return System::toLocalPath(System::FileName::expand(L"%Default%"));
}

// Only CR LF ends a line here, so a file saved with other line ends would give the wrong count. A
// closing CR LF adds no empty entry: "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // Without a further line end, end is npos; the length is then far too large and substr
        // cuts it at the end of the text.
        out.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
}

// palette() looks the name up on each call and throws if it is not registered, so a test fails at
// the lookup and does not go on with a missing palette.
class Palettes : public EffectTest::ServiceTest {
protected:
    PaletteManager& manager() { return services.effects().palette; }
    Palette& palette(const wchar_t* name) { return *manager().palettes.at(name).palette; }
    static std::string file(const std::string& name) { return TestKit::readFile(defaultFolder() + "/" + name); }
};

} // namespace

// The file is already there when the body runs, as nothing in it asks for a save. The 64 swatches
// are eight colours of eight shades each, so colour k starts at k * 8 and only that first shade
// has a name. Shade n has (8 - n) / 8 of the full brightness.
TEST_F(Palettes, WithoutAPaletteFileTheDefaultPaletteIsWritten)
{
    const std::vector<std::string> l = lines(file("default.palette"));
    ASSERT_EQ(l.size(), 64u);
    // lines() gives the same result with or without the last line end, so it is checked
    // separately.
    EXPECT_EQ(file("default.palette").substr(file("default.palette").size() - 2), "\r\n");
    const char* names[] = {"white", "red", "yellow", "green", "aqua", "blue", "magenta", "black"};
    for (int k = 0; k < 8; ++k)
        EXPECT_NE(l[k * 8].find(std::string("|") + names[k]), std::string::npos) << l[k * 8];
    EXPECT_EQ(l[0], "0=ffffff|white");
    EXPECT_EQ(l[1], "1=dfdfdf"); // 7/8 of white: 223.125 rounds to 223
    // 15 is the last shade of red: 255 / 8 is 31.875, rounded to 32, or 0x20. 44 is shade 4 of
    // blue: 127.5 rounds to 128, or 0x80.
    EXPECT_EQ(l[15], "15=200000");
    EXPECT_EQ(l[44], "44=000080");
    EXPECT_EQ(l[63], "63=000000");

    // The preset colours are the named swatches, in palette order.
    std::vector<std::wstring> presets;
    for (PresetColorDefine* d : manager().getPresetColorList())
        presets.push_back(d->getName());
    EXPECT_EQ(presets, (std::vector<std::wstring>{L"white", L"red", L"yellow", L"green", L"aqua", L"blue", L"magenta",
                                                  L"black"}));
    EXPECT_EQ(manager().presetColors.at(L"aqua").sectionName, "Color.aqua");
}

// readPaletteText needs no service. It returns 64 swatches whatever the text holds; those without
// a valid line stay opaque black with no name.
TEST(PaletteFile, LinesThatDoNotParseAreSkipped)
{
    struct Case {
        const char* text;
        size_t index;
        ColorBytes color;
        const wchar_t* name;
    };
    // The name runs from the first '|' to the end of the line, so further bars belong to it. A
    // later line for the same index replaces the whole swatch, and with it the earlier name.
    // Blanks around index and colour are dropped. Indices outside 0 to 63 are skipped, not
    // clamped: with clamping, -1 would turn swatch 0 red.
    const Case cases[] = {
        {"5=ff0000|\r\n", 5, {255, 0, 0}, L""},
        {"5=ff0000|赤|濃い\n", 5, {255, 0, 0}, L"赤|濃い"},
        {"5=ff0000|a\n5=00ff00\n", 5, {0, 255, 0}, L""},
        {" 7 = 0000ff |x\n", 7, {0, 0, 255}, L"x"},
        {"70=ff0000\n-1=ff0000\n", 0, {0, 0, 0}, L""},
        {"x=ff0000\n3=ff00\n3=gg0000\n3==ff0000\n;3=ff0000\n", 3, {0, 0, 0}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto colors = PaletteDefine::readPaletteText(c.text);
        ASSERT_EQ(colors.size(), 64u);
        const ColorBytes b = colorToBytes(colors[c.index].color.r, colors[c.index].color.g, colors[c.index].color.b);
        EXPECT_EQ(b.r, c.color.r);
        EXPECT_EQ(b.g, c.color.g);
        EXPECT_EQ(b.b, c.color.b);
        EXPECT_EQ(colors[c.index].color.a, 1.0f);
        EXPECT_EQ(colors[c.index].name, c.name);
    }
}

// Only the last extension is cut, so "a.b.palette" gives "a.b". Files added while the program runs
// are found by reloadPalette, an empty file counts as a palette too, and the list is sorted by
// name.
TEST_F(Palettes, FilesRegisterByTheirNameUpToTheLastDot)
{
    TestKit::writeFile(defaultFolder() + "/a.b.palette", "0=102030|first\r\n");
    TestKit::writeFile(defaultFolder() + "/empty.palette", "");
    manager().reloadPalette();
    ASSERT_EQ(manager().palettes.count(L"a.b"), 1u);
    EXPECT_EQ(palette(L"a.b").colors[0].name, L"first");
    EXPECT_EQ(manager().palettes.count(L"empty"), 1u); // all black
    std::vector<std::wstring> names;
    for (PaletteDefine* d : manager().getPaletteList())
        names.push_back(d->palette->name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.b", L"default", L"empty"}));
}

// A preset colour is looked up by name alone, so two swatches must not share one. Giving the name
// to a swatch takes it from the previous holder, and both palettes are saved.
TEST_F(Palettes, AColourNameIsUniqueAcrossPalettes)
{
    TestKit::writeFile(defaultFolder() + "/mine.palette", "0=123456|mine\r\n1=654321\r\n");
    manager().reloadPalette();
    System::ServiceStack events;
    events.acquire<Event::EventService>();
    int edits = 0;
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>& target) {
        EXPECT_FALSE(target);
        ++edits;
    });
    manager().setPresetColorName(palette(L"mine"), 1, L"red");

    // The default palette lost its "red" and was saved; so was the named one.
    EXPECT_EQ(palette(L"default").colors[8].name, L"");
    EXPECT_EQ(lines(file("default.palette"))[8], "8=ff0000");
    EXPECT_EQ(file("mine.palette").substr(0, 28), "0=123456|mine\r\n1=654321|red\r");
    // One notification for the whole change, although two palettes were altered. Its target is
    // empty because no single object was edited.
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(manager().presetColors.count(L"red"), 1u);
    const ColorF red = manager().presetColors.at(L"red").color;
    // The green part tells the two reds apart: 0x43 in 654321, but 0 in the default palette's
    // ff0000.
    EXPECT_EQ(colorToBytes(red.r, red.g, red.b).g, 0x43);

    // A null name removes the name. The default palette does not get its "red" back, so no preset
    // of that name is left.
    manager().setPresetColorName(palette(L"mine"), 1, nullptr);
    EXPECT_EQ(palette(L"mine").colors[1].name, L"");
    EXPECT_EQ(manager().presetColors.count(L"red"), 0u);
    EXPECT_EQ(edits, 2);
}

// Presets are sorted by their order value, so -10 brings blue to the front. A label is listed
// once, where its first colour stands, and colours without a label add nothing. Without that order
// red would come before aqua, and 暖色 would lead the list.
TEST_F(Palettes, PresetAndLabelListsFollowTheMenuOrder)
{
    PresetColorDefine& blue = manager().presetColors.at(L"blue");
    blue.order = -10;
    blue.label = L"寒色";
    manager().presetColors.at(L"aqua").label = L"寒色";
    manager().presetColors.at(L"red").label = L"暖色";
    EXPECT_STREQ(manager().getPresetColorList().front()->getName(), L"blue");
    std::vector<std::wstring> labels;
    for (const wchar_t* l : manager().getPresetColorLabelList())
        labels.push_back(l);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"寒色", L"暖色"}));
}

// A palette as other programs save it (UTF-16, CR line ends, a CR tail) is
// read whole; one over the bound or of broken UTF-16 is refused and named;
// one with a line that is no swatch is kept beside itself, as it was, before
// a save writes its 64 swatches over it.
TEST_F(Palettes, FilesInOtherFormsAreReadAndOneNotReadWholeIsKeptBeforeASave)
{
    const std::string text = "0=102030|first\r\n1=405060\r\n2=708090|third\r\n";
    const struct {
        const char* form;
        std::string bytes;
        const char* report; // null: registered
        bool kept;
    } forms[] = {
        {"UTF-16, CR alone", TestKit::utf16(TestKit::crOnly(text), true), nullptr, false},
        {"CR LF, then CR alone", TestKit::crTail(text, "1="), nullptr, false},
        {"a line that is no swatch", text + "3=zz\r\n", nullptr, true},
        {"broken UTF-16", TestKit::utf16(text, false) + "x", "The file is damaged UTF-16 text.", false},
        {"over the bound", text + std::string(size_t(1) << 20, ';'), "The file is too large.", false},
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].form);
        const std::string name = "form" + std::to_string(i);
        TestKit::writeFile(defaultFolder() + "/" + name + ".palette", forms[i].bytes);
        // Created anew for each form, so the messages checked below come from this reload only.
        TestKit::ReportCapture reports;
        manager().reloadPalette();
        const std::wstring wide = System::utf8ToWide(name);
        if (forms[i].report) {
            EXPECT_EQ(manager().palettes.count(wide), 0u);
            EXPECT_EQ(reports.messages(), std::vector<std::string>{"Failed to register palette. [" + name + "]\n\n" +
                                                                   forms[i].report});
            std::remove((defaultFolder() + "/" + name + ".palette").c_str()); // the next reload reads the next form alone
            continue;
        }
        ASSERT_EQ(manager().palettes.count(wide), 1u);
        EXPECT_TRUE(reports.messages().empty());
        const Palette& read = palette(wide.c_str());
        // Swatches 0, 1 and 2 together show that each line end was recognised; otherwise
        // neighbouring lines would have run into one.
        EXPECT_EQ(read.colors[0].name, L"first");
        EXPECT_EQ(read.colors[2].name, L"third");
        const ColorBytes b = colorToBytes(read.colors[1].color.r, read.colors[1].color.g, read.colors[1].color.b);
        EXPECT_EQ(std::vector<int>({b.r, b.g, b.b}), std::vector<int>({0x40, 0x50, 0x60}));

        manager().savePalette(read);
        std::vector<std::string> copies;
        for (const std::string& file : TestKit::listFolder(defaultFolder()))
            if (file.starts_with(name + "_"))
                copies.push_back(file);
        // The copy's name starts with the palette's name and an underscore. A file that was read
        // whole gets no copy, even if the save changes its encoding or line ends.
        ASSERT_EQ(copies.size(), forms[i].kept ? 1u : 0u);
        if (forms[i].kept) {
            // Compared with the original bytes, so the copy must be made before the palette is
            // written, not from the swatches in memory.
            EXPECT_EQ(TestKit::readFile(defaultFolder() + "/" + copies[0]), forms[i].bytes);
        }
        EXPECT_EQ(lines(file(name + ".palette"))[0], "0=102030|first");
        copies.push_back(name + ".palette"); // the next reload reads the next form alone
        for (const std::string& copy : copies)
            std::remove((defaultFolder() + "/" + copy).c_str());
    }
}

// A folder with the name of the file makes the write fail without depending on access rights.
// savePalette reports the failure instead of throwing, and the palette in memory keeps its
// contents.
TEST_F(Palettes, AFailedSaveIsReportedAndThePaletteStays)
{
    TestKit::ReportCapture reports;
    ASSERT_EQ(Platform::Os::createFolders(defaultFolder() + "/blocked.palette"), 0);
    Palette blocked(L"blocked", std::vector<PaletteColor>(64));
    blocked.colors[0].name = L"kept";
    manager().savePalette(blocked);
    EXPECT_EQ(reports.messages(), std::vector<std::string>{
                                      "パレットの保存に失敗しました\n\nblocked.palette : ファイルの代わりに同じ名前のフォルダがあります"});
    EXPECT_EQ(blocked.colors[0].name, L"kept");
    // A palette name is no path: it stays a file of the folder.
    EXPECT_EQ(PaletteManager::getPaletteFilePath(L"../x"), System::FileName::expand(L"%Default%") + L"/%2E.%2Fx.palette");
}

// Colour tags in text look names up among the preset colours, so a name given while the program
// runs must take effect in the next layout, without a reload.
TEST_F(Palettes, ARenamedSwatchReachesTheColourTagsOfText)
{
    System::ServiceStack draw;
    draw.acquire<Media::Direct2DService>();
    draw.acquire<Resource::ResourceService>();
    // Each call lays out a new text, so the tag is resolved again. The picture is as large as the
    // text block, which puts its middle inside the filled square.
    auto centre = [](const wchar_t* text) {
        Media::TextDraw t;
        t.text = text;
        t.fontName = L"Noto Sans CJK JP";
        t.size = 60;
        t.time = 1000;
        t.layout(nullptr);
        auto target = Platform::Draw::Target::createPicture(t.blockWidth(), t.blockHeight());
        t.drawToTarget(*target);
        // Rows are stride() bytes apart, which need not equal four times the width; within a row
        // each pixel takes four bytes.
        const uint8_t* p = target->bits() + (target->height() / 2) * target->stride() + (target->width() / 2) * 4;
        return std::array<int, 3>{p[2], p[1], p[0]}; // premultiplied BGRA, opaque in the middle of the square
    };
    TestKit::writeFile(defaultFolder() + "/mine.palette", "0=00ff00\r\n");
    manager().reloadPalette();
    EXPECT_EQ(centre(L"<#leaf>■"), (std::array<int, 3>{255, 255, 255})); // not a colour yet: white stays
    manager().setPresetColorName(palette(L"mine"), 0, L"leaf");
    EXPECT_EQ(centre(L"<#leaf>■"), (std::array<int, 3>{0, 255, 0}));
}
