/*
 * Turns failures into exceptions whose text is laid out in blocks: a headline, then [Note],
 * [Place] and [Plugin] where they apply. The factories log and return the exception, leaving the
 * throw to the caller, while the guard functions throw by themselves. A guarded call goes through
 * runGuard, which hands the function to the platform's guard and converts a reported fault, or a
 * C++ exception escaping a plug-in call, into one of these reports.
 */
#include "core/failure.h"

#include "core/log.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "platform/os/guard.h"
#include "platform/os/module.h"
#include "platform/os/process.h"

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace System {

// The header spells these codes as plain numbers; on a system whose errno values differ, the build
// stops here.
static_assert(ErrorReadFault == ENODATA && ErrorWriteFault == ENOSPC && ErrorOutOfMemory == ENOMEM);

namespace {
// Size of the stack buffers for a whole report and for a formatted note, counted in char for the
// first and wchar_t for the second.
constexpr size_t TextSize = 1024;

// The attribute lets the compiler check the arguments (from the second on) against the format. It
// sits on a separate declaration because GCC rejects it there on a definition.
Exception build(const char* format, ...) __attribute__((format(printf, 1, 2)));
Exception build(const char* format, ...)
{
    char buffer[TextSize];
    va_list args;
    va_start(args, format);
    formatNarrowV(buffer, TextSize, format, args);
    va_end(args);
    return Exception(buffer);
}
} // namespace

Exception makeException(const char* place, const char* message, const char* note)
{
    if (note) {
        Log::error("Exception", "%s in %s() [%s]", message, place, note);
        return build("%s\n\n[Note]\n%s\n\n[Place]\n%s()", message, note, place);
    }
    Log::error("Exception", "%s in %s()", message, place);
    return build("%s\n\n[Place]\n%s()", message, place);
}

Exception makeFormatException(const char* place, const char* message, WideFormat noteFormat, ...)
{
    wchar_t note[TextSize];
    va_list args;
    va_start(args, noteFormat);
    formatWideV(note, TextSize, noteFormat, args);
    va_end(args);
    // c_str() is never null, so even an empty note takes the branch with the [Note] block.
    std::string text = wideToUtf8(std::wstring_view(note));
    return makeException(place, message, text.c_str());
}

namespace {

// The text of an error code of this system (errno), "unknown error" without one.
std::string errorMessage(int error)
{
    std::string text = Platform::Os::errorText(error);
    // rfind with position 0 tests the start only: "Unknown error 9999" becomes "unknown error",
    // and the number is left to the caller's suffix.
    if (text.rfind("Unknown error", 0) == 0)
        return "unknown error";
    return text;
}

// "call() failed" with the reason, after the path the call worked on when
// there is one; suffix follows the reason (the errno number).
Exception callReport(const char* callName, const char* place, const wchar_t* path, const std::string& reason,
                     const std::string& suffix)
{
    // A null path and an empty one are treated alike. With path "/tmp/a", reason "No such file or
    // directory" and suffix " (errno 2)", the note has two lines: the path, then "No such file or
    // directory (errno 2)".
    if (path && *path) {
        const std::string file = wideToUtf8(path);
        Log::error("Exception", "%s() failed in %s() [%s: %s]%s", callName, place, file.c_str(), reason.c_str(),
                   suffix.c_str());
        return build("%s() failed.\n\n[Note]\n%s\n%s%s\n\n[Place]\n%s()", callName, file.c_str(), reason.c_str(),
                     suffix.c_str(), place);
    }
    Log::error("Exception", "%s() failed in %s() [%s]%s", callName, place, reason.c_str(), suffix.c_str());
    return build("%s() failed.\n\n[Note]\n%s%s\n\n[Place]\n%s()", callName, reason.c_str(), suffix.c_str(), place);
}

} // namespace

Exception makeLastErrorException(const char* callName, const char* place)
{
    return makeLastErrorException(callName, place, nullptr);
}

Exception makeLastErrorException(const char* callName, const char* place, const wchar_t* path)
{
    // Must stay first: the conversions and the logging below may change errno. Text and number
    // both come from this one reading, and callers have to get here before another call overwrites
    // the value.
    const int error = errno;
    return callReport(callName, place, path, errorMessage(error), " (errno " + std::to_string(error) + ")");
}

Exception makeCallException(const char* callName, const char* place, const char* reason)
{
    // The empty suffix keeps an errno number out of the report, since the reason is the library's
    // own.
    return callReport(callName, place, nullptr, reason ? reason : "unknown error", {});
}

Exception makeCallException(const char* callName, const char* place, const char* reason, const wchar_t* path)
{
    return callReport(callName, place, path, reason ? reason : "unknown error", {});
}

Exception makeErrorCodeException(const char* place, int errorCode)
{
    // The code comes from the caller and errno is not consulted; its text becomes the headline,
    // with no note.
    std::string message = errorMessage(errorCode);
    Log::error("Exception", "%s in %s()", message.c_str(), place);
    return build("%s\n\n[Place]\n%s()", message.c_str(), place);
}

Exception makeStructuredException(const char* callName, const char* place, const StructuredExceptionInfo& info)
{
    Log::error("Exception", "%s() structured exception in %s() [Code: 0x%08X Address: 0x%p Module: %s]",
               callName, place, info.code, info.address, info.module);
    return build("%s() structured exception\n\n[Note]\nCode: 0x%08X\nAddress 0x%p\nModule: %s\n\n[Place]\n%s()",
                 callName, info.code, info.address, info.module, place);
}

Exception makePluginStructuredException(const char* callName, const char* place,
                                        const StructuredExceptionInfo& info, const wchar_t* pluginPath)
{
    std::string plugin;
    wideToUtf8(pluginPath, plugin);
    Log::error("Exception",
               "%s() structured exception in %s() [Code: 0x%08X Address: 0x%p Module: %s Plugin: %s]",
               callName, place, info.code, info.address, info.module, plugin.c_str());
    return build("%s() structured exception\n\n[Note]\nCode: 0x%08X\nAddress 0x%p\nModule: %s\n\n[Place]\n%s()"
                 "\n\n[Plugin]\n%s",
                 callName, info.code, info.address, info.module, place, plugin.c_str());
}

void throwGuardFault(const char* callName, const char* place, const Platform::Os::Fault& fault,
                     const wchar_t* pluginPath)
{
    StructuredExceptionInfo info;
    info.address = fault.address;
    info.code = fault.code;
    std::string module = Platform::Os::moduleNameOf(fault.address);
    // With no module found for the address, the "unknown" from the struct's initializer stays.
    if (!module.empty()) {
        std::strncpy(info.module, module.c_str(), sizeof info.module - 1);
        // strncpy writes no terminator when the name fills the space it was given. A name of 300
        // bytes keeps its first 255.
        info.module[sizeof info.module - 1] = 0;
    }
    if (pluginPath)
        throw makePluginStructuredException(callName, place, info, pluginPath);
    throw makeStructuredException(callName, place, info);
}

namespace {

// A C++ exception that left a module's call (its C interface has none): the
// module's fault, named by the module and the call, with the exception's
// type and text.
Exception makePluginThrowException(const char* callName, const char* place, const wchar_t* pluginPath)
{
    // Call only while a catch handler is active: the type asked for here is that of the exception
    // being handled, and the bare rethrow below would end the process without one. A null type, as
    // for an exception not from C++, gives "unknown".
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string what = type ? typeName(*type) : "unknown";
    // catch (...) gives no access to the object, so it is rethrown and caught again by type. A
    // std::runtime_error yields "std::runtime_error: its text"; a thrown int adds nothing and
    // leaves "int". Neither gets out of this block.
    try {
        throw;
    } catch (const std::exception& e) {
        what += std::string(": ") + e.what();
    } catch (...) {
    }
    std::string plugin;
    wideToUtf8(pluginPath, plugin);
    Log::error("Exception", "%s() let a C++ exception out in %s() [%s Plugin: %s]", callName, place, what.c_str(),
               plugin.c_str());
    return build("%s() let a C++ exception out\n\n[Note]\n%s\n\n[Place]\n%s()\n\n[Plugin]\n%s", callName,
                 what.c_str(), place, plugin.c_str());
}

void runGuard(Platform::Os::GuardKind kind, const char* callName, const char* place, void (*fn)(void*),
              void* context, const wchar_t* pluginPath)
{
    Platform::Os::Fault fault;
    bool returned = false;
    if (pluginPath && kind == Platform::Os::GuardKind::Call) {
        // Caught at the boundary: nothing of the program's lies between the
        // module's code and here (its callbacks keep their own exceptions).
        try {
            returned = Platform::Os::runGuarded(fn, context, fault, callName, pluginPath, kind);
        } catch (...) {
            // The argument is built while the module's exception is still the current one, as the
            // factory needs; the new exception then takes its place.
            throw makePluginThrowException(callName, place, pluginPath);
        }
    } else {
        // Reads, and calls without a plug-in path, are not wrapped: a C++ exception from fn is not
        // caught or renamed here.
        returned = Platform::Os::runGuarded(fn, context, fault, callName, pluginPath, kind);
    }
    // A false result means fn was cut short by a fault, and fault then holds the address and code
    // for the report.
    if (!returned)
        throwGuardFault(callName, place, fault, pluginPath);
}

} // namespace

void guardedCall(const char* callName, const char* place, void (*fn)(void*), void* context,
                 const wchar_t* pluginPath)
{
    runGuard(Platform::Os::GuardKind::Call, callName, place, fn, context, pluginPath);
}

void guardedRead(const char* callName, const char* place, void (*fn)(void*), void* context,
                 const wchar_t* pluginPath)
{
    // Even with a plug-in path given, the Read kind keeps exceptions of the program's own reading
    // code from being blamed on the module.
    runGuard(Platform::Os::GuardKind::Read, callName, place, fn, context, pluginPath);
}

std::string typeName(const std::type_info& type)
{
    int status = 0;
    // Given no buffer, the function allocates one with malloc, hence std::free after the copy into
    // name; on failure it returns null, which free accepts, and the raw name is used.
    // "N6Plugin9LuaScriptE" becomes "Plugin::LuaScript".
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

} // namespace System
