// Edits of an object's sections around a filter kept while its script is
// missing, in the program started from its entry on an X display of its own
// (Xvfb), in Japanese. Two grouped objects carry the same filter with the same
// number lines (values, movements, flags): the first of a script present,
// the second of the same script under a name whose file is not there yet.
// Through the timeline's object menu both get a mid-point added (undone and
// done again), one removed, a split and a trim of a frame range; the project
// is saved; the script is put back and the Edit menu's "キャッシュを破棄"
// (F5) brings the filter to life, then the saved file is opened again: each
// time every piece of the kept filter holds what the same edits gave the live
// one. Two objects whose values have a form the program does not know (a
// kept filter's line and a standard drawing's value, both of a movement that
// is gone) refuse the same edits: they stay as the file gave them, and their
// panels say why (kept as screenshots).
#include "app/entry.h"
#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effect/effect_item_number.h"
#include "effect/kept_effect.h"
#include "media/render_target.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/panel_steps.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

// Tracks of three steps, a check and an expression.
const std::string Script = "--track0:幅,0,100,10\n--track1:高さ,0,100,0,1\n--track2:角度,-360,360,0,0.01\n"
                           "--track3:揺れ,0,100,5\n--check0:縦,1\n--value@n:回数,3\nobj.ox = obj.track0\n";
// Per-point values of three steps, moved straight, by interpolation with
// acceleration and under time control, written in forms the number reader
// takes (spaces, signs, points at either end, exponents); a random movement
// over the whole object (flag 4) with its parameter. Each holds one value up
// to frame 30, where the edits made while the script is missing compute new
// points: a kept line that changes there refuses them (what the live item
// would hold hangs on its step and range).
const std::string Lines = "幅=5.0e1, +5e1, 100.,直線移動,0\r\n高さ=.1e2,1e1, 10 ,補間移動, 1\r\n"
                          "角度=-90.00,-90.00,-90.00,直線移動(時間制御),0\r\n揺れ=5.0,25.0,ランダム移動,4|15\r\n"
                          "縦=1\r\n回数=3\r\n";
// Values of a movement that is gone: in a kept filter, and in the standard drawing.
const std::string UnknownKept = "[2.2]\r\neffect.name=迷子\r\n幅=0.0,50.0,100.0,消えた動き,0\r\n";
const std::string UnknownValue = "X=80.0,-80.0,40.0,消えた動き,0\r\n";
// The box an edit of the sections of an object holding a value of unknown form shows.
const std::wstring Refused = L"形式の分からない値があるため、次のオブジェクトの分割と中間点の追加・削除はできません";

// The panels' rows, in Japanese and in English.
const std::wstring Notes[2][3] = {
    {L"分割と中間点の追加・削除はできません", L"形式の分からない値があります : 幅", L"形式の分からない値があります : X"},
    {L"Splits and mid-point changes are refused", L"A value of unknown form : Width", L"A value of unknown form : X"}};

std::string projectText()
{
    const std::string figure = "effect.name=図形\r\nサイズ=80\r\n";
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n";
    for (int layer : {0, 1}) {
        const std::string n = std::to_string(layer);
        text += "[" + n + "]\r\nlayer=" + n + "\r\nframe=0,30,59\r\ngroup=1\r\n[" + n + ".0]\r\n" + figure + "[" + n +
                ".1]\r\neffect.name=標準描画\r\n[" + n + ".2]\r\neffect.name=" + (layer == 0 ? "生" : "眠") +
                "\r\n" + Lines;
    }
    text += "[2]\r\nlayer=3\r\nframe=0,30,59\r\ngroup=2\r\n[2.0]\r\n" + figure + "[2.1]\r\neffect.name=標準描画\r\n" +
            UnknownKept;
    text += "[3]\r\nlayer=4\r\nframe=0,30,59\r\ngroup=2\r\n[3.0]\r\n" + figure + "[3.1]\r\neffect.name=標準描画\r\n" +
            UnknownValue;
    return text;
}

// An object as the comparison sees it: frames, mid-points and the values of
// its filter (the third effect), without the filter's name.
std::string describe(const Edit::Object& object)
{
    std::string text = std::to_string(object.start) + "-" + std::to_string(object.end) + " mids[";
    for (int offset : object.midPoints)
        text += (text.back() == '[' ? "" : ",") + std::to_string(offset);
    text += "] |";
    if (object.effects.size() < 3)
        return text + " (no filter)";
    const Effect::EffectBase& filter = *object.effects[2];
    if (auto* kept = dynamic_cast<const Effect::KeptEffect*>(&filter)) {
        text += " kept:";
        for (const auto& [key, value] : kept->storedLines())
            text += " " + key + "=" + value;
        return text;
    }
    for (const Effect::EffectItem* item : filter.items)
        text += " " + System::wideToUtf8(item->name) + "=" + item->toString();
    return text;
}

