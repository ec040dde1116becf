/*
 * Asks the render service for the picture and sound levels at the cursor frame, shows what comes
 * back, and while the player runs shows the player's pictures instead. An edit, a cursor move or a
 * scene change goes through requestFrame, which posts one task to the main loop, and askFrame,
 * which cancels the older tickets and starts new ones. The finished callbacks leave their results
 * in the pending fields under a mutex and post a notice, and showFrame and showAudioLevel pick
 * them up for painting. Request numbers tell the picture asked for last from one that finished
 * late. Callbacks hold the pane's address, so the destructor has to cancel and wait for both
 * tickets.
 */
#include "ui/editor/preview/preview_edit_component.h"

#include "core/event_command.h"
#include "core/event_service.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/anchor_host.h"
#include "effect/effect_base.h"
#include "media/audio_buffer.h"
#include "media/image_bitmap.h"
#include "media/image_buffer.h"
#include "media/render_buffer.h"
#include "platform/draw/resources.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/preview_commands.h"
#include "project/edit/update_section.h"
#include "project/model/layer_object_list.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/menus/object_menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <utility>

namespace Component {

namespace {
constexpr const char* Place = "Component::PreviewEditComponent";
// How long the cursor frame rests shown before the player makes its start:
// moving the cursor or scrubbing never waits for such a frame.
constexpr unsigned StartRestMs = 250;
// A frame that has not come this long is said to be drawn still; the notice
// counts the seconds from then on.
constexpr uint64_t DrawingNoticeAfterMs = 700;
// The notice can only appear on one of these looks: with looks at 250, 500 and 750 ms, the 700 ms
// limit is first seen passed at 750, and the text then starts at 0 seconds.
constexpr unsigned DrawingLookMs = 250;
constexpr unsigned LagLookMs = 250;

// Null before the edit service exists or while it has no scene. The pointer is not owned, so
// callers fetch it anew and don't keep it past the call.
Edit::Scene* currentScene()
{
    Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene.get() : nullptr;
}

// The player is a member of the render service, so this pointer lasts just as long as the service;
// null without one.
Render::MoviePlayer* playerOf(Render::RenderService* render)
{
    return render ? &render->player : nullptr;
}

int styleLayout(const char* key, int fallback)
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->layout.get(key).toInt(fallback) : fallback;
}

// Lower case lets the drop code compare with plain literals: a name ending in VMP2 is matched as
// vmp2.
std::wstring lowerExtension(const std::wstring& path)
{
    std::wstring ext = System::FileName::getExtension(path.c_str());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return ext;
}
} // namespace

// The picture area gets displayZoom by reference, so a zoom chosen in its menu changes the pane's
// own value. Without a render service the meter and the player bar are built with a null player.
PreviewEditComponent::PreviewEditComponent()
    : WindowClientRenderTarget(L"プレビュー編集", "Window.preview", defaultPlacement(Tables::PanePreview)),
      renderService(Render::RenderService::Get()), playerControlHeight(styleLayout("PlayerControlHeight", 32)),
      levelMeterWidth(styleLayout("LevelMeterWidth", 24)), container(0, 0, priority, &clientRect, &clientRect),
      picture(container, displayZoom), levelMeter(container, playerOf(renderService)),
      playerBar(container, *this, playerOf(renderService))
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    acceptContextMenu = true;
    acceptWheel = true;
    acceptDrop = true;
    // Gives the children their places before an event or a paint can reach them.
    procMove();
    // Lets the drag code ask whether a frame is still on its way, so its moves keep step with the
    // frames. The function holds this pane, so the destructor takes it out again.
    Window::GesturePace::setFrameInFlight([this] { return frameInFlight(); });
    Event::EventService* events = Event::EventService::Get();
    if (!events)
        return;
    listeners.add(events->cursorFrameChanged, [this](int frame) { requestFrame(frame); });
    listeners.add(events->editChanged, [this](std::shared_ptr<Edit::Object>&) { requestCursorFrame(); });
    listeners.add(events->sceneChanged, [this](int) { requestCursorFrame(); });
    listeners.add(events->startup, [this] {
        playerBar.updatePosition();
        requestCursorFrame();
    });
    listeners.add(events->focusObjectChanged, [this](std::shared_ptr<Edit::Object>&) { requestCursorFrame(); });
    listeners.add(events->settingFrameChanged, [this](int) { requestCursorFrame(); });
    // A changed selection only alters how the handles are drawn, so the picture control repaints
    // over the frame it has and no new frame is asked for.
    listeners.add(events->selectionChanged, [this] { picture.video.procPaint(); });
    listeners.add(events->videoFrameRendered, [this](Render::RenderTaskType type, int) { showFrame(type); });
    // Only preview blocks are taken here. During playback showFrame reads the levels from the
    // player's meter queue, matched to the frame on screen.
    listeners.add(events->audioBlockRendered, [this](Render::RenderTaskType type, int) {
        if (type == Render::RenderTaskType::Preview)
            showAudioLevel();
    });
    listeners.add(events->playStateChanged, [this](bool playing) {
        if (playing) {
            // The player's frames take the picture over.
            waitingSince = 0;
            // The drawing notice belongs to a cursor frame. Stopping its timer with waitingSince
            // keeps it from appearing over the running playback.
            drawingTimer.clear();
            picture.setNotice({});
            // The notice was just emptied, so the flag must say so too; left true, updateLagNotice
            // would see no change and not show the text again.
            lagNoticeShown = false;
            lagTimer.set(LagLookMs, [this] { updateLagNotice(); });
            return;
        }
        // Once the player no longer plays, this stops the lag timer and takes the lag notice down
        // if it was up.
        updateLagNotice();
        levelMeter.reset();
        levelMeter.procPaint();
    });
}

