// Commands that cut objects into pieces: split at a frame, cut or trim the
// frame selection, and give a movie's sound tracks objects of their own.
#include "core/log.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace Edit {

using namespace CommandSteps;

namespace {

// A frame lies inside an object when a cut there leaves a piece on each side.
bool inside(const Object& object, long long frame)
{
    // The cut frame becomes the first frame of the right piece, so start is refused, as the left
    // piece would be empty, while end is accepted and leaves a right piece of one frame. For an
    // object on 10 to 20, frames 11 to 20 pass and 10 and 21 do not. The frame is a long long
    // because Range::to can lie one past the largest int.
    return object.start < frame && frame <= object.end;
}

// Either both pointers are set or neither is, which is why the bool test looks at left alone.
struct Pieces {
    std::shared_ptr<Object> left;
    std::shared_ptr<Object> right;
    explicit operator bool() const { return left != nullptr; }
};

// Two new objects on the source's layer holding the source cut before the
// frame; none when the cut is refused.
Pieces cutPieces(Scene& scene, const Object& source, int frame)
{
    // Copied at once: the second addObject may move the layer's entries.
    Pieces pieces;
    // Both pieces start out with the source's full range and splitAt then works on them. The
    // source stays placed meanwhile, so the layer holds overlapping objects until the caller
    // removes the source.
    pieces.left = scene.addObject(source.layer, source.start, source.end);
    pieces.right = scene.addObject(source.layer, source.start, source.end);
    bool cut = false;
    try {
        cut = source.splitAt(frame, *pieces.left, *pieces.right, scene);
    } catch (...) {
        // The pieces are already placed when splitAt runs. Without this removal an exception would
        // leave two stray copies lying over the source.
        scene.removeObject(*pieces.left);
        scene.removeObject(*pieces.right);
        throw;
    }
    if (cut)
        return pieces;
    // A refused cut is undone the same way, so the caller finds the scene with the source alone
    // and an empty result that tests false.
    scene.removeObject(*pieces.left);
    scene.removeObject(*pieces.right);
    return {};
}

// Item event 3: the piece was cut from the source.
void sendCutFrom(UpdateSection& update, Object& piece, const Object& source)
{
    Effect::ItemEvent event;
    event.code = Effect::ItemEvent::CutFrom;
    event.update = &update;
    // The payload is a plain pointer to the source, so the event has to be sent while the source
    // is still held by its caller.
    event.payload = &source;
    piece.sendInputItemEvent(event);
}

// The common end of the piece steps.
void finishPieces(PieceContext& c, const std::shared_ptr<Object>& object,
                  std::initializer_list<std::shared_ptr<Object>> kept,
                  std::initializer_list<std::shared_ptr<Object>> clipped, const std::shared_ptr<Object>& focus)
{
    // Every piece hears the event before anything is copied or removed, so the clipboard copies
    // below are taken from pieces that have already handled it.
    for (const auto& piece : kept)
        sendCutFrom(c.update, *piece, *object);
    for (const auto& piece : clipped)
        sendCutFrom(c.update, *piece, *object);
    for (const auto& piece : kept)
        c.undo.addObjectCreate(piece);
    // The group record is taken before joinGroup changes the membership, and only kept pieces
    // join. All of them enter the same group the object had, unlike in splitObject, which makes
    // new groups.
    if (object->group) {
        for (const auto& piece : kept) {
            c.undo.addObjectGroup(piece);
            joinGroup(*piece, object->group);
        }
    }
    // Clipped pieces get no undo record: they are placed and removed within the same step, so
    // undoing has nothing of theirs to restore. The copy is taken while the piece is still placed.
    for (const auto& piece : clipped) {
        pushObjectCopy(c.clipboard, *piece);
        c.scene.removeObject(*piece);
    }
    c.undo.addObjectCreateDelete(object);
    c.scene.removeObject(*object);
    // The caller's shared_ptr keeps the object alive after its removal, so the comparison still
    // works. The focus moves only if it was on this object.
    if (c.scene.focusObject == object) {
        c.scene.focusObject = focus;
        c.update.notifyFocusObject = true;
    }
}

// The object cut at a, then its right piece at b: {[start, a - 1], [a, b - 1], [b, end]}.
bool cutThree(Scene& scene, const Object& object, int a, int b, std::shared_ptr<Object> (&out)[3])
{
    // With an object on 0 to 99, a = 30 and b = 60, the first cut gives 0 to 29 and 30 to 99, and
    // the second cuts the latter into 30 to 59 and 60 to 99. The arguments must satisfy start < a
    // < b <= end.
    const Pieces first = cutPieces(scene, object, a);
    if (!first)
        return false;
    Pieces second;
    try {
        second = cutPieces(scene, *first.right, b);
    } catch (...) {
        // cutPieces has already removed its own two pieces when it throws, so only the first pair
        // is left to take back.
        scene.removeObject(*first.left);
        scene.removeObject(*first.right);
        throw;
    }
    // The right piece of the first cut was only the source of the second.
    scene.removeObject(*first.right);
    // The first right piece is gone by now, so removing the left one brings the layer back to the
    // uncut object.
    if (!second) {
        scene.removeObject(*first.left);
        return false;
    }
    out[0] = first.left;
    out[1] = second.left;
    out[2] = second.right;
    return true;
}

// The frame selection as the frames [from, to) and the targets of a range command.
struct Range {
    // Half-open, so that from and to are both cut frames in the sense of inside(): each is the
    // first frame of the piece to its right.
    int from = 0;
    long long to = 0;
    EditCommand::ObjectVector targets;

