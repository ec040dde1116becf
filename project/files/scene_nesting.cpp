#include "project/files/scene_nesting.h"

#include "effect/effect_base.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <algorithm>
#include <unordered_map>

namespace Edit {

namespace {

// One object of a scene and a scene it shows.
struct Shown {
    std::shared_ptr<Object> object;
    int scene;
};

// What each scene's objects show, an object's entries together.
std::unordered_map<int, std::vector<Shown>> shownScenes(const Project& project)
{
    std::unordered_map<int, std::vector<Shown>> shown;
    for (const auto& [id, scene] : project.scenes) {
        std::vector<Shown>& list = shown[id];
        scene->layers.forEach([&](int, const LayerObjectList& layer) {
            for (const std::shared_ptr<Object>& object : layer.objects)
                for (const auto& effect : object->effects)
                    for (const Effect::EffectItem* item : effect->items)
                        if (const int target = item->shownSceneId(); target != 0 && project.scenes.count(target))
                            list.push_back({object, target});
        });
    }
    return shown;
}

} // namespace

std::vector<std::pair<int, std::shared_ptr<Object>>> deepNesting(const Project& project)
{
    const std::unordered_map<int, std::vector<Shown>> shown = shownScenes(project);
    // The scenes that show each other in a ring (a scene that shows itself
    // through others) are one group: the render draws nothing of a scene
    // inside its own frame, and what a ring costs inside is the render's to
    // bound. The groups come out of the walk (Tarjan's, without recursion)
    // each after every group it shows, so that each group's depth, itself
    // the first level, is known from those of the groups it shows: which
    // objects a file loses does not depend on the order it lists them in.
    std::unordered_map<int, int> index, low, group;
    std::vector<int> stack;
    std::unordered_map<int, bool> stacked;
    std::vector<int> groupDepth;
    std::vector<std::pair<int, std::shared_ptr<Object>>> refused; // with its scene
    int counter = 0;
    struct Step {
        int scene;
        size_t next; // the next entry of the scene's list to look at
    };
    std::vector<Step> path;
    std::vector<int> sceneIds;
    for (const auto& entry : shown)
        sceneIds.push_back(entry.first);
    std::sort(sceneIds.begin(), sceneIds.end());
    auto enter = [&](int scene) {
        index[scene] = low[scene] = counter++;
        stack.push_back(scene);
        stacked[scene] = true;
        path.push_back({scene, 0});
    };
    for (int root : sceneIds) {
        if (index.count(root))
            continue;
        enter(root);
        while (!path.empty()) {
            Step& step = path.back();
            const int scene = step.scene;
            const std::vector<Shown>& list = shown.at(scene);
            if (step.next < list.size()) {
                const int target = list[step.next++].scene;
                if (!index.count(target))
                    enter(target);
                else if (stacked[target])
                    low[scene] = std::min(low[scene], index[target]);
                continue;
            }
            path.pop_back();
            if (!path.empty())
                low[path.back().scene] = std::min(low[path.back().scene], low[scene]);
            if (low[scene] != index[scene])
                continue;
            // A whole group: the objects whose deepest scene of another group
            // leaves no room for this one are refused.
            const int id = static_cast<int>(groupDepth.size());
            std::vector<int> members;
            for (int member = -1; member != scene;) {
                member = stack.back();
                stack.pop_back();
                stacked[member] = false;
                group[member] = id;
                members.push_back(member);
            }
            int inner = 0;
            for (int member : members) {
                const std::vector<Shown>& entries = shown.at(member);
                for (size_t i = 0; i < entries.size();) {
                    size_t end = i;
                    int deepest = 0;
                    for (; end < entries.size() && entries[end].object == entries[i].object; ++end)
                        if (const int other = group.at(entries[end].scene); other != id)
                            deepest = std::max(deepest, groupDepth[other]);
                    if (deepest >= SceneNestingLimit)
                        refused.emplace_back(member, entries[i].object);
                    else
                        inner = std::max(inner, deepest);
                    i = end;
                }
            }
            groupDepth.push_back(inner + 1);
        }
    }
    return refused;
}

bool nestsTooDeep(const Project& project)
{
    return !deepNesting(project).empty();
}

std::vector<std::shared_ptr<Object>> refuseDeepNesting(Project& project)
{
    std::vector<std::pair<int, std::shared_ptr<Object>>> refused = deepNesting(project);
    std::vector<std::shared_ptr<Object>> objects;
    objects.reserve(refused.size());
    for (auto& [id, object] : refused) {
        Scene& scene = *project.scenes.at(id);
        if (object->group) {
            object->group->members.erase(object.get());
            object->group.reset();
        }
        if (scene.focusObject == object)
            scene.focusObject.reset();
        scene.removeObject(*object);
        objects.push_back(std::move(object));
    }
    return objects;
}

} // namespace Edit