// Cuts the ways back into the pane one after the other: events first, then the drag pacing, then
// the render callbacks.
PreviewEditComponent::~PreviewEditComponent()
{
    listeners.clear();
    Window::GesturePace::setFrameInFlight(nullptr);
    Window::GesturePace::forget(&picture.video);
    // The render side may still hold a request whose callback reaches this pane.
    // wait rule: the pane goes with its window on the main thread, outside any edit (the
    // ticket's wait names itself too: Render::RenderTicket::wait).
    for (const std::shared_ptr<Render::RenderTicket>& ticket :
         {std::static_pointer_cast<Render::RenderTicket>(videoTicket), std::static_pointer_cast<Render::RenderTicket>(audioTicket)})
        if (ticket) {
            // Cancelling alone is not enough, because a callback may already be running and
            // writing the pending fields. The wait keeps those fields and their mutexes alive
            // until it is through.
            ticket->cancel();
            ticket->wait();
        }
}

void PreviewEditComponent::requestCursorFrame()
{
    if (const Edit::Scene* scene = currentScene())
        requestFrame(scene->cursorFrame);
}

// A frame counts as in flight from the moment it is wanted, before its task has run, until its
// ticket is finished. Without the first half a drag would take the gap between the two for an idle
// renderer.
bool PreviewEditComponent::frameInFlight() const
{
    return wantedFrame >= 0 || (videoTicket && !videoTicket->finished());
}

// Only the last frame of a burst is drawn: calls for 10, 11 and 12 in one turn post one task, and
// that task asks for 12. A wantedFrame of -1 means no task is waiting.
void PreviewEditComponent::requestFrame(int frame)
{
    // What the player made ahead may no longer be what the frame shows.
    startTimer.clear();
    if (renderService)
        renderService->player.dropPrepared();
    // One ask per turn of the main loop, for the frame wanted last: a frame
    // nobody sees would hold the next edit behind it.
    const bool posted = wantedFrame >= 0;
    wantedFrame = frame;
    if (posted)
        return;
    // A posted task dropped unrun (the loop ends on an exception) lets the
    // next request post again.
    struct Ask {
        PreviewEditComponent* pane;
        std::weak_ptr<char> alive;
        bool ran = false;
        // Runs when the last holder of the task lets go. The weak pointer is tested first because
        // the pane may be gone by then; if it lives, -1 reopens the way for the next post.
        ~Ask()
        {
            if (!ran && !alive.expired())
                pane->wantedFrame = -1;
        }
    };
    auto ask = std::make_shared<Ask>();
    ask->pane = this;
    ask->alive = alive;
    const bool queued = Platform::Ui::postToMainThread([ask] {
        // Marked before askFrame, so that the destructor leaves alone a wantedFrame set by a later
        // request.
        ask->ran = true;
        if (!ask->alive.expired() && ask->pane->wantedFrame >= 0)
            ask->pane->askFrame(std::exchange(ask->pane->wantedFrame, -1));
    });
    // The flag is set here too, or the destructor would reset wantedFrame as if the task had been
    // lost.
    if (!queued) { // no main loop: asked at once
        ask->ran = true;
        askFrame(std::exchange(wantedFrame, -1));
    }
}

