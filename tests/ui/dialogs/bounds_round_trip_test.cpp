// Random sequences of edits typed into the real dialogs with every bound a
// project file holds at its edge and one past it: what a dialog takes, the
// save writes and the next open reads back the same, naming nothing; what
// lies past a bound is refused where it was typed, with the bound's word,
// and changes nothing.
#include "core/project_bounds.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "platform/os/folder.h"
#include "platform/os/ready_text.h"
#include "platform/os/run_record.h"
#include "platform/ui/clipboard.h"
#include "project/edit/ready_backup.h"
#include "tests/project/edit_fixture.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/menubar/file_menu.h"

#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace {

namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;
namespace Key = Platform::Ui::Key;
namespace Bounds = System::Bounds;

// What a scene holds that the dialogs set.
struct Held {
    std::wstring name;
    int width = 0, height = 0, audioRate = 0;
    std::vector<int> gridX, gridY;
    int gridWidth = 0, gridHeight = 0, tempoBeat = 0;
    bool operator==(const Held&) const = default;
};

Held heldOf(const Edit::Scene& s)
{
    return {s.name, s.width, s.height, s.audioRate, s.gridX, s.gridY, s.gridWidth, s.gridHeight, s.tempoBeat};
}

std::string shown(const Held& h)
{
    return "name " + std::to_string(h.name.size()) + " chars, " + std::to_string(h.width) + "x" +
           std::to_string(h.height) + ", audio " + std::to_string(h.audioRate) + ", grid " +
           std::to_string(h.gridX.size()) + "/" + std::to_string(h.gridY.size()) + " lines " +
           std::to_string(h.gridWidth) + "x" + std::to_string(h.gridHeight) + ", beat " + std::to_string(h.tempoBeat);
}

std::vector<Ui::ControlHandle> editsOf(Ui::DialogHandle d)
{
    std::vector<Ui::ControlHandle> edits;
    for (Ui::ControlHandle c : Ui::dialogControls(d))
        if (Ui::controlType(c) == Ui::ControlType::Edit)
            edits.push_back(c);
    return edits;
}

// Pastes a text over a field's own.
void paste(Ui::ControlHandle field, const std::wstring& text)
{
    Drive::replaceText(field, L"");
    if (text.empty())
        return;
    Ui::setClipboardText(text);
    Drive::key(field, 'V', Platform::Ui::TestInput::Control);
}

void submit(Ui::DialogHandle d)
{
    if (Ui::ControlHandle ok = Ui::findControl(d, Dialog::IdSubmit))
        Drive::click(ok);
    else
        Drive::keyToDialog(d, Key::Return);
}

struct BoundsRoundTrip : EditTest::EditFixture {
    ~BoundsRoundTrip() override { Ui::setDialogDriver(nullptr); }

    std::mt19937 random;
    int refused = 0, cancelled = 0;
    std::vector<std::string> faults;