// A right click on the layer's row at the frame, and the entry of the object menu chosen.
void chooseInObjectMenu(std::vector<std::string>& failures, int layer, int frame, const std::wstring& entry)
{
    Input::wait();
    int x = 0, y = 0;
    ProgramTest::layerPoint(layer, frame, x, y);
    const bool found = ProgramTest::chooseInPopup(x, y, entry);
    Input::wait(50);
    if (!found)
        failures.push_back("no entry " + System::wideToUtf8(entry) + " on layer " + std::to_string(layer) +
                           " at frame " + std::to_string(frame));
}

struct Trip {
    std::string dir, project, scripts;
    std::vector<std::string> failures, asked;
    std::vector<std::wstring> boxes;
    std::set<std::wstring> drawn;
    std::string keptAfterUndo, saved;
    std::vector<std::string> keptAfterRevivedUndo; // layer 1 once the trim is undone after F5
    // Layer 0 (live) and layer 1 (kept, then revived), object by object.
    std::vector<std::string> liveEdited, keptReloaded, liveReopened, keptReopened;
    bool noteOnKept = false, noteOnValue = false;
    bool english = false; // only the panels, in English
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
            ProgramTest::acceptFile(d, run_.project);
        } else if (name == "ConfirmTrustModule") {
            run_.asked.push_back(name);
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else {
            run_.asked.push_back(name);
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    void open()
    {
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        Input::wait(200);
    }

    std::vector<std::shared_ptr<Edit::Object>> objectsOf(int layer)
    {
        const Edit::LayerObjectList& list = scene().getLayer(layer);
        std::vector<std::shared_ptr<Edit::Object>> objects(list.objects.begin(), list.objects.end());
        std::erase_if(objects, [layer](const auto& o) { return o->layer != layer; });
        std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
        return objects;
    }
    std::vector<std::string> described(int layer)
    {
        std::vector<std::string> list;
        for (const auto& object : objectsOf(layer))
            list.push_back(describe(*object));
        return list;
    }

    void objectMenu(int layer, int frame, const std::wstring& entry)
    {
        chooseInObjectMenu(run_.failures, layer, frame, entry);
    }

    // The panel of the object's effect at the position, scrolled into view:
    // whether the note is drawn in it; the screen kept.
    bool shootNote(int layer, size_t position, const std::string& name, const std::wstring& named)
    {
        const std::shared_ptr<Edit::Object> object = objectsOf(layer).front();
        ProgramTest::clickObject(layer, object->start + 20);
        ProgramTest::shownPanel(object->effects.at(position).get());
        run_.drawn = ProgramTest::paintedTexts(name);
        return run_.drawn.count(Notes[run_.english][0]) != 0 && run_.drawn.count(named) != 0;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        open();
        if (objectsOf(0).size() != 1 || objectsOf(1).size() != 1 || objectsOf(3).size() != 1 ||
            objectsOf(4).size() != 1)
            return run_.failures.push_back("the project did not open");
        if (run_.english) {
            run_.noteOnKept = shootNote(3, 2, "kept_sections/04_english_kept_filter", Notes[1][1]);
            run_.noteOnValue = shootNote(4, 1, "kept_sections/05_english_drawing_value", Notes[1][2]);
            return;
        }
        const std::string keptBefore = describe(*objectsOf(1).front());

        // A mid-point at frame 12 of each (the kept filter's last), undone and done again.
        for (int layer : {3, 4, 0, 1})
            objectMenu(layer, 12, L"中間点を追加");
        Input::keyClick('Z', Input::Control);
        Input::wait(100);
        run_.keptAfterUndo = describe(*objectsOf(1).front()) == keptBefore ? "" : describe(*objectsOf(1).front());
        Input::keyClick('Z', Input::Control | Input::Shift);
        Input::wait(100);
        // The mid-point at frame 12 removed (at 30 from the objects that
        // refused it); a split at frame 20 (of the group).
        for (int layer : {0, 1, 3, 4})
            objectMenu(layer, layer < 3 ? 12 : 30, L"中間点を削除");
        objectMenu(0, 20, L"分割");
        objectMenu(3, 20, L"分割");
        // The frames 5 to 20 trimmed out of the left pieces.
        Edit::TimelineHost::get().setFrameSelection(5, 20);
        Input::wait(50);
        objectMenu(0, 10, L"切り出し");
        Edit::TimelineHost::get().setFrameSelection(5, 20);
        Input::wait(50);
        objectMenu(3, 10, L"切り出し");
        run_.liveEdited = described(0);

        // The panels of the objects that refused.
        run_.noteOnKept = shootNote(3, 2, "kept_sections/01_refused_kept_filter", Notes[0][1]);
        run_.noteOnValue = shootNote(4, 1, "kept_sections/02_refused_drawing_value", Notes[0][2]);

        Input::keyClick('S', Input::Control);
        Input::wait(200);
        run_.saved = TestKit::readFile(run_.project);

        // The script back: F5 brings the filter to life.
        TestKit::writeFile(run_.scripts + "/眠.anm2", Script);
        Input::keyClick(0x74);
        Input::wait(200);
        run_.keptReloaded = described(1);
        // The trim undone: the pieces it brings back were cut before the
        // script came back, and come to life as the rest did.
        Input::keyClick('Z', Input::Control);
        Input::wait(100);
        run_.keptAfterRevivedUndo = described(1);
        Input::keyClick('Z', Input::Control | Input::Shift);
        Input::wait(100);

        // And the saved file opened again, with the script there.
        open();
        run_.liveReopened = described(0);
        run_.keptReopened = described(1);
        XvfbTest::captureWhen("kept_sections/03_reopened", [](const XvfbTest::Screenshot&) { return true; });
    }

    Trip& run_;
};

// The program started on a fresh data folder with the project and the
// script present, running the steps; what went wrong is reported to the test.
void runProgram(Trip& run)
{
    run.dir = TestKit::tempDir();
    run.scripts = run.dir + "/velmora2/Script";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + run.scripts + "'"), 0);
    TestKit::writeFile(run.scripts + "/生.anm2", Script);
    run.project = run.dir + "/区間.vmp2";
    TestKit::writeFile(run.project, projectText());

    // The script file present at the start is trusted.
    Ui::setDialogDriver([](Ui::DialogHandle d) {
        if (Ui::dialogName(d) == "ConfirmTrustModule")
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        else
            Drive::keyToDialog(d, Ui::Key::Escape);
    });
    const int status = ProgramTest::runProgram(Steps(run), [&](Ui::ModalPoint& point) {
        // Opening the saved file again discards the revived project.
        if (point.text == ProgramTest::DiscardQuestion)
            return int(Ui::BoxAnswer::Ok);
        run.boxes.push_back(point.text);
        return run.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);
    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
}
} // namespace

