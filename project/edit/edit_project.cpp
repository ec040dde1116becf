// The edit service's projects: create, load, save, the command line, and the
// backup of an exception that ends the program.
#include "core/error_words.h"
#include "core/event_service.h"
#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/report.h"
#include "core/setting_service.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "io/input/unopened_file.h"
#include "platform/os/file.h"
#include "platform/os/folder.h"
#include "platform/os/process.h"
#include "platform/os/run_record.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/file_code.h"
#include "project/edit/notice_box.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/files/file_path_rebase.h"
#include "project/files/project_file_lines.h"
#include "project/files/read_reason.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>

namespace Edit {

namespace {

constexpr const wchar_t* ResumeFile = L"%AppData%/resume.vmp2";
// Beside the resume file while the project it holds was read with losses:
// "file=<path>" for each file a save would put it over, "kept=<path>" for a
// copy of the resume file read with losses, kept before it was written over.
constexpr const wchar_t* ResumeLossFile = L"%AppData%/resume_losses.txt";

// A path names a file when something follows its last folder separator.
bool hasFileName(const std::wstring& path)
{
    return !path.empty() && path.back() != L'\\' && path.back() != L'/';
}

bool equalIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

// The heading of the box that names what an open could not take as written:
// what it lost, scenes, objects or both; every scene and object was read
// when all that is named are values (taken in another form, brought into
// their bounds, or keys no part of the reader knows).
const wchar_t* readLossHeading(const Project& project)
{
    if (project.readLostScenes)
        return project.readLostObjects ? L"一部のシーンとオブジェクトの読み込みに失敗しました"
                                       : L"一部のシーンの読み込みに失敗しました";
    return project.readLostObjects ? L"一部のオブジェクトの読み込みに失敗しました"
                                   : L"一部の値を書かれたとおりに読み込めませんでした";
}

// The program's own copy of the work kept at an end: an "ExceptionBackup_"
// file of the backup folder (an end's backup, or a dead run's text moved
// there by the next start). It is written whole past the project file's
// bound, as the last copy of the work, so it is read to the larger bound.
bool keptWork(const std::wstring& file)
{
    const std::wstring folder = System::FileName::getDirectory(System::FileName::expand(L"%Backup%/kept"));
    return !folder.empty() && System::FileName::getDirectory(file) == folder &&
           file.compare(folder.size() + 1, 16, L"ExceptionBackup_") == 0;
}

} // namespace

// ---- command line ----

std::wstring EditService::processCommandLine(const std::vector<std::wstring>& arguments)
{
    std::wstring found;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // Options begin with "-". A leading "/" is a path here, not an option.
        if (argument.empty() || argument[0] == L'-')
            continue;
        if (System::FileName::getExtension(System::FileName::expand(argument.c_str()).c_str()) == L"vmp2")
            found = argument;
    }
    return found;
}

std::wstring EditService::processCommandLine()
{
    std::vector<std::string> narrow;
    if (int e = Platform::Os::commandLineArguments(narrow)) {
        errno = e;
        throw System::makeLastErrorException("Platform::Os::commandLineArguments",
                                             "Edit::EditService::processCommandLine");
    }
    std::vector<std::wstring> arguments;
    arguments.reserve(narrow.size());
    for (const std::string& argument : narrow)
        arguments.push_back(System::fromLocalPath(argument));
    return processCommandLine(arguments);
}

// ---- life ----

void EditService::startup()
{
    const std::wstring path = processCommandLine();
    bool loaded = false;
    if (!path.empty()) {
        loaded = loadProject(path, false, true);
    } else if (editResume) {
        const std::wstring resume = System::FileName::expand(ResumeFile);
        if (System::File::exists(resume.c_str()))
            loaded = loadProject(resume, false, false);
        if (loaded)
            guardResumeLosses();
    }
    // A load announced its scene; otherwise the panes hear of scene 0 here.
    if (!loaded && eventService)
        eventService->sceneChanged(project.currentSceneId);

    projectHistory.maxCount = std::clamp(historyFileMax, 0, 50);
    projectHistory.trimFileList();
    backupHistory.maxCount = std::clamp(autoBackupFileMax, 0, 50);
    backupHistory.trimFileList();
    backupHistory.updateAutoBackupTimer();
}

void EditService::shutdown()
{
    backupHistory.clearAutoBackupTimer();
    if (editResume && !exceptionOccurred)
        saveResumeFile();
}

