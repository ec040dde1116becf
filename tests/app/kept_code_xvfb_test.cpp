// Code in a filter kept while its script is missing, in the program started
// from its entry on an X display of its own (Xvfb), in Japanese. Its value is
// Lua that appends to a marker file whenever it runs. Opening the project asks
// about that code; the user refuses; the script is put into the script folder
// and the Edit menu's "キャッシュを破棄" (F5) registers it (the user trusts
// the script file) and brings the filter to life: its code stays refused. A
// copy of such a filter, taken through the panel's Copy from a project whose
// code the user allowed and pasted into another project, was never asked about
// there: its revival asks first (the question kept as a screenshot), and a
// "no" leaves it refused. Frames are drawn after each step; the markers stay
// absent. At the end the first project, opened again and allowed, writes its
// marker: the code does run once allowed.
#include "app/entry.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/kept_effect.h"
#include "media/image_buffer.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/hang_steps.h"
#include "tests/app/panel_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/lua_texts.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
namespace fs = std::filesystem;

const std::string Script = "--value@v:式,0\nobj.ox = v\n";
constexpr const char* QuestionTitle = "スクリプトを含むファイル";

// A project of one figure whose filter of the script named holds Lua that appends to the marker.
std::string projectText(const std::string& script, const std::string& marker)
{
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
                       "[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n";
    if (!script.empty())
        text += "[0.2]\r\neffect.name=" + script + "\r\n式=(function() " + TestKit::luaAppendTo(marker) +
                " return 0 end)()\r\n";
    return text;
}

struct Trip {
    std::string dir, scripts, refused, source, plain, marker1, marker2;
    std::vector<std::string> asked; // "module" or the project the question named, with the answer
    std::vector<std::string> failures;
    bool markerAfterRefusal = true, markerAfterRevival = true, keptTillReload = false, revivedLive = false;
    bool pasted = false, allowedRan = false;
    bool leaving = false;
};

class Steps : public ProgramTest::ProgramSteps {
public:
    explicit Steps(Trip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    std::shared_ptr<Edit::Object> object() { return scene().getLayer(0).objects.front(); }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, openPath_);
        } else if (name == "ConfirmTrustModule") {
            run_.asked.push_back("module");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else if (name == "ConfirmTrustFile") {
            const std::string named = ProgramTest::fileAskedAbout(d);
            if (!shot_.empty())
                shootQuestion();
            run_.asked.push_back(named + (yes_ ? " yes" : " no"));
            Drive::click(Ui::findControl(d, yes_ ? Dialog::IdSubmit : Dialog::IdCancel));
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // The question as it shows: painted light over most of its frame, with its texts.
    void shootQuestion()
    {
        std::string box;
        ProgramTest::waitFor([&] { return !(box = XvfbTest::programWindowTitled(::getpid(), QuestionTitle)).empty(); },
                             10000);
        int x = 0, y = 0, width = 0, height = 0;
        if (box.empty() || !HangSteps::boxGeometry(box, x, y, width, height)) {
            run_.failures.push_back("the question at the revival did not show");
            return;
        }
        XvfbTest::captureWhen(shot_, [&](const XvfbTest::Screenshot& s) {
            int light = 0, dark = 0, all = 0;
            for (int py = y; py < y + height; py += 2)
                for (int px = x; px < x + width; px += 2, ++all) {
                    const uint32_t c = s.at(px, py);
                    const int sum = int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF);
                    light += sum > 600;
                    dark += sum < 200;
                }
            return all > 0 && light * 2 > all && dark > 100;
        });
        shot_.clear();
    }

    void open(const std::string& path, bool yes)
    {
        openPath_ = path;
        yes_ = yes;
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        Input::wait(200);
    }

    // F5 once the script is in the folder: the file is trusted, and what its revival asks is answered.
    void reload(const std::string& script, bool yes, const std::string& shot = "")
    {
        TestKit::writeFile(run_.scripts + "/" + script + ".anm2", Script);
        yes_ = yes;
        shot_ = shot;
        Input::keyClick(0x74);
        Input::wait(200);
    }

    // Frames drawn as the preview and an export draw them; whether the marker then exists.
    static bool drawnMarker(const std::string& marker)
    {
        ProgramTest::drawFrames({0, 10, 30});
        return fs::exists(marker);
    }

    bool kept() { return object()->effects.size() > 2 && dynamic_cast<Effect::KeptEffect*>(object()->effects[2].get()); }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        // Refused at the open; the script put back: still refused.
        open(run_.refused, false);
        run_.markerAfterRefusal = drawnMarker(run_.marker1);
        run_.keptTillReload = kept();
        reload("式", true);
        run_.revivedLive = object()->effects.size() > 2 && !kept();
        run_.markerAfterRevival = drawnMarker(run_.marker1);

        // Allowed in its project, copied, pasted into another: asked at its revival there.
        open(run_.source, true);
        ProgramTest::clickObject(0);
        if (!ProgramTest::choosePanelEntry(object()->effects.at(2).get(), L"コピー"))
            run_.failures.push_back("no copy of the kept filter");
        open(run_.plain, false);
        ProgramTest::clickObject(0);
        if (!ProgramTest::choosePanelEntry(object()->effects.front().get(), L"貼り付け"))
            run_.failures.push_back("no paste");
        run_.pasted = kept();
        reload("印", false, "kept_code/01_revival_question");
        run_.markerAfterRevival |= drawnMarker(run_.marker2);
        XvfbTest::captureWhen("kept_code/02_refused_after_revival", [](const XvfbTest::Screenshot&) { return true; });

        // The first project allowed: its code runs.
        open(run_.refused, true);
        drawnMarker(run_.marker1);
        run_.allowedRan = ProgramTest::waitFor([&] { return fs::exists(run_.marker1); }, 10000);
    }

    Trip& run_;
    std::string openPath_, shot_;
    bool yes_ = false;
};

} // namespace

