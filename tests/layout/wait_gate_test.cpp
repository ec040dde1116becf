// The gate of the rule that no thread waits while it holds the project:
// outside platform/ the program waits only through the primitives of the
// platform layer (platform/os/waits.h, thread_start.h, sync.h and the like),
// each of which names its wait (Platform::Os::ProjectHold::waitPoint).
//
// Checked on what the compiler made, not on how the source spells a wait:
// every call a library outside platform/ makes to code that is not the
// program's own (the C and C++ libraries, a toolkit) must be to a function
// known not to wait, listed below with why. A wait, however it is spelled
// (a condition, a join, a future, a lock taken, a sleep, a poll, a file lock,
// a child's end, a device's or a toolkit's wait, a modal loop), ends in such
// a call, so it is refused unless it goes through the platform layer; and a
// call nobody judged yet is refused until someone does. The planted forms
// (wait_plants.cpp) show each refused.
#include "compiled_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using CompiledCode::demangled;
using CompiledCode::withoutDataPrefix;

// The symbols each object of the archives refers to without defining them
// ("archive[object]" each), and the symbols they define for others to call.
// A weak definition of the standard library's (a copy of its template or
// inline function, which any object may make) is not the program's own.
struct Symbols {
    std::map<std::string, std::set<std::string>> used;
    std::set<std::string> defined;
};

bool standardLibrarys(const std::string& symbol)
{
    const std::string name = withoutDataPrefix(demangled(symbol));
    return name.rfind("std::", 0) == 0 || name.rfind("__gnu_cxx::", 0) == 0 || name.rfind("__cxxabiv1::", 0) == 0;
}

void readArchive(const std::string& archive, Symbols& symbols)
{
    for (const CompiledCode::Symbol& symbol : CompiledCode::archiveSymbols(archive)) {
        const std::string& type = symbol.type;
        if (type == "U" || type == "w")
            symbols.used[symbol.object].insert(symbol.name);
        else if (type == "W" || type == "V" || type == "u") {
            if (!standardLibrarys(symbol.name))
                symbols.defined.insert(symbol.name);
        } else if (type.size() == 1 && std::isupper(static_cast<unsigned char>(type[0])))
            symbols.defined.insert(symbol.name);
    }
}

// Calls out of the program that are no wait of the rule, by the demangled
// name's start, in two lists: those that never wait, and those that wait only
// when what they read or write is a pipe, a FIFO or a terminal (a stream's
// read and write, a file's open). The second list is kept apart so that it is
// seen for what it is: such a call is let pass because the program's streams
// are files on disk (which end with the disk), the log and the standard
// streams, never a pipe it reads while it holds the project; a pipe of a
// script goes through Platform::Os::waitHandle (script/engine_imports.cpp).
// The families are whole classes or namespaces; a single member of a family
// that also waits is named whole instead.
constexpr const char* NeverWaitFamilies[] = {
    // Text, containers and their errors; streams over strings.
    "std::__cxx11::basic_string<", "std::basic_string<", "std::__cxx11::basic_stringstream<",
    "std::__cxx11::basic_istringstream<", "std::__cxx11::basic_ostringstream<", "std::__cxx11::basic_stringbuf<",
    "std::basic_ios<", "std::basic_streambuf<", "std::ios_base",
    "std::locale", "std::ctype<", "std::__cxx11::collate<", "std::codecvt<", "std::__cxx11::numpunct<", "std::numpunct<",
    "std::num_put<", "std::num_get<", "std::use_facet<", "std::has_facet<", "std::__throw_", "std::_Rb_tree_",
    "std::__detail::_Prime_rehash_policy", "std::__detail::_List_node_base", "std::_Hash_bytes", "std::_Fnv_hash_bytes",
    "std::__cxx11::regex_traits<", "std::regex_error", "std::__cxx11::_List_base", "std::_Sp_make_shared_tag",
    "std::filesystem::", "std::__cxx11::to_string", "std::__cxx11::sub_match", "std::__detail::_Scanner",
    "std::__shared_ptr", "std::_Sp_counted_base", "std::__cxx11::stoi", "std::__cxx11::wstring_convert",
    "std::random_device", "std::mersenne_twister_engine", "std::__detail::__to_chars", "std::__detail::__from_chars",
    "std::to_chars", "std::from_chars", "std::__format::", "std::__cxx11::list", "std::nothrow",
    // Errors and their handling.
    "std::exception", "std::bad_alloc", "std::bad_cast", "std::bad_function_call", "std::bad_array_new_length",
    "std::bad_weak_ptr", "std::bad_variant_access", "std::bad_optional_access", "std::logic_error",
    "std::runtime_error", "std::out_of_range", "std::invalid_argument", "std::length_error", "std::range_error",
    "std::overflow_error", "std::system_error", "std::_V2::system_category", "std::_V2::generic_category",
    "std::_V2::error_category", "std::error_code", "std::error_category", "std::__exception_ptr::",
    "std::current_exception", "std::rethrow_exception", "std::uncaught_exception", "std::terminate",
    "std::nested_exception", "std::type_info", "std::get_terminate", "std::set_terminate", "std::__cxx11::basic_ostringstream",
    "__cxxabiv1::", "__gnu_cxx::__verbose_terminate_handler", "__gnu_cxx::__concurrence_",
    // Clocks, and the making and unmaking of a condition (its waits are the
    // platform layer's).
    "std::chrono::_V2::steady_clock::now", "std::chrono::_V2::system_clock::now",
    "std::condition_variable::condition_variable()", "std::condition_variable::~condition_variable()",
    "std::condition_variable::notify_one()", "std::condition_variable::notify_all()",
    "std::thread::hardware_concurrency()", "std::this_thread::get_id", "std::__sso_string",
    // Memory.
    "operator new", "operator delete",
    // The sanitizers' instrumentation in their builds.
    "__asan_", "__ubsan_", "__tsan_", "__sanitizer_", "__sancov_", "__lsan_",
};