TEST(KeptSections, EditsAroundAKeptFilterGiveWhatTheyGiveTheLiveOneAndValuesOfUnknownFormRefuseThem)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/kept_sections"}));
    Trip run;
    runProgram(run);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(run.asked, std::vector<std::string>{"ConfirmTrustModule"}) << "the script put back was asked about";
    EXPECT_EQ(run.keptAfterUndo, "") << "the undo did not give the kept lines back";
    // Each edit of the objects of unknown form was refused at the command in
    // a box naming them: the two mid-points added and the two removed (one
    // object each), the split and the trim (both objects of the group).
    const std::wstring kept = L" : 迷子 : 幅", drawing = L" : 標準描画 : X";
    ASSERT_EQ(run.boxes.size(), 6u);
    for (size_t i = 0; i < run.boxes.size(); ++i) {
        const std::wstring& box = run.boxes[i];
        SCOPED_TRACE(System::wideToUtf8(box));
        EXPECT_EQ(box.rfind(Refused + L"\n\nLayer", 0), 0u);
        EXPECT_EQ(box.find(kept) != std::wstring::npos, i % 2 == 0 || i >= 4);
        EXPECT_EQ(box.find(drawing) != std::wstring::npos, i % 2 == 1 || i >= 4);
    }
    for (const std::string& piece : run.keptAfterRevivedUndo)
        EXPECT_EQ(piece.find("kept:"), std::string::npos) << "undo after F5 brought back a kept filter: " << piece;
    EXPECT_EQ(run.keptAfterRevivedUndo.size(), 2u);

    // The live filter's pieces: the left one trimmed to frames 5 to 19 and
    // moved back to 0, and the right piece of the split with the mid-point
    // at 30.
    ASSERT_EQ(run.liveEdited.size(), 2u);
    EXPECT_TRUE(run.liveEdited[0].starts_with("0-14 mids[] |")) << run.liveEdited[0];
    EXPECT_TRUE(run.liveEdited[1].starts_with("20-59 mids[10] |")) << run.liveEdited[1];
    // Each piece of the kept filter holds what the live one holds.
    EXPECT_EQ(run.keptReloaded, run.liveEdited) << "after F5";
    EXPECT_EQ(run.liveReopened, run.liveEdited) << "the live filter saved and read again";
    EXPECT_EQ(run.keptReopened, run.liveEdited) << "the kept filter saved and read with its script";

    // The values of unknown form refused every edit: their objects are as the file gave them.
    for (const char* layer : {"layer=3\r\n", "layer=4\r\n"}) {
        const size_t at = run.saved.find(layer);
        const std::string section = at == std::string::npos ? "" : run.saved.substr(at, run.saved.find('[', at) - at);
        EXPECT_NE(section.find("frame=0,30,59\r\n"), std::string::npos) << layer << section;
    }
    EXPECT_NE(run.saved.find(UnknownKept.substr(UnknownKept.find("effect.name"))), std::string::npos) << run.saved;
    EXPECT_NE(run.saved.find(UnknownValue), std::string::npos) << run.saved;
    EXPECT_TRUE(run.noteOnKept) << "the kept filter's panel does not say why";
    EXPECT_TRUE(run.noteOnValue) << "the standard drawing's panel does not say why";
}

