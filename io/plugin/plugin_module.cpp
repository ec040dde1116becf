#include "io/plugin/plugin_module.h"

#include "core/event_command.h"
#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/os/module.h"
#include "platform/os/stop_request.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace Plugin {

namespace {
constexpr size_t TextMax = 65536; // characters of one module text

// Characters of a module text up to its end: one NUL, or two for a filter list.
size_t textLength(const char16_t* text, bool list)
{
    size_t n = 0;
    if (!list) {
        while (n < TextMax && text[n])
            ++n;
        return n;
    }
    // Up to the NUL of the last text, before the empty one.
    while (n < TextMax && !(text[n] == 0 && (n == 0 || text[n - 1] == 0)))
        ++n;
    return n;
}

std::wstring toWide(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        out.push_back(wchar_t(c));
    }
    return out;
}
} // namespace

// The calls in flight, newest first.
struct ModuleCallList {
    std::mutex mutex;
    ModuleCallWatch* first = nullptr;
    uint64_t lastId = 0;

    static ModuleCallList& get()
    {
        static ModuleCallList list;
        return list;
    }
    void add(ModuleCallWatch& watch)
    {
        std::lock_guard lock(mutex);
        watch.id_ = ++lastId;
        watch.next_ = first;
        if (first)
            first->previous_ = &watch;
        first = &watch;
    }
    void remove(ModuleCallWatch& watch)
    {
        std::lock_guard lock(mutex);
        if (watch.previous_)
            watch.previous_->next_ = watch.next_;
        else
            first = watch.next_;
        if (watch.next_)
            watch.next_->previous_ = watch.previous_;
    }
    // The call in flight longest among those that have been for ms and that which takes.
    template <class Which>
    bool oldest(HungModuleCall& found, int64_t ms, Which which)
    {
        const int64_t now = Platform::Os::steadyMilliseconds();
        std::lock_guard lock(mutex);
        const ModuleCallWatch* oldest = nullptr;
        for (const ModuleCallWatch* w = first; w; w = w->next_)
            if (now - w->start_ >= ms && (!oldest || w->start_ < oldest->start_) && which(w->thread_, w->plugin_))
                oldest = w;
        if (!oldest)
            return false;
        found.id = oldest->id_;
        found.call = oldest->call_ ? oldest->call_ : "";
        found.plugin = oldest->plugin_ ? oldest->plugin_ : L"";
        found.elapsedMs = now - oldest->start_;
        return true;
    }
};

ModuleCallWatch::ModuleCallWatch(const char* call, const wchar_t* plugin)
    : call_(call), plugin_(plugin), start_(Platform::Os::steadyMilliseconds()), id_(0)
{
    ModuleCallList::get().add(*this);
}

ModuleCallWatch::~ModuleCallWatch()
{
    ModuleCallList::get().remove(*this);
}

bool findHungModuleCall(HungModuleCall& found, int64_t ms)
{
    return ModuleCallList::get().oldest(found, ms < 0 ? System::WatchLimits::callTimeLimitMs() : ms, [](std::thread::id, const wchar_t*) {
        return true;
    });
}

bool findHungModuleCall(HungModuleCall& found, std::thread::id thread)
{
    return ModuleCallList::get().oldest(found, System::WatchLimits::callTimeLimitMs(),
                                        [thread](std::thread::id t, const wchar_t*) { return t == thread; });
}

bool findHungModuleCall(HungModuleCall& found, const std::wstring& plugin)
{
    return ModuleCallList::get().oldest(found, System::WatchLimits::callTimeLimitMs(),
                                        [&plugin](std::thread::id, const wchar_t* p) { return p && plugin == p; });
}

ModuleNotAnswering makeModuleNotAnswering(const char* place, const HungModuleCall& call)
{
    // Every wait behind the call gives up: the log names it once.
    static std::atomic<uint64_t> lastLogged{0};
    if (lastLogged.exchange(call.id, std::memory_order_relaxed) != call.id)
        System::Log::error(place, L"gave up waiting for %s() of the plug-in [%s], which has not returned for %lld ms",
                           System::narrowToWide(call.call).c_str(), call.plugin.c_str(), (long long)call.elapsedMs);
    return ModuleNotAnswering(std::string(call.call) + "() of a plug-in module does not answer.\n\n[Plugin]\n" +
                              System::wideToUtf8(call.plugin) + "\n\n[Place]\n" + place + "()");
}

void showModuleFault(const char* call, const wchar_t* plugin, const std::exception& report)
{
    static std::mutex mutex;
    static std::set<std::pair<std::wstring, std::string>> shown;
    {
        std::lock_guard lock(mutex);
        if (!shown.emplace(plugin ? plugin : L"", call ? call : "").second)
            return;
    }
    // From any thread: the box comes on the main thread.
    Event::postException(Event::EventCommandType::ShowException, report);
}

void* loadPluginModule(const std::wstring& path, const char* getterName, const char* place, void*& getter)
{
    System::Log::info(place, L"dlopen: %s", path.c_str());
    std::string error;
    void* module = Platform::Os::loadModule(System::toLocalPath(path), error);
    if (!module)
        throw System::makeException(place, "dlopen() failed.", error.c_str());
    getter = Platform::Os::findSymbol(module, getterName);
    if (!getter) {
        Platform::Os::freeModule(module);
        const std::string note = std::string(getterName) + " not found";
        throw System::makeException(place, "dlsym() failed.", note.c_str());
    }
    return module;
}

std::wstring copyModuleText(const char16_t* text, bool list, const char* place, const wchar_t* plugin)
{
    if (!text)
        return {};
    std::u16string copy;
    size_t n = 0;
    System::guardedCall("memcpy", place, [&] { n = textLength(text, list); }, plugin);
    copy.resize(n);
    System::guardedCall("memcpy", place, [&] { std::memcpy(copy.data(), text, n * sizeof(char16_t)); }, plugin);
    return toWide(copy);
}

std::u16string toModuleText(const std::wstring& text)
{
    std::u16string out;
    for (wchar_t w : text) {
        char32_t c = char32_t(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(c < 0x10000 ? char16_t(c) : u'\uFFFD');
        }
    }
    return out;
}

std::vector<std::wstring> findTrustedModules(ModuleTrustList* trustList, const wchar_t* extension)
{
    std::vector<std::wstring> trusted;
    if (!trustList)
        return trusted;
    const std::wstring folder = System::FileName::expand(L"%Plugin%");
    // Listed sorted by name; the pattern's extension matches in any case.
    for (const auto& file : System::FileName::findFiles(folder + L"/*." + extension, folder.c_str())) {
        const size_t slash = file.path.find_last_of(L"/\\");
        const std::wstring name = slash == std::wstring::npos ? file.path : file.path.substr(slash + 1);
        if (trustList->confirmTrustModule(name, nullptr))
            trusted.push_back(file.path);
    }
    return trusted;
}

} // namespace Plugin
