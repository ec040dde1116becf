/*
 * Turns hexadecimal text, screen picks and preset choices into the red, green and blue bytes of
 * one colour item, and draws that item back as text and a swatch. Typing runs as a gesture: the
 * field's begin callback opens the undo step, typed() stores each change there and in the same
 * item of the other selected objects, and the end callback commits. Picks and presets meet in
 * applyColor(), which opens a step of its own. updateValue() rebuilds the texts from the item, so
 * it runs after the item or the picking flag has changed.
 */
#include "ui/settings/controls/color_control.h"

#include "core/color.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "core/wiring.h"
#include "effect/effect_base.h"
#include "effect/effect_item_color.h"
#include "effect/palette.h"
#include "platform/draw/resources.h"
#include "project/edit/undo_service.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_hooks.h"
#include "ui/window/base_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>

namespace Component {

namespace {

int hexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

int itemHeight()
{
    return Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20;
}

} // namespace

std::optional<std::array<uint8_t, 3>> parseRgbWideText(const std::wstring& text)
{
    // first and last close in on the text from both ends and stop when they meet, so a text of
    // blanks alone leaves a length of 0 and fails the test for six.
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first]))
        ++first;
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    if (last - first != 6)
        return std::nullopt;
    std::array<uint8_t, 3> rgb{};
    // A pair counts only when both of its characters are hexadecimal digits.
    for (size_t i = 0; i < 3; ++i) {
        // The first digit of a pair is the high one: "ff8000" gives 15 * 16 + 15 = 255, then 8 *
        // 16 + 0 = 128, then 0.
        const int high = hexDigit(text[first + 2 * i]), low = hexDigit(text[first + 2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        rgb[i] = uint8_t(high * 16 + low);
    }
    return rgb;
}

float swatchOutlineGrey(uint8_t r, uint8_t g, uint8_t b)
{
    // The result is kept away from the colour's own brightness so that the edge stays visible:
    // black has luma 0 and gets 0.66, white has luma 1 and gets about 0.34. Near the middle the
    // shift overshoots, so a luma of 0.5 gives -0.16, which the clamp lifts to 0.2.
    const float luma = 0.299f * (float(r) / 255.0f) + 0.587f * (float(g) / 255.0f) + 0.114f * (float(b) / 255.0f);
    const float grey = luma < 0.5f ? luma + 0.66f : luma - 0.66f;
    return std::clamp(grey, 0.2f, 0.8f);
}

EffectItemColorControl::EffectItemColorControl(Window::ControlContainer& container,
                                               const std::shared_ptr<Effect::EffectBase>& ownerEffect,
                                               Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, rowHeight()), nameButton(box, headerWidth, effectText(it.name)),
      hex(box, headerWidth + marginWidth, headerWidth),
      pick(box, 2 * headerWidth + marginWidth + 2, 0, itemHeight(), 0),
      swatch(box, 2 * headerWidth + 2 * marginWidth + 2 + itemHeight(), 0, itemHeight(), 0),
      components(box, 2 * headerWidth + 3 * marginWidth + 2 + 2 * itemHeight(), 0, 0, 0, L"", 0)
{
    nameButton.iconBitmap = themeBitmap(ThemeIcon::Color);
    nameButton.iconToolTip = L"色を編集";
    // The callbacks capture this and are stored in controls that are members of this object, so
    // they go away together with it.
    nameButton.onClick = [this](Control::ButtonControl&) { showPresetMenu(); };
    nameButton.onIconClick = [this](Control::TextIconButtonControl&) {
        const auto object = focusObject();
        if (!object)
            return;
        if (const auto& open = SettingHooks::get().openColorWindow)
            open(object, owner, item);
        else
            System::Wiring::missing("Component::SettingHooks::openColorWindow");
    };
    // Only hexadecimal digits: other letters would pass as a value and change nothing.
    hex.pattern = L"^([0-9a-fA-F]{6}|)$";
    hex.edit.charFilter = L"[0-9a-fA-F]";
    if (item->kind == Effect::EffectItemKind::ColorOrNone)
        hex.emptyText = effectText(L"未指定");
    // buildingGroup is read here only, so the field joins the group that is being built while this
    // constructor runs, or none.
    if (EffectSetting::buildingGroup)
        hex.edit.setGroup(EffectSetting::buildingGroup);
    // The gesture has to record the owner and its same effects before typed() changes them,
    // because typed() opens no step itself.
    hex.onChangeBegin = [this](Control::ButtonInputControl&) { beginGesture(true); };
    hex.onChange = [this](Control::ButtonInputControl& field) { typed(field.value); };
    // Writing the item back into the field replaces digits that never became a colour, such as
    // "ff80", with the stored value.
    hex.onChangeEnd = [this](Control::ButtonInputControl&) {
        endGesture();
        updateValue();
    };
    pick.bitmap = themeBitmap(ThemeIcon::ScreenPick);
    pick.toolTip = L"画面上から色を取得";
    pick.onClick = [this](Control::ButtonControl&) { beginPick(); };
    swatch.onPaint = [this](Control::RectControl& r) { paintSwatch(r); };
    updateValue();
}

void EffectItemColorControl::updateValue()
{
    wchar_t text[16] = L"";
    // An unspecified colour leaves the buffer empty, which is also the text that typed() turns
    // back into unspecified. Otherwise 255, 128, 0 becomes "ff8000".
    if (!item->none)
        System::formatWide(text, 16, L"%02x%02x%02x", item->r, item->g, item->b);
    hex.setText(text, true, false);
    // The prompt takes precedence over the numbers, so picking must be set or cleared before this
    // method is called.
    if (picking)
        components.text = Translate::translate(Translate::Table::Message, L"マウスクリックで色を取得");
    else if (item->none)
        components.text.clear();
    else
        components.text = std::to_wstring(item->r) + L"," + std::to_wstring(item->g) + L"," + std::to_wstring(item->b);
}

void EffectItemColorControl::typed(const std::wstring& text)
{
    // perChange is false because the step is already open from beginGesture(true); opening one
    // here would split the edit into one step per key.
    ItemWrite write(*this, false);
    const bool canBeNone = item->kind == Effect::EffectItemKind::ColorOrNone;
    // Only the kind that may be unspecified takes an empty text. For a plain colour it falls
    // through to the parser, fails there and leaves the item as it was.
    if (canBeNone && text.empty()) {
        item->r = item->g = item->b = 0;
        item->none = true;
    } else if (const auto rgb = parseRgbWideText(text)) {
        item->r = (*rgb)[0];
        item->g = (*rgb)[1];
        item->b = (*rgb)[2];
        item->none = false;
    } else {
        return;
    }
    bool propagated = false;
    for (const auto& effect : gatherSameEffects()) {
        // The result is null when the other effect's item at this position differs in kind, name
        // or class, and that effect is then skipped.
        auto* other = sameItem<Effect::EffectItemColor>(*effect);
        if (!other)
            continue;
        propagated = true;
        if (item->none) {
            other->none = true;
        } else {
            other->none = false;
            other->r = item->r;
            other->g = item->g;
            other->b = item->b;
        }
    }
    if (propagated) {
        updateValue();
        write.update.updateColorSetting = true; // the colour window shows it too
    }
}

void EffectItemColorControl::beginPick()
{
    // Set before updateValue() below so that the row shows the prompt until procPickColor() clears
    // the flag.
    picking = true;
    beginColorPick();
    ItemWrite write(*this, false);
    write.update.updateSettingValue = true;
    write.update.updateColorSetting = true;
    write.update.openUndoStep();
    // The colour becomes unspecified as soon as the pick starts, so a pick that ends with null
    // leaves it unspecified. A plain colour keeps its value in that case.
    if (item->kind == Effect::EffectItemKind::ColorOrNone && !item->none) {
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(owner);
        item->r = item->g = item->b = 0;
        item->none = true;
    }
    updateValue();
}

void EffectItemColorControl::procPickColor(const uint8_t* rgb)
{
    // Cleared first, since applyColor() ends in updateValue(), which would otherwise show the
    // prompt again.
    picking = false;
    applyColor(rgb);
}

void EffectItemColorControl::applyColor(const uint8_t* rgb)
{
    ItemWrite write(*this, false);
    write.update.updateSettingValue = true;
    write.update.updateColorSetting = true;
    write.update.openUndoStep();
    if (rgb) {
        // The owner is recorded while the item still holds the old colour. With a null rgb nothing
        // is recorded or stored, and only the display is refreshed.
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(owner);
        item->r = rgb[0];
        item->g = rgb[1];
        item->b = rgb[2];
        item->none = false;
    }
    updateValue();
}

void EffectItemColorControl::showPresetMenu()
{
    Window::PopupMenu menu;
    Menu::insertPresetColorMenu(menu, [this](Effect::PresetColorDefine* preset) {
        const ColorBytes bytes = colorToBytes(preset->color.r, preset->color.g, preset->color.b);
        // applyColor() reads exactly three bytes in the order red, green, blue; the array lives
        // until that call returns.
        const uint8_t rgb[3] = {bytes.r, bytes.g, bytes.b};
        applyColor(rgb);
    });
    menu.show();
}

void EffectItemColorControl::paintSwatch(Control::RectControl& r)
{
    const int w = r.rect.width, h = r.rect.height;
    Platform::Draw::SolidColorBrush brush({0.66f, 0.66f, 0.66f, 1.0f});
    if (item->none) {
        r.drawRect(0, 0, w, h, &brush, 1, nullptr);
        return;
    }
    Platform::Draw::SolidColorBrush fill({item->r / 255.0f, item->g / 255.0f, item->b / 255.0f, 1.0f});
    // The fill is inset by one pixel on each side, which leaves the edge free for the outline
    // drawn after it.
    r.fillRect(1, 1, w - 1, h - 1, &fill);
    const float grey = swatchOutlineGrey(item->r, item->g, item->b);
    brush.setColor({grey, grey, grey, 1.0f});
    r.drawRect(0, 0, w, h, &brush, 1, nullptr);
}

} // namespace Component
