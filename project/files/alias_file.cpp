// Alias files: the writers of the three save commands and the readers that
// place an alias into a scene or an object.
#include "project/files/alias_file.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/fit_name.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "project/files/project_file_lines.h"
#include "project/files/read_reason.h"
#include "project/model/object.h"
#include "project/model/object_list.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Edit {

using namespace ProjectFileLines;

namespace {

// loadObjectAliasFile looks for this same name, so the writers and the reader have to change
// together.
constexpr const char* ObjectSection = "Object";

// Mid points are held as offsets from the start but written as frame numbers: start 10, offsets 5
// and 12 and end 30 give "10,15,22,30". Even without mid points the list has two numbers, and
// loadObjectAliasFile tells a list by its comma.
std::string frameList(const Object& object)
{
    std::string frames = std::to_string(object.start);
    for (int offset : object.midPoints) {
        frames += ',';
        // Summed in 64 bits, so a large start plus its offset cannot overflow an int.
        frames += std::to_string(static_cast<long long>(object.start) + offset);
    }
    frames += ',';
    frames += std::to_string(object.end);
    return frames;
}

// Only values that differ from the defaults are written. The readers take a missing camera as 1
// and a missing clipping as 0, so the defaults here and there must stay equal.
void writeFlags(System::File& file, const Object& object)
{
    if (!object.camera)
        writeValue(file, "camera", "0");
    if (object.clipping)
        writeValue(file, "clipping", "1");
}

// Numbers the effect sections from 0 under their object's section: "Object.0", "Object.1" for a
// single object, "2.0", "2.1" for the third of several.
void writeEffects(System::File& file, const Object& object, const std::string& section)
{
    for (size_t e = 0; e < object.effects.size(); ++e) {
        writeSection(file, section + "." + std::to_string(e));
        Effect::EffectBase::saveIniSectionParameter(*object.effects[e], file);
    }
}

// An alias places what it holds whole: a text or path its item refused for
// its length refuses the alias (the box names the file and why).
void refuseLongValues(const Effect::EffectBase& effect, const char* place)
{
    // Only a refusal for length throws; values kept for another reason pass. The item index may
    // lie past the effect's items, and then the message goes without an item name.
    for (const Effect::EffectBase::KeptValue& kept : effect.keptValues)
        if (ReadReason::ofMessage(kept.refusal) == ReadReason::LongText)
            throw System::makeException(place, "text is too long.", kept.item < effect.items.size()
                                                                     ? System::wideToUtf8(effect.items[kept.item]->name).c_str()
                                                                     : nullptr);
}

void refuseLongValues(const Object& object, const char* place)
{
    for (const auto& effect : object.effects)
        refuseLongValues(*effect, place);
}

// A section without keys counts as absent, just like one the file does not have.
bool present(const System::IniFile::SectionRef& section)
{
    return section.section().size() != 0;
}

// Takes the object off its layer again after a failed read.
void unplace(Scene& scene, const std::shared_ptr<Object>& object)
{
    // The layer index is checked first, so an object that is on no layer only gets its layer set
    // to -1.
    if (object->layer >= 0 && object->layer < scene.layerCount())
        scene.layers.at(object->layer).removeObject(object.get());
    object->layer = -1;
}

// The range [start, end] on the layer moved behind the objects that cover its
// start and cut before the next object.
void fitRange(const Scene& scene, int layer, long long& start, long long& end, const char* place)
{
    // Example: with objects at 0-9, 10-19 and 30-40, the range 5-24 moves behind the first
    // (10-29), then behind the second (20-39), and is cut at 29 before the third. Each shift moves
    // both ends and so keeps the length; only the cut shortens it.
    const LayerObjectList& list = scene.getLayer(layer);
    for (auto it = list.lowerBoundEnd(static_cast<int>(start)); it != list.objects.end(); ++it) {
        const Object& object = **it;
        if (object.layer != layer || object.end < start)
            continue; // leaving the layer
        if (object.start > start) {
            end = std::min<long long>(end, static_cast<long long>(object.start) - 1);
            break;
        }
        const long long shift = static_cast<long long>(object.end) + 1 - start;
        start += shift;
        end += shift;
    }
    // A cut leaves at least the start frame, so an end before the start comes from the caller's
    // range. The start can pass the limit when covering objects push it along.
    if (end < start || start > FrameLimit)
        throw System::makeException(place, "invalid frame number list.", nullptr);
    // The start is within the limit here, so this cut cannot turn the range around.
    end = std::min<long long>(end, FrameLimit);
}

} // namespace

// ---- names and writers ----

