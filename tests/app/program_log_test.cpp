// The log of a run of the program, started from its entry with INFO lines
// going to the file: the file is valid UTF-8 and names the effects it
// registered in Japanese; the log pane's lines read the same, and its "ログを
// コピー" puts them on the clipboard as the same text.
#include "app/entry.h"
#include "core/clipboard.h"
#include "core/logger_service.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "ui/editor/panes/log_component.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;

struct Seen {
    std::vector<std::wstring> paneLines; // the ring's lines as the pane shows them
    std::wstring copied;                 // the clipboard after "ログをコピー"
    bool chosen = false;
};

} // namespace

TEST(ProgramLog, TheLogFilePaneAndCopyCarryJapaneseEffectNamesAsUtf8)
{
    const std::string dir = TestKit::tempDir();
    ASSERT_TRUE(ProgramTest::freshHome(dir, "[Logger]\r\nFileLogLevel=2\r\nMaxViewLine=10000\r\n[Translate]\r\nLanguage=\r\n"));

    Seen seen;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    Window::PopupMenu::setChooser([&seen](const Window::PopupMenu& menu) {
        for (int i = 0; i < menu.itemCount(); ++i)
            if (menu.item(i).text == L"ログをコピー") {
                seen.chosen = true;
                return menu.item(i).id;
            }
        return 0;
    });
    App::setStartedHook([&seen] {
        if (Logger::LoggerService* logger = Logger::LoggerService::Get()) {
            std::lock_guard lock(logger->mutex);
            for (const auto& line : logger->viewLines)
                seen.paneLines.push_back(Component::LogViewControl::cleanLogText(line.text));
        }
        if (Component::LogComponent* pane = Component::LogComponent::Get())
            pane->procContextMenu(5, 5);
        System::Clipboard::getText(seen.copied);
        Window::WindowService::Get()->surface->requestClose();
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Window::PopupMenu::setChooser(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);

    const std::vector<std::string> files = TestKit::listFolder(dir + "/velmora2/Log");
    ASSERT_EQ(files.size(), 1u);
    const std::string content = TestKit::readFile(dir + "/velmora2/Log/" + files[0]);
    EXPECT_TRUE(System::isValidUtf8(content));
    for (const char* name : {"ぼかし", "テキスト", "色調補正"})
        EXPECT_NE(content.find(std::string("[INFO] [Effect::EffectService::registerEffect] register effect [") + name +
                               "]\n"),
                  std::string::npos)
            << name;

    const std::wstring blur = L"register effect [ぼかし]";
    bool shown = false;
    for (const std::wstring& line : seen.paneLines)
        shown = shown || line.find(blur) != std::wstring::npos;
    EXPECT_TRUE(shown) << "the pane's lines do not read the effect's name";
    EXPECT_TRUE(seen.chosen) << "the pane's menu has no \"ログをコピー\"";
    EXPECT_NE(seen.copied.find(blur + L"\r\n"), std::wstring::npos);
    EXPECT_EQ(seen.copied.find(L'\xFFFD'), std::wstring::npos) << "the copied text holds undecodable bytes";
}

// The software graphics driver has no ordered pixel access. The pictures are
// the same without it, so a start on it shows no box (which would ask for a
// click at every start) and says in the log, in Vulkan's terms, what is missing.
TEST(ProgramLog, AStartOnTheSoftwareDriverLogsTheMissingInterlockAndShowsNoBox)
{
    // The process keeps the data folder it found first: the same home as the test before.
    const std::string dir = TestKit::tempDir();
    ASSERT_TRUE(ProgramTest::freshHome(dir, "[Logger]\r\nFileLogLevel=2\r\n"));

    std::vector<std::wstring> boxes;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&boxes](Ui::ModalPoint& point) {
        boxes.push_back(point.text);
        return int(Ui::BoxAnswer::Ok);
    });
    App::setStartedHook([] { Window::WindowService::Get()->surface->requestClose(); });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);

    for (const std::wstring& box : boxes)
        ADD_FAILURE() << "a box at start: " << System::wideToUtf8(box);
    // The log of this start (and of the test before, when it ran).
    std::string content;
    for (const std::string& file : TestKit::listFolder(dir + "/velmora2/Log"))
        content += TestKit::readFile(dir + "/velmora2/Log/" + file);
    EXPECT_NE(content.find("D3D ROVsSupported : 0"), std::string::npos);
    EXPECT_NE(content.find("[INFO] [Media::Direct3DService::Direct3DService] Vulkan fragmentShaderPixelInterlock "
                           "(VK_EXT_fragment_shader_interlock) not supported"),
              std::string::npos)
        << content.substr(0, 4000);
}
