/*
 * Runs the player bar: it shows the current scene's frame and ranges, and turns clicks, drags and
 * menu choices into calls on the player, the edit service, the timeline and the preview. State
 * flows back through events: the listeners set up in the bar's constructor call updatePosition or
 * updateButtons, which read the scene again and repaint only what differs from the values the
 * controls already hold. The scene is looked up at each use and not kept, so a change of scene
 * leaves no old pointer behind. While the player runs, the counter and the track bar follow the
 * play frame, otherwise the cursor frame. Layout is done in procMove, which has to place the rows
 * before the buttons inside them.
 */
#include "ui/editor/preview/player_navigate_control.h"

#include "core/event_service.h"
#include "core/text.h"
#include "media/xaudio2_service.h"
#include "platform/draw/text.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/movie_player.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
using Control::IconLine;
using Control::IconSet;
constexpr int SpeakerBitmap = 6, MagnifierBitmap = 7;

const float playTriangle[] = {0.32f, 0.2f, 0.32f, 0.8f, 0.76f, 0.5f};
const std::vector<IconLine> pauseLines = {{0.36f, 0.25f, 0.36f, 0.75f, 0.14f}, {0.64f, 0.25f, 0.64f, 0.75f, 0.14f}};
const float stopSquare[] = {0.28f, 0.28f, 0.72f, 0.72f};
const float prevTriangle[] = {0.7f, 0.25f, 0.7f, 0.75f, 0.36f, 0.5f};
const std::vector<IconLine> prevBar = {{0.3f, 0.25f, 0.3f, 0.75f, 0.1f}};
const float nextTriangle[] = {0.3f, 0.25f, 0.3f, 0.75f, 0.64f, 0.5f};
const std::vector<IconLine> nextBar = {{0.7f, 0.25f, 0.7f, 0.75f, 0.1f}};
const std::vector<IconLine> prevSection = {{0.55f, 0.25f, 0.3f, 0.5f, 0.1f}, {0.3f, 0.5f, 0.55f, 0.75f, 0.1f},
                                           {0.75f, 0.25f, 0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.75f, 0.75f, 0.1f}};
const std::vector<IconLine> nextSection = {{0.45f, 0.25f, 0.7f, 0.5f, 0.1f}, {0.7f, 0.5f, 0.45f, 0.75f, 0.1f},
                                           {0.25f, 0.25f, 0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.25f, 0.75f, 0.1f}};
const std::vector<IconLine> rangeStart = {{0.38f, 0.22f, 0.38f, 0.78f, 0.1f}, {0.38f, 0.22f, 0.62f, 0.22f, 0.1f},
                                          {0.38f, 0.78f, 0.62f, 0.78f, 0.1f}};
const std::vector<IconLine> rangeEnd = {{0.62f, 0.22f, 0.62f, 0.78f, 0.1f}, {0.38f, 0.22f, 0.62f, 0.22f, 0.1f},
                                        {0.38f, 0.78f, 0.62f, 0.78f, 0.1f}};
// The three slots are a triangle, a square and a list of lines, null where the icon has none. They
// point at the arrays above, and the buttons in turn hold pointers to these sets, so all of them
// live at namespace scope and outlast the controls.
const IconSet PlayIcon{playTriangle, nullptr, nullptr};
const IconSet PauseIcon{nullptr, nullptr, &pauseLines};
const IconSet StopIcon{nullptr, stopSquare, nullptr};
const IconSet PrevFrameIcon{prevTriangle, nullptr, &prevBar};
const IconSet NextFrameIcon{nextTriangle, nullptr, &nextBar};
const IconSet PrevSectionIcon{nullptr, nullptr, &prevSection};
const IconSet NextSectionIcon{nullptr, nullptr, &nextSection};
const IconSet RangeStartIcon{nullptr, nullptr, &rangeStart};
const IconSet RangeEndIcon{nullptr, nullptr, &rangeEnd};

// Returns a borrowed pointer, null without an edit service or an open scene. Callers test it each
// time and use it only within the call.
Edit::Scene* currentScene()
{
    Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene.get() : nullptr;
}

Platform::Draw::Bitmap* themeBitmap(int index)
{
    Window::WindowService* window = Window::WindowService::Get();
    return window ? window->bitmapList.get(index) : nullptr;
}

