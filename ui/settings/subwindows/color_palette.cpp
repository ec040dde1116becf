/*
 * Draws the colour window's palette as a grid of cells and handles picking, editing and naming its
 * colours. Pointer handlers first settle the hovered cell, and clicks, tooltips and the cell menu
 * work from it. The palette is held by shared pointer, but a reload may replace the manager's
 * entry, so handlers call livePalette before they use it. Changed colours are saved through the
 * manager, then the preset colours are rebuilt inside an edit. The owning window keeps the
 * selected palette's name, by which a replaced palette is found again.
 */
#include "ui/settings/subwindows/color_palette.h"

#include "core/file.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "effect/effect_service.h"
#include "effect/palette.h"
#include "media/text_format.h"
#include "platform/draw/resources.h"
#include "platform/draw/text.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/subwindows/subwindow_paint.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;

// Answers that keep refusing a taken name end the naming as a Cancel would.
constexpr int RefusalLimit = 100;

Effect::PaletteManager* manager()
{
    Effect::EffectService* effects = Effect::EffectService::Get();
    return effects ? &effects->palette : nullptr;
}

std::wstring messageText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Message, text);
}

// Rebuilds the preset colours inside an edit, so that every user of them
// (menus, text objects, the preview) hears of the change.
template <class F>
void asEdit(F&& change)
{
    if (Edit::EditService::Get()) {
        // The section closes at the end of this block, so the change runs wholly inside it, with
        // notifyEdit already set.
        Edit::UpdateSection update;
        update.notifyEdit = true;
        change();
    } else {
        change();
    }
}

} // namespace

EffectColorPaletteControl::EffectColorPaletteControl(EffectColorSettingComponent& o, Window::ControlContainer& container)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), owner(o)
{
    acceptContextMenu = true;
}

EffectColorPaletteControl::~EffectColorPaletteControl() = default;

Effect::Palette* EffectColorPaletteControl::livePalette()
{
    Effect::PaletteManager* palettes = manager();
    if (!palettes)
        return palette.get();
    // A palette is current only if the manager's entry of its name holds this very object. After a
    // reload the name may match while the object is new, and an edit to the old one would miss the
    // manager's. The result is null when no palette is left.
    const auto it = palette ? palettes->palettes.find(palette->name) : palettes->palettes.end();
    if (it == palettes->palettes.end() || it->second.palette != palette)
        setPalette(owner.selectPalette);
    return palette.get();
}

int EffectColorPaletteControl::cellAt(int x, int y) const
{
    const int w = rect.width, h = rect.height;
    if (w <= 0 || h <= 0)
        return -1;
    // Points on or past an edge fall into the nearest edge cell: at x = w the division gives
    // Columns, clamped to Columns - 1. So -1 means only that the control has no area.
    const int column = std::clamp(x * Columns / w, 0, Columns - 1);
    const int row = std::clamp(y * Columns / h, 0, Columns - 1);
    return column + Columns * row;
}

// Reads palette as it stands, so the caller refreshes it through livePalette first. A cell past
// the stored colours gives empty text, and an unnamed one leaves out the preset line.
std::wstring EffectColorPaletteControl::toolTipText(int cell) const
{
    if (!palette || cell < 0 || cell >= static_cast<int>(palette->colors.size()))
        return {};
    const Effect::PaletteColor& swatch = palette->colors[static_cast<size_t>(cell)];
    std::wstring text;
    if (!swatch.name.empty())
        text += messageText(L"プリセット名") + L" : " + swatch.name + L"\n";
    text += messageText(L"パレット") + L" : " + palette->name;
    const ColorBytes bytes = colorToBytes(swatch.color.r, swatch.color.g, swatch.color.b);
    text += L"\nR : " + std::to_wstring(bytes.r);
    text += L"\nG : " + std::to_wstring(bytes.g);
    text += L"\nB : " + std::to_wstring(bytes.b);
    return text;
}

void EffectColorPaletteControl::procMouseMove(int x, int y)
{
    const int cell = cellAt(x, y);
    if (cell == hoverCell)
        return;
    hoverCell = cell;
    procPaint();
    // The tooltip follows the new cell after the pointer rests there.
    if (mouseService && mouseService->hoverTarget == this)
        trackMouseHover();
}

void EffectColorPaletteControl::procMouseLeave()
{
    // While the cell menu is open the highlight stays on its cell; closing the menu calls this
    // again to remove it.
    if (menuOpen || hoverCell < 0)
        return;
    hoverCell = -1;
    procPaint();
}

void EffectColorPaletteControl::procLButtonDown(int x, int y)
{
    // A press may come without a move before it, so the cell is taken from the press itself.
    procMouseMove(x, y);
    Effect::Palette* shown = livePalette();
    if (hoverCell < 0 || !shown)
        return;
    owner.setColor(shown->colors[static_cast<size_t>(hoverCell)].color);
    owner.applyColor();
}

void EffectColorPaletteControl::procMouseHover()
{
    if (hoverCell < 0 || !livePalette())
        return;
    Window::ToolTips::get().showAtCursor(toolTipText(hoverCell));
}

