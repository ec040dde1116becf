#pragma once
// The edit service: owns the open project and what surrounds it (the "Edit"
// settings, the current scene, the project lock, the object clipboard, the
// project and backup histories). It switches, creates, renames, configures and
// deletes scenes; creates, loads and saves projects; keeps the current scene's
// selection, focus object and cursor; opens the project of the command line or
// the resume file at start-up, writes the resume file at exit, and saves a
// backup when an exception ends the main loop. Main thread only, except the
// project lock, which render threads take shared (Edit::ReadSection).
#include "core/config.h"
#include "core/event_service.h"
#include "core/service.h"
#include "platform/gpu/format.h"
#include "platform/os/file.h"
#include "platform/os/rwlock.h"
#include "project/files/file_history.h"
#include "project/model/object_list.h"
#include "project/model/project.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Effect { class EffectBase; }
namespace Event { class EventService; }
namespace Media { class ImageBuffer; }
namespace Undo { class UndoService; }
namespace Window { class WindowControl; }

namespace Edit {

class EditAnchorHost;
class Object;
class Scene;

class EditService : public System::Singleton<EditService> {
public:
    // Builds the fields, loads the "Edit" settings, joins the start-up and
    // shut-down lists, and makes scene 0 current. The undo service must exist.
    EditService();
    // Saves both histories and writes the "Edit" settings back.
    ~EditService();
    EditService(const EditService&) = delete;
    EditService& operator=(const EditService&) = delete;

    // ---- life ----
    // Opens the project of the command line, else the resume file when
    // EditResume is on; applies the history limits and the backup timer.
    void startup();
    // Writes the resume file when EditResume is on and no exception ended the program.
    void shutdown();
    // An exception ended the main loop: saves an exception backup, tells the user,
    // and removes the resume file once the backup exists.
    void applicationException(const std::exception& e);
    // Saves the project as an exception backup ("%Backup%/ExceptionBackup_<time>.vmp2",
    // logged) without a word to the user, for an end that cannot wait for one
    // (a signal, a module that ends or holds the process). Whether it was written.
    bool saveExceptionBackup();
    // The last argument after the program's name (arguments[0]) that is not an
    // option ("-...") and names a ".vmp2" file, as given; empty when none.
    static std::wstring processCommandLine(const std::vector<std::wstring>& arguments);
    // The same over the process's own command line.
    static std::wstring processCommandLine();

    // ---- scenes ----
    // Makes the scene (created when missing) current; inside a transaction of the caller's.
    void setCurrentScene(int id);
    void updateScene(int id);
    bool newScene();
    bool createScene(const std::wstring& name, int width, int height, int videoRate, int videoScale, int audioRate);
    void renameScene(int id);
    void settingScene(int id);
    // Asks first when the scene holds an object; scene 0 is never deleted.
    void deleteScene(int id);
    // Imports an older object file as a new scene and makes it current. On a
    // failure the new scene goes again, the user is told and the result is false.
    bool createSceneFromTso(const std::wstring& path);

    // ---- project ----
    // Whether unsaved changes may be dropped (asks when there are any).
    bool confirmDiscardEdit();
    void clearProject();
    bool createProject();
    // False when the file is missing, the user declined, or it failed to load
    // (then the project is empty, its path empty and the history unchanged).
    bool loadProject(const std::wstring& path, bool confirm, bool setPath);
    // Whether the file was written. A silent save (backups, resume file) leaves
    // the footer, the history and the modified flag alone.
    // A save over a file of readWithLosses asks first: overwrite (the file
    // kept beside itself under a time-stamped name), save under another name,
    // or save nothing.
    // A file past what the project reader takes (System::Bounds::
    // ProjectFileBytes) is not written, the old file left as it was: the
    // user is told ("ファイルが大きすぎます"; a silent save logs it) and the
    // changes stay unsaved. Unbounded (the backup of an end, the last copy of
    // the work) it is written whole all the same.
    bool saveProject(const std::wstring& path, bool silent, bool bounded = true);
    bool saveProjectAs();
    bool overwriteSaveProject();
    // The files (expanded) a project read with losses would be saved over:
    // the file it was read from and its own file (a backup or the resume
    // file keeps the path of the project it copies), each until a save over
    // it. They outlive the program through the resume file: the resume file
    // written at exit names them beside itself (a resume file read with
    // losses is first kept beside itself), and the next start that opens it
    // guards them again and says so.
    std::vector<std::wstring> readWithLosses;
    bool guardedByLosses(const std::wstring& expanded) const;
    // The project's own file (expanded) as this copy last read or wrote the
    // project's state there: a save over it that finds it changed since (a
    // save of another copy, another program's write) asks first, as for a
    // file read with losses. A state read from another file (a backup, the
    // resume file) knows only when it was kept: a file newer than that asks.
    struct FileSeen {
        std::wstring file;
        Platform::Os::FileStamp stamp; // of the file itself, else of the file the state was read from
        bool own = false;              // read or written there
    };
    FileSeen fileSeen;
    // The state is now that of file, read from readFrom (both expanded); the
    // file is held as this copy's own. Whether another running copy holds it
    // too (it has the project open).
    bool seeFile(const std::wstring& file, const std::wstring& readFrom);
    bool changedSinceSeen(const std::wstring& expanded) const;

