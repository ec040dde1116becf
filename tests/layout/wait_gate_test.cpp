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
// call nobody judged yet is refused until someone does.
//
// A wait that no call's name shows is read from the machine code: a loop
// that spins on memory another thread changes (with or without a pause
// instruction) is refused as a wait; a read of a stream that may be a pipe,
// a FIFO or a terminal, and a function looked up by its name (dlsym, whose
// pointer is then called unseen), are let pass only in the objects listed for
// them with why. For the planted forms a function reaches what it calls, what
// the data it uses points at (a table of functions, a class's virtual
// functions), and through a call by pointer every function whose address the
// object takes. A read of an input stream through its buffer compiles to a
// call through a pointer into the standard library, with no name to see: the
// program's folders outside platform/ do not spell an input stream at all.
// The planted forms (wait_plants.cpp) show each refused.
#include "compiled_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CompiledCode::demangled;
using CompiledCode::output;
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

// ---- The machine code: loops that spin, calls through a pointer.

struct Instruction {
    unsigned long address = 0;
    std::string mnemonic; // without a prefix (lock, notrack, rep, ...)
    std::string operands;
    bool relocated = false; // its operand is filled by the linker: a call or jump out of the section
    bool throughTable = false; // a call through the linker's table of addresses: a direct call
};

// What a function's machine code shows: the busy loops found in it ("busy
// loop in f", "busy loop with pause in f"), whether it calls through a
// pointer (a virtual call, a function pointer, a std::function), and for
// each symbol its relocations name, the functions that name it.
struct Code {
    std::set<std::string> loops;
    bool callsThroughPointer = false;
    std::map<std::string, std::set<std::string>> referrers;
    std::set<std::string> addressesTaken; // named where an address is made (lea, an immediate, the linker's table)
};

// A register's family: %eax, %ax and %al are all "a".
std::string registerFamily(std::string name)
{
    static const std::map<std::string, std::string> legacy = {
        {"rax", "a"}, {"eax", "a"}, {"ax", "a"}, {"al", "a"}, {"ah", "a"}, {"rbx", "b"}, {"ebx", "b"}, {"bx", "b"},
        {"bl", "b"}, {"bh", "b"}, {"rcx", "c"}, {"ecx", "c"}, {"cx", "c"}, {"cl", "c"}, {"ch", "c"}, {"rdx", "d"},
        {"edx", "d"}, {"dx", "d"}, {"dl", "d"}, {"dh", "d"}, {"rsi", "si"}, {"esi", "si"}, {"si", "si"},
        {"sil", "si"}, {"rdi", "di"}, {"edi", "di"}, {"di", "di"}, {"dil", "di"}, {"rbp", "bp"}, {"ebp", "bp"},
        {"bp", "bp"}, {"bpl", "bp"}, {"rsp", "sp"}, {"esp", "sp"}, {"sp", "sp"}, {"spl", "sp"}};
    if (auto it = legacy.find(name); it != legacy.end())
        return it->second;
    while (!name.empty() && (name.back() == 'd' || name.back() == 'w' || name.back() == 'b'))
        name.pop_back(); // r8d, r8w, r8b: r8
    return name;
}

