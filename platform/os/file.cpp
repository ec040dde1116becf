#include "platform/os/file.h"
#include "platform/os/folder.h"
#include "platform/os/lock_holders.h"
#include "platform/os/name_bytes.h"

#include "platform/os/thread_start.h"
#include "platform/os/timeline.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Platform::Os {

std::string fittingStem(const std::string& name, size_t tailBytes)
{
    if (name.size() + tailBytes <= NameBytesMax)
        return name;
    size_t cut = NameBytesMax - std::min(tailBytes, NameBytesMax);
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return name.substr(0, cut);
}

namespace {
std::atomic<unsigned> temporaryCounter{0};

// The replacement copies open now, for removeOpenReplacements.
std::mutex openReplacementsMutex;
std::set<std::string>& openReplacements()
{
    static auto* names = new std::set<std::string>(); // never destroyed: an end at any time may read it
    return *names;
}
void noteReplacement(const std::string& name, bool open)
{
    std::lock_guard lock(openReplacementsMutex);
    if (open)
        openReplacements().insert(name);
    else
        openReplacements().erase(name);
}

// The most ".tmp-<pid>-<n>" adds to a target's name.
constexpr size_t TemporaryTailMax = 5 + 10 + 1 + 10;

// What a target's replacement copies are named from: its whole name, or its
// first bytes when that name and the longest tail would pass what a folder
// entry takes. A name of 230 bytes or more (some 75 Japanese characters)
// could be opened and never saved.
std::string replacementStem(const std::string& name)
{
    return fittingStem(name, TemporaryTailMax);
}

std::string temporaryNameFor(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + replacementStem(path.substr(start)) + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(temporaryCounter++);
}

// The file a replacement goes to: a symbolic link is written through, so the
// link stays and the file it names gets the new content.
std::string replacementTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path; // a dangling link is replaced like a missing file
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Whether the process of the number is gone (not this one, not one that
// runs, whatever its owner).
bool processGone(pid_t pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the replacement files that processes which are gone left in the
// folder (killed while writing): "<target>.tmp-<pid>-<n>" whose process no
// longer exists, for the targets whose names begin with prefix (all when it
// is empty; the whole target's name followed by ".tmp-" for one target).
// Files of running processes, of this one and of other names stay. Returns
// how many were removed.
int removeStaleReplacementsIn(const std::string& folder, const std::string& prefix)
{
    DIR* dir = openListing(folder);
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // "<pid>-<n>", both decimal, after the last ".tmp-" and a target's name.
        const size_t mark = name.rfind(".tmp-");
        if (mark == std::string::npos || mark == 0 || mark + 5 < prefix.size())
            continue;
        const std::string rest = name.substr(mark + 5);
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
            continue;
        if (!processGone(static_cast<pid_t>(std::stol(rest.substr(0, dash)))))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void removeStaleReplacements(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    removeStaleReplacementsIn(folderOf(target),
                              replacementStem(slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-");
}

// The journal of the folders replacements are written in, and the folders
// this process noted in it already.
std::mutex journalMutex;
std::string journalPath;
std::set<std::string>& journalFolders()
{
    static auto* folders = new std::set<std::string>();
    return *folders;
}

// One line "<pid> <folder>" for each folder this process writes a
// replacement in, the first time.
void noteReplacementFolder(const std::string& target)
{
    const std::string folder = folderOf(target);
    std::lock_guard lock(journalMutex);
    if (journalPath.empty() || !journalFolders().insert(folder).second)
        return;
    int fd = -1;
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(journalPath.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_APPEND, 0644));
    }
    if (fd < 0)
        return;
    const std::string line = std::to_string(::getpid()) + " " + folder + "\n";
    // wait rule: every process holds the journal's lock for one appended line only (a child forked meanwhile has none).
    ::flock(fd, LOCK_EX);
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    LockHolders::close(fd);
}

// Makes a rename in the folder of path survive a crash of the machine.
void syncFolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

File::File() = default;

File::~File()
{
    close();
}

// Gathered writes: `block` holds the bytes for the file from `base` on,
// starting at block + base % Page so that memory and file offsets share
// their place in a page and the aligned middle can go to the disk directly.
struct File::Stage {
    static constexpr size_t Page = 4096;
    char* block = nullptr;
    size_t capacity = 0;
    off_t base = 0;
    size_t used = 0;    // bytes staged, from block + base % Page
    bool direct = true; // the file system took direct transfers (or has not been asked)
    bool directOn = false; // the descriptor's O_DIRECT flag now
    int failed = 0;        // the first failed transfer: every later flush, and the close, report it
    ~Stage() { std::free(block); }
    size_t start() const { return size_t(base % off_t(Page)); }
};

File::File(File&& other) noexcept
    : fd_(other.fd_), target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      unflushed_(other.unflushed_), stage_(std::move(other.stage_))
{
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        unflushed_ = other.unflushed_;
        stage_ = std::move(other.stage_);
        other.fd_ = -1;
    }
    return *this;
}

namespace {
thread_local ReadLog* currentReadLog = nullptr;
} // namespace

ReadLog::Scope::Scope(ReadLog* log) : previous_(currentReadLog)
{
    currentReadLog = log;
}

ReadLog::Scope::~Scope()
{
    currentReadLog = previous_;
}

void ReadLog::told(const std::string& path)
{
    if (currentReadLog && !path.empty())
        currentReadLog->read(path);
}

int File::open(const std::string& path, OpenMode mode)
{
    close();
    if (mode == OpenMode::Read)
        ReadLog::told(path);
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::Replace: return openReplacement(path);
    case OpenMode::ReplaceShared: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::OpenOrCreate: flags |= O_WRONLY | O_CREAT; break;
    }
    // A read is opened without blocking and of a plain file only: a pipe with
    // no writer would hold the open, a device (/dev/zero) never ends.
    if (mode == OpenMode::Read)
        flags |= O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return errno;
    if (mode == OpenMode::Read) {
        struct stat st {};
        const int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? ENODEV : 0;
        if (error || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            const int failure = error ? error : errno;
            ::close(fd);
            return failure;
        }
    }
    fd_ = fd;
    return 0;
}

int File::openReplacement(const std::string& path)
{
    std::string target = replacementTarget(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Fail now, as an in-place open would, when the target cannot be replaced.
    if (exists && S_ISDIR(st.st_mode))
        return EISDIR;
    removeStaleReplacements(target);
    // The folder is in the journal before the replacement exists: a process
    // killed at any moment after leaves nothing the next start does not sweep.
    noteReplacementFolder(target);
    int fd;
    std::string name;
    do {
        // A name left behind by an earlier process of the same number is skipped.
        name = temporaryNameFor(target);
        fd = ::open(name.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL, 0644);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0)
        return errno;
    // The replacement keeps the permissions of the file it replaces.
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    target_ = target;
    temporary_ = name;
    noteReplacement(name, true);
    return 0;
}

namespace {
constexpr uint64_t WriteOutStep = 16u << 20;

// Repeats a read or write until size bytes moved, the end was reached or it failed.
template <class Call, class Pointer>
int transfer(Call call, int fd, Pointer data, size_t size, size_t& done)
{
    done = 0;
    while (done < size) {
        ssize_t n = call(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return 0;
}
} // namespace

int File::read(void* buffer, size_t size, size_t& done)
{
    return transfer(::read, fd_, static_cast<char*>(buffer), size, done);
}

int File::setDirectWrites(size_t bytes)
{
    if (int e = flushStage(true))
        return e;
    const size_t capacity = std::max<size_t>((bytes + Stage::Page - 1) / Stage::Page, 2) * Stage::Page;
    auto stage = std::make_unique<Stage>();
    stage->block = static_cast<char*>(std::aligned_alloc(Stage::Page, capacity));
    if (!stage->block)
        return ENOMEM;
    stage->capacity = capacity;
    stage_ = std::move(stage);
    return 0;
}

int File::flushStage(bool all) const
{
    Stage* s = stage_.get();
    if (!s || s->failed || s->used == 0)
        return s ? s->failed : 0;
    auto setDirect = [&](bool on) {
        if (s->directOn == on)
            return true;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0)
            return false;
        s->directOn = on;
        return true;
    };
    const char* at = s->block + s->start();
    size_t left = s->used;
    size_t done = 0;
    // Up to the first page boundary, then whole pages directly, then the rest.
    const size_t head = s->start() ? std::min(left, Stage::Page - s->start()) : 0;
    const size_t middle = (left - head) / Stage::Page * Stage::Page;
    const size_t tail = all ? left - head - middle : 0;
    auto plain = [&](size_t n) {
        if (!n)
            return 0;
        setDirect(false);
        const int e = transfer(::write, fd_, at, n, done);
        wroteToCache(done);
        at += done;
        left -= done;
        return e ? e : done == n ? 0 : EIO;
    };
    int e = plain(head);
    if (!e && middle) {
        if (s->direct && setDirect(true)) {
            e = transfer(::write, fd_, at, middle, done);
            // A file system that refuses the first direct transfer takes the usual one.
            if (e == EINVAL && done == 0) {
                s->direct = false;
                e = plain(middle);
            } else {
                at += done;
                left -= done;
                if (!e && done != middle)
                    e = EIO;
            }
        } else {
            s->direct = false;
            e = plain(middle);
        }
    }
    if (!e)
        e = plain(tail);
    setDirect(false);
    if (e) {
        s->used = 0; // what could not be written is gone: the failure tells
        s->failed = e;
        return e;
    }
    // The rest (less than a page) moves to the start of the block, page-aligned.
    s->base += off_t(s->used - left);
    if (left)
        std::memmove(s->block + s->start(), at, left);
    s->used = left;
    return 0;
}

int File::write(const void* data, size_t size, size_t& done)
{
    if (Stage* s = stage_.get()) {
        done = 0;
        if (s->failed)
            return s->failed;
        if (s->used == 0) {
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            if (at < 0)
                return errno;
            s->base = at;
        }
        const char* from = static_cast<const char*>(data);
        while (done < size) {
            const size_t room = s->capacity - s->start() - s->used;
            const size_t n = std::min(room, size - done);
            std::memcpy(s->block + s->start() + s->used, from + done, n);
            s->used += n;
            done += n;
            if (n == room)
                if (int e = flushStage(false))
                    return e;
        }
        return 0;
    }
    const int result = transfer(::write, fd_, static_cast<const char*>(data), size, done);
    wroteToCache(done);
    return result;
}

void File::wroteToCache(size_t bytes) const
{
    // A replacement is flushed before it is committed: its pages start going
    // to disk every few megabytes while it is written, without waiting, so
    // the flush at the commit has only the last of them to wait for.
    if (!temporary_.empty()) {
        unflushed_ += bytes;
        if (unflushed_ >= WriteOutStep) {
            unflushed_ = 0;
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
            // What began going out a step ago is waited for: the pages still to
            // go out stay under two steps.
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            if (at > off_t(2 * WriteOutStep)) {
                Timeline::mark("write-out wait", at);
                ::sync_file_range(fd_, 0, at - off_t(2 * WriteOutStep), SYNC_FILE_RANGE_WAIT_BEFORE);
                Timeline::mark("write-out waited", at);
            }
        }
    }
}

int File::seek(int64_t offset)
{
    if (int e = flushStage(true))
        return e;
    if (::lseek(fd_, offset, SEEK_SET) < 0)
        return errno;
    return 0;
}

int File::size(uint64_t& out) const
{
    if (int e = flushStage(true))
        return e;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return errno;
    out = static_cast<uint64_t>(st.st_size);
    return 0;
}

int File::close()
{
    if (fd_ < 0)
        return 0;
    int result = flushStage(true);
    stage_.reset();
    if (!temporary_.empty() && result == 0) {
        if (::fsync(fd_) != 0)
            result = errno;
    }
    if (::close(fd_) != 0 && result == 0)
        result = errno;
    fd_ = -1;
    if (!temporary_.empty()) {
        if (result == 0) {
            // A large file replaced stays open across the rename, so its
            // blocks are freed when that descriptor closes, on a thread of its
            // own, not inside the rename. A small one frees quickly in place.
            constexpr off_t LargeReplaced = off_t{16} << 20;
            struct stat st {};
            const bool plain = ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                               st.st_size >= LargeReplaced;
            const int replaced = plain ? ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
            if (::rename(temporary_.c_str(), target_.c_str()) != 0)
                result = errno;
            else
                syncFolderOf(target_);
            if (replaced >= 0) {
                try {
                    startUnwaitedThread([replaced] { ::close(replaced); });
                } catch (const std::system_error&) {
                    ::close(replaced);
                }
            }
        }
        if (result != 0)
            ::unlink(temporary_.c_str());
        noteReplacement(temporary_, false);
        temporary_.clear();
        target_.clear();
    }
    return result;
}

void File::discard()
{
    stage_.reset();
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        noteReplacement(temporary_, false);
    }
    temporary_.clear();
    target_.clear();
}

void removeOpenReplacements()
{
    // For an end that cannot wait: a holder that does not let go within a
    // moment (it does not come back) is passed by.
    std::unique_lock lock(openReplacementsMutex, std::defer_lock);
    for (int tries = 0; !lock.try_lock(); ++tries) {
        if (tries >= 100)
            return;
        // wait rule: only on the road that ends the process, where no edit comes any more.
        ::usleep(1000);
    }
    for (const std::string& name : openReplacements())
        ::unlink(name.c_str());
    openReplacements().clear();
}

int keepReplacementJournal(const std::string& journal)
{
    int removed = 0;
    std::string kept;
    {
        int fd = -1;
        {
            LockHolders::Opening opening;
            fd = opening.keep(::open(journal.c_str(), O_CLOEXEC | O_RDWR | O_CREAT, 0644));
        }
        if (fd >= 0) {
            // wait rule: at the start, before any project; every process holds the journal's lock for one line or one sweep.
            ::flock(fd, LOCK_EX);
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(n));
            std::set<std::string> swept;
            for (size_t at = 0; at < text.size();) {
                const size_t end = std::min(text.find('\n', at), text.size());
                const std::string line = text.substr(at, end - at);
                at = end + 1;
                const size_t space = line.find(' ');
                if (space == 0 || space == std::string::npos || line.find_first_not_of("0123456789") != space)
                    continue;
                // A number no process has (one past what a pid holds, a
                // damaged line) is no line of a run: it is dropped.
                pid_t pid = 0;
                if (const auto [end, error] = std::from_chars(line.data(), line.data() + space, pid);
                    error != std::errc() || end != line.data() + space || pid <= 0)
                    continue;
                const std::string folder = line.substr(space + 1);
                // A process that runs (another of the program's, or this one
                // started anew under the same number) keeps its line.
                if (!processGone(pid) && pid != ::getpid())
                    kept += line + "\n";
                else if (swept.insert(folder).second)
                    removed += removeStaleReplacementsIn(folder, std::string());
            }
            if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && !kept.empty())
                [[maybe_unused]] const ssize_t written = ::write(fd, kept.data(), kept.size());
            LockHolders::close(fd);
        }
    }
    std::lock_guard lock(journalMutex);
    journalPath = journal;
    journalFolders().clear();
    return removed;
}

int readWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    File file;
    if (int e = file.open(path, OpenMode::Read))
        return e;
    uint64_t size = 0;
    if (int e = file.size(size))
        return e;
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    if (int e = file.read(out.data(), out.size(), done))
        return e;
    out.resize(done);
    return 0;
}

int probePlainFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? ENODEV : 0;
    ::close(fd);
    return error;
}

int readPlainFile(const std::string& path, uint64_t limit, std::string& out)
{
    out.clear();
    ReadLog::told(path);
    // Opened without blocking: a pipe with no writer would hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? ENODEV : 0;
    if (!error && uint64_t(st.st_size) > limit)
        error = EFBIG;
    if (!error) {
        // One byte past the limit tells a file that grew.
        const size_t want = size_t(std::min<uint64_t>(limit, uint64_t(st.st_size)) + 1);
        out.resize(want);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            done += size_t(n);
            if (done == out.size() && done <= limit)
                out.resize(std::min<uint64_t>(limit + 1, uint64_t(out.size()) * 2));
        }
        if (!error && done > limit)
            error = EFBIG;
        out.resize(error ? 0 : done);
    }
    ::close(fd);
    return error;
}

FileStamp fileStamp(const std::string& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

namespace {
std::mutex ownFileMutex;
int ownFile = -1;
} // namespace

void releaseOwnFile()
{
    std::lock_guard lock(ownFileMutex);
    LockHolders::close(ownFile);
    ownFile = -1;
}

namespace {

// Whether another process that is still running took a hold of the file
// (st's device and inode) in /proc/locks. A hold kept only by a child of a
// copy that has ended (forked by a system call, which runs no handler that
// closes the descriptor) names the ended copy, or 0 once its number is gone:
// no copy has the file open. Unreadable, or no line for the file: held.
bool heldByALiveTaker(const struct stat& st)
{
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return true;
    bool held = false, seen = false;
    char line[256];
    while (!held && std::fgets(line, sizeof line, locks)) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // "1: FLOCK  ADVISORY  READ 1234 fe:00:5678 0 EOF"; a waiter's line has "->" and is skipped.
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major, &minor,
                        &inode) != 7 ||
            std::strcmp(kind, "FLOCK") != 0 || inode != st.st_ino || major != ::major(st.st_dev) ||
            minor != ::minor(st.st_dev))
            continue;
        seen = true;
        if (pid < 0 || (pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)))
            held = true;
    }
    std::fclose(locks);
    return held || !seen;
}

} // namespace

bool holdOwnFile(const std::string& path)
{
    static std::once_flag forking;
    std::call_once(forking, [] {
        // The child's copy of the descriptor, which would keep the hold after
        // the program's end, is closed as it begins (LockHolders); forgotten here.
        ::pthread_atfork(nullptr, nullptr, [] { ownFile = -1; });
    });
    releaseOwnFile();
    int fd = -1;
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    }
    if (fd < 0)
        return false;
    // Alone, the whole file is had; beside another's shared hold it is not.
    bool others = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat st {};
    if (others && ::fstat(fd, &st) == 0)
        others = heldByALiveTaker(st);
    ::flock(fd, LOCK_SH | LOCK_NB);
    std::lock_guard lock(ownFileMutex);
    ownFile = fd;
    return others;
}

} // namespace Platform::Os
