/*
 * Does the work behind the templates of plugin_module.h: loadPluginTable gets its module and
 * getter here, copyModuleTexts its texts, and callModule hands a contained fault to
 * showModuleFault. Text owned by a module is read only inside System::guardedRead, and converted
 * from a private copy afterwards. Failures to load or read leave as exceptions. The one state kept
 * between calls is the set of faults already shown.
 */
#include "io/plugin/plugin_module.h"

#include "core/event_command.h"
#include "core/failure.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/text.h"
#include "platform/os/module.h"
#include "platform/os/waits.h"

#include <cstring>
#include <set>

namespace Plugin {

namespace {
constexpr size_t TextMax = 65536; // characters of one module text

// Characters of a module text up to its end: one NUL, or two for a filter list.
size_t textLength(const char16_t* text, bool list)
{
    size_t n = 0;
    if (!list) {
        // The bound ends the scan of a text without a terminator, which is then cut at TextMax
        // characters.
        while (n < TextMax && text[n])
            ++n;
        return n;
    }
    // Up to the NUL of the last text, before the empty one.
    while (n < TextMax && !(text[n] == 0 && (n == 0 || text[n - 1] == 0)))
        ++n;
    // For "A\0*.a\0\0" this is 6: both texts with the NUL after each, but not the final NUL. An
    // empty list gives 0.
    return n;
}

// Joins surrogate pairs into one wide character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
// U+1F600. A half without its partner becomes U+FFFD.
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

void showModuleFault(const char* call, const wchar_t* plugin, const std::exception& report)
{
    static Platform::Os::Mutex mutex{"the module faults already shown (Plugin::showModuleFault)"};
    static std::set<std::pair<std::wstring, std::string>> shown;
    {
        std::lock_guard lock(mutex);
        // Looks up and records in one step, so two threads with the same fault cannot both go on.
        // The lock is released before the event is posted.
        if (!shown.emplace(plugin ? plugin : L"", call ? call : "").second)
            return;
    }
    // From any thread: the box comes on the main thread.
    Event::postException(Event::EventCommandType::ShowException, report);
}

void* loadPluginModule(const std::wstring& path, const char* getterName, const char* place, void*& getter)
{
    // Logged before the load, because a module's initialisers run inside dlopen() and may not
    // return.
    System::Log::info(place, L"dlopen: %s", path.c_str());
    std::string error;
    void* module = Platform::Os::loadModule(System::toLocalPath(path), error, Platform::Os::ModuleRole::Plugin);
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

void throwNoPluginTable(const char* getterName, const char* place)
{
    const std::string text = std::string(getterName) + "() returned no table.";
    throw System::makeException(place, text.c_str(), nullptr);
}

std::wstring copyModuleText(const char16_t* text, bool list, const char* place, const wchar_t* plugin)
{
    if (!text)
        return {};
    std::u16string copy;
    size_t n = 0;
    // Measured and copied in two guarded reads, with the allocation between them left outside the
    // guard.
    System::guardedRead("memcpy", place, [&] { n = textLength(text, list); }, plugin);
    copy.resize(n);
    System::guardedRead("memcpy", place, [&] { std::memcpy(copy.data(), text, n * sizeof(char16_t)); }, plugin);
    return toWide(copy);
}

std::u16string toModuleText(const std::wstring& text)
{
    std::u16string out;
    for (wchar_t w : text) {
        char32_t c = char32_t(w);
        // The reverse of toWide: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D
        // and lower ten bits 0x200 give DE00.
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
        // The trust list is asked by bare file name, while the result keeps the full path.
        const size_t slash = file.path.find_last_of(L"/\\");
        const std::wstring name = slash == std::wstring::npos ? file.path : file.path.substr(slash + 1);
        if (trustList->confirmTrustModule(name, nullptr))
            trusted.push_back(file.path);
    }
    return trusted;
}

} // namespace Plugin