// Streams that wait only on a pipe, a FIFO or a terminal: over files, and the
// standard streams (the log's copy on the terminal).
constexpr const char* PipeOnlyFamilies[] = {
    "std::basic_ostream<", "std::basic_istream<", "std::ostream", "std::istream", "std::wostream", "std::wistream",
    "std::basic_iostream<", "std::basic_filebuf<", "std::basic_ifstream<", "std::basic_ofstream<",
    "std::basic_fstream<", "std::__basic_file<",
};

// C library functions, runtime support and data that never wait.
const std::set<std::string>& neverWaitNames()
{
    static const std::set<std::string> names = {
        // The C++ runtime: exceptions, statics, type information.
        "__cxa_allocate_exception", "__cxa_free_exception", "__cxa_throw", "__cxa_rethrow", "__cxa_begin_catch",
        "__cxa_end_catch", "__cxa_bad_cast", "__cxa_bad_typeid", "__cxa_pure_virtual", "__cxa_deleted_virtual",
        "__cxa_atexit", "__cxa_thread_atexit", "__cxa_thread_atexit_impl", "__cxa_current_exception_type",
        "__cxa_demangle", "__cxa_get_exception_ptr", "__cxa_call_unexpected", "__cxa_guard_release",
        "__cxa_guard_abort", "__dynamic_cast", "__gxx_personality_v0", "_Unwind_Resume", "__dso_handle",
        "_GLOBAL_OFFSET_TABLE_", "__libc_single_threaded", "__cpu_model", "__cpu_indicator_init", "__stack_chk_fail",
        "__errno_location", "__assert_fail", "__popcountdi2", "__tls_get_addr", "_ITM_RU1", "_ITM_memcpyRtWn",
        // A static's first use waits only while another thread makes the
        // same static: the program's statics are tables and services made in
        // bounded time, never a thing that waits.
        "__cxa_guard_acquire",
        // Memory and text.
        "malloc", "calloc", "realloc", "free", "aligned_alloc", "posix_memalign", "memcpy", "memmove", "memset",
        "memcmp", "memchr", "memrchr", "strlen", "strnlen", "strcmp", "strncmp", "strcpy", "strncpy", "strcat",
        "strchr", "strrchr", "strstr", "strcspn", "strspn", "strpbrk", "strtok_r", "strdup", "strerror",
        "strerror_r", "__xpg_strerror_r", "strcasecmp", "strncasecmp", "strtol", "strtoul", "strtoll", "strtoull",
        "strtod", "strtof", "atoi", "atof", "atol", "wcslen", "wcscmp", "wcsncmp", "wcschr", "wcsrchr", "wcsstr",
        "wcstol", "wcstoul", "wcstod", "wcstof", "wcscpy", "wcsncpy", "wcsftime", "wmemchr", "wmemcmp", "wmemcpy",
        "wmemmove", "wmemset", "mbstowcs", "wcstombs", "mbrtowc", "wcrtomb", "towlower", "towupper", "tolower",
        "toupper", "iswdigit", "iswspace", "iswalpha", "iswalnum", "iswupper", "iswlower", "iswpunct", "isspace",
        "isdigit", "isalpha", "isalnum", "isxdigit", "qsort", "bsearch", "abs", "labs", "llabs",
        // Formatting (into memory, or to the standard streams and files).
        "snprintf", "vsnprintf", "sprintf", "vsprintf", "swprintf", "vswprintf", "sscanf", "swscanf", "__isoc99_sscanf",
        "__isoc99_swscanf", "__isoc23_sscanf", "__isoc23_strtol", "__isoc23_strtoul", "__isoc23_strtoll",
        "__isoc23_strtoull", "__snprintf_chk", "__vsnprintf_chk", "__sprintf_chk", "__swprintf_chk",
        "__vswprintf_chk", "__fprintf_chk", "__printf_chk", "__memcpy_chk", "__memmove_chk", "__memset_chk",
        "__strcpy_chk", "__strcat_chk", "__strncpy_chk", "__wmemcpy_chk", "__wmemset_chk", "__fdelt_chk",
        "fdopen", "tmpfile", "tmpfile64", "fseek", "ftell", "fileno", "__fpurge", "stderr", "stdout", "remove",
        "rename", "access", "fstat", "close", "pipe2", "mmap", "munmap",
        // Mathematics.
        "sqrt", "sqrtf", "pow", "powf", "exp", "expf", "exp2", "exp2f", "log", "logf", "log2", "log2f", "log10",
        "log10f", "sin", "sinf", "cos", "cosf", "tan", "tanf", "asin", "asinf", "acos", "acosf", "atan", "atanf",
        "atan2", "atan2f", "sincos", "sincosf", "fmod", "fmodf", "round", "roundf", "lround", "lroundf", "llround",
        "llroundf", "lrint", "lrintf", "floor", "floorf", "ceil", "ceilf", "trunc", "truncf", "hypot", "hypotf",
        "cbrt", "cbrtf", "fma", "fmaf", "frexp", "ldexp", "ldexpf", "modf", "modff", "nextafter", "nextafterf",
        "remainder", "sinh", "cosh", "tanh", "erf", "erff", "tgamma", "lgamma", "expm1", "log1p", "rint", "rintf",
        "nearbyint",
        // The process's environment, identity and time.
        "getenv", "setenv", "unsetenv", "getpid", "gettid", "pthread_self", "pthread_getcpuclockid", "pthread_equal",
        "clock_gettime", "gettimeofday", "time", "localtime_r", "gmtime_r", "mktime", "timegm", "strftime",
        "sysconf", "abort", "exit", "_exit", "atexit", "raise", "random", "rand", "srand", "sigabbrev_np",
        "__libc_current_sigrtmin", "__libc_current_sigrtmax",
        // Code and memory: a symbol looked up in a loaded module, the unwind
        // tables of code the script engine made, memory given back.
        "dlsym", "__register_frame", "__deregister_frame", "malloc_trim", "fmaxf", "fminf", "fmax", "fmin", "wcsnlen",
    };
    return names;
}