void EditService::saveResumeFile()
{
    constexpr const char* Place = "Edit::EditService::shutdown";
    const std::wstring resume = System::FileName::expand(ResumeFile);
    const std::wstring losses = System::FileName::expand(ResumeLossFile);
    // What was read is kept whole: the files of a project read with losses
    // are not written, and a resume file read with losses is kept beside
    // itself before it is written over. Both are named for the next start.
    std::string named;
    for (const std::wstring& file : readWithLosses) {
        if (file != resume) {
            named += "file=" + System::wideToUtf8(file) + "\n";
            continue;
        }
        const std::wstring kept = System::File::keepCopy(resume);
        if (kept.empty()) {
            System::Log::error(Place, L"the resume file read with losses could not be kept; not written : %s",
                               resume.c_str());
            return;
        }
        System::Log::info(Place, L"kept the resume file read with losses : %s", kept.c_str());
        named += "kept=" + System::wideToUtf8(kept) + "\n";
    }
    // Named before the resume file is written, so that no resume file of a
    // project read with losses is ever without its names.
    try {
        if (named.empty()) {
            System::File::remove(losses.c_str());
        } else {
            System::File out;
            out.open(losses.c_str(), System::File::ModeWrite);
            out.write(named.data(), static_cast<int>(named.size()));
            out.close();
        }
    } catch (const std::exception&) {
        System::Log::error(Place, L"the files read with losses could not be named; the resume file is not written");
        return;
    }
    // The resume file is no file of the project's own: no question at the exit.
    const std::vector<std::wstring> guarded = std::exchange(readWithLosses, {});
    saveProject(resume, false);
    readWithLosses = guarded;
}

void EditService::guardResumeLosses()
{
    std::string text;
    if (System::readFileBytes(System::FileName::expand(ResumeLossFile), System::IniFile::SettingsFileLimit, text) !=
        System::FileTextState::Read)
        return;
    std::vector<std::wstring> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        const bool file = line.starts_with("file="), kept = line.starts_with("kept=");
        if (!file && !kept)
            continue;
        std::wstring path = System::utf8ToWide(std::string(line.substr(5)));
        if (path.empty())
            continue;
        if (file && !guardedByLosses(path))
            readWithLosses.push_back(path);
        lines.push_back(std::move(path));
    }
    System::Log::info("Edit::EditService::startup", L"the resumed project was read with losses: %d files kept as they were",
                      static_cast<int>(lines.size()));
    NoticeBox box;
    box.add(L"前回のプロジェクトは一部を読み込めずに開かれたものです。次のファイルは元のまま残しています", std::move(lines));
    box.show();
}

void EditService::applicationException(const std::exception& e)
{
    exceptionOccurred = true;
    backupHistory.clearAutoBackupTimer();
    const std::wstring message =
        System::narrowToWide(e.what()) +
        Translate::translate(Translate::Table::Message, L"\n\nプロジェクトをバックアップしてアプリケーションを終了します");

    // The backup comes before the box: the box waits for a person, and the
    // program may not live that long.
    const bool saved = saveExceptionBackup();

    System::Log::error("Dialog::showException", L"show exception dialog.\n%s", message.c_str());
    if (stopPlayback)
        stopPlayback();
    EditHost::get().showApplicationException(message);

    // Without a backup the resume file is the last copy of the work.
    if (saved) {
        System::File::remove(System::FileName::expand(ResumeFile).c_str());
        System::File::remove(System::FileName::expand(ResumeLossFile).c_str());
    }
}

bool EditService::saveExceptionBackup()
{
    const std::wstring backup = System::FileName::makeTimeStampFileName(L"%Backup%/", L"ExceptionBackup", L"vmp2");
    System::Log::info("Edit::EditService::applicationException", L"exception backup : %s", backup.c_str());
    const bool unsaved = undoService && undoService->modified;
    // The last copy of the work is kept whole, whatever its size.
    if (!saveProject(backup, true, false) || !System::File::exists(backup.c_str()))
        return false;
    // Unsaved work kept as the run ends is told at the next start.
    if (unsaved)
        Platform::Os::RunRecord::keptIn(System::toLocalPath(backup).c_str(), 0);
    return true;
}

// ---- project ----

bool EditService::confirmDiscardEdit()
{
    if (!undoService || !undoService->modified)
        return true;
    if (stopPlayback)
        stopPlayback();
    return EditHost::get().showConfirm(L"現在の編集データは破棄されますがよろしいですか？");
}

