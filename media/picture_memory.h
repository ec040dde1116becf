#pragma once
// The memory of the still pictures in use at once, under a budget. A picture
// reserves its bytes before it is decoded and gives them back when it goes;
// one that would take the pictures in use past the budget, once the caches
// let go of the pictures only they hold, is refused: not drawn, told once per
// file in the log and to the window, and the program goes on (without a bound
// the largest pictures took 7 GB and more together, and a machine without room
// ends the program).
//
// What the budget expects of a loader: it reserves (ImageService does, in its
// loads) with no lock held that a cache's reclaim takes (the image cache's
// own mutex, the project lock); a refusal (Refused) is a want of memory, not a
// fault of the file's data: it is not remembered, and the picture is asked for
// again at a later frame, when room may have come.
#include "core/event_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Media::PictureMemory {

// The reservation of a picture that the budget refused.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The budget in bytes; 0 (or less) takes it from the machine's memory: half
// of what is installed.
void setBudget(int64_t bytes);
int64_t budget();
// What the pictures alive hold, in bytes (below).
int64_t inUse();

// What pictures in use hold: each its copy in memory (4 bytes a pixel), and,
// where the device's pictures lie in memory too, the device's copies of them
// in the working format (8 bytes a pixel), made one after another as they are
// drawn: at most two at once, of the largest picture at most (measured:
// two pictures of 16384 x 16384 took 5.8 GB together, three 7.3 GB).
int64_t bytesOf(int64_t pixelSum, int64_t largest, size_t count);

// Reserves the memory of the picture of the file, of width x height pixels,
// beside those in use; the reservation lasts as long as the returned hold.
// When it does not fit, the pools' reclaims run (System::MemoryPools::
// reclaim, on this thread, without locks held; not within WithoutReclaim)
// and it is tried once more; then it is refused: a WARN line and the
// refusal listeners the first time for the file (again after it was once
// drawn, or the budget changed), and Refused is thrown.
std::shared_ptr<const void> reserve(const std::wstring& path, uint32_t width, uint32_t height);

// Within its scope on this thread (when on), a reservation that does not fit
// is refused without the reclaims running: a load made ahead of the frame
// that draws it, which might otherwise take the place of a picture that
// frame draws too, not yet asked for again.
class WithoutReclaim {
public:
    explicit WithoutReclaim(bool on);
    ~WithoutReclaim();
    WithoutReclaim(const WithoutReclaim&) = delete;
    WithoutReclaim& operator=(const WithoutReclaim&) = delete;

private:
    bool previous_;
};

// Why a frame goes without a picture it needs.
enum class Cause {
    Budget,   // the budget refused it even once the caches had let go of what only they held
    NotDrawn, // anything else: a missing file, damaged data, a format the reader does not take
};

// The one road by which every road of a picture to a frame reports a picture
// the frame is drawn without (why: the failure's text): the attempt drawing
// on this thread is marked (what it draws is not whole, and is made again),
// and the count an export reads grows (it writes no frame without its
// pictures). When tell is set and the cause is not the budget (whose refusal
// reserve() tells), the user is told once for the file (notDrawn(), on the
// main thread): a road whose reader tells of the file itself clears it.
void leftOut(const std::wstring& path, const std::string& why, Cause cause = Cause::Budget, bool tell = false);
struct LeftOut {
    uint64_t count = 0; // pictures left out since the program began
    std::wstring path;  // the last one
    std::string why;
    Cause cause = Cause::Budget;
};
LeftOut lastLeftOut();

struct NotDrawn {
    std::wstring path;
    std::string why;
};
// Run on the main thread for each picture told not drawn.
Event::ListenerList<const NotDrawn&>& notDrawn();

struct Refusal {
    std::wstring path;
    int64_t bytes = 0, inUse = 0, budget = 0;
};
// Run on the main thread for each refusal told.
Event::ListenerList<const Refusal&>& refusals();

} // namespace Media::PictureMemory
