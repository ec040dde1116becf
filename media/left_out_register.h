#pragma once
// What a frame goes without, as the roads of pictures and of sound both keep
// it: each stretch counted and the last one kept (an export reads the count
// and fails naming the file), and the user told once per file (logged, and the
// owner's listeners run on the main thread).
#include "core/event_service.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/ui/main_thread.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>

namespace Media::LeftOutRegister {

// Counts a stretch left out into the owner's last one (count, path, why).
template <class Last>
void count(Last& left, const std::wstring& path, const std::string& why)
{
    ++left.count;
    left.path = path;
    left.why = why;
}

// The files told since the list was last forgotten. Used under its owner's lock.
class Told {
public:
    // Whether the file is to be told: not when it was told before. At ToldMax
    // files the list is forgotten whole, so that it stays bounded and a file
    // told long ago is told again.
    bool first(const std::wstring& path)
    {
        constexpr size_t ToldMax = 4096;
        if (told_.size() >= ToldMax)
            told_.clear();
        return told_.insert(path).second;
    }

private:
    std::unordered_set<std::wstring> told_;
};

// Logs that a frame goes without `what` ("the picture", "the sound") of the
// file told, and runs the listeners with it on the main thread. Without the
// owner's lock.
template <class Notice>
void tell(const char* place, const wchar_t* what, Event::ListenerList<const Notice&>& (*listeners)(), Notice notice)
{
    System::Log::warn(place, L"a frame goes without %s : %s [%s]", what, System::utf8ToWide(notice.why).c_str(),
                      notice.path.c_str());
    Platform::Ui::postToMainThread([listeners, notice = std::move(notice)] { listeners()(notice); });
}

} // namespace Media::LeftOutRegister
