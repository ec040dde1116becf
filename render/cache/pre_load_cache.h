#pragma once
// A cache of decoded media values under a budget: a missing value is loaded
// on the cache's own worker thread (or its owner's few load threads), and
// every thread that asks for the same key waits on one shared load. Least
// recently used entries go first once the total size passes the limit, but
// for the values in use, which stay whatever the limit: those held outside
// the cache (dropping them would free nothing, and have them loaded again
// for their next user) and the value stored last (one larger than the whole
// limit stays until another is stored). Producers outside the cache (renders
// of other scenes) hand finished values in with put.
//
// Lock order: the mutex is the innermost lock of the program and is never
// held while a loader runs, while a load is submitted, or while a caller waits.
#include "core/load_deferral.h"
#include "core/memory_pools.h"
#include "core/work_spans.h"
#include "core/worker_thread.h"
#include "platform/os/project_hold.h"
#include "platform/os/waits.h"
#include "render/cache/load_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace System {

// Why a load gave nothing: the type and the text of what its loader threw,
// each waiter's own copy. An exception object shared by the waiters would be
// freed by whichever let it go last, unordered with another waiter's read of
// its text (its count lives in the language's run time).
struct LoadFailure {
    const std::type_info* type = nullptr; // null: nothing was thrown
    std::string what;

    explicit operator bool() const { return type != nullptr; }
    template <class E>
    bool is() const
    {
        return type && *type == typeid(E);
    }
};

template <class Key, class Value, class Hash = std::hash<Key>>
class PreLoadCache {
public:
    // Runs on the worker, obtains the value and hands it to put.
    using Loader = std::function<void()>;
    using ValuePtr = std::shared_ptr<Value>;

    // One load (or one claimed render) of a key; each waiter holds it. Most
    // tasks end with nobody waiting (a preload, a claim): a mutex and condition
    // make one without a system call, where an event would open a descriptor.
    struct LoadTask {
        ValuePtr result; // empty until put delivers a value
        // The cache's clock when the load was first asked for and when last
        // (a get, preload or hold that joined it), with the cache's mutex:
        // its value is stored as asked then, so that a release after the
        // work that asked for it gives back also what came in after its end.
        uint64_t asked = 0, lastAsked = 0;
        // What the loader threw, when it did: kept for the waiters, who may
        // ask why the load gave nothing (written before the task is final).
        LoadFailure failure;

        // Once the result is final.
        void set()
        {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            final_.notify_all();
        }
        void wait()
        {
            const Platform::Os::ProjectHold::NamedWait named("a cache's load (System::PreLoadCache)");
            std::unique_lock lock(mutex_);
            final_.wait(lock, [this] { return done_; });
        }
        // The same for at most ms; whether the result is final.
        bool waitFor(int ms)
        {
            const Platform::Os::ProjectHold::NamedWait named("a cache's load (System::PreLoadCache)", ms > 0);
            std::unique_lock lock(mutex_);
            return final_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
        }

    private:
        Platform::Os::Mutex mutex_{"a cache's load (System::PreLoadCache::LoadTask)"};
        Platform::Os::Condition final_{"a cache's load (System::PreLoadCache::LoadTask)"};
        bool done_ = false;
    };

    PreLoadCache() : pending(8, Hash()), index(8, Hash())
    {
        pending.max_load_factor(1.0f);
        index.max_load_factor(1.0f);
    }
    ~PreLoadCache() { stop(); }
    PreLoadCache(const PreLoadCache&) = delete;
    PreLoadCache& operator=(const PreLoadCache&) = delete;

