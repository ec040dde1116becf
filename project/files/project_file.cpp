// The project file: sections "project", "scene.N", "layer.K", "M" and "M.E".
#include "core/failure.h"
#include "core/file.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effect/effect_service.h"
#include "effect/item_sources.h"
#include "project/files/project_file_lines.h"
#include "project/files/project_text.h"
#include "project/files/read_reason.h"
#include "project/files/scene_nesting.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <climits>
#include <map>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace Edit {

using namespace ProjectFileLines;

namespace {

// The scenes in display order, each with the view it is written with (null: its own).
using SceneList = std::vector<std::pair<std::shared_ptr<Scene>, const SceneView*>>;

// Whether the whole project was written: giveWay (may be null), asked before
// each object, leaves it unfinished.
bool writeProject(const Project& project, System::File& file, const SceneList& list,
                  const std::function<bool()>* giveWay = nullptr)
{
    writeSection(file, "project");
    writeValue(file, "file", System::wideToUtf8(project.path));
    writeInt(file, "display.scene", project.currentSceneId);

    GroupNumbers groups;
    int layerSection = 0;
    int objectSection = 0;
    for (size_t n = 0; n < list.size(); ++n) {
        const Scene& scene = *list[n].first;
        scene.saveSceneIniFile(file, static_cast<int>(n), list[n].second);
        const int layers = scene.usedLayerCount();
        for (int i = 0; i < layers; ++i) {
            const LayerObjectList& layer = scene.getLayer(i);
            if (layer.layer->isStored())
                layer.layer->saveLayerIniFile(file, layerSection++, scene.id);
            for (const auto& object : layer.objects) {
                if (object->layer != i)
                    continue; // leaving the layer
                if (giveWay && (*giveWay)())
                    return false;
                scene.saveObjectIniFile(file, *object, objectSection++, scene.id, scene.focusObject == object,
                                        groups);
            }
        }
    }
    return true;
}

} // namespace

void Project::saveProjectFile(const wchar_t* target, bool bounded) const
{
    System::File file;
    // A replacement file: the old project stays whole until the new one is complete.
    file.open(target, System::File::ModeWrite);
    file.setWriteBuffer(1 << 16);
    if (bounded)
        file.setSizeLimit(ProjectFileLimit);
    SceneList list;
    for (const std::shared_ptr<Scene>& scene : getSceneList())
        list.emplace_back(scene, nullptr);
    writeProject(*this, file, list);
    file.close();
    System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", target);
}

void Project::saveProjectText(std::string& text, const std::function<const SceneView*(int sceneId)>& viewOf) const
{
    Edit::saveProjectText(*this, text, viewOf, nullptr);
}

bool saveProjectText(const Project& project, std::string& text,
                     const std::function<const SceneView*(int sceneId)>& viewOf, const std::function<bool()>& giveWay)
{
    // A scene without a view (made after the views were read) takes the
    // defaults, its id as its order, after the others.
    std::deque<SceneView> made;
    std::vector<std::tuple<bool, int, int, std::shared_ptr<Scene>, const SceneView*>> order;
    for (const auto& [id, scene] : project.scenes) {
        const SceneView* view = viewOf(id);
        const bool viewed = view != nullptr;
        if (!viewed) {
            made.emplace_back().displayOrder = id;
            view = &made.back();
        }
        order.emplace_back(!viewed, view->displayOrder, id, scene, view);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    SceneList list;
    for (const auto& entry : order)
        list.emplace_back(std::get<3>(entry), std::get<4>(entry));
    System::File file;
    file.openText(text);
    const bool whole = writeProject(project, file, list, giveWay ? &giveWay : nullptr);
    file.close();
    return whole;
}

int Project::loadProjectFile(const wchar_t* source, uint64_t limit)
{
    // Through the reader of outside text: a plain file within the bound, read
    // without waiting on anyone (a pipe, a device).
    std::string bytes;
    switch (System::readFileBytes(source, limit, bytes)) {
    case System::FileTextState::Read: break;
    case System::FileTextState::TooLarge:
        throw System::makeFormatException("Edit::Project::loadProjectFile", "file is too large.", L"%s", source);
    case System::FileTextState::NotReadable:
        if (System::whyNotRead(source, System::FileTextState::NotReadable) == System::NotPlainFile)
            throw System::makeFormatException("Edit::Project::loadProjectFile", "not a plain file.", L"%s", source);
        [[fallthrough]];
    default: {
        // The file layer's own report: the call, errno's text and the path.
        System::File file;
        file.open(source, System::File::ModeRead);
        throw System::makeFormatException("Edit::Project::loadProjectFile", "failed to open file.", L"%s", source);
    }
    }
    return loadProjectText(bytes, source, limit);
}

namespace {

constexpr const char* ReadPlace = "Edit::Project::loadProjectFile";

// A section number as the writer formats it: decimal digits, no leading zero, an int.
bool sectionNumber(std::string_view text, int& number)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX)
        return false;
    number = static_cast<int>(value);
    return true;
}

