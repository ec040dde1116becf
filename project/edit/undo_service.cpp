#include "project/edit/undo_service.h"

#include "core/ini_file.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effect/kept_effect.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_items.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/files/read_reason.h"
#include "project/files/scene_nesting.h"
#include "project/model/read_again.h"
#include "project/model/scene.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Undo {

namespace {

template <class Kind, class Target>
std::unique_ptr<UndoItemTemplate<Target, Kind>> makeItem(const std::shared_ptr<Target>& target)
{
    auto item = std::make_unique<UndoItemTemplate<Target, Kind>>(target);
    item->storeBefore();
    return item;
}

using EffectItemUpdate = UndoItemTemplate<Effect::EffectBase, Effect::EffectUndoUpdate>;

// Runs f, logging what it throws: one effect's reply to a restore must not
// stop the others, nor leave the restore half done.
template <class F>
void guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        System::Log::warn("Undo::UndoService::restore", "%s failed.\n%s", what, e.what());
    }
}

// Tells each effect of the step about the items the restore wrote (those that
// notify on a change), as an edit of them does, with the object that holds the
// effect when it is placed in the scene. The objects and chains of the told
// effects are snapshotted before and written back after, so that what the
// effects change in reply (a length fitted, a play range reset) leaves the
// restored state exact; what they derive for themselves stays.
void tellRestoredItems(const UndoStep& step, bool redo, Edit::UpdateSection& update)
{
    struct Told {
        std::shared_ptr<Effect::EffectBase> effect;
        Effect::EffectItem* item;
    };
    std::vector<Told> told;
    for (const auto& entry : step) {
        const auto* effectUpdate = dynamic_cast<const EffectItemUpdate*>(entry.get());
        if (!effectUpdate)
            continue;
        const Effect::EffectUndoUpdate& state = redo ? effectUpdate->after : effectUpdate->before;
        const std::shared_ptr<Effect::EffectBase> effect = Edit::ReadAgain::current(effectUpdate->target);
        for (size_t i = 0; i < state.values.size() && i < effect->items.size(); ++i)
            if (state.values[i] && effect->items[i]->notify)
                told.push_back({effect, effect->items[i]});
    }
    if (told.empty())
        return;

    std::unordered_map<const Effect::EffectBase*, std::shared_ptr<Edit::Object>> owners;
    for (const Told& t : told)
        owners.emplace(t.effect.get(), nullptr);
    if (Edit::Scene* scene = update.scene.get()) {
        for (int layer = 0; layer < scene->layerCount(); ++layer) {
            for (const auto& object : scene->getLayer(layer).objects) {
                if (object->layer != layer)
                    continue;
                for (const auto& effect : object->effects)
                    if (auto found = owners.find(effect.get()); found != owners.end())
                        found->second = object;
            }
        }
    }

    std::vector<std::unique_ptr<UndoItem>> kept;
    std::unordered_set<const void*> snapshotted;
    for (const Told& t : told) {
        const std::shared_ptr<Edit::Object>& owner = owners[t.effect.get()];
        if (!owner) {
            if (snapshotted.insert(t.effect.get()).second)
                kept.push_back(makeItem<Effect::EffectUndoUpdate>(t.effect));
            continue;
        }
        if (!snapshotted.insert(owner.get()).second)
            continue;
        kept.push_back(makeItem<Edit::ObjectUndoUpdate>(owner));
        for (const auto& effect : owner->effects)
            if (snapshotted.insert(effect.get()).second)
                kept.push_back(makeItem<Effect::EffectUndoUpdate>(effect));
    }

    for (const Told& t : told) {
        guarded("the item event", [&] {
            Effect::ItemEvent event;
            event.code = Effect::ItemEvent::ItemChanged;
            event.update = &update;
            event.object = owners[t.effect.get()].get();
            event.effect = t.effect;
            event.payload = t.item;
            t.effect->itemEvent(event);
        });
    }
    for (const auto& item : kept)
        guarded("writing the restored state back", [&] { item->restoreBefore(update); });
}

// Whether an object or an effect the items write back into shows a scene
// now: only then may they have made scenes nest deeper.
bool showsScene(const std::vector<std::unique_ptr<UndoItem>>& items)
{
    auto shows = [](const Effect::EffectBase& effect) {
        return std::any_of(effect.items.begin(), effect.items.end(),
                           [](const Effect::EffectItem* item) { return item->shownSceneId() != 0; });
    };
    for (const auto& item : items) {
        if (const Edit::Object* object = item->object()) {
            for (const auto& effect : object->effects)
                if (effect && shows(*effect))
                    return true;
        } else if (const auto* update = dynamic_cast<const EffectItemUpdate*>(item.get())) {
            if (update->target && shows(*update->target))
                return true;
        }
    }
    return false;
}

} // namespace

UndoService::UndoService()
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
}

UndoService::~UndoService() = default;

void UndoService::openStep()
{
    recording = true;
    pending.clear();
    valuesBefore_.clear();
}

