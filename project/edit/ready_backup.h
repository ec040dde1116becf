#pragma once
// The project text kept ready for an end that cannot make it then: a fault
// in a process whose heap may be broken, a termination signal whose main
// thread does not answer. While the project has unsaved changes, every edit
// that ends (a gesture at its end) has its text made: the main thread hands
// the project lock, held shared, to a thread of its own as the edit ends, so
// that the text is the project as that edit left it and no later edit comes
// before it is made. The text goes to the fatal fault road (Platform::Os::
// keepReadyBackup), which writes it as an exception backup, and waits for a
// text still being made. Without unsaved changes nothing is kept. A service
// after the edit service; main thread, but for the text's making.
#include "core/service.h"
#include "core/worker_thread.h"

#include <atomic>
#include <cstdint>

namespace Edit {

class EditService;

class ReadyBackup : public System::Singleton<ReadyBackup> {
public:
    // The edit service must exist; joins its editEnded hook.
    ReadyBackup();
    // The road keeps nothing from then on.
    ~ReadyBackup();
    ReadyBackup(const ReadyBackup&) = delete;
    ReadyBackup& operator=(const ReadyBackup&) = delete;

    // Whether what the road keeps is the project as it is now: its text with
    // every change made so far, or nothing when nothing is unsaved (main thread).
    bool current() const;

private:
    // The end of an edit or a save (main thread, project lock not held).
    void editEnded();

    static constexpr int TaskKey = 1;
    static constexpr uint64_t None = ~uint64_t(0);

    EditService& edit_;
    Worker::WorkerThread worker_{"ReadyBackup"};
    uint64_t asked_ = None;            // the lock's exclusive ends the last text asked for covers (main thread)
    std::atomic<uint64_t> kept_{None}; // those the text kept covers
};

} // namespace Edit
