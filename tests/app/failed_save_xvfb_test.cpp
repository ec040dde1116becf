// A save that cannot be written, in the program started from its entry on an
// X display of its own, in Japanese: the figure dragged on the timeline, then
// Ctrl+Shift+S and, in the save box, a name in a folder of a read-only drive
// (a mount of the test's own), or of a full one. The box says the save failed,
// which file and why, in the user's words; the project stays the file it was
// (its path, the window's title), the recent list names no file that was
// never written, and the drag stays unsaved; Ctrl+S then writes the drag into
// the project's own file, pressed once the box was read and, in a second
// round, at once after the save as, before its box shows.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using ProgramTest::waitFor;

const std::wstring SaveFailed = L"プロジェクトの保存に失敗しました\n\n写し 1.vmp2 : ";

// A drive the save cannot be written on, and what the box says of it.
struct Drive {
    const char* key;
    unsigned long flags;  // of its mount
    bool full;            // filled before the save
    const wchar_t* why;
};
const Drive Drives[] = {
    {"read_only", MS_RDONLY, false, L"読み取り専用のドライブです"},
    {"full", 0, true, L"ドライブの空き容量が足りません"},
};

void PrintTo(const Drive& drive, std::ostream* out)
{
    *out << drive.key;
}

class FailedSaveOnXvfb : public ::testing::TestWithParam<Drive> {};

} // namespace

TEST_P(FailedSaveOnXvfb, ASaveAsThatCannotBeWrittenLeavesTheProjectItsOwnFile)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Drive& drive = GetParam();
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {},
                                          "[Edit]\r\nEditResume=0\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string dir = TestKit::tempDir();
    const std::string film = dir + "/film.vmp2";
    const std::string stick = dir + "/stick", unwritable = stick + "/写し 1.vmp2";
    TestKit::writeFile(film, HangSteps::projectText(HangSteps::FigureObject));
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + stick + "'"), 0);
    ASSERT_EQ(::mount("tmpfs", stick.c_str(), "tmpfs", drive.flags, "size=64k"), 0) << std::strerror(errno);
    if (drive.full) // dd ends when the drive is full
        TestKit::runCommand("dd if=/dev/zero of='" + stick + "/fill' bs=4k 2>/dev/null");

    // Twice in the same run: a person who reads the box before pressing
    // Ctrl+S, and one who presses it at once after the save as, while the
    // box is still to come. Each round drags the figure 20 frames on first.
    struct Round {
        const char* name;
        bool atOnce;
        int grab;           // the frame of the figure the drag takes it by, from its start
        std::string frames; // the figure's after the round's drag
    };
    // A second press where the first drag let go would be a double click.
    const Round rounds[] = {{"Ctrl+S after the box", false, 30, "20,79"}, {"Ctrl+S at once", true, 10, "40,99"}};
    struct Seen {
        size_t boxes = 0;
        std::wstring pathAfter, titleAfter, recentAfter;
        bool modifiedAfter = false;
        std::string fileAfter, fileAfterCtrlS;
    };
    std::vector<std::wstring> boxes;
    size_t boxesInRounds = 0;
    std::vector<Seen> seen(std::size(rounds));
    bool leaving = false;
    const auto steps = [&] {
        Edit::EditService& edit = *Edit::EditService::Get();
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(edit.loadProject(System::fromLocalPath(film), false, true));
        const std::shared_ptr<Edit::Object> figure = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(figure);
        for (size_t r = 0; r < std::size(rounds); ++r) {
            SCOPED_TRACE(rounds[r].name);
            const int start = figure->start;
            ProgramTest::dragOnLayer(0, start + rounds[r].grab, start + rounds[r].grab + 20);
            ASSERT_TRUE(waitFor([&] { return figure->start == start + 20; }, 5000)) << figure->start;

            const size_t boxesBefore = boxes.size();
            Input::keyClick('S', Input::Control | Input::Shift);
            if (!rounds[r].atOnce) {
                ASSERT_TRUE(waitFor([&] { return boxes.size() > boxesBefore; }, 10000)) << "no box after the save";
                Input::wait(200);
            }
            seen[r].pathAfter = edit.project.path;
            seen[r].titleAfter = Window::WindowService::Get()->title;
            seen[r].recentAfter = edit.projectHistory.getFileName(0);
            seen[r].modifiedAfter = Undo::UndoService::Get()->modified;
            seen[r].fileAfter = TestKit::readFile(film);

            Input::keyClick('S', Input::Control);
            waitFor([&] { return boxes.size() > boxesBefore && !Undo::UndoService::Get()->modified; }, 10000);
            seen[r].boxes = boxes.size() - boxesBefore;
            seen[r].fileAfterCtrlS = TestKit::readFile(film);
        }
        boxesInRounds = boxes.size();
    };
    const int status = ProgramTest::runProgram(
        [&] {
            ProgramTest::runThenClose(
                [&](Ui::DialogHandle d) {
                    if (Ui::dialogName(d) == "SaveFileDialog")
                        ProgramTest::acceptFile(d, unwritable);
                    else
                        Ui::TestDialog::closeBox(d);
                },
                steps, leaving);
        },
        [&](Ui::ModalPoint& point) {
            boxes.push_back(point.text);
            return leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
        });
    ::umount(stick.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(boxesInRounds, std::size(rounds)) << "a box for each save as, and none else";
    for (size_t b = 0; b < boxesInRounds && b < boxes.size(); ++b)
        EXPECT_EQ(boxes[b], SaveFailed + drive.why);
    std::string before = "0,59";
    for (size_t r = 0; r < std::size(rounds); ++r) {
        SCOPED_TRACE(rounds[r].name);
        EXPECT_EQ(seen[r].boxes, 1u) << "the save as's box, and none for Ctrl+S";
        EXPECT_EQ(seen[r].pathAfter, System::fromLocalPath(film)) << "the project names the file it was not saved in";
        EXPECT_NE(seen[r].titleAfter.find(L"film.vmp2"), std::wstring::npos) << System::wideToUtf8(seen[r].titleAfter);
        EXPECT_EQ(seen[r].recentAfter, System::fromLocalPath(film)) << "the recent list names a file never written";
        EXPECT_TRUE(seen[r].modifiedAfter);
        EXPECT_NE(seen[r].fileAfter.find("\r\nframe=" + before + "\r\n"), std::string::npos) << seen[r].fileAfter;
        EXPECT_NE(seen[r].fileAfterCtrlS.find("\r\nframe=" + rounds[r].frames + "\r\n"), std::string::npos)
            << "Ctrl+S wrote the drag into the project's own file\n"
            << seen[r].fileAfterCtrlS;
        before = rounds[r].frames;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FailedSaveOnXvfb, ::testing::ValuesIn(Drives),
                         [](const ::testing::TestParamInfo<Drive>& info) {
                             std::string name = info.param.key;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });
