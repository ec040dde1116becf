// The older object file: header, objects, groups, chains and effects.
#include "project/files/tso_file.h"

#include "core/failure.h"
#include "core/file_text.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "project/edit/notice_box.h"
#include "project/files/project_file_lines.h"
#include "project/files/read_reason.h"
#include "project/files/tso_convert.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

namespace Edit {

namespace {

constexpr const char* ImportPlace = "Edit::ProjectConvert::loadSceneFromTso";
constexpr const char* ObjectPlace = "Edit::LayerObjectManager::loadObjectTsoFile";

bool present(const System::IniFile::SectionRef& section)
{
    return section.section().size() != 0;
}

void leaveGroup(Object& object)
{
    if (object.group)
        object.group->members.erase(&object);
    object.group.reset();
}

// The values of an import that an effect's parameter could not take (a
// damaged number list, a colour of no colour), while one runs on this thread.
struct DamagedValue {
    std::string section;
    const System::IniFile::Entry* entry;
};
thread_local std::vector<DamagedValue>* damagedValues = nullptr;

// Notes the keys of the effect's section that name a parameter of it and
// that its reader left untaken: their values were damaged.
void noteDamagedValues(const Effect::EffectBase& effect, const System::IniFile::SectionRef& section)
{
    if (!damagedValues)
        return;
    for (const System::IniFile::Entry& entry : section.section()) {
        if (entry.wasTaken())
            continue;
        const std::wstring key = System::utf8ToWide(entry.key);
        const bool parameter =
            std::any_of(effect.items.begin(), effect.items.end(), [&](const auto* item) { return item->name == key; }) ||
            Effect::EffectBase::findItem(effect, key);
        if (parameter) {
            entry.take();
            damagedValues->push_back({section.name(), &entry});
        }
    }
}

} // namespace

void Scene::loadSceneTsoFile(System::IniFile& ini, const std::wstring& fileName)
{
    const System::IniFile::SectionRef header = ini.getSection("tessel");
    const int w = header.getValue("width").toInt();
    const int h = header.getValue("height").toInt();
    const int rate = header.getValue("rate").toInt();
    const int scale = header.getValue("scale").toInt();
    const int audio = header.findValue("audio_rate").toInt(48000);
    // A size or rate the renderer cannot use (a scale of 0 divides by zero) refuses the file.
    checkSceneFormat("Edit::Scene::loadSceneTsoFile", w, h, rate, scale, audio);
    width = w;
    height = h;
    videoRate = rate;
    videoScale = scale;
    audioRate = audio;
    name = fileName.empty() ? getDefaultName(id) : fileName;
}

std::shared_ptr<Object> LayerObjectManager::loadObjectTsoFile(Scene& scene, System::IniFile& ini, int section,
                                                              GroupNumbers& groups)
{
    const std::string name = std::to_string(section);
    const System::IniFile::SectionRef values = ini.getSection(name.c_str());
    const int layer = values.getValue("layer").toInt();
    const int start = values.getValue("start").toInt();
    const int end = values.getValue("end").toInt();
    const int group = values.findValue("group").toInt(0);
    // Layers and frames count from 1 in the file.
    if (layer < 1 || layer > LayerLimit)
        throw System::makeException(ObjectPlace, "invalid layer number.", ("section=" + name).c_str());
    if (end < start || start < 1 || end - 1 > FrameLimit)
        throw System::makeException(ObjectPlace, "invalid frame number list.", ("section=" + name).c_str());

    const std::shared_ptr<Object> object = scene.addObject(layer - 1, start - 1, end - 1);
    try {
        if (group != 0) {
            std::shared_ptr<Group>& shared = groups.groups[group];
            if (!shared)
                shared = std::make_shared<Group>();
            object->group = shared;
            shared->members.insert(object.get());
        }
        object->loadEffectTsoFile(ini, name.c_str());
        if (object->layerControl)
            scene.layers.at(layer - 1).needRangeUpdate = true;
    } catch (...) {
        leaveGroup(*object);
        scene.layers.at(layer - 1).removeObject(object.get());
        object->layer = -1;
        throw;
    }
    return object;
}

void Object::loadEffectTsoFile(System::IniFile& ini, const char* section)
{
    const System::IniFile::SectionRef values = ini.getSection(section);
    camera = values.findValue("camera").toInt(1) != 0;
    const int overlay = values.findValue("overlay").toInt(0);
    int index = 0;
    for (;; ++index) {
        const System::IniFile::SectionRef effectSection = ini.getNumberedSection(section, index);
        if (!present(effectSection))
            break;
        const std::wstring name = convertTsoEffectName(effectSection);
        Effect::EffectDefine& define = registry().findOldEffect(name.c_str());
        // A file object that begins with a filter is taken only when the file
        // marks it as one over the layers below (overlay), or for camera filters.
        if (index == 0 && overlay == 0 && define.getEffectType() == Effect::EffectType::Filter &&
            define.getMediaType() != Effect::MediaType::Camera)
            throw System::makeException("Edit::Object::loadEffectTsoFile", "filter object not support", section);
        EffectPtr* slot = setEffectByDefine(define);
        Effect::EffectBase::loadTsoSectionParameter(**slot, effectSection);
        noteDamagedValues(**slot, effectSection);
    }
    if (index == 0)
        throw System::makeException("Edit::Object::loadEffectTsoFile", "no effect defined.", section);
    for (const EffectPtr& effect : effects)
        Effect::setEffectItemValueNum(*effect, static_cast<int>(midPoints.size()) + 1);
}

int ProjectConvert::loadSceneFromTso(Scene& scene, const wchar_t* path)
{
    System::IniFile ini;
    ini.sizeLimit = ProjectFileLines::ProjectFileLimit;
    ini.loadFile(path, false, true);
    return loadScene(scene, ini, path);
}

int ProjectConvert::loadSceneFromTsoText(Scene& scene, std::string_view bytes, const wchar_t* path)
{
    System::IniFile ini;
    ini.sizeLimit = ProjectFileLines::ProjectFileLimit;
    ini.loadText(bytes, path, false, true);
    return loadScene(scene, ini, path);
}

namespace {

// An object's section name as the writer formats it: decimal digits, no
// leading zero, an int.
bool objectNumber(std::string_view name, int& number)
{
    if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0'))
        return false;
    number = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

} // namespace

int ProjectConvert::loadScene(Scene& scene, System::IniFile& ini, const wchar_t* path)
{
    // A file the reader refused is said as what it is, not as a file without
    // its header.
    switch (ini.fileState) {
    case System::FileTextState::TooLarge: throw System::makeFormatException(ImportPlace, "file is too large.", L"%s", path);
    case System::FileTextState::BadText: throw System::makeFormatException(ImportPlace, "invalid UTF-16 text.", L"%s", path);
    case System::FileTextState::NotReadable:
        if (System::whyNotRead(path, ini.fileState) == System::NotPlainFile)
            throw System::makeFormatException(ImportPlace, "not a plain file.", L"%s", path);
        break;
    default: break;
    }
    if (!present(ini.getSection("tessel")))
        throw System::makeFormatException(ImportPlace, "tessel section not found", L"%s", path);
    scene.loadSceneTsoFile(ini, System::FileName::getBaseName(path));

    // Every object section is read, whatever gaps the numbering has (one
    // removed by hand, a damaged header line): a gap costs nothing after it.
    std::vector<int> numbers;
    for (const std::string& name : ini.sectionNames())
        if (int n = 0; objectNumber(name, n))
            numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());

