/*
 * Gathers the waits for one attempt's loads and later runs them to their end. A Scope sets a
 * thread-local pointer, through which code deep in a call finds its attempt. The lists are guarded
 * by one mutex, while the incomplete flag is an atomic read without it.
 */
#include "core/load_deferral.h"

#include "platform/os/project_hold.h"

namespace System {

namespace {
thread_local LoadDeferral* currentDeferral = nullptr;
// A wait looks at the stop condition this often.
constexpr int StepMs = 50;
} // namespace

LoadDeferral* LoadDeferral::current()
{
    return currentDeferral;
}

LoadDeferral::Scope::Scope(LoadDeferral* deferral) : previous_(currentDeferral)
{
    currentDeferral = deferral;
}

LoadDeferral::Scope::~Scope()
{
    // Puts back the outer scope's attempt, so nested scopes must end in reverse order, on the
    // thread that made them.
    currentDeferral = previous_;
}

void LoadDeferral::keep(Wait wait)
{
    std::lock_guard lock(mutex_);
    waits_.push_back(std::move(wait));
}

void LoadDeferral::missed(Wait wait)
{
    // Kept before the flag is set, so a thread that reads the flag set here also finds the wait.
    keep(std::move(wait));
    incomplete_.store(true, std::memory_order_release);
}

void LoadDeferral::expect(std::wstring name, std::shared_ptr<const void> hold)
{
    std::lock_guard lock(mutex_);
    expected_.emplace_back(std::move(name), std::move(hold));
}

bool LoadDeferral::expects(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : expected_)
        if (entry.first == name)
            return true;
    return false;
}

std::shared_ptr<const void> LoadDeferral::expected(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : expected_)
        if (entry.first == name)
            return entry.second;
    return nullptr;
}

void LoadDeferral::lacked()
{
    incomplete_.store(true, std::memory_order_release);
}

void LoadDeferral::give(std::wstring name, std::shared_ptr<const void> value)
{
    std::lock_guard lock(mutex_);
    given_.emplace_back(std::move(name), std::move(value));
}

std::shared_ptr<const void> LoadDeferral::given(const std::wstring& name) const
{
    // Goes from the newest attempt to the oldest and backwards within each, so the latest value
    // under a name wins.
    for (const LoadDeferral* attempt = this; attempt; attempt = attempt->earlier) {
        std::lock_guard lock(attempt->mutex_);
        for (auto entry = attempt->given_.rbegin(); entry != attempt->given_.rend(); ++entry)
            if (entry->first == name)
                return entry->second;
    }
    return nullptr;
}

bool LoadDeferral::waitAll(const std::function<bool()>& stop)
{
    // Every wait is looked at in each round, so that what one starts once its
    // load ended (a picture's decode) runs beside the others.
    const Platform::Os::ProjectHold::NamedWait named("the loads an attempt missed (System::LoadDeferral::waitAll)");
    std::vector<Wait> waits;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy: the mutex is free during the waits, and loads kept meanwhile are not
        // part of this call.
        waits = waits_;
    }
    for (;;) {
        // With three waits of which the first has ended, that one is emptied, the second becomes
        // first and the third is only looked at.
        Wait* first = nullptr;
        for (Wait& wait : waits)
            if (wait && wait(0))
                wait = nullptr;
            else if (wait && !first)
                first = &wait;
        if (!first)
            return true;
        // Asked after the look at the waits, so loads that have all ended give true even when
        // stop() holds.
        if (stop && stop())
            return false;
        if ((*first)(StepMs))
            *first = nullptr;
    }
}

} // namespace System