// C library functions that wait only on a pipe, a FIFO or a terminal.
const std::set<std::string>& pipeOnlyNames()
{
    static const std::set<std::string> names = {
        // Writes to a stream: a file ends with the disk, the standard streams
        // with the terminal that shows them (or the pipe of whoever started
        // the program, read as it writes).
        "fprintf", "printf", "vfprintf", "fputs", "fputc", "puts", "putchar", "fwrite", "fflush", "perror",
        // The open of a FIFO waits for its other end; the program opens the
        // files it names itself, and tells a media file that is no plain file
        // before it opens it (Platform::Os::probePlainFile). A close flushes.
        "fopen", "fopen64", "freopen", "fclose",
        // Reads of a stream end with the disk; the script engine's reads of a
        // pipe wait first through Platform::Os::waitHandle, giving way to an
        // edit (script/engine_imports.cpp).
        "fread", "fgets", "getc", "__isoc99_vfscanf",
    };
    return names;
}

bool inFamily(const std::string& symbol, const char* const* begin, const char* const* end)
{
    const std::string name = withoutDataPrefix(demangled(symbol));
    return std::any_of(begin, end, [&](const char* family) { return name.rfind(family, 0) == 0; });
}

bool neverWaits(const std::string& symbol)
{
    return neverWaitNames().count(symbol) ||
           inFamily(symbol, std::begin(NeverWaitFamilies), std::end(NeverWaitFamilies));
}

