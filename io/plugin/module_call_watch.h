#pragma once
// The calls into plug-in modules in flight, seen by other threads for their
// life, so that one that does not come back is found and named: the main
// thread asks the user about it, the waits behind it give up, the end of the
// program does not wait for it.
#include "core/failure.h"

#include <cstdint>
#include <string>
#include <thread>

namespace Plugin {

// One call into a module, watched for its life.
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

struct HungModuleCall {
    uint64_t id = 0;     // new for every call
    std::string call;    // "table.func_open"
    std::wstring plugin; // the module's information text (its path while it loads)
    int64_t elapsedMs = 0;
    std::thread::id thread; // the thread that made the call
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

} // namespace Plugin
