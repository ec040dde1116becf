/*
 * Keeps one linked list, shared by the whole process, of the plug-in calls in flight, and searches
 * it for those that have run too long. A ModuleCallWatch links itself in when constructed and
 * unlinks itself when destroyed, so the list only points at objects it does not own. The
 * findHungModuleCall overloads differ in the limit and the filter they hand to one search.
 * makeModuleNotAnswering turns a found call into a log line and an exception.
 */
#include "io/plugin/module_call_watch.h"

#include "core/log.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/os/stop_request.h"
#include "platform/os/waits.h"

#include <atomic>

namespace Plugin {

// The calls in flight, newest first.
struct ModuleCallList {
    Platform::Os::Mutex mutex{"the module calls in flight (Plugin::ModuleCallList)"};
    ModuleCallWatch* first = nullptr;
    uint64_t lastId = 0;

    static ModuleCallList& get()
    {
        static ModuleCallList list;
        return list;
    }
    void add(ModuleCallWatch& watch)
    {
        std::lock_guard lock(mutex);
        // Ids start at 1, so the initial 0 of lastLogged in makeModuleNotAnswering matches no
        // call.
        watch.id_ = ++lastId;
        watch.next_ = first;
        if (first)
            first->previous_ = &watch;
        first = &watch;
    }
    void remove(ModuleCallWatch& watch)
    {
        std::lock_guard lock(mutex);
        // Calls on different threads end in any order, so a watch may leave from the middle;
        // without a previous one it was the head.
        if (watch.previous_)
            watch.previous_->next_ = watch.next_;
        else
            first = watch.next_;
        if (watch.next_)
            watch.next_->previous_ = watch.previous_;
    }
    // The call in flight longest among those that have been for ms and that which takes.
    template <class Which>
    bool oldest(HungModuleCall& found, int64_t ms, Which which)
    {
        const int64_t now = Platform::Os::steadyMilliseconds();
        std::lock_guard lock(mutex);
        const ModuleCallWatch* oldest = nullptr;
        // The whole list is walked, as start_ is taken before the lock and the links need not
        // follow it. With ms 5000 and ages 3000, 9000 and 12000, the last is found.
        for (const ModuleCallWatch* w = first; w; w = w->next_)
            if (now - w->start_ >= ms && (!oldest || w->start_ < oldest->start_) && which(w->thread_, w->plugin_))
                oldest = w;
        if (!oldest)
            return false;
        // Copied under the lock: the watch's destructor waits for it in remove(), so the watch
        // cannot go away meanwhile.
        found.id = oldest->id_;
        found.call = oldest->call_ ? oldest->call_ : "";
        found.plugin = oldest->plugin_ ? oldest->plugin_ : L"";
        found.elapsedMs = now - oldest->start_;
        found.thread = oldest->thread_;
        return true;
    }
};

ModuleCallWatch::ModuleCallWatch(const char* call, const wchar_t* plugin)
    : call_(call), plugin_(plugin), start_(Platform::Os::steadyMilliseconds()), id_(0)
{
    // Linked in last, when every member is set, because other threads can read the watch from here
    // on.
    ModuleCallList::get().add(*this);
}

ModuleCallWatch::~ModuleCallWatch()
{
    ModuleCallList::get().remove(*this);
}

bool findHungModuleCall(HungModuleCall& found, int64_t ms)
{
    return ModuleCallList::get().oldest(found, ms < 0 ? System::WatchLimits::callTimeLimitMs() : ms,
                                        [](std::thread::id, const wchar_t*) { return true; });
}

bool findHungModuleCall(HungModuleCall& found, std::thread::id thread)
{
    return ModuleCallList::get().oldest(found, System::WatchLimits::callTimeLimitMs(),
                                        [thread](std::thread::id t, const wchar_t*) { return t == thread; });
}

bool findHungModuleCall(HungModuleCall& found, const std::wstring& plugin)
{
    return ModuleCallList::get().oldest(found, System::WatchLimits::callTimeLimitMs(),
                                        [&plugin](std::thread::id, const wchar_t* p) { return p && plugin == p; });
}

ModuleNotAnswering makeModuleNotAnswering(const char* place, const HungModuleCall& call)
{
    // Every wait behind the call gives up: the log names it once.
    static std::atomic<uint64_t> lastLogged{0};
    // The exchange stores the id and returns the earlier one in a single step: of two threads
    // giving up behind call 7 together, the second gets 7 back and logs nothing.
    if (lastLogged.exchange(call.id, std::memory_order_relaxed) != call.id)
        System::Log::error(place, L"gave up waiting for %s() of the plug-in [%s], which has not returned for %lld ms",
                           System::narrowToWide(call.call).c_str(), call.plugin.c_str(), (long long)call.elapsedMs);
    return ModuleNotAnswering(std::string(call.call) + "() of a plug-in module does not answer.\n\n[Plugin]\n" +
                              System::wideToUtf8(call.plugin) + "\n\n[Place]\n" + place + "()");
}

} // namespace Plugin
