#include "ui/menus/menubar/file_menu.h"

#include "core/file_name.h"
#include "core/static_tables.h"
#include "core/translate_service.h"
#include "io/output/output_plugin.h"
#include "io/output/output_service.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/edit/notice_box.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "ui/editor/panes/status_component.h"
#include "ui/menus/dialogs/file_dialog.h"
#include "ui/window/window_menu.h"
#include "ui/window/window_service.h"

#include <optional>
#include <string>
#include <vector>

namespace Menu {

namespace {
using namespace std::string_literals;

constexpr int HistoryListSize = 50;

// A history list as its sub-menu shows it. The paths are copied when the
// menu fills, and an entry opens the path it shows: a backup written (or a
// project saved) while the menu is open changes the history, not the entries.
struct ShownHistory {
    std::vector<std::wstring> paths;

    std::vector<const wchar_t*> fill(const Edit::FileHistory* history)
    {
        paths.clear();
        if (history)
            for (const std::wstring* path : history->getFileList())
                paths.push_back(*path);
        std::vector<const wchar_t*> texts;
        for (const std::wstring& path : paths)
            texts.push_back(path.c_str());
        return texts;
    }
    std::wstring at(int i) const { return i >= 0 && i < int(paths.size()) ? paths[size_t(i)] : std::wstring(); }
};

ShownHistory& shownProjects()
{
    static ShownHistory shown;
    return shown;
}
ShownHistory& shownBackups()
{
    static ShownHistory shown;
    return shown;
}

void openProject()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->confirmDiscardEdit())
        return;
    std::wstring path = edit->project.path;
    if (!Dialog::showOpenFileDialog(path, std::wstring(Tables::projectFileFilter)))
        return;
    edit->loadProject(path, false, true);
}

// The writers' names as the export list shows them; kept here because the
// list reads them back each time it fills.
std::vector<std::wstring>& writerNames()
{
    static std::vector<std::wstring> names;
    return names;
}
} // namespace

bool FileMenu::openBackup(const std::wstring& path, const std::wstring& asProject, bool unsaved)
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->loadProject(path, true, false))
        return false;
    std::optional<Edit::NoticeBox> others;
    // A backup keeps the path of the project it was made from: taken as the
    // project's path, Save would write the older state over the user's newer
    // file. The project has none until the user saves it somewhere (the title
    // names the backup instead), or the one it is opened as.
    {
        Edit::UpdateSection update(*edit);
        update.notifyScene = true;
        update.sceneId = edit->project.currentSceneId;
        if (!asProject.empty()) {
            edit->project.setPath(asProject);
            // A save there asks first when the file is newer than the backup's state.
            if (edit->seeFile(System::FileName::expand(asProject.c_str()), System::FileName::expand(path.c_str()))) {
                Edit::NoticeBox box;
                box.add(L"このプロジェクトは、起動している別のプログラムでも開かれています。どちらかで保存すると、もう一方での保存の前に確認します",
                        {asProject});
                others = std::move(box);
            }
        } else {
            edit->project.path.clear();
            const size_t slash = path.find_last_of(L"/\\");
            edit->project.sourceName = slash == std::wstring::npos ? path : path.substr(slash + 1);
        }
        if (Undo::UndoService* undo = Undo::UndoService::Get(); undo && (unsaved || !asProject.empty()))
            undo->modified = true;
    }
    if (Component::StatusComponent* status = Component::StatusComponent::Get())
        status->updateWindowTitle();
    if (others)
        others->show();
    return true;
}

void FileMenu::postClose()
{
    Platform::Ui::postToMainThread([] {
        Window::WindowService* window = Window::WindowService::Get();
        if (window && window->surface && window->surface->exists())
            window->surface->requestClose();
    });
}

void FileMenu::initialize()
{
    Window::WindowMenu& m = *menu;
    m.insertItem(L"プロジェクトを新規作成", [] {
         if (Edit::EditService* edit = Edit::EditService::Get())
             edit->createProject();
     }).setShortcut(0x404E);
    m.insertItem(L"プロジェクトを開く", openProject).setShortcut(0x404F);

    Window::BaseMenu recent(m, L"最近使ったプロジェクト");
    m.insertItemList(
        recent, HistoryListSize,
        [](int i) {
            const std::wstring path = shownProjects().at(i);
            if (Edit::EditService* edit = Edit::EditService::Get(); edit && !path.empty())
                edit->loadProject(path, true, true);
        },
        [] {
            const Edit::EditService* edit = Edit::EditService::Get();
            return shownProjects().fill(edit ? &edit->projectHistory : nullptr);
        });
    Window::BaseMenu backups(m, L"バックアップしたプロジェクト");
    m.insertItemList(
        backups, HistoryListSize,
        [](int i) {
            const std::wstring path = shownBackups().at(i);
            if (!path.empty())
                openBackup(path);
        },
        [] {
            const Edit::EditService* edit = Edit::EditService::Get();
            return shownBackups().fill(edit ? &edit->backupHistory : nullptr);
        });
    m.insertSeparator();

    m.insertItem(L"プロジェクトを保存", [] {
         if (Edit::EditService* edit = Edit::EditService::Get())
             edit->overwriteSaveProject();
     }).setShortcut(0x4053);
    m.insertItem(L"プロジェクトを別名で保存", [] {
         if (Edit::EditService* edit = Edit::EditService::Get())
             edit->saveProjectAs();
     }).setShortcut(0x6053);
    m.insertSeparator();

    // The writers are registered at start only: the list is made once and frozen.
    std::vector<std::wstring>& names = writerNames();
    names.clear();
    std::vector<std::wstring> sources;
    if (const Plugin::OutputService* output = Plugin::OutputService::Get()) {
        for (const auto& writer : output->writers) {
            sources.push_back(writer->name);
            names.push_back(Translate::translate(Translate::Table::Menu, writer->name));
        }
    }
    Window::BaseMenu exports(m, L"ファイル出力");
    Window::WindowMenu::ItemList* list = m.insertItemList(
        exports, int(names.size()),
        [](int i) {
            if (Plugin::OutputService* output = Plugin::OutputService::Get(); output && i < int(output->writers.size()))
                output->outputFile(i);
        },
        [] {
            std::vector<const wchar_t*> texts;
            for (const std::wstring& name : writerNames())
                texts.push_back(name.c_str());
            return texts;
        });
    if (list)
        list->registerShortcuts(m, sources);
    m.insertSeparator();

    m.insertItem(L"プロジェクトを保存して終了", [] {
         if (Edit::EditService* edit = Edit::EditService::Get())
             edit->overwriteSaveProject();
         postClose();
     }).setShortcut(0);
    m.insertItem(L"終了", [] { postClose(); }).setShortcut(0);
}

} // namespace Menu