    // The cached value, or the value of the load this call starts or joins,
    // waited for (empty when the load produced nothing). With an empty loader
    // it claims an absent key and returns empty at once: the caller must then
    // put the key's value, or an empty value to release the claim.
    // After stop: empty at once. Inside a render attempt that defers its
    // misses (System::LoadDeferral) a value not cached is not waited for:
    // its load starts or is joined, the attempt keeps its wait, and the call
    // returns empty.
    // Lookups take the key or, with a transparent Hash, a form of it that
    // converts to Key explicitly (a key's name held by reference). Given
    // failure, a load waited for that threw leaves why there.
    template <class K = Key>
    ValuePtr get(const K& key, Loader loader, LoadFailure* failure = nullptr)
    {
        std::shared_ptr<LoadTask> task;
        bool inserted = false;
        {
            std::unique_lock lock(mutex);
            if (stopped)
                return nullptr;
            if (ValuePtr value = touch(key))
                return value;
            auto found = pending.find(key);
            if (found != pending.end()) {
                task = found->second;
                task->lastAsked = ++clock_;
            } else {
                task = newTask(keyOf(key));
                inserted = true;
            }
        }
        if (inserted && !loader)
            return nullptr;
        LoadDeferral* deferral = LoadDeferral::current();
        const bool defer = deferral && deferral->defers();
        if (inserted)
            submitLoad(keyOf(key), task, std::move(loader), !defer);
        else
            loader = nullptr;
        if (defer) {
            deferral->missed(waitOf(keyOf(key), task));
            return nullptr;
        }
        ValuePtr value;
        // An attempt's last tries wait without the project where they may.
        if (deferral && !deferral->waitOffLock([&] { value = waitFor(*task); }))
            return nullptr;
        if (!deferral)
            value = waitFor(*task);
        if (failure)
            *failure = task->failure;
        return value;
    }

