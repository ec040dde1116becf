#pragma once
// What one attempt at a frame (or at a frame's sound) loads without waiting
// for it under the project lock. The attempt's threads set it for themselves
// (Scope); the caches and the input service ask current(): a value the
// attempt misses (not loaded yet, a file not opened yet) is not waited for
// there: its load starts or is joined, its wait is kept here, and the
// attempt is marked incomplete. Its owner then lets the lock go, waits for
// every load kept (waitAll) and makes the attempt again, which finds them
// loaded. Loads merely started (preloads) are kept too, so that one wait
// covers all a frame asked for.
#include "platform/os/waits.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace System {

class LoadDeferral {
public:
    // Waits for one load for at most ms (0: only looks); whether it has
    // ended. Called from one thread at a time.
    using Wait = std::function<bool(int ms)>;

    // defers: whether misses are deferred; an attempt that does not defer
    // waits where it misses (the last attempts of a frame, so that one whose
    // loads never stay cached is still drawn).
    explicit LoadDeferral(bool defers = true) : defers_(defers) {}
    LoadDeferral(const LoadDeferral&) = delete;
    LoadDeferral& operator=(const LoadDeferral&) = delete;

    // The attempt the calling thread works for; null outside one.
    static LoadDeferral* current();
    // Makes the attempt current on this thread for the scope (null: none).
    class Scope {
    public:
        explicit Scope(LoadDeferral* deferral);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LoadDeferral* previous_;
    };

    bool defers() const { return defers_; }
    // A load the attempt started: waited for before the next attempt.
    void keep(Wait wait);
    // A load the attempt missed: kept, and the attempt is incomplete.
    void missed(Wait wait);
    bool incomplete() const { return incomplete_.load(std::memory_order_acquire); }
    // A value that another part of the frame makes for the attempt (a scene's
    // frame, rendered when the plan asks for it), named by its producer: held
    // (in use) while the attempt lives.
    void expect(std::wstring name, std::shared_ptr<const void> hold);
    // Whether the attempt asked for the value: one it then draws without
    // (its render stopped or was dropped, or it left the cache) is lacking.
    bool expects(const std::wstring& name);
    // What the attempt holds for a value it expected (its hold), or null.
    std::shared_ptr<const void> expected(const std::wstring& name);
    // A value the attempt expected is not there to draw: it is incomplete and
    // made again, with nothing to wait for.
    void lacked();
    // A picture the attempt draws without: the budget of pictures in use left
    // it out (media/picture_memory.h). What the attempt draws from then on is
    // not whole; the count tells a part of the frame whether that happened
    // while it was drawn.
    void leftOut() { leftOut_.fetch_add(1, std::memory_order_acq_rel); }
    uint64_t leftOutCount() const { return leftOut_.load(std::memory_order_acquire); }
    // Waits for every load kept, in steps; false when stop() held first.
    bool waitAll(const std::function<bool()>& stop = nullptr);

    // What a load gave the attempt, by name, kept for the attempts after it
    // at the same frame: what does not stay cached (a file the open-file
    // cache let go again) is found by them without being loaded again, so
    // that every attempt after one that missed it finds it.
    void give(std::wstring name, std::shared_ptr<const void> value);
    // What this attempt or an earlier one was given under the name (the
    // latest), or null.
    std::shared_ptr<const void> given(const std::wstring& name) const;
    // The attempt before this one at the same frame, which the frame keeps
    // while this one lives (set by the frame's attempts); null for the first.
    const LoadDeferral* earlier = nullptr;

    // How the attempt's owner makes a wait of an attempt that does not defer
    // (its last ones) without the project, where it may let it go: whether
    // the attempt goes on (false: the project changed meanwhile and the
    // attempt stops, to be made again). Unset: the wait is made in place.
    std::function<bool(const std::function<void()>& wait)> waitsOffLock;
    bool waitOffLock(const std::function<void()>& wait)
    {
        if (waitsOffLock)
            return waitsOffLock(wait);
        wait();
        return true;
    }

private:
    const bool defers_;
    std::atomic<bool> incomplete_{false};
    std::atomic<uint64_t> leftOut_{0};
    mutable Platform::Os::Mutex mutex_{"the loads an attempt missed (System::LoadDeferral)"};
    std::vector<Wait> waits_;
    std::vector<std::pair<std::wstring, std::shared_ptr<const void>>> expected_;
    std::vector<std::pair<std::wstring, std::shared_ptr<const void>>> given_;
};

} // namespace System
