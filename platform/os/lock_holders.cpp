#include "platform/os/lock_holders.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace Platform::Os::LockHolders {

namespace {

std::mutex listMutex;

// Never freed: a child of a fork at the exit still finds it.
std::vector<int>& listed()
{
    static auto* fds = new std::vector<int>();
    return *fds;
}

void lockForFork()
{
    listMutex.lock();
}

void unlockAfterFork()
{
    listMutex.unlock();
}

// The child is single-threaded here, and its one thread holds the mutex
// (taken by the fork's thread before the fork).
void closeInChild()
{
    for (int fd : listed())
        ::close(fd);
    listed().clear();
    listMutex.unlock();
}

void registerHandlers()
{
    static const bool registered = ::pthread_atfork(lockForFork, unlockAfterFork, closeInChild) == 0;
    (void)registered;
}

} // namespace

Opening::Opening()
{
    registerHandlers();
    listMutex.lock();
}

Opening::~Opening()
{
    listMutex.unlock();
}

int Opening::keep(int fd)
{
    if (fd >= 0)
        listed().push_back(fd);
    return fd;
}

void close(int fd)
{
    if (fd < 0)
        return;
    std::lock_guard lock(listMutex);
    std::vector<int>& fds = listed();
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    ::close(fd);
}

ProcessLock lockForProcess(int fd)
{
    const int mode = ::fcntl(fd, F_GETFL);
    struct flock lock {};
    lock.l_type = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file grows
    if (::fcntl(fd, F_SETLK, &lock) == 0)
        return ProcessLock::Taken;
    return errno == EAGAIN || errno == EACCES ? ProcessLock::Held : ProcessLock::Unsupported;
}

} // namespace Platform::Os::LockHolders