TEST(KeptCode, CodeOfAKeptFilterIsAskedAboutAtTheOpenAndAtARevivalNeverAskedAboutAndStaysRefused)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/kept_code"}));
    Trip run;
    run.dir = TestKit::tempDir();
    run.scripts = run.dir + "/velmora2/Script";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + run.scripts + "'"), 0);
    run.marker1 = run.dir + "/marker1.txt";
    run.marker2 = run.dir + "/marker2.txt";
    fs::remove(run.marker1);
    fs::remove(run.marker2);
    run.refused = run.dir + "/refused.vmp2";
    run.source = run.dir + "/source.vmp2";
    run.plain = run.dir + "/plain.vmp2";
    TestKit::writeFile(run.refused, projectText("式", run.marker1));
    TestKit::writeFile(run.source, projectText("印", run.marker2));
    TestKit::writeFile(run.plain, projectText("", ""));

    const int status =
        ProgramTest::runProgram(Steps(run), [noBoxes = ProgramTest::noBoxes(run.leaving)](Ui::ModalPoint& point) {
            // Opening the next project discards the edits of the one before.
            if (point.text == ProgramTest::DiscardQuestion)
                return int(Ui::BoxAnswer::Ok);
            return noBoxes(point);
        });
    ASSERT_EQ(status, 0);

    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    const std::vector<std::string> asked = {run.refused + " no", "module", run.source + " yes", "module",
                                            run.plain + " no", run.refused + " yes"};
    EXPECT_EQ(run.asked, asked) << "the questions asked, in order";
    EXPECT_TRUE(run.keptTillReload) << "the filter of the missing script is kept";
    EXPECT_TRUE(run.revivedLive) << "F5 did not bring the filter to life";
    EXPECT_TRUE(run.pasted) << "the kept copy was not pasted";
    EXPECT_FALSE(run.markerAfterRefusal) << "the refused code ran while kept";
    EXPECT_FALSE(run.markerAfterRevival) << "refused or never asked code ran after its revival";
    EXPECT_TRUE(run.allowedRan) << "the allowed code did not run: the marker proves nothing";
}