bool AliasFile::isValidName(const std::wstring& name)
{
    // A control character names no file as typed: a NUL would end the name
    // the folder is given before its extension.
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](wchar_t c) { return static_cast<uint32_t>(c) < 0x20 || c == 0x7F; });
    // Two dots are refused anywhere in the name: "a..b" fails while "a.b" passes.
    return !name.empty() && !control && name.find_first_of(L"/\\") == std::wstring::npos &&
           name.find(L"..") == std::wstring::npos;
}

std::wstring AliasFile::makePath(const std::wstring& name, const wchar_t* extension)
{
    const std::wstring tail = std::wstring(L".") + extension;
    // Only the folder goes through expand, so a percent sign in the name stays as typed. The name
    // is shortened with room left for the dot and extension, measured in their local path form, so
    // the extension is never cut off.
    return System::FileName::expand(L"%Alias%/") + System::fitFileName(name, System::toLocalPath(tail).size()) + tail;
}

// The object count picks the format, and each format has its own reader: loadObjectAliasFile for
// one object, pushObjectAliasFileToObjectList for several. An empty list writes nothing.
void AliasFile::writeObjects(System::File& file, const std::vector<std::shared_ptr<Object>>& objects)
{
    // No layer is written here, because the reader of a single object gets its layer from the
    // caller.
    if (objects.size() == 1) {
        const Object& object = *objects.front();
        writeSection(file, ObjectSection);
        writeValue(file, "frame", frameList(object));
        writeFlags(file, object);
        writeEffects(file, object, ObjectSection);
        return;
    }
    for (size_t n = 0; n < objects.size(); ++n) {
        const Object& object = *objects[n];
        const std::string section = std::to_string(n);
        writeSection(file, section);
        writeInt(file, "layer", object.layer);
        writeValue(file, "frame", frameList(object));
        writeFlags(file, object);
        writeEffects(file, object, section);
    }
}

// Without a frame list, loadObjectAliasFile gives the placed object the range its caller passes.
void AliasFile::writeObject(System::File& file, const Object& object)
{
    writeSection(file, ObjectSection);
    writeFlags(file, object);
    writeEffects(file, object, ObjectSection);
}

// The number is 0 because loadEffectAliasFile starts there and reads upwards.
void AliasFile::writeEffect(System::File& file, const Effect::EffectBase& effect)
{
    writeSection(file, "Effect.0");
    Effect::EffectBase::saveIniSectionParameter(effect, file);
}

// ---- readers ----

std::shared_ptr<Object> LayerObjectManager::loadObjectAliasFile(Scene& scene, System::IniFile& ini, int layer,
                                                                int start, int end)
{
    constexpr const char* Place = "Edit::LayerObjectManager::loadObjectAliasFile";
    const System::IniFile::SectionRef values = ini.getSection(ObjectSection);
    // Saved from the settings window with the default flags, the section has
    // no keys: its effect sections make it an object all the same.
    if (!present(values) && !present(ini.getNumberedSection(ObjectSection, 0)))
        throw System::makeException(Place, "no object section.", nullptr);
    // Checked before ensureLayer, so a bad start leaves the scene untouched.
    if (start < 0 || start > FrameLimit)
        throw System::makeException(Place, "invalid frame number list.", nullptr);

    std::vector<int> frames;
    const std::string& list = values.findValue("frame").text;
    // A missing key or a lone number has no comma; frames then stays empty and the caller's end
    // counts.
    if (list.find(',') != std::string::npos)
        frames = parseFrameList(list, ObjectSection, Place);
    long long first = start;
    long long last = end;
    // Only the length is taken from the file, not the position: the list 100,130,160 placed at 40
    // gives 40-100. The end lies at least one frame behind the start.
    if (frames.size() >= 2)
        last = first + std::max(frames.back() - frames.front(), 1);

    // fitRange reads the layer's objects, so the layer has to exist before it runs.
    scene.ensureLayer(layer);
    fitRange(scene, layer, first, last, Place);
    // From here on the object is in the scene, so whatever fails below must go through unplace.
    const std::shared_ptr<Object> object = scene.addObject(layer, static_cast<int>(first), static_cast<int>(last));
    try {
        object->camera = values.findValue("camera").toInt(1) != 0;
        object->clipping = values.findValue("clipping").toInt(0) != 0;
        for (size_t i = 1; i + 1 < frames.size(); ++i) {
            // Mid points move with the start: in the list 100,130,160 placed at 40, the point 130
            // lands on 70. It uses the start after fitRange, not the requested one. A point that
            // cannot be added refuses the whole alias instead of being dropped.
            const long long frame = first + (frames[i] - frames.front());
            if (frame > FrameLimit || !object->canAddSectionAt(static_cast<int>(frame)))
                throw System::makeException(Place, "invalid frame number list.", nullptr);
            object->addMidPoint(static_cast<int>(frame));
        }
        object->loadEffectIniFile(ini, ObjectSection);
        refuseLongValues(*object, Place);
        // Asked after the effects are loaded, since the new object has none before that.
        if (object->layerControl)
            scene.layers.at(layer).needRangeUpdate = true;
    } catch (...) {
        // The object leaves the layer before the caller sees the error. Layers that ensureLayer
        // added stay.
        unplace(scene, object);
        throw;
    }
    return object;
}

