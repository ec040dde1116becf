// A project whose objects use scripts the program cannot run, opened in the
// program started from its entry on an X display of its own (Xvfb), in
// Japanese: a filter and a custom object of a script-folder file the user
// refuses at the trust question, a value moved by a refused movement script,
// and a filter whose script is gone. Opened
// through File > open, nothing is lost and nothing is reported lost; the
// frame is drawn as without those effects; their panels say why (kept as
// screenshots); another object is dragged on the timeline and gets a copy of
// the refused filter through the panel's Copy and Paste; Ctrl+S writes every
// kept effect back as the file gave it, and the project opens again whole.
#include "app/entry.h"
#include "core/render_task_type.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "media/image_buffer.h"
#include "media/render_target.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "render/render_video_worker.h"
#include "tests/app/panel_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

const std::string Refused = "[0.2]\r\neffect.name=揺れ\r\ndisplay.lock=1\r\n幅=25.0,60.5,直線移動,0\r\n縦=1\r\n"
                            "回数=obj.rand(1,9)\r\n";
const std::string RefusedSource = "[1.0]\r\neffect.name=星空\r\n大きさ=42.0\r\n色=ffcc00\r\n";
// A value that moves by a movement script the user refused.
const std::string Moving = "X=80.0,-80.0,ゆらゆら,0\r\n";
const std::string Missing = "[2.2]\r\neffect.name=消えた効果\r\nfactor=3\r\nmode=二重\r\n";

// The project: the kept effects amid registered ones, and an object to edit;
// without them, the same project less those effects (and the object of the
// refused source), its object sections numbered on.
std::string projectText(bool withKept)
{
    const std::string figure = "effect.name=図形\r\nサイズ=80\r\n";
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n";
    text += "[0]\r\nlayer=0\r\nframe=0,4889\r\n[0.0]\r\n" + figure + "[0.1]\r\neffect.name=標準描画\r\nX=-80.0\r\n";
    if (withKept) {
        text += Refused + "[0.3]\r\neffect.name=ぼかし\r\n範囲=3\r\n";
        text += "[1]\r\nlayer=1\r\nframe=0,299\r\n" + RefusedSource + "[1.1]\r\neffect.name=標準描画\r\nY=60.0\r\n";
        text += "[2]\r\nlayer=2\r\nframe=0,299\r\n[2.0]\r\n" + figure + "[2.1]\r\neffect.name=標準描画\r\n" + Moving +
                Missing;
        text += "[3]\r\nlayer=3\r\nframe=0,99\r\n[3.0]\r\n" + figure + "[3.1]\r\neffect.name=標準描画\r\nY=-60.0\r\n";
    } else {
        text += "[0.2]\r\neffect.name=ぼかし\r\n範囲=3\r\n";
        text += "[1]\r\nlayer=2\r\nframe=0,299\r\n[1.0]\r\n" + figure + "[1.1]\r\neffect.name=標準描画\r\n";
        text += "[2]\r\nlayer=3\r\nframe=0,99\r\n[2.0]\r\n" + figure + "[2.1]\r\neffect.name=標準描画\r\nY=-60.0\r\n";
    }
    return text;
}

struct Trip {
    std::string dir, project, plain;
    std::vector<std::wstring> boxes;
    std::set<std::wstring> drawn;
    std::vector<std::string> failures;
    std::string saved, reopenedNames;
    bool framesEqual = false, pastedKept = false;
    int opened = 0, objects = 0, movedTo = 0;
    bool leaving = false;
};