bool waitsOnlyOnAPipe(const std::string& symbol)
{
    return pipeOnlyNames().count(symbol) ||
           inFamily(symbol, std::begin(PipeOnlyFamilies), std::end(PipeOnlyFamilies));
}

bool allowed(const std::string& symbol)
{
    return neverWaits(symbol) || waitsOnlyOnAPipe(symbol);
}

// The calls out of the program in used that the gate refuses: neither a
// function of the program (defined) nor one known not to wait.
std::set<std::string> refused(const std::set<std::string>& used, const std::set<std::string>& defined)
{
    std::set<std::string> out;
    for (const std::string& symbol : used)
        if (!defined.count(symbol) && !allowed(symbol))
            out.insert(symbol);
    return out;
}

// The build's files (tests/layout/CMakeLists.txt): the libraries outside
// platform/, those of platform/ and the planted object.
std::vector<std::vector<std::string>> gateFiles()
{
    return CompiledCode::gateFiles(VELMORA_WAIT_GATE_FILES, 3);
}

Symbols programSymbols(std::vector<std::string>& gated)
{
    const std::vector<std::vector<std::string>> files = gateFiles();
    Symbols symbols;
    for (const std::string& library : files[1])
        readArchive(library, symbols);
    symbols.used.clear(); // the platform layer may call what waits
    for (const std::string& library : files[0]) {
        gated.push_back(library);
        readArchive(library, symbols);
    }
    return symbols;
}

} // namespace

TEST(WaitGate, NoLibraryOutsideThePlatformLayerCallsWhatWaits)
{
    std::vector<std::string> gated;
    const Symbols symbols = programSymbols(gated);
    EXPECT_GE(gated.size(), 15u) << "the program's libraries were not found";
    EXPECT_GT(symbols.used.size(), 300u) << "the libraries' objects were not read (nm)";
    std::string found;
    std::map<std::string, std::set<std::string>> onAPipe;
    for (const auto& [object, used] : symbols.used) {
        for (const std::string& symbol : refused(used, symbols.defined))
            found += object + ": " + demangled(symbol) + "\n";
        for (const std::string& symbol : used)
            if (!symbols.defined.count(symbol) && !neverWaits(symbol) && waitsOnlyOnAPipe(symbol))
                onAPipe[object.substr(object.find_last_of('/') + 1)].insert(demangled(symbol).substr(0, 60));
    }
    // Shown with every run: who reads or writes streams that would wait on a pipe.
    std::printf("calls that wait only on a pipe, a FIFO or a terminal, by object (%zu):\n", onAPipe.size());
    for (const auto& [object, names] : onAPipe) {
        std::string line;
        for (const std::string& name : names)
            line += " " + name;
        std::printf("  %s:%s\n", object.c_str(), line.c_str());
    }
    EXPECT_TRUE(found.empty())
        << "calls outside the program that may wait, made outside platform/ (wait through a primitive of the "
           "platform layer, Platform::Os::Mutex, Condition, Thread, sleepFor or Sync::Event, which names its wait; "
           "or, for a call that can never wait, add it to the gate's list with why):\n"
        << found;
}

// Every planted form of a wait is refused, however it is spelled; the
// program's own primitives and plain work pass.
TEST(WaitGate, EveryPlantedWaitIsRefusedAndThePrimitivesPass)
{
    std::vector<std::string> gated;
    const Symbols symbols = programSymbols(gated);
    const std::vector<std::string> plantsObject = gateFiles()[2];
    ASSERT_EQ(plantsObject.size(), 1u);
    const std::map<std::string, std::set<std::string>> functions = CompiledCode::usedByFunction(plantsObject[0]);
    size_t plants = 0, primitives = 0;
    for (const auto& [function, used] : functions) {
        const bool plant = function.rfind("plant_", 0) == 0;
        if (!plant && function.rfind("allowed_", 0) != 0)
            continue;
        (plant ? plants : primitives)++;
        const std::set<std::string> out = refused(used, symbols.defined);
        std::string names;
        for (const std::string& symbol : out)
            names += " " + demangled(symbol);
        if (plant)
            EXPECT_FALSE(out.empty()) << function << " passed the gate";
        else
            EXPECT_TRUE(out.empty()) << function << " was refused:" << names;
    }
    EXPECT_EQ(plants, 60u) << "the planted object was not read whole (readelf)";
    EXPECT_EQ(primitives, 6u);
}
