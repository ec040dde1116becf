#pragma once
// The object view's logic without drawing or toolkit: what lies under the
// pointer (object, edge, mid-point), the drag state, snapping, and the edit
// steps of the drags that move objects across frames and layers without
// overlaps, resize them and move their mid-points. Each step is one edit
// transaction; one undo step spans a whole drag (beginEditDrag opens it and
// records every selected object, finishEditDrag commits what changed).
#include "project/model/object_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Edit {
class EditService;
class Object;
class Scene;
} // namespace Edit

namespace Component {

class TimelineViewState;
struct TimelineSettings;

class LayerObjectEditor {
public:
    enum class HoverPart { Body = 0, Start = 1, End = 2, Section = 3 };
    enum class DragMode { None = 0, MoveObject, ResizeStart, ResizeEnd, MoveSection, MoveCursor, SelectRect, ScrollView };

    // Where an edit step puts an object.
    struct ObjectPlace {
        int layer = -1, start = 0, end = 0;
        std::vector<int> midPoints;
    };
    struct Placed {
        std::shared_ptr<Edit::Object> object;
        ObjectPlace place;
    };
    using Places = std::vector<Placed>;
    // An edit drag's step toward the pointer, planned on the objects as they
    // are: the drag's layer and frame after it, and the places it gives the
    // objects it changes (none: nothing changes).
    struct Step {
        int layer = 0, frame = 0;
        Places places;
    };

    LayerObjectEditor(TimelineViewState& view, const TimelineSettings& settings);

    Edit::Scene& scene() const;
    Edit::EditService& edit() const;

    // ---- under the pointer (object-view pixels) ----
    std::shared_ptr<Edit::Object> hitTestObject(int x, int y) const;
    // The 1-based mid-point within 8 pixels of x, or -1.
    int findSectionPoint(const Edit::Object& object, int x) const;
    // The part at x and its mid-point index (-1 unless Section).
    HoverPart getHoverPart(const Edit::Object& object, int x, int& index) const;

    // ---- drags ----
    void beginDrag(DragMode mode, int x, int y);
    // For the edit modes: opens the undo step, records the selection and its extent.
    // shift: a mid-point drag moves the part left or right of the mid-point.
    void beginEditDrag(DragMode mode, int x, int y, bool shift);
    // Commits the undo step (a click leaves none) and returns to None.
    void finishEditDrag();
    bool isEditMode() const;

    // ---- snapping ----
    int snapThreshold() const;
    void findSnapFrame(int frame, int& offset) const;
    void snapFrame(int& frameDelta) const;
    int findTempoGridFrame(int frame) const;

    // ---- edit steps ----
    // The step of the edit drag's mode toward the pointer (snapped; Shift
    // keeps a move on one axis), without an edit; a move scrolls the view at
    // its edges at once. planStep then landStep is the step.
    Step planStep(int x, int y, bool shift);
    // Edits the step's objects toward its layer and frame (the drag's current
    // layer and frame follow what was applied).
    void landStep(const Step& step);
    void dragMove(int x, int y, bool shift);
    // One step of an edge or mid-point drag to the pointer's x (snapped).
    void dragEdit(int x);
    // A key step of the drag by one frame (Left -1, Right +1); false for other modes.
    bool dragKey(int direction);
    void moveObjects(int& layerDelta, int& frameDelta);
    bool findFreePosition(int& layerDelta, int& frameDelta, int requestedFrameDelta) const;
    void resizeStart(int& delta);
    void resizeEnd(int& delta);
    void moveSectionPoint(int& delta);
    // The rubber band (view pixels, normalised): unselected objects it meets join the selection.
    void selectRect(int left, int top, int right, int bottom);

    // Where the object shows: the place of the step shown (whose edit waits
    // for the preview's frame), else its own.
    ObjectPlace placeOf(const Edit::Object& object) const;
    const ObjectPlace* shownPlace(const Edit::Object& object) const;

    // The drag-time tooltip's text for a frame of an object starting at start.
    std::wstring dragTimeText(int frame, int start) const;
    // The frame the drag-time tooltip shows for the hovered part.
    int dragTimeFrame() const;

    TimelineViewState& view;
    const TimelineSettings& settings;

    // hover
    std::shared_ptr<Edit::Object> hoverObject;
    HoverPart hoverPart = HoverPart::Body;
    int hoverIndex = -1;

    // drag
    DragMode mode = DragMode::None;
    int sectionSide = 0; // 0, 1 the part left of the mid-point, 2 the part right of it
    int pressDisplayLayer = 0, pressDisplayFrame = 0;
    int startLayer = 0, startFrame = 0;
    int currentLayer = 0, currentFrame = 0;
    Edit::ObjectListRange extent;
    bool hasExtent = false;
    int pressStart = 0, pressEnd = 0; // the hovered object's frames at the press
    // The places of the step the pointer made whose edit waits for the
    // preview's frame; the view draws these objects there.
    Places shown;

    // Told after each step that changed frames of the hovered object's edges or mid-point.
    std::function<void()> onDragTime;

private:
    bool overlapsUnselected(int layer, int from, int to, int* firstStart, int* lastEnd) const;
    // Fits a move of the selection: within the layers and frame 0, clear of
    // other objects (the deltas become what fits). False when nothing was asked.
    bool fitMove(int& layerDelta, int& frameDelta) const;
    // The selection's places after a fitted move.
    Places movedPlaces(int layerDelta, int frameDelta) const;
    // The places of the start or end edge step of the selection; delta
    // becomes the first object's applied amount.
    Places edgePlaces(int& delta, bool atStart) const;
    // The places of the mid-point step; delta becomes the applied amount.
    Places sectionPlaces(int& delta) const;
    // One edit transaction that puts the objects in their places. frames:
    // their frames or layers change (else only mid-points move). True when
    // one of them controls layers.
    bool commitPlaces(const Places& places, bool frames);
    // The start or end edge step of the selection (resizeStart, resizeEnd).
    void resizeEdge(int& delta, bool atStart);
    // One edge or mid-point step of the current mode; the current frame
    // follows what was applied. False in the other modes.
    bool editStep(int delta);
};

} // namespace Component
