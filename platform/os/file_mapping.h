#pragma once
// Read-only views of a file's bytes, mapped from the system's file cache
// without a copy. A file may shrink while it is mapped (another program
// rewrites it): reading a page the file no longer holds would end the process
// (SIGBUS). The fault handler of platform/os maps zero pages over the rest of
// such a view instead, so those bytes read as zeros, as a read at the file's
// new end would give. populate reports such pages without faulting.
#include <cstddef>
#include <cstdint>

namespace Platform::Os {

class File;

class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps bytes [offset, offset + length) of the open file for reading.
    // Returns errno (0 = success); EINVAL when length is 0 or the file does
    // not hold the whole range now. A view already mapped is let go first.
    int map(const File& file, uint64_t offset, uint64_t length);
    void unmap();

    bool isMapped() const { return data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }

    // Brings in the pages of bytes [from, from + bytes) of the view ahead of
    // their reads; false when the file no longer holds all of them (or the
    // system cannot tell), and nothing is faulted.
    bool populate(uint64_t from, uint64_t bytes) const;

private:
    void* base_ = nullptr; // page-aligned start of the mapping
    size_t baseLength_ = 0;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    int slot_ = -1; // in the table the fault handler reads
};

} // namespace Platform::Os
