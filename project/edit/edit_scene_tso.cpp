// A dropped older object file becomes a new scene.
#include "core/file_name.h"
#include "core/project_bounds.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "io/input/unopened_file.h"
#include "project/edit/edit_service.h"
#include "project/edit/file_code.h"
#include "project/edit/notice_box.h"
#include "project/edit/update_section.h"
#include "project/files/read_reason.h"
#include "project/files/scene_nesting.h"
#include "project/files/tso_file.h"
#include "project/model/scene.h"

#include <exception>

namespace Edit {

bool EditService::createSceneFromTso(const std::wstring& path)
{
    // A project holds at most so many scenes as its file reads back, as a
    // scene made in the dialog.
    if (project.scenes.size() >= System::Bounds::Scenes) {
        setFooter(L"シーンが多すぎます");
        return false;
    }
    CodeQuestion question;
    const std::wstring file = System::FileName::expand(path.c_str());
    {
        UpdateSection update(*this);
        const int id = project.getFreeSceneId();
        try {
            const std::shared_ptr<Scene> scene = project.getScene(id);
            ProjectConvert::loadSceneFromTso(*scene, file.c_str());
            // Its objects may show scenes of the project: no deeper than the
            // next open reads back.
            if (nestsTooDeep(project))
                throw System::makeException("Edit::EditService::createSceneFromTso", "scenes nest too deep.", nullptr);
            // Its objects' sections count with the project's: past the bound
            // the scene goes again, as one the file could not hold whole.
            if (!takeSectionValues(int64_t(sectionValuesOf(*scene)))) {
                project.deleteScene(id);
                return false;
            }
            // Held before the panes hear of the scene.
            question = holdCode(effectsOf(*scene), file, false);
            update.notifyScene = true;
            update.markModified = true;
            update.sceneId = id;
            setCurrentScene(id);
            logCurrentScene("Edit::EditService::updateScene");
        } catch (const std::exception& e) {
            System::Log::error("Edit::EditService::createSceneFromTso", "%s", e.what());
            project.deleteScene(id);
            // The box names the file and why, in the user's language.
            const wchar_t* why = Plugin::UnopenedFile::refusalOf(file);
            NoticeBox box;
            box.add(L"シーンの読み込みに失敗しました",
                    {file + L" : " + Translate::translate(Translate::Table::Message, why ? why : ReadReason::of(e))});
            box.show();
            return false;
        }
    }
    askFileCode(question);
    return true;
}

} // namespace Edit
