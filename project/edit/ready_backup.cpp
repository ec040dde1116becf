#include "project/edit/ready_backup.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/os/ready_text.h"
#include "platform/os/rwlock.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/scene.h"

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

namespace Edit {

namespace {
EditService& runningEditService()
{
    EditService* edit = EditService::Get();
    if (!edit)
        throw System::makeException("Edit::ReadyBackup::ReadyBackup", "edit service not running.", nullptr);
    return *edit;
}

// The project lock held shared from the main thread's hand to the end of
// the text's making, on whichever thread that ends.
class SharedHold {
public:
    explicit SharedHold(Platform::Os::ReaderWriterLock& lock) : lock_(lock)
    {
        // Only the main thread writes, and it hands the hold over: taken at once.
        if (!lock_.tryLockShared())
            lock_.lockShared();
    }
    ~SharedHold() { lock_.unlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    Platform::Os::ReaderWriterLock& lock_;
};

bool unsaved()
{
    const Undo::UndoService* undo = Undo::UndoService::Get();
    return undo && undo->modified;
}
} // namespace

ReadyBackup::ReadyBackup() : edit_(runningEditService())
{
    // Where the road puts the backup: where the program lists its backups.
    Platform::Os::setFatalBackupFolder(System::toLocalPath(System::FileName::expand(L"%Backup%")));
    edit_.editEnded = [this] { editEnded(); };
    editEnded();
}

ReadyBackup::~ReadyBackup()
{
    edit_.editEnded = nullptr;
    worker_.stop();
    Platform::Os::dropReadyBackup();
}

bool ReadyBackup::current() const
{
    if (!unsaved())
        return !Platform::Os::holdsReadyBackup();
    return asked_ != None && kept_.load(std::memory_order_acquire) == asked_;
}

void ReadyBackup::editEnded()
{
    if (!unsaved()) {
        // Saved, or nothing changed since the project was opened: nothing to
        // keep, once a text still being made is done.
        if (asked_ != None || Platform::Os::holdsReadyBackup()) {
            asked_ = None;
            worker_.cancel(TaskKey);
            worker_.request(TaskKey, [this] {
                Platform::Os::dropReadyBackup();
                kept_.store(None, std::memory_order_release);
            });
        }
        return;
    }
    // A gesture goes on: the text of its end is made then.
    if (const Undo::UndoService* undo = Undo::UndoService::Get(); undo && undo->recording)
        return;
    const uint64_t changes = edit_.projectLock.exclusiveEnds();
    if (changes == asked_)
        return;
    asked_ = changes;
    // The views are the main thread's: read here, written there.
    auto views = std::make_shared<std::unordered_map<int, SceneView>>();
    for (const auto& [id, scene] : edit_.project.scenes)
        views->emplace(id, scene->view());
    auto hold = std::make_shared<SharedHold>(edit_.projectLock);
    Platform::Os::expectReadyBackup();
    worker_.request(TaskKey, [this, views, hold, changes]() mutable {
        try {
            std::string text;
            edit_.project.saveProjectText(text, [&views](int id) {
                const auto it = views->find(id);
                return it == views->end() ? nullptr : &it->second;
            });
            // Handed over before the next edit can end and ask for the next text.
            if (Platform::Os::keepReadyBackup(text))
                kept_.store(changes, std::memory_order_release);
            else
                Platform::Os::expectReadyBackup(false);
            hold.reset();
        } catch (const std::exception& e) {
            // The text kept before stays, and the road says it is older.
            hold.reset();
            Platform::Os::expectReadyBackup(false);
            System::Log::error("Edit::ReadyBackup::editEnded", "%s", e.what());
        }
    });
}

} // namespace Edit
