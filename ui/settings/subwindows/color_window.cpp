/*
 * Keeps a current and a previous colour and writes the current one into the effect item the window
 * is bound to. setTarget binds an item and reads its bytes; the controls then change the colour
 * and call applyColor, which just redraws when there is no target, writes at once outside a
 * gesture and paces the writes inside one. writeColor makes the edit, joining an undo step that is
 * recording or opening its own. updateColor goes the other way, from the item and the undo record
 * back to the window. A colour waiting in GesturePace has to be settled before setTarget rebinds
 * or endGesture commits.
 */
#include "ui/settings/subwindows/color_window.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_color.h"
#include "platform/draw/resources.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/settings/subwindows/subwindow_paint.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;

// Set by the constructor and cleared by the destructor. The event handlers look the window up here
// on each call, so one that fires after the window is gone does nothing.
EffectColorSettingComponent* instance = nullptr;

int layoutValue(const char* key, int fallback)
{
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->layout.get(key).toInt(fallback) : fallback;
}

std::shared_ptr<Edit::Object> focusObject()
{
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene->focusObject : nullptr;
}

// Both the kind and the real type have to match; setTarget relies on this for its static_cast.
bool isColorItem(const Effect::EffectItem* item)
{
    return item && (item->kind == Effect::EffectItemKind::Color || item->kind == Effect::EffectItemKind::ColorOrNone) &&
           dynamic_cast<const Effect::EffectItemColor*>(item);
}

// Compares at the 8 bits an item stores, so float differences that round to the same bytes count
// as no change.
bool sameBytes(const ColorF& a, const ColorF& b)
{
    const ColorBytes x = colorToBytes(a.r, a.g, a.b), y = colorToBytes(b.r, b.g, b.b);
    return x.r == y.r && x.g == y.g && x.b == y.b;
}

ColorF fromBytes(uint8_t r, uint8_t g, uint8_t b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

std::wstring menuText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Menu, text);
}

std::wstring messageText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Message, text);
}

void tipAtCursor(const wchar_t* text)
{
    int x = 0, y = 0;
    Platform::Ui::getCursorPos(x, y);
    Window::ToolTips::get().show({x, y + Window::ToolTips::CursorHeight}, text, 3000);
}

const std::vector<Control::IconLine> crossLines{{0.25f, 0.25f, 0.75f, 0.75f, 0.1f}, {0.75f, 0.25f, 0.25f, 0.75f, 0.1f}};
const Control::IconSet crossIcon{nullptr, nullptr, &crossLines};

// A 1-pixel (or wider) outline in the contrast grey of a colour.
void outline(Window::WindowControlRenderTarget& c, float l, float t, float r, float b, const ColorF& colour, float width)
{
    const float grey = Paint::contrastGrey(colour.r, colour.g, colour.b);
    Platform::Draw::SolidColorBrush brush({grey, grey, grey, 1.0f});
    Paint::frame(c, l, t, r, b, &brush, width);
}

} // namespace

// ---- the preview ----

EffectColorPreviewControl::EffectColorPreviewControl(EffectColorSettingComponent& o, Window::ControlContainer& container)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), owner(o)
{
}

void EffectColorPreviewControl::procMove()
{
    // The previous colour's corner takes the last quarter of each side: in a preview 68 pixels
    // square it starts at 51. The same two values place the painting and decide the hover.
    cornerX = 3 * rect.width / 4;
    cornerY = 3 * rect.height / 4;
}

void EffectColorPreviewControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    const int w = rect.width, h = rect.height;
    fillRect(0, 0, w, h, Control::brushOf(*this, Brushes::Grouping));
    const ColorF& c = owner.color;
    Platform::Draw::SolidColorBrush current({c.r, c.g, c.b, 1.0f});
    Paint::fill(*this, 0, 0, float(w - 3), float(h - 3), &current);
    outline(*this, 0.5f, 0.5f, w - 3.5f, h - 3.5f, c, 1.0f);
    const ColorF& p = owner.previousColor;
    Platform::Draw::SolidColorBrush previous({p.r, p.g, p.b, 1.0f});
    // Painted after the current colour because the corner overlaps it. Each outline is inset by
    // half its width and so stays inside its fill.
    Paint::fill(*this, float(cornerX), float(cornerY), float(w), float(h), &previous);
    outline(*this, cornerX + 0.75f, cornerY + 0.75f, w - 0.75f, h - 0.75f, p, 1.5f);
    if (hover) {
        Paint::frame(*this, cornerX + 1.0f, cornerY + 1.0f, w - 1.0f, h - 1.0f, Control::brushOf(*this, Brushes::AnchorEdge), 3.0f);
        Paint::frame(*this, cornerX + 1.0f, cornerY + 1.0f, w - 1.0f, h - 1.0f, Control::brushOf(*this, Brushes::AnchorHover), 2.0f);
    }
}

