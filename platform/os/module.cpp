#include "platform/os/module.h"

#include "platform/os/code_map.h"
#include "platform/os/guard.h"

#include <dlfcn.h>

namespace Platform::Os {

void* loadModule(const std::string& path, std::string& error, ModuleRole role)
{
    // The module's constructors run inside dlopen: a fault there ends the
    // process through the fatal road, which names the module loading.
    installFaultHandlers();
    CodeMap::beginLoad(path.c_str(), role == ModuleRole::Plugin);
    // A plug-in module stays mapped to the end, whoever closes it: the program
    // holds its table's functions, and a module that closes itself (or
    // another) would leave them pointing at nothing.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (role == ModuleRole::Plugin ? RTLD_NODELETE : 0));
    if (!handle) {
        const char* e = ::dlerror();
        error = e ? e : "unknown error";
    }
    CodeMap::endLoad(handle);
    if (!handle)
        return nullptr;
    // A module with thread-local data stays mapped to the end: unloading it
    // frees the blocks of every thread that used that data while the threads
    // still point at them (the leak checker, for one, reads them at the exit).
    size_t tlsModule = 0;
    if (::dlinfo(handle, RTLD_DI_TLS_MODID, &tlsModule) == 0 && tlsModule != 0)
        ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | RTLD_NOLOAD);
    return handle;
}

void* findSymbol(void* module, const char* name)
{
    return module ? ::dlsym(module, name) : nullptr;
}

void* findSymbol(void* module, const char* name, std::string& error)
{
    if (!module) {
        error = "no module";
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(module, name);
    if (!symbol) {
        const char* e = ::dlerror();
        error = e ? e : "undefined symbol";
    }
    return symbol;
}

void freeModule(void* module)
{
    if (!module)
        return;
    CodeMap::forget(module);
    ::dlclose(module);
    CodeMap::refresh();
}

void nameModuleOwner(void* module, const wchar_t* text)
{
    CodeMap::nameOwnerText(module, text);
}

std::string moduleNameOf(const void* address)
{
    Dl_info info {};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace Platform::Os
