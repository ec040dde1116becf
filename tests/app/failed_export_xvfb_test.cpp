// An export that cannot be written, in the program started from its entry on
// an X display of its own, in Japanese: File > export > JPEG over an earlier
// picture, on a drive of the test's own that is full. The export fails with
// its box and the earlier picture stays as it was.
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using ProgramTest::waitFor;

} // namespace

// A JPEG export over an earlier picture on a drive that is full: the export
// fails, and the earlier picture stays as it was (it was emptied, then removed
// with the failed picture).
TEST(FailedExportOnXvfb, AnExportThatCannotBeWrittenLeavesThePictureThatWasThere)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {},
                                          "[Edit]\r\nEditResume=0\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string dir = TestKit::tempDir();
    const std::string film = dir + "/film.vmp2";
    std::string project = HangSteps::projectText(HangSteps::FigureObject);
    // A full-HD frame: its picture takes more than the block the earlier one frees.
    project.replace(project.find("video.width=320\r\nvideo.height=180"), 33, "video.width=1920\r\nvideo.height=1080");
    TestKit::writeFile(film, project);
    const std::string stick = dir + "/stick", earlier = stick + "/写真 1.jpg";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + stick + "'"), 0);
    ASSERT_EQ(::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    std::string picture(3000, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 131 + 7);
    TestKit::writeFile(earlier, picture);
    // The rest of the drive filled.
    TestKit::runCommand("head -c 1048576 /dev/zero > '" + stick + "/filler' 2>/dev/null");

    std::vector<std::wstring> boxes;
    bool leaving = false, started = false;
    const auto steps = [&] {
        Edit::EditService& edit = *Edit::EditService::Get();
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(edit.loadProject(System::fromLocalPath(film), false, true));
        ASSERT_TRUE(ProgramTest::openedObject(0, 30));
        ASSERT_TRUE(Input::openMenuBarMenu(0));
        ASSERT_TRUE(Input::clickMenuItemText(L"JPEGファイル出力")) << "no JPEG writer in the export list";
        ASSERT_TRUE(waitFor([&] { return started && !Plugin::OutputService::isExporting() && !boxes.empty(); }, 60000))
            << "no box after the export";
        Input::wait(300);
    };
    const int status = ProgramTest::runProgram(
        [&] {
            ProgramTest::runThenClose(
                [&](Ui::DialogHandle d) {
                    if (Ui::dialogName(d) == "SaveFileDialog") {
                        // Asked whether to replace the earlier picture: yes.
                        ProgramTest::acceptFile(d, earlier);
                        started = true;
                    } else {
                        Ui::TestDialog::closeBox(d);
                    }
                },
                steps, leaving);
        },
        [&](Ui::ModalPoint& point) {
            boxes.push_back(point.text);
            return leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
        });
    const std::string after = TestKit::readFile(earlier);
    ::umount(stick.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(started);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(after.size(), picture.size());
    EXPECT_TRUE(after == picture) << "the earlier picture is not as it was";
}
