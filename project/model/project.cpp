/*
 * Owns the scenes by id and hands them out as shared pointers, creating them on demand. Since such
 * a pointer can outlive its entry in the map, a scene's layers are cleared before the entry is
 * dropped. The map has no order of its own, so getSceneList sorts by display order. The
 * sectionValues functions add up the load of the placed objects, from object to scene to project.
 */
#include "project/model/project.h"

#include "core/file_name.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>
#include <limits>

namespace Edit {

Project::Project() = default;

Project::~Project()
{
    for (auto& [id, scene] : scenes)
        scene->clearLayer();
}

std::shared_ptr<Scene> Project::getScene(int id)
{
    auto it = scenes.find(id);
    if (it != scenes.end())
        return it->second;
    // One above the highest order in use; at the top of the range (a stored
    // order of 2147483647) it stays there, and equal orders go by id.
    long long order = 0;
    for (const auto& [otherId, scene] : scenes)
        order = std::max(order, static_cast<long long>(scene->displayOrder) + 1);
    order = std::min<long long>(order, std::numeric_limits<int>::max());
    auto scene = std::make_shared<Scene>(id, static_cast<int>(order));
    scenes.emplace(id, scene);
    return scene;
}

std::shared_ptr<Scene> Project::readScene(int id)
{
    if (const auto found = scenes.find(id); found != scenes.end())
        return found->second;
    // The id stands in as the order until the section's own is read, which spares a walk over all
    // scenes for each one read.
    auto scene = std::make_shared<Scene>(id, id);
    scenes.emplace(id, scene);
    return scene;
}

int Project::getFreeSceneId() const
{
    int id = 1;
    while (scenes.count(id))
        ++id;
    return id;
}

std::vector<std::shared_ptr<Scene>> Project::getSceneList() const
{
    std::vector<std::shared_ptr<Scene>> list;
    list.reserve(scenes.size());
    for (const auto& [id, scene] : scenes)
        list.push_back(scene);
    // Equal display orders (possible in files) fall back to the id, so the order is the same every time.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->displayOrder != b->displayOrder ? a->displayOrder < b->displayOrder : a->id < b->id;
    });
    return list;
}

void Project::deleteScene(int id)
{
    if (id == 0 || id == currentSceneId)
        return;
    auto it = scenes.find(id);
    if (it == scenes.end())
        return;
    it->second->clearLayer();
    scenes.erase(it);
}

uint64_t sectionValuesOf(const Object& object)
{
    if (object.layer < 0)
        return 0;
    // Three mid points and two effects give (3 + 2) * 2 = 10; without effects the same object
    // counts 5.
    return (uint64_t(object.midPoints.size()) + 2) * std::max<uint64_t>(object.effects.size(), 1);
}

uint64_t sectionValuesOf(const Scene& scene)
{
    uint64_t values = 0;
    scene.layers.forEach([&](int layer, const LayerObjectList& list) {
        for (const auto& object : list.objects)
            if (object->layer == layer)
                values += sectionValuesOf(*object);
    });
    return values;
}

uint64_t Project::sectionValues() const
{
    uint64_t values = 0;
    for (const auto& [id, scene] : scenes)
        values += sectionValuesOf(*scene);
    return values;
}

void Project::clear()
{
    for (auto& [id, scene] : scenes)
        scene->clearLayer();
    scenes.clear();
    currentSceneId = 0;
    path.clear();
    sourceName.clear();
    readLosses.clear();
    readLossCount = 0;
    readLostScenes = readLostObjects = false;
}

void Project::setPath(const std::wstring& newPath)
{
    path = System::FileName::expand(newPath.c_str());
    sourceName.clear();
}

} // namespace Edit