    // Where the range meets a target: both ends inside it, only one, the
    // target wholly inside the range, or neither.
    enum Meeting { Middle, FromInside, ToInside, Within, Apart };
    // For the frames 30 to 60, from is 30 and to is 61. An object on 10 to 99 is Middle, 10 to 50
    // is FromInside, 40 to 99 is ToInside, 30 to 60 is Within, and 70 to 80 is Apart. An object
    // whose edge coincides with the range's edge needs no cut there.
    Meeting meet(const Object& object) const
    {
        const bool fromInside = inside(object, from);
        const bool toInside = inside(object, to);
        if (fromInside && toInside)
            return Middle;
        if (fromInside)
            return FromInside;
        if (toInside)
            return ToInside;
        return object.start >= from && object.end < to ? Within : Apart;
    }
};

// The targets a range command cuts (the range meets them inside).
EditCommand::ObjectVector cutTargets(const Range& range)
{
    // Targets that are Within or Apart are handled whole, so their sections are not edited and
    // they must not cause a refusal in refuseSectionEdit.
    EditCommand::ObjectVector cut;
    for (const auto& target : range.targets) {
        const Range::Meeting meeting = range.meet(*target);
        if (meeting != Range::Within && meeting != Range::Apart)
            cut.push_back(target);
    }
    return cut;
}

// False without a frame selection or targets.
bool readRange(const Scene& scene, Range& range)
{
    // A negative end stands for no selection; the commands below clear it by setting both ends to
    // -1.
    if (scene.frameSelectionStart < 0 || scene.frameSelectionEnd < 0)
        return false;
    // The two ends may be stored in either order and the later one is included, so 20 and 10 read
    // as from 10 and to 21. Widening before the addition keeps the largest int from overflowing.
    range.from = std::min(scene.frameSelectionStart, scene.frameSelectionEnd);
    range.to = static_cast<long long>(std::max(scene.frameSelectionStart, scene.frameSelectionEnd)) + 1;
    range.targets = EditCommand::Targets(scene).targets();
    return !range.targets.empty();
}

} // namespace