void EffectColorPreviewControl::procMouseMove(int x, int y)
{
    const bool over = x >= cornerX && y >= cornerY;
    if (over != hover) {
        hover = over;
        procPaint();
    }
}

void EffectColorPreviewControl::procMouseLeave()
{
    if (hover) {
        hover = false;
        procPaint();
    }
}

void EffectColorPreviewControl::procLButtonDown(int x, int y)
{
    // The hover may be out of date if no move came before the press, so the corner is tested again
    // first.
    procMouseMove(x, y);
    if (hover)
        owner.swapPreview();
}

// ---- the header ----

EffectColorSettingHeader::EffectColorSettingHeader(EffectColorSettingComponent& o, Window::ControlContainer& container,
                                                   int r)
    : SubWindowHeader(container, r, 3, L"色設定"), owner(o), pick(buttonBox, 0, 0, r - 4, 0),
      palette(buttonBox, r, 0, r - 4, 0), close(buttonBox, 2 * r, r - 4, &crossIcon, false)
{
    // This runs inside the window's own constructor, so the handlers below use owner on a click
    // and not before.
    buttonBackgrounds = {&pick.background, &palette.background, &close.background};
    icon.bitmap = themeBitmap(ThemeIcon::Color);
    pick.bitmap = themeBitmap(ThemeIcon::ScreenPick);
    pick.toolTip = L"画面上から色を取得";
    palette.bitmap = themeBitmap(ThemeIcon::Settings);
    palette.toolTip = L"パレットを切替";
    pick.onClick = [this](Control::ButtonControl&) {
        // This hint replaces the target's name until the pick reports back through pickColor.
        setTitle(messageText(L"マウスクリックで色を取得"), true);
        beginColorPick();
    };
    palette.onClick = [this](Control::ButtonControl&) { owner.palette.selectPalette(); };
    close.onClick = [this](Control::ButtonControl&) { Window::WindowService::hideClient(owner); };
    setTitle(menuText(L"色設定"), false);
}

void EffectColorSettingHeader::procLButtonDown(int, int)
{
    owner.showTargetMenu();
}

void EffectColorSettingHeader::procPickColor(const uint8_t* rgb)
{
    owner.pickColor(rgb);
}

// ---- the window ----

EffectColorSettingComponent* EffectColorSettingComponent::Get()
{
    return instance;
}

EffectColorSettingComponent::EffectColorSettingComponent()
    : WindowClientRenderTarget(L"色設定", "Window.setting.color", defaultPlacement(Tables::PaneColorSetting)),
      colors(std::make_shared<ColorSetting>()), margin(layoutValue("SettingItemMarginWidth", 6)),
      rowHeight(Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20),
      container(0, 0, 200, &clientRect, &clientRect), header(*this, container, rowHeight),
      strip(container, 0, rowHeight, 0, margin), preview(*this, container), rgb(*this, container),
      circle(*this, container), hsv(*this, container), palette(*this, container)
{
    instance = this;
    acceptContextMenu = true;
    if (System::Config::iniFile)
        options_.load(*System::Config::iniFile);
    strip.fill = Control::brushOf(strip, Brushes::Background);
    palette.setPalette(selectPalette);
    storeRecord();
    if (Event::EventService* events = Event::EventService::Get()) {
        events->focusObjectChanged.push_back([](std::shared_ptr<Edit::Object>& object) {
            if (EffectColorSettingComponent* w = Get())
                w->followObject(object);
        });
        events->sceneChanged.push_back([](int) {
            if (EffectColorSettingComponent* w = Get())
                w->followObject(focusObject());
        });
    }
}

EffectColorSettingComponent::~EffectColorSettingComponent()
{
    // Paced work holds callbacks with this window's pointer, so it is dropped before the window
    // goes.
    Window::GesturePace::forget(this);
    if (instance == this)
        instance = nullptr;
}

void EffectColorSettingComponent::open(const std::shared_ptr<Edit::Object>& object,
                                       const std::shared_ptr<Effect::EffectBase>& effect,
                                       Effect::EffectItemColor* item)
{
    if (EffectColorSettingComponent* w = Get())
        w->setTarget({object, effect, item}, item);
}

