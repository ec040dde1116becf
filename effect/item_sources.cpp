/*
 * Routes name lookups through replaceable function objects; while a SceneNamesRead is alive on a
 * thread, its table takes the place of findScene there.
 */
#include "effect/item_sources.h"

#include "media/yuv_format.h"

namespace Effect::ItemSources {

std::function<std::wstring(int id)> sceneName;
std::function<int(const std::wstring& name)> findScene;
std::function<std::wstring(int index)> colorSpaceName;
std::function<int(const std::wstring& name)> findColorSpace;

namespace {
thread_local const SceneNamesRead* namesRead = nullptr;
} // namespace

SceneNamesRead::SceneNamesRead(std::unordered_map<std::wstring, int> names)
    : names_(std::move(names)), outer_(namesRead)
{
    namesRead = this;
}

SceneNamesRead::~SceneNamesRead()
{
    // Puts the enclosing table back, so nested readers must be destroyed in reverse order, on the
    // thread that built them.
    namesRead = outer_;
}

int sceneOfName(const std::wstring& name)
{
    if (namesRead) {
        // The active table's answer is final: a name it lacks gives -1 without asking findScene.
        const auto found = namesRead->names_.find(name);
        return found == namesRead->names_.end() ? -1 : found->second;
    }
    return findScene ? findScene(name) : -1;
}

void installColorSpaces()
{
    // The tables are read at each call: they are built when the graphics device starts.
    colorSpaceName = [](int index) {
        const auto& table = Media::YUVformat::rgbToYuvTable();
        return index >= 0 && static_cast<size_t>(index) < table.size() ? table[index].name : std::wstring();
    };
    findColorSpace = [](const std::wstring& name) { return Media::YUVformat::findColorSpace(name); };
}

} // namespace Effect::ItemSources
