#include "core/file.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/narrow_text.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "platform/os/file.h"
#include "platform/os/file_mapping.h"
#include "platform/os/folder.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <vector>

namespace System {

File::File() : file_(std::make_unique<Platform::Os::File>()) {}

File::~File()
{
    text_ = nullptr;
    if (!file_->isOpen())
        return;
    if (std::uncaught_exceptions() > unwinding_) {
        buffer_.clear();
        file_->discard();
        return;
    }
    try {
        close();
    } catch (const std::exception&) {
        // already reported by the failure factory
    }
}

void File::openText(std::string& text)
{
    close();
    text_ = &text;
    buffer_.clear();
    bufferLimit_ = 0;
    sizeLimit_ = written_ = 0;
}

namespace {
thread_local int openFailure = 0;
thread_local int writeFailure = 0;

// Keeps errno as this thread's last write failure, for the exception's report that follows.
void noteWriteFailure(int error)
{
    writeFailure = error;
    errno = error;
}
} // namespace

int File::lastOpenFailure()
{
    return openFailure;
}

void File::resetOpenFailure()
{
    openFailure = 0;
}

int File::lastWriteFailure()
{
    return writeFailure;
}

void File::resetWriteFailure()
{
    writeFailure = 0;
}

namespace {
// The files read with losses not yet kept (local paths), and their lock.
Platform::Os::Mutex toKeepMutex{"the files read with losses to keep (System::File)"};
std::vector<std::string>& toKeep()
{
    static auto* paths = new std::vector<std::string>(); // never destroyed: a write at the end may ask
    return *paths;
}

// Keeps a copy of a file read with losses before it is first written over.
void keepIfReadWithLosses(const wchar_t* path)
{
    const std::string local = toLocalPath(path);
    {
        std::lock_guard lock(toKeepMutex);
        std::vector<std::string>& paths = toKeep();
        const auto found = std::find(paths.begin(), paths.end(), local);
        if (found == paths.end())
            return;
        paths.erase(found);
    }
    if (!File::exists(path))
        return;
    const std::wstring kept = File::keepCopy(path);
    if (kept.empty()) {
        File::keepBeforeReplacing(path); // asked again at the next write
        throw makeFormatException("System::File::open", "a file read with losses could not be kept.", L"%s", path);
    }
    Log::info("System::File::open", L"kept the file read with losses before writing over it : %s", kept.c_str());
}
} // namespace

void File::keepBeforeReplacing(const std::wstring& path)
{
    const std::string local = toLocalPath(path);
    std::lock_guard lock(toKeepMutex);
    if (std::find(toKeep().begin(), toKeep().end(), local) == toKeep().end())
        toKeep().push_back(local);
}

std::wstring File::keepCopy(const std::wstring& file)
{
    const size_t slash = file.find_last_of(L"/\\");
    const std::wstring folder = slash == std::wstring::npos ? L"" : file.substr(0, slash + 1);
    std::wstring stem = file.substr(folder.size());
    std::wstring extension = L"kept";
    if (const size_t dot = stem.rfind(L'.'); dot != std::wstring::npos && dot > 0) {
        extension = stem.substr(dot + 1);
        stem.resize(dot);
    }
    // The copy's name fits a folder entry (255 bytes): a long name gives its
    // last characters to the time stamp ("_YYYY-MM-DD_hh-mm-ss-mmm.").
    const size_t room = 255 - std::min<size_t>(255, 25 + toLocalPath(extension).size());
    while (!stem.empty() && toLocalPath(stem).size() > room)
        stem.pop_back();
    const std::wstring kept = FileName::makeTimeStampFileName(folder.c_str(), stem.c_str(), extension.c_str());
    std::string bytes;
    if (Platform::Os::readWholeFile(toLocalPath(file), bytes) != 0)
        return {};
    try {
        File out;
        out.open(kept.c_str(), ModeWrite);
        out.write(bytes.data(), static_cast<int>(bytes.size()));
        out.close();
    } catch (const std::exception&) {
        return {};
    }
    return kept;
}

void File::open(const wchar_t* path, int mode)
{
    close();
    sizeLimit_ = written_ = 0;
    if (mode == ModeWrite)
        keepIfReadWithLosses(path);
    Platform::Os::OpenMode m;
    switch (mode) {
    case ModeRead: m = Platform::Os::OpenMode::Read; break;
    case ModeWrite: m = Platform::Os::OpenMode::Replace; break;
    case ModeWriteShared: m = Platform::Os::OpenMode::ReplaceShared; break;
    default: m = Platform::Os::OpenMode::OpenOrCreate; break;
    }
    if (int e = file_->open(toLocalPath(path), m)) {
        openFailure = e;
        errno = e;
        if (mode != ModeRead)
            noteWriteFailure(e);
        // The log names the call, errno and path; the text the user reads stays the same.
        makeLastErrorException("open", "System::File::open", path);
        throw makeFormatException("System::File::open", "failed to open file.", L"%s", path);
    }
    path_ = path;
    unwinding_ = std::uncaught_exceptions();
    buffer_.clear();
    bufferLimit_ = 0;
}

void File::setWriteBuffer(size_t bytes)
{
    if (text_)
        return;
    flushBuffer();
    bufferLimit_ = bytes;
    buffer_.reserve(bytes);
}

void File::setDirectWrites(size_t bytes)
{
    flushBuffer();
    const int e = file_->setDirectWrites(bytes);
    // The block gathers small writes itself: a buffer on top would copy them twice.
    if (e == 0)
        bufferLimit_ = 0;
    if (e == ENOMEM) {
        Log::warn("System::File::setDirectWrites", L"no memory for a write block: %s is written the usual way",
                  path_.c_str());
    } else if (e) {
        // The writes gathered before could not be written.
        noteWriteFailure(e);
        throw makeLastErrorException("write", "System::File::write", path_.c_str());
    }
}

void File::readBlock(void* buffer, int size)
{
    size_t done = 0;
    if (int e = file_->read(buffer, size > 0 ? static_cast<size_t>(size) : 0, done)) {
        errno = e;
        throw makeLastErrorException("read", "System::File::readBlock", path_.c_str());
    }
    if (done != static_cast<size_t>(size > 0 ? size : 0))
        throw makeErrorCodeException("System::File::readBlock", ErrorReadFault);
}

void File::setSizeLimit(uint64_t bytes)
{
    sizeLimit_ = bytes;
}

void File::write(const void* data, int size)
{
    const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    if (sizeLimit_ && (written_ > sizeLimit_ || length > sizeLimit_ - written_)) {
        // A file that could not be written whole never replaces its target.
        if (!text_)
            discard();
        throw makeFormatException("System::File::write", "file is too large.", L"%s", text_ ? L"(text)" : path_.c_str());
    }
    written_ += length;
    if (text_) {
        text_->append(static_cast<const char*>(data), length);
        return;
    }
    // A block as large as the buffer goes to the system as it is, after what
    // the buffer holds: copying it into the buffer first saves no call.
    if (bufferLimit_ == 0 || length >= bufferLimit_) {
        flushBuffer();
        writeThrough(data, length);
        return;
    }
    buffer_.append(static_cast<const char*>(data), length);
    if (buffer_.size() >= bufferLimit_)
        flushBuffer();
}

void File::writeThrough(const void* data, size_t size) const
{
    size_t done = 0;
    if (int e = file_->write(data, size, done)) {
        noteWriteFailure(e);
        throw makeLastErrorException("write", "System::File::write", path_.c_str());
    }
    if (done != size) {
        writeFailure = ErrorWriteFault;
        throw makeErrorCodeException("System::File::write", ErrorWriteFault);
    }
}

void File::flushBuffer() const
{
    if (buffer_.empty())
        return;
    std::string pending;
    pending.swap(buffer_);
    writeThrough(pending.data(), pending.size());
    pending.clear();
    buffer_.swap(pending); // keeps the capacity
}

void File::seek(int64_t offset)
{
    flushBuffer();
    if (int e = file_->seek(offset)) {
        errno = e;
        throw makeLastErrorException("lseek", "System::File::seek", path_.c_str());
    }
}

uint64_t File::getSize() const
{
    flushBuffer();
    uint64_t size = 0;
    if (int e = file_->size(size)) {
        errno = e;
        throw makeLastErrorException("fstat", "System::File::getSize", path_.c_str());
    }
    return size;
}

bool File::map(Platform::Os::FileMapping& view, uint64_t offset, uint64_t length) const
{
    flushBuffer();
    return file_ && view.map(*file_, offset, length) == 0;
}

bool File::isOpen() const
{
    return text_ || file_->isOpen();
}

int File::descriptor() const
{
    return file_->descriptor();
}

void File::close()
{
    text_ = nullptr;
    if (!file_->isOpen())
        return;
    try {
        flushBuffer();
    } catch (...) {
        // A file that could not be written whole never replaces its target.
        buffer_.clear();
        file_->discard();
        throw;
    }
    if (int e = file_->close()) {
        noteWriteFailure(e);
        makeLastErrorException("close", "System::File::close", path_.c_str());
        throw makeFormatException("System::File::close", "failed to write file.", L"%s", path_.c_str());
    }
}

void File::discard()
{
    buffer_.clear();
    file_->discard();
}

void File::createDirectory(const wchar_t* path)
{
    if (int e = Platform::Os::createFolders(toLocalPath(path))) {
        errno = e;
        throw makeLastErrorException("mkdir", "System::File::createDirectory", path);
    }
}

bool File::exists(const wchar_t* path)
{
    return Platform::Os::pathExists(toLocalPath(path));
}

bool File::remove(const wchar_t* path)
{
    return Platform::Os::removeFile(toLocalPath(path)) == 0;
}

namespace {
// Large blocks kept a while after their buffers free them. Pictures and sound
// blocks come and go at the same few sizes, and a fresh block costs the
// system a page fault per 4 KB on first touch: a frame's worth each time.
class SpareBlocks {
public:
    static constexpr uint32_t MinBytes = 1u << 20;
    static constexpr size_t MaxBlocks = 8;
    static constexpr uint64_t MaxBytes = uint64_t(256) << 20;

