/*
 * Shows one object's effect chain as panels that scroll under a fixed header. A new object or a
 * changed option passes through the same steps: section state, panels, layout, scroll range,
 * paint. The layout yields totalHeight, from which the scroll range is derived, so it has to come
 * before setScrollPosition. Listeners on the event lists look the window up through Get() and feed
 * it focus, edit, scene and cursor changes. The header's gauge reads the section state kept here,
 * so that state must be current before the header is painted.
 */
#include "ui/settings/window/setting_component.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_types.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/dialogs/setting_dialogs.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_header.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/controls/slider_input_control.h"

#include <algorithm>

namespace Component {

namespace {

SettingComponent* instance = nullptr;

int headerHeightSetting()
{
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->layout.get("SettingHeaderHeight").toInt(24) : 24;
}

int scrollBarSize()
{
    return Setting::Layout::ScrollBarSize > 0 ? Setting::Layout::ScrollBarSize : 20;
}

int itemHeight()
{
    return Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20;
}

// Hands out a shared pointer, so the scene stays alive while the caller works with it; null
// without a service or a current scene.
std::shared_ptr<Edit::Scene> currentScene()
{
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit ? edit->currentScene : nullptr;
}

} // namespace

SettingComponent* SettingComponent::Get()
{
    return instance;
}

// Members are built in declaration order: panelContainer takes the addresses of panelArea's
// rectangles, so panelArea has to exist first. The header gets *this while later members are still
// unbuilt, which works because SettingHeader and its gauge merely keep the reference in their
// constructors.
SettingComponent::SettingComponent()
    : WindowClientRenderTarget(L"オブジェクト設定", "Window.setting", defaultPlacement(Tables::PaneSetting)),
      headerHeight(headerHeightSetting()), container(0, 0, 200, &clientRect, &clientRect),
      panelArea(container, 0, headerHeight, -scrollBarSize(), 0),
      header(std::make_unique<SettingHeader>(*this, container, headerHeight)),
      scrollBar(container, -scrollBarSize(), 0, scrollBarSize()),
      panelContainer(0, 0, panelArea.priority, &panelArea.visibleRect, &panelArea.rect)
{
    previous_ = instance;
    instance = this;
    acceptContextMenu = true;
    acceptRightButton = true;
    acceptWheel = true;
    // Done in the body, after the Int members have tied the option fields to section_.
    if (System::Config::iniFile)
        section_.load(*System::Config::iniFile);
    scrollBar.lineStep = 2 * (itemHeight() + 2);
    scrollBar.onScroll = [this](Control::ScrollBarControl&, int wanted) { scrollTo(wanted); };
    // The lists keep their listeners for the program's life: they find the window through the accessor.
    if (Event::EventService* events = Event::EventService::Get()) {
        events->cursorFrameChanged.push_back([](int frame) {
            if (SettingComponent* s = Get())
                s->updateCursorFrame(frame);
        });
        events->focusObjectChanged.push_back([](std::shared_ptr<Edit::Object>& focus) {
            if (SettingComponent* s = Get())
                s->setTarget(focus);
        });
        events->editChanged.push_back([](std::shared_ptr<Edit::Object>& target) {
            if (SettingComponent* s = Get())
                s->updateEdit(target);
        });
        events->sceneChanged.push_back([](int) {
            SettingComponent* s = Get();
            const auto scene = currentScene();
            if (!s || !scene)
                return;
            // setTarget returns at once when the focus object is already shown, so the cursor
            // needs its own update.
            s->setTarget(scene->focusObject);
            s->updateCursorFrame(scene->cursorFrame);
        });
    }
}

Control::SliderSettings SettingComponent::sliderSettings()
{
    const SettingComponent* s = Get();
    if (!s)
        return {};
    return {s->options.sliderMoveMode, s->options.sliderMoveRatio, s->options.sliderDirectMove};
}

// The panels go while the window is still whole and reachable through Get(). Stacked windows have
// to be destroyed newest first, as previous_ is a plain pointer.
SettingComponent::~SettingComponent()
{
    clearPanels();
    effectClipboard.clear();
    if (instance == this)
        instance = previous_;
}

// Finds the section holding the frame and the nearer of its two end points. midPoints are offsets
// from the object's start. With start 100, end 199 and one midpoint at 30, frame 120 in section 0
// gives m = 100 and length = 30; 120 is past 115, so currentPoint becomes 1. In view mode 2
// currentSection stays 0; in the other modes it follows currentPoint and so can reach n + 1, one
// above the last section.
void SettingComponent::updateSection(int frame)
{
    if (!object)
        return;
    const std::vector<int>& offsets = object->midPoints;
    const int n = int(offsets.size());
    sectionCount = n + 1;
    const int s = object->getSectionIndex(frame);
    currentSection = currentPoint = s;
    const int start = object->start;
    const int m = s == 0 ? start : start + offsets[size_t(s - 1)];
    int length;
    if (n == 0)
        length = object->end - start;
    else if (s == 0)
        length = offsets[0];
    else if (s < n)
        length = offsets[size_t(s)] - offsets[size_t(s - 1)];
    else
        length = object->end - offsets[size_t(n - 1)] - start;
    if (frame > m + length / 2) {
        currentPoint = s + 1;
        if (options.sectionViewMode != 2)
            currentSection = s + 1;
    }
}

void SettingComponent::updateFrame()
{
    for (const auto& panel : panelList)
        for (const auto& control : panel->itemControls)
            control->updateFrame();
}

// Builds the panels but does not place them, so layoutPanels has to follow. An Output directly
// behind an Input shares the Input's panel; Outputs get no panel of their own and do not count as
// unshown.
void SettingComponent::rebuildPanels()
{
    panelList.clear();
    unshownNote.reset();
    unshownEffects = 0;
    if (!object)
        return;
    const auto& chain = object->effects;
    for (size_t i = 0; i < chain.size(); ++i) {
        const auto& effect = chain[i];
        if (effect->effectType == Effect::EffectType::Output)
            continue;
        // The limit counts panels, so an Input with its Output takes one place. The loop runs on
        // to count the rest for the note.
        if (panelList.size() >= PanelLimit) {
            ++unshownEffects;
            continue;
        }
        if (effect->effectType == Effect::EffectType::Input && i + 1 < chain.size() &&
            chain[i + 1]->effectType == Effect::EffectType::Output)
            panelList.push_back(std::make_unique<EffectSetting>(*this, panelContainer, effect, chain[i + 1]));
        else
            panelList.push_back(std::make_unique<EffectSetting>(*this, panelContainer, effect));
    }
    if (unshownEffects)
        unshownNote = std::make_unique<Control::TextControl>(
            panelContainer, 4, 0,
            Translate::fill(Translate::Table::Message, L"この後の %d 個の効果は表示していません", unshownEffects));
}

void SettingComponent::layoutPanels()
{
    totalHeight = 0;
    for (const auto& panel : panelList) {
        // Room at the panel's top that stays when the effect is hidden: with 20-pixel items a
        // hidden effect takes 24 pixels.
        int y = itemHeight() + 4;
        if (!panel->effect->hide) {
            for (const auto& control : panel->itemControls) {
                auto* row = dynamic_cast<EffectItemRowControl*>(control.get());
                if (!row)
                    continue;
                row->placeX = 0;
                row->placeY = y;
                row->placeWidth = 0;
                // A control whose span[1] is below 1 leaves y alone, so the next one lands on the
                // same row. The last control of a row must reach 1, or the panel comes out one row
                // short.
                if (control->span[1] >= 1.0f)
                    y += row->placeHeight;
            }
        }
        panel->placeX = 0;
        panel->placeY = totalHeight;
        panel->placeWidth = 0;
        panel->placeHeight = y;
        totalHeight += y;
    }
    if (unshownNote) {
        unshownNote->placeY = totalHeight;
        unshownNote->placeHeight = itemHeight() + 4;
        totalHeight += unshownNote->placeHeight;
    }
}

// Clamps the position, so callers may pass raw values, and moves scroll bar and panels together
// without painting. With 20-pixel items, a visible height of 800, a header of 24 and totalHeight
// 1000, visible / 8 = 100 is capped at a margin of 4 * 22 = 88, and the maximum is 1000 + 24 + 88
// - 800 = 312. The thumb then spans 312 to 1088, ending exactly at maxPos.
void SettingComponent::setScrollPosition(int position)
{
    const int row = itemHeight() + 2;
    const int visible = clientRect.height;
    const int margin = std::min(std::max(visible / 8, row), 4 * row);
    const int maximum = std::max(0, totalHeight + headerHeight + margin - visible);
    position = std::clamp(position, 0, maximum);
    scrollBar.minPos = std::min(0, totalHeight + margin);
    scrollBar.maxPos = std::max(0, totalHeight + margin);
    scrollBar.setPosition(scrollBar.first, scrollBar.last);
    scrollBar.setPosition(position, position + visible - headerHeight);
    scrollPosition = position;
    panelContainer.originY = position;
    panelContainer.updateLayout();
}

void SettingComponent::paintAll(bool withHeader)
{
    const Window::Rect& r = clientRect;
    if (!target || !isVisible() || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    // Bottom of the panel stack in client coordinates. The background covers just what lies below
    // it, starting no higher than the header's lower edge.
    const int below = headerHeight + totalHeight - scrollPosition;
    if (below < r.height)
        fillRect(0, std::max(below, headerHeight), r.width - scrollBarSize(), r.height,
                 colorBrushList->get(Window::ColorBrushList::Background));
    for (Window::WindowControl* c : std::vector<Window::WindowControl*>(container.controls))
        if (withHeader || c != header.get())
            c->procPaint();
    for (const auto& panel : panelList)
        panel->procPaint();
    if (unshownNote)
        unshownNote->procPaint();
}

void SettingComponent::procPaint()
{
    paintAll(true);
}

void SettingComponent::scrollTo(int position)
{
    setScrollPosition(position);
    paintAll(false);
}

// The old position is clamped again, because a new window size or content height changes the
// maximum.
void SettingComponent::procMove()
{
    container.updateLayout();
    setScrollPosition(scrollPosition);
}

// The press point becomes the drag's origin, so procMouseDrag receives the distance moved since
// the press.
void SettingComponent::procRButtonDown(int x, int y)
{
    scrollAtPress = scrollPosition;
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
}

// The content follows the hand: from position 100, dragging up by 30 gives y = -30 and position
// 130.
void SettingComponent::procMouseDrag(int, int y)
{
    scrollTo(scrollAtPress - y);
}

void SettingComponent::procMouseWheel(int x, int y, int delta)
{
    scrollBar.procMouseWheel(x + clientRect.x - scrollBar.rect.x, y + clientRect.y - scrollBar.rect.y, delta);
}

// Takes the old object's panels down before building new ones. The section state is computed ahead
// of rebuildPanels, so new panels do not meet the previous object's.
void SettingComponent::setTarget(const std::shared_ptr<Edit::Object>& shown)
{
    if (shown == object)
        return;
    object.reset();
    totalHeight = 0;
    clearPanels();
    setScrollPosition(0);
    if (shown) {
        object = shown;
        const auto scene = currentScene();
        updateSection(scene ? scene->cursorFrame : shown->start);
        rebuildPanels();
        layoutPanels();
        setScrollPosition(0);
    }
    procMove();
    // The gauge keeps a plain pointer to the old object until this call, so nothing before it may
    // paint the header.
    header->updateTarget();
    procPaint();
}

// Existing panels are kept and repainted. An emptied panelList asks for a rebuild, and
// sectionCount 0, left by resetSection, for a new section state. After a rebuild the second check
// does not fire, as updateSection leaves at least 1.
void SettingComponent::updateEdit(const std::shared_ptr<Edit::Object>& targetObject)
{
    if (!object || (targetObject && targetObject != object))
        return;
    if (object->layer == -1) {
        setTarget(nullptr);
        return;
    }
    const auto scene = currentScene();
    const int cursor = scene ? scene->cursorFrame : object->start;
    if (panelList.empty()) {
        updateSection(cursor);
        rebuildPanels();
        layoutPanels();
        procMove();
    }
    if (sectionCount == 0) {
        updateSection(cursor);
        updateFrame();
    }
    header->updateTarget();
    procPaint();
}

void SettingComponent::updateCursorFrame(int frame)
{
    if (!object)
        return;
    updateSection(frame);
    updateFrame();
    header->setCursorFrame(frame);
}

// The section follows the given frame while the gauge's cursor line stays at the scene's.
// Listeners are told when currentPoint changed, not for moves between frames nearest to the same
// point.
void SettingComponent::showSectionAtFrame(int frame)
{
    if (!object)
        return;
    const int before = currentPoint;
    updateSection(frame);
    updateFrame();
    const auto scene = currentScene();
    header->setCursorFrame(scene ? scene->cursorFrame : frame);
    if (currentPoint != before)
        if (Event::EventService* events = Event::EventService::Get())
            events->settingFrameChanged(currentPoint);
}

void SettingComponent::updateValues()
{
    if (!object)
        return;
    for (const auto& panel : panelList)
        panel->updateValues();
}

// Leaves object and totalHeight alone; the next updateEdit for the object sees the empty list and
// rebuilds.
void SettingComponent::clearPanels()
{
    panelList.clear();
    unshownNote.reset();
    unshownEffects = 0;
}

void SettingComponent::fullRefresh()
{
    const auto scene = currentScene();
    if (object)
        updateSection(scene ? scene->cursorFrame : object->start);
    rebuildPanels();
    layoutPanels();
    procMove();
    procPaint();
}

void SettingComponent::insertOptionMenu(Window::BaseMenu& menu)
{
    Window::BaseMenu options_(menu, L"オプション");
    Window::BaseMenu sections(options_, L"区間表示");
    struct Mode {
        const wchar_t* text;
        int mode;
    };
    for (const Mode m : {Mode{L"区間表示しない", 0}, Mode{L"区間表示する", 2}, Mode{L"2点間のみ表示", 1}}) {
        const int mode = m.mode;
        sections.insertItem(m.text, [this, mode] {
            options.sectionViewMode = mode;
            fullRefresh();
            // The empty pointer stands for any object, so this window's own listener runs too,
            // after fullRefresh.
            if (Event::EventService* events = Event::EventService::Get()) {
                std::shared_ptr<Edit::Object> none;
                events->editChanged(none);
            }
        }).setCheck(options.sectionViewMode == mode);
    }
    options_.insertSeparator();
    options_.insertItem(L"スライダーの移動量の設定", [this] { showSliderSettingDialog(); });
    options_.insertSeparator();
    struct Flag {
        const wchar_t* text;
        int* value;
        bool inverted;
    };
    // Each value points into options and is used when the entry is clicked, so the menu's actions
    // must not outlive the window. Inverted entries word a "hidden" option positively:
    // sliderButtonHidden 0 shows a check mark.
    for (const Flag f : {Flag{L"スライダーをクリックした位置に移動", &options.sliderDirectMove, false},
                         Flag{L"スライダーの増減ボタンを表示", &options.sliderButtonHidden, true},
                         Flag{L"スライダーの値の位置を表示", &options.sliderCursorHidden, true},
                         Flag{L"スライド時にマウスを移動しない", &options.slideMouseHidden, false},
                         Flag{L"再生位置をフレーム番号で表示", &options.displayPositionByFrame, false}}) {
        int* value = f.value;
        options_.insertItem(f.text, [this, value] {
            *value = *value ? 0 : 1;
            fullRefresh();
        }).setCheck((*value != 0) != f.inverted);
    }
}

void SettingComponent::showSliderSettingDialog()
{
    // The dialog works on copies, so a cancelled one leaves the options untouched.
    int mode = options.sliderMoveMode, ratio = options.sliderMoveRatio;
    if (!Dialog::SliderSettingDialog().show(mode, ratio))
        return;
    options.sliderMoveMode = std::clamp(mode, 0, 2);
    options.sliderMoveRatio = std::clamp(ratio, 1, 1000);
    fullRefresh();
}

void SettingComponent::procWindowMenu(Window::BaseMenu& menu)
{
    insertOptionMenu(menu);
    WindowClientRenderTarget::procWindowMenu(menu);
}

} // namespace Component