    // ---- placing object lists in the current scene, each as one undoable edit ----
    // Copies of the list with their layers and frames moved by the offsets;
    // see Edit::placeObjectList. With focusFirst the first copy gets the focus.
    ObjectList placeObjectList(const ObjectList& list, int layerOffset, int frameOffset, bool focusFirst);
    // The list placed from layer and frame on, moved later until it overlaps
    // nothing; see Edit::pasteObjectList.
    ObjectList pasteObjectList(const ObjectList& list, int layer, int frame, bool focusFirst);

    // ---- the current scene's selection, focus and cursor (no transaction) ----
    void setFocusObject(const std::shared_ptr<Object>& object);
    void setCursorFrame(int frame);
    // Moves the cursor by "<n>f" frames or "<s>" seconds in the direction (+1, -1).
    void moveCursorFrame(const std::wstring& amount, int direction);
    bool addSelectObject(const std::shared_ptr<Object>& object, bool notify);
    void clearSelectObject(bool notify);
    // Selects the object (with its group) for a click in the control, which then
    // watches the Ctrl key's release.
    void selectObject(Window::WindowControl* control, const std::shared_ptr<Object>& object, bool withGroup);
    // A click on empty space: clears the selection unless Ctrl is held or a
    // press is pending (the control then watches for their end).
    void clickClearSelectObject(Window::WindowControl* control);
    std::wstring getLayerName(int layer) const;

    // Set by the player when it exists: stops preview playback without keeping the position.
    std::function<void()> stopPlayback;
    // Called on the main thread about every tenth of a second, with the time
    // waited, while an edit waits for the project lock (render threads hold
    // it for a frame, and a script run or a call into a plug-in module that
    // does not come back holds it for good); the script runs in flight have
    // been asked to stop by then.
    std::function<void(int64_t waitedMs)> waitingForLock;
    // Called on the main thread, without the project lock, as an edit ends
    // (a gesture: as it ends), the project lock just released, and after a
    // save: the ready backup follows (project/edit/ready_backup).
    std::function<void()> editEnded;
    // Run on the main thread, without the project lock, as every edit
    // transaction ends (whatever it says it changed): the video worker
    // cancels a script run away from the lock whose object the edit reached.
    Event::ListenerList<> transactionEnded;
    // Run on the main thread, without the project lock, once a project was
    // closed (before a new one or a load): what was kept of its objects goes.
    Event::ListenerList<> projectClosed;
    // Set by the waveform cache when it exists: what it queued gives way, unwaited.
    std::function<void()> waveformGivesWay;
    // Set by the script effects: the code that effects read from a file bring
    // (a project, an older object file, an alias) is held back from inside
    // the transaction that brings them, before any pane can draw them. The
    // hook returns the question to ask once the transaction has ended
    // (askFileCode): whether the code may run; empty when nothing needs
    // asking. A whole project replaces all code held or allowed before.
    using CodeQuestion = std::function<bool()>;
    static inline std::function<CodeQuestion(const std::vector<const Effect::EffectBase*>& effects,
                                             const std::wstring& path, bool wholeProject)>
        holdFileCode;
    // Set by the script effects: the code of kept effects that came to life
    // (their script is back) stays held or allowed as it was while kept; code
    // never asked about in this project is held, and the question about it
    // (naming `name`) returned.
    static inline std::function<CodeQuestion(const std::vector<const Effect::EffectBase*>& revived,
                                             const std::wstring& name)>
        holdRevivedCode;
    // Inside the caller's transaction: brings to life the kept effects of the
    // project whose script is registered now (a reload of the scripts), holding
    // their code through holdRevivedCode; the question to ask once the
    // transaction has ended (askFileCode).
    CodeQuestion reviveKeptEffects();
    // The same for the objects given (those undo or redo brought back), the
    // placed ones only, inside their transaction; revivedAny tells whether
    // any came to life.
    CodeQuestion reviveKeptEffects(const std::vector<Object*>& objects, bool& revivedAny);
    // Holds the code of the effects through holdFileCode (empty when not installed).
    static CodeQuestion holdCode(const std::vector<const Effect::EffectBase*>& effects, const std::wstring& path,
                                 bool wholeProject);
    // Asks the question (main thread, no transaction open); code allowed by
    // it is drawn at once.
    void askFileCode(const CodeQuestion& question);