std::set<std::string> registersIn(const std::string& text)
{
    static const std::regex name("%([a-z0-9]+)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        found.insert(registerFamily((*it)[1]));
    return found;
}

// The loop from the branch target to the branch (body, entered only at its
// start, left only by a conditional branch) is a busy loop when it calls
// nothing and does nothing but read memory, compare and branch (and swap or
// exchange atomically) at addresses that do not change: each turn sees the
// same state until another thread changes the memory. A compare-exchange
// that retries with the value it found is an update, not a wait; one that
// retries with the value it expects again (a lock's "free") waits. A loop
// that counts, walks or calls ends by itself.
bool busyLoop(const std::vector<Instruction>& body)
{
    bool memory = false, exchange = false, expectsAgain = false;
    std::set<std::string> written, addressing;
    for (size_t k = 0; k < body.size(); ++k) {
        const Instruction& i = body[k];
        const std::string& m = i.mnemonic;
        if (m == "jmp" && k + 1 < body.size()) {
            const unsigned long target = std::strtoul(i.operands.c_str(), nullptr, 16);
            if (i.relocated || target < body.front().address || target > body.back().address)
                return false; // the turn does not come back here
        }
        if (m[0] == 'j' || m.rfind("nop", 0) == 0 || m == "endbr64")
            continue;
        const bool stringMove = m == "movsb" || m == "movsw" || m == "movsl" || m == "movsq";
        const size_t comma = i.operands.rfind(',');
        const std::string last = comma == std::string::npos ? i.operands : i.operands.substr(comma + 1);
        const std::set<std::string> lastRegisters = last.rfind("%", 0) == 0 ? registersIn(last) : std::set<std::string>{};
        if (m.rfind("cmpxchg", 0) == 0) {
            exchange = true;
            written.insert("a");
        } else if (m.rfind("cmp", 0) == 0 || m.rfind("test", 0) == 0 || m.rfind("ucomis", 0) == 0) {
        } else if ((m.rfind("mov", 0) == 0 && !stringMove) || m.rfind("set", 0) == 0 ||
                   (m.rfind("xor", 0) == 0 && comma != std::string::npos && i.operands.substr(0, comma) == last)) {
            written.insert(lastRegisters.begin(), lastRegisters.end());
            expectsAgain |= lastRegisters.count("a") > 0;
        } else if (m.rfind("xchg", 0) == 0) {
            const std::set<std::string> first = registersIn(i.operands.substr(0, i.operands.find('(')));
            written.insert(first.begin(), first.end());
            written.insert(lastRegisters.begin(), lastRegisters.end());
        } else {
            return false; // arithmetic, a call, anything else: the loop may end by itself
        }
        for (size_t open = i.operands.find('('); open != std::string::npos; open = i.operands.find('(', open + 1)) {
            memory = true;
            for (const std::string& r : registersIn(i.operands.substr(open, i.operands.find(')', open) - open)))
                addressing.insert(r);
        }
    }
    for (const std::string& r : addressing)
        if (written.count(r))
            return false; // walks memory
    if (exchange && !expectsAgain)
        return false;
    return memory;
}

unsigned long branchTarget(const Instruction& i, bool& found)
{
    char* end = nullptr;
    const unsigned long target = std::strtoul(i.operands.c_str(), &end, 16);
    found = i.mnemonic[0] == 'j' && !i.relocated && end != i.operands.c_str() && i.operands.rfind("*", 0) != 0;
    return target;
}

// A pause instruction is a spin's (the function's loops are refused with it
// whatever else they do); a loop of the function that spins on memory.
void readFunction(const std::vector<Instruction>& code, unsigned long start, const std::string& function, Code& out)
{
    std::vector<std::pair<unsigned long, unsigned long>> branches; // from, to
    for (const Instruction& i : code) {
        if ((i.mnemonic.rfind("call", 0) == 0 || i.mnemonic == "jmp") && i.operands.rfind("*", 0) == 0 &&
            !i.throughTable)
            out.callsThroughPointer = true;
        if (i.mnemonic == "pause")
            out.loops.insert("busy loop with pause in " + demangled(function));
        bool found = false;
        const unsigned long target = branchTarget(i, found);
        if (found)
            branches.emplace_back(i.address, target);
    }
    for (size_t k = 0; k < code.size(); ++k) {
        bool found = false;
        const unsigned long target = branchTarget(code[k], found);
        const unsigned long end = code[k].address;
        if (!found || target > end || target < start)
            continue;
        const bool enteredInside = std::any_of(branches.begin(), branches.end(), [&](const auto& branch) {
            return (branch.first < target || branch.first > end) && branch.second > target && branch.second <= end;
        });
        if (enteredInside)
            continue;
        std::vector<Instruction> body;
        for (size_t b = 0; b <= k; ++b)
            if (code[b].address >= target)
                body.push_back(code[b]);
        if (busyLoop(body))
            out.loops.insert("busy loop in " + demangled(function));
    }
}

// The machine code of a file (an archive or an object), by "archive[object]"
// for an archive's objects or by section for an object compiled with a
// section a function (bySection).
std::map<std::string, Code> machineCode(const std::string& file, bool bySection)
{
    std::map<std::string, Code> found;
    std::stringstream lines(output("objdump -dr -w --no-show-raw-insn '" + file + "' 2>/dev/null"));
    std::string object = file, section, function;
    unsigned long start = 0;
    std::vector<Instruction> code;
    auto flush = [&] {
        if (!function.empty())
            readFunction(code, start, function, found[bySection ? section : object]);
        code.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (const size_t format = line.find(":     file format "); format != std::string::npos) {
            flush();
            function.clear();
            object = file + "[" + line.substr(0, format) + "]";
        } else if (line.rfind("Disassembly of section ", 0) == 0) {
            flush();
            function.clear();
            section = line.substr(23, line.size() - 24);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.size() > 3 &&
                   line.compare(line.size() - 2, 2, ">:") == 0) {
            // "0000000000000000 <function>:"
            flush();
            start = std::stoul(line, nullptr, 16);
            const size_t open = line.find(" <");
            function = line.substr(open + 2, line.size() - open - 4);
        } else if (!line.empty() && line[0] == ' ' && colon != std::string::npos && line.size() > colon + 1 &&
                   line[colon + 1] == '\t') {
            // "   address:\tmnemonic operands  # note", then "offset: R_type" and the symbol for each relocation.
            std::vector<std::string> parts;
            std::stringstream tabs(line.substr(colon + 2));
            for (std::string part; std::getline(tabs, part, '\t');)
                parts.push_back(part);
            if (parts.empty())
                continue;
            Instruction i;
            i.address = std::stoul(line, nullptr, 16);
            static const std::set<std::string> prefixes = {"lock", "notrack", "bnd", "rep", "repz", "repnz",
                                                            "cs", "ds", "data16"};
            std::stringstream fields(parts[0]);
            while (fields >> i.mnemonic && prefixes.count(i.mnemonic)) {
            }
            std::getline(fields >> std::ws, i.operands);
            if (const size_t note = i.operands.find(" #"); note != std::string::npos)
                i.operands.erase(note);
            while (!i.operands.empty() && i.operands.back() == ' ')
                i.operands.pop_back();
            for (size_t k = 1; k + 1 < parts.size(); k += 2) {
                const std::string type = parts[k].substr(parts[k].find(": ") + 2);
                std::string name = parts[k + 1];
                if (const size_t sign = name.find_last_of("+-"); sign != std::string::npos && sign > 0 &&
                                                                  name.compare(sign + 1, 2, "0x") == 0)
                    name.erase(sign); // the addend

                Code& here = found[bySection ? section : object];
                here.referrers[name].insert(function);
                i.relocated = true;
                const bool table = type.rfind("R_X86_64_GOTPCREL", 0) == 0 || type == "R_X86_64_REX_GOTPCRELX";
                i.throughTable |= table;
                if (table || i.mnemonic == "lea" || i.operands.rfind("$", 0) == 0)
                    here.addressesTaken.insert(name);
            }
            if (!i.mnemonic.empty())
                code.push_back(i);
        }
    }
    flush();
    return found;
}

// Calls out of the program that are no wait of the rule, by the demangled
// name's start, in two lists: those that never wait, and those that wait only
// when what they write is a pipe, a FIFO or a terminal (a stream's write, a
// file's close). The second list is kept apart so that it is seen for what it
// is: such a call is let pass because the program writes files on disk (which
// end with the disk), the log and the standard streams. A stream's read and
// a file's open, which wait on a pipe or a FIFO for as long as its other end
// wills, pass only in the objects listed for them below (Listed), each with
// why. The families are whole classes or namespaces; a single member of a
// family that also waits is named whole instead.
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

// Streams written that wait only on a pipe, a FIFO or a terminal: over files,
// and the standard streams (the log's copy on the terminal).
constexpr const char* PipeOnlyFamilies[] = {
    "std::basic_ostream<", "std::ostream", "std::wostream", "std::basic_ofstream<",
};

// Reads of a stream and opens of a file, which wait on a pipe or a FIFO: the
// standard input streams, the file streams (which read), and the C library's
// reads and opens.
constexpr const char* StreamReadFamilies[] = {
    "std::basic_istream<", "std::istream", "std::wistream", "std::basic_iostream<", "std::basic_filebuf<",
    "std::basic_ifstream<", "std::basic_fstream<", "std::__basic_file<",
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
        // Code and memory: the unwind tables of code the script engine made,
        // memory given back.
        "__register_frame", "__deregister_frame", "malloc_trim", "fmaxf", "fminf", "fmax", "fmin", "wcsnlen",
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
        // A close flushes what was written.
        "fclose",
    };
    return names;
}

