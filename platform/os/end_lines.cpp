/*
 * Writes one line to a log descriptor and to standard error. The descriptor set from outside wins;
 * without it openLog makes a stamped file in the folder set earlier, and writeEndLine shares that
 * file among threads and keeps it open for later lines.
 */
#include "platform/os/end_lines.h"

#include "platform/os/end_text.h"
#include "platform/os/guard.h"
#include "platform/os/process.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

using namespace EndText;

namespace {
PathSetting logFolder;
std::atomic<int> logDescriptor{-1};
} // namespace

int EndText::openLog(const Stamp& stamp, bool& own)
{
    own = false;
    const int open = logDescriptor.load(std::memory_order_acquire);
    if (open >= 0 || !logFolder.path[0])
        return open;
    ::mkdir(logFolder.path, 0755);
    Path path;
    path.add(logFolder.path).add("/velmora2_");
    addStamp(path, stamp);
    path.add(".log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    own = fd >= 0;
    return fd;
}

void setFatalLogFolder(const std::string& folder)
{
    // The offset and the folder are in place before the handlers are installed, since a fault may
    // come right after.
    readLocalOffset();
    logFolder.set(folder);
    installFaultHandlers();
}

void setFatalLogDescriptor(int descriptor)
{
    logDescriptor.store(descriptor, std::memory_order_release);
}

void writeEndLine(const char* place, const char* text)
{
    // The log file of lines like these when the logger opened none: opened once.
    static std::atomic<int> ownLog{-1};
    const Stamp stamp = now();
    Line line;
    addHead(line, stamp, place);
    line.add(text).add('\n');
    int log = logDescriptor.load(std::memory_order_acquire);
    if (log < 0) {
        log = ownLog.load();
        bool own = false;
        if (log < 0 && (log = openLog(stamp, own)) >= 0) {
            int none = -1;
            // Two threads may both have opened a file: the first to store its descriptor wins, and
            // the other closes its own and takes the winner's, which the failed exchange left in
            // none.
            if (!ownLog.compare_exchange_strong(none, log)) {
                ::close(log);
                log = none;
            }
        }
    }
    if (log >= 0)
        writeAll(log, line.c_str(), line.size());
    writeWithoutWaiting(STDERR_FILENO, line.c_str(), line.size());
}

} // namespace Platform::Os