    Event::EventService* eventService;
    Undo::UndoService* undoService;

    // Section "Edit" of the main ini file (with the new-project defaults the
    // settings service keeps there). The handle settings live in the anchor host.
    int editResume = 0;
    int autoBackup = 1;
    int autoBackupInterval = 5; // minutes
    int autoBackupFileMax = 10;
    int historyFileMax = 10;
    int layerObjectMoveSnap = 1;
    int singleClickFocusLayerObject = 1;
    int singleClickFocusAnchorObject = 0;
    int clickLayerObjectSelectGroup = 1;
    int clickAnchorObjectSelectGroup = 1;
    int mouseHoverHideOtherAnchor = 0;
    int addSectionSplitByCursorFrame = 0;
    int fixedMovieTimeRange = 0;
    int moveFrameSelectRangeMode = 1;
    std::wstring customMoveFrameA = L"5f";
    std::wstring customMoveFrameB = L"1";
    std::wstring customMoveFrameC = L"30";
    std::wstring customMoveFrameD = L"60";

    // The values the objects' sections hold together (Edit::sectionValuesOf
    // summed), which the project file bounds (System::Bounds::SectionValues):
    // counted whole when a project is read, cleared or saved, then followed
    // edit by edit (each transaction's recorded objects, a step restored, a
    // scene made from an older object file or deleted).
    uint64_t sectionValueCount = 0;
    // Whether a change of the count may stand: one that leaves it past the
    // bound and greater than it was is refused, with "セクションが多すぎます"
    // on the footer, where the user acted; one that stands is counted.
    bool takeSectionValues(int64_t change);

    Project project;
    ObjectList objectClipboard;
    ProjectHistory projectHistory;
    BackupHistory backupHistory;
    std::shared_ptr<Scene> currentScene;
    Platform::Os::ReaderWriterLock projectLock;
    bool exceptionOccurred = false;
    EditAnchorHost* anchorHost = nullptr; // installed as the effects' anchor host while the service lives

private:
    void logCurrentScene(const char* place) const;
    // The resume file at exit, and the files of a project read with losses named beside it.
    void saveResumeFile();
    // At a start from the resume file: the files named beside it are guarded again, and told.
    void guardResumeLosses();
    void setFooter(const wchar_t* title);

    System::Config::Section settings{"Edit"};
    std::deque<System::Config::Int> intSettings;
    std::deque<System::Config::String> textSettings;
};

// The scenes for which the predicate holds, in order.
std::vector<std::shared_ptr<Scene>> filterSceneList(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                    const std::function<bool(const Scene&)>& predicate);
// Holds for every scene but scene 0 and the given one.
std::function<bool(const Scene&)> otherSceneThan(int id);
// Puts a frame read back in a clipboard format (BGRA or BGRX) on the
// clipboard: posted to the main thread, from any thread, without waiting.
void postFrameToClipboard(const Media::ImageBuffer& image);

} // namespace Edit
