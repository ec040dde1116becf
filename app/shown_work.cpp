#include "app/shown_work.h"

#include "platform/os/fatal_fault.h"
#include "platform/ui/road_call.h"
#include "render/frame_run.h"
#include "ui/window/gesture_pace.h"

namespace App::ShownWork {

namespace {
// How long the road waits for the main thread to land what it shows: a main
// thread that hangs, or waits for what the faulting thread holds, lands
// nothing, and the road keeps what it has.
constexpr int LandWaitMs = 1500;

// On the road (a signal handler): the frame the thread draws lets the project
// go, so that the edits it paced can land; then, on the road's own thread,
// the main thread lands the edits kept for the frame (each asks for its text
// as it ends), as if that frame had ended.
void landFromRoad(bool first)
{
    Render::FrameRun::giveUpOnRoad();
    if (first)
        Platform::Ui::callFromRoad(LandWaitMs);
}
} // namespace

void install()
{
    if (Platform::Ui::setRoadCall([] { Window::GesturePace::frameDone(); }))
        Platform::Os::setShownWorkRoad(landFromRoad);
}

void uninstall()
{
    Platform::Os::setShownWorkRoad(nullptr);
    Platform::Ui::setRoadCall(nullptr);
}

} // namespace App::ShownWork