    bool past() { return random() % 2 == 0; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // A name of the given length from letters, kana and a character outside
    // the basic plane.
    std::wstring name(size_t length)
    {
        static const std::wstring letters = L"abcXYZ 名前シーン\U0001F600";
        std::wstring text;
        for (size_t i = 0; i < length; ++i)
            text += letters[random() % letters.size()];
        if (!text.empty() && text.front() == L' ')
            text.front() = L'n';
        return text;
    }

    std::wstring lines(int count)
    {
        std::wstring text;
        for (int i = 0; i < count; ++i)
            text += (i ? L"," : L"") + std::to_wstring(pick(-4000, 4000));
        return text;
    }

    // Works the next dialog: each field gets its text; a field past its
    // bound must keep the dialog open with the hint, then the dialog is
    // cancelled or the field gets its in-bound text and the dialog closes.
    struct Field {
        size_t edit;          // among the dialog's edit fields
        std::wstring text;    // what is typed
        std::wstring hint;    // the word expected, empty: the text is taken
        std::wstring instead; // typed after the hint
    };
    void drive(const std::vector<Field>& fields, bool& cancel)
    {
        Ui::setDialogDriver([this, fields, &cancel](Ui::DialogHandle d) {
            const std::vector<Ui::ControlHandle> edits = editsOf(d);
            for (const Field& f : fields)
                paste(edits.at(f.edit), f.text);
            for (const Field& f : fields) {
                if (f.hint.empty())
                    continue;
                submit(d);
                if (!Ui::dialogOpen(d)) {
                    faults.push_back("taken past its bound: " + System::wideToUtf8(f.hint));
                    return;
                }
                const std::wstring told = DialogTest::DialogFixture::hint();
                Dialog::DialogItem::hideHint();
                if (told.rfind(f.hint, 0) != 0)
                    faults.push_back("the hint " + System::wideToUtf8(told) + " for " + System::wideToUtf8(f.hint));
                ++refused;
                if (cancel) {
                    ++cancelled;
                    Drive::keyToDialog(d, Key::Escape);
                    return;
                }
                paste(edits.at(f.edit), f.instead);
            }
            submit(d);
            if (Ui::dialogOpen(d)) {
                std::string sizes;
                for (const Field& f : fields)
                    sizes += " " + std::to_string(Ui::controlText(edits.at(f.edit)).size()) + "/" +
                             std::to_string(f.text.size());
                faults.push_back("refused within its bounds: " + System::wideToUtf8(DialogTest::DialogFixture::hint()) +
                                 sizes);
                Drive::keyToDialog(d, Key::Escape);
                cancel = true;
            }
        });
    }

    static constexpr unsigned Seeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    static constexpr int EditsEach = 14;

    // Back to one fresh scene, then EditsEach random edits of the seed typed
    // into the dialogs; what each scene must hold, by its id, into expected.
    void runEdits(unsigned seed, std::map<int, Held>& expected)
    {
        random.seed(seed);
        refused = cancelled = 0;
        faults.clear();
        const std::wstring longName = L"名前が長すぎます", manyLines = L"グリッドの線が多すぎます";
        const std::wstring badAudio = L"値が不正です (1 - " + std::to_wstring(Bounds::AudioRateMax) + L")";
        const std::wstring badSide = L"値が不正です (32 - " + std::to_wstring(Bounds::SceneSideMax) + L")";
        const std::wstring badGrid = L"値が不正です (" + std::to_wstring(Bounds::GridSizeMin) + L" - " +
                                     std::to_wstring(Bounds::GridSizeMax) + L")";
        const std::wstring badBeat = L"値が不正です (" + std::to_wstring(Bounds::TempoBeatMin) + L" - " +
                                     std::to_wstring(Bounds::TempoBeatMax) + L")";
        edit().clearProject();
        expected = {{0, heldOf(scene())}};
        for (int step = 0; step < EditsEach; ++step) {
            Held& held = expected[scene().id];
            bool cancel = random() % 3 == 0;
            const int kind = pick(0, 4);
            switch (kind) {
            case 0: { // the scene's name, pasted
                const bool over = past();
                const std::wstring typed = name(Bounds::NameLength + (over ? 1 : 0));
                const std::wstring instead = name(pick(1, Bounds::NameLength));
                drive({{0, typed, over ? longName : L"", instead}}, cancel);
                edit().renameScene(scene().id);
                if (!(over && cancel))
                    held.name = over ? instead : typed;
                break;
            }
            case 1: { // the scene's settings: side and sound rate
                const bool wide = past(), loud = past();
                const int width = wide ? Bounds::SceneSideMax + 1 : Bounds::SceneSideMax;
                const int rate = loud ? (random() % 2 ? Bounds::AudioRateMax + 1 : Bounds::AudioRateMax * 5 / 4)
                                      : Bounds::AudioRateMax;
                const int widthInstead = pick(32, Bounds::SceneSideMax), rateInstead = pick(1, Bounds::AudioRateMax);
                drive({{1, std::to_wstring(width), wide ? badSide : L"", std::to_wstring(widthInstead)},
                       {4, std::to_wstring(rate), loud ? badAudio : L"", std::to_wstring(rateInstead)}},
                      cancel);
                edit().settingScene(scene().id);
                if (!((wide || loud) && cancel)) {
                    held.width = wide ? widthInstead : width;
                    held.audioRate = loud ? rateInstead : rate;
                }
                break;
            }
            case 2: { // the grid: its lines and its cell
                const bool many = past(), big = past();
                const int count = Bounds::GridLines + (many ? 1 : 0);
                const std::wstring x = lines(count), y = lines(pick(0, 4)), xInstead = lines(pick(0, Bounds::GridLines));
                const int cell = random() % 2 ? Bounds::GridSizeMax + (big ? 1 : 0) : Bounds::GridSizeMin - (big ? 1 : 0);
                const int cellInstead = pick(Bounds::GridSizeMin, Bounds::GridSizeMax);
                drive({{0, std::to_wstring(cell), big ? badGrid : L"", std::to_wstring(cellInstead)},
                       {2, x, many ? manyLines : L"", xInstead},
                       {3, y, L"", L""}},
                      cancel);
                Dialog::GridDialog().show();
                if (!((many || big) && cancel)) {
                    Edit::stringToIntList(held.gridX, many ? xInstead : x);
                    Edit::stringToIntList(held.gridY, y);
                    held.gridWidth = big ? cellInstead : cell;
                }
                break;
            }
            case 3: { // the tempo's beats
                const bool over = past();
                const int beat = random() % 2 ? Bounds::TempoBeatMax + (over ? 1 : 0)
                                              : Bounds::TempoBeatMin - (over ? 1 : 0);
                const int instead = pick(Bounds::TempoBeatMin, Bounds::TempoBeatMax);
                drive({{1, std::to_wstring(beat), over ? badBeat : L"", std::to_wstring(instead)}}, cancel);
                Dialog::GridTempDialog().show();
                if (!(over && cancel))
                    held.tempoBeat = over ? instead : beat;
                break;
            }
            case 4: { // a new scene, named at the bound or past it
                const bool over = past();
                const std::wstring typed = name(Bounds::NameLength + (over ? 1 : 0));
                const std::wstring instead = name(pick(1, 40));
                drive({{0, typed, over ? longName : L"", instead}}, cancel);
                const int before = scene().id;
                edit().newScene();
                if (over && cancel) {
                    EXPECT_EQ(scene().id, before);
                } else if (scene().id != before) {
                    expected[scene().id] = heldOf(scene());
                    EXPECT_EQ(scene().name, over ? instead : typed);
                } else {
                    faults.push_back("no scene made");
                }
                break;
            }
            }
            Ui::setDialogDriver(nullptr);
            for (const std::string& fault : faults)
                ADD_FAILURE() << fault;
            faults.clear();
            ASSERT_EQ(heldOf(scene()), expected[scene().id]) << "step " << step << " edit " << kind << ": "
                                                             << shown(heldOf(scene()))
                                                             << " against " << shown(expected[scene().id]);
        }
    }
};

} // namespace

