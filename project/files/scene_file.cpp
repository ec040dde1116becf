// The scene and layer sections of the project file.
#include "core/failure.h"
#include "core/text.h"
#include "project/files/project_file_lines.h"
#include "project/files/read_reason.h"
#include "project/model/layer.h"
#include "project/model/layer_object_manager.h"
#include "project/model/scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace Edit {

using namespace ProjectFileLines;

std::wstring ProjectFileLines::readName(const System::IniFile::SectionRef& section, const char* key, bool& cut)
{
    const System::IniFile::VALUE& value = section.findValue(key);
    std::wstring name = System::isValidUtf8(value.text) ? value.toString(L"") : System::ansiToWide(value.text);
    cut = name.size() > size_t(NameLimit);
    if (cut)
        name.resize(size_t(NameLimit));
    return name;
}

SceneView Scene::view() const
{
    return {cursorFrame, displayFrame, displayLayer, displayZoom.zoom, displayOrder, displayCamera};
}

void Scene::saveSceneIniFile(System::File& file, int index, const SceneView* given) const
{
    const SceneView shown = given ? *given : view();
    writeSection(file, "scene." + std::to_string(index));
    writeInt(file, "scene", id);
    if (!name.empty())
        writeValue(file, "name", System::wideToUtf8(name));
    writeInt(file, "video.width", width);
    writeInt(file, "video.height", height);
    writeInt(file, "video.rate", videoRate);
    writeInt(file, "video.scale", videoScale);
    writeInt(file, "audio.rate", audioRate);
    writeInt(file, "cursor.frame", shown.cursorFrame);
    writeInt(file, "display.frame", shown.displayFrame);
    writeInt(file, "display.layer", shown.displayLayer);
    writeInt(file, "display.zoom", shown.displayZoom);
    writeInt(file, "display.order", shown.displayOrder);
    writeValue(file, "display.camera", formatDisplayCamera(shown.displayCamera));
    writeValue(file, "display.grid.x", System::wideToUtf8(intListToString(gridX)));
    writeValue(file, "display.grid.y", System::wideToUtf8(intListToString(gridY)));
    writeInt(file, "display.grid.width", gridWidth);
    writeInt(file, "display.grid.height", gridHeight);
    writeFloat(file, "display.grid.step", gridStep);
    writeFloat(file, "display.grid.range", gridRange);
    writeFloat(file, "display.tempo.bpm", tempoBpm);
    writeInt(file, "display.tempo.beat", tempoBeat);
    writeFloat(file, "display.tempo.offset", tempoOffset);
}