bool UndoService::openTransactionStep()
{
    if (restoring || recording)
        return false;
    openStep();
    return true;
}

void UndoService::record(std::unique_ptr<UndoItem> item, bool created)
{
    if (restoring)
        return;
    noteObject(item->object(), created);
    pending.push_back(std::move(item));
}

void UndoService::noteObject(Edit::Object* object, bool created)
{
    if (object)
        valuesBefore_.try_emplace(object, created ? 0 : Edit::sectionValuesOf(*object));
}

int64_t UndoService::takeSectionValueChange()
{
    int64_t change = 0;
    for (auto& [object, before] : valuesBefore_) {
        const uint64_t now = Edit::sectionValuesOf(*object);
        change += int64_t(now) - int64_t(before);
        before = now;
    }
    // Inside a gesture's step its objects stay noted (a later transaction of
    // it changes them unrecorded); otherwise nothing holds them from here on.
    if (!recording)
        valuesBefore_.clear();
    return change;
}

void UndoService::revertPending(Edit::UpdateSection& update)
{
    std::vector<std::unique_ptr<UndoItem>> items = std::move(pending);
    pending.clear();
    const bool wasRestoring = std::exchange(restoring, true);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        guarded("putting back a refused edit", [&] { (*it)->restoreBefore(update); });
    restoring = wasRestoring;
    update.updateLayerObject = true;
    valuesBefore_.clear();
}

void UndoService::addObjectUpdate(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoUpdate>(object));
}

void UndoService::addObjectCreate(const std::shared_ptr<Edit::Object>& object)
{
    auto item = makeItem<Edit::ObjectUndoCreateDelete>(object);
    item->before.layer = -1;
    record(std::move(item), true);
}

void UndoService::addObjectCreateDelete(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoCreateDelete>(object));
}

void UndoService::addObjectSection(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoSection>(object));
    for (const auto& effect : object->effects)
        addEffectUpdate(effect);
}

void UndoService::addObjectGroup(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoGroup>(object));
}

void UndoService::addObjectEffect(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoEffect>(object));
}

void UndoService::addObjectFlag(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoFlag>(object));
}

void UndoService::addObjectLayerRange(const std::shared_ptr<Edit::Object>& object)
{
    record(makeItem<Edit::ObjectUndoLayerRange>(object));
}

void UndoService::addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect)
{
    record(makeItem<Effect::EffectUndoUpdate>(effect));
}

void UndoService::addLayerUpdate(const std::shared_ptr<Edit::Layer>& layer)
{
    record(makeItem<Edit::LayerUndoUpdate>(layer));
}

void UndoService::addLayerMove(const std::shared_ptr<Edit::Layer>& layer)
{
    record(makeItem<Edit::LayerUndoMove>(layer));
}

void UndoService::addLayerCreate(const std::shared_ptr<Edit::Layer>& layer)
{
    auto item = makeItem<Edit::LayerUndoCreateDelete>(layer);
    item->before.index = -1;
    record(std::move(item));
}

void UndoService::addLayerCreateDelete(const std::shared_ptr<Edit::Layer>& layer)
{
    record(makeItem<Edit::LayerUndoCreateDelete>(layer));
}

void UndoService::addColorSettingUpdate(const std::shared_ptr<Component::ColorSetting>& setting)
{
    record(makeItem<Component::ColorSettingUndoUpdate>(setting));
}

bool UndoService::commitUndo()
{
    // A gesture's step commits after its last transaction: the gesture ends here.
    struct GestureEnd {
        ~GestureEnd()
        {
            Edit::EditService* edit = Edit::EditService::Get();
            if (!edit || !edit->editEnded || edit->projectLock.heldExclusiveHere())
                return;
            try {
                edit->editEnded();
            } catch (const std::exception& e) {
                System::Log::error("Undo::UndoService::commitUndo", "%s", e.what());
            }
        }
    } gestureEnd;
    recording = false;
    valuesBefore_.clear();
    std::vector<std::unique_ptr<UndoItem>> items = std::move(pending);
    pending.clear();
    UndoStep step;
    for (auto& item : items) {
        try {
            if (item->commit())
                step.push_back(std::move(item));
        } catch (const std::exception& e) {
            // One broken snapshot must not cost the others, nor end the program
            // from a transaction's end.
            System::Log::warn("Undo::UndoService::commitUndo", "undo item dropped.\n%s", e.what());
        }
    }
    if (step.empty() || !history)
        return false;
    while (history->position > 0) {
        history->steps.pop_front();
        --history->position;
    }
    history->steps.push_front(std::move(step));
    const size_t limit = undoMax >= 1 ? static_cast<size_t>(undoMax) : 0;
    while (history->steps.size() > limit)
        history->steps.pop_back();
    modified = true;
    return true;
}

bool UndoService::hasOnlyEffectItem(const UndoStep& step, const Effect::EffectItem* item) const
{
    if (step.size() != 1)
        return false;
    const auto* update = dynamic_cast<const EffectItemUpdate*>(step.front().get());
    return update && Effect::EffectUndoUpdate::hasOnlyEffectItem(*update->target, update->before, update->after, item);
}

