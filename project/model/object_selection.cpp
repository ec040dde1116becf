/*
 * Keeps the list of selected objects in step with the selected flag on each object, and the flag
 * is what tells whether an object is already in. Adding updates hasLayerControl and maxLayer as it
 * goes, while removal works them out again from what remains.
 */
#include "project/model/object_selection.h"

#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Edit {

void ObjectSelection::addObject(const std::shared_ptr<Object>& object, const Scene& scene)
{
    if (object->selected) {
        reselected = object.get();
        return;
    }
    if (scene.getLayer(object->layer).layer->lock)
        return;
    hasLayerControl |= object->layerControl;
    maxLayer = objects.empty() ? object->layer : std::max(maxLayer, object->layer);
    reselected = nullptr;
    object->selected = true;
    objects.push_back(object);
}

// True means the object was not selected before, not that it was added: addObject still passes
// over locked layers.
bool ObjectSelection::addObjectWithGroup(const std::shared_ptr<Object>& object, const Scene& scene)
{
    if (object->selected)
        return false;
    if (!object->group) {
        addObject(object, scene);
        return true;
    }
    for (const auto& member : object->group->getObjectList(scene))
        addObject(member, scene);
    return true;
}

bool ObjectSelection::dropLocked(const Scene& scene)
{
    const size_t before = objects.size();
    std::erase_if(objects, [&scene](const std::shared_ptr<Object>& object) {
        // An object that is not placed stays selected, and the test on its layer must come first
        // because -1 names no layer to look up.
        if (object->layer < 0 || !scene.getLayer(object->layer).layer->lock)
            return false;
        object->selected = false;
        return true;
    });
    if (objects.size() == before)
        return false;
    reselected = nullptr;
    hasLayerControl = false;
    maxLayer = 0;
    for (const auto& object : objects) {
        hasLayerControl |= object->layerControl;
        maxLayer = std::max(maxLayer, object->layer);
    }
    return true;
}

void ObjectSelection::clear()
{
    for (const auto& object : objects)
        object->selected = false;
    objects.clear();
    reselected = nullptr;
    hasLayerControl = false;
    maxLayer = 0;
}

} // namespace Edit