TEST_F(BoundsRoundTrip, RandomEditsAtEveryBoundSaveAndReadBackTheSame)
{
    int totalEdits = 0;
    for (unsigned seed : Seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::map<int, Held> expected;
        runEdits(seed, expected);
        if (HasFatalFailure())
            return;
        totalEdits += EditsEach;
        // Saved, and the text kept for a fault: each read back the same, nothing named.
        const std::string file = TestKit::tempDir() + "/bounds.vmp2";
        ASSERT_TRUE(edit().saveProject(System::utf8ToWide(file), false));
        std::string kept;
        edit().project.saveProjectText(kept, [](int) { return nullptr; });
        size_t readBack = 0;
        for (const std::string& text : {TestKit::readFile(file), kept}) {
            Edit::Project again;
            EXPECT_EQ(again.loadProjectText(text, L"again.vmp2"), 0);
            for (const std::wstring& line : again.readLossLines())
                ADD_FAILURE() << System::wideToUtf8(line);
            ASSERT_EQ(again.scenes.size(), expected.size());
            for (const auto& [id, held] : expected) {
                ASSERT_TRUE(again.scenes.count(id));
                EXPECT_EQ(heldOf(*again.scenes.at(id)), held) << "scene " << id << ": "
                                                              << shown(heldOf(*again.scenes.at(id))) << " against "
                                                              << shown(held);
            }
            readBack = again.scenes.size();
        }
        // And opened as a user opens it.
        ASSERT_TRUE(edit().loadProject(System::utf8ToWide(file), false, true));
        EXPECT_EQ(edit().project.readLossCount, 0u);
        for (const auto& [id, held] : expected)
            EXPECT_EQ(heldOf(*edit().project.getScene(id)), held) << "scene " << id;
        // The grid the dialog stored as the new-project default makes a scene the file takes.
        const Edit::Scene fresh(999, 999);
        EXPECT_LE(fresh.gridX.size(), size_t(Bounds::GridLines));
        EXPECT_EQ(Setting::SettingService::Get()->gridX, Edit::intListToString(fresh.gridX));
        std::printf("seed %u: %d edits, %d values past a bound refused (%d dialogs cancelled), %zu scenes read back\n",
                    seed, EditsEach, refused, cancelled, readBack);
    }
    std::printf("%zu sequences, %d edits\n", std::size(Seeds), totalEdits);
}

