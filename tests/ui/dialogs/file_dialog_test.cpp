// Message boxes and the open and save file dialogs.
#include "core/config.h"
#include "core/event_service.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "platform/ui/main_thread.h"
#include "core/report.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "io/output/avi_file_save.h"
#include "io/output/output_host.h"
#include "platform/ui/file_dialog.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/file_dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/output_service_host.h"

#include <algorithm>
#include <cstdio>

using namespace DialogTest;

namespace {

// Fixture for message boxes that nobody has to click. Each box text is appended to `shown` and
// answered with the box's own default, so a call that shows an error returns at once and the test
// reads the text afterwards.
struct Boxes : DialogFixture {
    void SetUp() override
    {
        DialogFixture::SetUp();
        // The answerer captures `this`, so it must not outlive the fixture; TearDown replaces it
        // with null before the base class is torn down.
        Ui::setMessageBoxAnswerer([this](const Ui::MessageBox& box) {
            shown.push_back(box.text);
            return box.defaultAnswer;
        });
        Dialog::installReportSink();
    }
    void TearDown() override
    {
        // The reverse of loadLanguage: the service reference goes first, while the configuration
        // it was created under is still in place. Both the ini file and the report sink are global
        // and would otherwise carry over into the next test.
        translate.reset();
        System::Config::iniFile.reset();
        System::Report::setSink({});
        Ui::setMessageBoxAnswerer(nullptr);
        DialogFixture::TearDown();
    }
    // A language file with two "Message" keys, loaded.
    void loadLanguage()
    {
        const std::string folder = System::toLocalPath(System::FileName::expand(L"%Language%"));
        TestKit::writeFile(folder + "/Test.vml2", "[Message]\n"
                                                  "保存できません=Cannot save\n"
                                                  "x が不正です=x is invalid\n");
        // The ini file has to be in place before the service reference below is created, because
        // the service is expected to be enabled by the Language setting as soon as it exists. The
        // value `Test` matches the name of the file written above, without its extension.
        System::Config::iniFile = std::make_shared<System::IniFile>();
        System::Config::iniFile->loadText("[Translate]\nLanguage=Test\n", L"test", false);
        translate = std::make_unique<System::ServiceReference<Translate::TranslateService>>();
        ASSERT_TRUE(Translate::TranslateService::enabled);
    }
    std::vector<std::wstring> shown;
    std::unique_ptr<System::ServiceReference<Translate::TranslateService>> translate;
};

struct FileDialogs : DialogFixture {
    // Name and pattern pairs, each part ended by a null and the whole list by one more. The length
    // is given because a string built from the bare pointer would stop at the first null and hold
    // only "AVI". The 37 counts the closing null too: 4 + 6 + 6 + 12 + 4 + 4 + 1.
    const std::wstring filter = std::wstring(L"AVI\0*.avi\0Movie\0*.mp4;*.MOV\0All\0*.*\0\0", 37);
    std::wstring folder() const { return System::fromLocalPath(TestKit::tempDir()); }
};

} // namespace

TEST_F(Boxes, ErrorTextsAreCutTranslatedOnlyAsWholeKeysAndDecodedAsUtf8)
{
    // The text is far longer than a box takes: of 2000 characters the first 1023 are kept, and the
    // call still shows exactly one box.
    Dialog::showError(L"%s", std::wstring(2000, L'x').c_str());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::wstring(1023, L'x'));

    Dialog::showError("file [%s]", "/tmp/日本語.avi");
    EXPECT_EQ(shown.back(), L"file [/tmp/日本語.avi]");

    loadLanguage();
    Dialog::showError(L"保存できません");
    EXPECT_EQ(shown.back(), L"Cannot save");
    // The arguments are filled in before the lookup. With `x` the result is the key "x が不正です" from
    // the language file; with `y` below there is no such key, so the filled-in text is shown as it
    // is. The format string itself is not a key.
    Dialog::showError(L"%s が不正です", L"x"); // the whole text is a key
    EXPECT_EQ(shown.back(), L"x is invalid");
    Dialog::showError(L"%s が不正です", L"y");
    EXPECT_EQ(shown.back(), L"y が不正です");
    Dialog::showError("保存できません"); // narrow texts are never translated
    EXPECT_EQ(shown.back(), L"保存できません");
}