// Starts the render of one frame and its sound levels. A request made while the pane is hidden or
// something plays is dropped, not kept for later.
void PreviewEditComponent::askFrame(int frame)
{
    const Edit::Scene* scene = currentScene();
    if (!renderService || !scene || scene->playing || renderService->player.isPlaying() || !isVisible())
        return;
    // Counted only once the request is certain to be made. showFrame compares this number with the
    // one stored beside a picture to see whether it is the latest.
    const int asked = ++requests;
    // What the grid needs is read here, on the main thread, not by the render thread.
    const bool grid = renderService->videoWorker.gridXY != 0;
    const int w = scene->width, h = scene->height, gw = scene->gridWidth, gh = scene->gridHeight;
    const std::vector<int> gridX = scene->gridX, gridY = scene->gridY;
    // The older frame is given up before its ticket is replaced, so the renderer need not finish a
    // picture that is no longer wanted.
    if (videoTicket)
        videoTicket->cancel();
    // The wait is measured from the first request still unanswered. With requests at 1000 and 1400
    // ms and no picture between, the 700 ms run out at 1700, not at 2100.
    if (!waitingSince)
        waitingSince = Platform::Ui::tickCount();
    // A running timer is left alone: restarting it on each request would keep it from ever firing
    // while requests come faster than every 250 ms.
    if (!drawingTimer.isSet())
        drawingTimer.set(DrawingLookMs, [this] { updateDrawingNotice(); });
    Render::RenderVideoWorker::ImageRequest request;
    request.format = Media::Format::B8G8R8A8Unorm;
    videoTicket = renderService->videoWorker.requestFrameImage(Render::RenderTaskType::Preview, frame, request);
    // This callback may run on a render thread, so it works on its own copies of the scene's
    // values and touches the pane only through the fields under frameMutex.
    videoTicket->onFinished([this, asked, grid, w, h, gw, gh, gridX, gridY](Render::RenderTicket& done) {
        if (done.state() != Render::RenderTicket::State::Done)
            return;
        auto& ticket = static_cast<Render::FrameTicket&>(done);
        // The ticket's list is const, so its items are copied into a new list that can take the
        // grid's handles and then be handed to the picture control.
        auto anchors = std::make_shared<Anchor::AnchorList>();
        if (std::shared_ptr<const Anchor::AnchorList> given = ticket.anchors())
            anchors->items = given->items;
        if (grid)
            addGridAnchors(w, h, gw, gh, gridX, gridY, *anchors);
        {
            // Picture, handles, frame and request number change together under the lock, so
            // showFrame can't pair one frame's picture with another's handles. A result not yet
            // shown is simply replaced by the newer one.
            std::lock_guard<Platform::Os::Mutex> lock(frameMutex);
            pendingImage = ticket.image();
            pendingAnchors = std::move(anchors);
            newAnchors = true;
            pendingFrame = ticket.frame();
            pendingRequest = asked;
        }
        // Posted after the lock is released. The notice carries just the frame number; the picture
        // waits in the pending fields.
        Event::postEventCommand(Event::EventCommandType::NotifyVideoFrame, ticket.frame());
    });
    // With the meter reserved for playback, no sound is rendered for a resting cursor.
    if (renderService->player.levelMeterOnlyPlayback)
        return;
    if (audioTicket)
        audioTicket->cancel();
    audioTicket = renderService->audioWorker.requestRenderingAudio(
        Render::RenderTaskType::Preview, frame, [this](int rendered, Media::AudioBlockBuffer& block) {
            // The levels are worked out in a local array first, so levelMutex is held only for the
            // copy and the main thread hardly waits for it.
            float levels[8];
            computeLevels(block, levels);
            {
                std::lock_guard<Platform::Os::Mutex> lock(levelMutex);
                previewLevelFrame = 0;
                std::copy(levels, levels + 8, previewLevel);
            }
            Event::postEventCommand(Event::EventCommandType::NotifyAudioBlock, rendered);
        });
}

