#pragma once
// Byte-exact file access on POSIX descriptors. Errors are errno values (0 = success).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Os {

// The files read on a thread while a log is current there. Every reader of
// this layer that opens a file by its path to read it (File::open to read,
// readWholeFile, readPlainFile, the picture decoder's file readers, a font's
// face taken to draw with) tells the log the path first, so that a reader
// written later tells it too; a file missing then is told as well (its coming
// back is a change).
class ReadLog {
public:
    // Makes the log current on this thread while it lives (null: none).
    class Scope {
    public:
        explicit Scope(ReadLog* log);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReadLog* previous_;
    };

    // Told to the log current on this thread, if any.
    static void told(const std::string& path);

protected:
    ~ReadLog() = default;
    // A file (its path as the reader was given it) is about to be read.
    virtual void read(const std::string& path) = 0;
};

enum class OpenMode {
    Read,          // read, the file must exist and be a plain file (opened without waiting; else ENODEV)
    Replace,       // write a new file; it replaces the target only on commit (through a
                   // symbolic link, keeping the target's permissions). The copies that
                   // killed processes left beside the target are removed first.
    ReplaceShared, // write, created anew or truncated in place (others may read)
    OpenOrCreate,  // write, open an existing file or create a new one
};

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Closes (committing) a file that is still open, then opens path.
    int open(const std::string& path, OpenMode mode);
    bool isOpen() const { return fd_ >= 0; }
    // The open file's descriptor, -1 when none; for writes that may not take
    // a lock (a signal handler's).
    int descriptor() const { return fd_; }

    // Transfers up to size bytes; done receives the count actually moved.
    int read(void* buffer, size_t size, size_t& done);
    int write(const void* data, size_t size, size_t& done);
    int seek(int64_t offset);
    int size(uint64_t& out) const;
    // Writes from now on gather in a block of about `bytes` and go to the disk
    // past the system's page cache (no copy of each byte into it) in whole
    // aligned pages where the file system takes that; the rest of the bytes
    // take the usual road. A failed transfer then shows at the write that
    // fills the block, or at seek, size or close. Returns ENOMEM when the block
    // cannot be made (writes then stay as they were), or the failure of
    // writing out a block set before.
    int setDirectWrites(size_t bytes);

    // Closes the file. A Replace file is flushed to disk and renamed over its
    // target here, so readers never see a half-written file. Its write-out
    // runs while it is written, so the flush waits only for the last bytes;
    // the file it replaced is let go on a thread of its own (freeing a large
    // file's blocks takes a while).
    int close();
    // Closes without committing: a Replace file's temporary copy is removed and
    // the target is left as it was.
    void discard();

private:
    friend class FileMapping;
    struct Stage;
    int openReplacement(const std::string& path);
    // Writes what the stage holds: all of it, or only up to its last whole
    // page (the rest stays staged).
    int flushStage(bool all) const;
    // Starts the write-out of a replacement's pages every few megabytes.
    void wroteToCache(size_t bytes) const;

    int fd_ = -1;
    std::string target_;    // final name of a Replace file
    std::string temporary_; // name written while a Replace file is open
    mutable uint64_t unflushed_ = 0; // bytes of a Replace file written since its last write-out began
    std::unique_ptr<Stage> stage_; // the gathered writes of setDirectWrites
};

// Removes the replacement copies of the Replace files this process has open
// (their targets stay as they were), for a process that ends at once without
// closing them.
void removeOpenReplacements();

// A process ended at once (killed) leaves its replacement copies, which may
// be large (an export's). The folders replacements are written in are noted
// in the journal (a file of the program's data folder) from now on; and the
// replacement copies left by processes that are gone in the folders it names
// are removed now, once, as the program starts. Returns how many.
int keepReplacementJournal(const std::string& journal);

// Reads a whole file into bytes. Returns errno (0 = success).
int readWholeFile(const std::string& path, std::string& out);
// Reads a whole file of at most limit bytes without waiting for anyone: a
// path that names no plain file (a pipe, a device, a folder) gives ENODEV
// and is not read, a file of more bytes (also one that grows past the
// limit while it is read) gives EFBIG. Returns errno (0 = success).
int readPlainFile(const std::string& path, uint64_t limit, std::string& out);
// Whether the path opens for reading as a plain file, without waiting for
// anyone (a pipe with no writer would hold an open): 0, else errno (ENODEV
// for a pipe, a device or a folder).
int probePlainFile(const std::string& path);

// The state a file is in now: whether it exists, which file the name names,
// its size and times. Any write, rename, replacement or permission change
// gives another stamp.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0; // nanoseconds
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const std::string& path);

// The file this process has open as its own (one at a time), held where the
// other processes that do the same see it: taking it says whether another
// holds it too. The hold goes with the process, at release, or at another
// take; a child forked without an exec does not keep it, and a hold left
// only to a child of a copy that has ended (forked by a system call) is not
// another's. A file replaced under the same name is taken again to be held.
bool holdOwnFile(const std::string& path);
void releaseOwnFile();

} // namespace Platform::Os