// The C library's reads of a stream, and its opens (the open of a FIFO
// waits for its other end).
const std::set<std::string>& streamReadNames()
{
    static const std::set<std::string> names = {
        "fread", "fgets", "getc", "fgetc", "getchar", "getline", "getdelim", "__getdelim", "ungetc", "fscanf",
        "scanf", "vfscanf", "__isoc99_fscanf", "__isoc99_scanf", "__isoc99_vfscanf", "__isoc23_fscanf",
        "__isoc23_vfscanf", "__fread_chk", "__fgets_chk", "fopen", "fopen64", "freopen", "freopen64",
    };
    return names;
}

// What passes only where it is listed, with why: a read of a stream or an
// open of a file, a function looked up by name (its pointer is called where
// the gate cannot see what it is), a busy loop (by the function it is in).
struct Listed {
    const char* object; // "library.a[source.cpp.o]"
    std::vector<std::string> what; // a call's C name or family, or "busy loop ... in function"
    const char* why;
};

const std::vector<Listed>& listed()
{
    static const std::vector<Listed> list = {
        {"libscript.a[engine_imports.cpp.o]",
         {"fopen", "fopen64", "freopen", "fread", "fgets", "getc", "__isoc99_vfscanf"},
         "a script's own io library, as its language gives it: a read of a stream that is not a plain file waits "
         "first through Platform::Os::waitHandle, giving way to an edit and to a stop (waitUntilReadable)"},
        {"libscript.a[engine_imports.cpp.o]", {"dlsym"},
         "a symbol a script engine asks for, answered from the program's own table or the engine's library"},
        {"libcore.a[worker_thread.cpp.o]", {"busy loop with pause in Worker::WorkerThread::spinForWork()"},
         "work that comes within 20 microseconds of the queue running dry is taken without a sleep: the spin ends "
         "at that time on the steady clock"},
        {"libmodel.a[movie_player.cpp.o]", {"busy loop with pause in Render::MoviePlayer::videoStep()"},
         "a frame due within 16 ms is shown on its time: the spin ends when the steady clock reaches it"},
    };
    return list;
}