// The file's sections by kind, each numbering in ascending order.
struct FileSections {
    std::vector<int> scenes, layers, objects;
    std::map<int, std::vector<int>> effects; // object number to its effect numbers
    std::vector<std::string> others;         // sections of no kind the file has
};

FileSections sortSections(const System::IniFile& ini)
{
    FileSections found;
    for (const std::string& name : ini.sectionNames()) {
        int n = 0, e = 0;
        const std::string_view view(name);
        if (view == "project")
            continue;
        if (view.starts_with("scene.") && sectionNumber(view.substr(6), n)) {
            found.scenes.push_back(n);
        } else if (view.starts_with("layer.") && sectionNumber(view.substr(6), n)) {
            found.layers.push_back(n);
        } else if (sectionNumber(view, n)) {
            found.objects.push_back(n);
        } else if (const size_t dot = view.find('.');
                   dot != std::string_view::npos && sectionNumber(view.substr(0, dot), n) &&
                   sectionNumber(view.substr(dot + 1), e)) {
            found.effects[n].push_back(e);
        } else {
            found.others.push_back(name);
        }
    }
    for (std::vector<int>* list : {&found.scenes, &found.layers, &found.objects})
        std::sort(list->begin(), list->end());
    for (auto& [object, list] : found.effects)
        std::sort(list.begin(), list.end());
    return found;
}

} // namespace

namespace {

// A character as the box shows it: a control character (a NUL, a tab) as \xNN.
void appendShown(std::wstring& shown, wchar_t c)
{
    if (c < 0x20 || c == 0x7F) {
        static constexpr wchar_t Hex[] = L"0123456789ABCDEF";
        shown += L"\\x";
        shown += Hex[(c >> 4) & 0xF];
        shown += Hex[c & 0xF];
    } else {
        shown += c;
    }
}

// A value as the box shows it: a long one cut, with its length.
std::wstring shownValue(const std::wstring& value)
{
    constexpr size_t Shown = 40, Kept = 32;
    std::wstring shown;
    const size_t end = value.size() > Shown ? Kept : value.size();
    for (size_t i = 0; i < end; ++i)
        appendShown(shown, value[i]);
    if (end < value.size())
        shown += Translate::fill(Translate::Table::Message, L"…（%d 文字）",
                                 int(std::min<size_t>(value.size(), INT_MAX)));
    return shown;
}

} // namespace

std::wstring Project::ReadLoss::text() const
{
    const std::wstring lineText = line ? Translate::fill(Translate::Table::Message, L"%d 行目", line) : L"";
    // An item's name is the settings window's, in the user's language.
    const std::wstring at = item.empty() ? where : where + L" " + Translate::translate(Translate::Table::Effect, item);
    const std::wstring place = at.empty() ? lineText : line ? at + L" (" + lineText + L")" : at;
    const std::wstring reason = Translate::translate(Translate::Table::Message, why ? why : ReadReason::NotReadable);
    if (!changed)
        return place + L" : " + reason;
    return place + L" : " +
           Translate::fill(Translate::Table::Message, L"%s（書かれた値「%s」→ 読み込んだ値「%s」）", reason,
                           shownValue(written), shownValue(became));
}

