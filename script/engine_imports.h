#pragma once
// What a script's interpreter state holds outside its memory: the files its
// scripts opened (io.open, io.lines, io.tmpfile), the commands they started
// with a pipe (io.popen), and the machine code areas the engine compiled
// into. The engine's own calls that make and free them are sent here
// (Platform::Os::replaceImports), so that each is known with the state it
// belongs to; a state given up in the middle of a call, which the engine
// never closes, gives them back through releaseState: the files are closed
// (what was written reaches them), the commands and all they started end.
//
// The commands of a script (os.execute, io.popen, and the same functions
// reached through LuaJIT's foreign-function interface) run in a process group
// of their own; a run that waits for one lets the other threads run scripts
// meanwhile, and one that must stop (its limits, the program's end) ends the
// command and its group instead of waiting for it.
namespace Plugin::EngineImports {

// Sends the calls of the loaded engine library (its handle) here.
void replaceIn(void* module);

// The run (a LuaInstance) stops for a limit or is cancelled: the commands it
// started through a pipe end now, whatever holds the pipe.
void endCommandsOf(const void* run);

// The state (the pooled state of a run) is given up or closed: everything it
// still holds outside its memory is closed, ended and unmapped.
void releaseState(const void* state);

} // namespace Plugin::EngineImports