void EffectColorPaletteControl::procContextMenu(int x, int y)
{
    procMouseMove(x, y);
    if (hoverCell < 0 || !livePalette()) {
        owner.procContextMenu(0, 0);
        return;
    }
    showCellMenu(hoverCell);
}

void EffectColorPaletteControl::showCellMenu(int cell)
{
    const auto index = static_cast<size_t>(cell);
    const bool named = !palette->colors[index].name.empty();
    // The handlers look the palette up again: a menu choice may follow a reload.
    Window::PopupMenu menu;
    menu.insertItem(L"現在の色を登録", [this, index] {
        if (Effect::Palette* shown = livePalette()) {
            // Only the colour is replaced, here and when pasting, so a preset name on the cell is
            // kept.
            shown->colors[index].color = owner.color;
            savePaletteChange();
        }
    });
    menu.insertSeparator();
    menu.insertItem(L"コピー", [this, index] {
        if (Effect::Palette* shown = livePalette())
            owner.copiedColor = shown->colors[index].color;
    });
    menu.insertItem(L"貼り付け", [this, index] {
        if (Effect::Palette* shown = livePalette()) {
            shown->colors[index].color = owner.copiedColor;
            savePaletteChange();
        }
    });
    menu.insertSeparator();
    menu.insertItem(L"プリセット名を設定", [this, cell] {
        setPresetName(cell);
        procPaint();
    });
    menu.insertItem(L"プリセット名を解除", [this, index] {
        if (Effect::Palette* shown = livePalette()) {
            shown->colors[index].name.clear();
            savePaletteChange();
        }
    }).setEnable(named);
    menuOpen = true;
    menu.show([this] {
        menuOpen = false;
        procMouseLeave();
    });
}

void EffectColorPaletteControl::savePaletteChange()
{
    if (Effect::PaletteManager* palettes = manager()) {
        // Callers go through livePalette first, so palette is not null here. Saving comes before
        // the preset colours are reloaded, so that the reload can take in the change.
        palettes->savePalette(*palette);
        asEdit([palettes] { palettes->reloadPresetColor(); });
    }
    procPaint();
}

void EffectColorPaletteControl::selectPalette()
{
    Effect::PaletteManager* palettes = manager();
    if (!palettes)
        return;
    Window::PopupMenu menu;
    for (Effect::PaletteDefine* define : palettes->getPaletteList()) {
        const std::wstring name = define->palette->name;
        menu.insertName(name, [this, name] {
                System::Log::info("Component::EffectColorPaletteControl::selectPalette", L"change palette : %s",
                                  name.c_str());
                setPalette(name);
                procPaint();
            })
            .setRadioCheck()
            .setCheck(name == owner.selectPalette);
    }
    menu.insertSeparator();
    menu.insertItem(L"新しいパレットを作成", [this] {
        createPalette();
        procPaint();
    });
    menu.show();
}

void EffectColorPaletteControl::setPalette(const std::wstring& name)
{
    Effect::PaletteManager* palettes = manager();
    if (!palettes)
        return;
    Effect::PaletteDefine* found = nullptr;
    if (const auto it = palettes->palettes.find(name); it != palettes->palettes.end())
        found = &it->second;
    // An unknown name falls back to the first listed palette, whose name then becomes the selected
    // one. With no palettes at all the selected name is kept, so it can be found again after a
    // later reload.
    if (!found) {
        const std::vector<Effect::PaletteDefine*> list = palettes->getPaletteList();
        if (list.empty()) {
            palette.reset();
            return;
        }
        found = list.front();
    }
    palette = found->palette;
    // The name parameter may refer to this very string, as it does when livePalette calls, so it
    // must not be read past this assignment.
    owner.selectPalette = palette->name;
}

void EffectColorPaletteControl::createPalette()
{
    Effect::PaletteManager* palettes = manager();
    if (!palettes || !livePalette())
        return;
    Dialog::InputNameDialog dialog;
    dialog.title = L"パレットを作成 - 色設定";
    dialog.label = L"パレット名";
    if (!dialog.show())
        return;
    const std::wstring path = Effect::PaletteManager::getPaletteFilePath(dialog.name);
    if (System::File::exists(path.c_str()) && !Dialog::showConfirm(L"同名のパレットが存在しています\n上書きしますか？"))
        return;
    System::Log::info("Component::EffectColorPaletteControl::createPalette", L"create palette : %s", dialog.name.c_str());
    // The new palette starts with the current colours but no preset names: presetColors is keyed
    // by name, so a copied name would stand for two cells.
    std::vector<Effect::PaletteColor> colors = palette->colors;
    for (Effect::PaletteColor& swatch : colors)
        swatch.name.clear();
    // Save, reload, select, in this order: setPalette finds a palette only in the manager's map,
    // which the reload brings up to date.
    palettes->savePalette(Effect::Palette(dialog.name, std::move(colors)));
    asEdit([palettes] { palettes->reloadPalette(); });
    // The manager names a palette after its file.
    setPalette(System::FileName::getBaseName(path));
}