TEST_F(Boxes, PostedErrorsShowPercentSignsLiterally)
{
    System::ServiceReference<Event::EventService> events;
    // The argument looks like a format string itself. The finished text has to be passed on as
    // data: formatting it a second time when it is shown would look for values for %d and %s that
    // nobody supplied.
    Dialog::postError(L"rate %s", L"%d of %s");
    // A posted error arrives through the message loop, so the loop is run until the answerer has
    // recorded a box. The ASSERT also keeps `shown[0]` below from reading an empty vector.
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown[0], L"rate %d of %s");
}

TEST_F(FileDialogs, TheStartPathChoosesTheFilterAndTheDefaultExtension)
{
    struct Case {
        const wchar_t* name;
        int index;
        const wchar_t* extension;
    };
    // Filter indexes count from 1. "b.mov" matches *.MOV regardless of case and so picks the
    // second filter, but the default extension is that filter's first pattern, mp4, not the one
    // that matched. "d.txt" and "e" fall back to the first filter, even though the last one, *.*,
    // would take them.
    for (const Case& c : {Case{L"a.avi", 1, L"avi"}, Case{L"b.mov", 2, L"mp4"}, Case{L"c.MP4", 2, L"mp4"},
                          Case{L"d.txt", 1, L"avi"}, Case{L"e", 1, L"avi"}}) {
        Drive::FileBoxState state;
        // The driver has to be set before the dialog is shown, since the show call returns only
        // once the dialog is closed. What it sees is copied into `state` so that it can be checked
        // after that.
        drive([&](Ui::DialogHandle d) {
            state = Drive::fileBoxState(d);
            Drive::closeBox(d);
        });
        std::wstring path = folder() + L"/" + c.name;
        EXPECT_FALSE(Dialog::showOpenFileDialog(path, filter));
        EXPECT_EQ(path, folder() + L"/" + c.name); // cancel changes nothing
        EXPECT_EQ(state.filterIndex, c.index) << System::wideToUtf8(c.name);
        EXPECT_EQ(state.defaultExtension, c.extension) << System::wideToUtf8(c.name);
        EXPECT_EQ(state.folder, folder());
        EXPECT_EQ(state.name, c.name);
        EXPECT_FALSE(state.save);
    }
}

TEST_F(FileDialogs, EachFilterShowsItsPatternsOnce)
{
    // Names with their patterns written in already (the project and image
    // filters), and bare names, as the type list shows them.
    using namespace std::string_literals;
    struct Case {
        std::wstring filter;
        std::vector<std::wstring> shown;
    };
    // Patterns are added in brackets after a name, separated by spaces instead of semicolons,
    // unless the name already ends with them. "動画 (mp4)" has brackets, but they don't hold the
    // pattern *.mp4, so it still gets its own. The `s` suffix keeps the nulls inside the literals.
    for (const Case& c : {Case{L"ProjectFile (*.vmp2)\0*.vmp2\0\0"s, {L"ProjectFile (*.vmp2)"}},
                          Case{L"ImageFile (*.bmp;*.gif;*.jpg;*.png)\0*.bmp;*.gif;*.jpg;*.png\0\0"s,
                               {L"ImageFile (*.bmp *.gif *.jpg *.png)"}},
                          Case{filter, {L"AVI (*.avi)", L"Movie (*.mp4 *.MOV)", L"All (*.*)"}},
                          Case{L"動画 (mp4)\0*.mp4\0\0"s, {L"動画 (mp4) (*.mp4)"}}}) {
        Drive::FileBoxState state;
        drive([&](Ui::DialogHandle d) {
            state = Drive::fileBoxState(d);
            Drive::closeBox(d);
        });
        std::wstring path = folder() + L"/a";
        EXPECT_FALSE(Dialog::showOpenFileDialog(path, c.filter));
        // c_str() makes the message end at the first null, so a failure names the first filter
        // only.
        EXPECT_EQ(state.filters, c.shown) << System::wideToUtf8(c.filter.c_str());
    }
}