// The qualified name calls the free function; without it the member would hide that function, and
// the call would not match.
int PreviewEditComponent::getFitZoom()
{
    return Component::getFitZoom(picture.layout.rect.width, picture.layout.rect.height, picture.pictureWidth(),
                                 picture.pictureHeight());
}

// Runs on the main thread for a finished picture. A preview picture comes from the pending fields,
// a playback picture straight from the player; other types are ignored.
void PreviewEditComponent::showFrame(Render::RenderTaskType type)
{
    if (!isVisible())
        return;
    if (type == Render::RenderTaskType::Preview) {
        std::shared_ptr<const Media::ImageBuffer> image;
        std::shared_ptr<Anchor::AnchorList> anchors;
        int frame;
        int request;
        {
            // The picture is shared but the handles are moved out once. If two notices arrive for
            // one result, the second passes null handles, which leaves the ones on screen as they
            // are.
            std::lock_guard<Platform::Os::Mutex> lock(frameMutex);
            image = pendingImage;
            frame = pendingFrame;
            request = pendingRequest;
            if (newAnchors) {
                anchors = std::move(pendingAnchors);
                newAnchors = false;
            }
        }
        // A frame finished for an earlier request (the project before one
        // opened, the state before an edit), whose notice came after the
        // next request, is newer than the picture shown but not the frame
        // asked for: the drawing mark stays until that one is shown.
        if (request == requests) {
            // Zero also makes the next askFrame start a new wait instead of adding to this one.
            waitingSince = 0;
            drawingTimer.clear();
            picture.notice.clear(); // the new picture is painted without it
        }
        // The picture goes in first, because updatePlayerArea reads the rectangle and the frame
        // size that follow from it.
        picture.setImage(Media::createRenderTargetBitmap(std::move(image)), std::move(anchors));
        updatePlayerArea();
        // The frame replaced held a closed project's pictures.
        if (Cache::CacheService* caches = Cache::CacheService::Get())
            caches->frameShown();
        // A gesture's move that waited for this frame asks for the next one.
        Window::GesturePace::frameDone();
        // Setting the timer for each picture shown means the player prepares only after 250 ms of
        // rest. The frame number is kept to check then that the cursor has not moved on.
        startTimer.set(StartRestMs, [this, frame] {
            startTimer.clear();
            const Edit::Scene* scene = currentScene();
            // The player starts from the picture shown: the frame is not drawn again.
            if (renderService && scene && scene->cursorFrame == frame && isVisible() && videoTicket &&
                videoTicket->finished())
                renderService->player.prepareStart(videoTicket);
        });
        return;
    }
    if (type != Render::RenderTaskType::Playback || !renderService)
        return;
    Render::MoviePlayer& player = renderService->player;
    const Edit::Scene* scene = currentScene();
    if (!player.isPlaying() || !scene)
        return;
    // The player's picture is shared, not copied: nobody writes it any more.
    // It may be made smaller than the frame, at the area's size.
    const std::shared_ptr<const Media::ImageBuffer>& shown = player.shownPicture();
    // For a 1920x1080 scene and a 960x540 picture the scene's size is passed along, so zoom and
    // layout still count in whole-frame pixels. With equal sizes 0 is passed and the bitmap's own
    // size holds.
    const bool reduced = shown && (int(shown->width) != scene->width || int(shown->height) != scene->height);
    // The handle list is empty, not null: null would leave the cursor frame's handles standing
    // over the moving picture.
    picture.setImage(Media::createRenderTargetBitmap(shown), std::make_shared<Anchor::AnchorList>(),
                     reduced ? scene->width : 0, reduced ? scene->height : 0);
    updatePlayerArea();
    playerBar.updatePosition();
    {
        std::lock_guard<Platform::Os::Mutex> lock(player.meterMutex);
        // Takes every record that is due and keeps the last. With 10, 11, 12 and 14 queued at play
        // frame 12, the meter shows 12 and 14 stays; with none due, the previous record is shown
        // again.
        while (!player.meterQueue.empty() && player.meterQueue.front().frame <= scene->playFrame) {
            player.lastMeter = player.meterQueue.front();
            player.meterQueue.pop_front();
        }
        const Render::MeterRecord& m = player.lastMeter;
        const float values[8] = {m.left.level,  m.left.rms,  m.left.hold,  m.left.unused,
                                 m.right.level, m.right.rms, m.right.hold, m.right.unused};
        if (levelMeter.visible)
            std::copy(values, values + 8, levelMeter.values);
    }
    if (levelMeter.visible)
        levelMeter.procPaint();
}