std::shared_ptr<Object> LayerObjectManager::loadObjectAliasFileEffect(Scene& scene, System::IniFile& ini, int layer,
                                                                      int start, int end)
{
    constexpr const char* Place = "Edit::LayerObjectManager::loadObjectAliasFileEffect";
    if (start < 0 || start > FrameLimit)
        throw System::makeException(Place, "invalid frame number list.", nullptr);
    // An effect alias carries no frames, so the caller's range is used, moved and cut by fitRange
    // like that of an object alias.
    long long first = start;
    long long last = end;
    scene.ensureLayer(layer);
    fitRange(scene, layer, first, last, Place);
    const std::shared_ptr<Object> object = scene.addObject(layer, static_cast<int>(first), static_cast<int>(last));
    try {
        // The object is new and has no effect to insert behind, hence the null.
        object->loadEffectAliasFile(ini, nullptr);
        if (object->layerControl)
            scene.layers.at(layer).needRangeUpdate = true;
    } catch (...) {
        unplace(scene, object);
        throw;
    }
    return object;
}

void LayerObjectManager::pushObjectAliasFileToObjectList(System::IniFile& ini, int section,
                                                         std::vector<std::shared_ptr<Object>>& list)
{
    constexpr const char* Place = "Edit::LayerObjectManager::pushObjectAliasFileToObjectList";
    const std::string name = std::to_string(section);
    const System::IniFile::SectionRef values = ini.getSection(name.c_str());
    const int layer = values.getValue("layer").toInt();
    // The layer comes from the file and is checked before it is used; unlike the single object,
    // the section must name a valid one.
    if (layer < 0 || layer >= LayerLimit)
        throw System::makeException(Place, "invalid layer number.", ("section=" + name).c_str());
    // These frames are taken as saved, neither moved to a start nor fitted between other objects;
    // that is left to whoever places the list.
    const std::vector<int> frames = parseFrameList(values.getValue("frame").text, name, Place);

    // The object is built on the stack and copied to the list only once it is read whole, so a
    // failing section adds nothing. Start and end are set before the mid points, which are checked
    // against the object.
    Object object;
    object.layer = layer;
    object.start = frames.front();
    object.end = frames.back();
    object.camera = values.findValue("camera").toInt(1) != 0;
    object.clipping = values.findValue("clipping").toInt(0) != 0;
    for (size_t i = 1; i + 1 < frames.size(); ++i) {
        if (!object.canAddSectionAt(frames[i]))
            throw System::makeException(Place, "invalid frame number list.", ("section=" + name).c_str());
        object.addMidPoint(frames[i]);
    }
    object.loadEffectIniFile(ini, name.c_str());
    refuseLongValues(object, Place);
    pushObjectCopy(list, object);
    // The detached reading copy is no object of any scene.
    object.layer = -1;
}

void Object::loadEffectAliasFile(System::IniFile& ini, const Effect::EffectBase* after)
{
    constexpr const char* Place = "Edit::Object::loadEffectAliasFile";
    // Tested ahead of the loop, which would otherwise take a file without effects for a finished
    // one and insert nothing.
    if (!present(ini.getSection("Effect.0")))
        throw System::makeException(Place, "no effect defined.", nullptr);
    // The first missing number ends the reading: with Effect.0, Effect.1 and Effect.3, only the
    // first two are loaded.
    for (int index = 0;; ++index) {
        const System::IniFile::SectionRef section = ini.getNumberedSection("Effect", index);
        if (!present(section))
            break;
        const std::wstring name = section.getValue("effect.name").toString();
        // The effect is in the object before its texts are checked, so a throw leaves it and the
        // earlier ones there; loadObjectAliasFileEffect answers by taking the whole object off its
        // layer.
        EffectPtr* slot = insertEffectAfter(name.c_str(), section, *this, after);
        refuseLongValues(**slot, Place);
        // The next one goes behind this one: the file's order stays.
        if (after)
            after = slot->get();
    }
}

} // namespace Edit
