#pragma once
// The undo service: records snapshots of what an edit transaction is about to
// change, commits them as one step of the current scene's history when the
// transaction ends, and undoes and redoes steps.
//
// A recorder is called after the transaction opened its undo step
// (Edit::UpdateSection::openUndoStep) and before the element changes; it
// stores the element's state as the item's before state. The commit stores
// the after states and keeps the items that changed, in recording order.
//
// A gesture (a drag, a slider) opens one step for all the transactions it
// runs (openStep) and commits it at its end: a transaction inside it joins
// that step, so what an effect records in reply to the gesture lands in the
// gesture's step instead of replacing it.
#include "core/config.h"
#include "core/service.h"
#include "project/model/undo_history.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Component { struct ColorSetting; }
namespace Effect {
class EffectBase;
class EffectItem;
} // namespace Effect
namespace Edit {
class Object;
struct Layer;
} // namespace Edit

namespace Undo {

class UndoService : public System::Singleton<UndoService> {
public:
    // Loads "UndoMax" from section "Undo" of the main ini file, when one is open.
    UndoService();
    // Writes the section back.
    ~UndoService();
    UndoService(const UndoService&) = delete;
    UndoService& operator=(const UndoService&) = delete;

    // Opens a step that spans several transactions (a gesture): recording on,
    // pending emptied. The gesture's end commits it (commitUndo).
    void openStep();
    // Opens the undo step of one transaction (Edit::UpdateSection::openUndoStep):
    // whether the transaction owns the step and commits it at its end. Inside a
    // gesture's step the transaction joins it; while a step is restored none opens.
    bool openTransactionStep();

    // ---- recorders ----
    void addObjectUpdate(const std::shared_ptr<Edit::Object>& object);
    // The object is about to be placed: its before state is "not placed".
    void addObjectCreate(const std::shared_ptr<Edit::Object>& object);
    // The object is about to be removed or placed elsewhere.
    void addObjectCreateDelete(const std::shared_ptr<Edit::Object>& object);
    // The mid points, and every effect of the object (their number items keep one value per point).
    void addObjectSection(const std::shared_ptr<Edit::Object>& object);
    void addObjectGroup(const std::shared_ptr<Edit::Object>& object);
    void addObjectEffect(const std::shared_ptr<Edit::Object>& object);
    void addObjectFlag(const std::shared_ptr<Edit::Object>& object);
    void addObjectLayerRange(const std::shared_ptr<Edit::Object>& object);
    void addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect);
    void addLayerUpdate(const std::shared_ptr<Edit::Layer>& layer);
    // The layer is about to move to another index.
    void addLayerMove(const std::shared_ptr<Edit::Layer>& layer);
    // A new record is about to be inserted: its before state is "not in the scene".
    void addLayerCreate(const std::shared_ptr<Edit::Layer>& layer);
    // The layer is about to be deleted.
    void addLayerCreateDelete(const std::shared_ptr<Edit::Layer>& layer);
    void addColorSettingUpdate(const std::shared_ptr<Component::ColorSetting>& setting);

    // Called by the end of a transaction that opened an undo step: the items
    // that changed become the newest step (the redo steps are dropped and the
    // history is cut to UndoMax), and the project counts as modified. An item
    // whose commit throws is logged and dropped; the others stay. Whether a
    // step was made.
    bool commitUndo();
    // Whether the step is one effect snapshot whose kept values all belong to the item.
    bool hasOnlyEffectItem(const UndoStep& step, const Effect::EffectItem* item) const;

    // Restores the next step to undo / redo in a transaction of its own;
    // whether there was one. A restored step marks the project modified. The
    // effects hear of their restored items as of an edit (ItemChanged for each
    // item that notifies), so what they derive from them (names, media
    // information) follows; what they change in reply on their object and its
    // chain is written back as the step left it, and nothing records meanwhile.
    // A step whose restore would make scenes nest deeper than a project
    // file reads back is not restored (the footer says so): false.
    bool undo();
    bool redo();
    // Whether what the open step recorded may have made a scene show
    // another: an object or an effect recorded that shows a scene now.
    bool pendingShowsScene() const;
    // Undoes the newest step and forgets it, so that it cannot be redone:
    // an edit refused once made (the nesting of scenes). Whether there was
    // one to undo.
    bool withdraw();
    // The text window's own undo and redo: only a step that changed nothing
    // but the item is restored, and only the text window and the listeners refresh.
    bool undoText(const Effect::EffectItem* item);
    bool redoText(const Effect::EffectItem* item);

    // ---- the values the objects' sections hold (Edit::sectionValuesOf) ----
    // What the recorded objects changed the project's sum by since they were
    // first recorded (or since the last take), each object's before state
    // taken as its first record's; taking it starts the count again from the
    // objects as they are. Every change of an object is recorded before it is
    // made (a step restored notes its objects), so the sum follows the edits
    // without a walk of every object.
    int64_t takeSectionValueChange();
    // Puts back what the open step of this transaction recorded, newest first,
    // and drops it: an edit that may not stand (nothing of it is committed).
    void revertPending(Edit::UpdateSection& update);

    int undoMax = 100;
    UndoHistory* history = nullptr; // the current scene's; set by the edit service
    std::vector<std::unique_ptr<UndoItem>> pending;
    bool modified = false;  // changes not yet saved
    bool recording = false; // an undo step is open
    bool restoring = false; // a step is being restored: recorders record nothing

private:
    bool restore(bool redo, const Effect::EffectItem* textItem, bool withdrawing = false);
    void record(std::unique_ptr<UndoItem> item, bool created = false);
    // The object's values before the change, the first time it is noted
    // (a created object had none).
    void noteObject(Edit::Object* object, bool created);

    std::unordered_map<Edit::Object*, uint64_t> valuesBefore_;

    System::Config::Section settings{"Undo"};
    System::Config::Int undoMaxParameter{settings, "UndoMax", &undoMax, 100};
    System::Config::SectionSaver saver{&settings};
};

} // namespace Undo