// Row 0 is the current colour and row 1 the previous one; updateColor reads them back in the same
// order. swapPreview hands this shared record to the undo step.
void EffectColorSettingComponent::storeRecord()
{
    const ColorF* both[2] = {&color, &previousColor};
    for (int c = 0; c < 2; ++c) {
        colors->colors[c][0] = both[c]->r;
        colors->colors[c][1] = both[c]->g;
        colors->colors[c][2] = both[c]->b;
        colors->colors[c][3] = both[c]->a;
    }
}

void EffectColorSettingComponent::setTarget(const EffectItemTarget& source, Effect::EffectItem* item)
{
    // A colour kept for the frame drawn is the old target's.
    Window::GesturePace::settle(this);
    if (!source.object || !isColorItem(item))
        return;
    // The effect is found by looking for the item's address in the object, not taken from
    // source.effect. An item the object does not hold is refused, and the old target stays.
    std::shared_ptr<Effect::EffectBase> holder;
    for (const auto& effect : source.object->effects)
        if (std::find(effect->items.begin(), effect->items.end(), item) != effect->items.end()) {
            holder = effect;
            break;
        }
    if (!holder)
        return;
    if (target.object != source.object || target.effect != holder || target.item != item)
        target = {source.object, holder, item};
    const auto* colour = static_cast<const Effect::EffectItemColor*>(item);
    // Both colours start as the item's bytes. If those match the window's colour, setColor returns
    // early, so storeRecord is called below to save the new previousColor.
    previousColor = fromBytes(colour->r, colour->g, colour->b);
    setColor(previousColor);
    storeRecord();
    updateHeader();
    refreshInputs();
    redrawControls();
    if (!isVisible()) {
        Window::WindowService* service = Window::WindowService::Get();
        if (service)
            service->makeRoomForClient(this);
        setVisible(true);
        if (service)
            service->updateWindowLayout();
    }
}

void EffectColorSettingComponent::updateColor()
{
    // While the gesture's colour waits for the frame, the window shows the
    // hand's colour, not the stored one.
    if (Window::GesturePace::waiting(this))
        return;
    // An undo may have given the window its two colours back.
    const ColorF recorded[2] = {{colors->colors[0][0], colors->colors[0][1], colors->colors[0][2], colors->colors[0][3]},
                                {colors->colors[1][0], colors->colors[1][1], colors->colors[1][2], colors->colors[1][3]}};
    // The record was copied above because setColor runs storeRecord and overwrites it.
    // previousColor is set first so that this write already holds the right pair.
    previousColor = recorded[1];
    setColor(recorded[0]);
    // The item's stored bytes win over the recorded colour.
    if (const auto* colour = dynamic_cast<const Effect::EffectItemColor*>(target.item))
        setColor(fromBytes(colour->r, colour->g, colour->b));
    storeRecord();
    refreshInputs();
    redrawControls();
}

// Changes the window's state but not the item; that takes applyColor. Hue and saturation are kept
// where the colour does not define them: grey 128, 128, 128 after hue 0.33 stores saturation 0 and
// value 0.502 but leaves the hue at 0.33, and black leaves both alone. Equal bytes return early,
// so finer values set by the square or the HSV sliders are not rounded away.
void EffectColorSettingComponent::setColor(const ColorF& c)
{
    if (sameBytes(color, c))
        return;
    color = c;
    const ColorHsv hsvValue = rgbToHsv(c.r, c.g, c.b);
    value = hsvValue.v;
    if (hsvValue.v > 0) {
        saturation = hsvValue.s;
        if (hsvValue.s > 0)
            hue = hsvValue.h;
    }
    storeRecord();
}

// The record is saved on each path. In a gesture, move takes two callbacks: the first shows the
// colour in the window, the second writes it to the item.
void EffectColorSettingComponent::applyColor()
{
    storeRecord();
    if (!dynamic_cast<Effect::EffectItemColor*>(target.item)) {
        refreshInputs();
        redrawControls();
        return;
    }
    if (!gestureOpen_) {
        writeColor();
        return;
    }
    // A gesture's colours follow the preview's frames (each is an edit, and a
    // frame gives way to every edit); the window shows each at once.
    Window::GesturePace::move(this, {[this] {
                                         refreshInputs();
                                         redrawControls();
                                     },
                                     [this] { writeColor(); }});
}