// Writes the cursor straight into the scene and then raises cursorFrameChanged, through which this
// bar's own updatePosition runs. A frame outside the scene is held to its ends.
void setCursorDirect(int frame)
{
    Edit::EditService* edit = Edit::EditService::Get();
    Edit::Scene* scene = currentScene();
    if (!edit || !scene)
        return;
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
    // in order.
    scene->cursorFrame = std::clamp(frame, 0, std::max(scene->lastFrame, 0));
    if (edit->eventService)
        edit->eventService->cursorFrameChanged(scene->cursorFrame);
}
} // namespace

// ---- TimeCounterControl ----

TimeCounterControl::TimeCounterControl(Window::WindowControl& parent, Render::MoviePlayer* p)
    : WindowControlRenderTarget(parent, 0, 0, 1, 0), player(p)
{
    // The counter only shows text and handles no pointer input, so it is taken out of the mouse
    // service.
    if (mouseService)
        mouseService->removeMouse(this);
}

std::wstring TimeCounterControl::text() const
{
    const Edit::Scene* scene = currentScene();
    if (!scene || scene->videoRate <= 0)
        return L"00:00:00.00";
    const int frame = player && player->isPlaying() ? scene->playFrame : scene->cursorFrame;
    wchar_t buffer[32];
    // Seconds are frame * scale / rate: frame 300 at rate 30000 and scale 1001 is 10.01 s. The
    // cast comes first so that the product is formed in double and cannot overflow an int. The
    // test above keeps a rate of 0 out of the division.
    System::formatTime(buffer, double(frame) * scene->videoScale / scene->videoRate);
    return buffer;
}

int TimeCounterControl::textWidth()
{
    Platform::Draw::TextFormat& format = *textFormatList->get(Resource::TextFormatList::PreviewTime);
    // Measures a fixed string of 11 characters, so the width stays the same as the digits change
    // and the track bar beside it does not shift. The huge layout box keeps the text from
    // wrapping.
    Platform::Draw::TextLayout layout(L"00:00:00.00", 11, format, 65536.0f, 65536.0f);
    return int(std::ceil(layout.getMetrics().width)) + 2;
}

void TimeCounterControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Brushes::Background));
    const Control::TextSize size =
        shownText.layout(*textFormatList->get(Resource::TextFormatList::PreviewTime), text());
    shownText.draw(*this, (rect.width - size.width) / 2, (rect.height - size.height) / 2,
                   Control::brushOf(*this, Brushes::Text));
}

// ---- VolulmeButtonControl ----

VolulmeButtonControl::VolulmeButtonControl(Window::WindowControl& parent, int x, int width, Render::MoviePlayer* p)
    : SliderButtonControl(parent, x, 0, width, 0), player(p)
{
    acceptContextMenu = true;
    toolTip = L"プレビュー再生の音量を変更";
    bitmap = themeBitmap(SpeakerBitmap);
}

int VolulmeButtonControl::getValue()
{
    return player ? player->volume : 100;
}

std::wstring VolulmeButtonControl::getValueText()
{
    return std::to_wstring(getValue()) + L"%";
}

// The slider and the menu both come through here. The held value is stored in the player, which
// getValue reads back, and is then passed to the audio service if there is one; without a player
// nothing changes.
void VolulmeButtonControl::setVolume(int volume)
{
    if (!player)
        return;
    player->volume = std::clamp(volume, 0, 100);
    if (Media::XAudio2Service* audio = Media::XAudio2Service::Get())
        audio->setVolume(player->volume);
}

void VolulmeButtonControl::setValue(int atPress, int delta)
{
    // Adds to the value at the press and not to the current one, so dragging back past an end
    // returns along the same values: 90 with a delta of 30 is held at 100, and a delta of 5 then
    // gives 95.
    setVolume(atPress + delta);
}

void VolulmeButtonControl::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    for (int v = 0; v <= 100; v += 10)
        menu.insertItem(System::formatString(L"%d%%", v), [this, v] { setVolume(v); })
            .setRadioCheck()
            .setCheck(getValue() == v);
    menu.show();
}

void VolulmeButtonControl::procRelease()
{
    ButtonControl::procRelease();
    Window::ToolTips::get().hide();
    procPaint();
}

// ---- ZoomButtonControl ----

ZoomButtonControl::ZoomButtonControl(Window::WindowControl& parent, int x, int width, PreviewEditComponent& p)
    : BitmapButtonControl(parent, x, 0, width, 0), preview(p)
{
    acceptContextMenu = true;
    acceptRightButton = true;
    toolTip = L"プレビュー表示の拡大率を変更";
    bitmap = themeBitmap(MagnifierBitmap);
}

