/*
 * Loads colour palettes from text files, writes them back, and gathers their named swatches into
 * preset colours that are looked up by name. A reload fills the palette map, creates and saves a
 * default palette if nothing was registered, and then rebuilds the preset colours from the
 * palettes in sorted order, the first swatch with a name winning. Text drawing gets a separate
 * copy of the result. Naming a swatch takes the name from the others, saves the palettes concerned
 * and then calls a replaceable hook, which by default rebuilds the preset colours and announces
 * the edit.
 */
#include "effect/palette.h"

#include "core/error_words.h"
#include "core/event_service.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/report.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "effect/effect_define.h"
#include "effect/text_file.h"
#include "media/text_draw.h"

#include <algorithm>
#include <exception>

namespace Effect {

namespace {
// Written without the dot, which getPaletteFilePath adds. The search pattern in reloadPalette
// spells the extension out again, so both must change together.
constexpr const wchar_t* Extension = L"palette";

// Names compared by their UTF-16 code units, as the palette list is sorted:
// characters beyond the basic plane count as their high surrogate.
std::u16string utf16Key(const std::wstring& text)
{
    std::u16string key;
    key.reserve(text.size());
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        // U+1F600 becomes D83D DE00 and so sorts before U+FF21, though its code point is higher.
        // Where wchar_t has 16 bits, this branch is not taken, and surrogates pass through as they
        // are.
        if (u >= 0x10000) {
            key.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            key.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        } else {
            key.push_back(static_cast<char16_t>(u));
        }
    }
    return key;
}

// The six hexadecimal digits of a swatch, spaces around them ignored; false for
// any other text (the line is skipped).
bool readColor(std::string_view text, ColorF& out)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // The length is the only test made here. An exception from the parser passes through to
    // readPaletteText, which skips the line just the same.
    if (text.size() != 6)
        return false;
    ColorBytes bytes;
    parseRgbText(std::string(text), bytes);
    // The text holds no alpha, so a swatch read from a file is opaque.
    out = {bytes.r / 255.0f, bytes.g / 255.0f, bytes.b / 255.0f, 1.0f};
    return true;
}

} // namespace

std::function<void(PaletteManager&)> PaletteManager::presetColorEdit = PaletteManager::rebuildPresetColors;

void PaletteManager::rebuildPresetColors(PaletteManager& manager)
{
    // Rebuilt before the event is sent, so that a listener already finds the new colours. Without
    // an event service the rebuild still takes place.
    manager.reloadPresetColor();
    if (Event::EventService* events = Event::EventService::Get()) {
        std::shared_ptr<Edit::Object> none;
        events->editChanged(none);
    }
}

// ---- Palette ----

Palette::Palette(std::wstring name, std::vector<PaletteColor> colors) : name(std::move(name)), colors(std::move(colors))
{
}

Palette::~Palette() = default;

void Palette::setDefaultColors()
{
    // Each base colour fills eight consecutive swatches, so Size must be at least eight times the
    // length of the preset table.
    colors.resize(Size);
    for (size_t k = 0; k < std::size(Tables::presetColors); ++k) {
        const Tables::PresetColor& base = Tables::presetColors[k];
        for (size_t j = 0; j < 8; ++j) {
            // Brightness falls from 1 at j = 0 to 0.125 at j = 7. For k = 2 and j = 3 the swatch
            // is number 19, at 0.625 of the base colour.
            const float brightness = static_cast<float>(8 - j) / 8.0f;
            PaletteColor& swatch = colors[k * 8 + j];
            swatch.color = {base.r * brightness, base.g * brightness, base.b * brightness, 1.0f};
            // Only the full-brightness swatch gets a name, so it alone of its eight becomes a
            // preset colour; reloadPresetColor passes over unnamed ones.
            if (j == 0)
                swatch.name = base.name;
        }
    }
}

// ---- PaletteDefine ----

std::vector<PaletteColor> PaletteDefine::readPaletteText(std::string_view text, std::vector<int>* skipped)
{
    // The result has Size entries whatever the text holds; an index without a line keeps its
    // default swatch. If an index comes twice, the later line replaces both colour and name.
    std::vector<PaletteColor> colors(Palette::Size);
    // A swatch line: "index=rrggbb" with an optional "|name".
    auto readLine = [&](std::string_view line) {
        const size_t equal = line.find('=');
        if (equal == std::string_view::npos || line.find('=', equal + 1) != std::string_view::npos)
            return false;
        try {
            const int index = std::stoi(std::string(line.substr(0, equal)));
            // Guards the write into colors below: with 64 swatches, -1 and 64 are refused.
            if (index < 0 || index >= static_cast<int>(Palette::Size))
                return false;
            const std::string_view value = line.substr(equal + 1);
            const size_t bar = value.find('|');
            ColorF color;
            // Without a bar, find gives npos and substr takes the whole value. The colour goes
            // into a local first, so a rejected line leaves the swatch as it was.
            if (!readColor(value.substr(0, bar), color))
                return false;
            PaletteColor& swatch = colors[static_cast<size_t>(index)];
            swatch.color = color;
            // The name is all that follows the first bar, so a name may hold one.
            swatch.name = bar == std::string_view::npos ? std::wstring() : System::utf8ToWide(value.substr(bar + 1));
            return true;
        } catch (const std::exception&) {
            return false; // not a number, or bad hexadecimal digits
        }
    };
    System::FileLines lines(text);
    // The order of the conditions matters: readLine stores the swatch as a side effect, so skipped
    // is tested last and the lines are read even when no list is wanted.
    for (std::string_view line; lines.next(line);)
        if (!line.empty() && line.front() != ';' && !readLine(line) && skipped)
            skipped->push_back(lines.number());
    return colors;
}

