#pragma once
// The caches and pools that keep memory for later work, in one register.
// Each tells what it holds, lets go of what only it holds when memory runs
// short (reclaim), and, when the work it kept memory for has ended
// (a project closed, a playback stopped, an export ended), shrinks to what
// it may keep at rest. What the shrink gives back is what that work took:
// each pool marks where the work ended as it ends (end), and what later
// work takes or uses again (a new project's first frame, the next
// playback, an export) is not given back however late the shrink runs; nor
// is anything in use. A shrink that comes after the next work began still
// gives back what the ended work took (WorkSpans keeps each work's span). The work under way at the end first ends: it
// hands its memory back to the pools as it goes (a frame's pictures to the
// device's pool), so the register waits for it (the settles) before the
// pools shrink. After the pools, the C library's heap gives its free pages
// back to the system. The accounting of the process's memory (the tests,
// the benchmark) reads the register.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace System::MemoryPools {

// Where the work a pool kept memory for has ended.
enum class Point { ProjectClosed, PlaybackStopped, ExportEnded };
const char* pointName(Point point);

struct Pool {
    const char* name = ""; // for a person: "image cache"
    // Bytes it holds now (thread-safe); empty when it cannot tell.
    std::function<int64_t()> held;
    // Lets go of what it may not keep at rest after the point, of what the
    // work took up to its end (thread-safe, never waits for other work).
    std::function<void(Point)> shrink;
    // Told when the work that ends at the point begins (a playback, an
    // export), so that it knows what that work took; may be empty.
    std::function<void(Point)> begin;
    // Told when that work ends (a project's too), before the shrink, so that
    // what is taken or used after it stays; may be empty.
    std::function<void(Point)> end;
    // Lets go of what only it holds when memory runs short (the pictures in
    // use past their budget, Media::PictureMemory::reserve), on the thread
    // that ran short, which holds no lock the pool takes; may be empty.
    std::function<void()> reclaim;
};

// Registers the pool until the returned value goes; the removal waits for a
// call of the pool's functions under way, and none comes after it.
[[nodiscard]] std::shared_ptr<void> add(Pool pool);

// Registers a wait for the work under way that hands memory back to the
// pools when it ends (the render workers' tasks queued so far). It runs on
// the release's thread, which holds nothing of the project's.
[[nodiscard]] std::shared_ptr<void> addSettle(std::function<void()> wait);

struct Holding {
    std::string name;
    int64_t bytes = 0;
};
// What each pool holds now, in the order they were registered.
std::vector<Holding> holdings();

// The work that ends at the point begins: each pool is told (on the
// calling thread; never waits).
void begin(Point point);
// The work that ended at the point has ended: each pool is told (on the
// calling thread, at once; never waits). The shrink for the point that
// follows gives back only what was taken up to here.
void end(Point point);

// Every pool lets go of what only it holds (its reclaim), in the order they
// were registered, on the calling thread.
void reclaim();

// Waits for the work under way (every settle, the last registered first),
// shrinks every pool for the point and gives the heap's free pages back.
// Runs on the calling thread, which must hold nothing the work under way
// waits for (the project lock).
void shrink(Point point);

} // namespace System::MemoryPools