class Steps : public ProgramTest::ProgramSteps {
public:
    explicit Steps(Trip& run) : ProgramSteps(run.leaving), run_(run) {}

private:

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, openPath_);
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    void open(const std::string& path)
    {
        openPath_ = path;
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        Input::wait(200);
    }

    // The current frame as drawn for a still export.
    std::shared_ptr<const Media::ImageBuffer> frame(int at)
    {
        Render::RenderVideoWorker::ImageRequest request;
        auto ticket = Render::RenderService::Get()->videoWorker.requestFrameImage(Render::RenderTaskType::Single, at,
                                                                                 request);
        return ticket->image();
    }

    std::shared_ptr<Edit::Object> objectAt(int layer)
    {
        const Edit::LayerObjectList& list = scene().getLayer(layer);
        return list.objects.empty() ? nullptr : list.objects.front();
    }

    void focus(int layer) { ProgramTest::clickObject(layer, objectAt(layer)->start + 5); }

    // The panel of the focused object that shows the kept effect (at the
    // position), scrolled into view, with its rows drawn.
    void shoot(int layer, size_t position, const std::string& name)
    {
        focus(layer);
        ProgramTest::shownPanel(objectAt(layer)->effects.at(position).get());
        run_.drawn = ProgramTest::paintedTexts(name);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        // The frame as drawn without the kept effects, then with them.
        open(run_.plain);
        const auto without = frame(10);
        open(run_.project);
        for (int layer : {0, 1, 2, 3})
            run_.opened += objectAt(layer) ? 1 : 0;
        if (run_.opened != 4)
            return; // reported by the test
        const auto with = frame(10);
        run_.framesEqual = without && with && without->width == with->width && without->height == with->height &&
                           without->width > 0;
        for (uint32_t y = 0; run_.framesEqual && y < with->height; ++y)
            run_.framesEqual = std::equal(without->row(y), without->row(y) + size_t(with->width) * 4, with->row(y));
        if (!run_.framesEqual && with && without) // both kept for a person to compare
            for (const auto& [name, image] : {std::pair{"without", without}, {"with", with}}) {
                std::string rows;
                for (uint32_t y = 0; y < image->height; ++y)
                    rows.append(reinterpret_cast<const char*>(image->row(y)), size_t(image->width) * 4);
                const std::string raw = TestKit::tempDir() + "/frame_" + name + ".bgra";
                TestKit::writeFile(raw, rows);
                TestKit::runCommand("convert -size " + std::to_string(image->width) + "x" +
                                    std::to_string(image->height) + " -depth 8 bgra:'" + raw + "' '" +
                                    TestKit::artefactDir() + "/kept/frame_" + name + ".png'");
            }

        // Their panels say why.
        shoot(0, 2, "kept/01_refused_filter");
        const std::set<std::wstring> filterRows = run_.drawn;
        shoot(1, 0, "kept/02_refused_custom_object");
        for (const wchar_t* row : {L"見つからないか許可されていないエフェクトです", L"実行せず、設定は読み込んだまま保存します"})
            if (!filterRows.count(row) || !run_.drawn.count(row))
                run_.failures.push_back("no row " + System::wideToUtf8(row));

        // Edited elsewhere: the fourth object dragged 20 frames on, and given a copy of the refused filter.
        ProgramTest::dragOnLayer(3, 50, 70, 2);
        Input::wait(100);
        run_.movedTo = objectAt(3)->start;
        focus(0);
        if (!ProgramTest::choosePanelEntry(objectAt(0)->effects.at(2).get(), L"コピー"))
            run_.failures.push_back("no copy of the kept filter");
        focus(3);
        if (!ProgramTest::choosePanelEntry(objectAt(3)->effects.front().get(), L"貼り付け"))
            run_.failures.push_back("no paste");
        run_.pastedKept = objectAt(3)->effects.size() == 3 && objectAt(3)->effects[2]->name == std::wstring(L"揺れ");
        shoot(3, 2, "kept/03_pasted_copy");

        // Saved over the file, then opened again.
        Input::keyClick('S', Input::Control);
        Input::wait(200);
        run_.saved = TestKit::readFile(run_.project);
        open(run_.plain);
        open(run_.project);
        scene().layers.forEach([&](int, const Edit::LayerObjectList& list) {
            for (const auto& object : list.objects) {
                ++run_.objects;
                for (const auto& effect : object->effects)
                    run_.reopenedNames += System::wideToUtf8(effect->name) + " ";
            }
        });
    }

    Trip& run_;
    std::string openPath_;
};

} // namespace

TEST(KeptEffects, ObjectsOfRefusedAndMissingScriptsOpenEditAndSaveWithoutLosingAnything)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/kept"}));
    Trip run;
    run.dir = TestKit::tempDir();
    const std::string scripts = run.dir + "/velmora2/Script";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + scripts + "'"), 0);
    TestKit::writeFile(scripts + "/揺れ.anm2", "--track0:幅,0,100,10\n--check0:縦,1\n--value@n:回数,3\n"
                                               "obj.ox = obj.track0\n");
    TestKit::writeFile(scripts + "/ゆらゆら.tra2", "return obj.getpoint(0)\n");
    TestKit::writeFile(scripts + "/星空.obj2", "--track0:大きさ,1,100,20\n--color:0xffcc00\n"
                                               "obj.load(\"figure\", \"円\")\n");
    run.project = run.dir + "/作品.vmp2";
    run.plain = run.dir + "/plain.vmp2";
    TestKit::writeFile(run.project, projectText(true));
    TestKit::writeFile(run.plain, projectText(false));

    int asked = 0;
    // The trust question at the start: the user does not use the script file.
    Ui::setDialogDriver(nullptr);
    Ui::setAnswerer(Ui::ModalKind::Dialog, [&](Ui::ModalPoint&) { ++asked; return 0; }, "ConfirmTrustModule");
    const int status = ProgramTest::runProgram(Steps(run), [&](Ui::ModalPoint& point) {
        run.boxes.push_back(point.text);
        return run.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);

    EXPECT_EQ(asked, 3) << "the three script files were asked about";
    for (const std::wstring& box : run.boxes)
        ADD_FAILURE() << "a box: " << System::wideToUtf8(box);
    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(run.opened, 4) << "objects of the refused and missing scripts did not open";
    EXPECT_TRUE(run.framesEqual) << "the frame differs from the one drawn without the kept effects";
    EXPECT_TRUE(run.pastedKept) << "the pasted copy of the refused filter";
    // Every kept effect back as the file gave it; the edit went in too.
    for (const std::string& section :
         {Refused, RefusedSource, Missing, "[2.1]\r\neffect.name=標準描画\r\n" + Moving})
        EXPECT_NE(run.saved.find(section), std::string::npos) << section << "\n-- saved --\n" << run.saved;
    EXPECT_GT(run.movedTo, 10) << "the drag did not move the object";
    EXPECT_NE(run.saved.find("[3]\r\nlayer=3\r\nfocus=1\r\nframe=" + std::to_string(run.movedTo) + "," +
                             std::to_string(run.movedTo + 99) + "\r\n"),
              std::string::npos)
        << run.saved;
    EXPECT_NE(run.saved.find("[3.2]\r\neffect.name=揺れ\r\n幅=25.0,60.5,直線移動,0\r\n縦=1\r\n回数=obj.rand(1,9)\r\n"),
              std::string::npos)
        << run.saved;
    EXPECT_EQ(run.objects, 4);
    EXPECT_EQ(run.reopenedNames, "図形 標準描画 揺れ ぼかし 星空 標準描画 図形 標準描画 消えた効果 図形 標準描画 揺れ ");
}