namespace CommandSteps {

// Relies on start < a < b <= end, which Range::meet establishes by answering Middle. All three
// pieces exist before finishPieces runs, so a refusal costs neither an undo record nor a clipboard
// entry.
bool cutObjectMiddle(PieceContext& c, const std::shared_ptr<Object>& object, int a, int b)
{
    std::shared_ptr<Object> p[3];
    if (!cutThree(c.scene, *object, a, b, p))
        return false;
    finishPieces(c, object, {p[0], p[2]}, {p[1]}, p[2]);
    return true;
}

// The same three-way cut as cutObjectMiddle with the roles swapped: the outer pieces reach the
// clipboard as two separate objects, left one first, and the focus follows the middle.
bool trimObjectMiddle(PieceContext& c, const std::shared_ptr<Object>& object, int a, int b)
{
    std::shared_ptr<Object> p[3];
    if (!cutThree(c.scene, *object, a, b, p))
        return false;
    finishPieces(c, object, {p[1]}, {p[0], p[2]}, p[1]);
    return true;
}

// cutRangeObject uses this when only the range's start lies inside the object, trimObject when
// only its end does.
bool cutObjectRight(PieceContext& c, const std::shared_ptr<Object>& object, int x)
{
    const Pieces p = cutPieces(c.scene, *object, x);
    if (!p)
        return false;
    finishPieces(c, object, {p.left}, {p.right}, p.left);
    return true;
}

// The mirror of cutObjectRight. The kept piece begins at x, not at the object's old start, which
// is why trimObject has to shift it back afterwards.
bool cutObjectLeft(PieceContext& c, const std::shared_ptr<Object>& object, int x)
{
    const Pieces p = cutPieces(c.scene, *object, x);
    if (!p)
        return false;
    finishPieces(c, object, {p.right}, {p.left}, p.right);
    return true;
}

} // namespace CommandSteps

// Replaces each target the frame lies inside with two new objects. The checks all come before the
// UpdateSection is opened, so a split that does nothing leaves no undo step behind.
void EditCommand::splitObject(int frame)
{
    constexpr const char* Place = "Edit::EditCommand::splitObject";
    auto [edit, recorder, scene] = context(Place);
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    // A list of its own, holding the objects by shared_ptr: they stay alive through the loop even
    // as the scene drops them.
    const ObjectVector targets = command.targets();
    ObjectVector cut; // the targets the frame lies inside
    std::copy_if(targets.begin(), targets.end(), std::back_inserter(cut),
                 [frame](const std::shared_ptr<Object>& target) { return inside(*target, frame); });
    // A key that splits nothing is no split; one that cannot split them all splits none.
    if (cut.empty() || refuseSectionEdit(scene, cut, {frame}))
        return;
    System::Log::info(Place, "split object num=%d frame=%d", static_cast<int>(targets.size()), frame);
    UpdateSection update(edit);
    openPlacement(update);

    // One pair of new groups (left pieces, right pieces) per group met.
    std::unordered_map<const Group*, std::pair<std::shared_ptr<Group>, std::shared_ptr<Group>>> groups;
    for (const auto& target : cut) {
        const Pieces pieces = cutPieces(scene, *target, frame);
        // A refused cut has already cleaned up after itself, so this target stays whole, with
        // nothing recorded, and the others go on.
        if (!pieces)
            continue;
        sendCutFrom(update, *pieces.left, *target);
        sendCutFrom(update, *pieces.right, *target);
        recorder.addObjectCreate(pieces.left);
        recorder.addObjectCreate(pieces.right);
        if (target->group) {
            // The first lookup of a group inserts a pair of null pointers, which the next test
            // detects; later members of that group find the pair already filled.
            auto& pair = groups[target->group.get()];
            if (!pair.first) {
                pair.first = std::make_shared<Group>();
                pair.second = std::make_shared<Group>();
            }
            recorder.addObjectGroup(pieces.left);
            joinGroup(*pieces.left, pair.first);
            recorder.addObjectGroup(pieces.right);
            joinGroup(*pieces.right, pair.second);
        }
        recorder.addObjectCreateDelete(target);
        scene.removeObject(*target);
        if (scene.focusObject == target) {
            scene.focusObject = pieces.right;
            update.notifyFocusObject = true;
        }
    }
    // The cut objects are gone: the selection keeps what is still placed.
    dropUnplacedSelection(scene);
}