void EffectColorPaletteControl::setPresetName(int cell)
{
    Effect::PaletteManager* palettes = manager();
    Effect::Palette* shown = livePalette();
    if (!palettes || !shown || cell < 0 || cell >= static_cast<int>(shown->colors.size()))
        return;
    const std::wstring current = shown->colors[static_cast<size_t>(cell)].name;
    Dialog::InputNameLabelDialog dialog;
    dialog.title = L"プリセット名を設定 - 色設定";
    dialog.nameLabel = L"プリセット名";
    dialog.name = current;
    if (const auto it = palettes->presetColors.find(current); it != palettes->presetColors.end())
        dialog.label = it->second.label;
    for (const wchar_t* label : palettes->getPresetColorLabelList())
        dialog.labels.emplace_back(label);
    for (int attempt = 0;; ++attempt) {
        // The dialog shows at most 100 times, for attempts 0 to 99, and Cancel leaves at once.
        // Neither exit has changed the palette.
        if (attempt == RefusalLimit || !dialog.show())
            return;
        // Keeping the current name or entering a free one is accepted without asking; a name in
        // use needs a confirmation, and refusing it shows the dialog again.
        if (dialog.name == current || !palettes->presetColors.count(dialog.name) ||
            Dialog::showConfirm(L"同名のプリセットが存在しています\n変更しますか？"))
            break;
    }
    palettes->setPresetColorName(*shown, static_cast<size_t>(cell), dialog.name.c_str());
    // Looked up only after the naming, since a new name need not have had an entry before it.
    if (const auto it = palettes->presetColors.find(dialog.name); it != palettes->presetColors.end())
        it->second.label = dialog.label;
}

void EffectColorPaletteControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    const int w = rect.width, h = rect.height;
    fillRect(0, 0, w, h, Control::brushOf(*this, Brushes::Grouping));
    if (w <= 15 || h <= 15 || !palette)
        return;
    Resource::TextFormat& format = textFormatList->at(Resource::TextFormatList::Control);
    Platform::Draw::TextFormat* text = format.createResource();
    const int lineHeight = static_cast<int>(std::ceil(format.getLineHeight()));
    const int cellHeight = h / Columns;
    Platform::Draw::SolidColorBrush band({0.0f, 0.0f, 0.0f, 128.0f / 255.0f});
    for (int cell = 0; cell < static_cast<int>(palette->colors.size()) && cell < Columns * Columns; ++cell) {
        const Effect::PaletteColor& swatch = palette->colors[static_cast<size_t>(cell)];
        const int column = cell % Columns, row = cell / Columns;
        // Each edge is computed from the full width, so rounding does not add up and neighbours
        // share an edge: 8 columns on 100 pixels would start at 0, 12, 25, 37. The fill begins one
        // pixel in, leaving a grid line of background.
        const int x0 = column * w / Columns, x1 = (column + 1) * w / Columns;
        const int y0 = row * h / Columns, y1 = (row + 1) * h / Columns;
        const ColorF& c = swatch.color;
        Platform::Draw::SolidColorBrush fill({c.r, c.g, c.b, 1.0f});
        fillRect(x0 + 1, y0 + 1, x1, y1, &fill);
        if (!swatch.name.empty()) {
            // A name is written only where the cell is taller than two lines: at a line height of
            // 14 a cell of 29 shows it, while one of 28 gets the outline instead.
            if (2 * lineHeight < cellHeight) {
                Platform::Draw::TextLayout layout(swatch.name.c_str(), swatch.name.size(), *text, float(x1 - x0 - 1),
                                                  float(cellHeight));
                // The measured height places the band at the bottom of the cell: a layout 14 high
                // in a cell ending at y = 100 starts at 85.
                const int top = y1 - static_cast<int>(std::ceil(layout.getMetrics().height)) - 1;
                fillRect(x0 + 1, top, x1, y1, &band);
                drawText(swatch.name, text, Control::brushOf(*this, Brushes::Text), x0 + 1, top,
                         std::max(1, x1 - x0 - 1), std::max(1, y1 - top));
            } else if (x1 - x0 > 4 && y1 - y0 > 4) {
                // The outline inside the cell; a cell too small for it gets none
                // (an inverted rectangle would paint over its neighbours).
                const float grey = Paint::contrastGrey(c.r, c.g, c.b);
                Platform::Draw::SolidColorBrush mark({grey, grey, grey, 1.0f});
                Paint::frame(*this, x0 + 2.5f, y0 + 2.5f, x1 - 1.5f, y1 - 1.5f, &mark, 1.75f);
            }
        }
        if (cell == hoverCell) {
            // Drawn after the fill and the name so that it stays on top. The wider line goes first
            // and the narrower over it, leaving the edge colour as a rim.
            Paint::frame(*this, x0 + 2.0f, y0 + 2.0f, x1 - 1.0f, y1 - 1.0f, Control::brushOf(*this, Brushes::AnchorEdge),
                         3.0f);
            Paint::frame(*this, x0 + 2.0f, y0 + 2.0f, x1 - 1.0f, y1 - 1.0f, Control::brushOf(*this, Brushes::AnchorHover),
                         2.0f);
        }
    }
}

} // namespace Component
