#include "project/edit/ready_backup.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/rule_check.h"
#include "core/text.h"
#include "platform/os/project_hold.h"
#include "platform/os/ready_text.h"
#include "platform/os/rwlock.h"
#include "platform/os/waits.h"
#include "project/edit/edit_service.h"
#include "project/edit/edit_start.h"
#include "project/edit/undo_service.h"
#include "project/files/project_text.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace Edit {

namespace {
constexpr size_t CheckedTextMax = size_t(1) << 20;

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
    ~SharedHold()
    {
        if (held_)
            lock_.unlockShared();
    }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;
    // Handed on: whoever takes it lets it go.
    void handOn() { held_ = false; }

private:
    Platform::Os::ReaderWriterLock& lock_;
    bool held_ = true;
};

int64_t steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

ReadyBackup::ReadyBackup() : edit_(runningEditService()), checking_(System::RuleCheck::on())
{
    // Where the road puts the backup: where the program lists its backups.
    Platform::Os::setFatalBackupFolder(System::toLocalPath(System::FileName::expand(L"%Backup%")));
    edit_.editEnded = [this] { editEnded(); };
    if (checking_) {
        setEditStartCheck([this] { checkUnchanged("as an edit began"); });
        projectClosed_ = edit_.projectClosed.add([this] { checkedTooLarge_ = false; });
    }
    editEnded();
}

ReadyBackup::~ReadyBackup()
{
    checkUnchanged("as the program ended");
    edit_.editEnded = nullptr;
    setEditStartCheck(nullptr);
    putOff_.clear();
    worker_.stop();
    Platform::Os::dropReadyBackup();
}

bool ReadyBackup::unsaved() const
{
    // A gesture's changes are unsaved before its end commits them.
    const Undo::UndoService* undo = Undo::UndoService::Get();
    return undo && (undo->modified || (undo->recording && gestureChanged_));
}

bool ReadyBackup::current() const
{
    if (!unsaved())
        return !Platform::Os::holdsReadyBackup();
    return asked_ != None && !putOff_.isSet() && kept_.load(std::memory_order_acquire) == asked_;
}

void ReadyBackup::editEnded()
{
    if (checking_ && !checkedTooLarge_) {
        // No edit since the last one ended (a save): nothing may have changed.
        if (edit_.projectLock.exclusiveEnds() == lastEditEnds_)
            checkUnchanged("as a save ended");
        lastEditText_ = checkedText();
        // The check makes the text on the main thread twice an edit: the
        // large projects of test runs do without it, from the edit that
        // found the text past the bound until the project closes (making it
        // at every edit's end held their window as the program never is).
        checkedTooLarge_ = lastEditText_.size() > CheckedTextMax;
        lastEditEnds_ = checkedTooLarge_ ? None : edit_.projectLock.exclusiveEnds();
        if (checkedTooLarge_)
            lastEditText_.clear();
    }
    const Undo::UndoService* undo = Undo::UndoService::Get();
    const bool gesture = undo && undo->recording;
    const bool gestureBegun = gesture && !gestureChanged_;
    gestureChanged_ = gesture;
    if (!unsaved()) {
        // Saved, or nothing changed since the project was opened: nothing to
        // keep, once a text still being made is done.
        putOff_.clear();
        if (asked_ != None || Platform::Os::holdsReadyBackup()) {
            asked_ = None;
            worker_.cancel(TaskKey);
            const uint64_t number = Platform::Os::expectReadyBackup();
            worker_.request(TaskKey, [this, number] {
                Platform::Os::dropReadyBackup(number);
                kept_.store(None, std::memory_order_release);
            });
        }
        return;
    }
    if (gesture && !gestureBegun) {
        // Inside a gesture one text every GestureTextMs: the change waits for
        // the next one (the road knows its text is behind meanwhile).
        const auto since = std::chrono::steady_clock::now() - askedAt_;
        const auto interval = std::chrono::milliseconds(GestureTextMs);
        if (since < interval) {
            if (!putOff_.isSet()) {
                Platform::Os::expectReadyBackup(true);
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(interval - since).count();
                putOff_.set(unsigned(std::max<long long>(wait, 1)), [this] {
                    putOff_.clear();
                    ask();
                });
            }
            return;
        }
    }
    putOff_.clear();
    ask();
}