TEST_F(FileDialogs, TheListShowsSizesTypesAndDatesWhole)
{
    // A text file's type has a long name in any language ("plain text
    // document"); the size and date columns hold what the folder shows.
    const std::string dir = TestKit::tempDir() + "/columns";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + dir + "'"), 0);
    TestKit::writeFile(dir + "/メモ.txt", std::string(484, 'x'));
    TestKit::writeFile(dir + "/作品.vmp2", std::string(1310, 'x'));
    std::vector<Drive::FileBoxColumn> columns;
    drive([&](Ui::DialogHandle d) {
        columns = Drive::fileBoxColumns(d);
        Drive::closeBox(d);
    });
    std::wstring path = System::fromLocalPath(dir) + L"/メモ.txt";
    // The 14 is 8 characters of name and a null, 3 of pattern and a null, and the closing null.
    EXPECT_FALSE(Dialog::showOpenFileDialog(path, std::wstring(L"すべてのファイル\0*.*\0\0", 14)));
    ASSERT_GE(columns.size(), 4u);
    // Past the name column, which cuts long names by design.
    for (size_t c = 1; c < columns.size(); ++c) {
        // A column that needs no width would pass the next check without showing anything, so each
        // one must first prove that it has content to fit.
        EXPECT_GT(columns[c].needed, 0) << System::wideToUtf8(columns[c].title);
        EXPECT_GE(columns[c].width, columns[c].needed) << System::wideToUtf8(columns[c].title);
    }
}

// The box's own texts speak the program's language: Japanese while the
// program's texts are Japanese (no language file), the toolkit's English
// once a language file is chosen. A folder's type in the list is one of them.
TEST_F(FileDialogs, TheBoxsOwnTextsFollowTheProgramsLanguage)
{
    // The list needs one folder whose type can be read, and it has to exist before the box opens.
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/素材'"), 0);
    auto contains = [](const std::vector<std::wstring>& texts, const std::wstring& part) {
        for (const auto& t : texts)
            if (t.find(part) != std::wstring::npos)
                return true;
        return false;
    };
    struct Case {
        const char* language;
        std::wstring open, cancel, lookIn, name, type, folderType;
    };
    for (const Case& c : {Case{"", L"開く", L"キャンセル", L"アドレス", L"名前", L"タイプ", L"フォルダ"},
                          Case{"Test", L"Open", L"Cancel", L"Look in", L"Name", L"Type", L"Folder"}}) {
        // Only the second case gets a language file; with the empty name the service has to stay
        // disabled, which the ASSERT on `enabled` below confirms.
        if (*c.language)
            TestKit::writeFile(System::toLocalPath(System::FileName::expand(L"%Language%")) + "/Test.vml2",
                               "[Message]\nx=y\n");
        System::Config::iniFile = std::make_shared<System::IniFile>();
        System::Config::iniFile->loadText("[Translate]\nLanguage=" + std::string(c.language) + "\n", L"test", false);
        auto translate = std::make_unique<System::ServiceReference<Translate::TranslateService>>();
        ASSERT_EQ(Translate::TranslateService::enabled, *c.language != 0);
        Drive::FileBoxState state;
        std::vector<Drive::FileBoxColumn> columns;
        drive([&](Ui::DialogHandle d) {
            state = Drive::fileBoxState(d);
            columns = Drive::fileBoxColumns(d);
            Drive::closeBox(d);
        });
        std::wstring path = folder() + L"/a";
        EXPECT_FALSE(Dialog::showOpenFileDialog(path, filter));
        // Released before the checks: a failing ASSERT further down returns from the test, and the
        // global ini file would then still name this case's language.
        translate.reset();
        System::Config::iniFile.reset();
        EXPECT_TRUE(contains(state.buttons, c.open)) << c.language;
        EXPECT_TRUE(contains(state.buttons, c.cancel)) << c.language;
        EXPECT_TRUE(contains(state.labels, c.lookIn)) << c.language;
        ASSERT_GE(columns.size(), 3u);
        EXPECT_EQ(columns[0].title, c.name) << c.language;
        EXPECT_EQ(columns[2].title, c.type) << c.language;
        // The row is found by its name in the first column, and the same index then picks its type
        // from the third. That works only if both columns have a cell for each row, hence the size
        // check before the lookup.
        const auto row = std::find(columns[0].cells.begin(), columns[0].cells.end(), L"素材");
        ASSERT_NE(row, columns[0].cells.end()) << c.language;
        ASSERT_EQ(columns[2].cells.size(), columns[0].cells.size());
        EXPECT_EQ(columns[2].cells[size_t(row - columns[0].cells.begin())], c.folderType) << c.language;
    }
}