std::wstring ZoomButtonControl::zoomText() const
{
    // A displayZoom of 0 means that the picture is fitted to the window, so it has no percentage
    // to show.
    return preview.displayZoom == 0 ? std::wstring(L"WindowSize") : std::to_wstring(preview.displayZoom) + L"%";
}

void ZoomButtonControl::procLButtonDown(int x, int y)
{
    pressed = true;
    // The button that went down picks the mode for the whole drag: left zooms, right scrolls.
    // procMouseDrag reads only this flag, so both press handlers must set it.
    scrollMode = false;
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::Custom143);
    procPaint();
    showToolTip(zoomText().c_str());
    startZoom = preview.displayZoom;
}

void ZoomButtonControl::procRButtonDown(int x, int y)
{
    pressed = true;
    scrollMode = true;
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
    procPaint();
    // The scroll position at the press is the base for the whole drag; procMouseDrag subtracts the
    // movement from it, so the picture follows the pointer.
    startScrollX = preview.picture.horizontal.first;
    startScrollY = preview.picture.vertical.first;
}

void ZoomButtonControl::procMouseDrag(int dx, int dy)
{
    if (scrollMode) {
        preview.picture.scrollTo(startScrollX - dx, startScrollY - dy);
        return;
    }
    // A fitted picture has no percentage to scale, so the drag starts from the zoom that fitting
    // amounts to. It is worked out at the first movement and not at the press, which lets a plain
    // click leave the fitted mode alone. The value then stays as the base for the rest of the
    // drag.
    if (startZoom == 0)
        startZoom = preview.getFitZoom();
    preview.picture.setZoom(dragZoom(startZoom, dy));
    showToolTip(zoomText().c_str());
}

void ZoomButtonControl::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    preview.picture.insertZoomMenu(menu);
    menu.show();
}

void ZoomButtonControl::procRelease()
{
    ButtonControl::procRelease();
    Window::ToolTips::get().hide();
    procPaint();
}

// ---- PlayerNavigateControl ----

PlayerNavigateControl::PlayerNavigateControl(Window::ControlContainer& owner, PreviewEditComponent& p,
                                             Render::MoviePlayer* pl)
    : WindowControlRenderTarget(owner, 0, 0, 0, 0), preview(p), player(pl),
      container(0, 0, priority, &visibleRect, &rect), inset(container, 6, 0, -6, 0), timeCounter(inset, pl),
      trackBar(inset, 0, 0, 0, 0), buttonRow(inset, 0, 0, 0, 0), volumeRow(inset, 0, 0, 0, 0),
      volumeButton(volumeRow, 0, 1, pl), zoomButton(volumeRow, 0, 1, p)
{
    acceptContextMenu = true;
    // These three only place other controls and have no action of their own, so they are taken out
    // of the mouse service.
    if (mouseService)
        mouseService->removeMouse(&inset), mouseService->removeMouse(&buttonRow), mouseService->removeMouse(&volumeRow);
    // The order of this table is a contract: the tips, the onClick handlers below, the enable
    // table in updateButtons and the positions in procMove all go by the same index from 0 to 7.
    const IconSet* icons[8] = {&PlayIcon,        &StopIcon,        &PrevFrameIcon,  &NextFrameIcon,
                               &PrevSectionIcon, &NextSectionIcon, &RangeStartIcon, &RangeEndIcon};
    const wchar_t* tips[8] = {L"プレビュー再生",           L"プレビュー停止",
                              L"前のフレームに移動",       L"次のフレームに移動",
                              L"前のセクションに移動",     L"次のセクションに移動",
                              L"範囲選択の開始フレームに設定", L"範囲選択の終了フレームに設定"};
    for (int k = 0; k < 8; ++k) {
        auto button = std::make_unique<Control::IconButtonControl>(buttonRow, 0, 1, icons[k], false);
        button->toolTip = tips[k];
        buttons.push_back(std::move(button));
    }
    // Looks the scene up at the time of the click. The handlers capture this lambda by value,
    // since it is a local that is gone once the constructor returns.
    auto scene = [] { return currentScene(); };
    buttons[0]->onClick = [this](Control::ButtonControl&) {
        if (!player)
            return;
        // stop(false) pauses and stop(true), on the next button, stops; the context menu uses the
        // same two calls.
        if (player->isPlaying())
            player->stop(false);
        else
            player->play(false);
    };
    buttons[1]->onClick = [this](Control::ButtonControl&) {
        if (player)
            player->stop(true);
    };
    buttons[2]->onClick = [this](Control::ButtonControl&) { stepFrame(-1); };
    buttons[3]->onClick = [this](Control::ButtonControl&) { stepFrame(1); };
    buttons[4]->onClick = [](Control::ButtonControl&) { Edit::EditCommand::moveToPrevSection(); };
    buttons[5]->onClick = [](Control::ButtonControl&) { Edit::EditCommand::moveToNextSection(); };
    buttons[6]->onClick = [scene](Control::ButtonControl&) {
        // The cursor goes in as the start, with -1 in the place of the end; the range end button
        // does the reverse.
        if (EditComponent* timeline = EditComponent::Get(); timeline && scene())
            timeline->setFrameSelection(scene()->cursorFrame, -1);
    };
    buttons[7]->onClick = [scene](Control::ButtonControl&) {
        if (EditComponent* timeline = EditComponent::Get(); timeline && scene())
            timeline->setFrameSelection(-1, scene()->cursorFrame);
    };
    // Unlike the frame step buttons, which write the scene directly, the track bar moves the
    // cursor through the edit service.
    trackBar.onChange = [](Control::TrackBarControl&, int wanted) {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->setCursorFrame(wanted);
    };
    if (Event::EventService* events = Event::EventService::Get()) {
        listeners.add(events->playStateChanged, [this](bool playing) {
            buttons[0]->icon = playing ? &PauseIcon : &PlayIcon;
            buttons[0]->toolTip = playing ? L"プレビュー一時停止" : L"プレビュー再生";
            buttons[0]->procPaint();
        });
        listeners.add(events->displayRangeChanged, [this](int start, int length) {
            // The event carries a length while the track bar keeps an end, so start 100 with
            // length 50 is compared and stored as 100 to 150. An unchanged range costs no repaint.
            if (trackBar.rangeStart == start && trackBar.rangeEnd == start + length)
                return;
            trackBar.setRange(start, start + length);
            trackBar.procPaint();
        });
        listeners.add(events->selectFrameRangeChanged, [this](int start, int end) {
            if (trackBar.selectStart == start && trackBar.selectEnd == end)
                return;
            trackBar.setSelectRange(start, end);
            trackBar.procPaint();
        });
        listeners.add(events->cursorFrameChanged, [this](int) { updatePosition(); });
        listeners.add(events->editChanged, [this](std::shared_ptr<Edit::Object>&) { updatePosition(); });
        listeners.add(events->sceneChanged, [this](int) { updatePosition(); });
        // The focused object affects only the section buttons, so the track bar and the counter
        // are left alone.
        listeners.add(events->focusObjectChanged, [this](std::shared_ptr<Edit::Object>&) { updateButtons(); });
    }
}

