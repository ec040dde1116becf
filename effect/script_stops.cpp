/*
 * Remembers script runs that went past a limit, so that an owner does not run the same text on the
 * same object again while the object's values stay as they were. stopped adds a mark and a
 * numbered record, and isStopped looks the marks up and drops the outdated ones it meets. Other
 * failures leave no mark: failed only keeps the same one from being logged at every frame. One
 * mutex guards the marks, records, sequence and logged failures; markCount repeats the number of
 * marks so that isStopped can often do without the lock.
 */
#include "effect/script_stops.h"

#include "core/hash.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "core/watch_limits.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effect/script_file_parser.h"
#include "effect/script_plugin.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_object.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace Effect::ScriptStops {

namespace {

// A stopped run: who ran what on which object, and the object's values then.
struct Mark {
    // Compared as an address only and not dereferenced, so the owner may be gone.
    const void* owner;
    std::weak_ptr<Edit::Object> object; // expired once the object goes (a new project)
    // Found by address, while the weak pointer tells whether a later object has merely taken over
    // that address.
    const Edit::Object* objectAddress;
    // Text and values are kept as hashes, so a mark holds no copy of either.
    uint64_t text;
    uint64_t values;
};

constexpr size_t MarkMax = 1024;
constexpr size_t KeptMax = 64;

Platform::Os::Mutex mutex{"the scripts' stop marks (Effect::ScriptStops)"};
std::vector<Mark> marks;       // under mutex
std::atomic<size_t> markCount{0};
std::deque<Stop> kept;         // under mutex, the last KeptMax stops
uint64_t sequence = 0;         // under mutex
// The failures named at the error level (owner, object, reason), under
// mutex; emptied when full.
std::set<std::tuple<const void*, const Edit::Object*, uint64_t>> named;
constexpr size_t NamedMax = 1024;

// What the user set on the object: every effect's name, flags and values.
uint64_t valuesOf(const Edit::Object& object)
{
    std::string text;
    for (const auto& effect : object.effects)
        if (effect)
            appendEffectValues(*effect, text);
    return System::fnv1a(text);
}

uint64_t textOf(std::string_view text)
{
    return System::fnv1a(text);
}

} // namespace

// The file path comes first, then the effect's translated name, then the section name, which is
// what a movement without a file gets.
std::wstring scriptName(const ScriptData* script, const EffectBase* effect)
{
    if (script && !script->file.empty())
        return script->file;
    if (effect && effect->name && *effect->name)
        return translatedEffectText(effect->name);
    return script ? script->name : std::wstring();
}

std::wstring objectName(const Render::RenderObject* render)
{
    const Edit::Object* object = render ? render->object.get() : nullptr;
    return object ? Edit::objectTitle(render->scene, *object) : std::wstring();
}

bool isStopped(const void* owner, const Render::RenderObject& render, std::string_view text)
{
    // While nothing is stopped, a frame costs neither the lock nor a hash. A run without an object
    // is not marked by stopped, so it cannot be found here.
    if (markCount.load(std::memory_order_acquire) == 0 || !render.object)
        return false;
    const Edit::Object* object = render.object.get();
    std::lock_guard lock(mutex);
    bool found = false;
    uint64_t values = 0;
    bool valuesRead = false;
    const uint64_t wanted = textOf(text);
    std::erase_if(marks, [&](const Mark& mark) {
        if (mark.owner != owner || mark.objectAddress != object)
            return false;
        if (mark.object.expired())
            return true;
        // The object's values are hashed at most once per call, and only when a live mark of this
        // owner and object turns up.
        if (!valuesRead) {
            values = valuesOf(*object);
            valuesRead = true;
        }
        // Changed values drop the mark for good: setting the old value back after this check lets
        // the script run again.
        if (mark.values != values)
            return true;
        // A mark for another text is kept, so going back to the stopped text finds it stopped
        // still.
        found = found || mark.text == wanted;
        return false;
    });
    markCount.store(marks.size(), std::memory_order_release);
    return found;
}

