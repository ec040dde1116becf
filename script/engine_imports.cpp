#include "script/engine_imports.h"

#include "platform/os/child_process.h"
#include "platform/os/module_imports.h"
#include "platform/os/stop_request.h"
#include "platform/os/sync.h"
#include "platform/os/waits.h"
#include "script/lua_instance.h"
#include "script/run_budget.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The unwinder's registry of the code compiled at run time (libgcc).
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace Plugin::EngineImports {

namespace {

// One thing a state holds outside its memory.
struct Held {
    enum class Kind { File, Pipe, Area, Frame } kind;
    const void* owner; // the pooled state
    void* address;     // the FILE, the mapped area (code the engine compiled), the unwinding data
    size_t size = 0;   // the area's
    int child = 0;     // the pipe's command
    const void* run = nullptr; // the run that started the command
};

Platform::Os::Mutex heldMutex{"the script engine's held areas and pipes (Script::heldMutex)"};
std::vector<Held>& held()
{
    static auto* list = new std::vector<Held>(); // never destroyed: states close at the very end
    return *list;
}

// The state of the run this thread runs now, to which what is made belongs;
// null outside any run (the engine closing a state).
const void* currentOwner()
{
    const LuaInstance* run = LuaInstance::current();
    return run ? run->state : nullptr;
}

void note(Held::Kind kind, void* address, size_t size = 0, int child = 0)
{
    if (const void* owner = currentOwner()) {
        std::lock_guard lock(heldMutex);
        held().push_back({kind, owner, address, size, child});
    }
}

// Takes the record of a file or pipe out; false when there is none.
bool take(FILE* file, Held& found)
{
    std::lock_guard lock(heldMutex);
    std::vector<Held>& list = held();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].address == file && (list[i].kind == Held::Kind::File || list[i].kind == Held::Kind::Pipe)) {
            found = list[i];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Closes a file a state left open. What was written reaches a file; a pipe
// or a FIFO, whose reader may never read it, gets nothing more.
void closeLeft(FILE* file)
{
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        ::__fpurge(file);
    ::fclose(file);
}

// Waits for a command the run started. The engines' lock is let go
// meanwhile; a run that must stop ends the command instead, and stops at its
// next instruction. Outside any run (a state closing) the command has a
// moment to end by itself.
int waitForCommand(int pid)
{
    LuaInstance* run = LuaInstance::current();
    constexpr int64_t GraceMs = 1000;
    const int64_t since = Platform::Os::steadyMilliseconds();
    int status = -1;
    bool stopped = false;
    {
        std::optional<LuaInstance::LockRelease> release;
        if (run)
            release.emplace();
        // wait rule: the command is part of the run, which gives way here as at its instructions: an edit
        // that waits stops the run (stopKind), and the command with it; only an export frame's run goes on.
        status = Platform::Os::waitChild(pid, [&] {
            stopped = RunBudget::stopKind() != RunBudget::StopKind::None ||
                      (!run && Platform::Os::steadyMilliseconds() - since > GraceMs);
            return stopped;
        });
    }
    if (stopped && run)
        run->armStopHook(true);
    return status;
}

// A run asked to stop starts nothing more.
bool mustStop()
{
    return LuaInstance::current() && RunBudget::stopKind() != RunBudget::StopKind::None;
}

// ---- the engine's calls ----

FILE* openFile(const char* path, const char* mode)
{
    FILE* file = ::fopen(path, mode);
    if (file)
        note(Held::Kind::File, file);
    return file;
}

FILE* openFile64(const char* path, const char* mode)
{
    FILE* file = ::fopen64(path, mode);
    if (file)
        note(Held::Kind::File, file);
    return file;
}

FILE* reopenFile(const char* path, const char* mode, FILE* stream)
{
    Held record {};
    const bool known = take(stream, record);
    FILE* file = ::freopen(path, mode, stream);
    if (known && file) {
        std::lock_guard lock(heldMutex);
        record.address = file;
        held().push_back(record);
    }
    return file;
}

FILE* temporaryFile()
{
    FILE* file = ::tmpfile();
    if (file)
        note(Held::Kind::File, file);
    return file;
}

FILE* temporaryFile64()
{
    FILE* file = ::tmpfile64();
    if (file)
        note(Held::Kind::File, file);
    return file;
}

int closeFile(FILE* file)
{
    Held record {};
    if (take(file, record) && record.kind == Held::Kind::Pipe) {
        const int result = ::fclose(file);
        Platform::Os::endChild(record.child);
        return result;
    }
    return ::fclose(file);
}

FILE* openPipe(const char* command, const char* mode)
{
    if (!command || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        errno = EINVAL;
        return nullptr;
    }
    if (mustStop()) {
        errno = EINTR;
        return nullptr;
    }
    const bool reading = mode[0] == 'r';
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    const int theirs = reading ? ends[1] : ends[0];
    const int mine = reading ? ends[0] : ends[1];
    const int pid = Platform::Os::startShellCommand(command, reading ? -1 : theirs, reading ? theirs : -1);
    const int error = errno;
    ::close(theirs);
    FILE* file = pid > 0 ? ::fdopen(mine, reading ? "r" : "w") : nullptr;
    if (!file) {
        ::close(mine);
        if (pid > 0)
            Platform::Os::endChild(pid);
        errno = pid > 0 ? ENOMEM : error;
        return nullptr;
    }
    const LuaInstance* run = LuaInstance::current();
    std::lock_guard lock(heldMutex);
    held().push_back({Held::Kind::Pipe, run ? run->state : nullptr, file, 0, pid, run});
    return file;
}

int closePipe(FILE* file)
{
    Held record {};
    if (!take(file, record)) {
        // No pipe this engine opened: nothing to wait for.
        ::fclose(file);
        errno = ECHILD;
        return -1;
    }
    if (record.kind != Held::Kind::Pipe) {
        // Its command was ended with the run that started it.
        ::fclose(file);
        errno = ECHILD;
        return -1;
    }
    // The command reads to the end of its input, or stops writing to a pipe nobody reads.
    ::fclose(file);
    return waitForCommand(record.child);
}

int runCommand(const char* command)
{
    if (!command)
        return ::access("/bin/sh", X_OK) == 0;
    if (mustStop()) {
        errno = EINTR;
        return -1;
    }
    const int pid = Platform::Os::startShellCommand(command);
    return pid > 0 ? waitForCommand(pid) : -1;
}

// A read that may wait for long (from a pipe, a terminal, a socket: not a
// file of the disk) lets the engines' lock go meanwhile, as the wait for a
// command does, so that the other threads run their scripts; a run that
// must stop gives the wait up (the read fails) and stops at its next
// instruction.
bool mayWaitLong(FILE* file)
{
    // What the stream read ahead already is given without a wait.
    if (!LuaInstance::current() || file->_IO_read_ptr < file->_IO_read_end)
        return false;
    struct stat st {};
    return ::fstat(::fileno(file), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISBLK(st.st_mode);
}

// Before such a read: waits until the stream has something to read (or its
// end, or an error the read then reports), asking every few tens of
// milliseconds whether the run must stop, as the wait for a command does; a
// run asked to stop gives the read up here. So its stop does not hang on the
// interrupt reaching the thread inside the read, which a runtime that holds
// signals back until the thread's next library call never lets it do.
// False when the read is given up.
bool waitUntilReadable(FILE* file)
{
    for (;;) {
        if (mustStop())
            return false;
        // wait rule: part of the run, which gives way here as at its instructions (mustStop above: an
        // edit that waits stops the run); only an export frame's run goes on.
        const int e = Platform::Os::waitHandle(::fileno(file), 50, nullptr);
        if (e != ETIMEDOUT && e != EINTR && e != EAGAIN)
            return true;
    }
}

// Makes a read that may wait for long with the engines' lock let go, once
// the stream is ready; false when the run must stop first: the read is not
// made, the stream fails with EINTR, and the run stops at its next
// instruction.
template <class Read>
bool readWhenReady(FILE* file, Read read)
{
    {
        const LuaInstance::LockRelease release;
        if (waitUntilReadable(file)) {
            read();
            return true;
        }
    }
    LuaInstance::current()->armStopHook(true);
    file->_flags |= _IO_ERR_SEEN;
    errno = EINTR;
    return false;
}

size_t readBlock(void* data, size_t size, size_t count, FILE* file)
{
    if (!mayWaitLong(file))
        return ::fread(data, size, count, file);
    size_t read = 0;
    readWhenReady(file, [&] { read = ::fread(data, size, count, file); });
    return read;
}

char* readLine(char* text, int size, FILE* file)
{
    if (!mayWaitLong(file))
        return ::fgets(text, size, file);
    char* read = nullptr;
    readWhenReady(file, [&] { read = ::fgets(text, size, file); });
    return read;
}

int readCharacter(FILE* file)
{
    if (!mayWaitLong(file))
        return ::getc(file);
    int read = EOF;
    readWhenReady(file, [&] { read = ::getc(file); });
    return read;
}

// Stands for fscanf: the format is the script engine's own, passed on as given.
int readNumber(FILE* file, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int readNumber(FILE* file, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    int result = EOF;
    if (!mayWaitLong(file))
        result = ::vfscanf(file, format, values);
    else
        readWhenReady(file, [&] { result = ::vfscanf(file, format, values); });
    va_end(values);
    return result;
}

void* mapMemory(void* address, size_t size, int protection, int flags, int fd, off_t offset)
{
    void* area = ::mmap(address, size, protection, flags, fd, offset);
    if (area != MAP_FAILED)
        note(Held::Kind::Area, area, size);
    return area;
}

// The records of areas inside [address, address + size) end there; one that
// reaches past either end keeps the rest.
void forgetAreas(void* address, size_t size)
{
    const auto start = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = start + size;
    std::lock_guard lock(heldMutex);
    std::vector<Held>& list = held();
    std::vector<Held> kept;
    for (const Held& h : list) {
        const auto from = reinterpret_cast<uintptr_t>(h.address);
        const uintptr_t to = from + h.size;
        if (h.kind != Held::Kind::Area || to <= start || from >= end) {
            kept.push_back(h);
            continue;
        }
        if (from < start)
            kept.push_back({h.kind, h.owner, h.address, start - from, 0});
        if (to > end)
            kept.push_back({h.kind, h.owner, reinterpret_cast<void*>(end), to - end, 0});
    }
    list.swap(kept);
}

int unmapMemory(void* address, size_t size)
{
    forgetAreas(address, size);
    return ::munmap(address, size);
}

void registerFrame(void* begin)
{
    note(Held::Kind::Frame, begin);
    __register_frame(begin);
}

void deregisterFrame(void* begin)
{
    {
        std::lock_guard lock(heldMutex);
        std::erase_if(held(), [begin](const Held& h) { return h.kind == Held::Kind::Frame && h.address == begin; });
    }
    __deregister_frame(begin);
}

void* findSymbol(void* module, const char* name);

const Platform::Os::ImportReplacement replacements[] = {
    {"fopen", reinterpret_cast<void*>(openFile)},
    {"fopen64", reinterpret_cast<void*>(openFile64)},
    {"freopen", reinterpret_cast<void*>(reopenFile)},
    {"tmpfile", reinterpret_cast<void*>(temporaryFile)},
    {"tmpfile64", reinterpret_cast<void*>(temporaryFile64)},
    {"fclose", reinterpret_cast<void*>(closeFile)},
    {"popen", reinterpret_cast<void*>(openPipe)},
    {"pclose", reinterpret_cast<void*>(closePipe)},
    {"system", reinterpret_cast<void*>(runCommand)},
    {"fread", reinterpret_cast<void*>(readBlock)},
    {"fgets", reinterpret_cast<void*>(readLine)},
    {"getc", reinterpret_cast<void*>(readCharacter)},
    {"fgetc", reinterpret_cast<void*>(readCharacter)},
    {"__isoc99_fscanf", reinterpret_cast<void*>(readNumber)},
    {"fscanf", reinterpret_cast<void*>(readNumber)},
    {"mmap", reinterpret_cast<void*>(mapMemory)},
    {"mmap64", reinterpret_cast<void*>(mapMemory)},
    {"munmap", reinterpret_cast<void*>(unmapMemory)},
    {"__register_frame", reinterpret_cast<void*>(registerFrame)},
    {"__deregister_frame", reinterpret_cast<void*>(deregisterFrame)},
    {"dlsym", reinterpret_cast<void*>(findSymbol)},
};

// The engine's look-ups of C functions by name (LuaJIT's foreign-function
// interface, ffi.C): the functions above are the replacements too.
void* findSymbol(void* module, const char* name)
{
    void* found = ::dlsym(module, name);
    if (found && module == RTLD_DEFAULT && name) {
        for (const Platform::Os::ImportReplacement& r : replacements)
            if (std::strcmp(r.name, name) == 0 && std::strcmp(name, "dlsym") != 0)
                return r.function;
    }
    return found;
}

} // namespace

void replaceIn(void* module)
{
    Platform::Os::replaceImports(module, replacements, static_cast<int>(std::size(replacements)));
}

void endCommandsOf(const void* run)
{
    std::vector<int> commands;
    {
        std::lock_guard lock(heldMutex);
        for (Held& h : held()) {
            if (h.kind == Held::Kind::Pipe && h.run == run && h.child > 0) {
                commands.push_back(h.child);
                h.child = 0; // the pipe stays the state's, to be closed as any file
                h.kind = Held::Kind::File;
            }
        }
    }
    for (int pid : commands)
        Platform::Os::endChild(pid);
}

void releaseState(const void* state)
{
    if (!state)
        return;
    std::vector<Held> left;
    {
        std::lock_guard lock(heldMutex);
        std::vector<Held>& list = held();
        for (auto it = list.begin(); it != list.end();) {
            if (it->owner == state) {
                left.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The unwinder forgets the compiled code before its memory goes.
    for (const Held& h : left)
        if (h.kind == Held::Kind::Frame)
            __deregister_frame(h.address);
    for (const Held& h : left) {
        switch (h.kind) {
        case Held::Kind::File: closeLeft(static_cast<FILE*>(h.address)); break;
        case Held::Kind::Pipe:
            ::__fpurge(static_cast<FILE*>(h.address));
            ::fclose(static_cast<FILE*>(h.address));
            Platform::Os::endChild(h.child);
            break;
        case Held::Kind::Area: ::munmap(h.address, h.size); break;
        case Held::Kind::Frame: break;
        }
    }
}

} // namespace Plugin::EngineImports