    std::vector<DamagedValue> damaged;
    damagedValues = &damaged;
    struct Clear {
        ~Clear() { damagedValues = nullptr; }
    } clear;
    GroupNumbers groups;
    std::shared_ptr<Object> previous;
    int failed = 0;
    std::vector<std::wstring> lost; // "[N] : why", in the user's language
    std::unordered_set<int> failedObjects;
    for (const int n : numbers) {
        const std::string name = std::to_string(n);
        const System::IniFile::SectionRef values = ini.getSection(name.c_str());
        try {
            const int chain = values.findValue("chain").toInt(0);
            const std::shared_ptr<Object> object = LayerObjectManager::loadObjectTsoFile(scene, ini, n, groups);
            if (chain != 0 && previous && object->joinWith(*previous)) {
                // The run continues in the previous object, which got a mid point at the seam.
                leaveGroup(*object);
                scene.removeObject(*object);
            } else {
                previous = object;
            }
        } catch (const std::exception& e) {
            ++failed;
            failedObjects.insert(n);
            System::Log::warn(ImportPlace, "failed to load object [%d]\n%s", n, e.what());
            lost.push_back(L"[" + std::to_wstring(n) + L"] : " +
                           Translate::translate(Translate::Table::Message, ReadReason::of(e)));
        }
    }
    // The lines and keys no part of the import took (a damaged line, a key
    // misspelt or unknown) are named as the project reader names them; the
    // keys of an object that failed whole are not named again.
    auto lostWhole = [&](const std::string& section) {
        int n = 0;
        return objectNumber(std::string_view(section).substr(0, section.find('.')), n) && failedObjects.count(n) > 0;
    };
    Project::forEachFileLoss(ini, lostWhole, [&](Project::ReadLoss loss) { lost.push_back(loss.text()); });
    for (const DamagedValue& value : damaged)
        if (!lostWhole(value.section))
            lost.push_back(Project::ReadLoss{L"[" + System::narrowToWide(value.section) + L"] \"" +
                                                 System::narrowToWide(value.entry->key) + L"\"",
                                             value.entry->value.line, ReadReason::BadValue}
                               .text());
    scene.updateLayerObject();
    NoticeBox box;
    box.add(L"一部のオブジェクトの読み込みに失敗しました", std::move(lost));
    box.show();
    return failed;
}

} // namespace Edit
