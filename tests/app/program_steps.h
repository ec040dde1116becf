#pragma once
// What the whole-program tests share: the program run from its entry, steps
// run on the main loop once it started, the closing after them, and points of
// the timeline.
#include "app/entry.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "render/render_video_worker.h"
#include "core/render_task_type.h"
#include "tests/app/layer_point.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ProgramTest {

// A fresh home and data folder (the main window at 0, 0, 1500 x 940, then the
// settings given), the desktop's locale and language, the display's own
// platform and the software GPU; the screenshot folders made under the
// temporary folder and the artefacts. False when a folder cannot be made.
inline bool freshDesktop(const char* locale, const char* language, std::initializer_list<const char*> shotFolders,
                         const std::string& settings = "")
{
    const std::string dir = TestKit::tempDir();
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("LANG", locale, 1);
    ::setenv("LANGUAGE", language, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestKit::useSoftwareGpu();
    std::string folders = "'" + dir + "/velmora2'";
    for (const char* folder : shotFolders)
        folders += " '" + dir + folder + "' '" + TestKit::artefactDir() + folder + "'";
    if (TestKit::runCommand("mkdir -p " + folders) != 0)
        return false;
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1500\r\nh=940\r\n" + settings);
    return true;
}

// A fresh home for an offscreen run: the data folder made, the settings given
// (ini text), the software GPU. False when the folder cannot be made.
inline bool freshHome(const std::string& dir, const std::string& settings)
{
    ::setenv("HOME", dir.c_str(), 1);
    TestKit::useSoftwareGpu();
    if (TestKit::runCommand("mkdir -p '" + dir + "/velmora2'") != 0)
        return false;
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", settings);
    return true;
}

// Fills the new project's dialog as a person types: its last four rows
// (width, height, frame rate, sampling rate; a name row may come first).
// False when the dialog has no such rows.
inline bool fillSceneDialog(Platform::Ui::DialogHandle d, int width, int height, int rate, int audioRate)
{
    std::vector<Platform::Ui::ControlHandle> edits;
    for (Platform::Ui::ControlHandle c : Platform::Ui::dialogControls(d))
        if (Platform::Ui::controlType(c) == Platform::Ui::ControlType::Edit)
            edits.push_back(c);
    if (edits.size() < 4)
        return false;
    const size_t n = edits.size();
    const int values[] = {width, height, rate, audioRate};
    for (size_t i = 0; i < 4; ++i)
        Platform::Ui::TestDialog::replaceText(edits[n - 4 + i], std::to_wstring(values[i]));
    return true;
}

// The new project's dialog filled (30 frames a second, 48 kHz) and submitted.
inline void submitScene(Platform::Ui::DialogHandle d, int width, int height)
{
    fillSceneDialog(d, width, height, 30, 48000);
    Platform::Ui::TestDialog::click(Platform::Ui::findControl(d, Dialog::IdSubmit));
}

// Every text a dialog shows: its title, its controls' texts, the entries of
// its lists and combo boxes, the heads and cells of its list views, and a
// file box's file list (sizes and dates as its toolkit formats them).
inline std::vector<std::wstring> dialogTexts(Platform::Ui::DialogHandle d)
{
    namespace Drive = Platform::Ui::TestDialog;
    std::vector<std::wstring> texts{Drive::title(d)};
    for (const Drive::FileBoxColumn& column : Drive::fileBoxColumns(d)) {
        texts.push_back(column.title);
        texts.insert(texts.end(), column.cells.begin(), column.cells.end());
    }
    for (Platform::Ui::ControlHandle c : Platform::Ui::dialogControls(d)) {
        texts.push_back(Platform::Ui::controlText(c));
        for (const std::wstring& choice : Drive::choiceTexts(c))
            texts.push_back(choice);
        const std::vector<std::wstring> heads = Drive::listHeads(c);
        for (size_t column = 0; column < heads.size(); ++column) {
            texts.push_back(heads[column]);
            for (const std::wstring& cell : Drive::listTexts(c, int(column)))
                texts.push_back(cell);
        }
    }
    return texts;
}

// Runs the item of the menu (or of one of its sub-menus) that shows the text
// the Menu table gives for the Japanese one, or whose text begins with it.
inline bool runMenuItem(const Window::BaseMenu& menu, const std::wstring& japanese, bool prefix = false)
{
    const std::wstring wanted = Translate::translate(Translate::Table::Menu, japanese);
    for (int i = 0; i < menu.itemCount(); ++i) {
        const Platform::Ui::MenuEntry entry = menu.item(i);
        const std::wstring text = entry.text.substr(0, entry.text.find(L'\t'));
        if (entry.subMenu) {
            if (runMenuItem(menu.subMenu(i), japanese, prefix))
                return true;
        } else if (text == wanted || (prefix && text.rfind(wanted, 0) == 0)) {
            return const_cast<Window::BaseMenu&>(menu).runItem(i);
        }
    }
    return false;
}

// Types a value past the range into the dialog's first field and presses
// Enter: the hint the field shows, empty when none showed.
inline std::wstring hintOfValuePastRange(Platform::Ui::DialogHandle d, const std::wstring& value = L"999999999")
{
    namespace Drive = Platform::Ui::TestDialog;
    for (Platform::Ui::ControlHandle c : Platform::Ui::dialogControls(d))
        if (Platform::Ui::controlType(c) == Platform::Ui::ControlType::Edit) {
            Drive::replaceText(c, value);
            Drive::key(c, Platform::Ui::Key::Return);
            break;
        }
    std::wstring hint;
    Platform::Ui::processMessagesUntil([&] { return Drive::tipShown(&hint); }, 3000);
    return hint;
}

namespace Detail {
// Looks for a popup menu while the click that may open one runs, every 50 ms.
struct MenuWatch : std::enable_shared_from_this<MenuWatch> {
    std::function<void()> look;
    bool done = false;
    bool opened = false;
    void poll()
    {
        namespace Input = Platform::Ui::TestInput;
        if (done)
            return;
        if (Input::menuOpen()) {
            Input::wait(200);
            if (look)
                look();
            Input::closePopups();
            opened = true;
            return;
        }
        Platform::Ui::postToMainThread([self = shared_from_this()] {
            Input::wait(50);
            self->poll();
        });
    }
};
} // namespace Detail

// Runs open (a click that returns once what it opened is closed): a popup
// menu that shows meanwhile is looked at, then closed. Whether one showed.
inline bool closingMenu(const std::function<void()>& open, const std::function<void()>& look)
{
    auto watch = std::make_shared<Detail::MenuWatch>();
    watch->look = look;
    Platform::Ui::postToMainThread([watch] { watch->poll(); });
    open();
    watch->done = true;
    return watch->opened;
}

// What the English tours do further in a dialog: the export box's settings
// button opens the writer's settings (the AVI and JPEG ones dialogs worked by
// the driver in turn, the PNG one a menu, which lookAtMenu sees before it is
// closed), and a frame-length dialog gets a value past its range. The hint
// that shows then, empty for the other dialogs.
inline std::wstring workFurther(Platform::Ui::DialogHandle d, const std::function<void()>& lookAtMenu = nullptr)
{
    const std::string name = Platform::Ui::dialogName(d);
    if (name == "SaveFileDialog") {
        if (Platform::Ui::ControlHandle settings = Platform::Ui::findControl(d, Platform::Ui::FileDialogStrip::ButtonId))
            closingMenu([settings] { Platform::Ui::TestDialog::click(settings); }, lookAtMenu);
    } else if (name == "FrameLengthDialog") {
        const std::wstring hint = hintOfValuePastRange(d);
        EXPECT_FALSE(hint.empty()) << "no hint for a value past the range";
        return hint;
    }
    return {};
}

// The same on the Japanese desktop.
inline bool freshJapaneseDesktop(std::initializer_list<const char*> shotFolders)
{
    return freshDesktop("ja_JP.UTF-8", "ja", shotFolders);
}

// Handles the program's events until the condition holds (at most ms).
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return Platform::Ui::processMessagesUntil(done, ms);
}

