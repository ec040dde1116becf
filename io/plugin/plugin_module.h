#pragma once
// What the input and output module adapters share: loading a module and
// finding its table getter, and the texts that cross the plug-in interface
// (UTF-16 there, wide text here), copied inside the crash guard because they
// are the module's memory.
#include "core/failure.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/module.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Plugin {

class ModuleTrustList;

// Loads the module at the path (logged "dlopen: %s" at place) and returns
// it with the address of the exported getter. Throws "dlopen() failed."
// with the loader's text, or "dlsym() failed." (the module freed).
void* loadPluginModule(const std::wstring& path, const char* getterName, const char* place, void*& getter);

// "<getter>() returned no table." at place.
[[noreturn]] void throwNoPluginTable(const char* getterName, const char* place);

// A module that gives its table: loadPluginModule, the module named by path
// for a fault not contained (path must live as long as the module: the
// adapter's own copy), the getter asked for its table in one watched call
// (call is the getter's type as the log names it), then take(module, table)
// copies what the adapter keeps. A failure of any step, take's included,
// frees the module and is thrown; a failed registration is reported, not shown.
template <class Table, class Take>
void* loadPluginTable(const std::wstring& path, const char* getterName, const char* call, const char* place,
                      Take&& take)
{
    void* getter = nullptr;
    void* module = loadPluginModule(path, getterName, place, getter);
    Platform::Os::nameModuleOwner(module, path.c_str());
    try {
        Table* table = nullptr;
        callModule(call, place, [&] { table = reinterpret_cast<Table* (*)()>(getter)(); }, path.c_str(), false);
        if (!table)
            throwNoPluginTable(getterName, place);
        take(module, table);
    } catch (...) {
        Platform::Os::freeModule(module);
        throw;
    }
    return module;
}

// A module's text: one NUL-terminated text, or with list a filter list (pairs
// of texts ended by an empty one) kept whole with its inner NULs. Empty for
// null; a fault while reading it is thrown as the guard's report.
std::wstring copyModuleText(const char16_t* text, bool list, const char* place, const wchar_t* plugin);

// The name, file filter list and information text of a module's table into
// the adapter's own (plugin.name, .fileFilter, .information), the module
// named by each as it is read, so a fault not contained blames it by the
// best name known; a fault in a text is named by what is known so far.
template <class Table, class Adapter>
void copyModuleTexts(void* module, const Table& table, const wchar_t* path, const char* place, Adapter& plugin)
{
    plugin.name = copyModuleText(table.name, false, place, path);
    Platform::Os::nameModuleOwner(module, plugin.name.c_str());
    plugin.fileFilter = copyModuleText(table.file_filter, true, place, plugin.name.c_str());
    plugin.information = copyModuleText(table.information, false, place, plugin.name.c_str());
    Platform::Os::nameModuleOwner(module, plugin.information.c_str());
}

// The modules of "%Plugin%" with an extension ("vmi2", "vmo2"; any case), in
// name order, that the trust list accepts; each is asked about once (the
// question may go to the user). Without a trust list no module is taken.
std::vector<std::wstring> findTrustedModules(ModuleTrustList* trustList, const wchar_t* extension);

// A fault in a module's call (its report, which names the call and the
// module) is shown to the user in a box, once for each module and call; the
// log has every one.
void showModuleFault(const char* call, const wchar_t* plugin, const std::exception& report);

// One call into a module: watched, inside the crash guard (System::guardedCall).
// A fault fails the call (thrown) and is shown (showModuleFault) unless the
// caller reports the failure to the user itself.
template <class F>
void callModule(const char* call, const char* place, F&& f, const wchar_t* plugin, bool showFault = true)
{
    ModuleCallWatch watch(call, plugin);
    try {
        System::guardedCall(call, place, std::forward<F>(f), plugin);
    } catch (const std::exception& report) {
        if (showFault)
            showModuleFault(call, plugin, report);
        throw;
    }
}

// Wide text as UTF-16 for a module (paths); code points past U+10FFFF become U+FFFD.
std::u16string toModuleText(const std::wstring& text);

} // namespace Plugin
