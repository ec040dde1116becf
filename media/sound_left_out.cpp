#include "media/sound_left_out.h"

#include "core/log.h"
#include "core/text.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"

#include <unordered_set>

namespace Media::SoundLeftOut {

namespace {
struct State {
    Platform::Os::Mutex mutex{"the sound left out of frames (Media::SoundLeftOut)"};
    LeftOut left;
    std::unordered_set<std::wstring> told;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

void leftOut(const std::wstring& path, const std::string& why)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        ++s.left.count;
        s.left.path = path;
        s.left.why = why;
        constexpr size_t ToldMax = 4096;
        if (s.told.size() >= ToldMax)
            s.told.clear();
        if (!s.told.insert(path).second)
            return;
    }
    System::Log::warn("Media::SoundLeftOut::leftOut", L"a frame goes without the sound : %s [%s]",
                      System::utf8ToWide(why).c_str(), path.c_str());
    Platform::Ui::postToMainThread([told = NotRead{path, why}] { notRead()(told); });
}

LeftOut lastLeftOut()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.left;
}

Event::ListenerList<const NotRead&>& notRead()
{
    static Event::ListenerList<const NotRead&> list;
    return list;
}

} // namespace Media::SoundLeftOut