void EffectColorSettingComponent::writeColor()
{
    auto* colour = dynamic_cast<Effect::EffectItemColor*>(target.item);
    if (!colour)
        return;
    const EffectItemTarget bound = target; // the transaction's end may retarget
    Edit::UpdateSection update;
    update.notifyEdit = true;
    update.targetObject = bound.object;
    update.updateSettingValue = true;
    update.updateColorSetting = true;
    Undo::UndoService* undo = Undo::UndoService::Get();
    // In a gesture or a swap a step is already recording, and the write joins it. Otherwise a step
    // is opened here, and the effect is added before its bytes change so that undo holds the old
    // ones.
    if (undo && !undo->recording) {
        update.openUndoStep();
        undo->addEffectUpdate(bound.effect);
    }
    const ColorBytes bytes = colorToBytes(color.r, color.g, color.b);
    colour->r = bytes.r;
    colour->g = bytes.g;
    colour->b = bytes.b;
    // An item that was set to no colour has one from here on.
    colour->none = false;
}

void EffectColorSettingComponent::beginGesture()
{
    // Without a target or an undo service gestureOpen_ stays false, so applyColor writes at once
    // and endGesture does nothing. A second begin is ignored, which keeps steps from nesting.
    Undo::UndoService* undo = Undo::UndoService::Get();
    if (!target || !undo || gestureOpen_)
        return;
    undo->openStep();
    undo->addEffectUpdate(target.effect);
    gestureOpen_ = true;
}

void EffectColorSettingComponent::endGesture()
{
    if (!gestureOpen_)
        return;
    // The gesture's last colour lands in its step, whatever is drawn.
    Window::GesturePace::settle(this);
    // The settled write needs the step still recording; after the commit it would open a second
    // one.
    gestureOpen_ = false;
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->commitUndo();
}

// Binds the first colour item of the object's front effect; items of later effects are reached
// through showTargetMenu. A focus change neither binds nor opens a hidden window. When nothing is
// bound the target is dropped but the colours stay, so the window still works as a plain colour
// mixer.
void EffectColorSettingComponent::followObject(const std::shared_ptr<Edit::Object>& object)
{
    if (isVisible() && object && !object->effects.empty()) {
        const std::shared_ptr<Effect::EffectBase>& top = object->effects.front();
        for (Effect::EffectItem* item : top->items)
            if (isColorItem(item)) {
                setTarget({object, top, item}, item);
                updateHeader();
                return;
            }
    }
    if (target) {
        target = {};
        updateHeader();
    }
}

void EffectColorSettingComponent::updateHeader()
{
    if (target)
        header.setTitle(colorTargetLabel(target), true);
    else
        header.setTitle(menuText(L"色設定"), false);
}

void EffectColorSettingComponent::refreshInputs()
{
    rgb.updateValues();
    hsv.updateValues();
}

void EffectColorSettingComponent::redrawControls()
{
    if (!isVisible() || !this->target || clientRect.width <= 0 || clientRect.height <= 0) {
        // Headless or hidden: nothing to show.
        if (!isVisible() || !Media::RenderTarget::target)
            return;
    }
    const Window::Rect& r = clientRect;
    // One section spans the client area for the four controls that show the colour. The header and
    // the palette do not depend on it and are left out.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    preview.procPaint();
    circle.procPaint();
    rgb.procPaint();
    hsv.procPaint();
}

void EffectColorSettingComponent::showTargetMenu()
{
    const std::shared_ptr<Edit::Object> object = focusObject();
    if (!object) {
        tipAtCursor(L"設定対象のオブジェクトをフォーカスすると表示されます");
        return;
    }
    std::vector<EffectItemTarget> found;
    for (const auto& effect : object->effects)
        for (Effect::EffectItem* item : effect->items)
            if (isColorItem(item))
                found.push_back({object, effect, item});
    if (found.empty()) {
        tipAtCursor(L"色の設定対象項目がありません");
        return;
    }
    Window::PopupMenu menu;
    // Each entry copies its target because the list ends with this function, and setTarget checks
    // the item again when the entry is chosen.
    for (const EffectItemTarget& t : found)
        menu.insertItem(colorTargetLabel(t), [this, t] {
                setTarget(t, t.item);
                updateHeader();
            })
            .setRadioCheck()
            .setCheck(t.item == target.item && t.effect == target.effect);
    menu.show();
}