void PlayerNavigateControl::stepFrame(int delta)
{
    if (const Edit::Scene* scene = currentScene())
        setCursorDirect(scene->cursorFrame + delta);
}

void PlayerNavigateControl::procMove()
{
    const int h = rect.height;
    const int counterWidth = timeCounter.textWidth();
    timeCounter.placeWidth = counterWidth;
    // Negative places count back from the far edge. With h 40 the track bar ends 324 from the
    // right, the button row starts at 318 and is 266 wide, and the volume row takes the last 46,
    // which leaves gaps of 6 between them. Changing one of these formulas means changing its
    // neighbours.
    trackBar.placeX = counterWidth + 8, trackBar.placeY = 0, trackBar.placeWidth = -(10 * h - 76),
    trackBar.placeHeight = 0;
    buttonRow.placeX = -(10 * h - 82), buttonRow.placeY = 6, buttonRow.placeWidth = 8 * h - 54,
    buttonRow.placeHeight = -6;
    volumeRow.placeX = -(2 * h - 34), volumeRow.placeY = 10, volumeRow.placeWidth = 2 * h - 34,
    volumeRow.placeHeight = -10;
    // With h 40 the buttons are 28 wide and 34 apart, so the last ends at 7 * 34 + 28 = 266,
    // exactly the row's width. The row's margins of 6 above and below make them square.
    for (int k = 0; k < 8; ++k)
        buttons[size_t(k)]->placeX = k * (h - 6), buttons[size_t(k)]->placeWidth = h - 12;
    volumeButton.placeX = 0, volumeButton.placeWidth = h - 20;
    zoomButton.placeX = h - 14, zoomButton.placeWidth = h - 20;
    container.updateLayout();
    // The rows get their rectangles before the buttons below, because a button is placed within
    // its row.
    for (Window::WindowControl* c :
         std::initializer_list<Window::WindowControl*>{&timeCounter, &trackBar, &buttonRow, &volumeRow})
        c->updateRect(), c->procMove();
    for (auto& button : buttons)
        button->updateRect();
    volumeButton.updateRect();
    zoomButton.updateRect();
    updateButtons();
}