// The object on the layer at the frame of the current scene, once the
// project that holds it has opened; null when none came within 20 seconds.
inline std::shared_ptr<Edit::Object> openedObject(int layer, int frame)
{
    std::shared_ptr<Edit::Object> found;
    waitFor([&] {
        found = Edit::EditService::Get()->currentScene->findObject(layer, frame, 0);
        return found != nullptr;
    });
    return found;
}

// Runs the steps with the dialog driver installed, then closes the program
// whatever happened: `leaving` is set first, so that the box answerer discards
// the edits a failed step left.
inline void runThenClose(const std::function<void(Platform::Ui::DialogHandle)>& driver,
                         const std::function<void()>& steps, bool& leaving)
{
    Platform::Ui::setDialogDriver(driver);
    steps();
    leaving = true;
    Platform::Ui::setDialogDriver(nullptr);
    Platform::Ui::TestInput::closePopups();
    if (Window::WindowService* window = Window::WindowService::Get(); window && window->surface)
        window->surface->requestClose();
}

// The steps a test runs in the program once it started, given to
// App::setStartedHook: steps() with driveDialog() answering each dialog, then
// the close (runThenClose). `leaving` is the flag the test's box answerer
// reads; a test's steps hold what they see in the test's own record.
class ProgramSteps {
public:
    explicit ProgramSteps(bool& leaving) : leaving_(&leaving) {}
    virtual ~ProgramSteps() = default;
    void operator()()
    {
        runThenClose([this](Platform::Ui::DialogHandle d) { driveDialog(d); }, [this] { steps(); }, *leaving_);
    }

protected:
    ProgramSteps(const ProgramSteps&) = default;
    virtual void steps() = 0;
    virtual void driveDialog(Platform::Ui::DialogHandle d) = 0;
    static Edit::Scene& scene() { return *Edit::EditService::Get()->currentScene; }

private:
    bool* leaving_;
};