bool objectIs(const std::string& object, const std::string& suffix)
{
    return object.size() >= suffix.size() && object.compare(object.size() - suffix.size(), suffix.size(), suffix) == 0;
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

// The name under which a call passes only where it is listed (a stream's
// read or a file's open, by its C name or family; dlsym; a busy loop), else
// empty.
std::string listedCall(const std::string& symbol)
{
    if (streamReadNames().count(symbol) || symbol == "dlsym" || symbol.rfind("busy loop", 0) == 0)
        return symbol;
    const std::string name = withoutDataPrefix(demangled(symbol));
    for (const char* family : StreamReadFamilies)
        if (name.rfind(family, 0) == 0)
            return family;
    return "";
}

const Listed* listing(const std::string& object, const std::string& call)
{
    for (const Listed& l : listed())
        if (objectIs(object, l.object) && std::find(l.what.begin(), l.what.end(), call) != l.what.end())
            return &l;
    return nullptr;
}

// std::regex reads the number of a pattern's repeat ("{2,5}") through a
// string stream it makes (regex_traits::value): a stream read named only
// from there reads no pipe.
bool readByTheRegexOnly(const std::string& call, const std::set<std::string>& referrers)
{
    if (call.rfind("std::", 0) != 0 || referrers.empty())
        return false;
    return std::all_of(referrers.begin(), referrers.end(), [](const std::string& function) {
        return demangled(function).rfind("std::__cxx11::regex_traits<", 0) == 0;
    });
}

// The calls out of the program in used that the gate refuses: neither a
// function of the program (defined) nor one known not to wait, nor one the
// object is listed for (listings: the listings that let one pass).
std::set<std::string> refused(const std::set<std::string>& used, const std::set<std::string>& defined,
                              const std::string& object = "", const Code* code = nullptr,
                              std::set<std::string>* listings = nullptr)
{
    std::set<std::string> out;
    for (const std::string& symbol : used) {
        if (defined.count(symbol) || allowed(symbol))
            continue;
        if (const std::string call = listedCall(symbol); !call.empty()) {
            if (const Listed* l = listing(object, call)) {
                if (listings)
                    listings->insert(std::string(l->object) + " " + call);
                continue;
            }
            if (code) {
                auto it = code->referrers.find(symbol);
                if (it != code->referrers.end() && readByTheRegexOnly(call, it->second))
                    continue;
            }
        }
        out.insert(symbol);
    }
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

// Whether what a relocation names may be a function called through a
// pointer: not a function's cold part, a literal, or a variable or table
// of the C++ libraries (whose functions are the libraries' own).
bool mayBeCalled(const std::string& name)
{
    if (name.rfind(".text.unlikely.", 0) == 0 || name.rfind(".LC", 0) == 0 || name.rfind(".rodata", 0) == 0 ||
        name.rfind(".bss", 0) == 0)
        return false;
    if (name.rfind("_Z", 0) != 0)
        return true;
    const std::string plain = demangled(name);
    return plain == withoutDataPrefix(plain) && plain.find('(') != std::string::npos;
}

// A section of an object compiled with a section a function (and its data):
// whether it holds a function or data of the standard library.
bool standardLibrarySection(const std::string& section)
{
    for (const char* prefix : {".text.unlikely.", ".text.startup.", ".text.hot.", ".text.", ".data.rel.ro.local.",
                               ".data.rel.ro.", ".data.rel.local.", ".data.rel.", ".rodata.", ".data."})
        if (section.rfind(prefix, 0) == 0)
            return standardLibrarys(section.substr(std::string(prefix).size()));
    return false;
}

// What each function of an object compiled with a section a function
// reaches out of the object, by name: the calls it makes, itself and through
// the functions of the object it calls; what the data it uses points at (a
// table of functions, the virtual functions of a class it makes); through a
// call by pointer, every function whose address the object takes; and the
// busy loops of all these ("busy loop ... in f").
std::map<std::string, std::set<std::string>> reachedByFunction(const std::string& object)
{
    std::map<int, std::string> sectionNames;
    {
        std::stringstream lines(output("readelf -SW '" + object + "' 2>/dev/null"));
        static const std::regex heading("^\\s*\\[\\s*([0-9]+)\\]\\s+(\\S+)");
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, match, heading))
                sectionNames[std::stoi(match[1])] = match[2];
    }
    std::map<std::string, std::string> sectionOf; // a symbol defined in the object: its section
    std::map<std::string, std::string> functions; // plant_* and allowed_*: their sections
    struct Data {
        unsigned long start, end;
        std::string name;
    };
    std::map<std::string, std::vector<Data>> dataIn; // by section: its data symbols (a table, a variable)
    {
        std::stringstream lines(output("readelf -sW '" + object + "' 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            std::stringstream fields(line);
            std::string number, value, size, type, bind, visibility, index, name;
            if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name) ||
                number.back() != ':' || !std::isdigit(static_cast<unsigned char>(index[0])))
                continue;
            const std::string section = sectionNames[std::stoi(index)];
            sectionOf[name] = section;
            if (type == "OBJECT") {
                const unsigned long start = std::stoul(value, nullptr, 16);
                dataIn[section].push_back({start, start + std::stoul(size), name});
            }
            if (type == "FUNC" && (name.rfind("plant_", 0) == 0 || name.rfind("allowed_", 0) == 0) &&
                name.find('.') == std::string::npos) // not a function's cold part (f.cold)
                functions[name] = section;
        }
    }
    const std::string throughPointer = "(a call through a pointer)";
    std::map<std::string, std::set<std::string>> edges; // section: sections, or "=name" out of the object
    std::set<std::string> taken;
    auto node = [&](const std::string& name) {
        if (name[0] == '.')
            return name;
        auto it = sectionOf.find(name);
        return it != sectionOf.end() ? it->second : "=" + name;
    };
    // The standard library's own tables and code keep addresses of its own
    // for its own calls (its classes' virtual functions, its handlers); the
    // program's keep what the program may call later.
    for (const auto& [section, relocations] : CompiledCode::relocationsBySection(object)) {
        const bool text = section.rfind(".text", 0) == 0;
        const bool data = section.rfind(".data", 0) == 0 || section.rfind(".rodata", 0) == 0;
        if (!text && !data)
            continue;
        for (const CompiledCode::Relocation& relocation : relocations) {
            edges[section].insert(node(relocation.name));
            bool standardLibrarys = false;
            for (const Data& d : dataIn[section])
                if (relocation.offset >= d.start && relocation.offset < d.end)
                    standardLibrarys = ::standardLibrarys(d.name);
            if (data && !standardLibrarys && mayBeCalled(relocation.name))
                taken.insert(node(relocation.name)); // an address kept in a table or a variable
        }
    }
    for (const auto& [section, found] : machineCode(object, true)) {
        if (!standardLibrarySection(section) && section.rfind(".text.startup.", 0) != 0) // not a static's making
            for (const std::string& name : found.addressesTaken)
                if (mayBeCalled(name))
                    taken.insert(node(name)); // an address made by the program's code
        for (const std::string& loop : found.loops)
            edges[section].insert("=" + loop);
        if (found.callsThroughPointer)
            edges[section].insert(throughPointer);
    }
    edges[throughPointer] = taken;
    std::map<std::string, std::set<std::string>> reached;
    for (const auto& [function, section] : functions) {
        std::set<std::string> seen = {section};
        std::vector<std::string> next = {section};
        std::set<std::string>& names = reached[function];
        while (!next.empty()) {
            const std::string at = next.back();
            next.pop_back();
            if (at[0] == '=') {
                names.insert(at.substr(1));
                continue;
            }
            for (const std::string& more : edges[at])
                if (seen.insert(more).second)
                    next.push_back(more);
        }
    }
    return reached;
}