    // Keeps a large block (the buffer is left empty); frees the oldest kept
    // ones beyond the bounds.
    void give(AlignedBuffer& buffer)
    {
        if (!buffer.data || buffer.capacity < MinBytes)
            return;
        std::vector<void*> dropped;
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back({buffer.data, buffer.capacity});
            bytes_ += buffer.capacity;
            while (blocks_.size() > MaxBlocks || bytes_ > MaxBytes) {
                dropped.push_back(blocks_.front().data);
                bytes_ -= blocks_.front().capacity;
                blocks_.erase(blocks_.begin());
            }
        }
        buffer.data = nullptr;
        buffer.capacity = buffer.size = 0;
        for (void* d : dropped)
            std::free(d);
    }

    // Hands an empty buffer the most recently kept block that holds size bytes
    // without wasting more than a quarter; otherwise leaves it empty.
    void take(AlignedBuffer& buffer, uint32_t size)
    {
        if (size < MinBytes)
            return;
        std::lock_guard lock(mutex_);
        for (size_t i = blocks_.size(); i-- > 0;) {
            const Block b = blocks_[i];
            if (b.capacity < size || b.capacity - size > size / 4)
                continue;
            blocks_.erase(blocks_.begin() + std::ptrdiff_t(i));
            bytes_ -= b.capacity;
            buffer.data = b.data;
            buffer.capacity = b.capacity;
            buffer.size = 0;
            return;
        }
    }