void stopped(const Plugin::ScriptLimitExceeded& failure, const void* owner, const Render::RenderObject& render,
             std::string_view text, const ScriptData* script, const EffectBase* effect)
{
    Stop stop;
    switch (failure.limit) {
    case Plugin::ScriptLimitExceeded::Limit::RunTime:
        stop.limit = Limit::RunTime;
        stop.limitValue = System::WatchLimits::runTimeLimitMs();
        break;
    case Plugin::ScriptLimitExceeded::Limit::Elapsed:
        stop.limit = Limit::Elapsed;
        stop.limitValue = System::WatchLimits::runElapsedLimitMs();
        break;
    case Plugin::ScriptLimitExceeded::Limit::Memory:
        stop.limit = Limit::Memory;
        // Bytes to MB: 268435456 >> 20 is 256.
        stop.limitValue = System::WatchLimits::memoryLimitBytes() >> 20;
        break;
    }
    stop.script = scriptName(script, effect);
    stop.object = objectName(&render);
    stop.frame = render.frame;
    {
        std::lock_guard lock(mutex);
        if (render.object) {
            const Edit::Object* object = render.object.get();
            const uint64_t hash = textOf(text);
            // An equal mark is replaced, which leaves one per owner, object and text, with the
            // newest values and at the back.
            std::erase_if(marks, [&](const Mark& mark) {
                return mark.owner == owner && mark.objectAddress == object && mark.text == hash;
            });
            // New marks go to the back, so the front one is the oldest.
            if (marks.size() >= MarkMax)
                marks.erase(marks.begin());
            marks.push_back({owner, render.object, object, hash, valuesOf(*object)});
            markCount.store(marks.size(), std::memory_order_release);
        }
        // Counted even without an object. The first stop gets 1, so asking for stops after 0
        // covers all that are kept.
        stop.sequence = ++sequence;
        kept.push_back(stop);
        if (kept.size() > KeptMax)
            kept.pop_front();
    }
    // The reason continues as part of a sentence in the log line, so its full stop goes.
    std::string reason = failure.what();
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    // Frames as the timeline numbers them.
    System::Log::script(stop.script, L"%s on [%s] at frame %d: it is not run on that object again until the script, "
                                     L"the object's values or the project change",
                        System::narrowToWide(reason).c_str(), stop.object.c_str(), stop.frame + 1);
    System::Log::error("Effect::ScriptStops::stopped", L"the script %s ran past %s on [%s] at frame %d",
                       stop.script.c_str(), System::narrowToWide(limitText(stop)).c_str(), stop.object.c_str(),
                       stop.frame + 1);
    // The stop is captured by value because the listeners may run after this function has
    // returned; they are also called outside the lock.
    Platform::Ui::postToMainThread([stop] { listeners()(stop); });
}

std::string limitText(const Stop& stop)
{
    const char* name = stop.limit == Limit::Memory    ? "MemoryLimit"
                       : stop.limit == Limit::Elapsed ? "RunElapsedLimit"
                                                      : "RunTimeLimit";
    // The longest text, "RunElapsedLimit" with a 20-character number, takes 50 characters and
    // fits.
    char text[64];
    std::snprintf(text, sizeof text, "[Script] %s (%lld %s)", name, static_cast<long long>(stop.limitValue),
                  stop.limit == Limit::Memory ? "MB" : "ms");
    return text;
}

void failed(const std::exception& failure, const void* owner, const Render::RenderObject& render,
            const ScriptData* script, const EffectBase* effect)
{
    // A run the program stopped failed for nothing of its own.
    if (dynamic_cast<const Plugin::ScriptRunCancelled*>(&failure))
        return;
    const std::string reason = failure.what();
    {
        std::lock_guard lock(mutex);
        if (named.size() >= NamedMax)
            named.clear();
        // A failure already in the set is not logged again; a different reason, object or owner
        // is.
        if (!named.emplace(owner, render.object.get(), textOf(reason)).second)
            return;
    }
    System::Log::error("Effect::ScriptStops::failed", L"the script %s failed on [%s] at frame %d: %s",
                       scriptName(script, effect).c_str(), objectName(&render).c_str(), render.frame + 1,
                       System::narrowToWide(reason).c_str());
}

// Clearing named lets a failure that persists be logged once more. The kept stops and the sequence
// stay, so numbers handed out by lastSequence remain valid.
void forgetAll()
{
    std::lock_guard lock(mutex);
    marks.clear();
    markCount.store(0, std::memory_order_release);
    named.clear();
}

// A number taken before some work and given to firstStopAfter later finds a stop made in between.
uint64_t lastSequence()
{
    std::lock_guard lock(mutex);
    return sequence;
}

// Records stand in rising order, so the first match is the oldest. After 70 stops 7 to 70 are
// kept, and asking after 3 gives 7. Without a match found is left untouched.
bool firstStopAfter(uint64_t after, Stop& found)
{
    std::lock_guard lock(mutex);
    for (const Stop& stop : kept) {
        if (stop.sequence > after) {
            found = stop;
            return true;
        }
    }
    return false;
}

Event::ListenerList<const Stop&>& listeners()
{
    static Event::ListenerList<const Stop&> list;
    return list;
}

} // namespace Effect::ScriptStops