bool UndoService::restore(bool redo, const Effect::EffectItem* textItem, bool withdrawing)
{
    if (!history)
        return false;
    const int index = redo ? history->position - 1 : history->position;
    if (index < 0 || index >= static_cast<int>(history->steps.size()))
        return false;
    const UndoStep& step = history->steps[static_cast<size_t>(index)];
    if (textItem && !hasOnlyEffectItem(step, textItem))
        return false;
    history->position += redo ? -1 : 1;
    const int count = static_cast<int>(step.size());
    if (redo)
        System::Log::info(textItem ? "Undo::UndoService::redoText" : "Undo::UndoService::redo", "Redo: %d", count);
    else if (textItem)
        System::Log::info("Undo::UndoService::undoText", "UndoText: %d", count);
    else
        System::Log::info("Undo::UndoService::undo", "Undo: %d", count);

    Edit::EditService::CodeQuestion question;
    Edit::EditService* edit = Edit::EditService::Get();
    {
        Edit::UpdateSection update;
        update.notifyEdit = true;
        // A restored step is a change the file does not have yet.
        const bool wasModified = std::exchange(modified, true);
        struct Restoring {
            bool& flag;
            explicit Restoring(bool& f) : flag(f) { flag = true; }
            ~Restoring() { flag = false; }
        } restoringScope(restoring);
        for (const auto& item : step)
            noteObject(item->object(), false);
        auto put = [&](bool after) {
            if (after) {
                for (const auto& item : step)
                    item->restoreAfter(update);
            } else {
                for (auto it = step.rbegin(); it != step.rend(); ++it)
                    (*it)->restoreBefore(update);
            }
        };
        put(redo);
        // The histories are the scenes' own: a step of one scene may bring
        // back an object that shows a scene whose own chain grew meanwhile.
        // What the next open would not read back is put back as it was.
        if (!withdrawing && edit && showsScene(step) && Edit::nestsTooDeep(edit->project)) {
            put(!redo);
            history->position += redo ? 1 : -1;
            modified = wasModified;
            System::Log::info("Undo::UndoService::restore", "step not restored: scenes nest too deep");
            Edit::EditHost::get().setFooterMessage(
                Translate::translate(Translate::Table::Message, Edit::ReadReason::DeepNesting), L"", 0.0f);
            return false;
        }
        // So may it bring back more values of the objects' sections than the
        // project file reads back, the others' edits since counted: such a
        // step is put back as it was, and stays the next to restore (a step
        // withdrawn is counted as it is).
        if (const int64_t change = takeSectionValueChange(); edit && withdrawing) {
            const int64_t after = int64_t(edit->sectionValueCount) + change;
            edit->sectionValueCount = after < 0 ? 0 : uint64_t(after);
        } else if (edit && !edit->takeSectionValues(change)) {
            put(!redo);
            history->position += redo ? 1 : -1;
            modified = wasModified;
            return false;
        }
        tellRestoredItems(step, redo, update);
        // An object brought back with an effect kept while its script was
        // missing (the step was recorded before the script came back) comes
        // to life as every placed one did, its code held as theirs was.
        if (edit) {
            std::vector<Edit::Object*> objects;
            for (const auto& item : step) {
                if (Edit::Object* object = item->object())
                    objects.push_back(object);
                // A kept effect the restore put back in the place of the live one its script gave.
                else if (auto* effectUpdate = dynamic_cast<const EffectItemUpdate*>(item.get());
                         effectUpdate && dynamic_cast<const Effect::KeptEffect*>(effectUpdate->target.get()))
                    if (Edit::Object* holder = Edit::ReadAgain::holderOf(update.scene.get(), effectUpdate->target.get()))
                        objects.push_back(holder);
            }
            bool revived = false;
            question = edit->reviveKeptEffects(objects, revived);
            if (revived) {
                update.updateSettingList = true;
                update.updateTimeSetting = true;
                update.updateColorSetting = true;
                update.updateTextSetting = true;
            }
        }
        if (textItem) {
            update.updateSettingList = false;
            update.updateTimeSetting = false;
            update.updateColorSetting = false;
        }
    }
    if (edit)
        edit->askFileCode(question);
    return true;
}

bool UndoService::undo()
{
    return restore(false, nullptr);
}

bool UndoService::redo()
{
    return restore(true, nullptr);
}

bool UndoService::undoText(const Effect::EffectItem* item)
{
    return item && restore(false, item);
}

bool UndoService::pendingShowsScene() const
{
    return showsScene(pending);
}

bool UndoService::withdraw()
{
    if (!history || history->position != 0 || history->steps.empty() || !restore(false, nullptr, true))
        return false;
    history->steps.pop_front();
    history->position = 0;
    return true;
}

bool UndoService::redoText(const Effect::EffectItem* item)
{
    return item && restore(true, item);
}

} // namespace Undo
