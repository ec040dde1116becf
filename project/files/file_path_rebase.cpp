/*
 * Carries an item's file path over to the project's new folder in two passes tied together by a
 * list of changes. The first pass only reads the project and records effect, item position, old
 * text and new text. The second writes them, checking every record against the item's current
 * state, since time may pass while the user answers. Project::updateEffectItemFilePath runs both
 * with the question between them, so a refusal leaves the items untouched.
 */
#include "project/files/file_path_rebase.h"

#include "core/file.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "platform/ui/application.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <functional>

namespace Edit {

namespace {

// The form paths are compared in: ASCII lower case, "/" for "\".
std::wstring comparable(std::wstring_view path)
{
    // Characters are swapped one for one, so the length stays and a raw path can be cut at the
    // compared folder's size.
    std::wstring out = System::toLowerAscii(path);
    for (wchar_t& c : out) {
        if (c == L'\\')
            c = L'/';
    }
    return out;
}

std::wstring folderOf(const std::wstring& path)
{
    return System::FileName::expand(System::FileName::getDirectory(path).c_str());
}

} // namespace

FilePathRebase findFilePathRebase(const Project& project, const std::wstring& newPath)
{
    FilePathRebase rebase;
    const std::wstring storedFolder = folderOf(project.path);
    // Without this return the prefix would be a bare "/" and match any path that starts with a
    // separator.
    if (storedFolder.empty())
        return rebase;
    // The closing "/" keeps a sibling folder out: "c:/work/" does not match "C:\work2\a.png".
    const std::wstring oldFolder = comparable(storedFolder) + L'/';
    std::wstring newFolder = folderOf(newPath) + L'/';
    // Only the separators change here; the case stays, because this text is stored in the items.
    for (wchar_t& c : newFolder) {
        if (c == L'\\')
            c = L'/';
    }
    for (const auto& scene : project.getSceneList()) {
        const int layers = scene->usedLayerCount();
        for (int i = 0; i < layers; ++i) {
            for (const auto& object : scene->getLayer(i).objects) {
                for (const auto& effect : object->effects) {
                    for (size_t k = 0; k < effect->items.size(); ++k) {
                        const wchar_t* path = effect->items[k]->getFilePath();
                        if (!path || !*path)
                            continue;
                        const std::wstring_view text(path);
                        // The disk is asked last, only for paths under the old folder. With
                        // oldFolder "c:/old/" and newFolder "D:/New/", a missing
                        // "C:\Old\img\a.png" becomes "D:/New/img/a.png".
                        if (text.size() < oldFolder.size() ||
                            comparable(text.substr(0, oldFolder.size())) != oldFolder || System::File::exists(path))
                            continue;
                        // Exactly the matched folder is replaced; the rest keeps its text, with "/".
                        std::wstring rebased = newFolder + std::wstring(text.substr(oldFolder.size()));
                        for (size_t c = newFolder.size(); c < rebased.size(); ++c) {
                            if (rebased[c] == L'\\')
                                rebased[c] = L'/';
                        }
                        rebase.changes.push_back({effect, k, std::wstring(text), std::move(rebased)});
                    }
                }
            }
        }
    }
    return rebase;
}

void applyFilePathRebase(const FilePathRebase& rebase)
{
    for (const FilePathRebase::Change& change : rebase.changes) {
        // The effect may hold fewer items than when the change was recorded.
        if (change.item >= change.effect->items.size())
            continue;
        Effect::EffectItem& item = *change.effect->items[change.item];
        const wchar_t* current = item.getFilePath();
        // This comparison is exact, case and separators included, unlike the search.
        if (!current || change.from != current)
            continue;
        item.setFilePath(change.to.c_str());
        System::Log::info("Edit::Project::updateEffectItemFilePath", L"update file path [%s] -> [%s]",
                          change.from.c_str(), change.to.c_str());
    }
}

std::wstring filePathRebaseQuestion()
{
    const wchar_t* text = L"プロジェクトファイルのパスが変更されています。\n\n以前のプロジェクトパスの配下の指定ファイルが存在"
                          L"しない場合は\n現在のプロジェクトパスの配下に変更しますか？";
    return Translate::translate(Translate::Table::Message, text);
}

bool confirmFilePathRebase()
{
    Platform::Ui::MessageBox box;
    box.text = filePathRebaseQuestion();
    box.caption = L"Velmora Tessel2";
    box.icon = Platform::Ui::BoxIcon::Warning;
    box.buttons = Platform::Ui::BoxButtons::OkCancel;
    box.defaultAnswer = Platform::Ui::BoxAnswer::Ok;
    return Platform::Ui::showMessageBox(box) == Platform::Ui::BoxAnswer::Ok;
}

bool Project::updateEffectItemFilePath(const std::wstring& newPath, const std::function<bool()>& confirm)
{
    const FilePathRebase rebase = findFilePathRebase(*this, newPath);
    // With nothing to change, no question is asked; an empty confirm falls back to the message
    // box.
    if (rebase.changes.empty() || !(confirm ? confirm() : confirmFilePathRebase()))
        return false;
    applyFilePathRebase(rebase);
    return true;
}

} // namespace Edit
