#include "platform/os/fatal_fault.h"

#include "platform/os/code_map.h"
#include "platform/os/end_text.h"
#include "platform/os/guard.h"
#include "platform/os/guard_frame.h"
#include "platform/os/process.h"
#include "platform/os/ready_text.h"
#include "platform/os/run_record.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace Platform::Os {

using namespace EndText;

namespace {

using CodeMap::Kind;
using CodeMap::Owner;

PathSetting recordFile;
// The thread on the road; 0 before.
std::atomic<pid_t> roadThread{0};
std::atomic<void (*)(bool)> shownWorkRoad{nullptr};

bool appendRecord(const char* name, const char* why)
{
    if (!recordFile.path[0] || !name[0])
        return false;
    Line entry;
    entry.add('[').add(name).add("]\r\nended=").add(why).add("\r\n");
    const int fd = ::open(recordFile.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, entry.c_str(), entry.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

const char* faultText(uint32_t code, int signal)
{
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000006: return "bus error";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000090: return "floating-point fault";
    case 0x40000015: return "abort()";
    }
    return signal ? "fault" : "exit()";
}

void copyName(char (&into)[CodeMap::NameSize], const char* name)
{
    size_t i = 0;
    for (; name && name[i] && i + 1 < sizeof into; ++i)
        into[i] = name[i];
    into[i] = 0;
}

// Who is to blame: a plug-in module; nobody of those (the program's own
// code, a library's); or nobody can tell.
enum class Verdict { Module, None, Unknown };

// The module to blame and how it took part (Module), or why nobody can tell (Unknown, in how).
Verdict blame(const FatalEnd& end, const Owner& faulted, const CodeMap::Callers& callers, Owner& module,
              const char*& how, const char*& why)
{
    const bool called = end.signal == 0; // a call that ends the process, made at end.address
    const char* thread = called ? end.function : "thread";
    // Raised inside the process: whoever raised it, not the code it interrupted.
    if (end.raised) {
        why = "signal";
        if (end.raiserIsModule) {
            module.kind = Kind::Plugin;
            copyName(module.name, end.raiser);
            how = "its code raised the signal inside the program";
            return Verdict::Module;
        }
        if (end.raiser)
            return Verdict::None;
        how = "the signal was raised inside the process by code that cannot be told (a system call of its own)";
        return Verdict::Unknown;
    }
    if (faulted.kind == Kind::Plugin) {
        module = faulted;
        how = called ? "its code ended the process" : "its own code faulted";
        why = end.call ? end.call : thread;
        return Verdict::Module;
    }
    if (end.owner && CodeMap::ownerOfText(end.owner, module)) {
        how = "the call into it failed";
        why = end.call ? end.call : "call";
        return Verdict::Module;
    }
    if (CodeMap::loadingHere(module) && module.kind == Kind::Plugin) {
        how = "it was loading";
        why = "load";
        return Verdict::Module;
    }
    // In a library or the C library: who called it, by the chain of frames.
    if (faulted.kind != Kind::Program) {
        if (callers.innermost.kind == Kind::Plugin) {
            module = callers.innermost;
            how = end.signal == SIGABRT ? "its code called abort()"
                  : called              ? "its code called the library that ended the process"
                                        : "its code called the code that faulted";
            why = end.call ? end.call : thread;
            return Verdict::Module;
        }
        // Whoever wrote into the heap earlier: not the code that found it.
        if (callers.inAllocator) {
            how = "the C library found its heap damaged, and whose code damaged it cannot be told";
            why = "heap";
            return Verdict::Unknown;
        }
        if (callers.innermost.kind == Kind::None) {
            how = faulted.kind == Kind::None ? "the fault is in no loaded object, and the frames cannot be followed out of it"
                                             : "the frames cannot be followed out of the library";
            why = "unknown";
            return Verdict::Unknown;
        }
        if (callers.plugin.kind == Kind::Plugin) {
            module = callers.plugin;
            how = called ? "its code called the library that ended the process" : "its code called the code that faulted";
            why = end.call ? end.call : thread;
            return Verdict::Module;
        }
    }
    if (CodeMap::threadStarter(module)) {
        how = "it started the thread";
        why = "thread";
        return Verdict::Module;
    }
    return Verdict::None;
}

} // namespace

void setFatalRecordFile(const std::string& path)
{
    readLocalOffset();
    recordFile.set(path);
    installFaultHandlers();
}

void setShownWorkRoad(void (*land)(bool))
{
    shownWorkRoad.store(land, std::memory_order_release);
}

bool onFatalRoadHere()
{
    return roadThread.load(std::memory_order_acquire) == threadId();
}

void takeFatalRoad(const FatalEnd& end)
{
    // A child a module forked is not the program: it writes nothing of the program's.
    if (!GuardFrames::inProgram())
        return;
    const pid_t self = threadId();
    pid_t taken = 0;
    if (!roadThread.compare_exchange_strong(taken, self, std::memory_order_seq_cst)) {
        // A fault on the road itself ends at once; another thread's road
        // ends the process soon: this thread waits for that.
        if (taken != self) {
            // What this thread holds would hold the work that road keeps.
            if (void (*land)(bool) = shownWorkRoad.load(std::memory_order_acquire))
                land(false);
            // wait rule: the process ends on another thread's road: nothing comes after this thread.
            for (int i = 0; i < 600; ++i) {
                timespec pause{0, 50 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        return;
    }
    const int savedError = errno;
    const Stamp stamp = now();

    const Owner faulted = CodeMap::find(end.address);
    CodeMap::Callers callers;
    if (end.context)
        CodeMap::findCallers(end.context, end.signalContext, callers, end.caller);
    Owner module;
    const char* how = "";
    const char* why = "";
    const Verdict verdict = blame(end, faulted, callers, module, how, why);

    // What the screen shows reaches the project first: its text is the one kept.
    if (void (*land)(bool) = shownWorkRoad.load(std::memory_order_acquire))
        land(true);
    Path backup, missed;
    int backupError = 0;
    const bool kept = keepForRoad(stamp, backup, missed, backupError);
    bool recorded = verdict == Verdict::Module && appendRecord(module.name, why);
    // Nobody can tell: each plug-in module loaded is asked about at the next start.
    constexpr int SuspectMax = 16;
    Owner suspects[SuspectMax];
    const int suspectCount = verdict == Verdict::Unknown ? CodeMap::loadedPlugins(suspects, SuspectMax) : 0;
    for (int i = 0; i < suspectCount; ++i)
        recorded = appendRecord(suspects[i].name, why) || recorded;
    // A script file whose run on this thread the road ends, no module to
    // blame: it is asked about before it runs at the next start, as a
    // module is, so that a project resumed with it cannot end every start.
    const char* script = verdict == Verdict::Module ? nullptr : RunRecord::scriptOfThisThread();
    if (script && script[0] != '/')
        script = nullptr; // code of the project itself, which has no file of its own
    const bool scriptRecorded = script && appendRecord(script, "script");

    // The lines, in the log's own form.
    Text<160> head;
    addHead(head, stamp, "Platform::Os::takeFatalRoad");
    Line text;
    text.add(head.c_str());
    if (end.signal == 0)
        text.add(end.function ? end.function : "exit").add('(').number(unsigned(end.status)).add(')');
    else if (end.raised)
        text.add("SIG").add(::sigabbrev_np(end.signal) ? ::sigabbrev_np(end.signal) : "?").add(" raised inside the process");
    else
        text.add(faultText(end.code, end.signal));
    if (end.call) {
        text.add(" in ").add(end.call).add("()");
        if (end.owner)
            text.add(" of the plug-in [").wide(end.owner).add(']');
    } else if (Owner loading; CodeMap::loadingHere(loading)) {
        text.add(" while ").add(loading.name).add(" was loading");
    }
    // Where it happened: for an abort(), the code that called it (not the C
    // library); for a fault, the code that faulted; for a call, its caller.
    const Owner& where =
        end.signal == SIGABRT && callers.innermost.kind != Kind::None ? callers.innermost : faulted;
    text.add(" [Code: 0x").number(end.code, 16, 8).add(" Address: 0x");
    text.number(reinterpret_cast<uintptr_t>(end.address), 16, int(2 * sizeof(void*)));
    text.add(" Module: ").add(where.kind != Kind::None ? where.name : "unknown").add("]\n");
    text.add(head.c_str());
    if (verdict == Verdict::Module) {
        text.add("the plug-in module ").add(module.name).add(" is to blame (").add(how).add(")");
        text.add(recorded ? ": it is not loaded at the next start unless the user allows it again\n"
                          : ": it could not be recorded for the next start\n");
    } else if (verdict == Verdict::Unknown) {
        text.add("it cannot be told which code is to blame: ").add(how);
        if (suspectCount == 0) {
            text.add("; no plug-in module is loaded\n");
        } else {
            text.add("; the plug-in modules loaded are not loaded at the next start unless the user allows them again:");
            for (int i = 0; i < suspectCount; ++i)
                text.add(' ').add(suspects[i].name);
            text.add(recorded ? "\n" : " (they could not be recorded)\n");
        }
    } else {
        text.add("no plug-in module is to blame: ");
        if (end.raised) {
            text.add("the signal was raised by ").add(end.raiser).add('\n');
        } else {
            text.add(end.signal == SIGABRT ? "abort() was called by "
                     : end.signal == 0     ? "the end was called by "
                                           : "the fault is in ");
            text.add(where.kind == Kind::Program   ? "the program's own code"
                     : where.kind == Kind::Runtime ? "the C library or the language's run time"
                     : where.kind == Kind::None    ? "no loaded object"
                                                   : where.name);
            text.add('\n');
        }
    }
    if (script) {
        text.add(head.c_str()).add("the script ").add(script).add(" was running on the thread");
        text.add(scriptRecorded ? ": it is not used at the next start unless the user allows it again\n"
                                : ": it could not be recorded for the next start\n");
    }
    text.add(head.c_str());
    // A text being made that did not come in time, or that could not be made:
    // what is kept is older than the last edit, or nothing is.
    const bool behind = readyBehind();
    if (missed.size()) {
        text.add("the project could not be kept in ").add(missed.c_str()).add(" (errno ").number(unsigned(backupError));
        text.add(kept ? ")\n" : "), nor in the temporary folder\n");
        if (kept)
            text.add(head.c_str());
    }
    if (kept) {
        text.add("the project is kept in ").add(backup.c_str());
        text.add(behind ? " as it was before its last edit, whose text was not made\n" : "\n");
    } else if (missed.size()) {
        // Said above.
    } else if (holdsReadyBackup()) {
        text.add("no folder to keep the project in\n");
    } else {
        text.add(behind ? "the unsaved changes could not be kept: their text was not made\n"
                        : "no unsaved changes to keep\n");
    }
    text.add(head.c_str()).add("the process cannot go on safely: the program ends\n");

    bool ownLog = false;
    const int log = openLog(stamp, ownLog);
    if (log >= 0) {
        writeAll(log, text.c_str(), text.size());
        ::fsync(log);
        if (ownLog)
            ::close(log);
    }
    writeWithoutWaiting(STDERR_FILENO, text.c_str(), text.size());
    // The next start reads that this run told its end.
    RunRecord::told();
    errno = savedError;
}

bool recordEndingModule(const wchar_t* owner, const char* why)
{
    Owner module;
    if (!CodeMap::ownerOfText(owner, module) && !(CodeMap::loadingHere(module) && module.kind == Kind::Plugin))
        return false;
    return appendRecord(module.name, why);
}

} // namespace Platform::Os