void Scene::loadSceneIniFile(const System::IniFile::SectionRef& section, const ValueNote& note)
{
    // A value the scene cannot take as written is named with what it became
    // and the scene goes on: one past its bound is brought to the bound, one
    // that is no number (or missing where it is required) leaves the scene's
    // own value.
    auto noted = [&](const char* key, const wchar_t* why, const std::string* became) {
        if (note)
            note(key, section.section().find(key) ? section.section().find(key)->line : 0, why, became);
    };
    auto notedAs = [&](const char* key, const wchar_t* why, const std::string& became) { noted(key, why, &became); };
    auto floatText = [](double value) {
        char text[512];
        std::snprintf(text, sizeof text, "%f", value);
        return std::string(text);
    };
    // How a number was read: missing, no number at all, a number with other
    // characters after it (the number taken), or as written.
    enum class Read { Missing, NotNumber, Trailing, Whole };
    auto number = [&](const char* key, int& target) {
        const System::IniFile::VALUE* v = section.section().find(key);
        if (!v || v->text.empty())
            return Read::Missing;
        try {
            target = v->toInt();
        } catch (const std::exception&) {
            return Read::NotNumber;
        }
        return v->text.find_first_not_of("+-0123456789 \t") != std::string::npos ? Read::Trailing : Read::Whole;
    };
    // The number read into target (none: target kept) and named as read;
    // false where none was read.
    auto numberNoted = [&](const char* key, int& target, bool required, const std::function<int(int)>& taken) {
        int read = target;
        switch (number(key, read)) {
        case Read::Missing:
            if (required)
                noted(key, ReadReason::MissingValue, nullptr);
            return false;
        case Read::NotNumber: notedAs(key, ReadReason::BadValue, std::to_string(target)); return false;
        case Read::Trailing: target = taken(read); notedAs(key, ReadReason::BadValue, std::to_string(target)); return true;
        case Read::Whole: target = taken(read); return true;
        }
        return false;
    };
    auto real = [&](const char* key, float& target, bool positive) {
        const System::IniFile::VALUE* v = section.section().find(key);
        if (!v || v->text.empty())
            return;
        float read = 0;
        try {
            read = v->toFloat();
        } catch (const std::exception&) {
            notedAs(key, ReadReason::BadValue, floatText(target));
            return;
        }
        // The timeline divides by the tempo and steps by the grid.
        if (!std::isfinite(read) || (positive && !(read > 0)))
            notedAs(key, ReadReason::BadScene, floatText(target));
        else
            target = read;
    };
    auto bounded = [&](const char* key, int& target, int low, int high, bool required, const wchar_t* why) {
        bool past = false;
        numberNoted(key, target, required, [&](int n) {
            past = n < low || n > high;
            return std::clamp(n, low, high);
        });
        if (past && why)
            notedAs(key, why, std::to_string(target));
    };
    bounded("video.width", width, 1, SceneSizeMax, true, ReadReason::BadScene);
    bounded("video.height", height, 1, SceneSizeMax, true, ReadReason::BadScene);
    bounded("video.rate", videoRate, 1, INT_MAX, true, ReadReason::BadScene);
    bounded("video.scale", videoScale, 1, INT_MAX, true, ReadReason::BadScene);
    // Files from before the setting existed were made at 48 kHz.
    if (!section.section().find("audio.rate"))
        audioRate = 48000;
    bounded("audio.rate", audioRate, 1, SceneAudioRateMax, false, ReadReason::BadScene);
    real("display.tempo.bpm", tempoBpm, true);
    real("display.tempo.offset", tempoOffset, false);
    real("display.grid.step", gridStep, false);
    real("display.grid.range", gridRange, false);

    bool cut = false;
    std::wstring read = readName(section, "name", cut);
    if (cut)
        notedAs("name", ReadReason::LongName, System::wideToUtf8(read));
    name = read.empty() ? getDefaultName(id) : std::move(read);
    // Where the view stood is brought into the ranges of frames and layers
    // without a word: the panes compute with these numbers, and the view is
    // no work of the user's.
    bounded("cursor.frame", cursorFrame, 0, FrameLimit, false, nullptr);
    bounded("display.frame", displayFrame, 0, FrameLimit, false, nullptr);
    bounded("display.layer", displayLayer, 0, LayerLimit - 1, false, nullptr);
    int zoom = displayZoom.zoom;
    numberNoted("display.zoom", zoom, false, [&](int n) {
        displayZoom = FrameZoom(n);
        return displayZoom.zoom;
    });
    displayOrder = id;
    numberNoted("display.order", displayOrder, false, [](int n) { return n; });
    parseDisplayCamera(displayCamera, section.findValue("display.camera").text);
    // A list written empty reads back empty; only a missing key keeps the
    // default. A list past its bound keeps its first lines; one with a part
    // that is no number keeps the numbers before it.
    for (auto [key, list] : {std::pair{"display.grid.x", &gridX}, std::pair{"display.grid.y", &gridY}}) {
        const System::IniFile::VALUE* v = section.section().find(key);
        if (!v)
            continue;
        std::string text = v->text;
        const bool many = std::count(text.begin(), text.end(), ',') >= GridLineLimit;
        if (many) {
            size_t cut = 0;
            for (int lines = 0; lines < GridLineLimit; ++lines)
                cut = text.find(',', cut) + 1;
            text.resize(cut - 1);
        }
        const std::wstring wide = System::utf8ToWide(text);
        stringToIntList(*list, wide);
        const std::string became = System::wideToUtf8(intListToString(*list));
        if (many)
            notedAs(key, ReadReason::ManyGridLines, became);
        if (!wide.empty() && list->size() != size_t(std::count(wide.begin(), wide.end(), L',') + 1))
            notedAs(key, ReadReason::BadValue, became);
    }
    // The ranges the grid dialog offers.
    bounded("display.grid.width", gridWidth, System::Bounds::GridSizeMin, System::Bounds::GridSizeMax, false,
            ReadReason::BadScene);
    bounded("display.grid.height", gridHeight, System::Bounds::GridSizeMin, System::Bounds::GridSizeMax, false,
            ReadReason::BadScene);
    bounded("display.tempo.beat", tempoBeat, System::Bounds::TempoBeatMin, System::Bounds::TempoBeatMax, false,
            ReadReason::BadScene);
}

void Layer::saveLayerIniFile(System::File& file, int sectionIndex, int sceneId) const
{
    writeSection(file, "layer." + std::to_string(sectionIndex));
    writeInt(file, "layer", index);
    if (sceneId != 0)
        writeInt(file, "scene", sceneId);
    if (!name.empty())
        writeValue(file, "name", System::wideToUtf8(name));
    if (lock)
        writeValue(file, "lock", "1");
    if (hide)
        writeValue(file, "hide", "1");
}

bool Layer::loadLayerIniFile(const System::IniFile::SectionRef& section)
{
    bool cut = false;
    name = readName(section, "name", cut);
    lock = section.findValue("lock").toInt(0) != 0;
    hide = section.findValue("hide").toInt(0) != 0;
    return !cut;
}

} // namespace Edit
