// A language file from outside whose text for a frame still being drawn
// holds placeholders of its own ("%s%n", "%p"): the real program on an X
// display of its own (Xvfb), its frames after the first slow (a movie whose
// module takes ten seconds to open it). The preview's notice and the
// export's footer show the program's own text, filled, with no address; the
// program lives on; the log names the refused line once.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "tests/app/slow_frame.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

namespace Ui = Platform::Ui;
using SlowFrame::SlowFrameProgram;

// The language file of another user: its frame-drawing text writes through
// a text argument ("%s%n") and prints addresses ("%p") when it is a format.
const char* const Hostile = "[Message]\r\n"
                            "フレームを描画中... %d秒=%s%n%s%n%p %p %p\r\n"
                            "ファイル出力中=Exporting\r\n";

// The program with that language chosen, frames from 1 on slow, its
// warnings kept in its log file too.
struct HostileLanguageProgram : SlowFrameProgram {
    HostileLanguageProgram()
        : SlowFrameProgram("", 1, "[Translate]\r\nLanguage=Hostile\r\n[Logger]\r\nFileLogLevel=3\r\n")
    {
        TestKit::runCommand("mkdir -p '" + data + "/Language'");
        TestKit::writeFile(data + "/Language/Hostile.vml2", Hostile);
    }
    // The log lines that name the refused line.
    int refusals() const
    {
        return HangSteps::logCount(data, "[Translate::fill] the translation of [フレームを描画中... %d秒] in the "
                                         "language file [Hostile] has other placeholders: [%s%n%s%n%p %p %p]");
    }
};

// The program's own text with its seconds, and nothing else.
bool ownText(const std::wstring& text)
{
    return std::regex_match(System::wideToUtf8(text), std::regex("フレームを描画中\\.\\.\\. [0-9]+秒"));
}

bool showsAddress(const std::wstring& text)
{
    return std::regex_search(System::wideToUtf8(text), std::regex("0x|[0-9A-Fa-f]{8}|\\(nil\\)"));
}

} // namespace

TEST(HostileLanguage, ThePreviewTellsOfADrawnFrameInTheProgramsOwnText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    HostileLanguageProgram program;
    HangSteps::Deadline deadline(180);
    std::wstring notice;
    App::setStartedHook([&] {
        ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
        ASSERT_TRUE(Ui::TestInput::activate());
        ASSERT_TRUE(ProgramTest::waitFor(SlowFrame::cursorFrameShown));
        deadline.step = "the cursor's move";
        HangSteps::keysAt(SlowFrame::mainWindow(), "Right");
        ASSERT_TRUE(ProgramTest::waitFor(SlowFrameProgram::sleeping));
        // Told after a second, then again each second the frame takes.
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        ASSERT_TRUE(ProgramTest::waitFor([&] { return preview.picture.notice.find(L"2秒") != std::wstring::npos; }));
        notice = preview.picture.notice;
        XvfbTest::capture("waits/hostile_language_preview");
        deadline.step = "the frame";
        ASSERT_TRUE(ProgramTest::waitFor(SlowFrame::cursorFrameShown, 60000));
        Undo::UndoService::Get()->modified = false;
        Window::WindowService::Get()->surface->requestClose();
    });
    EXPECT_EQ(App::run(), 0);
    App::setStartedHook(nullptr);
    EXPECT_TRUE(ownText(notice)) << System::wideToUtf8(notice);
    EXPECT_FALSE(showsAddress(notice)) << System::wideToUtf8(notice);
    EXPECT_EQ(program.refusals(), 1) << XvfbTest::programLog(program.data);
}

TEST(HostileLanguage, TheExportsFooterTellsOfADrawnFrameInTheProgramsOwnText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    HostileLanguageProgram program;
    HangSteps::Deadline deadline(180);
    std::wstring footer;
    EXPECT_EQ(SlowFrame::exportWhileDrawn(program, deadline,
                                          [&] {
                                              Window::WindowFooter& shown = *Window::WindowService::Get()->footer;
                                              ASSERT_TRUE(ProgramTest::waitFor([&] {
                                                  return shown.message.find(L"2秒") != std::wstring::npos;
                                              }));
                                              footer = shown.message;
                                              XvfbTest::capture("waits/hostile_language_export");
                                          }),
              0);
    // "… (1/60) | フレームを描画中... 2秒": the drawing part is the program's own.
    const size_t bar = footer.rfind(L" | ");
    ASSERT_NE(bar, std::wstring::npos) << System::wideToUtf8(footer);
    EXPECT_TRUE(ownText(footer.substr(bar + 3))) << System::wideToUtf8(footer);
    EXPECT_FALSE(showsAddress(footer)) << System::wideToUtf8(footer);
    EXPECT_EQ(program.refusals(), 1) << XvfbTest::programLog(program.data);
}