std::vector<PaletteColor> PaletteDefine::loadPaletteFile(const std::wstring& path, System::FileTextState* state)
{
    const std::wstring expanded = System::FileName::expand(path.c_str());
    std::string text;
    const System::FileTextState read = System::readFileText(expanded, SmallTextFileLimit, text);
    if (state)
        *state = read;
    std::vector<int> skipped;
    std::vector<PaletteColor> colors;
    // A file that was not read gives an empty vector, while one that was read gives Size swatches
    // even if its text is empty. registerPalette tells the two apart by this.
    if (read == System::FileTextState::Read)
        colors = readPaletteText(text, &skipped);
    for (int line : skipped)
        System::Log::warn("Effect::PaletteDefine::loadPaletteFile", L"palette line not read : %s(line %d)",
                          expanded.c_str(), line);
    // A save writes the 64 swatches over the file: what they do not hold is kept first.
    if (!skipped.empty() || (read != System::FileTextState::Read && read != System::FileTextState::Missing))
        System::File::keepBeforeReplacing(expanded);
    return colors;
}

void PaletteDefine::savePaletteFile(const std::wstring& path, const std::vector<PaletteColor>& colors)
{
    System::Log::info("Effect::PaletteDefine::savePaletteFile", L"save palette file : %s", path.c_str());
    const std::wstring expanded = System::FileName::expand(path.c_str());
    std::string text;
    for (size_t i = 0; i < colors.size(); ++i) {
        const ColorF& c = colors[i].color;
        const ColorBytes bytes = colorToBytes(c.r, c.g, c.b);
        char line[64];
        // Two digits per channel, padded with a zero, because readColor accepts exactly six: 255,
        // 128, 5 at index 3 gives "3=ff8005". The name is appended separately, as its length has
        // no bound that would suit the buffer.
        System::formatNarrow(line, sizeof line, "%d=%02x%02x%02x", static_cast<int>(i), bytes.r, bytes.g, bytes.b);
        text += line;
        if (!colors[i].name.empty())
            text += "|" + System::wideToUtf8(colors[i].name);
        text += "\r\n";
    }
    // The text is complete before the file is opened, so an exception while building it leaves the
    // existing file untouched.
    System::File file;
    file.open(expanded.c_str(), System::File::ModeWrite);
    file.write(text.data(), static_cast<int>(text.size()));
    file.close();
}

// ---- PresetColorDefine ----

PresetColorDefine::PresetColorDefine(const std::wstring& name, const ColorF& color, int order)
    : Menu::MenuDefineBase("Color", name.c_str(), order, L"", true), color(color), name(name)
{
}

PresetColorDefine::~PresetColorDefine() = default;

const wchar_t* PresetColorDefine::getName() const
{
    // The pointer leads into this object's own string and ends with it, at the latest when
    // reloadPresetColor clears the map.
    return name.c_str();
}

// ---- PaletteManager ----

PaletteManager::PaletteManager() = default;

PaletteManager::~PaletteManager()
{
    // Text drawing keeps its own copy of the colours; it ends with the palettes.
    Media::setPresetColorFinder(nullptr);
}

std::wstring PaletteManager::getPaletteFilePath(const std::wstring& name)
{
    // On loading, a palette is named by its file's base name, so a name that makeSafeFileName
    // alters comes back in the altered form.
    return System::FileName::expand(L"%Default%") + L"/" + makeSafeFileName(name) + L"." + Extension;
}

void PaletteManager::registerPalette(const std::wstring& path)
{
    try {
        const std::wstring expanded = System::FileName::expand(path.c_str());
        const std::wstring name = System::FileName::getBaseName(expanded);
        System::FileTextState state = System::FileTextState::Read;
        std::vector<PaletteColor> colors = PaletteDefine::loadPaletteFile(expanded, &state);
        if (state == System::FileTextState::TooLarge || state == System::FileTextState::BadText)
            System::Report::showError(L"Failed to register palette. [%s]\n\n%s", name.c_str(),
                                      state == System::FileTextState::TooLarge ? L"The file is too large."
                                                                               : L"The file is damaged UTF-16 text.");
        // Any state other than Read ends here. Only the two states above are shown to the user; a
        // missing file, for one, is passed over silently.
        if (colors.empty())
            return;
        auto palette = std::make_shared<Palette>(name, std::move(colors));
        // The first palette of a name stays in the map, and the later one is dropped.
        if (!palettes.try_emplace(name, palette).second) {
            System::Report::showError(L"Failed to register palette. [%s]\n\n%s", name.c_str(),
                              L"Duplicate params with the same key exist.");
            return;
        }
        System::Log::info("Effect::PaletteManager::registerPalette", L"register palette [%s]", name.c_str());
    } catch (const std::exception& e) {
        System::Report::showError(L"Failed to register palette. [%s]\n\n%s", path.c_str(), System::narrowToWide(e.what()).c_str());
    }
}

