// Saving and placing aliases: the three save commands with their dialog, and
// the commands that place an object alias on the timeline or add an effect
// alias's effects to an object.
#include "core/error_words.h"
#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/report.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "io/input/unopened_file.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/file_code.h"
#include "project/edit/notice_box.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/files/alias_file.h"
#include "project/files/project_file_lines.h"
#include "project/files/read_reason.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <functional>

namespace Edit {

namespace {

constexpr const wchar_t* LoadFailed = L"エイリアスの読み込みに失敗しました";

// An alias file read as a project file is: within its bound, UTF-8 or UTF-16, every line end.
void loadAliasFile(System::IniFile& ini, const std::wstring& file, const char* place)
{
    ini.sizeLimit = ProjectFileLines::ProjectFileLimit;
    ini.mergeRepeatedSections = false;
    ini.loadFile(file.c_str(), false);
    if (ini.fileState == System::FileTextState::TooLarge)
        throw System::makeFormatException(place, "file is too large.", L"%s", file.c_str());
    if (ini.fileState == System::FileTextState::BadText)
        throw System::makeFormatException(place, "invalid UTF-16 text.", L"%s", file.c_str());
}

// What a placed alias held that was not read (a key no reader took, a line
// skipped) is told in a box under the file's name: the alias stays as it is,
// the placed copy goes without it.
void tellPartlyRead(const System::IniFile& ini, const std::wstring& file)
{
    std::vector<std::wstring> lines;
    Project::forEachFileLoss(ini, [](const std::string&) { return false; },
                             [&](Project::ReadLoss loss) { lines.push_back(loss.text()); });
    if (lines.empty())
        return;
    System::Log::warn("Edit::EditCommand::loadObjectAlias", L"alias placed without %d parts it holds : %s",
                      static_cast<int>(lines.size()), file.c_str());
    lines.insert(lines.begin(), file);
    NoticeBox box;
    box.add(L"エイリアスの一部を読み込めませんでした", std::move(lines));
    box.show();
}

// The box of an alias that is refused names the file and why, in the
// user's language: it cannot be opened, or what is wrong with it.
void tellRefused(const char* place, const std::wstring& file, const std::exception& e)
{
    System::Log::error(place, "%s", e.what());
    const wchar_t* why = Plugin::UnopenedFile::refusalOf(file);
    NoticeBox box;
    box.add(LoadFailed, {file + L" : " + Translate::translate(Translate::Table::Message, why ? why : ReadReason::of(e))});
    box.show();
}

// Changes the object's effect chain inside the transaction and puts it in
// order; a failure part way leaves the chain as it was. Returns the chain
// before the change.
EffectManager::EffectList changeChain(UpdateSection& update, Object& object, const std::function<void()>& change)
{
    const EffectManager::EffectList before = object.effects;
    const bool layerControl = object.layerControl;
    try {
        change();
        object.fixEffectList();
    } catch (...) {
        object.effects = before;
        object.layerControl = layerControl;
        throw;
    }
    if (object.layerControl != layerControl || object.layerControl)
        CommandSteps::markMoved(*update.scene, object);
    return before;
}

// The dialog, the overwrite question, the file and the rescan of every save.
void saveAlias(const std::wstring& subject, bool subjectIsKey, const wchar_t* extension, uint8_t kind,
               const std::function<void(System::File&)>& write)
{
    EditHost& host = EditHost::get();
    std::wstring name;
    std::wstring label;
    std::wstring path;
    for (;;) {
        if (!host.showAliasDialog(subject, subjectIsKey, name, label))
            return;
        if (!AliasFile::isValidName(name)) {
            // The dialog refuses such names; one that reaches here names no file of the folder.
            System::Log::warn("Edit::saveAlias", L"invalid alias name [%s]", name.c_str());
            System::Report::showError(L"%s", L"エイリアスの保存に失敗しました");
            return;
        }
        path = AliasFile::makePath(name, extension);
        if (!System::File::exists(path.c_str()) ||
            host.showConfirm(L"同名のエイリアスが存在しています\n上書きしますか？"))
            break;
    }
    System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", path.c_str());
    System::File::resetWriteFailure();
    try {
        System::File file;
        // A replacement file: a failed write leaves the old alias (or none), never a part of one.
        file.open(path.c_str(), System::File::ModeWrite);
        file.setWriteBuffer(1 << 16);
        write(file);
        file.close();
    } catch (const std::exception& e) {
        System::Log::error("Edit::saveAlias", "%s", e.what());
        System::Report::showError(L"%s", System::ErrorWords::failedWriteText(L"エイリアスの保存に失敗しました", path).c_str());
    }
    if (Effect::EffectService* effects = Effect::EffectService::Get()) {
        effects->reloadAlias();
        // Listed under its file's name: a long name's first characters.
        effects->setAliasLabel(System::FileName::getBaseName(path), kind, label);
    }
}

} // namespace

void EditCommand::saveObjectAlias()
{
    EditService& edit = CommandSteps::service("Edit::EditCommand::saveObjectAlias");
    const Targets command(*edit.currentScene);
    if (command.empty())
        return;
    // Copies of the list: the dialog may run the main loop, which may change the selection.
    const ObjectVector objects = command.targets();
    saveAlias(L"オブジェクト", true, AliasFile::ObjectExtension, Effect::EffectType::ObjectAlias,
              [&](System::File& file) { AliasFile::writeObjects(file, objects); });
}

void Object::saveObjectAliasFile()
{
    saveAlias(L"全体", true, AliasFile::ObjectExtension, Effect::EffectType::ObjectAlias,
              [this](System::File& file) { AliasFile::writeObject(file, *this); });
}

void EditCommand::saveEffectAliasFile(const std::shared_ptr<Effect::EffectBase>& effect)
{
    if (!effect)
        return;
    saveAlias(effect->getName(), false, AliasFile::EffectExtension, Effect::EffectType::EffectAlias,
              [&](System::File& file) { AliasFile::writeEffect(file, *effect); });
}

void EditCommand::loadObjectAlias(const wchar_t* path, int layer, int frame)
{
    constexpr const char* Place = "Edit::EditCommand::loadObjectAlias";
    System::Log::info(Place, L"load object [%s] layer=%d frame=%d", path, layer, frame);
    const std::wstring file = System::FileName::expand(path);
    try {
        const CommandSteps::Context ctx = CommandSteps::context(Place);
        EditService& edit = ctx.edit;
        Undo::UndoService& recorder = ctx.undo;
        if (layer < 0 || layer >= LayerLimit)
            throw System::makeException(Place, "invalid layer number.", std::to_string(layer).c_str());
        if (frame < 0 || frame > FrameLimit)
            throw System::makeException(Place, "invalid frame number.", std::to_string(frame).c_str());
        if (!System::File::exists(file.c_str()))
            throw System::makeFormatException(Place, "file not found.", L"%s", file.c_str());
        System::IniFile ini;
        loadAliasFile(ini, file, Place);

        const bool effectFile = System::FileName::getExtension(file.c_str()) == AliasFile::EffectExtension;
        auto present = [](const System::IniFile::SectionRef& s) { return s.section().size() != 0; };
        if (effectFile || present(ini.getSection("Object")) || present(ini.getSection("Object.0"))) {
            EditService::CodeQuestion question;
            {
                UpdateSection update(edit);
                CommandSteps::openPlacement(update);
                Scene& scene = *update.scene;
                const long long end = std::min<long long>(
                    static_cast<long long>(frame) + 800000 / std::max(scene.displayZoom.zoom, 1), FrameLimit);
                const std::shared_ptr<Object> object =
                    effectFile
                        ? LayerObjectManager::loadObjectAliasFileEffect(scene, ini, layer, frame, static_cast<int>(end))
                        : LayerObjectManager::loadObjectAliasFile(scene, ini, layer, frame, static_cast<int>(end));
                recorder.addObjectCreate(object);
                if (scene.focusObject != object) {
                    scene.focusObject = object;
                    update.notifyFocusObject = true;
                }
                // Held before the panes hear of the object.
                question = EditService::holdCode(effectsOf(ObjectList{object}), file, false);
            }
            tellPartlyRead(ini, file);
            edit.askFileCode(question);
            return;
        }
        // Several objects: the whole list is read before anything is placed.
        ObjectList list;
        for (int n = 0;; ++n) {
            if (!present(ini.getSection(std::to_string(n).c_str())))
                break;
            LayerObjectManager::pushObjectAliasFileToObjectList(ini, n, list);
        }
        if (list.empty())
            throw System::makeException(Place, "no object section.", nullptr);
        // The copies placed carry the same code: held before they are placed.
        const EditService::CodeQuestion question = EditService::holdCode(effectsOf(list), file, false);
        if (edit.pasteObjectList(list, layer, frame, true).empty())
            throw System::makeException(Place, "the objects do not fit.", nullptr);
        tellPartlyRead(ini, file);
        edit.askFileCode(question);
    } catch (const std::exception& e) {
        tellRefused(Place, file, e);
    }
}

void EditCommand::loadEffectAlias(const wchar_t* path, const Effect::EffectBase* after, bool replace)
{
    constexpr const char* Place = "Edit::EditCommand::loadEffectAlias";
    const std::wstring file = System::FileName::expand(path);
    try {
        const CommandSteps::Context ctx = CommandSteps::context(Place);
        EditService& edit = ctx.edit;
        Undo::UndoService& recorder = ctx.undo;
        const std::shared_ptr<Object> object = ctx.scene.focusObject;
        if (!object || object->layer < 0)
            return;
        System::Log::info(Place, L"load effect [%s] layer=%d frame=%d", path, object->layer, object->start);
        if (!System::File::exists(file.c_str()))
            throw System::makeFormatException(Place, "file not found.", L"%s", file.c_str());
        System::IniFile ini;
        loadAliasFile(ini, file, Place);

        EditService::CodeQuestion question;
        {
            UpdateSection update(edit);
            CommandSteps::openChainChange(update);
            update.targetObject = object;
            recorder.addObjectEffect(object);
            const EffectManager::EffectList before = changeChain(update, *object, [&] {
                object->loadEffectAliasFile(ini, after);
                if (replace && after)
                    object->removeEffect(after);
            });
            // The effects the file added are held before the panes hear of them.
            std::vector<const Effect::EffectBase*> added;
            for (const auto& effect : object->effects)
                if (effect && std::find(before.begin(), before.end(), effect) == before.end())
                    added.push_back(effect.get());
            question = EditService::holdCode(added, file, false);
        }
        tellPartlyRead(ini, file);
        edit.askFileCode(question);
    } catch (const std::exception& e) {
        tellRefused(Place, file, e);
    }
}

void EditCommand::setEffect(const std::shared_ptr<Object>& object, const wchar_t* name,
                            const Effect::EffectBase* after, bool replace)
{
    constexpr const char* Place = "Edit::EditCommand::setEffect";
    const CommandSteps::Context ctx = CommandSteps::context(Place);
    if (!object || object->layer < 0)
        return;
    System::Log::info(Place, L"set effect [%s] layer=%d frame=%d", name, object->layer, object->start);
    UpdateSection update(ctx.edit);
    CommandSteps::openChainChange(update);
    update.targetObject = object;
    ctx.undo.addObjectEffect(object);
    changeChain(update, *object, [&] {
        object->setEffectByName(name, *object, after);
        if (replace && after)
            object->removeEffect(after);
    });
}

} // namespace Edit