void PlayerNavigateControl::updatePosition()
{
    const Edit::Scene* scene = currentScene();
    if (!scene)
        return;
    const bool playing = player && player->isPlaying();
    const int position = playing ? scene->playFrame : scene->cursorFrame;
    // An empty range of 0 to 0 during playback takes the displayed section off the track bar; it
    // comes back with the first update after the player stops.
    const int rangeStart = playing ? 0 : scene->displayFrame;
    const int rangeEnd = playing ? 0 : scene->displayFrame + scene->displayFrameCount;
    const int last = std::max(scene->lastFrame, 0);
    // The track bar's own fields serve as the record of what was last shown. When all six agree,
    // nothing is repainted and updateButtons is not reached either, so a change outside these
    // values needs its own call to it.
    if (trackBar.value == position && trackBar.maxPos == last && trackBar.rangeStart == rangeStart &&
        trackBar.rangeEnd == rangeEnd && trackBar.selectStart == scene->frameSelectionStart &&
        trackBar.selectEnd == scene->frameSelectionEnd)
        return;
    trackBar.setMaximum(last);
    trackBar.setValue(position);
    trackBar.setRange(rangeStart, rangeEnd);
    trackBar.setSelectRange(scene->frameSelectionStart, scene->frameSelectionEnd);
    trackBar.updateBarLayout();
    trackBar.procPaint();
    timeCounter.procPaint();
    updateButtons();
}

void PlayerNavigateControl::updateButtons()
{
    // Without a scene the cursor and the last frame both count as 0 and there is no focus, which
    // disables the four step buttons and leaves the others enabled.
    const Edit::Scene* scene = currentScene();
    const int cursor = scene ? scene->cursorFrame : 0;
    const int last = scene ? scene->lastFrame : 0;
    const Edit::Object* focus = scene ? scene->focusObject.get() : nullptr;
    const bool enable[8] = {true,
                            true,
                            cursor != 0,
                            cursor != last,
                            focus && focus->start < cursor,
                            focus && focus->end > cursor,
                            true,
                            true};
    for (int k = 0; k < 8; ++k) {
        Control::IconButtonControl& button = *buttons[size_t(k)];
        Platform::Draw::Brush* ink = Control::brushOf(*this, enable[k] ? Brushes::Text : Brushes::TextDisable);
        // The brush is compared as well as the flag, so a button is also repainted when its state
        // is the same but the brush for it has been replaced.
        if (button.enabled == enable[k] && button.foreground == ink)
            continue;
        button.enabled = enable[k];
        button.foreground = ink;
        button.background = Control::brushOf(*this, Brushes::Background);
        button.procPaint();
    }
}

void PlayerNavigateControl::procContextMenu(int, int)
{
    const Edit::Scene* scene = currentScene();
    const bool playing = player && player->isPlaying();
    Window::PopupMenu menu;
    // The handlers use player without a test; the enable conditions stand in for it. Without a
    // player, playing is false and both play entries are disabled too, so a new entry that uses
    // player needs a condition of the same kind.
    menu.insertItem(L"再生", [this] { player->play(false); }).setEnable(player && !playing);
    menu.insertItem(L"一時停止", [this] { player->stop(false); }).setEnable(playing);
    menu.insertItem(L"停止", [this] { player->stop(true); }).setEnable(playing);
    menu.insertSeparator();
    menu.insertItem(L"再生バッファの最大まで取得して再生", [this] { player->play(true); })
        .setEnable(player && !playing);
    menu.insertSeparator();
    menu.insertItem(L"指定時間に移動", [] { Edit::EditCommand::moveToTime(); });
    menu.insertItem(L"フレーム範囲選択を解除", [] {
            if (EditComponent* timeline = EditComponent::Get())
                timeline->setFrameSelection(-1, -1);
        })
        .setEnable(scene && scene->frameSelectionStart >= 0 && scene->frameSelectionEnd >= 0);
    menu.show();
}

void PlayerNavigateControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Brushes::Background));
    // Ends the bar's own paint section before the children open theirs. They are painted after the
    // background, which would otherwise cover them.
    section.reset();
    timeCounter.procPaint();
    trackBar.procPaint();
    for (auto& button : buttons)
        button->procPaint();
    volumeButton.procPaint();
    zoomButton.procPaint();
}

} // namespace Component
