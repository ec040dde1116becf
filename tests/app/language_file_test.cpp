// The user's language file met by the program's own start-up in the forms
// other programs save it: UTF-16 with CR line ends and a tail of CR LF is
// read whole (the menus speak it); one over the bound of a language file or
// of broken UTF-16 is refused at once, with a box naming the file and why,
// and the program starts in Japanese.
#include "app/entry.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;

struct Started {
    std::vector<std::wstring> boxes;
    bool enabled = false;
    std::wstring file; // the File menu's title as the Menu table gives it
};

// The program started with the language file of that text as the user's
// language "Mine", until its main loop runs.
Started startWith(const std::string& dir, const std::string& bytes)
{
    Started seen;
    EXPECT_TRUE(ProgramTest::freshHome(dir, "[Translate]\r\nLanguage=Mine\r\n"));
    EXPECT_EQ(TestKit::runCommand("mkdir -p '" + dir + "/velmora2/Language'"), 0);
    TestKit::writeFile(dir + "/velmora2/Language/Mine.vml2", bytes);
    App::setStartedHook([&] {
        seen.enabled = Translate::TranslateService::enabled;
        seen.file = Translate::translate(Translate::Table::Menu, L"ファイル");
        Window::WindowService::Get()->surface->requestClose();
    });
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        seen.boxes.push_back(point.text);
        return int(Ui::BoxAnswer::Ok);
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    return seen;
}

} // namespace

TEST(LanguageFile, ReadWholeInEveryFormOrRefusedWithABoxNamingIt)
{
    const std::string english = TestKit::readFile(TestKit::binDir() + "/Language/English.vml2");
    ASSERT_FALSE(english.empty());
    const std::string crlf = TestKit::crlf(english);
    // Past the bound: the English file and comment lines, 5 MiB in all.
    std::string large = crlf;
    while (large.size() < (size_t(5) << 20))
        large += "; " + std::string(1000, 'x') + "\r\n";
    const struct {
        const char* form;
        std::string bytes;
        const wchar_t* why; // null: read whole
    } forms[] = {
        {"UTF-16, CR line ends, then CR LF", TestKit::utf16(TestKit::crOnly(crlf.substr(0, crlf.size() / 2)) +
                                                                crlf.substr(crlf.size() / 2),
                                                            true),
         nullptr},
        {"over the bound", large, L"ファイルが大きすぎます"},
        {"broken UTF-16", TestKit::utf16(crlf, false) + "x", L"UTF-16 の文字列が壊れています"},
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].form);
        const std::string dir = TestKit::tempDir();
        const Started seen = startWith(dir, forms[i].bytes);
        if (!forms[i].why) {
            EXPECT_TRUE(seen.enabled);
            EXPECT_EQ(seen.file, L"File");
            EXPECT_TRUE(seen.boxes.empty());
            continue;
        }
        EXPECT_FALSE(seen.enabled);
        EXPECT_EQ(seen.file, L"ファイル");
        const std::wstring box = L"言語ファイルを読み込めません\n\n" +
                                 System::utf8ToWide(dir + "/velmora2/Language/Mine.vml2") + L" : " + forms[i].why;
        EXPECT_EQ(std::count(seen.boxes.begin(), seen.boxes.end(), box), 1) << System::wideToUtf8(
            seen.boxes.empty() ? L"no box" : seen.boxes.front());
    }
}
