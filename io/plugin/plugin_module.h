#pragma once
// What the input and output module adapters share: loading a module and
// finding its table getter, and the texts that cross the plug-in interface
// (UTF-16 there, wide text here), copied inside the crash guard because they
// are the module's memory.
#include "core/failure.h"

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Plugin {

class ModuleTrustList;

// Loads the module at the path (logged "dlopen: %s" at place) and returns
// it with the address of the exported getter. Throws "dlopen() failed."
// with the loader's text, or "dlsym() failed." (the module freed).
void* loadPluginModule(const std::wstring& path, const char* getterName, const char* place, void*& getter);

// A module's text: one NUL-terminated text, or with list a filter list (pairs
// of texts ended by an empty one) kept whole with its inner NULs. Empty for
// null; a fault while reading it is thrown as the guard's report.
std::wstring copyModuleText(const char16_t* text, bool list, const char* place, const wchar_t* plugin);

// The modules of "%Plugin%" with an extension ("vmi2", "vmo2"; any case), in
// name order, that the trust list accepts; each is asked about once (the
// question may go to the user). Without a trust list no module is taken.
std::vector<std::wstring> findTrustedModules(ModuleTrustList* trustList, const wchar_t* extension);

// A call into a module in flight, seen by other threads for its life, so
// that one that does not come back is found and named (findHungModuleCall).
class ModuleCallWatch {
public:
    // call and plugin must outlive the watch.
    ModuleCallWatch(const char* call, const wchar_t* plugin);
    ~ModuleCallWatch();
    ModuleCallWatch(const ModuleCallWatch&) = delete;
    ModuleCallWatch& operator=(const ModuleCallWatch&) = delete;

private:
    friend struct ModuleCallList;
    const char* call_;
    const wchar_t* plugin_;
    int64_t start_;
    uint64_t id_;
    std::thread::id thread_ = std::this_thread::get_id();
    ModuleCallWatch* next_ = nullptr;
    ModuleCallWatch* previous_ = nullptr;
};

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

struct HungModuleCall {
    uint64_t id = 0;     // new for every call
    std::string call;    // "table.func_open"
    std::wstring plugin; // the module's information text (its path while it loads)
    int64_t elapsedMs = 0;
};
// The call into a module in flight longest, when it has been for at least
// ms (negative: the module call limit, System::WatchLimits::callTimeLimitMs); false when there is none.
bool findHungModuleCall(HungModuleCall& found, int64_t ms = -1);
// The same among the calls made on a thread, or into the module whose
// information text is plugin, for at least the module call limit.
bool findHungModuleCall(HungModuleCall& found, std::thread::id thread);
bool findHungModuleCall(HungModuleCall& found, const std::wstring& plugin);

// A wait given up because what it waits for is held by a module call past
// its limit: a call that does not come back holds no other thread for good.
class ModuleNotAnswering : public System::Exception {
public:
    using System::Exception::Exception;
};
// The failure of such a wait at place; the log names the call it waited
// behind, once for each call.
ModuleNotAnswering makeModuleNotAnswering(const char* place, const HungModuleCall& call);

// Wide text as UTF-16 for a module (paths); code points past U+10FFFF become U+FFFD.
std::u16string toModuleText(const std::wstring& text);

} // namespace Plugin