void PreviewEditComponent::updateDrawingNotice()
{
    // Finished but not done covers a cancelled or failed ticket; one still running does not count
    // as failed.
    const bool failed = videoTicket && videoTicket->finished() && videoTicket->state() != Render::RenderTicket::State::Done;
    if (!waitingSince || !videoTicket || failed || !isVisible()) {
        // Nothing comes: a failed frame shows no picture of its own.
        waitingSince = 0;
        drawingTimer.clear();
        picture.setNotice({});
        // Nor does a frame the render side dropped. A gesture's move kept for
        // it lands now (unless a newer frame is asked already): the pointer
        // held still must not keep the object where it was until the release.
        if (failed && wantedFrame < 0)
            Window::GesturePace::frameDone();
        return;
    }
    // Whole seconds are shown, rounded down: 2300 ms reads as 2.
    const uint64_t waited = Platform::Ui::tickCount() - waitingSince;
    if (waited < DrawingNoticeAfterMs)
        return;
    picture.setNotice(Translate::fill(Translate::Table::Message, L"フレームを描画中... %d秒", int(waited / 1000)));
}

// Called by the timer during playback and once more when playback stops.
void PreviewEditComponent::updateLagNotice()
{
    const bool playing = renderService && renderService->player.isPlaying();
    if (!playing)
        lagTimer.clear();
    const bool behind = playing && isVisible() && renderService->player.fallingBehind();
    // The notice is touched only when the state changes, so looks with the same answer neither
    // repaint nor overwrite a text set elsewhere.
    if (behind == lagNoticeShown)
        return;
    lagNoticeShown = behind;
    picture.setNotice(behind ? Translate::translate(Translate::Table::Message, L"再生が追いつかずコマ落ちしています")
                             : std::wstring());
}

// Tells the player what size to make its pictures; 0 by 0 stands for the full frame. Needs a
// picture in place, since the size comes from its rectangle.
void PreviewEditComponent::updatePlayerArea()
{
    if (!renderService || !picture.picture)
        return;
    const PictureRect& r = picture.video.pictureRect;
    const int w = int(std::lround(r.right - r.left)), h = int(std::lround(r.bottom - r.top));
    // Reduced pictures only where the pane would reduce the frame smoothly.
    const bool reduce = picture.zoom < 100 && w > 0 && h > 0 && w < picture.pictureWidth() && h < picture.pictureHeight();
    Render::MoviePlayer& player = renderService->player;
    // A 1920x1080 frame shown at 50 percent gives 960x540. Fit mode has zoom 0 and so passes the
    // test below 100 too, but a fitted picture as large as the frame or larger fails the size test
    // and gives 0.
    const int width = reduce ? w : 0, height = reduce ? h : 0;
    if (width == player.areaWidth && height == player.areaHeight)
        return;
    player.areaWidth = width;
    player.areaHeight = height;
    // A start already prepared was made for the old size, so it is dropped and prepared again from
    // the same ticket.
    if (!player.isPlaying() && player.startPrepared()) {
        player.dropPrepared();
        player.prepareStart(videoTicket);
    }
}

// Copies the levels left by the audio callback into the meter. The playback-only setting is tested
// again here because it may have been switched on after the sound was asked for.
void PreviewEditComponent::showAudioLevel()
{
    if (!isVisible() || !renderService || renderService->player.levelMeterOnlyPlayback || !levelMeter.visible)
        return;
    {
        std::lock_guard<Platform::Os::Mutex> lock(levelMutex);
        levelMeter.frame = previewLevelFrame;
        std::copy(previewLevel, previewLevel + 8, levelMeter.values);
    }
    levelMeter.procPaint();
}