// Moves the part of each target inside the frame selection to the clipboard. With closeGap it also
// pulls later objects forward, adjusts the cursor and clears the frame selection.
void EditCommand::cutRangeObject(bool closeGap)
{
    // Reached through cutObject, whose place it logs at.
    constexpr const char* Place = "Edit::EditCommand::cutObject";
    auto [edit, recorder, scene] = context(Place);
    Range range;
    if (!readRange(scene, range))
        return;
    // Every target is cut, or none: closing the gap moves each layer by what left it.
    if (refuseSectionEdit(scene, cutTargets(range), {range.from, range.to}))
        return;
    const int from = range.from;
    const long long to = range.to;
    System::Log::info(Place, "cut range object num=%d", static_cast<int>(range.targets.size()));

    // Carries the decision out of the block, because the selection may only be changed once the
    // UpdateSection has been destroyed.
    bool clearFrameSelection = false;
    {
        // Emptied only after every early return, so a refused cut keeps what the clipboard held
        // before.
        edit.objectClipboard.clear();
        UpdateSection update(edit);
        openShift(update);
        PieceContext context{scene, recorder, update, edit.objectClipboard};
        for (const auto& target : range.targets) {
            // Both cases that cast to have found it no greater than the object's end, which is an
            // int, so the cast loses nothing.
            switch (range.meet(*target)) {
            case Range::Middle: cutObjectMiddle(context, target, from, static_cast<int>(to)); break;
            case Range::FromInside: cutObjectRight(context, target, from); break;
            case Range::ToInside: cutObjectLeft(context, target, static_cast<int>(to)); break;
            case Range::Within:
                pushObjectCopy(edit.objectClipboard, *target);
                recorder.addObjectCreateDelete(target);
                scene.removeObject(*target);
                break;
            case Range::Apart: break;
            }
        }
        scene.selection.clear();
        if (closeGap) {
            // The clipboard was emptied above, so it lists just what this cut took out, and that
            // gives the spans to close.
            closeObjectListGap(scene, recorder, edit.objectClipboard);
            const int cursor = scene.cursorFrame;
            if (from < cursor) {
                scene.updateLayerObject();
                // With from 30 and to 61, a cursor at 100 moves to 69, keeping its place in the
                // material, while one at 45 lands on 30, where the gap closed. A cursor at or
                // before from stays.
                const long long moved = to < cursor ? cursor - (to - from) : from;
                // The inner max matters because std::clamp needs its upper bound not to be below
                // its lower one, which a negative lastFrame would break.
                scene.cursorFrame = static_cast<int>(std::clamp<long long>(moved, 0, std::max(scene.lastFrame, 0)));
                update.notifyCursorFrame = true;
            }
            clearFrameSelection = true;
        }
    }
    // After the transaction: the selection's listeners may edit.
    if (clearFrameSelection)
        TimelineHost::get().setFrameSelection(-1, -1);
}

// The counterpart of cutRangeObject: the parts outside the frame selection go to the clipboard.
// Targets wholly inside or wholly outside the range are left alone.
void EditCommand::trimObject()
{
    constexpr const char* Place = "Edit::EditCommand::trimObject";
    auto [edit, recorder, scene] = context(Place);
    Range range;
    if (!readRange(scene, range))
        return;
    if (refuseSectionEdit(scene, cutTargets(range), {range.from, range.to}))
        return;
    const int from = range.from;
    const long long to = range.to;
    System::Log::info(Place, "clip object num=%d", static_cast<int>(range.targets.size()));

    {
        edit.objectClipboard.clear();
        UpdateSection update(edit);
        openShift(update);
        PieceContext context{scene, recorder, update, edit.objectClipboard};
        // The old position is noted before the cut, because the piece steps report only success
        // and the new piece must be found again by its place.
        struct Kept {
            int layer, start, end;
        };
        std::vector<Kept> kept;
        for (const auto& target : range.targets) {
            const Kept where{target->layer, target->start, target->end};
            switch (range.meet(*target)) {
            case Range::Middle:
                // Noted only if the cut went through; a refused object has not moved and needs no
                // shift.
                if (trimObjectMiddle(context, target, from, static_cast<int>(to)))
                    kept.push_back(where);
                break;
            case Range::FromInside:
                if (cutObjectLeft(context, target, from))
                    kept.push_back(where);
                break;
            // Here the kept piece still begins at the object's old start, so it is not added to
            // kept.
            case Range::ToInside: cutObjectRight(context, target, static_cast<int>(to)); break;
            case Range::Within:
            case Range::Apart: break;
            }
        }
        scene.selection.clear();
        // The layers are re-indexed first, so the searches below run on the new pieces rather than
        // the removed objects.
        scene.updateLayerObject();
        // The kept part moves back to where its object began.
        for (const Kept& where : kept) {
            // The clipped parts have left the scene, so the search covers the old range, where the
            // kept piece lies. Moving a piece never takes it out of that range, so one move does
            // not disturb the next search.
            const std::shared_ptr<Object>& piece = scene.getLayer(where.layer).findNearestObject(where.start, where.end);
            if (!piece)
                continue;
            // Recorded before the frames change. An object on 10 to 99 trimmed to 30 to 60 gets a
            // shift of -20 and ends up on 10 to 40.
            recorder.addObjectUpdate(piece);
            const int shift = where.start - piece->start;
            piece->start += shift;
            piece->end += shift;
            markMoved(scene, *piece);
        }
    }
    if (scene.frameSelectionStart >= 0 && scene.frameSelectionEnd >= 0)
        TimelineHost::get().setFrameSelection(-1, -1);
}

