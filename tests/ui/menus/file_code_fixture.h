#pragma once
// The fixture of the tests of code that comes with a file: the program's
// services on the offscreen platform, the real question dialog answered by
// keys while a frame renders behind it, and a marker file that the file's
// code appends to whenever it runs.
#include "core/file_name.h"
#include "core/module_trust_list.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_simple.h"
#include "effect/kept_effect.h"
#include "media/render_buffer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/model/object.h"
#include "render/render_ticket.h"
#include "render/render_video_worker.h"
#include "tests/support/lua_texts.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "tests/ui/shown_item_control.h"
#include "ui/editor/panes/scene_list_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/trust_dialogs.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/subwindows/text_window.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/base_menu.h"

#include <algorithm>
#include <filesystem>
#include <functional>


namespace FileCodeTest {

using namespace MenuBarTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;
namespace fs = std::filesystem;


// A project of one scene (320 x 240, 30/1) whose text object on layer 0
// over frames 0-59 holds the text.
inline std::string projectText(const std::string& text)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=240\r\n"
           "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
           "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\nテキスト=" +
           text + "\r\n[0.1]\r\neffect.name=標準描画\r\n";
}

// What the question showed and what the file's code had done meanwhile.
struct Asked {
    std::wstring file;            // the framed name
    bool renderedFrame = false;   // a frame was drawn while it stood
    bool markerWhileAsked = true; // the marker existed then
};

class FileCode : public MenuBarFixture {
protected:
    void SetUp() override
    {
        MenuBarFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The question the program installs at start.
        Plugin::ModuleTrustList::filePrompt = [](const std::wstring& path) {
            return Dialog::ConfirmTrustFile().show(path);
        };
        dir = TestKit::tempDir() + "/file_code";
        fs::remove_all(dir);
        fs::create_directories(dir);
        marker = dir + "/marker.txt";
        allowedProject = write("allowed.vmp2", projectText("<?=1+1?>"));
        Ui::setDialogDriver([this](Ui::DialogHandle d) { driveDialog(d); });
    }
    void TearDown() override
    {
        Ui::setDialogDriver(nullptr);
        Plugin::ModuleTrustList::filePrompt = nullptr;
        MenuBarFixture::TearDown();
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        TestKit::writeFile(path, text);
        return path;
    }
    std::wstring wide(const std::string& path) { return System::utf8ToWide(path); }
    bool markerExists() const { return fs::exists(marker); }

    // Draws the current scene's cursor frame and waits for it.
    bool renderFrame()
    {
        auto ticket = render->videoWorker.requestRenderingFrame(Render::RenderTaskType::Single,
                                                                scene().cursorFrame,
                                                                [](int, Media::RenderBuffer&, Anchor::AnchorList&) {});
        return ticket->wait();
    }
    // Draws the cursor frame as the preview does (its slow objects' pictures kept) and waits for it.
    bool renderPreviewFrame()
    {
        Render::RenderVideoWorker::ImageRequest request;
        request.format = Media::Format::B8G8R8A8Unorm;
        auto ticket = render->videoWorker.requestFrameImage(Render::RenderTaskType::Preview, scene().cursorFrame,
                                                            request);
        return ticket->wait() && ticket->image() != nullptr;
    }

    void driveDialog(Ui::DialogHandle d)
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            Input::wait(100); // the box lists its folder first
            Drive::acceptFile(d, wide(openPath));
            return;
        }
        if (otherDialog && name != "ConfirmTrustFile") {
            otherDialog(name, d);
            return;
        }
        ASSERT_EQ(name, "ConfirmTrustFile");
        Asked seen;
        for (Ui::ControlHandle c : Ui::dialogControls(d))
            if (Ui::controlType(c) == Ui::ControlType::Static && Ui::controlText(c).starts_with(L"/"))
                seen.file = Ui::controlText(c);
        if (seen.file != wide(allowedProject)) {
            // The question stands: the preview has drawn and a frame is drawn now.
            seen.renderedFrame = previewBehind ? renderPreviewFrame() : renderFrame();
            seen.markerWhileAsked = markerExists();
            asked.push_back(seen);
        }
        // Enter presses the focused button: "実行しない" first, the other one after Tab.
        if (seen.file == wide(allowedProject) || answerYes ||
            std::find(yesTo.begin(), yesTo.end(), seen.file) != yesTo.end()) {
            Drive::tab(d);
            Drive::keyToDialog(d, Ui::Key::Return);
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // Opens the harmless project and allows its code, as a user who worked on it.
    void openAllowedProject()
    {
        ASSERT_TRUE(edit->loadProject(wide(allowedProject), false, true));
        undo->modified = false;
    }

    // A file dropped where a person drops it: on the timeline at the cursor on
    // layer 1, in the middle of the preview, or on the text window (shown,
    // following the focused object).
    void dropOnTimeline(const std::string& path)
    {
        timeline->updateView(-1);
        const Window::Rect& r = timeline->objectView->rect;
        const int row = timeline->view.metrics.layerHeight;
        const int x = r.x + int(timeline->view.pixelOf(scene().cursorFrame)) + 2;
        const int y = r.y + (1 - scene().displayLayer) * row + row / 2;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, x, y));
    }
    void dropOnPreview(const std::string& path)
    {
        const Window::Rect& r = preview->picture.video.rect;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, r.x + r.width / 2, r.y + r.height / 2));
    }
    Component::EffectTextSettingComponent& showTextWindow()
    {
        Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        texts.left = 0.0f, texts.right = 1.0f, texts.top = 0.0f, texts.bottom = 0.4f;
        texts.area = Window::WindowClient::AreaCenter;
        texts.setVisible(true);
        window->updateWindowLayout();
        return texts;
    }
    void dropOnTextWindow(const std::string& path)
    {
        edit->setFocusObject(scene().getLayer(0).objects.front());
        Input::wait();
        const Component::EffectTextSettingComponent& texts = *Component::SettingWindows::Get()->text;
        ASSERT_TRUE(texts.control.hasTarget());
        const Window::Rect& r = texts.control.rect;
        ASSERT_TRUE(Input::dropFiles({wide(path)}, r.x + 20, r.y + 10));
    }

    // The marker once the preview drew again after a "yes" (at most 10 s).
    bool markerWritten()
    {
        return Ui::processMessagesUntil([&] { return markerExists(); }, 10000);
    }

    std::string dir, marker, allowedProject, openPath;
    std::vector<Asked> asked;
    bool answerYes = false;
    std::vector<std::wstring> yesTo; // files the question is answered "yes" about
    // Drives a dialog other than the question and the file box.
    std::function<void(const std::string& name, Ui::DialogHandle d)> otherDialog;
    bool previewBehind = false; // the frame drawn behind the question is a preview frame
};


} // namespace FileCodeTest
