#pragma once
// What the screen shows, kept by a fault's road: a gesture's edit that waits
// for the frame being drawn (Window::GesturePace) is landed by the main
// thread when another thread faults, before the road keeps the project's
// text, so that the backup holds what the person saw.
namespace App::ShownWork {

// Once the edit service and the main loop exist: the road's hook and the main thread's wake.
void install();
void uninstall();

} // namespace App::ShownWork
