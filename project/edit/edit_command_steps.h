#pragma once
// What the editing commands share: the running services, groups, gap
// closing and the steps that cut one object into kept and clipboard pieces.
#include "project/model/object_list.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Undo { class UndoService; }

namespace Edit {

class EditService;
class Group;
class Object;
class Scene;
class UpdateSection;

namespace CommandSteps {

// Posts the error box with the message for the main loop: a transaction or
// a drop under way does not wait for a person.
void postError(const std::wstring& message);

// The running edit service (throws "edit service not running." naming the place).
EditService& service(const char* place);
// The undo service the commands record into (throws when none runs).
Undo::UndoService& undo(const char* place);

// What a changing command works with: the running services and the current scene.
// A command whose lambdas use them binds its members to named references, not a
// structured binding: not every compiler lets a lambda capture a binding (clang 14).
struct Context {
    EditService& edit;
    Undo::UndoService& undo;
    Scene& scene;
};
Context context(const char* place);

// Each opens the transaction's undo step and raises the flags of its kind of change:
// objects placed or removed (re-index, editChanged);
void openPlacement(UpdateSection& update);
// frames moved (also the settings window's section state and the time window);
void openShift(UpdateSection& update);
// mid points or movements (the effect panels, the time, colour and text windows);
void openChainChange(UpdateSection& update);
// enable, lock or layer-range values (the panels' values and the colour window).
void openValueChange(UpdateSection& update);

// A command that edits the sections of several objects (splits, cuts, trims,
// mid-points) edits all of them or none: when any holds a value of a form the
// edit cannot follow (Edit::Object::unknownNumberEffect), one box names each
// such object with the effect and the value, nothing changes, and true. The
// same for an object whose kept line (its script missing) moves at one of
// the frames where the edit gives a new point values it computes (a split
// before the frame, or a new mid-point at it): only the script knows the
// step and range the live value would have (Edit::Object::keptLineMovingAt).
bool refuseSectionEdit(const Scene& scene, const std::vector<std::shared_ptr<Object>>& objects,
                       std::initializer_list<long long> newPoints = {}, bool midPoint = false);

// Group membership.
void leaveGroup(Object& object);
void joinGroup(Object& object, const std::shared_ptr<Group>& group);

// Whether the object lies on a locked layer, which protects it from every
// command that would change it.
bool onLockedLayer(const Scene& scene, const Object& object);

// Drops the selected objects that are no longer placed (their flags cleared).
void dropUnplacedSelection(Scene& scene);
// Marks the object's layer list for sorting (and its control ranges for a rebuild).
void markMoved(Scene& scene, const Object& object);

// Spans to close per layer.
using LayerSpans = std::map<int, std::vector<ObjectListRange::Span>>;
// Re-indexes the scene, then moves every object of a layer that lies after
// a span left by the spans before it (recorded with addObjectUpdate).
void closeLayerGaps(Scene& scene, Undo::UndoService& undo, LayerSpans& spans);
// closeLayerGaps over the layers and frames of the list's objects.
void closeObjectListGap(Scene& scene, Undo::UndoService& undo, const ObjectList& list);

// One object cut into pieces inside an open transaction with its undo step:
// the kept pieces are recorded as created and join the object's group, the
// clipboard pieces go to the clipboard as copies and are removed, every new
// piece hears item event 3, and the object is recorded and removed. Each
// returns false, leaving the object as it was, when a cut is refused.
struct PieceContext {
    Scene& scene;
    Undo::UndoService& undo;
    UpdateSection& update;
    ObjectList& clipboard;
};
// Keeps [start, a - 1] and [b, end] (the focus goes right); [a, b - 1] to the clipboard.
bool cutObjectMiddle(PieceContext& c, const std::shared_ptr<Object>& object, int a, int b);
// Keeps [a, b - 1]; [start, a - 1] and [b, end] to the clipboard.
bool trimObjectMiddle(PieceContext& c, const std::shared_ptr<Object>& object, int a, int b);
// Keeps [start, x - 1]; [x, end] to the clipboard.
bool cutObjectRight(PieceContext& c, const std::shared_ptr<Object>& object, int x);
// Keeps [x, end]; [start, x - 1] to the clipboard.
bool cutObjectLeft(PieceContext& c, const std::shared_ptr<Object>& object, int x);

} // namespace CommandSteps

} // namespace Edit
