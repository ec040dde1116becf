#pragma once
// The project text kept ready for a fault that ends the program: a process
// whose heap may be broken cannot make it then, so it is made beforehand.
// While the project has unsaved changes, every change (an end of the project
// lock held exclusively) is written to text on a thread of its own, under
// the lock held shared as the render threads read the project, at most every
// IntervalMs, and handed to the fatal fault road (Platform::Os::
// keepReadyBackup), which writes it as an exception backup if the process
// ends by a fault. Without unsaved changes nothing is kept. A service after
// the edit service; main thread, but for the text's making.
#include "core/service.h"
#include "core/timer.h"
#include "core/worker_thread.h"
#include "project/model/scene.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace Edit {

class EditService;

class ReadyBackup : public System::Singleton<ReadyBackup> {
public:
    // How often the main thread looks for a change, and the least time
    // between two texts made while changes go on.
    static constexpr unsigned LookMs = 500;
    static constexpr int64_t IntervalMs = 2000;

    // The edit service must exist.
    ReadyBackup();
    // The road keeps nothing from then on.
    ~ReadyBackup();
    ReadyBackup(const ReadyBackup&) = delete;
    ReadyBackup& operator=(const ReadyBackup&) = delete;

    // Whether what the road keeps is the project as it is now: its text with
    // every change made so far, or nothing when nothing is unsaved.
    bool current() const;

private:
    using Views = std::unordered_map<int, SceneView>;

    // The timer's look: asks for a text (or for none) when the project changed.
    void look();
    // On the thread: makes the text under the project lock and hands it over.
    void keep(const Views& views, uint64_t changes);

    static constexpr int TaskKey = 1;
    static constexpr uint64_t None = ~uint64_t(0);

    EditService& edit_;
    System::Timer timer_;
    Worker::WorkerThread worker_{"ReadyBackup"};
    int64_t askedAt_ = 0;              // when the last text was asked for, in steady milliseconds (main thread)
    std::atomic<bool> making_{false};  // a text is asked for and not made yet
    std::atomic<uint64_t> kept_{None}; // the changes the text kept covers
};

} // namespace Edit
