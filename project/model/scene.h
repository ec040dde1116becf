#pragma once
// A scene: its layers and objects (Edit::LayerObjectManager), its video and
// audio format, and the editing state kept per scene (cursor, selection,
// timeline and preview view, tempo and grids, undo history).
#include "core/project_bounds.h"
#include "project/model/camera_state.h"
#include "project/model/frame_zoom.h"
#include "project/model/layer_object_manager.h"
#include "project/model/object_selection.h"
#include "project/model/undo_history.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Edit {

class Object;

// What the panes show of a scene, which the main thread changes without the
// project lock (the cursor, the timeline's and the preview's view, the order
// of the scene list): read there, it may be written from another thread.
struct SceneView {
    int cursorFrame = 0;
    int displayFrame = 0;
    int displayLayer = 0;
    int displayZoom = 0;
    int displayOrder = 0;
    CameraState displayCamera;
};

// The limits of a scene's format, the same for every file that stores scenes
// (the project file and the older object file): 1 to SceneSizeMax pixels a
// side, a positive rate and scale, 1 to SceneAudioRateMax samples a second.
constexpr int SceneSizeMax = System::Bounds::SceneSideMax;
constexpr int SceneAudioRateMax = System::Bounds::AudioRateMax;
// Scenes shown inside scenes (a scene object, a mask or a file naming a
// scene): a frame draws scenes at most this deep, its own scene the first.
// Each level holds a frame of its scene (16.6 MB at 1080p) and a plan on
// the render thread's stack while the levels inside it are drawn. A person
// nests scenes a few levels deep by hand; 32 leaves room for any project
// made so, and keeps a frame's pictures and stack bounded whatever a file
// holds.
constexpr int SceneNestingLimit = System::Bounds::SceneNesting;

// The object as the object list and the program's boxes name it: its layer's
// name (else "Layer" and the layer's number from 1), " : " and its top
// effect's shown name (off the main thread its registered name: a source's
// shown name is made by the panes that draw it). Scene may be null.
std::wstring objectTitle(const Scene* scene, const Object& object);

// Throws "invalid scene setting." at place, naming the values, when the
// format lies outside the limits above.
void checkSceneFormat(const char* place, int width, int height, int rate, int scale, int audioRate);

class Scene : public LayerObjectManager {
public:
    // A scene with the new-project settings of the running settings service.
    Scene(int id, int displayOrder);
    ~Scene();

    // "Root" for scene 0, else "Scene" and the id, through the language's names.
    static std::wstring getDefaultName(int id);
    // Whether the predicate holds for a selected object, or, with nothing
    // selected, for the placed focus object.
    bool checkTargetObject(const std::function<bool(const std::shared_ptr<Object>&)>& predicate) const;
    // Name, total time, video and audio format, one per line.
    std::wstring getInformationText() const;

    // Writes section "scene.<index>", with the view's values instead of the
    // scene's own when one is given.
    void saveSceneIniFile(System::File& file, int index, const SceneView* view = nullptr) const;
    // The scene's view as it is now (the main thread's).
    SceneView view() const;
    // A value of a section the scene could not take as written: its key, its
    // line (0: none), why (a ReadReason text) and what it became, as a save
    // writes it (null where nothing was written to take: a value missing).
    using ValueNote = std::function<void(const char* key, int line, const wchar_t* why, const std::string* became)>;
    // Reads a scene section over the scene's current values. A value it cannot
    // take as written is told to note and costs only itself: a missing
    // required key or a malformed number keeps the scene's value, a setting
    // outside the limits (checkSceneFormat, a tempo or grid that is no finite
    // number, a tempo of 0 or less, a name or grid list past its bound) is
    // brought to the limit or keeps the scene's value.
    void loadSceneIniFile(const System::IniFile::SectionRef& section, const ValueNote& note = {});
    // Reads the header section "tessel" of an older object file; fileName
    // (the default name when empty) becomes the scene's name.
    void loadSceneTsoFile(System::IniFile& ini, const std::wstring& fileName);

    Undo::UndoHistory undoHistory;
    std::wstring name;
    int id;
    int videoRate = 30;
    int videoScale = 1;
    int width = 1920;
    int height = 1080;
    int audioRate = 44100;
    int cursorFrame = 0;
    bool playing = false;
    int playFrame = 0;
    std::shared_ptr<Object> focusObject;
    int frameSelectionStart = -1;
    int frameSelectionEnd = -1;
    int selectionAnchor = 0; // the timeline's, not stored
    float tempoBpm = 120.0f;
    int tempoBeat = 4;
    float tempoOffset = 0.0f;
    std::vector<int> gridX;
    std::vector<int> gridY;
    int gridWidth = 200;
    int gridHeight = 200;
    float gridStep = 200.0f;
    float gridRange = 10000.0f;
    CameraState displayCamera;
    int displayFrame = 0;
    int displayFrameCount = 0; // the timeline's, not stored
    int displayLayer = 0;
    FrameZoom displayZoom;
    ObjectSelection selection;
    int displayOrder;
};

// The grid lists: integers joined by ","; parsing keeps the entries before the
// first that is not an integer.
void stringToIntList(std::vector<int>& list, const std::wstring& text);
std::wstring intListToString(const std::vector<int>& list);

} // namespace Edit