// The panels' rows in English.
TEST(KeptSections, ThePanelsSayWhyInEnglish)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("en_US.UTF-8", "en", {"/kept_sections"}, "[Translate]\r\nLanguage=English\r\n"));
    Trip run;
    run.english = true;
    runProgram(run);
    EXPECT_TRUE(run.noteOnKept) << "the kept filter's panel does not say why";
    EXPECT_TRUE(run.noteOnValue) << "the standard drawing's panel does not say why";
}

// A kept line keeps its meaning: while its script is missing, a split or a
// new mid-point that would give a moving line a value of its own (which only
// the script's step and range decide) changes nothing and a box says why,
// naming the object, the effect and the value; where the line holds one
// value a mid-point goes in. Once the script is back (F5) the same edits give
// what the live filter gives, and the undo of the mid-point made before F5
// takes it from the live filter too. The script's item has a step of 0.5 and
// a range of 0 to 100: the lines are 0 to 1 (a step of 1 read there would
// round to 0 or 1), 0 to 150 (past the range) and 0, 0, 100.
namespace {

const std::string StepScript = "--track0:値,0,100,0,0.5\nobj.ox = obj.track0\n";
const std::wstring MovingBox = L"スクリプトが見つからないエフェクトの値がこの位置で変化しているため、"
                               L"スクリプトが戻るまで次のオブジェクトの分割と中間点の追加はできません";

struct MovingTrip {
    std::string dir, project, scripts, saved;
    std::vector<std::string> failures;
    std::vector<std::wstring> boxes;
    std::string beforeF5, undoneAfterF5, splitAfterF5, midPointAfterF5;
    bool revived = false, leaving = false;
};

class MovingSteps : public ProgramTest::ProgramSteps {
public:
    explicit MovingSteps(MovingTrip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    void driveDialog(Ui::DialogHandle d) override
    {
        if (Ui::dialogName(d) == "OpenFileDialog")
            ProgramTest::acceptFile(d, run_.project);
        else if (Ui::dialogName(d) == "ConfirmTrustModule")
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        else
            Drive::keyToDialog(d, Ui::Key::Escape);
    }

    // The layer's objects in frame order: frames, mid-points and the filter's
    // values (the kept lines, or the live item's values as numbers).
    std::string layerText(int layer)
    {
        std::string text;
        for (const auto& object : scene().getLayer(layer).objects) {
            if (object->layer != layer)
                continue;
            text += (text.empty() ? "" : " / ") + std::to_string(object->start) + "-" + std::to_string(object->end) +
                    " mids[";
            for (int offset : object->midPoints)
                text += (text.back() == '[' ? "" : ",") + std::to_string(offset);
            text += "]";
            const Effect::EffectBase& filter = *object->effects.at(2);
            if (auto* kept = dynamic_cast<const Effect::KeptEffect*>(&filter)) {
                for (const auto& [key, value] : kept->storedLines())
                    text += " kept " + key + "=" + value;
                continue;
            }
            for (const Effect::EffectItem* item : filter.items)
                if (auto* number = dynamic_cast<const Effect::EffectItemNumber*>(item)) {
                    text += " " + System::wideToUtf8(number->name) + "=";
                    for (size_t i = 0; i < number->values.size(); ++i) {
                        char value[32];
                        std::snprintf(value, sizeof value, "%s%g", i ? "," : "", number->getIndexValue(int(i)));
                        text += value;
                    }
                }
        }
        return text;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        ASSERT_TRUE(ProgramTest::openedObject(2, 20));
        Input::wait(200);
        // While the script is missing.
        chooseInObjectMenu(run_.failures, 0, 30, L"分割");
        chooseInObjectMenu(run_.failures, 1, 30, L"中間点を追加");
        chooseInObjectMenu(run_.failures, 2, 10, L"中間点を追加");
        Input::wait(200);
        XvfbTest::captureWhen("kept_sections/06_refused_while_missing", [](const XvfbTest::Screenshot&) { return true; });
        Input::keyClick('S', Input::Control);
        Input::wait(200);
        run_.saved = TestKit::readFile(run_.project);
        run_.beforeF5 = layerText(0) + " | " + layerText(1) + " | " + layerText(2);

        // The script back: F5.
        TestKit::writeFile(run_.scripts + "/段.anm2", StepScript);
        Input::keyClick(0x74);
        run_.revived = ProgramTest::waitFor(
            [&] { return !dynamic_cast<const Effect::KeptEffect*>(scene().getLayer(2).objects.front()->effects.at(2).get()); },
            10000);
        Input::keyClick('Z', Input::Control);
        Input::wait(100);
        run_.undoneAfterF5 = layerText(2);
        chooseInObjectMenu(run_.failures, 0, 30, L"分割");
        chooseInObjectMenu(run_.failures, 1, 30, L"中間点を追加");
        Input::wait(100);
        run_.splitAfterF5 = layerText(0);
        run_.midPointAfterF5 = layerText(1);
    }

    MovingTrip& run_;
};

} // namespace

TEST(KeptSections, AMovingKeptLineRefusesASplitOrAMidPointUntilItsScriptIsBackAndUndoFollowsTheRevival)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/kept_sections"}));
    MovingTrip run;
    run.dir = TestKit::tempDir();
    run.scripts = run.dir + "/velmora2/Script";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + run.scripts + "'"), 0);
    run.project = run.dir + "/段.vmp2";
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n";
    const char* lines[] = {"0,1,直線移動,0", "0,150,直線移動,0", "0,0,100,直線移動,0"};
    for (int layer : {0, 1, 2}) {
        const std::string n = std::to_string(layer);
        text += "[" + n + "]\r\nlayer=" + n + "\r\nframe=" + (layer == 2 ? "0,20,59" : "0,59") + "\r\n[" + n +
                ".0]\r\neffect.name=図形\r\n[" + n + ".1]\r\neffect.name=標準描画\r\n[" + n +
                ".2]\r\neffect.name=段\r\n値=" + lines[layer] + "\r\n";
    }
    TestKit::writeFile(run.project, text);

    const int status = ProgramTest::runProgram(MovingSteps(run), [&](Ui::ModalPoint& point) {
        if (run.leaving)
            return int(Ui::BoxAnswer::Ok);
        run.boxes.push_back(point.text);
        return point.defaultAnswer;
    });
    ASSERT_EQ(status, 0);
    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;

    // The split and the mid-point over moving lines were refused, each in a
    // box naming its object; the mid-point where the line holds 0 went in.
    ASSERT_EQ(run.boxes.size(), 2u) << ::testing::PrintToString(run.boxes);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(System::wideToUtf8(run.boxes[i]));
        EXPECT_EQ(run.boxes[i].rfind(MovingBox + L"\n\nLayer" + std::to_wstring(i + 1) + L" : ", 0), 0u);
        EXPECT_NE(run.boxes[i].find(L" : 段 : 値"), std::wstring::npos);
    }
    EXPECT_EQ(run.beforeF5, "0-59 mids[] kept 値=0,1,直線移動,0 | 0-59 mids[] kept 値=0,150,直線移動,0 | "
                            "0-59 mids[10,20] kept 値=0,0,0,100,直線移動,0");
    for (const char* line : {"値=0,1,直線移動,0\r\n", "値=0,150,直線移動,0\r\n", "frame=0,10,20,59\r\n"})
        EXPECT_NE(run.saved.find(line), std::string::npos) << line << "\n-- saved --\n" << run.saved;

    // After F5: the mid-point undone is gone from the live filter too; the
    // split and the mid-point give the values of the item's step and range
    // (29/59 and 30/59 of 0 to 1 at a step of 0.5; 30/59 of 0 to 100, 150
    // being past the range, at that step).
    EXPECT_TRUE(run.revived) << "F5 did not bring the filter to life";
    EXPECT_EQ(run.undoneAfterF5, "0-59 mids[20] 値=0,0,100");
    EXPECT_EQ(run.splitAfterF5, "0-29 mids[] 値=0,0.5 / 30-59 mids[] 値=0.5,1");
    EXPECT_EQ(run.midPointAfterF5, "0-59 mids[30] 値=0,51,100");
}