// A long folder name in the places list elides instead of running under the
// list's edge, and a pointer resting on it shows the whole path; short names
// show whole. A short entry comes first, as the computer's does: the list
// then lays its entries out as wide as the longest.
TEST_F(FileDialogs, LongPlacesShowCutShortAndWholeOnHover)
{
    const std::wstring longFolder = folder() + L"/夏祭りの素材_" + std::wstring(40, L'x') + L"_最終版";
    const std::wstring shortFolder = folder() + L"/素材";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + System::toLocalPath(longFolder) + "' '" +
                                  System::toLocalPath(shortFolder) + "'"),
              0);
    std::vector<Drive::FileBoxPlace> places;
    drive([&](Ui::DialogHandle d) {
        // The call hands back the places the box had, and they are put back before the box closes,
        // so the two test folders don't stay in its list.
        const std::vector<std::wstring> before = Drive::setFileBoxPlaces(d, {shortFolder, longFolder});
        places = Drive::fileBoxPlaces(d, 2);
        Drive::setFileBoxPlaces(d, before);
        Drive::closeBox(d);
    });
    std::wstring path = folder() + L"/a";
    EXPECT_FALSE(Dialog::showOpenFileDialog(path, filter));
    ASSERT_EQ(places.size(), 2u);
    // The places come back in the order they were set: the short folder at 0, the long one at 1.
    const Drive::FileBoxPlace& last = places[0];
    const Drive::FileBoxPlace& longPlace = places[1];
    // The entry's name is the whole last part of the path even when it is drawn cut; only
    // `reachesEdge` tells how it is drawn.
    EXPECT_EQ(longPlace.name, longFolder.substr(longFolder.rfind(L'/') + 1));
    EXPECT_FALSE(longPlace.reachesEdge) << "the long name runs under the list's edge";
    EXPECT_EQ(longPlace.tip, longFolder);
    EXPECT_EQ(last.name, L"素材");
    EXPECT_FALSE(last.reachesEdge);
    EXPECT_EQ(last.tip, shortFolder);
}

TEST_F(FileDialogs, OnlyTheSaveDialogAsksBeforeReplacingAndTypedNamesGetTheExtension)
{
    const std::wstring existing = folder() + L"/old.avi";
    TestKit::writeFile(System::toLocalPath(existing), "RIFF");
    std::wstring question;
    bool openAfterNo = false;
    Drive::FileBoxState state;
    // The first attempt answers the question with no, which must leave the box open, and the
    // second answers yes and ends it. `openAfterNo` also wants a question text, so a box that
    // stayed open without asking doesn't count.
    drive([&](Ui::DialogHandle d) {
        state = Drive::fileBoxState(d);
        Drive::acceptFile(d, L"old.avi", false, &question);
        openAfterNo = Ui::dialogOpen(d) && !question.empty();
        Drive::acceptFile(d, L"old.avi", true, &question);
    });
    std::wstring path = folder() + L"/new.avi";
    ASSERT_TRUE(Dialog::showSaveFileDialog(path, filter, L"名前を付けて保存"));
    EXPECT_TRUE(openAfterNo);
    EXPECT_NE(question.find(L"old.avi"), std::wstring::npos);
    EXPECT_EQ(path, existing);
    EXPECT_TRUE(state.save);
    EXPECT_EQ(state.title, L"名前を付けて保存");

    drive([&](Ui::DialogHandle d) { Drive::acceptFile(d, L"old.avi", false, &question); });
    path = folder() + L"/x.avi";
    ASSERT_TRUE(Dialog::showOpenFileDialog(path, filter));
    // `question` still held the save box's text before this run, so finding it empty shows that
    // the open dialog asked nothing, not merely that the variable was never touched.
    EXPECT_EQ(question, L"");
    EXPECT_EQ(path, existing);

    drive([&](Ui::DialogHandle d) { Drive::acceptFile(d, L"typed", true, &question); });
    // The start path x.mov selects the second filter, whose default extension is mp4. The typed
    // name therefore becomes typed.mp4 and doesn't take over .mov from the start path.
    path = folder() + L"/x.mov";
    ASSERT_TRUE(Dialog::showSaveFileDialog(path, filter));
    EXPECT_EQ(path, folder() + L"/typed.mp4");
}

