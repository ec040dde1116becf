#include "project/edit/ready_backup.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/stop_request.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"

#include <exception>
#include <string>

namespace Edit {

namespace {
EditService& runningEditService()
{
    EditService* edit = EditService::Get();
    if (!edit)
        throw System::makeException("Edit::ReadyBackup::ReadyBackup", "edit service not running.", nullptr);
    return *edit;
}
} // namespace

ReadyBackup::ReadyBackup() : edit_(runningEditService())
{
    // Where the road puts the backup: where the program lists its backups.
    Platform::Os::setFatalBackupFolder(System::toLocalPath(System::FileName::expand(L"%Backup%")));
    timer_.set(LookMs, [this] { look(); });
}

ReadyBackup::~ReadyBackup()
{
    timer_.clear();
    worker_.stop();
    Platform::Os::dropReadyBackup();
}

bool ReadyBackup::current() const
{
    const Undo::UndoService* undo = Undo::UndoService::Get();
    if (!undo || !undo->modified)
        return !Platform::Os::holdsReadyBackup();
    return kept_.load(std::memory_order_acquire) == edit_.projectLock.exclusiveEnds();
}

void ReadyBackup::look()
{
    const Undo::UndoService* undo = Undo::UndoService::Get();
    if (!undo || !undo->modified) {
        // Saved, or nothing changed since the project was opened: nothing to keep.
        if (askedAt_ != 0 || Platform::Os::holdsReadyBackup()) {
            askedAt_ = 0;
            worker_.cancel(TaskKey);
            worker_.request(TaskKey, [this] {
                Platform::Os::dropReadyBackup();
                kept_.store(None, std::memory_order_release);
            });
        }
        return;
    }
    const uint64_t changes = edit_.projectLock.exclusiveEnds();
    const int64_t now = Platform::Os::steadyMilliseconds();
    if (kept_.load(std::memory_order_acquire) == changes || making_.load(std::memory_order_acquire) ||
        (askedAt_ != 0 && now - askedAt_ < IntervalMs))
        return;
    askedAt_ = now;
    // The views are the main thread's: read here, written there.
    Views views;
    for (const auto& [id, scene] : edit_.project.scenes)
        views.emplace(id, scene->view());
    making_.store(true, std::memory_order_release);
    worker_.request(TaskKey, [this, views = std::move(views), changes] {
        keep(views, changes);
        making_.store(false, std::memory_order_release);
    });
}

void ReadyBackup::keep(const Views& views, uint64_t changes)
{
    try {
        std::string text;
        uint64_t seen = 0;
        {
            ReadSection read(edit_);
            seen = edit_.projectLock.exclusiveEnds();
            edit_.project.saveProjectText(text, [&views](int id) {
                const auto it = views.find(id);
                return it == views.end() ? nullptr : &it->second;
            });
        }
        // A change between the look and the lock is in the text, but the
        // views are older: the next look asks again.
        if (Platform::Os::keepReadyBackup(text))
            kept_.store(seen == changes ? changes : None, std::memory_order_release);
    } catch (const std::exception& e) {
        // The text kept before stays; the next change tries again.
        System::Log::error("Edit::ReadyBackup::keep", "%s", e.what());
    }
}

} // namespace Edit
