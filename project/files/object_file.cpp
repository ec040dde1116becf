// The object and effect sections of the project file.
#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_simple.h"
#include "effect/effect_service.h"
#include "effect/kept_effect.h"
#include "project/files/project_file_lines.h"
#include "project/model/object.h"
#include "project/model/read_again.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace Edit {

using namespace ProjectFileLines;

namespace {

constexpr const char* LoadPlace = "Edit::LayerObjectManager::loadObjectIniFile";
constexpr const wchar_t* ScriptControlName = L"スクリプト制御";
constexpr const char* ScriptControlItem = "スクリプト";

} // namespace

std::vector<int> ProjectFileLines::parseFrameList(const std::string& text, const std::string& section, const char* place)
{
    auto invalid = [&](const char* message) {
        throw System::makeException(place, message, ("section=" + section).c_str());
    };
    // The list's length is bounded before it is split.
    if (std::count(text.begin(), text.end(), ',') > MidPointLimit + 1)
        invalid("too many mid-points.");
    const std::vector<std::string> parts = System::splitComma(text);
    if (parts.size() < 2)
        invalid("not enough frame number list.");
    std::vector<int> frames;
    frames.reserve(parts.size());
    for (const std::string& part : parts) {
        const char* begin = part.c_str();
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(begin, &end, 10);
        if (end == begin || *end != '\0' || errno == ERANGE || v < 0 || v > FrameLimit)
            invalid("invalid frame number list.");
        frames.push_back(static_cast<int>(v));
    }
    if (frames.back() < frames.front())
        invalid("invalid frame number list.");
    // Mid-points stand in order, each after the one before: the values of the
    // sections follow that order, and a list out of it would hand them to others.
    for (size_t i = 2; i + 1 < frames.size(); ++i)
        if (frames[i] <= frames[i - 1])
            invalid("mid-points out of order.");
    return frames;
}

void LayerObjectManager::saveObjectIniFile(System::File& file, const Object& object, int section, int sceneId,
                                           bool focus, GroupNumbers& groups) const
{
    const std::string name = std::to_string(section);
    writeSection(file, name);
    writeInt(file, "layer", object.layer);
    if (sceneId != 0)
        writeInt(file, "scene", sceneId);
    if (focus)
        writeValue(file, "focus", "1");
    std::string frames = std::to_string(object.start);
    for (int offset : object.midPoints) {
        frames += ',';
        frames += std::to_string(static_cast<long long>(object.start) + offset);
    }
    frames += ',';
    frames += std::to_string(object.end);
    writeValue(file, "frame", frames);
    if (!object.camera)
        writeValue(file, "camera", "0");
    if (object.clipping)
        writeValue(file, "clipping", "1");
    if (object.group) {
        auto [it, added] = groups.numbers.emplace(object.group.get(), groups.next);
        if (added)
            ++groups.next;
        writeInt(file, "group", it->second);
    }
    for (size_t e = 0; e < object.effects.size(); ++e) {
        writeSection(file, name + "." + std::to_string(e));
        Effect::EffectBase::saveIniSectionParameter(*object.effects[e], file);
    }
}

std::shared_ptr<Object> LayerObjectManager::loadObjectIniFile(Project& project, System::IniFile& ini, int section,
                                                              GroupNumbers& groups, const std::vector<int>* effectSections)
{
    const std::string name = std::to_string(section);
    const System::IniFile::SectionRef values = ini.getSection(name.c_str());
    const int sceneId = values.findValue("scene").toInt(0);
    const int layer = values.getValue("layer").toInt();
    if (layer < 0 || layer >= LayerLimit)
        throw System::makeException(LoadPlace, "invalid layer number.", ("section=" + name).c_str());
    const std::vector<int> frames = parseFrameList(values.getValue("frame").text, name, LoadPlace);

    // Only a scene the file declares (or the root) takes objects.
    const auto found = project.scenes.find(sceneId);
    if (found == project.scenes.end())
        throw System::makeException(LoadPlace, "undefined scene.",
                                    ("section=" + name + " scene=" + std::to_string(sceneId)).c_str());
    const std::shared_ptr<Scene> scene = found->second;
    const std::shared_ptr<Object> object = scene->addObject(layer, frames.front(), frames.back());
    try {
        object->camera = values.findValue("camera").toInt(1) != 0;
        object->clipping = values.findValue("clipping").toInt(0) != 0;
        for (size_t i = 1; i + 1 < frames.size(); ++i) {
            if (!object->canAddSectionAt(frames[i]))
                throw System::makeException(LoadPlace, "invalid frame number list.", ("section=" + name).c_str());
            object->addMidPoint(frames[i]);
        }
        if (const int number = values.findValue("group").toInt(0)) {
            std::shared_ptr<Group>& group = groups.groups[number];
            if (!group)
                group = std::make_shared<Group>();
            object->group = group;
            group->members.insert(object.get());
        }
        object->loadEffectIniFile(ini, name.c_str(), effectSections);
        if (values.findValue("focus").toInt(0) != 0)
            scene->focusObject = object;
    } catch (...) {
        if (object->group) {
            object->group->members.erase(object.get());
            object->group.reset();
        }
        scene->layers.at(layer).removeObject(object.get());
        object->layer = -1;
        throw;
    }
    return object;
}