void ReadyBackup::ask()
{
    const uint64_t changes = edit_.projectLock.exclusiveEnds();
    if (changes == asked_)
        return;
    asked_ = changes;
    askedAt_ = std::chrono::steady_clock::now();
    // The views are the main thread's: read here, written there.
    auto views = std::make_shared<std::unordered_map<int, SceneView>>();
    for (const auto& [id, scene] : edit_.project.scenes)
        views->emplace(id, scene->view());
    // The project's own file: a backup the backups' folder cannot take goes
    // beside it, and the next start opens the work kept as that project.
    std::string file;
    if (!edit_.project.path.empty())
        file = System::toLocalPath(System::FileName::expand(edit_.project.path.c_str()));
    auto hold = std::make_shared<SharedHold>(edit_.projectLock);
    const uint64_t number = Platform::Os::expectReadyBackup();
    lastNumber_.store(number, std::memory_order_release);
    int64_t notBehind = 0;
    behindSince_.compare_exchange_strong(notBehind, steadyNow());
    worker_.request(TaskKey, [this, views, hold, changes, number, file = std::move(file)]() mutable {
        std::string text;
        bool made = false;
        try {
            hold->handOn();
            made = makeText(
                edit_.project,
                [&views](int id) {
                    const auto it = views->find(id);
                    return it == views->end() ? nullptr : &it->second;
                },
                edit_.projectLock,
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(behindSince_.load())),
                [this, number] { return lastNumber_.load(std::memory_order_acquire) != number; }, text);
        } catch (const std::exception& e) {
            // The text kept before stays, and the road says it is older.
            Platform::Os::readyBackupFailed(number);
            System::Log::error("Edit::ReadyBackup::editEnded", "%s", e.what());
            return;
        }
        // Given way to an edit whose end asked a newer text: that one keeps it.
        if (!made)
            return;
        // Kept without the lock: the next edit does not wait for the copy and the file.
        if (Platform::Os::keepReadyBackup(text, number, file)) {
            // Up to date unless a newer text has been asked meanwhile.
            if (lastNumber_.load(std::memory_order_acquire) == number)
                behindSince_.store(0);
            kept_.store(changes, std::memory_order_release);
        } else {
            Platform::Os::readyBackupFailed(number);
        }
    });
}

bool ReadyBackup::makeText(const Project& project, const std::function<const SceneView*(int sceneId)>& viewOf,
                           Platform::Os::ReaderWriterLock& lock, std::chrono::steady_clock::time_point behindSince,
                           const std::function<bool()>& newer, std::string& text)
{
    struct Held {
        Platform::Os::ReaderWriterLock& lock;
        bool held = true;
        ~Held()
        {
            if (held)
                lock.unlockShared();
        }
    } hold{lock};
    const auto giveWayMax = std::chrono::milliseconds(GiveWayMaxMs);
    auto giveWay = [&] { return lock.writerWaiting() && std::chrono::steady_clock::now() - behindSince < giveWayMax; };
    for (;;) {
        // Behind the edit that waited (the lock prefers writers), and never
        // behind the hold the main thread took for a newer text: that text's
        // making waits for this one to end.
        while (!hold.held) {
            if (newer())
                return false;
            if (lock.tryLockShared())
                hold.held = true;
            else {
                Platform::Os::sleepFor("the edit ahead of the kept text (Edit::makeReadyText)", 1);
            }
        }
        text.clear();
        const bool made = saveProjectText(project, text, viewOf, giveWay);
        hold.held = false;
        lock.unlockShared();
        if (made)
            return true;
    }
}

std::string ReadyBackup::checkedText() const
{
    // The scenes' order is the project's (a change marks it modified); the
    // cursor, the scroll and the zoom are not.
    std::unordered_map<int, SceneView> views;
    for (const auto& [id, scene] : edit_.project.scenes)
        views[id].displayOrder = scene->displayOrder;
    std::string text;
    edit_.project.saveProjectText(text, [&views](int id) {
        const auto it = views.find(id);
        return it == views.end() ? nullptr : &it->second;
    });
    // Which object has the focus is the selection, not an edit: its line is
    // left out of what is compared.
    static constexpr std::string_view Focus = "\nfocus=1\r\n";
    for (size_t at = text.find(Focus); at != std::string::npos; at = text.find(Focus, at))
        text.erase(at + 1, Focus.size() - 1);
    return text;
}

void ReadyBackup::checkUnchanged(const char* when)
{
    if (!checking_ || lastEditEnds_ == None)
        return;
    const std::string now = checkedText();
    if (now == lastEditText_)
        return;
    // The first line that differs, under its section.
    size_t at = 0;
    while (at < now.size() && at < lastEditText_.size() && now[at] == lastEditText_[at])
        ++at;
    const size_t lineStart = now.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    auto lineAt = [from](const std::string& text) {
        const std::string line = text.substr(from, std::min<size_t>(text.find('\r', from) - from, 200));
        return line.size() < 200 ? line : line + "...";
    };
    const size_t section = now.rfind("\n[", from == 0 ? 0 : from - 1);
    const std::string sectionName =
        section == std::string::npos ? "" : now.substr(section + 1, now.find(']', section) - section);
    System::RuleCheck::broken("Edit::ReadyBackup",
                              std::string("the project changed outside an edit (found ") + when + "): " + sectionName +
                                  " \"" + lineAt(lastEditText_) + "\" became \"" + lineAt(now) + "\"");
    // Told once.
    lastEditText_ = now;
}

} // namespace Edit
