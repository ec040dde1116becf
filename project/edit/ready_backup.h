#pragma once
// The project text kept ready for an end that cannot make it then: a fault
// in a process whose heap may be broken, a termination signal whose main
// thread does not answer. While the project has unsaved changes, every edit
// that ends has its text made: the main thread hands the project lock, held
// shared, to a thread of its own as the edit ends, so that the text is the
// project as that edit left it and no later edit comes before it is made;
// the lock goes as soon as the text is made, and the text is handed to the
// fatal fault road (Platform::Os::keepReadyBackup, which writes it as an
// exception backup and waits for a text still being made) without it.
//
// A gesture (a drag) counts as it goes: its first change is kept at once,
// then at most one text every GestureTextMs while it goes on, the last
// change kept within that time, and its end at once. Without unsaved changes
// nothing is kept. A service after the edit service; main thread, but for
// the text's making.
//
// In test runs (System::RuleCheck) it also checks that nothing changes the
// project outside an edit: as an edit begins, as a save ends and as it goes,
// the project must be as the last edit left it.
#include "core/event_service.h"
#include "core/service.h"
#include "core/timer.h"
#include "core/worker_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Platform::Os { class ReaderWriterLock; }

namespace Edit {

class EditService;
class Project;
struct SceneView;

class ReadyBackup : public System::Singleton<ReadyBackup> {
public:
    // The edit service must exist; joins its editEnded hook (and, checking, the edits' start).
    ReadyBackup();
    // The road keeps nothing from then on.
    ~ReadyBackup();
    ReadyBackup(const ReadyBackup&) = delete;
    ReadyBackup& operator=(const ReadyBackup&) = delete;

    // Whether what the road keeps is the project as it is now: its text with
    // every change made so far, or nothing when nothing is unsaved (main thread).
    bool current() const;

    static constexpr int GestureTextMs = 250;
    // How long the road's text may stay behind the project while the next one gives way to edits.
    static constexpr int GiveWayMaxMs = 1000;

    // Makes the project's text for the road, each scene's view from viewOf,
    // with the project lock held shared by the caller, which this lets go by
    // its return (also when it throws). An edit that waits for the lock is
    // let in first: the text begun is dropped and begun again once the edit
    // has gone, unless the road's text has been behind since GiveWayMaxMs or
    // longer (behindSince); none is begun again once newer() answers true (a
    // newer text has been asked). Whether the text was made.
    static bool makeText(const Project& project, const std::function<const SceneView*(int sceneId)>& viewOf,
                         Platform::Os::ReaderWriterLock& lock, std::chrono::steady_clock::time_point behindSince,
                         const std::function<bool()>& newer, std::string& text);

private:
    // The end of an edit or a save (main thread, project lock not held).
    void editEnded();
    // Asks for the text of the project as it is now, when it changed since the last one asked.
    void ask();
    bool unsaved() const;
    // The check of test runs: the project's text without what is not an edit
    // (the cursor, the scroll and zoom), compared with the one after the last edit.
    std::string checkedText() const;
    void checkUnchanged(const char* when);

    static constexpr int TaskKey = 1;
    static constexpr uint64_t None = ~uint64_t(0);

    EditService& edit_;
    Worker::WorkerThread worker_{"ReadyBackup"};
    uint64_t asked_ = None;            // the lock's exclusive ends the last text asked for covers (main thread)
    std::atomic<uint64_t> kept_{None}; // those the text kept covers
    bool gestureChanged_ = false;      // an edit ended inside the gesture going on
    std::chrono::steady_clock::time_point askedAt_{};
    std::atomic<uint64_t> lastNumber_{0}; // the number of the last text asked
    std::atomic<int64_t> behindSince_{0}; // since when the road's text is behind (steady clock's count; 0: not)
    System::Timer putOff_;             // the text of a gesture's change made later
    bool checking_ = false;
    std::string lastEditText_;         // checked text after the last edit (checking only)
    uint64_t lastEditEnds_ = None;
    bool checkedTooLarge_ = false;     // the project's text passed the check's bound: not made again until it closes
    Event::Subscription projectClosed_;
};

} // namespace Edit
