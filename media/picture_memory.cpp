/*
 * Keeps the memory of living pictures within a budget and records the pictures that frames go
 * without. A reservation is tried, tried again after the memory pools are reclaimed, and otherwise
 * refused with an exception. The returned hold counts the picture until its last owner lets go.
 * All the bookkeeping sits in one state under one mutex, while reclaiming, logging and posting to
 * listeners happen outside it.
 */
#include "media/picture_memory.h"

#include "core/load_deferral.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/text.h"
#include "media/direct3d_service.h"
#include "media/left_out_register.h"
#include "platform/gpu/gpu.h"
#include "platform/os/process.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

namespace Media::PictureMemory {

namespace {

constexpr const char* Place = "Media::PictureMemory::reserve";

struct State {
    Platform::Os::Mutex mutex{"the budget of pictures in use (Media::PictureMemory)"};
    int64_t budget = 0; // 0: from the machine's memory
    // The pictures alive, by their pixels.
    std::multiset<int64_t> pictures;
    // Must stay the sum of the set above; both change together under the mutex.
    int64_t pixelSum = 0;
    // The files refused since they were last drawn: each told once.
    std::unordered_set<std::wstring> refused;
    // The files told not drawn.
    Media::LeftOutRegister::Told toldNotDrawn;
    LeftOut left;
};

State& state()
{
    static State s;
    return s;
}

// Per thread, so barring reclaims on one thread leaves the others free to run them.
thread_local bool reclaimBarred = false;

int64_t machineBudget()
{
    // Half the installed memory, in bytes: 16 GiB is 16777216 KiB and gives 8 GiB.
    const uint64_t kib = Platform::Os::installedMemoryKiB();
    // Without a figure, a machine of 8 GB.
    return kib ? int64_t(kib / 2) * 1024 : int64_t(4) << 30;
}

// With the mutex held.
int64_t budgetHeld(const State& s)
{
    return s.budget > 0 ? s.budget : machineBudget();
}

// With the mutex held: what the pictures alive hold, with one of `more` pixels
// beside them when it is not 0.
int64_t bytesHeld(const State& s, int64_t more = 0)
{
    // The set is ordered, so its last entry is the largest.
    const int64_t largest = std::max(s.pictures.empty() ? 0 : *s.pictures.rbegin(), more);
    return bytesOf(s.pixelSum + more, largest, s.pictures.size() + (more ? 1 : 0));
}

// Gives its pixels back when the picture goes.
class Reservation {
public:
    explicit Reservation(int64_t pixels) : pixels_(pixels) {}
    ~Reservation()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // Erasing through the iterator removes one entry; erasing by value would drop every
        // picture of the same size.
        s.pictures.erase(s.pictures.find(pixels_));
        s.pixelSum -= pixels_;
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

private:
    int64_t pixels_;
};

// Reserves when the picture fits; the file is no longer refused then.
std::shared_ptr<const void> tryReserve(const std::wstring& path, int64_t pixels)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Checked and entered under one lock, so two threads cannot both take the last room. An exact
    // fit is accepted.
    if (bytesHeld(s, pixels) > budgetHeld(s))
        return nullptr;
    s.pictures.insert(pixels);
    s.pixelSum += pixels;
    s.refused.erase(path);
    return std::make_shared<Reservation>(pixels);
}

void runReclaims()
{
    // Call without the mutex: a hold released meanwhile locks it in its destructor.
    System::MemoryPools::reclaim();
}

int64_t megabytes(int64_t bytes)
{
    return (bytes + (int64_t(1) << 19)) >> 20;
}

} // namespace

void setBudget(int64_t bytes)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.budget = std::max<int64_t>(bytes, 0);
    s.refused.clear(); // told again against the new budget
}

int64_t budget()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return budgetHeld(s);
}

int64_t inUse()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return bytesHeld(s);
}

int64_t bytesOf(int64_t pixelSum, int64_t largest, size_t count)
{
    const Direct3DService* d3d = Direct3DService::Get();
    const bool deviceInMemory = d3d && d3d->device && d3d->device->facts().software;
    // On a software device up to two copies, each as large as the largest picture at 8 bytes a
    // pixel, count too. One picture of 12,000,000 pixels then takes 48 + 96 = 144 million bytes.
    const int64_t deviceCopies = deviceInMemory ? int64_t(std::min<size_t>(count, 2)) : 0;
    return pixelSum * 4 + largest * 8 * deviceCopies;
}

std::shared_ptr<const void> reserve(const std::wstring& path, uint32_t width, uint32_t height)
{
    // Widened before multiplying, so large sizes do not overflow 32 bits. At least 1, because
    // bytesHeld takes 0 as no extra picture.
    const int64_t pixels = std::max<int64_t>(int64_t(width) * height, 1);
    if (std::shared_ptr<const void> hold = tryReserve(path, pixels))
        return hold;
    if (!reclaimBarred) {
        runReclaims();
        if (std::shared_ptr<const void> hold = tryReserve(path, pixels))
            return hold;
    }
    Refusal refusal{path, 0, 0, 0};
    bool told;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        refusal.inUse = bytesHeld(s);
        // A difference, so it includes any growth of the device copies and not just the picture's
        // own 4 bytes a pixel.
        refusal.bytes = bytesHeld(s, pixels) - refusal.inUse;
        refusal.budget = budgetHeld(s);
        told = !s.refused.insert(path).second;
    }
    const std::string text = "the pictures in use hold " + std::to_string(megabytes(refusal.inUse)) +
                             " MB of their budget of " + std::to_string(megabytes(refusal.budget)) + " MB, this one (" +
                             std::to_string(width) + " x " + std::to_string(height) + ") would take " +
                             std::to_string(megabytes(refusal.bytes)) + " MB more";
    if (!told) {
        System::Log::warn(Place, L"picture not drawn, %s: %s", System::utf8ToWide(text).c_str(), path.c_str());
        Platform::Ui::postToMainThread([refusal] { refusals()(refusal); });
    }
    // Thrown on every refusal, even when the user was already told about the file.
    throw Refused("picture not drawn, " + text + ".");
}

WithoutReclaim::WithoutReclaim(bool on) : previous_(reclaimBarred)
{
    // A nested guard can add the bar but not lift an outer one. Guards must end in reverse order
    // on the thread that made them.
    reclaimBarred = previous_ || on;
}

WithoutReclaim::~WithoutReclaim()
{
    reclaimBarred = previous_;
}

void leftOut(const std::wstring& path, const std::string& why, Cause cause, bool tell)
{
    if (System::LoadDeferral* attempt = System::LoadDeferral::current())
        attempt->leftOut();
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        Media::LeftOutRegister::count(s.left, path, why);
        s.left.cause = cause;
        // Budget refusals are already told by reserve. The register is asked last, so a file is
        // not marked as told when nothing is said.
        if (!tell || cause == Cause::Budget || !s.toldNotDrawn.first(path))
            return;
    }
    Media::LeftOutRegister::tell("Media::PictureMemory::leftOut", L"the picture", &notDrawn, NotDrawn{path, why});
}

LeftOut lastLeftOut()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.left;
}

Event::ListenerList<const NotDrawn&>& notDrawn()
{
    static Event::ListenerList<const NotDrawn&> list;
    return list;
}

Event::ListenerList<const Refusal&>& refusals()
{
    static Event::ListenerList<const Refusal&> list;
    return list;
}

} // namespace Media::PictureMemory