// Negative places count from the far edge, and sizes of 0 or below from the full size. In an
// 800x600 area with H 32 and W 24 the picture gets 776x568, the meter the 24 pixels on its right,
// and the bar the bottom 32.
void PreviewEditComponent::procMove()
{
    const int H = playerControlHeight, W = levelMeterWidth;
    playerBar.placeX = 0, playerBar.placeY = -H, playerBar.placeWidth = 0, playerBar.placeHeight = H;
    const bool meter = renderService && renderService->player.visibleLevelMeter;
    picture.placeX = 0, picture.placeY = 0, picture.placeWidth = meter ? -W : 0, picture.placeHeight = -H;
    if (meter) {
        levelMeter.placeX = -W, levelMeter.placeY = 0, levelMeter.placeWidth = W, levelMeter.placeHeight = -H;
        levelMeter.visible = true;
    } else {
        // A hidden meter is moved far outside the area, and visible stops the pane from painting
        // it.
        levelMeter.placeX = levelMeter.placeY = -65536, levelMeter.placeWidth = levelMeter.placeHeight = 1;
        levelMeter.visible = false;
    }
    container.updateLayout();
}

void PreviewEditComponent::procPaint()
{
    if (!isVisible() || clientRect.width <= 0 || clientRect.height <= 0 || !target)
        return;
    // One section spans the painting of all the children below.
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + clientRect.width,
                        clientRect.y + clientRect.height, true);
    picture.procPaint();
    // Done after the picture is painted, when its rectangle fits the pane's present size.
    updatePlayerArea();
    if (levelMeter.visible)
        levelMeter.procPaint();
    playerBar.procPaint();
}

void PreviewEditComponent::procMouseWheel(int, int, int delta)
{
    Edit::EditService* edit = Edit::EditService::Get();
    Edit::Scene* scene = currentScene();
    if (!edit || !scene)
        return;
    // One frame per wheel event whatever the size of delta, backwards when it is positive. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    scene->cursorFrame = std::clamp(scene->cursorFrame + (delta > 0 ? -1 : 1), 0, std::max(scene->lastFrame, 0));
    if (edit->eventService)
        edit->eventService->cursorFrameChanged(scene->cursorFrame);
}

void PreviewEditComponent::setVisibleLevelMeter(bool visible)
{
    System::Log::info("Edit::EditCommand::setVisibleLevelMeter", "set visible level meter enable=%d", visible ? 1 : 0);
    if (renderService)
        renderService->player.visibleLevelMeter = visible ? 1 : 0;
    // The flag has to be set by now, since procMove reads it to divide the area.
    procMove();
    procPaint();
}

// The ticket is not stored and its callback uses nothing of the pane, so the copy may finish after
// the pane is gone and the destructor need not wait for it.
void PreviewEditComponent::copyImageToClipboard(bool alpha)
{
    const Edit::Scene* scene = currentScene();
    if (!renderService || !scene)
        return;
    // Never cancelled by the preview's frames, but it gives way to an edit
    // as they do: drawn again after it, its scripts stopped meanwhile.
    Render::RenderVideoWorker::ImageRequest request;
    // With alpha the picture keeps its transparency, not premultiplied; otherwise the format has
    // no alpha channel.
    request.format = alpha ? Media::Format::B8G8R8A8Unorm : Media::Format::B8G8R8X8Unorm;
    request.straightAlpha = alpha;
    request.givesWay = true;
    renderService->videoWorker.requestFrameImage(Render::RenderTaskType::Single, scene->cursorFrame, request)
        ->onFinished([](Render::RenderTicket& done) {
            if (done.state() != Render::RenderTicket::State::Done)
                return;
            if (std::shared_ptr<const Media::ImageBuffer> image = static_cast<Render::FrameTicket&>(done).image())
                Edit::postFrameToClipboard(*image);
        });
}

// Finds the first layer, from the topmost displayed one down, that is free at the given frame.
// Only that frame is tested, not the length of what is dropped.
int PreviewEditComponent::findDropLayer(int frame)
{
    const Edit::Scene* scene = currentScene();
    if (!scene)
        return 0;
    const int last = scene->lastLayer;
    for (int layer = std::max(scene->displayLayer, 0); layer <= last; ++layer) {
        const Edit::LayerObjectList& list = scene->getLayer(layer);
        auto it = list.lowerBoundEnd(frame);
        // The object found may still lie wholly after the frame, so its start is tested too. At
        // frame 100, an object from 120 to 200 leaves the layer free; one from 90 to 100 occupies
        // it, as both ends count.
        const bool occupied = it != list.objects.end() && (*it)->start <= frame && frame <= (*it)->end;
        if (!occupied)
            return layer;
    }
    // No layer was free, so a new one below the last is used.
    return last + 1;
}