namespace {
// A project's text without the line of the file it was saved as (a backup's
// names the project it was made from; opened, it has none).
std::string withoutItsFile(std::string text)
{
    const size_t at = text.find("\r\nfile=");
    if (at != std::string::npos)
        text.erase(at, text.find("\r\n", at + 2) - at);
    return text;
}
} // namespace

// The same sequences through the roads that keep unsaved work: the text kept
// ready for an end, written as the fault road writes it and left as the file
// a killed run leaves, which the next start makes a backup of; and the
// automatic backup. Each backup opened as the program opens it (the File
// menu's backups, the next start's "Yes") holds what the editor made, names
// nothing, and writes the same text a save of the editor's project writes.
TEST_F(BoundsRoundTrip, RandomEditsReadBackTheSameFromTheKeptTextAndFromABackup)
{
    System::ServiceStack services;
    Edit::ReadyBackup& ready = *services.acquire<Edit::ReadyBackup>();
    const std::string backups = System::toLocalPath(System::FileName::expand(L"%Backup%"));
    const std::string ownText = backups + "/.ready-" + Platform::Os::RunRecord::identity();
    // Where a run killed with this text left it.
    const std::string deadText = backups + "/.ready-" + std::string(32, 'd');
    answerBoxes(true);
    int totalEdits = 0;
    for (unsigned seed : Seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::map<int, Held> expected;
        runEdits(seed, expected);
        if (HasFatalFailure())
            return;
        totalEdits += EditsEach;
        ASSERT_TRUE(undo().modified);
        ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return ready.current(); }, 10000));
        const std::string made = withoutItsFile(projectText());

        // The fault road's backup.
        char written[4400] = "";
        ASSERT_TRUE(Platform::Os::writeReadyBackup(written, sizeof written));
        const std::string faultBackup = written;
        ASSERT_TRUE(faultBackup.starts_with(backups + "/ExceptionBackup_")) << faultBackup;
        // The text's file of a killed run, made a backup by the next start.
        ASSERT_TRUE(Platform::Os::pathExists(ownText));
        TestKit::writeFile(deadText, TestKit::readFile(ownText));
        const std::string recovered = Platform::Os::recoverReadyText(deadText, "", backups);
        ASSERT_TRUE(recovered.starts_with(backups + "/ExceptionBackup_")) << recovered;
        ASSERT_FALSE(Platform::Os::pathExists(deadText));
        // The automatic backup of the timer's tick.
        edit().backupHistory.autoBackupProject();
        ASSERT_FALSE(edit().backupHistory.files.empty());
        const std::string automatic = System::toLocalPath(edit().backupHistory.files.front());
        ASSERT_NE(automatic.find("/AutoBackup_"), std::string::npos) << automatic;

        const std::string file = TestKit::tempDir() + "/kept.vmp2";
        ASSERT_TRUE(edit().saveProject(System::utf8ToWide(file), false));
        const struct {
            const char* road;
            std::string backup;
            std::string asProject;
        } roads[] = {
            {"the fault road's backup", faultBackup, ""},
            {"the automatic backup", automatic, ""},
            {"a killed run's text, opened at the next start as its project", recovered, file},
        };
        for (const auto& r : roads) {
            SCOPED_TRACE(r.road);
            boxes.clear();
            ASSERT_TRUE(Menu::FileMenu::openBackup(System::utf8ToWide(r.backup), System::utf8ToWide(r.asProject),
                                                   !r.asProject.empty()));
            EXPECT_EQ(edit().project.readLossCount, 0u);
            for (const std::wstring& box : boxes)
                ADD_FAILURE() << "a box: " << System::wideToUtf8(box);
            ASSERT_EQ(edit().project.scenes.size(), expected.size());
            for (const auto& [id, held] : expected) {
                ASSERT_TRUE(edit().project.scenes.count(id));
                EXPECT_EQ(heldOf(*edit().project.scenes.at(id)), held)
                    << "scene " << id << ": " << shown(heldOf(*edit().project.scenes.at(id))) << " against "
                    << shown(held);
            }
            EXPECT_EQ(withoutItsFile(projectText()), made);
        }
        std::printf("seed %u: %d edits, %d values past a bound refused, %zu scenes read back from %zu roads\n", seed,
                    EditsEach, refused, expected.size(), std::size(roads));
    }
    std::printf("%zu sequences, %d edits\n", std::size(Seeds), totalEdits);
}

