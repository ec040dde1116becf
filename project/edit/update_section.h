#pragma once
// The edit transaction and its read-side counterpart.
//
// Every change of the project runs inside one Edit::UpdateSection on the main
// thread: opening it stops playback and takes the project lock exclusively;
// the opener changes the model, records an undo snapshot of each element
// before changing it (openUndoStep, then the UndoService recorders) and raises
// the flags that describe the change. Closing it re-indexes the layers,
// commits the undo step, releases the lock and only then refreshes the
// settings windows and runs the listener lists the flags name, so listeners
// may open transactions of their own. The end also runs when an exception
// leaves the opener: what was recorded is committed and the lock released.
//
// Render threads read the project under Edit::ReadSection, the same lock held
// shared. Neither nests: the lock is not recursive, and a reader that comes
// after an edit that waits waits behind it. The one exception is a reader
// that the holder of a section waits for: it takes its section beside that
// one.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace Event { class EventService; }
namespace Platform::Os { class ReaderWriterLock; }

namespace Edit {

class EditService;
class Object;
class Scene;

class UpdateSection {
public:
    // Opens a transaction on the running edit service / on the given one.
    UpdateSection();
    explicit UpdateSection(EditService& service);
    ~UpdateSection();
    UpdateSection(const UpdateSection&) = delete;
    UpdateSection& operator=(const UpdateSection&) = delete;

    // Opens the undo step (once per transaction): the recorders may be called
    // from here on, and the step is committed when the transaction ends. While
    // a gesture holds a step open (Undo::UndoService::openStep) the records
    // join that step instead and recordUndo stays clear: the gesture commits.
    void openUndoStep();

    Event::EventService* eventService = nullptr;
    // The current scene when the transaction began; every end step works on it.
    std::shared_ptr<Scene> scene;
    bool updateLayerObject = false;    // placement changed: re-index at the end
    bool updateSettingList = false;    // the effect list of the shown object changed
    bool updateSettingSection = false; // an object's section layout changed
    bool updateSettingValue = false;   // effect values, enable or lock states changed
    bool updateTimeSetting = false;    // the time window re-checks its target
    bool updateColorSetting = false;   // the colour window reloads
    bool updateTextSetting = false;    // the text window reloads
    bool notifyEdit = false;           // editChanged with targetObject
    bool notifyLayer = false;          // layerChanged
    bool notifyScene = false;          // sceneChanged with sceneId
    bool notifyFocusObject = false;    // focusObjectChanged with the scene's focus object
    bool notifyCursorFrame = false;    // cursorFrameChanged with the scene's cursor frame
    // The change is carried by the project file but makes no undo step (a
    // scene's name or settings, the grids): the project counts as modified.
    bool markModified = false;
    std::shared_ptr<Object> targetObject;
    int sceneId = 0;
    bool recordUndo = false;
    Platform::Os::ReaderWriterLock* lock = nullptr; // held until the end; null once released

private:
    void end() noexcept;
};

// The project lock taken exclusively for a change of the main thread that
// opens no transaction (the focus): it neither stops playback nor runs end
// steps. Inside an open transaction it takes nothing (the lock is held).
class LockSection {
public:
    explicit LockSection(EditService& service);
    ~LockSection();
    LockSection(const LockSection&) = delete;
    LockSection& operator=(const LockSection&) = delete;

private:
    Platform::Os::ReaderWriterLock* lock_ = nullptr;
};

// Whether a read section is still held, for a reader its holder waits for.
class ReadHold;

class ReadSection {
public:
    // Takes the project lock shared, then a reference to the current scene.
    // Behind an edit that waits for the lock, the section waits too.
    ReadSection();
    explicit ReadSection(EditService& service);
    // A section for a reader that the holder of another section waits for (a
    // frame waits for a sound pre-rendered for it): while that one is held,
    // this one is taken beside it at once, even while an edit waits, or the
    // three would deadlock; else it is taken as any other.
    ReadSection(EditService& service, const std::shared_ptr<ReadHold>& beside);
    ~ReadSection();
    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

    // The thread that took the section reads through it no more: its tasks
    // go on on another thread (which marks itself while it runs them) and
    // this one no longer counts as holding the project
    // (Platform::Os::ProjectHold). Also done when the section ends there.
    void leaveThread();

    // What a reader beside this section is given (made on first use).
    std::shared_ptr<ReadHold> hold();

    // What the section found when it let its lock go for a while.
    enum class Retake {
        Held,    // held again, the project as it was
        Changed, // held again, after an edit meanwhile
        GivenUp, // not taken again (an edit waits or runs): reads nothing more
        NotHeld, // it held nothing to let go (let go or paused already, or
                 // given up): nothing was let go, the work just ran
    };
    // Lets the lock go while work that reads nothing of the project runs,
    // then takes it again at once if no edit waits or runs, else gives the
    // section up for good. The section's holder alone reads through it:
    // nobody else may use it meanwhile. A pause inside a pause (a load the
    // paused work waits for) answers NotHeld: the outer one takes it back.
    Retake pause(const std::function<void()>& work);
    // Inside the work of this thread's pause: takes the lock back at once for
    // the rest of the work, when no edit ran since the pause began and none
    // waits (Held; the pause then ends holding it, and the thread reads
    // through the section again). Changed: an edit ran or waits, nothing is
    // taken and the pause goes on. NotHeld: no pause of the section runs.
    Retake rejoin();
    // Lets the lock go until takeBack, on any thread: nobody reads through
    // the section meanwhile (a frame whose tasks queue behind the frame
    // ahead). Does nothing unless the section holds it; the thread that
    // took it is left.
    void letGo();
    // Takes the lock let go again, at once or not at all (as pause does).
    // Held when it held its lock throughout; NotHeld when it was paused or
    // given up, so nothing was let go by letGo.
    Retake takeBack();
    // On a fault's road of the thread that reads through it, which never
    // reads again: the lock goes for good (when the section holds it), so
    // that an edit the screen shows can still land. No allocation, no mutex
    // but the lock's own.
    void giveUpOnRoad();
    // Whether the section holds its lock now (neither let go, paused nor given up).
    bool holds() const { return state_.load(std::memory_order_acquire) == State::Held; }
    // Counts the section in `holders` while it holds its lock, from now to
    // its end (what holds the project is told by such counts, not guessed
    // from work that may only wait for the lock).
    void countIn(std::atomic<int>* holders);

    Event::EventService* eventService = nullptr;
    std::shared_ptr<Scene> scene;

private:
    // Whether the section holds the lock is this one fact: the lock is let
    // go only from Held, and unlocked only once for each time it was taken.
    enum class State { Held, Paused, LetGo, GivenUp, Ended };

    void setHeld(bool held);
    bool takeAgain();
    void givenUpHere();

    Platform::Os::ReaderWriterLock* lock_ = nullptr;
    std::atomic<State> state_{State::Held};
    unsigned long long lentAt_ = 0; // the lock's count of edits when it was let go
    unsigned long long pausedAt_ = 0; // the same when the running pause began
    std::shared_ptr<ReadHold> hold_;
    std::thread::id markedThread_; // the thread the section marks, until it leaves
    std::atomic<int>* holders_ = nullptr; // counts the section while it holds (countIn)
    bool counted_ = false;                // counted there now
};

} // namespace Edit