std::string shown(const std::set<std::string>& symbols)
{
    std::string names;
    for (const std::string& symbol : symbols)
        names += " " + demangled(symbol);
    return names;
}

// The program's folders outside platform/.
constexpr const char* GatedFolders[] = {"core", "media", "effect", "project", "render",
                                        "io",   "effects", "script", "ui", "app"};

// An input stream, its buffer or an iterator over it, spelled in code (not in
// a comment): what reads a pipe, a FIFO or a terminal through a virtual call.
const std::regex& streamInput()
{
    static const std::regex spelled(
        R"(\bstd::(w?istream|basic_istream|w?iostream|basic_iostream|w?streambuf|basic_streambuf|w?filebuf|)"
        R"(basic_filebuf|w?ifstream|basic_ifstream|w?fstream|basic_fstream|istreambuf_iterator|istream_iterator|)"
        R"(w?cin)\b|\brdbuf\s*\()");
    return spelled;
}

// The lines of a file that spell an input stream, "path:line: text" each.
std::string streamInputIn(const std::filesystem::path& file, const std::string& shownAs)
{
    std::ifstream in(file);
    std::string found, line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        if ((code.find("std::") != std::string::npos || code.find("rdbuf") != std::string::npos) &&
            std::regex_search(code, streamInput()))
            found += shownAs + ":" + std::to_string(number) + ": " + line + "\n";
    }
    return found;
}

} // namespace

