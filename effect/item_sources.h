#pragma once
// What some parameter items look up in other parts of the program: the
// project's scenes and the YUV colour spaces. The owner of each installs its
// functions when it starts; until then the items see an empty set. (Figures
// and masks are chosen from the lists EffectItemFigureSelect::getFigureList
// and EffectItemMaskSelect::getMaskList, filled by their owners in the same way.)
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Effect::ItemSources {

// The name of a scene by id; empty for a scene that does not exist.
extern std::function<std::wstring(int id)> sceneName;
// The id of the first scene with that name; -1 for none.
extern std::function<int(const std::wstring& name)> findScene;
// The id of the scene with that name for an item being read: the scenes of
// the file being read on this thread when its reader named them
// (SceneNamesRead), else findScene's.
int sceneOfName(const std::wstring& name);
// While a file's objects are read on this thread, the scenes it declared by
// name (the first of each name in display order): each item of the file
// finds its scene in one step, among the file's own scenes.
class SceneNamesRead {
public:
    explicit SceneNamesRead(std::unordered_map<std::wstring, int> names);
    ~SceneNamesRead();
    SceneNamesRead(const SceneNamesRead&) = delete;
    SceneNamesRead& operator=(const SceneNamesRead&) = delete;

private:
    std::unordered_map<std::wstring, int> names_;
    const SceneNamesRead* outer_;
    friend int sceneOfName(const std::wstring& name);
};
// The name of YUV colour space n (counted from 0); empty beyond the list.
extern std::function<std::wstring(int index)> colorSpaceName;
// 1 + the index of a colour space by name; 0 for an empty or unknown name.
extern std::function<int(const std::wstring& name)> findColorSpace;

// Installs the colour-space lookups over the media layer's YUV colour tables
// (the names of its RGB-to-YUV table, as the frame output chooses them).
void installColorSpaces();

} // namespace Effect::ItemSources
