#pragma once
// What a script run reads besides its object, told to the object's record
// (System::ObjectReads), so that only the runs whose pictures follow from the
// object's values are kept; and the run made away from the project lock.
//
// A run's picture follows from its values when the run
//   - begins with its interpreter state holding nothing an earlier run left
//     (globals, fields of "obj", changes to the libraries' tables) but what
//     its own parameters write, and ends leaving nothing more;
//   - calls nothing that reads outside its object: the libraries' clock,
//     random numbers, files, environment, modules and the debug library
//     (their functions tell the record when called, as does tostring of a
//     table or function, whose text is an address), and the host's functions
//     of the frame, other objects, scenes, sound, the frame's named pictures
//     and handles (each tells the record itself).
// The iteration order of a table keyed by tables or functions follows their
// addresses; a script whose picture depends on it is taken as it came.
//
// Away from the lock: a preview frame's run whose object is keyed goes on
// without the project lock for as long as it calls only the host's functions
// that read nothing of the project (numbers, colours, the object's own
// pixels, messages); an edit meanwhile lands at once and does not stop it,
// and what it made is kept for the frame made after the edit. The first
// other call takes the project back for the rest of the run, or, when an
// edit ran meanwhile, cancels the run (it read the project as it was).
#include "script/lua_api.h"

#include <string>
#include <vector>

namespace Plugin {

class LuaInstance;

namespace ScriptReads {

// Made once a new state's libraries and functions are in: the libraries'
// functions that read outside tell the record, and the state as it is now
// becomes its baseline. Returns the registry slot of the check.
int install(const Lua::Api& api, Lua::lua_State* state);

// Whether the run's state holds its baseline, but for the globals and the
// fields of "obj" its parameters write (or the host does) and what the
// parameters' names leave unknown (then false). On the run's own state,
// under the engine lock.
bool intact(LuaInstance& run);

// Whether this thread's run is away from the project lock now.
bool away();
// A call that reads the project (or anything but the object's own picture
// and numbers): an away run takes the project back for the rest of the run,
// or is cancelled (ScriptRunCancelled is thrown) when an edit ran or waits.
void comeBack();

// Marks this thread's run away while it lives (the run's work kind with it).
class AwayScope {
public:
    AwayScope();
    ~AwayScope();
    AwayScope(const AwayScope&) = delete;
    AwayScope& operator=(const AwayScope&) = delete;

private:
    bool previous_;
};

} // namespace ScriptReads

} // namespace Plugin