// True for a single target whose first two effects are an input and an output that both handle
// video with audio, and whose input reports a nonzero audio info 0. Further effects do not matter.
bool EditCommand::canSeparateAudioObject()
{
    EditService& edit = service("Edit::EditCommand::canSeparateAudioObject");
    EditCommand::Targets command(*edit.currentScene);
    if (command.count() != 1)
        return false;
    const Object& object = *command.targets().front();
    // Guards the two index accesses below.
    if (object.effects.size() < 2)
        return false;
    Effect::EffectBase& input = *object.effects[0];
    const Effect::EffectBase& output = *object.effects[1];
    return input.effectType == Effect::EffectType::Input && input.mediaType == Effect::MediaType::VideoAudio &&
           output.effectType == Effect::EffectType::Output && output.mediaType == Effect::MediaType::VideoAudio &&
           input.getAudioInfo(0) != 0;
}

void EditCommand::separateAudioObject()
{
    constexpr const char* Place = "Edit::EditCommand::separateAudioObject";
    // Checked again here, since the code below takes the first target and its first effect without
    // testing that they exist.
    if (!canSeparateAudioObject())
        return;
    auto [edit, recorder, scene] = context(Place);
    const std::shared_ptr<Object> object = EditCommand::Targets(scene).targets().front();
    System::Log::info(Place, "separate audio layer=%d", object->layer);
    Effect::EffectService& registry = object->registry();
    Effect::EffectDefine& soundOutput = registry.findEffect(L"音声再生");
    Effect::EffectDefine& videoOutput = registry.findEffect(L"標準描画");

    UpdateSection update(edit);
    openChainChange(update);
    // Set in addition to the flags of openChainChange, because this command also places new
    // objects.
    update.updateLayerObject = true;
    update.targetObject = object;

    // At least one sound object is made, even if the input reports a count of zero.
    const int tracks = std::max(object->effects[0]->getAudioInfo(1), 1);
    for (int track = 0; track < tracks; ++track) {
        int layer = object->layer;
        // The object itself occupies its own layer, so the search ends on a later one that is free
        // over the whole span. From layer 2 with 3 occupied and 4 and 5 free, two tracks land on 4
        // and 5.
        while (scene.getLayer(layer).findNearestObject(object->start, object->end))
            ++layer;
        const std::shared_ptr<Object> sound = scene.addObject(layer, object->start, object->end);
        // addObject is given only the layer and frames, so the remaining properties are copied by
        // hand before the effects.
        sound->clipping = object->clipping;
        sound->camera = object->camera;
        sound->midPoints = object->midPoints;
        object->copyEffectList(*sound);
        // With a single track there is nothing to choose between. The payload points at the loop
        // counter, so it holds this track's number only during the call.
        if (tracks > 1) {
            Effect::ItemEvent event;
            event.code = Effect::ItemEvent::SoundTrack;
            event.update = &update;
            event.payload = &track;
            sound->sendInputItemEvent(event);
        }
        recorder.addObjectCreate(sound);
        recorder.addObjectEffect(sound);
        sound->setOutputEffect(soundOutput);
        sound->fixEffectList();
        // Sorted now, so the next track's search sees this object in its place.
        scene.updateLayerObject();
    }
    // The source changes last: every sound object above is copied from its effect list while that
    // list still has its original output.
    recorder.addObjectEffect(object);
    object->setOutputEffect(videoOutput);
    object->fixEffectList();
}

// Uses the same inside test as splitObject, so both agree on which frames can cut an object.
bool EditCommand::canSplitObject(int frame)
{
    EditService& edit = service("Edit::EditCommand::canSplitObject");
    return edit.currentScene->checkTargetObject(
        [frame](const std::shared_ptr<Object>& object) { return inside(*object, frame); });
}

} // namespace Edit