void Project::noteReadLoss(ReadLoss loss)
{
    // What is named of a value (taken in another form, brought into its
    // bound, a key no part of the reader knows, a scene an item names left
    // out) costs no object.
    static constexpr const wchar_t* ValueReasons[] = {
        ReadReason::BadValue,      ReadReason::ChangedValue, ReadReason::BadScene,     ReadReason::LongName,
        ReadReason::LongText,      ReadReason::ManyGridLines, ReadReason::UnknownKey,  ReadReason::DuplicateKey,
        ReadReason::NoSuchScene};
    const bool whole = loss.item.empty() && loss.where.ends_with(L']');
    const bool ofValue = std::any_of(std::begin(ValueReasons), std::end(ValueReasons),
                                     [&](const wchar_t* why) { return loss.why == why; });
    if (whole && loss.where.starts_with(L"[scene."))
        readLostScenes = true;
    else if (whole || !ofValue)
        readLostObjects = true;
    ++readLossCount;
    if (readLosses.size() < ReadLossLinesKept)
        readLosses.push_back(std::move(loss));
}

std::vector<std::wstring> Project::readLossLines() const
{
    std::vector<std::wstring> lines;
    lines.reserve(readLosses.size());
    for (const ReadLoss& loss : readLosses)
        lines.push_back(loss.text());
    return lines;
}

namespace {

// A key as the box shows it: in quotes, so that spaces at its ends show.
std::wstring shownKey(std::string_view key)
{
    std::wstring shown = L"\"";
    for (wchar_t c : System::narrowToWide(key))
        appendShown(shown, c);
    return shown + L"\"";
}

// A value of the file as the box shows it: UTF-8, else a byte a character.
std::wstring fileText(const std::string& text)
{
    return System::isValidUtf8(text) ? System::utf8ToWide(text) : System::narrowToWide(text);
}

} // namespace

void Project::forEachFileLoss(const System::IniFile& ini, const std::function<bool(const std::string&)>& lostWhole,
                              const std::function<void(ReadLoss)>& f)
{
    for (const System::IniFile::SkippedLine& line : ini.skippedLines) {
        switch (line.why) {
        case System::IniFile::LineLoss::Illegal: f({L"", line.line, ReadReason::LineNotRead}); break;
        case System::IniFile::LineLoss::DuplicateKey: f({L"", line.line, ReadReason::DuplicateKey}); break;
        case System::IniFile::LineLoss::RepeatedSection: f({L"", line.line, ReadReason::RepeatedSection}); break;
        case System::IniFile::LineLoss::UnderRepeatedSection: break; // named by its header
        }
    }
    // A key no part of the reader took (a key misspelt, a space or a NUL
    // before its "=", one of a parameter the effect no longer has) is not
    // saved again: it is named.
    ini.forEachUntaken([&](const std::string& section, const System::IniFile::Entry& entry) {
        if (!lostWhole(section))
            f({L"[" + System::narrowToWide(section) + L"] " + shownKey(entry.key), entry.value.line,
               ReadReason::UnknownKey});
    });
}