    uint64_t bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

    // Frees every kept block: nothing is about to ask for one.
    void freeAll()
    {
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(blocks_);
            bytes_ = 0;
        }
        for (const Block& b : dropped)
            std::free(b.data);
    }

private:
    struct Block {
        void* data;
        uint32_t capacity;
    };
    Platform::Os::Mutex mutex_{"a file's spare blocks (System::SpareBlocks)"};
    std::vector<Block> blocks_; // oldest first
    uint64_t bytes_ = 0;
};

SpareBlocks& spareBlocks()
{
    // Outlives every buffer, static ones included; the work that frees
    // pictures and sound ending, its blocks go too.
    static SpareBlocks* blocks = [] {
        auto* made = new SpareBlocks;
        MemoryPools::Pool spare;
        spare.name = "spare picture memory";
        spare.held = [made] { return int64_t(made->bytes()); };
        spare.shrink = [made](MemoryPools::Point) { made->freeAll(); };
        static const std::shared_ptr<void> pool = MemoryPools::add(std::move(spare));
        return made;
    }();
    return *blocks;
}
} // namespace

void AlignedBuffer::allocMemory(uint32_t newSize)
{
    if (newSize > capacity) {
        freeMemory();
        spareBlocks().take(*this, newSize);
    }
    if (newSize > capacity) {
        size_t bytes = (static_cast<size_t>(newSize) + 31) & ~size_t(31);
        data = std::aligned_alloc(32, bytes);
        if (!data)
            throw makeErrorCodeException("System::AlignedBuffer::allocMemory", ErrorOutOfMemory);
        capacity = newSize;
    }
    size = newSize;
}

void AlignedBuffer::freeMemory()
{
    spareBlocks().give(*this);
    std::free(data);
    data = nullptr;
    capacity = 0;
    size = 0;
}

void DataBuffer::allocMemory(uint32_t newSize)
{
    if (newSize > capacity) {
        freeMemory();
        data = std::malloc(newSize);
        if (!data)
            throw makeErrorCodeException("System::DataBuffer::allocMemory", ErrorOutOfMemory);
        capacity = newSize;
    }
    size = newSize;
}

void DataBuffer::freeMemory()
{
    std::free(data);
    data = nullptr;
    capacity = 0;
    size = 0;
}

} // namespace System