// Runs the program from its entry with the hook, its boxes answered by
// answer; the hook, the dialog driver and the answerers are cleared after.
// The status of the run.
inline int runProgram(std::function<void()> started, Platform::Ui::Answerer answer)
{
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::MessageBox, std::move(answer));
    App::setStartedHook(std::move(started));
    const int status = App::run();
    App::setStartedHook(nullptr);
    Platform::Ui::setDialogDriver(nullptr);
    Platform::Ui::clearAnswerers();
    return status;
}

// Each box answered with its default, and with OK once the test is leaving
// (the close then discards the edits a failed step left).
inline Platform::Ui::Answerer defaultAnswers(const bool& leaving)
{
    return [&leaving](Platform::Ui::ModalPoint& point) {
        return leaving ? int(Platform::Ui::BoxAnswer::Ok) : point.defaultAnswer;
    };
}

// The same where no box may come: each one fails the test until it is leaving.
inline Platform::Ui::Answerer noBoxes(const bool& leaving)
{
    return [&leaving](Platform::Ui::ModalPoint& point) {
        if (!leaving)
            ADD_FAILURE() << "a box came: " << System::wideToUtf8(point.text);
        return leaving ? int(Platform::Ui::BoxAnswer::Ok) : point.defaultAnswer;
    };
}

// The box before a project is opened over the one being edited.
inline const std::wstring DiscardQuestion = L"現在の編集データは破棄されますがよろしいですか？";

// The open dialog given the file, as a person picks it once the box shows.
inline void acceptFile(Platform::Ui::DialogHandle d, const std::string& path)
{
    Platform::Ui::TestInput::wait(100);
    Platform::Ui::TestDialog::acceptFile(d, System::utf8ToWide(path));
}

// The file a question about a file's code names (its text that is a path).
inline std::string fileAskedAbout(Platform::Ui::DialogHandle d)
{
    std::string named;
    for (Platform::Ui::ControlHandle c : Platform::Ui::dialogControls(d))
        if (Platform::Ui::controlText(c).starts_with(L"/"))
            named = System::wideToUtf8(Platform::Ui::controlText(c));
    return named;
}