int Project::loadProjectText(std::string_view bytes, const wchar_t* source, uint64_t limit)
{
    if (bytes.size() > limit)
        throw System::makeFormatException(ReadPlace, "file is too large.", L"%s", source);
    readLosses.clear();
    readLossCount = 0;
    readLostScenes = readLostObjects = false;
    System::IniFile ini;
    ini.sizeLimit = limit;
    ini.mergeRepeatedSections = false; // a second copy of an object's section is no part of it
    ini.loadText(bytes, source, false);
    if (ini.fileState == System::FileTextState::BadText)
        throw System::makeFormatException(ReadPlace, "invalid UTF-16 text.", L"%s", source);

    const FileSections sections = sortSections(ini);
    // A file without a scene is not a project this program wrote: it is
    // refused rather than opened as an empty project a save would put over it.
    if (sections.scenes.empty())
        throw System::makeFormatException(ReadPlace, "no scene section.", L"%s", source);

    const System::IniFile::SectionRef project = ini.getSection("project");
    setPath(project.findValue("file").toString(L""));
    currentSceneId = project.findValue("display.scene").toInt(0);

    // The sections noted as lost whole: their keys are not named again.
    std::unordered_set<std::string> lost;
    auto loseSection = [&](const std::string& name, const wchar_t* why) {
        noteReadLoss({L"[" + System::narrowToWide(name) + L"]", 0, why});
        lost.insert(name);
    };

    // Every numbered section is read, whatever gaps the numbering has: a
    // damaged section costs itself, and what it cost is noted for the user.
    // A scene is read from its first section: a later one of the same scene
    // (two files joined) is no setting of it.
    // A value a scene cannot take as written costs only itself; a section
    // without its scene's id, only itself.
    // A file of more scenes than a project holds keeps the first ones, the
    // root always among them: each scene past the bound costs its section,
    // and what shows it is named below.
    std::unordered_set<int> sceneIds, scenesNotRead;
    size_t othersRead = 0; // scenes read besides the root
    for (int n : sections.scenes) {
        const System::IniFile::SectionRef section = ini.getNumberedSection("scene", n);
        int id = 0;
        try {
            id = section.getValue("scene").toInt();
        } catch (const std::exception& e) {
            System::Log::warn(ReadPlace, "failed to load scene [%s]\n%s", section.name().c_str(), e.what());
            loseSection(section.name(), section.section().find("scene") ? ReadReason::BadValue : ReadReason::MissingValue);
            continue;
        }
        if (sceneIds.count(id)) {
            loseSection(section.name(), ReadReason::SceneTwice);
            continue;
        }
        if (id != 0 && othersRead + 1 >= SceneLimit) {
            loseSection(section.name(), ReadReason::ManyScenes);
            scenesNotRead.insert(id);
            continue;
        }
        sceneIds.insert(id);
        othersRead += id != 0;
        const std::wstring where = L"[" + System::narrowToWide(section.name()) + L"] ";
        try {
            readScene(id)->loadSceneIniFile(section, [&](const char* key, int line, const wchar_t* why,
                                                         const std::string* became) {
                ReadLoss loss{where + shownKey(key), line, why};
                if (became) {
                    const System::IniFile::VALUE* written = section.section().find(key);
                    loss.changed = true;
                    loss.written = fileText(written ? written->text : std::string());
                    loss.became = fileText(*became);
                }
                noteReadLoss(std::move(loss));
            });
        } catch (const std::exception& e) {
            System::Log::warn(ReadPlace, "failed to load scene [%s]\n%s", section.name().c_str(), e.what());
            loseSection(section.name(), ReadReason::of(e));
        }
    }
    // The root scene is always there; any other scene must have its own
    // section: a layer or object naming another id is refused, so that a
    // file cannot make scenes without their settings.
    getScene(0);
    for (int k : sections.layers) {
        const std::string name = "layer." + std::to_string(k);
        try {
            const System::IniFile::SectionRef section = ini.getSection(name.c_str());
            const int layer = section.getValue("layer").toInt();
            const int sceneId = section.findValue("scene").toInt(0);
            if (layer < 0 || layer >= LayerLimit)
                throw System::makeException(ReadPlace, "invalid layer number.", ("layer=" + std::to_string(layer)).c_str());
            const auto scene = scenes.find(sceneId);
            if (scene == scenes.end())
                throw System::makeException(ReadPlace, "undefined scene.", ("scene=" + std::to_string(sceneId)).c_str());
            const std::shared_ptr<Layer>& read = scene->second->layerList(layer).layer;
            if (!read->loadLayerIniFile(section)) {
                ReadLoss loss{L"[" + System::narrowToWide(name) + L"] " + shownKey("name"),
                              section.findValue("name").line, ReadReason::LongName};
                loss.changed = true;
                loss.written = fileText(section.findValue("name").text);
                loss.became = read->name;
                noteReadLoss(std::move(loss));
            }
        } catch (const std::exception& e) {
            System::Log::warn(ReadPlace, "failed to load layer [%s]\n%s", name.c_str(), e.what());
            loseSection(name, ReadReason::of(e));
        }
    }
    // What the objects' number parameters will hold together is bounded
    // before any is made: the objects past the bound cost their sections.
    uint64_t values = 0;
    size_t objectsTaken = 0;
    for (int m : sections.objects) {
        const auto effects = sections.effects.find(m);
        const std::string& frame = ini.getSection(std::to_string(m).c_str()).findValue("frame").text;
        // The list holds the start, the mid-points and the end: a number more than its commas.
        values += uint64_t(std::count(frame.begin(), frame.end(), ',') + 1) *
                  (effects == sections.effects.end() ? 1 : effects->second.size());
        if (values > SectionValueLimit)
            break;
        ++objectsTaken;
    }
    // A mask item names its scene: each finds it among the file's scenes in one step.
    std::unordered_map<std::wstring, int> sceneNames;
    for (const std::shared_ptr<Scene>& scene : getSceneList())
        sceneNames.try_emplace(scene->name, scene->id);
    const Effect::ItemSources::SceneNamesRead named(std::move(sceneNames));
    GroupNumbers groups;
    const std::vector<int> none;
    // Each object read and its section; held, so that no address is taken again.
    std::unordered_map<const Object*, int> sectionOf;
    std::vector<std::shared_ptr<Object>> read;
    for (size_t i = 0; i < sections.objects.size(); ++i) {
        const int m = sections.objects[i];
        const auto effects = sections.effects.find(m);
        if (i >= objectsTaken) {
            loseSection(std::to_string(m), ReadReason::ManySections);
            if (effects != sections.effects.end())
                for (int e : effects->second)
                    lost.insert(std::to_string(m) + "." + std::to_string(e));
            continue;
        }
        try {
            const std::shared_ptr<Object> object = LayerObjectManager::loadObjectIniFile(
                *this, ini, m, groups, effects == sections.effects.end() ? &none : &effects->second);
            sectionOf.emplace(object.get(), m);
            read.push_back(object);
        } catch (const std::exception& e) {
            System::Log::warn(ReadPlace, "failed to load object [%d]\n%s", m, e.what());
            loseSection(std::to_string(m), ReadReason::of(e));
            // Its effect sections go with it.
            if (effects != sections.effects.end())
                for (int e : effects->second)
                    lost.insert(std::to_string(m) + "." + std::to_string(e));
        }
    }
    // Effect sections of no object section (its line damaged) are not read.
    for (const auto& [m, list] : sections.effects) {
        if (std::binary_search(sections.objects.begin(), sections.objects.end(), m))
            continue;
        for (int e : list)
            loseSection(std::to_string(m) + "." + std::to_string(e), ReadReason::NoObjectSection);
    }
    for (const std::string& name : sections.others)
        loseSection(name, ReadReason::UnknownSection);
    // Values of read objects that are not UTF-8 do not come back as they
    // were, but those of an effect the registry does not hold (kept and
    // written back line by line as they came).
    Effect::EffectService* registry = Effect::EffectService::Get();
    auto keptAsWritten = [&](const System::IniFile::SectionRef& section) {
        return registry && !registry->lookupEffect(section.findValue("effect.name").toString(L"").c_str());
    };
    for (int m : sections.objects) {
        const std::string name = std::to_string(m);
        if (lost.count(name))
            continue;
        const auto effects = sections.effects.find(m);
        std::vector<std::string> names{name};
        if (effects != sections.effects.end())
            for (int e : effects->second)
                names.push_back(name + "." + std::to_string(e));
        for (const std::string& section : names) {
            const System::IniFile::SectionRef values = ini.getSection(section.c_str());
            if (section != name && keptAsWritten(values))
                continue;
            for (const auto& entry : values.section())
                if (entry.wasTaken() && (!System::isValidUtf8(entry.key) || !System::isValidUtf8(entry.value.text)))
                    noteReadLoss({L"[" + System::utf8ToWide(section) + L"] " + System::narrowToWide(entry.key), 0,
                                  ReadReason::NotUtf8});
        }
    }
    forEachFileLoss(ini, [&](const std::string& section) { return lost.count(section) != 0; },
                    [&](ReadLoss loss) { noteReadLoss(std::move(loss)); });
    // Texts and paths past their length, refused by their items and kept
    // aside to be written back as they came: named, in the file's order.
    for (const std::shared_ptr<Object>& object : read)
        for (const auto& effect : object->effects)
            for (const Effect::EffectBase::KeptValue& kept : effect->keptValues)
                if (ReadReason::ofMessage(kept.refusal) == ReadReason::LongText && kept.item < effect->items.size())
                    noteReadLoss({L"[" + std::to_wstring(sectionOf.at(object.get())) + L"]", 0, ReadReason::LongText,
                                  false, {}, {}, effect->items[kept.item]->name});
    // Values the items took other than as written (a save writes the items'
    // values): named, in the file's order.
    for (const std::shared_ptr<Object>& object : read)
        for (const auto& effect : object->effects) {
            for (const Effect::EffectBase::ChangedValue& changed : effect->changedValues)
                if (changed.item < effect->items.size()) {
                    ReadLoss loss{L"[" + std::to_wstring(sectionOf.at(object.get())) + L"]", 0,
                                  changed.form ? ReadReason::BadValue : ReadReason::ChangedValue};
                    loss.item = effect->items[changed.item]->name;
                    loss.changed = true;
                    loss.written = fileText(changed.written);
                    loss.became = fileText(changed.became);
                    noteReadLoss(std::move(loss));
                }
            effect->changedValues.clear();
        }
    // Objects that show a scene left out for the bound show nothing of it:
    // each item that names one is named, in the file's order.
    if (!scenesNotRead.empty())
        for (const std::shared_ptr<Object>& object : read)
            for (const auto& effect : object->effects)
                for (const Effect::EffectItem* item : effect->items)
                    if (scenesNotRead.count(item->shownSceneId()))
                        noteReadLoss({L"[" + std::to_wstring(sectionOf.at(object.get())) + L"]", 0,
                                      ReadReason::NoSuchScene, false, {}, {}, item->name});
    // The objects through which scenes would nest past the limit, in the
    // file's order.
    std::vector<int> tooDeep;
    for (const std::shared_ptr<Object>& object : refuseDeepNesting(*this))
        if (const auto section = sectionOf.find(object.get()); section != sectionOf.end())
            tooDeep.push_back(section->second);
    std::sort(tooDeep.begin(), tooDeep.end());
    for (int m : tooDeep)
        noteReadLoss({L"[" + std::to_wstring(m) + L"]", 0, ReadReason::DeepNesting});
    for (auto& [id, scene] : scenes)
        scene->updateLayerObject();
    return static_cast<int>(std::min<size_t>(readLossCount, INT_MAX));
}

int Project::reviveKeptEffects(std::vector<std::shared_ptr<Effect::EffectBase>>* revived)
{
    int count = 0;
    for (const auto& scene : getSceneList()) {
        const int layers = scene->usedLayerCount();
        for (int i = 0; i < layers; ++i)
            for (const auto& object : scene->getLayer(i).objects)
                count += object->reviveKeptEffects(revived) ? 1 : 0;
    }
    return count;
}

} // namespace Edit
