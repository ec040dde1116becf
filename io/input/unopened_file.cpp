#include "io/input/unopened_file.h"

#include "core/text.h"
#include "platform/os/file.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"

#include <cerrno>
#include <unordered_set>

namespace Plugin::UnopenedFile {

namespace {
// Files told at most (then forgotten all at once).
constexpr size_t ToldMax = 4096;

struct Told {
    Platform::Os::Mutex mutex{"the files already told unopened (Plugin::unopenedFile)"};
    std::unordered_set<std::wstring> paths;
};

Told& told()
{
    static Told t;
    return t;
}
} // namespace

const wchar_t* refusalOf(const std::wstring& path, int cause)
{
    const std::string local = System::toLocalPath(path);
    if (!Platform::Os::fileStamp(local).exists)
        return Missing;
    // Tried without waiting: a pipe named in a project held its open. What
    // opens but is no plain file (a pipe, a folder) is left to its reader.
    if (!cause) {
        cause = Platform::Os::probePlainFile(local);
        if (cause == ENODEV)
            cause = 0;
    }
    if (!cause)
        return nullptr;
    const wchar_t* words = System::ErrorWords::of(cause, System::ErrorWords::Doing::Reading);
    return words ? words : NotOpened;
}

bool note(const std::wstring& path, const wchar_t* why, bool tell)
{
    {
        Told& t = told();
        std::lock_guard lock(t.mutex);
        if (t.paths.size() >= ToldMax)
            t.paths.clear();
        if (!t.paths.insert(path).second)
            return false;
    }
    if (tell)
        Platform::Ui::postToMainThread([unopened = Unopened{path, why}] { listeners()(unopened); });
    return true;
}

bool told(const std::wstring& path)
{
    Told& t = told();
    std::lock_guard lock(t.mutex);
    return t.paths.count(path) > 0;
}

void opened(const std::wstring& path)
{
    Told& t = told();
    std::lock_guard lock(t.mutex);
    t.paths.erase(path);
}

Event::ListenerList<const Unopened&>& listeners()
{
    static Event::ListenerList<const Unopened&> list;
    return list;
}

void openedCut(const std::wstring& path, bool cut)
{
    static Told cutTold;
    {
        std::lock_guard lock(cutTold.mutex);
        if (!cut) {
            cutTold.paths.erase(path);
            return;
        }
        if (cutTold.paths.size() >= ToldMax)
            cutTold.paths.clear();
        if (!cutTold.paths.insert(path).second)
            return;
    }
    Platform::Ui::postToMainThread([path] { cutShortListeners()(path); });
}

Event::ListenerList<const std::wstring&>& cutShortListeners()
{
    static Event::ListenerList<const std::wstring&> list;
    return list;
}

} // namespace Plugin::UnopenedFile
