#pragma once
// The preview pane: the current scene at the cursor frame with the effects'
// handles over it, playback frames while the scene plays, the audio level,
// the player bar, its menu and files dropped on it. It asks the render
// service for the frame and the sound of the cursor; the render threads hand
// both over under locks and post a notification, on which the main thread
// shows them. Main thread only, except the render callbacks.
#include "core/config.h"
#include "core/render_task_type.h"
#include "core/service.h"
#include "core/timer.h"
#include "platform/os/waits.h"
#include "ui/editor/preview/level_meter_control.h"
#include "ui/editor/preview/player_navigate_control.h"
#include "ui/editor/preview/preview_control.h"
#include "ui/window/window_client.h"

#include <functional>
#include <memory>

namespace Media { class ImageBuffer; }
namespace Render {
class FrameTicket;
class AudioTicket;
class RenderService;
} // namespace Render

namespace Component {

class PreviewEditComponent : public System::Singleton<PreviewEditComponent>, public Window::WindowClientRenderTarget {
public:
    PreviewEditComponent();
    ~PreviewEditComponent() override;

    // Asks for the picture and the level of a frame (nothing while playing or
    // hidden) once the main thread is back in its loop: the requests of one
    // turn (a project cleared then loaded, the start's listeners, an edit
    // that also moves the cursor) ask for one frame, the last one wanted.
    void requestFrame(int frame);
    void requestCursorFrame();
    // A frame is asked for and has not come (nor failed) yet.
    bool frameInFlight() const;
    int getFitZoom();
    void showFrame(Render::RenderTaskType type);
    // The preview level, when the meter shows it.
    void showAudioLevel();
    // Tells the player the size the picture area shows the frame at, once
    // the picture is laid out: it makes its pictures at that size when it
    // is a reduction. A start it made ahead at another size is made again.
    void updatePlayerArea();

    void procMouseWheel(int x, int y, int delta) override;
    void procContextMenu(int x, int y) override;
    bool procDragOver(int x, int y, Window::DropInfo& info) override;
    bool procDrop(int x, int y, Window::DropInfo& info) override;
    void procPaint() override;
    void procMove() override;

    void setVisibleLevelMeter(bool visible);
    // Copies the rendered cursor frame to the clipboard (with transparency or opaque).
    void copyImageToClipboard(bool alpha);
    // The first layer, from the top visible one down, on which nothing covers the frame.
    static int findDropLayer(int frame);

    System::Config::Section settings{"Window.preview"};
    int displayZoom = 0;

private:
    System::Config::Int displayZoomParameter{settings, "DisplayZoom", &displayZoom, 0};
    System::Config::SectionSaver settingsSaver{&settings};

public:
    // What the render threads hand over, under the mutex.
    Platform::Os::Mutex frameMutex{"the preview's picture handed over by a render thread (PreviewEditComponent::frameMutex)"};
    std::shared_ptr<const Media::ImageBuffer> pendingImage;
    std::shared_ptr<Anchor::AnchorList> pendingAnchors;
    bool newAnchors = false;
    int pendingFrame = -1;
    int pendingRequest = 0; // which of the requests (below) the picture answers
    Platform::Os::Mutex levelMutex{"the preview's sound levels (PreviewEditComponent::levelMutex)"};
    int previewLevelFrame = 0;
    float previewLevel[8] = {-60, -60, -60, -60, -60, -60, -60, -60};
    std::shared_ptr<Render::FrameTicket> videoTicket;
    std::shared_ptr<Render::AudioTicket> audioTicket;
    int requests = 0; // frames asked of the renderer since the pane was built
    // Once the cursor frame shown has rested a moment, the player makes its
    // start from it ahead of play; any new request drops that start.
    System::Timer startTimer;
    // While a frame asked for has not come for a while, the picture says so
    // over the last frame shown, with the seconds waited: since the first
    // request that no frame answered yet (milliseconds, 0 when none waits).
    uint64_t waitingSince = 0;
    System::Timer drawingTimer;
    void updateDrawingNotice();
    // While playing, the picture says so when the player falls well behind
    // its clock (it drops pictures to keep time); the notice goes when it
    // keeps up again or stops.
    System::Timer lagTimer;
    bool lagNoticeShown = false;
    void updateLagNotice();

    Render::RenderService* renderService;
    int playerControlHeight = 32;
    int levelMeterWidth = 24;
    Window::ControlContainer container;
    PreviewControl picture;
    LevelMeterControl levelMeter;
    PlayerNavigateControl playerBar;

private:
    // The renderer is asked for the frame now.
    void askFrame(int frame);
    // The frame the next ask is for, once the posted ask runs (-1: none posted).
    int wantedFrame = -1;
    // Tasks posted to the main thread find the pane gone through it.
    std::shared_ptr<char> alive = std::make_shared<char>();
    // The pane's listeners go with it: a notification posted before it went
    // (a frame, a sound block) finds no listener of it afterwards.
    Event::Subscriptions listeners;
};

} // namespace Component
