#pragma once
// Shell commands run as children of the process on behalf of code the
// program does not control (a script's command, its pipe to a command): each
// child leads a process group of its own, so that it ends with everything it
// started, and is ended by the system when the thread that made it ends (the
// program killed too). The children alive are known, so the program's own
// end takes them with it.
#include <functional>

namespace Platform::Os {

// Runs "/bin/sh -c command" with the process's environment. stdinFd and
// stdoutFd (-1: the process's own) become the child's standard input and
// output. Signals the program handles, and SIGPIPE, are at their defaults in
// the child, with none blocked. Returns the child's id (its group's too), or
// -1 with errno set.
int startShellCommand(const char* command, int stdinFd = -1, int stdoutFd = -1);

// Waits for the child and gives its wait status. stop is asked about every
// few tens of milliseconds (and at once): once it answers true the child's
// group is killed and reaped, and the wait gives -1 with errno EINTR. Other
// failures: -1 with errno set. The child is reaped in every case; what it
// left running in its group (a command in the background) is killed by
// killChildren.
int waitChild(int pid, const std::function<bool()>& stop);

// Kills the child's whole group (SIGKILL) and reaps the child.
void endChild(int pid);

// Kills the group of every child still alive, and what children that ended
// left in theirs (SIGKILL), without reaping: for the program's end.
// Async-signal-safe.
void killChildren();

} // namespace Platform::Os
