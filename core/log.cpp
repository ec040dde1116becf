/*
 * Formats each message into a fixed stack buffer and hands it to one replaceable sink. The public
 * functions only pack their arguments; emitNarrow and emitWide do the formatting, and both end in
 * output(), which calls the sink. Wide messages become UTF-8 on the way, so a sink sees one
 * encoding.
 */
#include "core/log.h"

#include "core/narrow_text.h"
#include "core/text.h"
#include "platform/os/process.h"
#include "platform/os/waits.h"

#include <cstdarg>
#include <memory>

namespace System::Log {

// The level is compared with a sink's threshold. SCRIPT shares level 2 with INFO, so a threshold
// of 2 passes both and one of 3 drops both.
const Type TypeVerbose{"VERBOSE", 1, 0xCCCCCC};
const Type TypeInfo{"INFO", 2, 0xFFFFFF};
const Type TypeWarn{"WARN", 3, 0xFFFF7F};
const Type TypeError{"ERROR", 4, 0xFF7F7F};
const Type TypeScript{"SCRIPT", 2, 0x7FFF7F};

namespace {
// The sink changes at start-up and shut-down (and in tests) while other
// threads may be logging: each message holds the sink it was given to. A
// plain lock guards the pointer, not std::atomic<std::shared_ptr>: the
// standard library's (GCC 12) releases its inner lock after a load without
// ordering, so a load and the next store race.
struct Sink {
    Platform::Os::Mutex lock{"the log's output (System::Log)"};
    // Starts with a callable sink, so output() needs no null check.
    std::shared_ptr<const Output> current = std::make_shared<const Output>(discardOutput);
};

Sink& sink()
{
    // Built at the first use, so a message logged while other files' globals are still being
    // constructed finds a ready sink.
    static Sink s;
    return s;
}

void output(const Type& type, const char* place, const char* message)
{
    std::shared_ptr<const Output> to;
    {
        // Only the pointer is copied under the lock. The sink runs after it is released, so it may
        // log or call setOutput itself, and a replaced sink can still receive a message that had
        // already taken it.
        Sink& s = sink();
        std::lock_guard held(s.lock);
        to = s.current;
    }
    (*to)(type, place, message);
}

// The 0 says that the arguments come as a va_list, so the compiler checks only the format. The
// attribute needs this separate declaration, as GCC refuses it on a definition.
void emitNarrow(const Type& type, const char* place, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void emitNarrow(const Type& type, const char* place, const char* format, va_list args)
{
    char buffer[1024];
    formatNarrowV(buffer, sizeof buffer, format, args);
    output(type, place, buffer);
}

void emitWide(const Type& type, const char* place, WideFormat format, va_list args)
{
    // This limit counts wide characters, not bytes: 1023 characters of three UTF-8 bytes each make
    // 3069 bytes, hence the second cut below.
    wchar_t buffer[1024];
    formatWideV(buffer, 1024, format, args);
    std::string message = wideToUtf8(std::wstring_view(buffer));
    // The same limit as a narrow message, cut between characters.
    message.resize(utf8Prefix(message, 1023));
    output(type, place, message.c_str());
}
} // namespace

// The function must not be empty: output() calls it unchecked, and an empty std::function throws
// when called.
void setOutput(Output to)
{
    // Allocated before the lock is taken, which then covers no more than a pointer swap.
    std::shared_ptr<const Output> replaced = std::make_shared<const Output>(std::move(to));
    Sink& s = sink();
    {
        std::lock_guard held(s.lock);
        s.current.swap(replaced);
    }
    // The old sink goes outside the lock (a message may still hold it).
}

void discardOutput(const Type&, const char*, const char*) {}

void formatLine(char buffer[1024], const char* typeName, const char* place, const char* message)
{
    auto t = Platform::Os::localTime();
    // The line feed comes last and is the first thing a cut loses. With INFO and the place "Main"
    // the prefix takes 31 bytes, so a message of 991 bytes keeps its line feed and one of 992 does
    // not.
    formatNarrow(buffer, 1024, "[%02d/%02d %02d:%02d:%02d] [%s] [%s] %s\n", t.month, t.day, t.hour,
                 t.minute, t.second, typeName, place, message);
}

// Defines both overloads of one level. A narrow literal picks the first, a wide one converts to
// WideFormat and picks the second. The variable arguments can't be passed on as they are, so each
// body wraps them in a va_list.
#define VELMORA_LOG_FUNCTIONS(function, type)                                                      \
    void function(const char* place, const char* format, ...)                                      \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        emitNarrow(type, place, format, args);                                                     \
        va_end(args);                                                                              \
    }                                                                                              \
    void function(const char* place, WideFormat format, ...)                                       \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        emitWide(type, place, format, args);                                                       \
        va_end(args);                                                                              \
    }

VELMORA_LOG_FUNCTIONS(verbose, TypeVerbose)
VELMORA_LOG_FUNCTIONS(info, TypeInfo)
VELMORA_LOG_FUNCTIONS(warn, TypeWarn)
VELMORA_LOG_FUNCTIONS(error, TypeError)
#undef VELMORA_LOG_FUNCTIONS

void script(const std::wstring& scriptName, const char* format, ...)
{
    // Held in a local, since the pointer from c_str() must stay valid until the sink has returned.
    std::string place = wideToUtf8(scriptName);
    va_list args;
    va_start(args, format);
    emitNarrow(TypeScript, place.c_str(), format, args);
    va_end(args);
}

void script(const std::wstring& scriptName, WideFormat format, ...)
{
    std::string place = wideToUtf8(scriptName);
    va_list args;
    va_start(args, format);
    emitWide(TypeScript, place.c_str(), format, args);
    va_end(args);
}

} // namespace System::Log
