#pragma once
// Loadable modules (shared objects) and the module that holds an address.
#include <string>

namespace Platform::Os {

// What a module is to the program: a library it uses (a script engine), or a
// plug-in module, which the fatal road (fatal_fault.h) names and records
// when it ends the process, also from its constructors while it loads.
enum class ModuleRole { Library, Plugin };

// Returns null on failure and puts the loader's message into error. A plug-in
// module, and a module with thread-local data, is never unloaded (freeModule
// lets go of it only; so does a dlclose of the module's own).
void* loadModule(const std::string& path, std::string& error, ModuleRole role = ModuleRole::Library);
void* findSymbol(void* module, const char* name);
// The same; on failure error holds the loader's message.
void* findSymbol(void* module, const char* name, std::string& error);
void freeModule(void* module);
// A text (its address) the guarded calls into a plug-in module name it by
// (their owner, guard.h): a fault such a call does not contain blames the
// module. The text must live as long as the module is loaded.
void nameModuleOwner(void* module, const wchar_t* text);
// File name (without folder) of the loaded module containing address; empty when none.
std::string moduleNameOf(const void* address);

} // namespace Platform::Os
