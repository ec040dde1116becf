#include "project/edit/update_section.h"

#include "core/event_service.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "platform/os/project_hold.h"
#include "platform/os/rwlock.h"
#include "platform/os/waits.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/edit_start.h"
#include "project/edit/lock_wait.h"
#include "project/edit/undo_service.h"
#include "project/files/read_reason.h"
#include "project/files/scene_nesting.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <optional>
#include <utility>

namespace Edit {

namespace {

constexpr const char* EndPlace = "Edit::UpdateSection::~UpdateSection";

std::function<void()> editStartCheck;

EditService& runningService(const char* place)
{
    EditService* service = EditService::Get();
    if (!service)
        throw System::makeException(place, "edit service not running.", nullptr);
    return *service;
}

// Runs one end step. The end runs in a destructor, also while an exception
// unwinds: a step that fails is logged and the next one runs.
template <class F>
void endStep(const char* step, F&& f) noexcept
{
    try {
        f();
    } catch (const std::exception& e) {
        System::Log::error(EndPlace, "%s failed.\n%s", step, e.what());
    } catch (...) {
        System::Log::error(EndPlace, "%s failed.", step);
    }
}

} // namespace

void setEditStartCheck(std::function<void()> check)
{
    editStartCheck = std::move(check);
}

UpdateSection::UpdateSection() : UpdateSection(runningService("Edit::UpdateSection::UpdateSection")) {}

UpdateSection::UpdateSection(EditService& service)
{
    if (editStartCheck)
        editStartCheck();
    if (service.stopPlayback)
        service.stopPlayback();
    scene = service.currentScene;
    eventService = service.eventService;
    lockProject(service);
    Platform::Os::ProjectHold::enter();
    lock = &service.projectLock;
}

UpdateSection::~UpdateSection()
{
    end();
}

LockSection::LockSection(EditService& service)
{
    if (service.projectLock.heldExclusiveHere())
        return;
    lockProject(service);
    Platform::Os::ProjectHold::enter();
    lock_ = &service.projectLock;
}

LockSection::~LockSection()
{
    if (lock_) {
        Platform::Os::ProjectHold::leave();
        lock_->unlockExclusive();
    }
}

void UpdateSection::openUndoStep()
{
    if (recordUndo)
        return;
    // Inside a gesture's step the records join it and the gesture commits.
    Undo::UndoService* undo = Undo::UndoService::Get();
    recordUndo = !undo || undo->openTransactionStep();
}

void UpdateSection::end() noexcept
{
    // What the edit made the objects' sections hold together: an edit of its
    // own step that leaves them past what a project file reads back is put
    // back whole here, every road of an edit passing this one end.
    if (Undo::UndoService* undo = Undo::UndoService::Get(); undo && lock) {
        endStep("sectionValues", [&] {
            const int64_t change = undo->takeSectionValueChange();
            EditService* service = EditService::Get();
            if (!service || change == 0)
                return;
            if (recordUndo) {
                if (!service->takeSectionValues(change))
                    undo->revertPending(*this);
            } else {
                // A transaction inside a gesture's step (which moves what is
                // there, never adds) cannot be put back alone: counted.
                const int64_t after = int64_t(service->sectionValueCount) + change;
                service->sectionValueCount = after < 0 ? 0 : uint64_t(after);
            }
        });
    }
    if (updateLayerObject && scene) {
        endStep("updateLayerObject", [&] {
            scene->updateLayerObject();
            if (scene->focusObject && scene->focusObject->layer == -1) {
                scene->focusObject.reset();
                notifyFocusObject = true;
            }
        });
    }
    // An edit of the transaction's own step that makes scenes nest deeper
    // than the next open reads back (a scene item set, objects pasted, an
    // alias dropped, whatever the road) is taken back once the lock is free,
    // and said where the user acted. A gesture's transactions change no
    // scene that an object shows.
    bool tooDeep = false, committed = false, wasModified = false;
    if (recordUndo) {
        endStep("nesting", [&] {
            Undo::UndoService* undo = Undo::UndoService::Get();
            if (EditService* service = EditService::Get(); service && undo && undo->pendingShowsScene())
                tooDeep = nestsTooDeep(service->project);
        });
        endStep("commitUndo", [&] {
            if (Undo::UndoService* undo = Undo::UndoService::Get()) {
                wasModified = undo->modified;
                committed = undo->commitUndo();
            }
        });
    }
    if (markModified) {
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->modified = true;
    }
    // A layer locked (by its toggle, an undo or a redo) lets go of its selected objects.
    const bool selectionDropped = notifyLayer && scene && scene->selection.dropLocked(*scene);
    if (lock) {
        Platform::Os::ProjectHold::leave();
        lock->unlockExclusive();
        lock = nullptr;
        // The edit has ended: from here on a fault keeps it.
        if (EditService* service = EditService::Get(); service && service->editEnded)
            endStep("editEnded", [&] { service->editEnded(); });
        if (EditService* service = EditService::Get())
            endStep("transactionEnded", [&] { service->transactionEnded(); });
    }
    if (tooDeep) {
        endStep("withdraw", [&] {
            Undo::UndoService* undo = Undo::UndoService::Get();
            if (!committed || !undo || !undo->withdraw()) {
                System::Log::error(EndPlace, "scenes nest too deep: the edit could not be taken back.");
                return;
            }
            undo->modified = wasModified || markModified;
            System::Log::info(EndPlace, "edit taken back: scenes nest too deep");
            EditHost::get().setFooterMessage(Translate::translate(Translate::Table::Message, ReadReason::DeepNesting),
                                             L"", 0.0f);
        });
    }

    // Without the lock from here on: what runs now may open transactions of its own.
    SettingHost& settings = SettingHost::get();
    if (updateSettingSection)
        endStep("updateSettingSection", [&] { settings.resetSettingSection(); });
    if (updateSettingList)
        endStep("updateSettingList", [&] { settings.clearSettingList(); });
    else if (updateSettingValue)
        endStep("updateSettingValue", [&] { settings.updateSettingValue(); });
    if (updateTimeSetting)
        endStep("updateTimeSetting", [&] { settings.updateTimeSetting(); });
    if (updateColorSetting)
        endStep("updateColorSetting", [&] { settings.updateColorSetting(); });
    if (updateTextSetting)
        endStep("updateTextSetting", [&] { settings.updateTextSetting(); });

    if (eventService) {
        if (notifyEdit)
            endStep("editChanged", [&] { eventService->editChanged(targetObject); });
        if (notifyLayer)
            endStep("layerChanged", [&] { eventService->layerChanged(); });
        if (selectionDropped)
            endStep("selectionChanged", [&] { eventService->selectionChanged(); });
        if (notifyScene)
            endStep("sceneChanged", [&] { eventService->sceneChanged(sceneId); });
        if (notifyFocusObject && scene) {
            endStep("focusObjectChanged", [&] {
                std::shared_ptr<Object> focus = scene->focusObject;
                eventService->focusObjectChanged(focus);
            });
        }
        if (notifyCursorFrame && scene)
            endStep("cursorFrameChanged", [&] { eventService->cursorFrameChanged(scene->cursorFrame); });
    }
    targetObject.reset();
    scene.reset();
}

class ReadHold {
public:
    Platform::Os::Mutex mutex{"a read hold's release (Edit::ReadHold)"};
    bool held = true; // until the section it stands for is released
};

ReadSection::ReadSection() : ReadSection(runningService("Edit::ReadSection::ReadSection")) {}

ReadSection::ReadSection(EditService& service) : ReadSection(service, nullptr) {}

ReadSection::ReadSection(EditService& service, const std::shared_ptr<ReadHold>& beside)
{
    eventService = service.eventService;
    bool taken = false;
    if (beside) {
        // Under the hold's mutex its section cannot be released meanwhile.
        std::lock_guard held(beside->mutex);
        if (beside->held) {
            service.projectLock.lockSharedBeside();
            taken = true;
        }
    }
    // The main thread replaces the current scene only under the exclusive
    // lock: copied under the shared one, the pointer cannot change meanwhile.
    if (!taken)
        service.projectLock.lockShared();
    lock_ = &service.projectLock;
    scene = service.currentScene;
    Platform::Os::ProjectHold::enter();
    markedThread_ = std::this_thread::get_id();
}

void ReadSection::leaveThread()
{
    if (markedThread_ == std::this_thread::get_id()) {
        Platform::Os::ProjectHold::leave();
        markedThread_ = {};
    }
}

std::shared_ptr<ReadHold> ReadSection::hold()
{
    if (!hold_)
        hold_ = std::make_shared<ReadHold>();
    return hold_;
}

void ReadSection::countIn(std::atomic<int>* holders)
{
    holders_ = holders;
    counted_ = holders_ && holds();
    if (counted_)
        holders_->fetch_add(1, std::memory_order_acq_rel);
}

void ReadSection::setHeld(bool held)
{
    if (holders_ && held != counted_) {
        counted_ = held;
        holders_->fetch_add(held ? 1 : -1, std::memory_order_acq_rel);
    }
    // A reader beside the section may join it only while it holds the lock.
    if (hold_) {
        std::lock_guard guard(hold_->mutex);
        hold_->held = held;
    }
}

bool ReadSection::takeAgain()
{
    // Taken again at once, or not at all: an edit that waits or runs may wait
    // for another section that lets go only once this thread goes on (the
    // next frame's, planned meanwhile and drawn after this one), so waiting
    // here for the edit would wait for ever. A section given up reads nothing
    // more: its holder stops what it draws, as after any edit meanwhile.
    if (lock_->tryLockShared()) {
        setHeld(true);
        state_.store(State::Held, std::memory_order_release);
        return true;
    }
    state_.store(State::GivenUp, std::memory_order_release);
    return false;
}

void ReadSection::giveUpOnRoad()
{
    State held = State::Held;
    if (state_.compare_exchange_strong(held, State::GivenUp, std::memory_order_acq_rel))
        lock_->unlockShared();
}

void ReadSection::givenUpHere()
{
    // The thread that took it, or one that ran a task of its frame (its mark
    // is that of the task's scope).
    if (markedThread_ == std::this_thread::get_id())
        leaveThread();
    else
        Platform::Os::ProjectHold::leave();
}

ReadSection::Retake ReadSection::pause(const std::function<void()>& work)
{
    if (state_.load(std::memory_order_acquire) != State::Held) {
        // Paused already (a wait inside the paused work), or given up: the
        // lock is not this pause's to let go.
        work();
        return Retake::NotHeld;
    }
    const unsigned long long ends = lock_->exclusiveEnds();
    pausedAt_ = ends;
    setHeld(false);
    state_.store(State::Paused, std::memory_order_release);
    lock_->unlockShared();
    // The thread holds nothing of the project while the work runs.
    std::optional<Platform::Os::ProjectHold::Off> off(std::in_place);
    // The work may have taken the lock back (rejoin), and a pause of its
    // own may have given the section up since.
    const auto settle = [&]() -> Retake {
        off.reset();
        switch (state_.load(std::memory_order_acquire)) {
        case State::Held:
            return Retake::Held;
        case State::GivenUp:
            givenUpHere();
            return Retake::GivenUp;
        default:
            if (!takeAgain()) {
                givenUpHere();
                return Retake::GivenUp;
            }
            return lock_->exclusiveEnds() != ends ? Retake::Changed : Retake::Held;
        }
    };
    try {
        work();
    } catch (...) {
        settle();
        throw;
    }
    return settle();
}

ReadSection::Retake ReadSection::rejoin()
{
    if (state_.load(std::memory_order_acquire) != State::Paused)
        return Retake::NotHeld;
    if (lock_->exclusiveEnds() != pausedAt_ || !lock_->tryLockShared())
        return Retake::Changed;
    // An edit may have ended between the look and the lock.
    if (lock_->exclusiveEnds() != pausedAt_) {
        lock_->unlockShared();
        return Retake::Changed;
    }
    setHeld(true);
    state_.store(State::Held, std::memory_order_release);
    Platform::Os::ProjectHold::enter();
    return Retake::Held;
}

void ReadSection::letGo()
{
    if (state_.load(std::memory_order_acquire) != State::Held)
        return;
    leaveThread();
    lentAt_ = lock_->exclusiveEnds();
    setHeld(false);
    state_.store(State::LetGo, std::memory_order_release);
    lock_->unlockShared();
}

ReadSection::Retake ReadSection::takeBack()
{
    switch (state_.load(std::memory_order_acquire)) {
    case State::Held:
        return Retake::Held;
    case State::LetGo:
        if (!takeAgain())
            return Retake::GivenUp;
        return lock_->exclusiveEnds() != lentAt_ ? Retake::Changed : Retake::Held;
    default:
        return Retake::NotHeld;
    }
}

ReadSection::~ReadSection()
{
    leaveThread();
    if (state_.exchange(State::Ended, std::memory_order_acq_rel) == State::Held) {
        if (counted_)
            holders_->fetch_sub(1, std::memory_order_acq_rel);
        if (hold_) {
            std::lock_guard held(hold_->mutex);
            hold_->held = false;
            lock_->unlockShared();
        } else {
            lock_->unlockShared();
        }
    }
    scene.reset();
}

} // namespace Edit
