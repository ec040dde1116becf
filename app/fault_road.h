#pragma once
// What the three files of the fault policy share: fault_policy.cpp (the
// table, the backup and the end, the look at module calls, the handlers
// installed), hung_waits.cpp (the main thread's waits that may not end by
// themselves, and their box) and end_road.cpp (the signals that end the
// process, the shut-down's limit and the policy's own threads).

#include "io/plugin/module_call_watch.h"
#include "platform/os/stop_request.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace App::FaultPolicy::Road {

// Set on the main thread when a termination signal was taken.
extern std::atomic<bool> closingNow;
// From the start of the shut-down: every script run stops.
extern std::optional<Platform::Os::StopRequest> ending;
// The backup, once, from any thread; nothing made from the services once they go.
extern std::atomic<bool> backupKept;
extern std::atomic<bool> servicesGone;

// A line of an end that may not wait for the logger.
void endLine(const std::string& text);
// The exception backup, once (always: without unsaved changes too).
void keepBackup(bool always);
// Ends the process now, its line taken no lock.
[[noreturn]] void end(const char* why);
// Whether the program ends on a signal: taken, or noted by a handler.
bool signalled();
void logHungCall(const Plugin::HungModuleCall& call);
std::wstring message(const wchar_t* japanese);
// A module call that does not come back, for a box.
std::wstring describe(const Plugin::HungModuleCall& call);
// The box that offers to keep the project in a backup and quit (main thread).
void offerBackupAndQuit(const std::wstring& what, const char* why);

// hung_waits.cpp: the hooks of an edit's wait for the project lock and of a
// thread's wait for a worker.
void whileEditWaits(int64_t waitedMs);
void whileWorkerWaits(const char* worker, int64_t waitedMs);

// end_road.cpp
void onLibraryExit(const char* function, const char* library, int status);
void startHandlerLook();
void startShutDownLimit();
// The signal watch emptied, a cut export's timer killed, the person back.
void endSignalWatch();
// The shut-down's limit and the handler look stopped.
void stopPolicyThreads();

} // namespace App::FaultPolicy::Road