TEST_F(FileDialogs, ANameTheFileSystemCannotHoldStartsEmpty)
{
    // Starts as something other than the expected empty text, so the check fails if the driver
    // never ran.
    std::wstring shownName = L"?";
    drive([&](Ui::DialogHandle d) {
        shownName = Drive::fileBoxState(d).name;
        Drive::closeBox(d);
    });
    // 長 takes three bytes in UTF-8, so 100 × 3 + 4 for the extension gives the 304. Common Linux
    // file systems allow 255 bytes per name; counted in characters, this one has only 104 and
    // would seem to fit.
    std::wstring path = folder() + L"/" + std::wstring(100, L'長') + L".avi"; // 304 bytes
    EXPECT_FALSE(Dialog::showSaveFileDialog(path, filter));
    EXPECT_EQ(shownName, L"");
}

TEST_F(FileDialogs, TheWritersStripOpensItsSettingsAndShowsThemAfter)
{
    Dialog::OutputServiceHost host;
    Plugin::OutputHost::install(&host);
    Plugin::AviFileSave writer;
    writer.videoType = L"RGBA64bit(PA64)"; // no longer offered: the dialog shows RGB24bit
    std::wstring before, after, startVideo;
    std::vector<std::string> seen;
    // One driver serves both dialogs. It is first called for the save box; the click on the
    // strip's button opens the settings, which calls it again for them, and the click returns when
    // they are closed. That is why `after` can be read on the very next line.
    drive([&](Ui::DialogHandle d) {
        seen.push_back(Ui::dialogName(d));
        if (Ui::dialogName(d) == "AviFileSaveDialog") {
            std::vector<Ui::ControlHandle> lists;
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (Ui::controlType(c) == Ui::ControlType::DropList)
                    lists.push_back(c);
            ASSERT_EQ(lists.size(), 2u);
            startVideo = Ui::controlText(lists[0]);
            // Picks the third entry of the video list, YUY2, which the strip and the writer must
            // both show afterwards.
            Ui::selectChoice(lists[0], 2);
            Drive::click(Ui::findControl(d, 6));
            return;
        }
        before = Ui::controlText(Ui::findControl(d, Ui::FileDialogStrip::TextId));
        Drive::click(Ui::findControl(d, Ui::FileDialogStrip::ButtonId));
        after = Ui::controlText(Ui::findControl(d, Ui::FileDialogStrip::TextId));
        Drive::acceptFile(d, L"out", true);
    });
    std::wstring path = folder() + L"/a.avi";
    ASSERT_TRUE(writer.chooseFile(path));
    // The installed host is a local object, so the pointer to it is cleared before it goes out of
    // scope.
    Plugin::OutputHost::install(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"SaveFileDialog", "AviFileSaveDialog"}));
    // The strip shows the stored type as it is, even though the settings dialog starts on RGB24bit
    // for it. Merely opening the save box doesn't change the writer's setting.
    EXPECT_EQ(before, L"Video: RGBA64bit(PA64) / Audio: PCM16bit");
    EXPECT_EQ(startVideo, L"RGB24bit");
    EXPECT_EQ(after, L"Video: YUY2 / Audio: PCM16bit");
    EXPECT_EQ(writer.videoType, L"YUY2");
    EXPECT_EQ(path, folder() + L"/out.avi");
    EXPECT_EQ(writer.panel, nullptr);
}