// The File menu's "open a project" run (its dialog goes to the driver).
// Whether the menu had it.
inline bool openFromFileMenu()
{
    Window::WindowService& window = *Window::WindowService::Get();
    window.initMenuPopup();
    return runMenuItem(*window.menus[0], L"プロジェクトを開く");
}

// A right click at the screen point, and the enabled entry of the popup menu
// it opens with the text chosen (none when it has none); the main window is
// active again after. Whether the entry was there.
inline bool chooseInPopup(int x, int y, const std::wstring& entry)
{
    namespace Input = Platform::Ui::TestInput;
    bool found = false;
    Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
        for (int i = 0; i < menu.itemCount(); ++i) {
            const Platform::Ui::MenuEntry e = menu.item(i);
            if (!e.subMenu && !e.separator && e.text == entry && e.enabled) {
                found = true;
                return e.id;
            }
        }
        return 0;
    });
    Input::click(x, y, Input::Right);
    Input::wait();
    Window::PopupMenu::setChooser(nullptr);
    Input::activate();
    return found;
}

// Drags with the left button along a layer's row from one frame to another,
// as a person does: pressed, moved in `steps` even steps, released. Returns
// once the button is up (the program may not have taken the release yet).
inline void dragOnLayer(int layer, int from, int to, int steps = 4)
{
    namespace Input = Platform::Ui::TestInput;
    int x0, x1, y;
    layerPoint(layer, from, x0, y);
    layerPoint(layer, to, x1, y);
    Input::move(x0, y);
    Input::press(x0, y);
    for (int step = 1; step <= steps; ++step)
        Input::move(x0 + (x1 - x0) * step / steps, y, Input::None, Input::Left);
    Input::release(x1, y);
}

// Clicks the object on the layer at the frame (it becomes the focus object).
inline void clickObject(int layer, int frame = 20)
{
    int x = 0, y = 0;
    layerPoint(layer, frame, x, y);
    Platform::Ui::TestInput::click(x, y);
    Platform::Ui::TestInput::wait(100);
}

// Draws the frames of the current scene as an export does, one after another,
// each waited for.
inline void drawFrames(std::initializer_list<int> frames)
{
    for (int at : frames) {
        Render::RenderVideoWorker::ImageRequest request;
        Render::RenderService::Get()->videoWorker.requestFrameImage(Render::RenderTaskType::Single, at, request)->image();
    }
    Platform::Ui::TestInput::wait();
}

// Runs open (a click or key that opens a menu); once the menu shows (within
// about five seconds), look runs with it open and the menu is closed after
// it. Whether a menu opened.
inline bool withMenu(const std::function<void()>& open, const std::function<void()>& look)
{
    namespace Input = Platform::Ui::TestInput;
    bool opened = false;
    int tries = 0;
    std::function<void()> poll = [&] {
        if (Input::menuOpen()) {
            Input::wait(200);
            look();
            Input::closePopups();
            opened = true;
        } else if (++tries < 100) {
            Platform::Ui::postToMainThread([&] { Input::wait(50), poll(); });
        }
    };
    Platform::Ui::postToMainThread([&] { poll(); });
    open();
    Platform::Ui::processMessagesUntil([&] { return opened || tries >= 100; }, 15000);
    return opened;
}

// A right click at the screen point; once the menu it opens shows, the screen
// is kept as the artefact `shot` and the menu closed. The menu's items, empty
// when none opened.
inline std::vector<std::wstring> rightClickMenu(int x, int y, const std::string& shot)
{
    namespace Input = Platform::Ui::TestInput;
    std::vector<std::wstring> items;
    withMenu([x, y] { Input::click(x, y, Input::Right); }, [&] {
        Input::wait(100);
        items = Input::openMenuItems();
        XvfbTest::capture(shot);
    });
    return items;
}

} // namespace ProgramTest