TEST(WaitGate, NoLibraryOutsideThePlatformLayerCallsWhatWaits)
{
    std::vector<std::string> gated;
    Symbols symbols = programSymbols(gated);
    EXPECT_GE(gated.size(), 15u) << "the program's libraries were not found";
    EXPECT_GT(symbols.used.size(), 300u) << "the libraries' objects were not read (nm)";
    std::map<std::string, Code> code;
    for (const std::string& library : gated)
        code.merge(machineCode(library, false));
    EXPECT_GE(code.size(), symbols.used.size() * 9 / 10) << "the libraries' machine code was not read (objdump)";
    for (const auto& [object, found] : code)
        for (const std::string& loop : found.loops)
            symbols.used[object].insert(loop);
    std::string found;
    std::set<std::string> listings;
    std::map<std::string, std::set<std::string>> onAPipe;
    for (const auto& [object, used] : symbols.used) {
        const auto it = code.find(object);
        for (const std::string& symbol : refused(used, symbols.defined, object, it != code.end() ? &it->second : nullptr,
                                                 &listings))
            found += object + ": " + demangled(symbol) + "\n";
        for (const std::string& symbol : used)
            if (!symbols.defined.count(symbol) && !neverWaits(symbol) &&
                (waitsOnlyOnAPipe(symbol) || (!listedCall(symbol).empty() && listing(object, listedCall(symbol)))))
                onAPipe[object.substr(object.find_last_of('/') + 1)].insert(demangled(symbol).substr(0, 60));
    }
    // Shown with every run: who writes streams that would wait on a pipe, and
    // what passes where it is listed (reads and opens of a stream, a lookup
    // by name, a bounded spin).
    std::printf("calls that wait only on a pipe, a FIFO or a terminal, and what passes where it is listed, by object "
                "(%zu):\n",
                onAPipe.size());
    for (const auto& [object, names] : onAPipe) {
        std::string line;
        for (const std::string& name : names)
            line += " " + name;
        std::printf("  %s:%s\n", object.c_str(), line.c_str());
    }
    EXPECT_TRUE(found.empty())
        << "calls outside the program that may wait, and busy loops, made outside platform/ (wait through a "
           "primitive of the platform layer, Platform::Os::Mutex, Condition, Thread, sleepFor or Sync::Event, which "
           "names its wait; or, for a call that can never wait, add it to the gate's list with why; for a read of a "
           "stream, a lookup by name or a bounded spin, list the object with why):\n"
        << found;
    // Every listing is still needed: one left behind would let a new call of
    // that kind in unseen.
    for (const Listed& l : listed())
        for (const std::string& what : l.what)
            EXPECT_TRUE(listings.count(std::string(l.object) + " " + what))
                << l.object << " no longer makes " << what << ": take it off the list";
}

