#pragma once
// Script runs that went past a limit of their own ([Script] RunTimeLimit,
// RunElapsedLimit, MemoryLimit) and how they are named to the user. A run stopped so
// is not run again on its object until its script, the object's values or
// the project change, or the user asks again (an export, a reload of the
// scripts): each run would cost the whole limit again. The object is drawn
// without it meanwhile. Every stop is logged naming the script and the
// object, told to the window (listeners on the main thread), and kept for the
// export, which fails naming the script and the frame. Stops and failures
// are named at the log file's default level (errors) too.
#include "core/event_service.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Plugin { class ScriptLimitExceeded; }
namespace Render { class RenderObject; }

namespace Effect {

class EffectBase;
struct ScriptData;

namespace ScriptStops {

// ---- names ----

// The script of a run as the user knows it: its file's path; where the code
// has no file (the script-control filter's typed script, a text's blocks),
// the shown name of the effect that holds it.
std::wstring scriptName(const ScriptData* script, const EffectBase* effect);
// The object a render object draws, as the object list names it: its layer's
// name, " : " and its top effect's shown name; empty without an object. Read
// under the project lock (held shared by the run, or by the main thread).
std::wstring objectName(const Render::RenderObject* object);

// ---- stops ----

enum class Limit { RunTime, Memory, Elapsed };

// One stop as the log, the window and the export tell it.
struct Stop {
    uint64_t sequence = 0; // one more for each stop of the program's run
    Limit limit = Limit::RunTime;
    int64_t limitValue = 0; // milliseconds, or megabytes for Memory, when it stopped
    std::wstring script;    // scriptName
    std::wstring object;    // objectName
    int frame = 0;          // the frame the run drew, in its object's scene
};

// Whether the script text run by owner (the effect, or the movement's item)
// on the render object's object was stopped, and neither the text, the
// object's values nor the object itself (a new project) changed since; a
// stop whose object or values changed is forgotten. Cheap while nothing is
// stopped. Under the project lock (shared).
bool isStopped(const void* owner, const Render::RenderObject& object, std::string_view text);
// A run of that text stopped for its limit: marks it as above, logs it
// (SCRIPT, in the script's name), keeps it for the export and tells the
// listeners on the main thread. Under the project lock (shared).
void stopped(const Plugin::ScriptLimitExceeded& failure, const void* owner, const Render::RenderObject& object,
             std::string_view text, const ScriptData* script, const EffectBase* effect);
// The limit a stop went past as the user sets it: "[Script] RunTimeLimit (300 ms)".
std::string limitText(const Stop& stop);

// A run of the script on the render object's object failed (an error of the
// script, an engine that does not load; not a run the program stopped,
// Plugin::ScriptRunCancelled): an error line names the script, the
// object, the frame and why, once for each owner, object and reason until
// the scripts are read again (forgetAll), as a failing script fails on every
// frame. Under the project lock (shared).
void failed(const std::exception& failure, const void* owner, const Render::RenderObject& object,
            const ScriptData* script, const EffectBase* effect);

// The user asks again (an export begins, the scripts are read again): every
// stopped run may run once more, and failures are named again.
void forgetAll();

// The last stop's sequence number (0 for none yet).
uint64_t lastSequence();
// The first stop kept after the sequence number; false when none. The last
// 64 stops are kept.
bool firstStopAfter(uint64_t sequence, Stop& found);

// Run on the main thread for each stop, after it happened. Main thread.
Event::ListenerList<const Stop&>& listeners();

} // namespace ScriptStops

} // namespace Effect