// A new-project grid past the bound in velmora2.ini (written by hand or an
// older build) makes scenes whose file reads back whole.
TEST_F(BoundsRoundTrip, ANewProjectGridPastTheBoundIsCutToIt)
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    std::wstring many;
    for (int i = 0; i < 300; ++i)
        many += (i ? L"," : L"") + std::to_wstring(i);
    settings->gridX = many;
    settings->projectAudioRate = 960000;
    const Edit::Scene fresh(1, 1);
    EXPECT_EQ(fresh.gridX.size(), size_t(Bounds::GridLines));
    EXPECT_EQ(fresh.gridX.back(), Bounds::GridLines - 1);
    EXPECT_EQ(fresh.audioRate, Bounds::AudioRateMax);
}

// The values a user typed that a project file could not hold: a pasted name
// of 1,100 characters, a grid of 300 lines, a sound rate of 960000. Each is
// refused where it was typed with its word, and the scene keeps what it held.
TEST_F(BoundsRoundTrip, TheDialogsRefuseWhatTheFileCouldNotHold)
{
    std::wstring lines300;
    for (int i = 0; i < 300; ++i)
        lines300 += (i ? L"," : L"") + std::to_wstring(i);
    const Held before = heldOf(scene());
    const struct {
        const char* what;
        size_t field;
        std::wstring typed, hint;
        std::function<void()> open;
    } cases[] = {
        {"a pasted name", 0, std::wstring(1100, L'名'), L"名前が長すぎます", [&] { edit().renameScene(0); }},
        {"the scene's name", 0, std::wstring(1100, L'a'), L"名前が長すぎます", [&] { edit().settingScene(0); }},
        {"grid lines", 2, lines300, L"グリッドの線が多すぎます", [] { Dialog::GridDialog().show(); }},
        {"the sound rate", 4, L"960000", L"値が不正です (1 - 768000)", [&] { edit().settingScene(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool open = false;
        std::wstring told;
        Ui::setDialogDriver([&](Ui::DialogHandle d) {
            paste(editsOf(d).at(c.field), c.typed);
            submit(d);
            open = Ui::dialogOpen(d);
            told = DialogTest::DialogFixture::hint();
            Dialog::DialogItem::hideHint();
            Drive::keyToDialog(d, Key::Escape);
        });
        c.open();
        Ui::setDialogDriver(nullptr);
        EXPECT_TRUE(open);
        EXPECT_EQ(told, c.hint);
        EXPECT_EQ(heldOf(scene()), before) << shown(heldOf(scene()));
    }
    const std::string saved = projectText();
    Edit::Project again;
    EXPECT_EQ(again.loadProjectText(saved, L"again.vmp2"), 0);
}