// The first file alone decides whether the drop is a language file or a project; otherwise the
// whole list must be placeable. False refuses the drop and shows no tip.
bool PreviewEditComponent::procDragOver(int, int, Window::DropInfo& info)
{
    if (info.files.empty())
        return false;
    const std::wstring& first = info.files.front();
    const std::wstring ext = lowerExtension(first);
    const wchar_t* tip = nullptr;
    if (ext == L"vml2")
        tip = L"言語ファイルを設定";
    else if (ext == L"vmp2")
        tip = L"プロジェクトを開く";
    else if (Edit::EditCommand::canPlaceDroppedFiles(info.files))
        tip = L"レイヤーに追加";
    if (!tip)
        return false;
    int x = 0, y = 0;
    Platform::Ui::getCursorPos(x, y);
    Window::ToolTips::get().show({x, y + Window::ToolTips::CursorHeight}, tip, 0);
    return true;
}

bool PreviewEditComponent::procDrop(int, int, Window::DropInfo& info)
{
    // Hidden before any return, so the tip from procDragOver does not stay behind.
    Window::ToolTips::get().hide();
    if (info.files.empty())
        return false;
    const std::wstring ext = lowerExtension(info.files.front());
    if (ext == L"vml2") {
        if (Translate::TranslateService* translate = Translate::TranslateService::Get())
            translate->registerLanguageFile(info.files.front().c_str());
        return true;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    // Handled before the scene is looked up, so a project can be dropped while no scene is open.
    if (ext == L"vmp2")
        return edit && edit->loadProject(info.files.front(), true, true);
    const Edit::Scene* scene = currentScene();
    if (!scene)
        return false;
    const int frame = scene->cursorFrame;
    return Edit::EditCommand::placeDroppedFiles(info.files, findDropLayer(frame), frame);
}

// Selects the object under the pointer first, then builds the menu for the resulting selection.
void PreviewEditComponent::procContextMenu(int x, int y)
{
    Edit::EditService* edit = Edit::EditService::Get();
    Edit::Scene* scene = currentScene();
    if (!edit || !scene || !renderService)
        return;
    Render::RenderVideoWorker& video = renderService->videoWorker;
    Render::MoviePlayer& player = renderService->player;
    PreviewVideoControl& handles = picture.video;
    // The point is moved from client to window coordinates and then into the picture control's.
    // With the client area at 8 and the control at 20, an x of 100 becomes 88.
    if (Anchor::AnchorItem* hit = handles.findAnchor(float(x + clientRect.x - handles.rect.x),
                                                     float(y + clientRect.y - handles.rect.y));
        hit && !PreviewVideoControl::isControlDown()) {
        std::shared_ptr<Edit::Object> object;
        // A handle for the whole object names it directly. A section point counts only if the same
        // object and effect also have such a handle in the list; other handles select nothing.
        if (hit->id == Anchor::Id::AllPoints)
            object = hit->object;
        else if (Anchor::Id::isSectionPoint(hit->id))
            for (Anchor::AnchorItem* item : handles.interactiveItems)
                if (item->object == hit->object && item->effect == hit->effect && item->id == Anchor::Id::AllPoints)
                    object = item->object;
        if (object)
            edit->selectObject(&handles, object, edit->clickAnchorObjectSelectGroup != 0);
    }
    Window::PopupMenu menu;
    // Kept by value, so the section commands act on the frame the menu was opened for.
    const int cursor = scene->cursorFrame;
    // Read after the selection above, so a right click on an unselected object's handle already
    // offers the object commands.
    if (scene->selection.objects.empty()) {
        menu.insertItem(L"貼り付け", [] { Edit::EditCommand::pasteObject(); }).setEnable(!edit->objectClipboard.empty());
        menu.insertSeparator();
    } else {
        Dialog::insertObjectEditMenu(menu);
        menu.insertSeparator();
        menu.insertItem(L"中間点を追加", [cursor] { Edit::EditCommand::createSection(cursor); })
            .setEnable(Edit::EditCommand::canAddSection(cursor));
        menu.insertItem(L"中間点を削除", [cursor] { Edit::EditCommand::deleteSection(cursor); })
            .setEnable(Edit::EditCommand::canDeleteSection(cursor));
        menu.insertSeparator();
        Dialog::insertGroupMenu(menu);
        menu.insertSeparator();
    }
    menu.insertItem(L"クリップボードにイメージをコピー", [this] { copyImageToClipboard(false); });
    menu.insertItem(L"クリップボードにイメージをコピー(背景透過)", [this] { copyImageToClipboard(true); });
    menu.insertSeparator();
    // The entry reads the flag when it is chosen, not when the menu is built; the check mark shows
    // the state at building time.
    menu.insertItem(L"グリッド(XY軸)の表示", [&video] { Edit::EditCommand::setGridXY(!video.gridXY); })
        .setCheck(video.gridXY != 0);
    menu.insertItem(L"グリッド(カメラ制御)の表示", [&video] { Edit::EditCommand::setCameraGrid(!video.cameraGrid); })
        .setCheck(video.cameraGrid != 0);
    menu.insertItem(L"編集視点(カメラ制御)表示", [&video] { Edit::EditCommand::setCameraFreeView(!video.cameraFreeView); })
        .setCheck(video.cameraFreeView != 0);
    menu.insertItem(L"クリッピングオブジェクトの視覚化",
                    [&video] { Edit::EditCommand::setVisibleClippingObjectView(!video.visibleClippingObject); })
        .setCheck(video.visibleClippingObject != 0);
    menu.insertItem(L"音量レベルメーターの表示", [this, &player] { setVisibleLevelMeter(!player.visibleLevelMeter); })
        .setCheck(player.visibleLevelMeter != 0);
    menu.insertSeparator();
    Window::BaseMenu zoom = menu.insertSubMenu(L"拡大表示");
    picture.insertZoomMenu(zoom);
    menu.insertSeparator();
    Window::BaseMenu options = menu.insertSubMenu(L"オプション");
    options.insertItem(L"グリッド(XY軸)の設定", [] { Dialog::GridDialog().show(); });
    options.insertItem(L"グリッド(カメラ制御)の設定", [] { Dialog::GridCameraDialog().show(); });
    options.insertItem(L"音量レベルメーターの設定", [this] {
        // A cancelled dialog leaves the layout and the picture untouched.
        if (!Dialog::LevelMeterDialog().show())
            return;
        // The meter recomputes its zones from the new thresholds.
        procMove();
        procPaint();
    });
    options.insertSeparator();
    // Switching this off asks for the cursor frame again, since that request also brings its sound
    // levels. Switching it on clears the meter, which would otherwise keep the last levels until
    // playback.
    options.insertItem(L"再生中のみ音量レベルメーターを反映", [this, &player] {
               if (player.levelMeterOnlyPlayback) {
                   player.levelMeterOnlyPlayback = 0;
                   requestCursorFrame();
               } else {
                   player.levelMeterOnlyPlayback = 1;
                   levelMeter.reset();
                   levelMeter.procPaint();
               }
           })
        .setCheck(player.levelMeterOnlyPlayback != 0);
    // Adds an entry that toggles a 0 or 1 setting and then runs the follow-up, if there is one.
    // The setting is held by reference, so it must outlive the menu.
    auto flip = [&options](const wchar_t* text, int& value, std::function<void()> after) {
        options.insertItem(text, [&value, after] {
                   value = value ? 0 : 1;
                   if (after)
                       after();
               })
            .setCheck(value != 0);
    };
    Effect::AnchorHost::EditSettings& anchorSettings = Effect::AnchorHost::get().edit;
    flip(L"シングルクリックでオブジェクトをフォーカス(プレビュー)", edit->singleClickFocusAnchorObject, nullptr);
    flip(L"クリック時にオブジェクトのグループを選択(プレビュー)", edit->clickAnchorObjectSelectGroup, nullptr);
    flip(L"オブジェクトのスナップ(プレビュー)", anchorSettings.anchorObjectMoveSnap, nullptr);
    flip(L"マウスホバー時に対象以外のアンカーを非表示", edit->mouseHoverHideOtherAnchor, nullptr);
    // The handles come with the rendered frame, so this setting and the next need a new frame
    // before their effect is seen.
    flip(L"オブジェクトの移動軌跡に点を表示", anchorSettings.displayObjectMovePoint, [this] { requestCursorFrame(); });
    flip(L"区間のアンカー表示をオブジェクトの中心位置にする", anchorSettings.displayObjectCenterAnchor,
         [this] { requestCursorFrame(); });
    menu.insertSeparator();
    procWindowMenu(menu);
    menu.show();
}

} // namespace Component
