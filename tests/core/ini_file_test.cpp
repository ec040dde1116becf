/*
 * Writes small ini files, loads them and checks the values, the log lines, the record of skipped
 * lines and the bytes saved again. A load sorts text into sections whose entries remember their
 * line number, and lookups mark entries as taken. The keep check before a save uses both records
 * to decide whether the old file needs a copy. Order matters: size limit and merging are set
 * before the load, a user's file is loaded ahead of a default one, and the keep check comes before
 * the save.
 */
#include "core/ini_file.h"
#include "core/text.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace System;

namespace {
// The bytes go out as given, so a test controls line ends, marks and stray bytes. Using a name
// again replaces the earlier file.
std::wstring writeIni(const std::string& name, const std::string& bytes)
{
    std::string path = TestKit::tempDir() + "/" + name;
    TestKit::writeFile(path, bytes);
    return utf8ToWide(path);
}
} // namespace

TEST(IniFile, ParsesLinesAsTheFormatSays)
{
    // Warnings are given while lines are read, so the capture has to be in place before the load.
    // It also covers the second load below.
    TestKit::LogCapture log;
    std::wstring path = writeIni("parse.ini",
                                 "key=before any header\r\n"     // 1 illegal
                                 "[A]\r\n"                       // 2
                                 "  spaced = value \r\n"         // 3 spaces belong to key and value
                                 "=empty key\r\n"                // 4
                                 "two=a=b\n"                      // 5 LF ending
                                 "\r\n"                          // 6 blank
                                 "; comment=x\r\n"               // 7
                                 "cr=in\rside\r\n"               // 8, 9: a CR alone ends a line too; "side" is illegal
                                 "[A] \r\n"                      // 10 not a header: illegal
                                 "after=still A\r\n"             // 11
                                 "[]\r\n"                        // 12 empty name
                                 "lost=under empty header\r\n"   // 13 illegal
                                 "[B]\r\n"                       // 14
                                 "two=first\r\n"                 // 15
                                 "two=duplicate\r\n"             // 16
                                 "[A]\r\n"                       // 17 continues A
                                 "more=from the second A\r\n"    // 18
                                 "two=again\r\n");               // 19
    IniFile ini;
    ini.loadFile(path.c_str(), false);
    auto a = ini.getSection("A");
    // Nothing is trimmed: the key keeps its two leading spaces and one trailing space, and the
    // value the space on either side.
    EXPECT_EQ(a.findValue("  spaced ").text, " value ");
    EXPECT_EQ(a.findValue("").text, "empty key");
    EXPECT_EQ(a.findValue("two").text, "a=b");
    EXPECT_EQ(a.findValue("two").line, 5);
    EXPECT_EQ(a.findValue("cr").text, "in");
    EXPECT_EQ(a.findValue("after").text, "still A");
    EXPECT_EQ(a.findValue("more").text, "from the second A");
    EXPECT_EQ(ini.getSection("B").findValue("two").text, "first");
    EXPECT_EQ(ini.getSection("").findValue("lost").text, "");
    // A section keeps the place of its first header, so the second [A] adds no name after B.
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"A", "", "B"}));

    std::string p = toLocalPath(path);
    EXPECT_TRUE(log.contains("WARN|System::IniFile::loadFile|ini file line illegal format. file=" + p + "(line 1)"));
    for (int line : {9, 10, 13})
        EXPECT_TRUE(log.contains("ini file line illegal format. file=" + p + "(line " + std::to_string(line) + ")"));
    EXPECT_TRUE(log.contains("WARN|System::IniFile::loadFile|ini file parameter duplicate key? file=" + p +
                             "(line 16) section=B key=two"));
    EXPECT_TRUE(log.contains("ini file parameter duplicate key? file=" + p + "(line 19) section=A key=two"));
    EXPECT_TRUE(log.contains("VERBOSE|System::IniFile::loadFile|load ini file : " + p + " (section=3)"));
    // Every line not taken in is accounted for, with why.
    using Loss = IniFile::LineLoss;
    std::vector<std::pair<int, Loss>> skipped;
    for (const IniFile::SkippedLine& line : ini.skippedLines)
        skipped.emplace_back(line.line, line.why);
    EXPECT_EQ(skipped, (std::vector<std::pair<int, Loss>>{{1, Loss::Illegal},
                                                           {9, Loss::Illegal},
                                                           {10, Loss::Illegal},
                                                           {13, Loss::Illegal},
                                                           {16, Loss::DuplicateKey},
                                                           {19, Loss::DuplicateKey}}));
    EXPECT_FALSE(ini.readWhole());

    // Where sections are records (a project's), a section given twice is read
    // once: the second copy and its lines are not merged but skipped.
    IniFile records;
    records.mergeRepeatedSections = false;
    records.loadFile(path.c_str(), false);
    EXPECT_EQ(records.getSection("A").findValue("more").text, "");
    EXPECT_TRUE(log.contains("ini file section repeated, not read. file=" + p + "(line 17)"));
    std::vector<std::pair<int, Loss>> tail;
    for (const IniFile::SkippedLine& line : records.skippedLines)
        if (line.line >= 16)
            tail.emplace_back(line.line, line.why);
    EXPECT_EQ(tail, (std::vector<std::pair<int, Loss>>{{16, Loss::DuplicateKey},
                                                        {17, Loss::RepeatedSection},
                                                        {18, Loss::UnderRepeatedSection},
                                                        {19, Loss::UnderRepeatedSection}}));
}

