// Movement parameter presets and palettes: the entries of a preset file with
// their numbers, and the swatches of a palette file, each read from the text
// the files' gate decodes. Every line is accounted for: passed over (blank,
// a comment), read, or named as skipped.
#include "core/file_text.h"
#include "effect/movement_params.h"
#include "effect/palette.h"
#include "tests/fuzz/fuzz_target.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

FUZZ_TARGET(preset_palette)
{
    std::string storage;
    std::string_view text;
    if (System::decodeFileText(Fuzz::text(data, size), storage, text) != System::FileTextState::Read)
        return;
    size_t lines = 0, passed = 0;
    System::FileLines all(text);
    for (std::string_view line; all.next(line); ++lines)
        passed += line.empty() || line[0] == ';' ? 1 : 0;
    std::vector<int> skipped;
    const auto entries = Effect::MovementParamsManager::readEntries(text, &skipped);
    if (passed + entries.size() + skipped.size() != lines)
        Fuzz::fail("a preset line neither read nor named");
    for (const auto& [key, value] : entries) {
        if (key.find('=') != std::string::npos || value.find('=') != std::string::npos)
            Fuzz::fail("an entry holds an \"=\"");
        try {
            Effect::MovementParamsManager::readValues(value);
        } catch (const std::exception&) {
            // a part that is no number ends the file, reported by the caller
        }
    }
    skipped.clear();
    const auto colors = Effect::PaletteDefine::readPaletteText(text, &skipped);
    if (skipped.size() > lines - passed)
        Fuzz::fail("more palette lines skipped than there are");
    if (colors.size() != Effect::Palette::Size)
        Fuzz::fail("a palette of " + std::to_string(colors.size()) + " swatches");
    for (const Effect::PaletteColor& c : colors) {
        for (float channel : {c.color.r, c.color.g, c.color.b})
            if (!(channel >= 0 && channel <= 1))
                Fuzz::fail("a swatch channel outside 0..1");
        if (c.color.a != 1)
            Fuzz::fail("a swatch that is not opaque");
    }
}
