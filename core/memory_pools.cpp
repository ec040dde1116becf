#include "core/memory_pools.h"

#include "platform/os/process.h"
#include "platform/os/waits.h"

#include <mutex>

namespace System::MemoryPools {

namespace {

// An entry's functions run under its own mutex, which its removal takes too:
// once removed, none runs and none will.
struct Entry {
    Pool pool;
    std::function<void()> settle;
    Platform::Os::Mutex running{"a memory pool's call under way (System::MemoryPools)"};
    bool gone = false;
};

struct Handle {
    std::shared_ptr<Entry> entry;
    ~Handle()
    {
        std::lock_guard lock(entry->running);
        entry->gone = true;
    }
};

struct Register {
    Platform::Os::Mutex mutex{"the register of memory pools (System::MemoryPools)"};
    std::vector<std::weak_ptr<Entry>> entries; // in the order registered
};

Register& theRegister()
{
    static Register* r = new Register; // outlives every static owner of a pool
    return *r;
}

std::shared_ptr<void> enter(std::shared_ptr<Entry> entry)
{
    auto handle = std::make_shared<Handle>();
    handle->entry = entry;
    Register& r = theRegister();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [](const std::weak_ptr<Entry>& e) { return e.expired(); });
    r.entries.push_back(std::move(entry));
    return handle;
}

std::vector<std::shared_ptr<Entry>> entries()
{
    std::vector<std::shared_ptr<Entry>> out;
    Register& r = theRegister();
    std::lock_guard lock(r.mutex);
    for (const std::weak_ptr<Entry>& e : r.entries)
        if (std::shared_ptr<Entry> entry = e.lock())
            out.push_back(std::move(entry));
    return out;
}

} // namespace

const char* pointName(Point point)
{
    switch (point) {
    case Point::ProjectClosed:
        return "project closed";
    case Point::PlaybackStopped:
        return "playback stopped";
    case Point::ExportEnded:
        return "export ended";
    }
    return "?";
}

std::shared_ptr<void> add(Pool pool)
{
    auto entry = std::make_shared<Entry>();
    entry->pool = std::move(pool);
    return enter(std::move(entry));
}

std::shared_ptr<void> addSettle(std::function<void()> wait)
{
    auto entry = std::make_shared<Entry>();
    entry->settle = std::move(wait);
    return enter(std::move(entry));
}

std::vector<Holding> holdings()
{
    std::vector<Holding> out;
    // A pool's functions are set once, before it is entered: an entry
    // without the one asked for is passed over without its mutex, which a
    // settle holds while it waits.
    for (const std::shared_ptr<Entry>& e : entries()) {
        if (!e->pool.held)
            continue;
        std::lock_guard lock(e->running);
        if (!e->gone)
            out.push_back({e->pool.name, e->pool.held()});
    }
    return out;
}

namespace {
void tell(std::function<void(Point)> Pool::*which, Point point)
{
    for (const std::shared_ptr<Entry>& e : entries()) {
        if (!(e->pool.*which))
            continue;
        std::lock_guard lock(e->running);
        if (!e->gone)
            (e->pool.*which)(point);
    }
}
} // namespace

void begin(Point point)
{
    tell(&Pool::begin, point);
}

void end(Point point)
{
    tell(&Pool::end, point);
}

void reclaim()
{
    for (const std::shared_ptr<Entry>& e : entries()) {
        if (!e->pool.reclaim)
            continue;
        std::lock_guard lock(e->running);
        if (!e->gone)
            e->pool.reclaim();
    }
}

void shrink(Point point)
{
    const std::vector<std::shared_ptr<Entry>> all = entries();
    // Last registered first: the work of the higher floors (frames) starts
    // the work of the lower ones (loads) it then waits for.
    for (auto e = all.rbegin(); e != all.rend(); ++e) {
        std::lock_guard lock((*e)->running);
        if (!(*e)->gone && (*e)->settle)
            (*e)->settle();
    }
    // What one pool lets go of may go into another (a cached picture's
    // memory into the spare blocks, its device picture into the device's
    // kept ones) that shrank already: twice round, the second time finds it.
    for (int round = 0; round < 2; ++round)
        for (auto e = all.rbegin(); e != all.rend(); ++e) {
            std::lock_guard lock((*e)->running);
            if (!(*e)->gone && (*e)->pool.shrink)
                (*e)->pool.shrink(point);
        }
    Platform::Os::returnHeapFreePages();
}

} // namespace System::MemoryPools