// The same ini text in every form other programs save it in reads the same,
// line numbers included: UTF-8 with or without its mark, UTF-16 of either
// byte order with or without its mark, lines ended by LF, CR LF or CR alone,
// and mixed (a part pasted from another editor, two files joined).
TEST(IniFile, EveryEncodingAndLineEndReadsTheSame)
{
    // By hand: header 1, width 2, comment 3, blank 4, [Window] 5, x 6, y 7. Counting a CR LF twice
    // or passing over the blank line would give y another number. The four-byte character in the
    // last value becomes a surrogate pair in UTF-16.
    const std::string text = "[Edit]\nProjectWidth=1280\n; a comment\n\n[Window]\nx=\xE5\xB7\xA6\ny=-5\n"
                             "[Recent]\n1=/a/\xF0\x9F\x8E\xAC.vmp2\n";
    const std::string crlf = TestKit::crlf(text);
    const std::string half = crlf.substr(0, crlf.find("[Window]"));
    const struct {
        const char* form;
        std::string bytes;
    } forms[] = {
        {"LF", text},
        {"CR LF", crlf},
        {"CR alone", TestKit::crOnly(crlf)},
        {"CR LF, then CR alone", half + TestKit::crOnly(crlf.substr(half.size()))},
        {"LF, then CR LF, then CR alone", text.substr(0, 7) + TestKit::crlf(text.substr(7, 30)) +
                                              TestKit::crOnly(TestKit::crlf(text.substr(37)))},
        {"UTF-8 with its mark, CR alone", "\xEF\xBB\xBF" + TestKit::crOnly(crlf)},
        {"UTF-16 little-endian", TestKit::utf16(crlf, true)},
        {"UTF-16 big-endian", TestKit::utf16(crlf, false)},
        {"UTF-16 little-endian without its mark", TestKit::utf16(crlf, true, false)},
        {"UTF-16 big-endian without its mark, CR alone", TestKit::utf16(TestKit::crOnly(crlf), false, false)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        IniFile ini;
        ini.loadFile(writeIni("form.ini", f.bytes).c_str(), false);
        EXPECT_EQ(ini.fileState, FileTextState::Read);
        // No key has been looked up yet, so readWhole judges the lines and not the keys left
        // untaken.
        EXPECT_TRUE(ini.readWhole());
        EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Edit", "Window", "Recent"}));
        EXPECT_EQ(ini.getSection("Edit").findValue("ProjectWidth").text, "1280");
        EXPECT_EQ(ini.getSection("Window").findValue("x").text, "\xE5\xB7\xA6");
        EXPECT_EQ(ini.getSection("Window").findValue("y").line, 7);
        EXPECT_EQ(ini.getSection("Recent").findValue("1").text, "/a/\xF0\x9F\x8E\xAC.vmp2");
        // Text goes out in one form whatever came in: UTF-8 without a mark, CR LF ends, and
        // neither the comment nor the blank line.
        EXPECT_EQ(ini.toText(), "[Edit]\r\nProjectWidth=1280\r\n[Window]\r\nx=\xE5\xB7\xA6\r\ny=-5\r\n"
                                "[Recent]\r\n1=/a/\xF0\x9F\x8E\xAC.vmp2\r\n");
    }
}

// What the gate refuses leaves the file unread and says why: broken UTF-16,
// a file over the bound, a path that names no plain file (a pipe nobody
// writes, a device) — none of them waited on or read past the bound.
TEST(IniFile, RefusedFilesAreNotReadAndSayWhy)
{
    // Valid by itself, so what the first two cases append is the reason they are refused.
    const std::string utf16 = TestKit::utf16("[A]\r\nk=v\r\n", true);
    const std::string pipe = TestKit::tempDir() + "/pipe.ini";
    ::unlink(pipe.c_str());
    // mkfifo fails on an existing name, hence the unlink. Opening a pipe to read normally waits
    // for a writer, so a gate that did that would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The surrogate needs its length given because its first byte is zero: 00 D8 is D800 in
    // little-endian order, a high half without a partner. The large file has 109 bytes, 7 before
    // the value, 100 in it and 2 for the line end, against a limit of 64.
    const struct {
        const char* form;
        std::wstring path;
        uint64_t limit;
        FileTextState state;
    } cases[] = {
        {"an odd byte count", writeIni("odd.ini", utf16 + "x"), IniFile::SettingsFileLimit, FileTextState::BadText},
        {"a lone surrogate", writeIni("lone.ini", utf16 + std::string("\x00\xD8", 2)), IniFile::SettingsFileLimit,
         FileTextState::BadText},
        {"over the bound", writeIni("large.ini", "[A]\r\nk=" + std::string(100, 'v') + "\r\n"), 64,
         FileTextState::TooLarge},
        {"a pipe", utf8ToWide(pipe), IniFile::SettingsFileLimit, FileTextState::NotReadable},
        {"a device that never ends", L"/dev/zero", IniFile::SettingsFileLimit, FileTextState::NotReadable},
        {"a folder", utf8ToWide(TestKit::tempDir()), IniFile::SettingsFileLimit, FileTextState::NotReadable},
        {"no file", L"/nonexistent/x.ini", IniFile::SettingsFileLimit, FileTextState::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        IniFile ini;
        ini.sizeLimit = c.limit;
        ini.loadFile(c.path.c_str(), false);
        EXPECT_EQ(ini.fileState, c.state);
        EXPECT_EQ(ini.sectionCount(), 0u);
        // A missing file has no content that a later save could destroy, so it counts as read
        // whole.
        EXPECT_EQ(ini.readWhole(), c.state == FileTextState::Missing);
    }
}

// A reader accounts for every key: those it looked up, or walked as a whole
// section, are taken; the rest are told with their section and line.
TEST(IniFile, KeysNoReaderTookAreTold)
{
    IniFile ini;
    // The key with a zero byte needs its length given: X, the zero, =, 2, CR and LF make 6 bytes,
    // and a plain literal would end at the zero.
    ini.loadText("[A]\r\nknown=1\r\nX =30.0\r\n" + std::string("X\0=2\r\n", 6) +
                     "[B]\r\nwalked=1\r\nalso=2\r\n[C]\r\nmissing=1\r\n",
                 L"keys.ini", false);
    EXPECT_EQ(ini.getSection("A").findValue("known").text, "1");
    EXPECT_EQ(ini.getSection("A").findValue("X").text, ""); // neither "X " nor "X\0"
    // Marks both keys of B at once, for a reader that walks a section instead of asking by name.
    ini.getSection("B").section().takeAll();
    EXPECT_FALSE(ini.allTaken());
    std::vector<std::string> untaken;
    ini.forEachUntaken([&](const std::string& section, const IniFile::Entry& entry) {
        untaken.push_back(section + "|" + entry.key + "|" + std::to_string(entry.value.line));
    });
    // The failed lookup of X marked neither of its near twins, so both are told, and the section C
    // was not consulted at all.
    EXPECT_EQ(untaken, (std::vector<std::string>{"A|X |3", std::string("A|X\0|4", 6), "C|missing|9"}));
    ini.getValue("C", "missing");
    ini.getSection("A").section().takeAll();
    EXPECT_TRUE(ini.allTaken());
    EXPECT_TRUE(ini.readWhole());
}

// A settings or list file its reader did not take whole is kept beside
// itself before the first write over it, and only then: a file read whole
// is written over as before.
TEST(IniFile, AFileNotReadWholeIsKeptBeforeItIsWrittenOver)
{
    const std::string folder = TestKit::tempDir() + "/kept";
    // Copies left by an earlier run would be counted with the new ones, so the folder starts
    // empty.
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'"), 0);
    const std::string broken = TestKit::utf16("[A]\r\nk=v\r\n", true) + "x";
    const std::string lined = "[A]\r\nk=v\r\nno key here\r\n";
    const std::string extra = "[A]\r\nk=v\r\nnew=1\r\n";
    // Lines counts what the load could not take in; LinesAndKeys adds the keys nobody looked up.
    // The same text with new=1 is kept or not by that choice: an untaken key stays in the IniFile
    // and goes out again with save, so under Lines it is no loss.
    const struct {
        const char* form;
        std::string bytes;
        IniFile::Losses counted;
        bool kept;
    } cases[] = {
        {"broken UTF-16", broken, IniFile::Losses::Lines, true},
        {"a line that is no key", lined, IniFile::Losses::Lines, true},
        {"a key no reader took, counted", extra, IniFile::Losses::LinesAndKeys, true},
        {"a key no reader took, written back", extra, IniFile::Losses::Lines, false},
        {"UTF-16 read whole", TestKit::utf16("[A]\r\nk=v\r\n", false), IniFile::Losses::LinesAndKeys, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].form);
        const std::string name = "list" + std::to_string(i);
        const std::wstring path = utf8ToWide(folder + "/" + name + ".ini");
        TestKit::writeFile(toLocalPath(path), cases[i].bytes);
        IniFile ini;
        ini.loadFile(path.c_str(), false);
        // Takes k, so that new is the one untaken key in the two cases that have it. Without this
        // lookup the last case would have an untaken key as well.
        ini.getSection("A").findValue("k");
        // True means nothing needs keeping. The call belongs between the last lookup and the first
        // save: earlier, keys still to be read would count as lost; later, the old bytes are gone.
        EXPECT_EQ(ini.keepUnlessReadWhole(cases[i].counted), !cases[i].kept);
        ini.getValue("A", "k").text = "changed";
        ini.save(path.c_str());
        ini.save(path.c_str()); // kept once, before the first write
        std::vector<std::string> copies;
        // A copy starts with the stem and an underscore, as list0_ for list0.ini, so the file
        // itself does not match.
        for (const std::string& file : TestKit::listFolder(folder))
            if (file.starts_with(name + "_"))
                copies.push_back(file);
        ASSERT_EQ(copies.size(), cases[i].kept ? 1u : 0u);
        if (cases[i].kept) {
            // Equal bytes, broken ones included, show that the copy holds the file as it was
            // before the first save.
            EXPECT_EQ(TestKit::readFile(folder + "/" + copies[0]), cases[i].bytes);
        }
        EXPECT_NE(TestKit::readFile(toLocalPath(path)).find("k=changed\r\n"), std::string::npos);
    }
}

TEST(IniFile, SkipsAByteOrderMark)
{
    IniFile ini;
    // If the three mark bytes stayed in the text, the first line would not start with [ and the
    // section would be missing.
    ini.loadFile(writeIni("bom.ini", "\xEF\xBB\xBF[First]\r\nk=v\r\n").c_str(), false);
    EXPECT_EQ(ini.getSection("First").findValue("k").text, "v");
}

TEST(IniFile, DefaultFilesOnlyAddWhatIsMissing)
{
    TestKit::LogCapture log;
    IniFile ini;
    std::wstring user = writeIni("user.conf", "[Layout]\r\nScrollBarSize=30\r\n");
    std::wstring installed = writeIni("installed.conf", "[Layout]\r\nScrollBarSize=20\r\nFooterHeight=24\r\n"
                                                        "FooterHeight=25\r\n[Font]\r\nControl=9\r\n");
    // The second argument true makes a load fill gaps: ScrollBarSize stays 30, while FooterHeight
    // and Font are added. Inside the default file the first of two equal keys still counts, 24 and
    // not 25.
    ini.loadFile(user.c_str(), false);
    ini.loadFile(installed.c_str(), true);
    EXPECT_EQ(ini.getSection("Layout").findValue("ScrollBarSize").text, "30");
    EXPECT_EQ(ini.getSection("Layout").findValue("FooterHeight").text, "24");
    EXPECT_EQ(ini.getSection("Font").findValue("Control").text, "9");
    // A default load must not move the save path, or changed settings would be written over the
    // installed file.
    EXPECT_EQ(ini.savePath, user);
    EXPECT_FALSE(log.contains("duplicate")); // silent in a default file
    // A missing file leaves a non-default load empty.
    ini.loadFile(L"/nonexistent/x.ini", false);
    EXPECT_EQ(ini.sectionCount(), 0u);
}

TEST(IniFile, SavesByteExactlyInFileOrder)
{
    // Already in the form save writes, with CR LF ends, no comments and no repeats, so equal bytes
    // can be demanded. The section without keys has to survive too.
    const std::string text = "[Project]\r\nwidth=1920\r\nname=\xE3\x82\xB7\xE3\x83\xBC\xE3\x83\xB3\r\n"
                             "[Empty]\r\n[Object.0]\r\nframe=0,100\r\nkey=a=b\r\n";
    IniFile ini;
    ini.loadFile(writeIni("in.ini", text).c_str(), false);
    std::wstring out = utf8ToWide(TestKit::tempDir() + "/out.ini");
    ini.save(out.c_str());
    EXPECT_EQ(TestKit::readFile(toLocalPath(out)), text);
    // Read it back and save again: still the same bytes.
    IniFile again;
    again.loadFile(out.c_str(), false);
    EXPECT_EQ(again.toText(), text);
}

TEST(IniFile, SavedFilesReadTheSameInAnIndependentReader)
{
    IniFile ini;
    // This getValue adds the section and the key when they are absent, so the file is built up
    // from nothing.
    ini.getValue("Edit", "ProjectWidth").text = "1920";
    ini.getValue("Edit", "GridX").text = "16,-16";
    ini.getValue("Window.scene.list", "Title").text = "scene list";
    std::wstring out = utf8ToWide(TestKit::tempDir() + "/independent.ini");
    ini.save(out.c_str());
    // Interpolation would give % a meaning, a colon would split keys by default, and names would
    // be lowercased without optionxform=str. strict turns a repeated section or key into an error.
    std::string script = "import configparser,sys\n"
                         "c=configparser.ConfigParser(interpolation=None,delimiters=('=',),strict=True)\n"
                         "c.optionxform=str\n"
                         "c.read(sys.argv[1],encoding='utf-8')\n"
                         "print(';'.join(s+':'+','.join(k+'='+c[s][k] for k in c[s]) for s in c.sections()))\n";
    TestKit::writeFile(TestKit::tempDir() + "/read.py", script);
    std::string output;
    ASSERT_EQ(TestKit::runCommand("python3 " + TestKit::tempDir() + "/read.py " + toLocalPath(out), &output), 0);
    EXPECT_EQ(output, "Edit:ProjectWidth=1920,GridX=16,-16;Window.scene.list:Title=scene list\n");
}

TEST(IniFile, ConversionsAndTheirReports)
{
    std::wstring path = writeIni("conv.ini", "[S]\r\nint=12abc\r\nletters=abc\r\nempty=\r\nbig=2147483648\r\n"
                                             "neg=-2147483648\r\nf=1.5e3x\r\nhuge=1e40\r\ncolor=00ff8040\r\n"
                                             "badcolor=0x00ff\r\nlist=9,Yu Gothic UI\r\n");
    IniFile ini;
    ini.loadFile(path.c_str(), false);
    auto s = ini.getSection("S");
    // Leading digits are enough: 12abc gives 12, as 1.5e3x gives 1500 below.
    EXPECT_EQ(s.findValue("int").toInt(), 12);
    // 2147483648 does not fit an int, so the smallest int is written as a difference.
    EXPECT_EQ(s.findValue("neg").toInt(), -2147483647 - 1);
    // The default stands in for empty text; abc still fails below although a default of 5 is
    // passed.
    EXPECT_EQ(s.findValue("empty").toInt(5), 5);
    EXPECT_EQ(s.findValue("f").toFloat(), 1500.0f);
    EXPECT_EQ(s.findValue("f").toDouble(), 1500.0);
    EXPECT_EQ(s.findValue("empty").toString(L"def"), L"def");
    ColorF c = s.findValue("color").toRGBA();
    // Alpha is the last pair of the eight hex digits: 40 is 64 in decimal.
    EXPECT_EQ(c.a, 64 / 255.0f);

    std::string p = toLocalPath(path);
    EXPECT_EQ(TestKit::errorText([&] { s.findValue("letters").toInt(5); }),
              "ini file parameter invalid format(int).\n\n[Note]\nfile=" + p +
                  "(line 3) section=S key=letters\n\n[Place]\nSystem::IniFile::VALUE::toInt()");
    EXPECT_EQ(TestKit::errorText([&] { s.findValue("empty").toInt(); }),
              "ini file parameter invalid format(int) or undefined.\n\n[Note]\nfile=" + p +
                  "(line 4) section=S key=empty\n\n[Place]\nSystem::IniFile::VALUE::toInt()");
    // One past the largest int, 2147483647, is reported and not wrapped around. In the same way
    // 1e40 is beyond the largest float, about 3.4e38.
    EXPECT_NE(TestKit::errorText([&] { s.findValue("big").toInt(); }).find("invalid format(int)"), std::string::npos);
    EXPECT_NE(TestKit::errorText([&] { s.findValue("huge").toFloat(); }).find("invalid format(float)"), std::string::npos);
    EXPECT_NE(TestKit::errorText([&] { s.findValue("badcolor").toRGBA(); }).find("invalid format(RGB) or undefined."),
              std::string::npos);
    EXPECT_NE(TestKit::errorText([&] { s.findValue("empty").toString(); }).find("invalid format(UTF8) or undefined."),
              std::string::npos);
    // A missing key: the shared empty value has no file, so the note is empty.
    EXPECT_EQ(TestKit::errorText([&] { s.findValue("nokey").toInt(); }),
              "ini file parameter invalid format(int) or undefined.\n\n[Note]\n\n\n[Place]\n"
              "System::IniFile::VALUE::toInt()");
    // Asked through a section, getValue demands the key and throws; the getValue of the file that
    // takes section and key adds it instead.
    EXPECT_EQ(TestKit::errorText([&] { s.getValue("nokey"); }),
              "ini file parameter undefined.\n\n[Note]\n section=S key=nokey\n\n[Place]\n"
              "System::IniFile::SectionRef::getValue()");

    auto parts = s.findValue("list").split(",");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].toInt(), 9);
    EXPECT_EQ(parts[1].toString(), L"Yu Gothic UI");
    EXPECT_NE(TestKit::errorText([&] { parts[1].toInt(); }).find("(line 11) section=S key=list"), std::string::npos);
    // Empty text splits into one part, not none, so a first part exists here as well.
    EXPECT_EQ(IniFile::VALUE{}.split(",").size(), 1u);
}

TEST(IniFile, NumberedSectionsAndAddedValues)
{
    IniFile ini;
    ini.getValue("Object.3", "x").text = "1";
    EXPECT_EQ(ini.getNumberedSection("Object", 3).findValue("x").text, "1");
    EXPECT_FALSE(ini.getNumberedSection("Object", 4).exists());
    IniFile::VALUE& added = ini.getValue("New", "k");
    EXPECT_EQ(added.text, "");
    EXPECT_EQ(added.line, 0);
    EXPECT_EQ(added.file, &ini);
    std::string longName(100, 'n');
    ini.addSection(longName.substr(0, 63).c_str());
    // The full name would be 100 letters, a dot and 7. Its first 63 bytes are all letters, so the
    // number is lost and the section added above is found.
    EXPECT_TRUE(ini.getNumberedSection(longName.c_str(), 7).exists()); // cut at 63 bytes
    // 60 letters and .123 make 64 bytes; the cut drops the 3, so at this length the numbers 12 and
    // 123 share one section.
    ini.addSection((longName.substr(0, 60) + ".12").c_str());
    EXPECT_TRUE(ini.getNumberedSection(longName.substr(0, 60).c_str(), 123).exists());
}
