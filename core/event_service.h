#pragma once
// The program's notification hub: sixteen listener lists run on the main thread,
// and the eight commands other threads post to the main thread.
#include "core/event_command.h"
#include "core/render_task_type.h"
#include "core/service.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Edit {
class Object;
}

namespace Event {

namespace Detail {
// What a subscription needs of its list, whatever the list's arguments.
class ListenerSlots {
public:
    virtual ~ListenerSlots() = default;
    virtual void remove(uint64_t id) = 0;
};
} // namespace Detail

// One listener added to a list: going (or reset), it takes the listener out.
// It holds the list weakly, so a list that went first is no fault. Main thread.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<Detail::ListenerSlots> slots, uint64_t id) : slots_(std::move(slots)), id_(id) {}
    Subscription(Subscription&& other) noexcept : slots_(std::move(other.slots_)), id_(other.id_) { other.slots_.reset(); }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            slots_ = std::move(other.slots_);
            id_ = other.id_;
            other.slots_.reset();
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset()
    {
        if (std::shared_ptr<Detail::ListenerSlots> slots = slots_.lock())
            slots->remove(id_);
        slots_.reset();
    }

private:
    std::weak_ptr<Detail::ListenerSlots> slots_;
    uint64_t id_ = 0;
};

// A growable list of listeners run in registration order. Running it covers the
// listeners registered when the run began; one that registers another listener
// during the run is safe (the new one runs from the next run on), because the
// list never moves its elements when it grows. A listener added with add()
// goes with its subscription: one removed during a run is skipped from then
// on and erased when the outermost run ends (it may be the one running).
template <class... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    // For owners that outlive the list's runs (the services).
    void push_back(Listener listener) { slots_->entries.push_back({0, std::move(listener), false}); }
    // For objects that may go before the list: the listener lives as long as
    // the subscription.
    [[nodiscard]] Subscription add(Listener listener)
    {
        const uint64_t id = slots_->nextId++;
        slots_->entries.push_back({id, std::move(listener), false});
        return Subscription(slots_, id);
    }
    size_t size() const
    {
        size_t n = 0;
        for (const Entry& entry : slots_->entries)
            n += entry.removed ? 0 : 1;
        return n;
    }
    bool empty() const { return size() == 0; }

    // An empty function object raises std::bad_function_call here.
    void operator()(Args... args)
    {
        const std::shared_ptr<Slots> slots = slots_;
        ++slots->running;
        const RunGuard guard{*slots};
        for (size_t i = 0, n = slots->entries.size(); i < n; ++i)
            if (!slots->entries[i].removed)
                slots->entries[i].listener(args...);
    }

private:
    struct Entry {
        uint64_t id; // 0: never removed
        Listener listener;
        bool removed;
    };
    struct Slots final : Detail::ListenerSlots {
        std::deque<Entry> entries;
        uint64_t nextId = 1;
        int running = 0;

        void remove(uint64_t id) override
        {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->id != id)
                    continue;
                if (running)
                    it->removed = true;
                else
                    entries.erase(it);
                return;
            }
        }
        void sweep()
        {
            for (auto it = entries.begin(); it != entries.end();)
                it = it->removed ? entries.erase(it) : it + 1;
        }
    };
    struct RunGuard {
        Slots& slots;
        ~RunGuard()
        {
            if (--slots.running == 0)
                slots.sweep();
        }
    };
    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

// The listeners one object added; they go with it (or at clear), last first.
class Subscriptions {
public:
    template <class... Args, class F>
    void add(ListenerList<Args...>& list, F&& listener)
    {
        held_.push_back(list.add(std::forward<F>(listener)));
    }
    void clear()
    {
        while (!held_.empty())
            held_.pop_back();
    }
    ~Subscriptions() { clear(); }

private:
    std::vector<Subscription> held_;
};

class EventService : public System::Singleton<EventService> {
public:
    EventService() = default;
    ~EventService();
    EventService(const EventService&) = delete;
    EventService& operator=(const EventService&) = delete;

    ListenerList<int> cursorFrameChanged;                                    // frame
    ListenerList<int, int> displayRangeChanged;                              // first frame, frame count
    ListenerList<int, int> selectFrameRangeChanged;                          // start frame, end frame
    ListenerList<std::shared_ptr<Edit::Object>&> focusObjectChanged;         // focus object
    ListenerList<int> settingFrameChanged;                                   // frame
    ListenerList<int> sceneChanged;                                          // scene id
    ListenerList<Render::RenderTaskType, int> videoFrameRendered;            // type, frame
    ListenerList<Render::RenderTaskType, int> audioBlockRendered;            // type, frame
    ListenerList<> waveformUpdated;                                          //
    ListenerList<std::shared_ptr<Edit::Object>&> editChanged;                // target, empty for none
    ListenerList<> layerChanged;                                             //
    ListenerList<> selectionChanged;                                         //
    ListenerList<> bookmarkChanged;                                          //
    ListenerList<bool> playStateChanged;                                     // playing
    ListenerList<> startup;                                                  //
    ListenerList<> shutdown;                                                 //

    // Runs one command on the main thread. The command's payload is freed in every case.
    void processEventCommandMessage(EventCommand command);

    // The output service's end of an export, run by OutputFileEnd; set while that service exists.
    std::function<void()> outputFileEnd;
};

// Gives an object the event service it was built with.
class EventInstance {
public:
    EventInstance() : eventService(EventService::Get()) {}

protected:
    EventService* eventService;
};

} // namespace Event
