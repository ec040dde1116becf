#pragma once
// The calls a loaded module makes to functions of other libraries (its
// imports) sent to functions of the program instead, for that module alone:
// what it opens, starts and maps can then be known and taken back.
namespace Platform::Os {

struct ImportReplacement {
    const char* name;   // the imported function's name
    void* function;     // what the module calls instead
};

// Points every import of the module (a handle of loadModule) named in the
// list at its replacement. False when the module's import tables cannot be
// read (nothing changed then). Not while the module runs on another thread.
bool replaceImports(void* module, const ImportReplacement* replacements, int count);

} // namespace Platform::Os
