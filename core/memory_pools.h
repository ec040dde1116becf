#pragma once
// The caches and pools that keep memory for later work, in one register.
// Each tells what it holds and, when the work it kept memory for has ended
// (a project closed, a playback stopped, an export ended), shrinks to what
// it may keep at rest. The work under way at that moment ends first: it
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
    // Lets go of what it may not keep at rest after the point (thread-safe,
    // never waits for other work).
    std::function<void(Point)> shrink;
    // Told when the work that ends at the point begins (a playback, an
    // export), so that it knows what that work took; may be empty.
    std::function<void(Point)> begin;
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

// Waits for the work under way (every settle, the last registered first),
// shrinks every pool for the point and gives the heap's free pages back.
// Runs on the calling thread, which must hold nothing the work under way
// waits for (the project lock).
void shrink(Point point);

} // namespace System::MemoryPools
