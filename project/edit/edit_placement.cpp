// Placing object lists as edits: one transaction, every copy recorded as created
// and, when it joins a group, its group recorded first.
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <vector>

namespace Edit {

namespace {

template <class Place>
ObjectList placeAsEdit(EditService& service, bool focusFirst, Place place)
{
    ObjectList placed;
    EditService::CodeQuestion question;
    {
        UpdateSection update(service);
        update.openUndoStep();
        update.updateLayerObject = true;
        update.notifyEdit = true;
        Undo::UndoService* undo = service.undoService;
        PlacementRecorder recorder;
        recorder.objectCreated = [undo](const std::shared_ptr<Object>& object) {
            if (undo)
                undo->addObjectCreate(object);
        };
        recorder.groupJoining = [undo](const std::shared_ptr<Object>& object) {
            if (undo)
                undo->addObjectGroup(object);
        };
        placed = place(*update.scene, recorder);
        update.notifyFocusObject = focusFirst && !placed.empty();
        // Copies made while a filter was kept for its missing script (the
        // clipboard of before F5) come to life as the placed ones did.
        std::vector<Object*> objects;
        for (const auto& object : placed)
            objects.push_back(object.get());
        bool revived = false;
        question = service.reviveKeptEffects(objects, revived);
    }
    service.askFileCode(question);
    return placed;
}

} // namespace

ObjectList EditService::placeObjectList(const ObjectList& list, int layerOffset, int frameOffset, bool focusFirst)
{
    return placeAsEdit(*this, focusFirst, [&](Scene& scene, const PlacementRecorder& recorder) {
        return Edit::placeObjectList(scene, list, layerOffset, frameOffset, focusFirst, &recorder);
    });
}

ObjectList EditService::pasteObjectList(const ObjectList& list, int layer, int frame, bool focusFirst)
{
    return placeAsEdit(*this, focusFirst, [&](Scene& scene, const PlacementRecorder& recorder) {
        return Edit::pasteObjectList(scene, list, layer, frame, focusFirst, &recorder);
    });
}

} // namespace Edit