void Object::loadEffectIniFile(System::IniFile& ini, const char* section, const std::vector<int>* numbers)
{
    constexpr const char* Place = "Edit::Object::loadEffectIniFile";
    if (numbers && numbers->size() > static_cast<size_t>(EffectLimit))
        throw System::makeException(Place, "too many effects.", section);
    // The section of the position-th effect, empty past the last.
    auto sectionAt = [&](size_t position) {
        if (!numbers)
            return ini.getNumberedSection(section, static_cast<int>(position));
        return position < numbers->size() ? ini.getNumberedSection(section, (*numbers)[position])
                                          : ini.getSection("");
    };
    size_t index = 0;
    for (;; ++index) {
        const System::IniFile::SectionRef values = sectionAt(index);
        if (values.section().size() == 0 && (!numbers || index >= numbers->size()))
            break;
        if (index >= static_cast<size_t>(EffectLimit))
            throw System::makeException(Place, "too many effects.", section);
        std::wstring name = values.getValue("effect.name").toString(L"");
        // Saves of a faulty build wrote the script-control filter without its
        // name: its script item tells it.
        if (name.empty() && values.section().find(ScriptControlItem))
            name = ScriptControlName;
        Effect::EffectDefine* define = registry().lookupEffect(name.c_str());
        if (!define) {
            // A script refused, renamed or removed: the object keeps its
            // effect as the file wrote it, and a save writes it back.
            const std::wstring next = sectionAt(index + 1).findValue("effect.name").toString(L"");
            keepEffect(values, static_cast<int>(index), next.c_str());
            System::Log::warn(Place, L"effect not found, kept as it stands [%s]", name.c_str());
            continue;
        }
        // Only the first section holds an input: a later one would replace it
        // under an output and filters made for the first one's media.
        if (index > 0 && define->getEffectType() == Effect::EffectType::Input)
            throw System::makeException(Place, "different effect type.", section);
        EffectPtr* slot = setEffectByDefine(*define);
        Effect::EffectBase::loadIniSectionParameter(**slot, values);
    }
    if (index == 0)
        throw System::makeException(Place, "no effect defined.", section);
    // Effects the chain added on its own (an input's output) are sized as well.
    for (const EffectPtr& effect : effects)
        Effect::setEffectItemValueNum(*effect, static_cast<int>(midPoints.size()) + 1);
}

namespace {
// The texts of an effect read again from the effect's own text keep where
// their characters came from (each item of the same kind and text).
void keepTextOrigins(Effect::EffectBase& to, const Effect::EffectBase& from)
{
    for (size_t i = 0; i < to.items.size() && i < from.items.size(); ++i) {
        if (auto* text = dynamic_cast<Effect::EffectItemText*>(to.items[i])) {
            if (auto* old = dynamic_cast<const Effect::EffectItemText*>(from.items[i]); old && old->text == text->text)
                text->origin = old->origin;
        } else if (auto* string = dynamic_cast<Effect::EffectItemString*>(to.items[i])) {
            if (auto* old = dynamic_cast<const Effect::EffectItemString*>(from.items[i]); old && old->text == string->text)
                string->origin = old->origin;
        }
    }
}
} // namespace

bool Object::reviveKeptEffects(std::vector<EffectPtr>* revived)
{
    const auto keptCount = [this] {
        return std::count_if(effects.begin(), effects.end(), [](const EffectPtr& effect) {
            return dynamic_cast<const Effect::KeptEffect*>(effect.get()) != nullptr;
        });
    };
    const auto kept = keptCount();
    if (kept == 0)
        return false;
    std::string text;
    {
        System::File file;
        file.openText(text);
        for (size_t e = 0; e < effects.size(); ++e) {
            writeSection(file, "0." + std::to_string(e));
            Effect::EffectBase::saveIniSectionParameter(*effects[e], file);
        }
    }
    System::IniFile ini;
    ini.loadText(text, L"", false);
    std::vector<EffectPtr> before = std::move(effects);
    const bool control = layerControl;
    effects.clear();
    try {
        loadEffectIniFile(ini, "0");
        if (keptCount() < kept) {
            // An effect that was live before is the same effect read again: it
            // keeps what it carried beside its values (where its texts came
            // from). Every other one came to life now.
            auto isKept = [](const EffectPtr& effect) {
                return dynamic_cast<const Effect::KeptEffect*>(effect.get()) != nullptr;
            };
            // Undo records made on the instances before restore into these.
            if (effects.size() == before.size())
                for (size_t e = 0; e < effects.size(); ++e)
                    ReadAgain::replaced(before[e], effects[e]);
            for (size_t e = 0; e < effects.size(); ++e) {
                if (isKept(effects[e]))
                    continue;
                if (e < before.size() && !isKept(before[e]) && std::wcscmp(before[e]->name, effects[e]->name) == 0)
                    keepTextOrigins(*effects[e], *before[e]);
                else if (revived)
                    revived->push_back(effects[e]);
            }
            return true;
        }
    } catch (const std::exception&) {
        // Kept as it was: the next open of the file tells why.
    }
    effects = std::move(before);
    layerControl = control;
    return false;
}

} // namespace Edit