void EditService::clearProject()
{
    {
        UpdateSection update(*this);
        holdCode({}, {}, true);
        if (undoService)
            undoService->modified = false;
        objectClipboard.clear();
        project.clear();
        sectionValueCount = 0;
        readWithLosses.clear();
        // No file is this project's any more: another copy may open it unwarned.
        fileSeen = {};
        Platform::Os::releaseOwnFile();
        update.notifyScene = true;
        update.sceneId = 0;
        setCurrentScene(0);
        logCurrentScene("Edit::EditService::clearProject");
    }
    projectClosed();
    // What the project's frames kept goes once they have ended.
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->release(System::MemoryPools::Point::ProjectClosed);
}

bool EditService::createProject()
{
    if (!confirmDiscardEdit())
        return false;
    SceneSettings chosen;
    Setting::SettingService* defaults = Setting::SettingService::Get();
    if (defaults) {
        chosen.width = defaults->projectWidth;
        chosen.height = defaults->projectHeight;
        chosen.videoRate = defaults->projectVideoRate;
        chosen.videoScale = defaults->projectVideoScale;
        chosen.audioRate = defaults->projectAudioRate;
    }
    if (!EditHost::get().showSceneDialog(L"プロジェクトを新規作成", chosen, false))
        return false;
    clearProject();
    System::Log::info("Edit::EditService::createProject", "create project file");
    {
        UpdateSection update(*this);
        update.notifyScene = true;
        update.sceneId = 0;
        setCurrentScene(0);
        logCurrentScene("Edit::EditService::createProject");
        Scene& scene = *currentScene;
        scene.width = chosen.width;
        scene.height = chosen.height;
        scene.videoRate = chosen.videoRate;
        scene.videoScale = chosen.videoScale;
        scene.audioRate = chosen.audioRate;
        backupHistory.updateAutoBackupTimer();
    }
    // The new project's format is the next one's default.
    if (defaults) {
        defaults->projectWidth = chosen.width;
        defaults->projectHeight = chosen.height;
        defaults->projectVideoRate = chosen.videoRate;
        defaults->projectVideoScale = chosen.videoScale;
        defaults->projectAudioRate = chosen.audioRate;
    }
    return true;
}

bool EditService::loadProject(const std::wstring& given, bool confirm, bool setPath)
{
    // A relative path (the command line's) is held whole: a later change of
    // the process's folder (a module's chdir) cannot make a save write elsewhere.
    const bool relative = !given.empty() && given[0] != L'/' && given[0] != L'%' && given[0] != L'\\' &&
                          !(given.size() > 1 && given[1] == L':');
    const std::wstring path =
        relative ? System::utf8ToWide(Platform::Os::absolutePath(System::toLocalPath(given))) : given;
    const std::wstring file = System::FileName::expand(path.c_str());
    if (!System::File::exists(file.c_str())) {
        System::Report::showError(L"%s", L"指定のファイルが存在しません");
        return false;
    }
    if (confirm && !confirmDiscardEdit())
        return false;
    clearProject();
    System::Log::info("Edit::EditService::loadProject", L"load project file : %s", path.c_str());
    setFooter(L"Loading...");

    bool loaded = true;
    NoticeBox box;
    readWithLosses.clear();
    FilePathRebase rebase;
    CodeQuestion question;
    std::vector<std::wstring> unopened;
    {
        UpdateSection update(*this);
        try {
            project.loadProjectFile(file.c_str(), keptWork(file) ? ProjectFileLines::KeptWorkLimit
                                                                 : ProjectFileLines::ProjectFileLimit);
        } catch (const std::exception& e) {
            // Nothing of the file stays: no path, so no later save can put the
            // empty project over it, and no history entry.
            project.clear();
            // Why, in the user's language: the file cannot be opened, or what is wrong with it.
            const wchar_t* why = Plugin::UnopenedFile::refusalOf(file);
            box.add(L"プロジェクトの読み込みに失敗しました",
                    {file + L" : " + Translate::translate(Translate::Table::Message, why ? why : ReadReason::of(e))});
            loaded = false;
        }
        if (loaded && project.readLossCount > 0) {
            // What could not be read is told, and a save over the file asks first.
            box.add(readLossHeading(project), project.readLossLines(), project.readLossCount);
            readWithLosses.push_back(file);
        }
        // The file's code is held back before the end of the transaction
        // wakes the panes, which draw at once.
        question = holdCode(effectsOf(project), file, true);
        // So are the files that cannot be opened found: the box below tells
        // them, not the first frame's failures.
        if (loaded)
            unopened = unopenedMediaLines(project);
        if (loaded && setPath) {
            // The files to move with the project are found here; the question
            // waits until the lock is free.
            const std::wstring& stored = project.path;
            if (!stored.empty() && hasFileName(stored) && !equalIgnoringCase(stored, file))
                rebase = findFilePathRebase(project, file);
            project.setPath(path);
        }
        // So does a save over the project's own file, where a backup or the
        // resume file read with losses would go.
        if (loaded && project.readLossCount > 0 && hasFileName(project.path))
            if (const std::wstring own = System::FileName::expand(project.path.c_str()); !guardedByLosses(own))
                readWithLosses.push_back(own);
        sectionValueCount = project.sectionValues();
        const int id = project.scenes.count(project.currentSceneId) ? project.currentSceneId : 0;
        update.notifyScene = true;
        update.sceneId = id;
        setCurrentScene(id);
        logCurrentScene("Edit::EditService::loadProject");
        setFooter(L"");
        if (loaded)
            projectHistory.addFile(project.path);
    }
    // The file whose state the project now is: a save over it after another
    // copy's asks first; one open there already is said.
    if (loaded && seeFile(setPath ? file : System::FileName::expand(project.path.c_str()), file) && setPath)
        box.add(L"このプロジェクトは、起動している別のプログラムでも開かれています。どちらかで保存すると、もう一方での保存の前に確認します",
                {file});
    askFileCode(question);
    if (!rebase.changes.empty() && confirmFilePathRebase()) {
        UpdateSection update(*this);
        update.notifyEdit = true;
        applyFilePathRebase(rebase);
        unopened = unopenedMediaLines(project);
    }
    // Told once the paths are where they stay.
    box.add(L"次のメディアファイルを開けません", std::move(unopened));
    box.show();
    return loaded;
}


