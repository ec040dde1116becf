#pragma once
// The colour window's palette grid: the 64 swatches of one palette in eight
// rows of eight. A click takes a swatch's colour into the window (and so into
// the target, one undo step); the cell menu stores the window's colour in a
// swatch, copies and pastes swatches and names them (a named swatch is a
// preset colour of the whole program). The palettes and their files belong
// to the palette manager of the effect service; the grid edits the shown
// palette in place and asks the manager to save and rebuild. Main thread only.
#include "media/resource_service.h"
#include "ui/window/window_control.h"

#include <memory>
#include <string>

namespace Effect { class Palette; }

namespace Component {

class EffectColorSettingComponent;

class EffectColorPaletteControl : public Window::WindowControlRenderTarget, public Resource::FontResource {
public:
    static constexpr int Columns = 8;

    EffectColorPaletteControl(EffectColorSettingComponent& owner, Window::ControlContainer& container);
    ~EffectColorPaletteControl() override;

    // The palette menu of the window's header: switch palettes, or make a new one.
    void selectPalette();
    // Shows the named palette (the first one when there is none of that name)
    // and remembers its name in the window's SelectPalette.
    void setPalette(const std::wstring& name);
    // Asks for a name and saves a copy of the shown palette under it, without
    // swatch names; the copy is then shown.
    void createPalette();
    // Asks for the name and label of a cell's preset colour.
    void setPresetName(int cell);
    // The cell under a control point (-1 for a grid of no size).
    int cellAt(int x, int y) const;
    // The tooltip of a cell: its preset name, the palette and the colour's bytes.
    std::wstring toolTipText(int cell) const;

    void procMouseMove(int x, int y) override;
    void procMouseLeave() override;
    void procLButtonDown(int x, int y) override;
    void procContextMenu(int x, int y) override;
    void procMouseHover() override;
    void procPaint() override;

    EffectColorSettingComponent& owner;
    std::shared_ptr<Effect::Palette> palette;
    int hoverCell = -1;
    bool menuOpen = false;

private:
    // The shown palette as the manager holds it now (after a reload elsewhere,
    // the palette of the remembered name); null without palettes.
    Effect::Palette* livePalette();
    void showCellMenu(int cell);
    // After a swatch changed: the palette saved, the preset colours rebuilt as
    // an edit, the grid repainted.
    void savePaletteChange();
};

} // namespace Component
