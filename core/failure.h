#pragma once
// Failure reports: each factory logs one short ERROR line (place "Exception") and
// returns the exception whose text is the long form shown by the error dialogs.
// Callers throw the result.
#include "core/literal_format.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Platform::Os { struct Fault; }

namespace System {

using Exception = std::runtime_error;

// Error codes are errno values on this system: the last error is errno, and
// failures without a failed call use these (short read, short write, no memory).
constexpr int ErrorReadFault = 61;   // ENODATA
constexpr int ErrorWriteFault = 28;  // ENOSPC
constexpr int ErrorOutOfMemory = 12; // ENOMEM

Exception makeException(const char* place, const char* message, const char* note);
Exception makeFormatException(const char* place, const char* message, WideFormat noteFormat, ...);
// A failed call of this system: reads errno once, reports errno's text and number.
Exception makeLastErrorException(const char* callName, const char* place);
// A failed call of a library or layer of this system, with the reason in its
// own words (an error text, the name of the result it returned): logged as
// "call() failed in place() [reason]", shown as "call() failed." with the
// reason as note.
Exception makeCallException(const char* callName, const char* place, const char* reason);
Exception makeErrorCodeException(const char* place, int errorCode);

struct StructuredExceptionInfo {
    const void* address = nullptr;
    uint32_t code = 0;
    char module[256] = "unknown";
};

Exception makeStructuredException(const char* callName, const char* place, const StructuredExceptionInfo& info);
Exception makePluginStructuredException(const char* callName, const char* place,
                                        const StructuredExceptionInfo& info, const wchar_t* pluginPath);

// Runs fn inside the crash guard. A fault in the code it calls (a library's,
// a module's) becomes the structured report (naming the plug-in when
// pluginPath is given), thrown to the caller; an abort() or a fault in the C
// library or the program's own code ends the process (Platform::Os::runGuarded).
void guardedCall(const char* callName, const char* place, void (*fn)(void*), void* context,
                 const wchar_t* pluginPath = nullptr);
// The report guardedCall throws for a fault a guarded call met.
[[noreturn]] void throwGuardFault(const char* callName, const char* place, const Platform::Os::Fault& fault,
                                  const wchar_t* pluginPath = nullptr);
template <class F>
void guardedCall(const char* callName, const char* place, F&& f, const wchar_t* pluginPath = nullptr)
{
    guardedCall(callName, place, [](void* c) { (*static_cast<F*>(c))(); }, &f, pluginPath);
}
// The same for the program's own reading of memory a module handed over (its
// table, its texts): a fault in the read is reported wherever it happens.
void guardedRead(const char* callName, const char* place, void (*fn)(void*), void* context,
                 const wchar_t* pluginPath = nullptr);
template <class F>
void guardedRead(const char* callName, const char* place, F&& f, const wchar_t* pluginPath = nullptr)
{
    guardedRead(callName, place, [](void* c) { (*static_cast<F*>(c))(); }, &f, pluginPath);
}

// The readable name of a class ("Plugin::LuaScript"), for failure reports.
std::string typeName(const std::type_info& type);

} // namespace System