// The record and the effect enter the step before the swap, so one undo brings back both window
// colours and the item's. applyColor then finds the step recording and writes into it. With red
// current and blue previous, blue goes to the item and red to the corner. Without a target the
// colours swap with no undo step.
void EffectColorSettingComponent::swapPreview()
{
    if (sameBytes(color, previousColor))
        return;
    Undo::UndoService* undo = target ? Undo::UndoService::Get() : nullptr;
    if (undo) {
        undo->openStep();
        storeRecord();
        undo->addColorSettingUpdate(colors);
        undo->addEffectUpdate(target.effect);
    }
    const ColorF old = previousColor;
    previousColor = color;
    setColor(old);
    applyColor();
    if (undo)
        undo->commitUndo();
}

void EffectColorSettingComponent::pickColor(const uint8_t* bytes)
{
    // Comes before the null test, since a pick that ends without a colour must also take the hint
    // off the title.
    updateHeader();
    if (!bytes)
        return;
    setColor(fromBytes(bytes[0], bytes[1], bytes[2]));
    applyColor();
}

void EffectColorSettingComponent::showBaseAngleDialog()
{
    Dialog::InputIntegerDialog dialog;
    dialog.title = L"カラーサークルの基準角度";
    dialog.label = L"基準角度";
    dialog.value = colorCircleAngle;
    // Within this range the sector arithmetic of buildColorCircleImage stays at or above 0.
    dialog.minimum = 0;
    dialog.maximum = 360;
    if (!dialog.show())
        return;
    colorCircleAngle = dialog.value;
    // The ring image is cached by size and hue, so the new angle would not show without this.
    circle.cachedHue = -1.0f;
    circle.procPaint();
}

void EffectColorSettingComponent::procPaint()
{
    const Window::Rect& r = clientRect;
    if (!Media::RenderTarget::target || !isVisible() || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillRect(0, 0, r.width, r.height, colorBrushList->get(Brushes::Grouping));
    container.paint();
}

void EffectColorSettingComponent::procMove()
{
    const int M = margin, H = rowHeight, W = clientRect.width, Hw = clientRect.height;
    // With H = 20 and M = 6 the row pitch P is 22, a block of three rows has S = 68, and y0 = 32
    // lies below the header, the strip and one more margin.
    const int P = H + 2, S = 3 * P + 2;
    const int y0 = H + 2 * M;
    auto place = [](Window::WindowControl& c, int x, int y, int w, int h) {
        c.placeX = x;
        c.placeY = y;
        c.placeWidth = w;
        c.placeHeight = h;
    };
    place(preview, M, y0, S, S);
    // B solves 3M + S + 2B = W: a width of 300 gives each input block 107.
    const int B = std::max((W - 3 * M - S) / 2, 1);
    // The inputs' label column, value text and step button.
    static const int valueWidth = [this] {
        // Measured once, on the first layout, and kept for later ones; without a text format three
        // row heights stand in.
        Control::CachedText text;
        Platform::Draw::TextFormat* format = rgb.slider0.textFormat;
        return format ? text.layout(*format, L"-999.0").width : 6 * rowHeight / 2;
    }();
    // Too narrow for a label, a value and a button in both blocks: RGB gets the row and HSV gets
    // no room.
    if (B < 2 * H + valueWidth) {
        place(rgb, M + S, y0, -M, S);
        place(hsv, -1, -1, -1, -1);
    } else {
        place(rgb, M + S, y0, B, S);
        place(hsv, -(M + B), y0, B, S);
    }
    const int y1 = y0 + S + M + M / 2;
    // Ring and palette are squares of one side, limited by half the width or by the height left
    // below the inputs. At 300 x 300, y1 is 109 and C = min(144, 188) = 144, so the pair ends at
    // 297, M / 2 from the edge. A very small C leads to diameter 0 in colorCircleGeometry, and no
    // ring is drawn.
    const int C = std::max(std::min((W - 2 * M) / 2, Hw - M / 2 - y1), 1);
    place(circle, M / 2, y1, C, C);
    place(palette, M / 2 + M + C, y1, C, C);
    // place has just stored the wanted positions; the container applies them here, so this comes
    // last.
    container.updateLayout();
}

void EffectColorSettingComponent::procWindowMenu(Window::BaseMenu& menu)
{
    Window::BaseMenu options(menu, L"オプション");
    options.insertItem(L"カラーサークルの基準角度", [this] { showBaseAngleDialog(); });
    WindowClientRenderTarget::procWindowMenu(menu);
}

} // namespace Component
