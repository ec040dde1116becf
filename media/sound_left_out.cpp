#include "media/sound_left_out.h"

#include "media/left_out_register.h"
#include "platform/os/waits.h"

namespace Media::SoundLeftOut {

namespace {
struct State {
    Platform::Os::Mutex mutex{"the sound left out of frames (Media::SoundLeftOut)"};
    LeftOut left;
    Media::LeftOutRegister::Told told;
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
        Media::LeftOutRegister::count(s.left, path, why);
        if (!s.told.first(path))
            return;
    }
    Media::LeftOutRegister::tell("Media::SoundLeftOut::leftOut", L"the sound", &notRead, NotRead{path, why});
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
