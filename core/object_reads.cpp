/*
 * Keeps a per-thread pointer to the record being filled, so code deep inside a drawing can note a
 * read without being handed the record. A Scope swaps the pointer and restores the former one, so
 * scopes nest and must end in reverse order on their own thread.
 */
#include "core/object_reads.h"

#include "core/text.h"
#include "platform/os/file.h"

#include <algorithm>

namespace System {

namespace {
thread_local ObjectReads* currentRecord = nullptr;
} // namespace

ObjectReads::Scope::Scope(ObjectReads* record) : previous_(currentRecord), files_(record)
{
    currentRecord = record;
}

ObjectReads::Scope::~Scope()
{
    currentRecord = previous_;
}

ObjectReads* ObjectReads::current()
{
    return currentRecord;
}

void ObjectReads::outside(const char* what)
{
    // The first reason wins. Only the pointer is kept, so the text must outlive the record.
    if (currentRecord && !currentRecord->outside_)
        currentRecord->outside_ = what;
}

void ObjectReads::file(const std::wstring& path)
{
    if (currentRecord)
        currentRecord->add(path);
}

void ObjectReads::read(const std::string& path)
{
    add(utf8ToWide(path));
}

void ObjectReads::add(const std::wstring& path)
{
    if (path.empty())
        return;
    // The stamp of the first read stands, so a change between two reads still shows later.
    if (std::any_of(files_.begin(), files_.end(), [&](const File& f) { return f.path == path; }))
        return;
    files_.push_back({path, stampOf(path)});
}

void ObjectReads::addFiles(const std::vector<File>& files)
{
    // Earlier stamps are taken over, not renewed.
    for (const File& f : files)
        if (std::none_of(files_.begin(), files_.end(), [&](const File& mine) { return mine.path == f.path; }))
            files_.push_back(f);
}

Platform::Os::FileStamp ObjectReads::stampOf(const std::wstring& path)
{
    return Platform::Os::fileStamp(wideToUtf8(path));
}

bool ObjectReads::filesUnchanged() const
{
    return std::all_of(files_.begin(), files_.end(), [](const File& f) { return stampOf(f.path) == f.stamp; });
}

} // namespace System
