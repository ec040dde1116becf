#pragma once
// What an object's picture is made from besides its own values, noted while
// it is made. A picture made only from what a key holds (the object's values
// and time, its place in the frame, the files it read as they were) may be
// kept and drawn again while none of that changes (Render::KeptResults).
// Every road that reads anything else (another object, the frame drawn so
// far, another scene's frame, sound, the frame's shared pictures, a clock or
// random numbers, what earlier script runs left behind) tells the record
// current on its thread, which can then no longer be kept.
//
// The files read are told by the readers themselves: every reader of the
// platform layer that opens a file by its path tells the record current on
// its thread (Platform::Os::ReadLog), so a new reader cannot leave one out.
// Only what answers from memory in a reader's place (a cache of what a file
// held, a picture made ahead of its object) tells file() by hand.
#include "platform/os/file.h"

#include <string>
#include <vector>

namespace System {

class ObjectReads final : private Platform::Os::ReadLog {
public:
    // A file the picture was read from, as it was then.
    struct File {
        std::wstring path;
        Platform::Os::FileStamp stamp;
    };

    ObjectReads() = default;
    ObjectReads(const ObjectReads&) = delete;
    ObjectReads& operator=(const ObjectReads&) = delete;

    // Makes the record current on this thread while it lives (null: none).
    class Scope {
    public:
        explicit Scope(ObjectReads* record);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ObjectReads* previous_;
        Platform::Os::ReadLog::Scope files_;
    };

    // The record current on this thread; null outside an object's drawing.
    static ObjectReads* current();
    // The current record, if any, read something a key cannot hold: what.
    static void outside(const char* what);
    // The current record, if any, read the file.
    static void file(const std::wstring& path);
    // Files a part of the picture made earlier was read from, as they were then.
    void addFiles(const std::vector<File>& files);
    // The state of the file now: any write, replacement or removal gives another.
    static Platform::Os::FileStamp stampOf(const std::wstring& path);

    bool keepable() const { return outside_ == nullptr; }
    // What was read first that a key cannot hold; null while nothing was.
    const char* outsideRead() const { return outside_; }
    const std::vector<File>& files() const { return files_; }
    // Whether every file read is as it was when read.
    bool filesUnchanged() const;

    // The object's picture may be made away from the project lock where a
    // road allows it (a script run): its key was taken before it began.
    bool keyTaken = false;
    // The effect whose work the current attempt made to its end away from
    // the project lock while an edit ran: what it made is kept for the next
    // attempt, though this one stops (null: none).
    const void* madeAway = nullptr;

private:
    void read(const std::string& path) override;
    void add(const std::wstring& path);

    const char* outside_ = nullptr;
    std::vector<File> files_;
};

} // namespace System
