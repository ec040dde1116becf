#pragma once
// Exact file transfers, whole-file text reads, folders and aligned memory.
#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Os {
class File;
class FileMapping;
}

namespace System {

class File {
public:
    enum Mode {
        ModeRead = 0,        // read; the file must exist
        ModeWrite = 1,       // write a replacement: the target changes only when the file is closed
        ModeWriteShared = 2, // write, created anew or truncated, readable by others (log file)
        ModeOpenWrite = 3,   // write, open an existing file or create a new one
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void open(const wchar_t* path, int mode);
    // The errno of this thread's last open that failed (0: none since the
    // reset): readers that swallow their failures leave the cause here.
    static int lastOpenFailure();
    static void resetOpenFailure();
    // The errno of this thread's last failure to write a file (its open for
    // writing, a write, its close and replacement; 0: none since the reset):
    // a save tells the user why it failed.
    static int lastWriteFailure();
    static void resetWriteFailure();
    // Writes append to text until close, instead of going to a file (a
    // file's text made in memory). Reads, seeks and mappings are not for it.
    void openText(std::string& text);
    // Gathers the writes that follow into blocks of that many bytes (0: every
    // write goes out at once). A failed write then shows at the write that
    // fills a block, or at close.
    void setWriteBuffer(size_t bytes);
    // Large writes: what is written from now on goes to the disk in blocks of
    // about that many bytes, past the system's page cache where the file
    // system allows (it saves the system's copy of every byte). A failed write
    // then shows at the write that fills a block, or at seek or close. It
    // takes the place of setWriteBuffer's buffer; where no block can be had,
    // writes stay as they were (that buffer included).
    void setDirectWrites(size_t bytes);
    // Refuses a write that would take what was written since the open past
    // that many bytes (0: no bound): it throws "file is too large." naming
    // the file, and a ModeWrite file is discarded, keeping its old target.
    // Set after the open, for a file of a bounded kind.
    void setSizeLimit(uint64_t bytes);
    void readBlock(void* buffer, int size);
    void write(const void* data, int size);
    void seek(int64_t offset);
    uint64_t getSize() const;
    bool isOpen() const;
    // The system's descriptor of the open file (-1 when none), for the fatal
    // fault road (Platform::Os::setFatalLogDescriptor), which writes without locks.
    int descriptor() const;
    // Maps bytes [offset, offset + length) of the open file into view for
    // reading; false when it cannot be (callers then read instead).
    bool map(Platform::Os::FileMapping& view, uint64_t offset, uint64_t length) const;
    // Closes the file; a ModeWrite file replaces its target here. A file left open
    // while an exception unwinds is discarded instead, keeping the old target.
    void close();
    // Closes without writing what is left: a ModeWrite file does not replace
    // its target, which stays as it was (or absent).
    void discard();

    // Creates the folder and its missing parents; an existing folder is success.
    static void createDirectory(const wchar_t* path);
    // Whether a file or folder exists at the path.
    static bool exists(const wchar_t* path);
    // Removes a file; false when there was none or it could not be removed.
    static bool remove(const wchar_t* path);
    // Copies a file beside itself as "<name>_<time stamp>.<extension>"; the
    // copy's path, or empty when it could not be made.
    static std::wstring keepCopy(const std::wstring& path);
    // Marks a file (path expanded) read with losses: what a reader could not
    // take in, which a write of what it took would drop. The next ModeWrite
    // open of it keeps a copy first (keepCopy), or fails when it cannot.
    static void keepBeforeReplacing(const std::wstring& path);

private:
    void writeThrough(const void* data, size_t size) const;
    void flushBuffer() const;

    std::unique_ptr<Platform::Os::File> file_;
    std::wstring path_;
    int unwinding_ = 0;
    mutable std::string buffer_; // writes not yet handed to the system
    size_t bufferLimit_ = 0;
    std::string* text_ = nullptr; // the text written to, openText
    uint64_t sizeLimit_ = 0;      // setSizeLimit
    uint64_t written_ = 0;        // bytes written since the open
};

// A memory block aligned to 32 bytes that never shrinks. Blocks of a
// megabyte or more are kept a while after they are freed and handed to the
// next buffer of about their size.
struct AlignedBuffer {
    void* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;

    AlignedBuffer() = default;
    ~AlignedBuffer() { freeMemory(); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    void allocMemory(uint32_t size);
    void freeMemory();
};

// A growable block of plain heap memory (chunk bytes, codec formats and
// buffers). Growing does not keep the old contents.
struct DataBuffer {
    uint32_t size = 0;
    uint32_t capacity = 0;
    void* data = nullptr;

    DataBuffer() = default;
    ~DataBuffer() { freeMemory(); }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    void allocMemory(uint32_t size);
    void freeMemory();
    uint8_t* bytes() { return static_cast<uint8_t*>(data); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(data); }
};

} // namespace System