void PaletteManager::reloadPalette()
{
    palettes.clear();
    for (const auto& file :
         System::FileName::findFiles(System::FileName::expand(L"%Default%/*.palette"), L"%Default%"))
        registerPalette(file.path);
    // Also reached when files were found but none could be registered. The palette enters the map
    // before it is saved, so it can be used even if the write fails.
    if (palettes.empty()) {
        auto palette = std::make_shared<Palette>(L"default", std::vector<PaletteColor>());
        palette->setDefaultColors();
        palettes.try_emplace(palette->name, palette);
        savePalette(*palette);
    }
    // Comes last because it reads the finished palette map, including a default palette just made.
    reloadPresetColor();
}

void PaletteManager::reloadPresetColor()
{
    presetColors.clear();
    auto snapshot = std::make_shared<std::unordered_map<std::wstring, ColorF>>();
    // The sorted order decides who wins a shared name: if palettes "a" and "b" both hold "red",
    // the colour from "a" is used, whatever order the files were found in.
    for (PaletteDefine* define : getPaletteList()) {
        for (const PaletteColor& swatch : define->palette->colors) {
            if (swatch.name.empty())
                continue;
            const int order = orderCounter++;
            // The copy takes only what the map accepted, so text drawing and the preset list agree
            // on the colour of a name.
            if (presetColors.try_emplace(swatch.name, swatch.name, swatch.color, order).second)
                snapshot->emplace(swatch.name, swatch.color);
            System::Log::info("Effect::PaletteManager::reloadPresetColor", L"register preset color [%s]",
                              swatch.name.c_str());
        }
    }
    // Render workers read the colours while palettes may change: they get a copy
    // that is never changed afterwards.
    std::shared_ptr<const std::unordered_map<std::wstring, ColorF>> colors = std::move(snapshot);
    // The finder holds its own reference to the copy, which therefore outlives this call. The next
    // reload builds a new map and a new finder instead of altering this one. An unknown name
    // leaves out untouched.
    Media::setPresetColorFinder([colors](const std::wstring& name, ColorF& out) {
        auto it = colors->find(name);
        if (it == colors->end())
            return false;
        out = it->second;
        return true;
    });
}

void PaletteManager::setPresetColorName(Palette& palette, size_t index, const wchar_t* name)
{
    if (index >= palette.colors.size())
        return;
    if (name && *name) {
        // A name belongs to one swatch across the palettes. Naming a swatch "sky" in B while A
        // holds "sky" clears it in A, saves A, and then names and saves B.
        for (auto& [key, define] : palettes) {
            Palette& other = *define.palette;
            bool changed = false;
            for (PaletteColor& swatch : other.colors) {
                if (swatch.name == name) {
                    swatch.name.clear();
                    changed = true;
                }
            }
            // The target is told apart by its address, so palette must be the object held in the
            // map, not a copy. Its own save waits until the new name is set.
            if (changed && &other != &palette)
                savePalette(other);
        }
        palette.colors[index].name = name;
    } else {
        // A null or empty name just removes the swatch's name; other palettes are not touched.
        palette.colors[index].name.clear();
    }
    savePalette(palette);
    // Runs after the names are final, since the default hook rebuilds the preset colours from
    // them. An empty hook leaves the preset colours as they were.
    if (presetColorEdit)
        presetColorEdit(*this);
}

void PaletteManager::savePalette(const Palette& palette)
{
    const std::wstring path = getPaletteFilePath(palette.name);
    System::File::resetWriteFailure();
    try {
        PaletteDefine::savePaletteFile(path, palette.colors);
    } catch (const std::exception&) {
        // The exception ends here: the caller goes on, and the palette in memory keeps its changes
        // although the file was not written.
        System::Report::showError(L"%s", System::ErrorWords::failedWriteText(L"パレットの保存に失敗しました", path).c_str());
    }
}

std::vector<PaletteDefine*> PaletteManager::getPaletteList()
{
    // Each name is converted once, before the sort, instead of at every comparison. The pointers
    // lead into the map and end when reloadPalette clears it.
    std::vector<std::pair<std::u16string, PaletteDefine*>> keyed;
    for (auto& [name, define] : palettes)
        keyed.emplace_back(utf16Key(name), &define);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PaletteDefine*> list;
    for (auto& [key, define] : keyed)
        list.push_back(define);
    return list;
}

std::vector<PresetColorDefine*> PaletteManager::getPresetColorList()
{
    // The numbers were given out in reloadPresetColor, so the list runs by palette name and,
    // inside a palette, by swatch index.
    return listByOrder(presetColors);
}

std::vector<const wchar_t*> PaletteManager::getPresetColorLabelList()
{
    return distinctLabels(getPresetColorList());
}

} // namespace Effect