// Every planted form of a wait is refused, however it is spelled and however
// it is reached; the program's own primitives and plain work pass.
TEST(WaitGate, EveryPlantedWaitIsRefusedAndThePrimitivesPass)
{
    std::vector<std::string> gated;
    const Symbols symbols = programSymbols(gated);
    const std::vector<std::string> plantsObject = gateFiles()[2];
    ASSERT_EQ(plantsObject.size(), 1u);
    const std::map<std::string, std::set<std::string>> functions = reachedByFunction(plantsObject[0]);
    size_t plants = 0, primitives = 0;
    for (const auto& [function, used] : functions) {
        const bool plant = function.rfind("plant_", 0) == 0;
        (plant ? plants : primitives)++;
        const std::set<std::string> out = refused(used, symbols.defined, plantsObject[0]);
        if (plant)
            EXPECT_FALSE(out.empty()) << function << " passed the gate, reaching:" << shown(used);
        else
            EXPECT_TRUE(out.empty()) << function << " was refused:" << shown(out);
    }
    EXPECT_EQ(plants, 87u) << "the planted object was not read whole (readelf)";
    EXPECT_EQ(primitives, 9u);
}

// A read through an input stream's buffer (sbumpc, an istreambuf_iterator)
// names nothing the compiled code shows; outside platform/ no input stream is
// spelled. The planted reads of a stream are each found, in the plant's lines.
TEST(WaitGate, NoInputStreamIsSpelledOutsideThePlatformLayer)
{
    namespace fs = std::filesystem;
    const fs::path root = VELMORA_SOURCE_DIR;
    std::string found;
    size_t files = 0;
    for (const char* folder : GatedFolders)
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++files;
            found += streamInputIn(entry.path(), fs::relative(entry.path(), root).string());
        }
    EXPECT_GT(files, 300u) << "the program's sources were not found";
    EXPECT_TRUE(found.empty()) << "input streams spelled outside platform/ (a read of one waits on a pipe, a FIFO or "
                                  "a terminal unseen: read files through core/file_text.h, pipes through the "
                                  "platform layer):\n"
                               << found;

    // The plants: each read of a stream is found on the lines of its plant.
    const std::string plants = streamInputIn(root / "tests/layout/wait_plants.cpp", "wait_plants.cpp");
    std::ifstream in(root / "tests/layout/wait_plants.cpp");
    std::map<int, std::string> plantAt; // first line: plant
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (const size_t at = line.find(" plant_"); line.rfind("PLANT ", 0) == 0 && at != std::string::npos)
            plantAt[number] = line.substr(at + 1, line.find('(', at) - at - 1);
    std::set<std::string> spelling;
    std::stringstream hits(plants);
    for (std::string hit; std::getline(hits, hit);) {
        const int number = std::stoi(hit.substr(hit.find(':') + 1));
        if (auto it = plantAt.upper_bound(number); it != plantAt.begin())
            spelling.insert(std::prev(it)->second);
    }
    for (const char* plant : {"plant_getline_input", "plant_fifo_stream", "plant_stream_extract", "plant_stream_whole",
                              "plant_stream_buffer"})
        EXPECT_TRUE(spelling.count(plant)) << plant << " was not found by its spelling";
}