    // Starts a load of the key unless it is cached or pending; never waits
    // for the load (it may wait for room in the worker's queue). Returns a
    // hold on the value: the cached value, or the load that delivers it
    // (empty after stop). While someone keeps the hold, the value, once
    // loaded, is in use.
    template <class K = Key>
    std::shared_ptr<const void> preload(const K& key, Loader loader)
    {
        std::shared_ptr<LoadTask> task;
        ValuePtr cached;
        bool joined = false;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return nullptr;
            if (auto found = index.find(key); found != index.end()) {
                cached = found->second->value;
            } else if (auto pendingFound = pending.find(key); pendingFound != pending.end()) {
                task = pendingFound->second;
                task->lastAsked = ++clock_;
                joined = true;
            } else {
                task = newTask(keyOf(key));
            }
        }
        LoadDeferral* deferral = LoadDeferral::current();
        if (cached) {
            if (deferral && prepareForUse)
                if (LoadDeferral::Wait wait = prepareForUse(keyOf(key), cached))
                    deferral->keep(std::move(wait));
            return cached;
        }
        if (!joined)
            submitLoad(keyOf(key), task, std::move(loader));
        if (deferral)
            deferral->keep(waitOf(keyOf(key), task));
        return task;
    }

    // preload for keyAt(0) .. keyAt(count - 1), looked up under one lock;
    // loaderOf(key) makes the load of each key neither cached nor pending.
    template <class KeyAt, class LoaderOf>
    void preloadEach(int count, KeyAt keyAt, LoaderOf loaderOf)
    {
        std::vector<std::pair<Key, std::shared_ptr<LoadTask>>> started;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            for (int i = 0; i < count; ++i) {
                const auto key = keyAt(i);
                if (index.count(key) || pending.count(key))
                    continue;
                started.emplace_back(keyOf(key), newTask(keyOf(key)));
            }
        }
        LoadDeferral* deferral = LoadDeferral::current();
        for (auto& [key, task] : started) {
            submitLoad(key, task, loaderOf(key));
            if (deferral)
                deferral->keep(waitOf(key, task));
        }
    }

    // True when the key is cached or pending; never loads, never waits, and
    // leaves the order of use as it is.
    template <class K = Key>
    bool contains(const K& key)
    {
        std::lock_guard lock(mutex);
        return index.count(key) || pending.count(key);
    }

    // The cached value (it becomes the most recently used) or empty; never
    // loads, never waits.
    template <class K = Key>
    ValuePtr find(const K& key)
    {
        std::lock_guard lock(mutex);
        return touch(key);
    }

    // The cached value; else the value of the load or render pending for the
    // key, waited for (deferred inside an attempt that defers its misses, as
    // get); else empty at once. Never claims the key.
    template <class K = Key>
    ValuePtr findOrWait(const K& key)
    {
        std::shared_ptr<LoadTask> task;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return nullptr;
            if (ValuePtr value = touch(key))
                return value;
            auto found = pending.find(key);
            if (found == pending.end())
                return nullptr;
            task = found->second;
            task->lastAsked = ++clock_;
        }
        LoadDeferral* deferral = LoadDeferral::current();
        if (deferral && deferral->defers()) {
            deferral->missed(waitOf(keyOf(key), task));
            return nullptr;
        }
        if (!deferral)
            return waitFor(*task);
        ValuePtr value;
        if (!deferral->waitOffLock([&] { value = waitFor(*task); }))
            return nullptr;
        return value;
    }

    // What keeps the key's value in use for a consumer that draws it later:
    // the cached value, or the load or claimed render pending for it (which
    // holds the value once put); empty when the key is absent. Never waits.
    template <class K = Key>
    std::shared_ptr<const void> hold(const K& key)
    {
        std::lock_guard lock(mutex);
        if (auto found = index.find(key); found != index.end())
            return found->second->value;
        if (auto found = pending.find(key); found != pending.end()) {
            found->second->lastAsked = ++clock_;
            return found->second;
        }
        return nullptr;
    }

    // Claims an absent key for a producer outside the cache, which must then
    // put its value (or an empty value to release the claim). False when the
    // key is cached or already pending, or after stop; never waits.
    bool claim(const Key& key)
    {
        std::lock_guard lock(mutex);
        if (stopped || index.count(key) || pending.count(key))
            return false;
        newTask(key);
        return true;
    }

    // Stores a produced value as the most recently used entry (replacing the
    // key's entry), evicts, and wakes the key's waiters with it. An empty value
    // stores nothing but still releases the waiters (with nothing).
    void put(const Key& key, ValuePtr value, int64_t size)
    {
        EntryList dropped; // freed after the lock is released
        std::lock_guard lock(mutex);
        if (auto aside = discarded.find(key); aside != discarded.end()) {
            // A load started before discard: its waiters only.
            std::shared_ptr<LoadTask> task = std::move(aside->second.front());
            aside->second.pop_front();
            if (aside->second.empty())
                discarded.erase(aside);
            task->result = std::move(value);
            task->set();
            return;
        }
        if (value) {
            erase(key, dropped);
            ++clock_;
            // A load's value counts as stored when it was asked for, and as
            // used when it was last asked for.
            uint64_t stored = clock_, used = clock_;
            if (auto asked = pending.find(key); asked != pending.end() && asked->second->asked) {
                stored = asked->second->asked;
                used = asked->second->lastAsked;
            }
            entries.push_front(Entry{size, value, key, stored, used});
            index.emplace(key, entries.begin());
            total += size;
            evict(dropped, &entries.front());
        }
        auto found = pending.find(key);
        if (found != pending.end()) {
            found->second->result = std::move(value);
            found->second->set();
            pending.erase(found);
        }
    }

    void setLimit(int64_t newLimit)
    {
        EntryList dropped;
        std::lock_guard lock(mutex);
        limit = newLimit;
        evict(dropped);
    }

    // Evicts down to the limit: entries stored while others were in use stay
    // past it until a later store, or until this.
    void evictToLimit()
    {
        EntryList dropped;
        std::lock_guard lock(mutex);
        evict(dropped);
    }

    // Removes every entry whose key satisfies the predicate; pending loads stay.
    template <class Predicate>
    void removeIf(Predicate predicate)
    {
        dropEntriesIf([&](const Entry& entry) { return predicate(entry.key); });
    }

    // Drops every entry that the cache alone holds (none in use, the one
    // stored last included); pending loads stay.
    void dropUnused()
    {
        dropEntriesIf([](const Entry& entry) { return entry.value.use_count() == 1; });
    }

    // Drops every entry the cache alone holds that the ended work took:
    // stored and last used within its spans of the clock; pending loads stay.
    void dropUnusedTakenBy(const MemoryPools::WorkSpans::Ended& work)
    {
        if (work.empty())
            return;
        dropEntriesIf([&](const Entry& entry) {
            return work.took(entry.stored, entry.used) && entry.value.use_count() == 1;
        });
    }

    // The clock of stores and uses: later ones read larger.
    uint64_t clock()
    {
        std::lock_guard lock(mutex);
        return clock_;
    }

    // Registers the cache with the pools that shrink when work ends
    // (System::MemoryPools), its entries' sizes counted in bytes: at a
    // project's close it keeps only the values in use; at the end of a
    // playback or an export it gives back what that work loaded (the frames
    // of a movie played through, which a cache of any size keeps only to
    // lose them again on the next run) and keeps within its limit. What was
    // stored or used after the work ended (the next project's, the next
    // playback's) stays. Its loads under way end before it shrinks.
    // Registered as long as the returned value lives, which must go before
    // the cache.
    [[nodiscard]] std::shared_ptr<void> addToPools(const char* name)
    {
        struct Registration {
            MemoryPools::WorkSpans work; // where on the clock each point's work ran
            std::shared_ptr<void> settle, pool;
        };
        auto r = std::make_shared<Registration>();
        r->settle = MemoryPools::addSettle([this] { waitForLoads(); });
        MemoryPools::Pool pool;
        pool.name = name;
        pool.held = [this] { return getTotal(); };
        pool.shrink = [this, mark = r.get()](MemoryPools::Point point) {
            dropUnusedTakenBy(mark->work.released(point));
            if (point != MemoryPools::Point::ProjectClosed)
                evictToLimit();
        };
        pool.begin = [this, mark = r.get()](MemoryPools::Point point) { mark->work.begin(point, clock()); };
        pool.end = [this, mark = r.get()](MemoryPools::Point point) { mark->work.end(point, clock()); };
        r->pool = MemoryPools::add(std::move(pool));
        return r;
    }

    // Returns once no load is queued or running.
    void waitForLoads()
    {
        const Platform::Os::ProjectHold::NamedWait named("a cache's loads (System::PreLoadCache::waitForLoads)");
        worker.wait();
        if (pool_)
            pool_->wait();
    }

    // Waits until everything queued has loaded, then drops every entry.
    void clear()
    {
        waitForLoads();
        EntryList dropped;
        std::lock_guard lock(mutex);
        dropEntries(dropped);
    }

    // Empties the cache without waiting for anything: every entry goes, and
    // the loads and claimed renders pending now are set aside. Each still
    // hands what it delivers to its own waiters, but that value is not stored
    // (it was made before the cache was emptied), and a later request of its
    // key starts a load of its own. A key's deliveries are taken in the order
    // its loads were started: the oldest set-aside load of the key takes the
    // next put of it.
    void discard()
    {
        EntryList dropped;
        std::lock_guard lock(mutex);
        dropEntries(dropped);
        for (auto& [key, task] : pending)
            discarded[key].push_back(std::move(task));
        pending.clear();
    }

    // Stops the worker (queued loads never run) and releases every waiter
    // with nothing; later calls find nothing to wait for.
    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        worker.stop();
        if (pool_)
            pool_->stop();
        std::lock_guard lock(mutex);
        for (auto& [key, task] : pending)
            task->set();
        pending.clear();
        for (auto& [key, tasks] : discarded)
            for (auto& task : tasks)
                task->set();
        discarded.clear();
    }

    // Counts the entries that ever left the cache (evicted, replaced,
    // removed, cleared) whose keys share a slot with the key; read without
    // the lock. While it stays the same, the key, if it was cached or pending
    // before, is still cached or pending, or was loaded since (a load that
    // failed leaves its key absent).
    template <class K = Key>
    uint64_t removals(const K& key) const
    {
        return removals_[slotOf(key)].load(std::memory_order_acquire);
    }

    int64_t getTotal()
    {
        std::lock_guard lock(mutex);
        return total;
    }
    int64_t getLimit()
    {
        std::lock_guard lock(mutex);
        return limit;
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    // The cached keys, most recently used first.
    std::list<Key> keys()
    {
        std::lock_guard lock(mutex);
        std::list<Key> out;
        for (const Entry& e : entries)
            out.push_back(e.key);
        return out;
    }

    // Runs the loads one at a time; its owner bounds its queue
    // (worker.semaphore.setMax) and may wait for it.
    Worker::WorkerThread worker{"PreLoadCache"};

    // Set by the owner before the first load: what a loaded value still needs
    // before it is drawn without a wait (a picture's decode), started for the
    // attempts that wait for the value (System::LoadDeferral); the wait for
    // it, or empty when it needs nothing.
    std::function<LoadDeferral::Wait(const Key&, const ValuePtr&)> prepareForUse;

    // Runs work of the owner on the load threads (on the worker without them),
    // on the strand of the key.
    void runOnLoadThreads(const Key& key, std::function<void()> work)
    {
        if (pool_)
            pool_->submit(strandOf_(key), std::move(work));
        else
            worker.request(0, std::move(work));
    }

    // Called by the owner before the first load: the loads run on `threads`
    // threads named `name` instead of the worker, those of one strand (the
    // strand of their key) one after another, those of different strands at
    // once; at most `bound` wait to run.
    void runOnThreads(const char* name, int threads, int bound, std::function<uint64_t(const Key&)> strandOf,
                      LoadPool::Wake wake = LoadPool::Wake::EveryStrand)
    {
        pool_ = std::make_unique<LoadPool>(name, threads, bound, wake);
        strandOf_ = std::move(strandOf);
    }

private:
    struct Entry {
        int64_t size;
        ValuePtr value; // never empty
        Key key;
        uint64_t stored; // the clock when it was stored (a load's: when it was asked for)
        uint64_t used;   // and when last found (or its load last asked for)
    };
    using EntryList = std::list<Entry>;

    // The key itself, or a key made of a lookup form of it.
    static const Key& keyOf(const Key& key) { return key; }
    template <class K>
    static Key keyOf(const K& key)
    {
        return Key(key);
    }

    // With the mutex held: the cached value, moved to the front; or empty.
    template <class K>
    ValuePtr touch(const K& key)
    {
        auto found = index.find(key);
        if (found == index.end())
            return nullptr;
        entries.splice(entries.begin(), entries, found->second);
        found->second->used = ++clock_;
        return found->second->value;
    }

    // With the mutex held: a pending load of the key, asked for now.
    std::shared_ptr<LoadTask> newTask(const Key& key)
    {
        auto task = std::make_shared<LoadTask>();
        task->asked = task->lastAsked = ++clock_;
        pending.emplace(key, task);
        return task;
    }

    // Every entry the predicate takes goes, each told as removed; pending
    // loads stay. The values are freed once the mutex is let go.
    template <class Drop>
    void dropEntriesIf(Drop drop)
    {
        EntryList dropped;
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            auto next = std::next(it);
            if (drop(*it)) {
                total -= it->size;
                index.erase(it->key);
                noteRemoval(it->key);
                dropped.splice(dropped.end(), entries, it);
            }
            it = next;
        }
    }

    // With the mutex held. Removed entries move to dropped, which the caller
    // destroys once the mutex is released: freeing large values (unmapping
    // their memory) under it would hold up every reader of the cache.
    void erase(const Key& key, EntryList& dropped)
    {
        auto found = index.find(key);
        if (found == index.end())
            return;
        total -= found->second->size;
        noteRemoval(found->second->key);
        dropped.splice(dropped.end(), entries, found->second);
        index.erase(found);
    }

    // With the mutex held: least recently used entries go while over the
    // limit, but for those in use: held outside the cache, or kept (the one
    // just stored). Under the mutex nobody takes a new reference to a value
    // held by the cache alone.
    void evict(EntryList& dropped, const Entry* kept = nullptr)
    {
        auto next = entries.end();
        while (total > limit && next != entries.begin()) {
            const auto entry = std::prev(next);
            if (&*entry == kept || entry->value.use_count() > 1) {
                next = entry;
                continue;
            }
            total -= entry->size;
            index.erase(entry->key);
            noteRemoval(entry->key);
            dropped.splice(dropped.end(), entries, entry);
        }
    }

    static constexpr size_t RemovalSlots = 64;
    template <class K>
    static size_t slotOf(const K& key)
    {
        return size_t(Hash()(key)) % RemovalSlots;
    }
    // With the mutex held.
    void noteRemoval(const Key& key) { removals_[slotOf(key)].fetch_add(1, std::memory_order_release); }
    // Every entry moved into dropped (freed by the caller once the mutex is
    // let go), each told as removed. With the mutex held.
    void dropEntries(EntryList& dropped)
    {
        index.clear();
        dropped.swap(entries);
        total = 0;
        for (const Entry& e : dropped)
            noteRemoval(e.key);
    }

    // A wait an attempt keeps: it holds the load, and with it the value once
    // loaded, in use until the attempt goes; then what prepareForUse starts
    // for the value, if anything.
    LoadDeferral::Wait waitOf(const Key& key, const std::shared_ptr<LoadTask>& task)
    {
        if (!prepareForUse)
            return [task](int ms) { return task->waitFor(ms); };
        struct Stage {
            LoadDeferral::Wait prepared; // once the load ended: what the value's preparation waits for
            bool loaded = false;
        };
        auto stage = std::make_shared<Stage>();
        return [this, key, task, stage](int ms) {
            if (!stage->loaded) {
                if (!task->waitFor(ms))
                    return false;
                stage->loaded = true;
                ValuePtr value;
                {
                    std::lock_guard lock(mutex);
                    value = task->result;
                }
                stage->prepared = value ? prepareForUse(key, value) : nullptr;
                ms = 0;
            }
            return !stage->prepared || stage->prepared(ms);
        };
    }

    ValuePtr waitFor(LoadTask& task)
    {
        {
            const Platform::Os::ProjectHold::NamedWait named("a cache's load (System::PreLoadCache)");
            task.wait();
        }
        std::lock_guard lock(mutex);
        return task.result;
    }

    // A queued load. However it ends (run, dropped by a stopping worker, or
    // never queued) its waiters are released once it is gone, with nothing
    // unless the loader delivered a value through put.
    class LoadJob {
    public:
        LoadJob(PreLoadCache& cache, const Key& key, std::shared_ptr<LoadTask> task, Loader loader)
            : cache(cache), key(key), task(std::move(task)), loader(std::move(loader))
        {
        }
        ~LoadJob() { cache.release(key, task); }
        LoadJob(const LoadJob&) = delete;
        LoadJob& operator=(const LoadJob&) = delete;

        void run()
        {
            try {
                if (loader)
                    loader();
            } catch (const std::exception& e) {
                // The waiters get nothing, and why; the next request loads again.
                task->failure = LoadFailure{&typeid(e), e.what()};
            }
            loader = nullptr;
        }

    private:
        PreLoadCache& cache;
        Key key;
        std::shared_ptr<LoadTask> task;
        Loader loader;
    };

    // waitedFor: the caller waits for the load (a get).
    void submitLoad(const Key& key, std::shared_ptr<LoadTask> task, Loader loader, bool waitedFor = false)
    {
        auto job = std::make_shared<LoadJob>(*this, key, std::move(task), std::move(loader));
        if (pool_)
            pool_->submit(strandOf_(key), [job] { job->run(); }, waitedFor);
        else
            worker.request(0, [job] { job->run(); });
    }

    // Releases the waiters of this load's own task when the key is still
    // pending for it. Only that task: after a put, an eviction and a new
    // request the key may be pending again for a newer load.
    void release(const Key& key, const std::shared_ptr<LoadTask>& task)
    {
        std::lock_guard lock(mutex);
        auto found = pending.find(key);
        if (found != pending.end() && found->second == task) {
            task->set();
            pending.erase(found);
            return;
        }
        if (auto aside = discarded.find(key); aside != discarded.end()) {
            auto& tasks = aside->second;
            if (auto it = std::find(tasks.begin(), tasks.end(), task); it != tasks.end()) {
                task->set();
                tasks.erase(it);
                if (tasks.empty())
                    discarded.erase(aside);
            }
        }
    }

    Platform::Os::Mutex mutex{"a cache's table (System::PreLoadCache)"};
    std::unordered_map<Key, std::shared_ptr<LoadTask>, Hash, std::equal_to<>> pending;
    // The loads pending at a discard, by key, oldest first: they deliver to their waiters only.
    std::unordered_map<Key, std::deque<std::shared_ptr<LoadTask>>, Hash, std::equal_to<>> discarded;
    EntryList entries; // most recently used first
    std::unordered_map<Key, typename EntryList::iterator, Hash, std::equal_to<>> index;
    int64_t limit = 0;
    int64_t total = 0;
    uint64_t clock_ = 0; // counts the stores and the finds
    std::array<std::atomic<uint64_t>, RemovalSlots> removals_{};
    bool stopped = false;
    std::unique_ptr<LoadPool> pool_;
    std::function<uint64_t(const Key&)> strandOf_;
};

} // namespace System