bool EditService::guardedByLosses(const std::wstring& expanded) const
{
    return std::find(readWithLosses.begin(), readWithLosses.end(), expanded) != readWithLosses.end();
}

bool EditService::seeFile(const std::wstring& file, const std::wstring& readFrom)
{
    fileSeen.file = file;
    fileSeen.own = file == readFrom;
    fileSeen.stamp = Platform::Os::fileStamp(System::toLocalPath(readFrom));
    if (!hasFileName(file))
        return false;
    return Platform::Os::holdOwnFile(System::toLocalPath(file));
}

bool EditService::changedSinceSeen(const std::wstring& expanded) const
{
    if (expanded.empty() || expanded != fileSeen.file || !fileSeen.stamp.exists)
        return false;
    const Platform::Os::FileStamp now = Platform::Os::fileStamp(System::toLocalPath(expanded));
    if (!now.exists)
        return false;
    const Platform::Os::FileStamp& seen = fileSeen.stamp;
    if (!fileSeen.own)
        return now.modified > seen.modified;
    return now.device != seen.device || now.inode != seen.inode || now.size != seen.size ||
           now.modified != seen.modified;
}

bool EditService::saveProject(const std::wstring& path, bool silent, bool bounded)
{
    const std::wstring target = System::FileName::expand(path.c_str());
    if (!silent && !guardedByLosses(target) && changedSinceSeen(target)) {
        // Another copy of the program (or another program) wrote the file
        // after this project's state was read or saved there: not replaced unasked.
        if (stopPlayback)
            stopPlayback();
        System::Log::info("Edit::EditService::saveProject", L"asked before saving over the file changed since : %s",
                          target.c_str());
        const EditHost::SaveAnswer answer = EditHost::get().askOverwrite(Translate::fill(
            Translate::Table::Message,
            L"このファイルは、このプロジェクトの内容が読み込まれた後（またはここで保存された後）に、別のところで変更されています。\n%s"
            L"\n\n上書きすると、その変更はファイルから失われます。上書きしますか？\n「いいえ」で別の名前を付けて保存します。",
            target));
        if (answer == EditHost::SaveAnswer::SaveAs)
            return saveProjectAs();
        if (answer != EditHost::SaveAnswer::Overwrite)
            return false;
    }
    if (!silent && guardedByLosses(target)) {
        // The file holds what the project could not read: it is not replaced unasked.
        if (stopPlayback)
            stopPlayback();
        std::wstring kept = System::File::keepCopy(target);
        const std::wstring text =
            kept.empty() ? std::wstring(Translate::translate(
                               Translate::Table::Message,
                               L"このプロジェクトは一部を読み込めずに開かれました。\n上書きすると読み込めなかった部分は"
                               L"ファイルから失われます（元のファイルを残せませんでした）。\n\n上書きしますか？"
                               L"\n「いいえ」で別の名前を付けて保存します。"))
                         : Translate::fill(Translate::Table::Message,
                                           L"このプロジェクトは一部を読み込めずに開かれました。\n上書きすると読み込めなかった部分は"
                                           L"ファイルから失われます。元のファイルは次の名前で残します。\n%s\n\n上書きしますか？"
                                           L"\n「いいえ」で別の名前を付けて保存します。",
                                           kept);
        System::Log::info("Edit::EditService::saveProject", L"asked before saving over the file read with losses : %s",
                          target.c_str());
        const EditHost::SaveAnswer answer = EditHost::get().askOverwrite(text);
        if (answer != EditHost::SaveAnswer::Overwrite && !kept.empty())
            System::File::remove(kept.c_str());
        if (answer == EditHost::SaveAnswer::SaveAs)
            return saveProjectAs();
        if (answer != EditHost::SaveAnswer::Overwrite)
            return false;
        System::Log::info("Edit::EditService::saveProject", L"kept the file read with losses : %s", kept.c_str());
    }
    System::Log::info("Edit::EditService::saveProject", L"save project file : %s", path.c_str());
    if (!silent)
        setFooter(L"Saving...");
    bool saved = false;
    System::File::resetWriteFailure();
    try {
        // In the run's record while the file is written: an end no handler
        // sees names the save at the next start.
        const Platform::Os::RunRecord::Scope recorded(Platform::Os::RunRecord::Work::Save,
                                                      System::toLocalPath(target).c_str(), "");
        project.saveProjectFile(target.c_str(), bounded);
        saved = true;
        // The save walked every object: the count the edits follow starts
        // again from it (a difference names a change no edit counted).
        if (const uint64_t counted = project.sectionValues(); counted != sectionValueCount) {
            System::Log::warn("Edit::EditService::saveProject", "section values counted %llu, held %llu",
                              static_cast<unsigned long long>(sectionValueCount),
                              static_cast<unsigned long long>(counted));
            sectionValueCount = counted;
        }
        if (!silent) {
            std::erase(readWithLosses, target);
            seeFile(target, target);
        }
        // A backup or resume copy does not put the changes into the project's own file.
        if (!silent && undoService)
            undoService->modified = false;
    } catch (const std::exception& e) {
        if (ReadReason::of(e) != ReadReason::TooLarge) {
            // The file and why it could not be written (a full drive, a
            // folder it may not write): the user can act on it.
            CommandSteps::postError(silent ? std::wstring(L"プロジェクトの保存に失敗しました")
                                           : System::ErrorWords::failedWriteText(L"プロジェクトの保存に失敗しました", target));
        } else {
            // Past what the next open reads: the old file stays as it was
            // and the work unsaved (the close asks again).
            System::Log::error("Edit::EditService::saveProject",
                               L"not saved: the file would be larger than a project file is read (%llu bytes) : %s",
                               static_cast<unsigned long long>(System::Bounds::ProjectFileBytes), target.c_str());
            if (!silent) {
                NoticeBox box;
                box.add(L"プロジェクトの保存に失敗しました", {NoticeBox::fileLine(target, ReadReason::TooLarge)});
                box.show();
            }
        }
    }
    if (!silent) {
        setFooter(L"");
        // The recent list names files that hold the project: not one a failed save never wrote.
        if (saved)
            projectHistory.addFile(project.path);
        // Saved: nothing unsaved for the ready backup to keep.
        if (saved && editEnded)
            editEnded();
    }
    return saved;
}

bool EditService::saveProjectAs()
{
    std::wstring chosen = project.path;
    if (!EditHost::get().showSaveFileDialog(chosen, std::wstring(Tables::projectFileFilter)))
        return false;
    const std::wstring before = project.path;
    const auto name = [this](const std::wstring& path) {
        UpdateSection update(*this);
        update.notifyScene = true;
        update.sceneId = currentScene->id;
        project.setPath(path);
    };
    if (chosen != before)
        name(chosen);
    if (saveProject(chosen, false))
        return true;
    // Not written there (a full disk, a folder it may not write, or not
    // confirmed): the project stays the file it was, as its title says.
    if (chosen != before && project.path == chosen)
        name(before);
    return false;
}

bool EditService::overwriteSaveProject()
{
    if (hasFileName(project.path))
        return saveProject(project.path, false);
    return saveProjectAs();
}

} // namespace Edit
