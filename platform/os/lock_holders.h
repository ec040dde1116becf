#pragma once
// The descriptors whose file locks decide whether a run lives or whose a file
// is (the run's record, the text it keeps ready, the project file it holds),
// and the locks a forked child never has.
//
// A child forked through the C library (a module's helper that execs
// nothing) closes every descriptor listed here before its own code runs, so
// it holds none of those locks after its parent's end. A descriptor is listed
// in the same step as its open: the list's mutex is held from the open until
// the entry, and by every fork through the C library, so no fork falls
// between them. A fork by a system call of its own runs no handler: the
// child keeps the descriptors and their flock locks; the process locks below
// are what a reader trusts then.
namespace Platform::Os::LockHolders {

// Holds the list's mutex while a descriptor is opened: construct, open,
// keep(fd). Nothing that may wait goes between (a fork waits for it).
class Opening {
public:
    Opening();
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    // Lists the descriptor (a negative one is not) and returns it.
    int keep(int fd);
};

// Unlists and closes the descriptor, with no fork between.
void close(int fd);

// A write lock of the process on the whole file (a POSIX record lock): no
// child has it, however forked, and it ends with the process. It ends too
// when the process closes any descriptor of that file, so it fits only files
// no other code of the process opens. Taken; held by another process (or
// another reader of this one's); or the file system keeps no such locks.
// For a descriptor opened read-only, a read lock (it still fails beside
// another's write lock).
enum class ProcessLock { Taken, Held, Unsupported };
ProcessLock lockForProcess(int fd);

} // namespace Platform::Os::LockHolders
