// Scenes, layers, objects, groups and selection; frame rates, zoom, camera text.
#include "core/text.h"
#include "project/model/camera_state.h"
#include "project/model/frame_rate.h"
#include "project/model/frame_zoom.h"
#include "tests/project/project_fixture.h"

#include <cmath>
#include <functional>

using namespace ProjectTest;
using Edit::Scene;

namespace {

// Layers as "name:starts" joined by " " (a layer without a name shows "-"); each
// object's layer and each record's index must match the position.
std::string describe(const Scene& scene)
{
    std::string text;
    for (int i = 0; i < scene.layerCount(); ++i) {
        const Edit::LayerObjectList& list = scene.getLayer(i);
        // getLayer also answers for a position that holds no layer, as the tests for -1 and 50
        // below show, so the record's index is checked just for positions found in the scene.
        if (scene.layers.find(i)) {
            EXPECT_EQ(list.layer->index, i);
        }
        if (i)
            text += ' ';
        text += list.layer->name.empty() ? "-" : System::wideToUtf8(list.layer->name);
        text += ':';
        for (const auto& object : list.objects) {
            // A mismatch is reported without ending the walk, so the text is still complete for
            // the caller's comparison.
            EXPECT_EQ(object->layer, i) << "object " << object->start;
            text += std::to_string(object->start) + ",";
        }
    }
    return text;
}

} // namespace

// Gives each test a scene with a known layout. The builder is static and takes its scene as an
// argument, so a table test can build a fresh one for every case as well as use the member.
class LayerTest : public ModelTest {
protected:
    LayerTest() { build(scene); }
    // Layers 0..5 hold one object each (start 100 x layer) and are named A..F;
    // layers 6 and 7 are empty, named G and H.
    static void build(Scene& scene)
    {
        for (int i = 0; i < 8; ++i) {
            // The layer has to exist before its record is named through at(i). The names count up
            // from A, so i = 2 gives C.
            scene.ensureLayer(i);
            scene.layers.at(i).layer->name = std::wstring(1, static_cast<wchar_t>(L'A' + i));
            if (i < 6)
                scene.addObject(i, i * 100, i * 100 + 10);
        }
        // Measures the scene: lastLayer becomes 5 and lastFrame 510, the end of the object at 500.
        // The insert and delete cases depend on where the used layers end, so this has to be
        // current before they run.
        scene.updateLayerObject();
    }
    Scene scene{0, 0};
};

// Checks the whole layout after each operation, so a layer that moved by mistake shows as well.
// Only the used layers shift: inserting at 2 pushes F from 5 to 6, where it takes the place of the
// empty G, while H stays at 7 and the count stays 8.
TEST_F(LayerTest, InsertDeleteAndMoveRenumberLayersObjectsAndRecords)
{
    struct Case {
        const char* what;
        std::function<void(Scene&)> op;
        const char* layers;
    };
    const Case cases[] = {
        {"delete 2: 3..5 move up, an empty layer with a fresh record at 5", [](Scene& s) { s.deleteLayer(2); },
         "A:0, B:100, D:300, E:400, F:500, -: G: H:"},
        {"delete 6, beyond the used layers: nothing moves", [](Scene& s) { s.deleteLayer(6); },
         "A:0, B:100, C:200, D:300, E:400, F:500, -: H:"},
        {"insert at 2: 2..5 move down", [](Scene& s) { s.insertLayer(2); },
         "A:0, B:100, -: C:200, D:300, E:400, F:500, H:"},
        {"insert at 7, beyond lastLayer + 1: the empty layers between keep their names",
         [](Scene& s) { s.insertLayer(7); }, "A:0, B:100, C:200, D:300, E:400, F:500, G: -:"},
        {"insert at 9 creates the layers up to it", [](Scene& s) { s.insertLayer(9); },
         "A:0, B:100, C:200, D:300, E:400, F:500, G: H: -: -:"},
        {"move 1 to 4", [](Scene& s) { EXPECT_TRUE(s.moveLayer(1, 4)); },
         "A:0, C:200, D:300, E:400, B:100, F:500, G: H:"},
        {"move 4 to 0", [](Scene& s) { EXPECT_TRUE(s.moveLayer(4, 0)); },
         "E:400, A:0, B:100, C:200, D:300, F:500, G: H:"},
        {"move refused: same place, outside", [](Scene& s) {
             EXPECT_FALSE(s.moveLayer(3, 3));
             EXPECT_FALSE(s.moveLayer(-1, 2));
             // The scene has layers 0 to 7, so 8 is the first target outside.
             EXPECT_FALSE(s.moveLayer(2, 8));
         }, "A:0, B:100, C:200, D:300, E:400, F:500, G: H:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case keeps one operation's shifts out of the next.
        // updateLayerObject is not called between the operation and describe, so the numbers
        // checked are those the operation itself left.
        Scene fresh(0, 0);
        build(fresh);
        c.op(fresh);
        EXPECT_EQ(describe(fresh), c.layers);
    }
}

// A deleted layer's record is handed to the caller and can be put back, but its objects do not
// come with it: after the insertion C has its name again and no object at 200.
TEST_F(LayerTest, DeleteAndInsertHandOverRecords)
{
    const std::shared_ptr<Edit::Layer> c = scene.layers.at(2).layer;
    // Holding the object here keeps it alive after the layer is deleted, so its layer number can
    // still be read.
    auto object = scene.layers.at(2).objects[0];
    EXPECT_EQ(scene.deleteLayer(2), c);
    EXPECT_EQ(c->index, -1); // detached: undo keeps it
    EXPECT_EQ(object->layer, -1);
    // D, E and F have moved up to 2, 3 and 4, so the last used layer is now 4. Reinserting at 2
    // then moves just these three down again, over the unnamed layer the deletion left at 5.
    scene.updateLayerObject();
    EXPECT_EQ(scene.lastLayer, 4);
    // Undo gives the record back to a layer inserted at its place.
    EXPECT_EQ(scene.insertLayer(2, c), c);
    EXPECT_EQ(c->index, 2);
    EXPECT_EQ(scene.layers.at(2).layer, c);
    EXPECT_EQ(describe(scene), "A:0, B:100, C: D:300, E:400, F:500, G: H:");
    // A layer that does not exist gives a null record and no failure.
    EXPECT_EQ(scene.deleteLayer(99), nullptr);
}

TEST_F(LayerTest, ReindexDropsDepartedObjectsSortsAndMeasures)
{
    EXPECT_EQ(scene.lastLayer, 5);
    EXPECT_EQ(scene.lastFrame, 510);
    // removeObject must leave the list itself unchanged, since this loop is walking it. The
    // departed objects are dropped from it by updateLayerObject below.
    for (auto& object : scene.layers.at(5).objects)
        scene.removeObject(*object);
    auto late = scene.addObject(1, 50, 60); // appended behind 100..110
    auto moved = scene.layers.at(3).objects[0];
    // Moves the object at 300 from D to B. The expectations on both lists come after the
    // reindexing, which takes it out of one and sorts it into the other.
    scene.moveObjectLayer(moved, 1);
    scene.updateLayerObject();
    EXPECT_EQ(scene.lastLayer, 4);
    // With F's object gone the greatest end is that of E's object, 400 to 410.
    EXPECT_EQ(scene.lastFrame, 410);
    EXPECT_TRUE(scene.layers.at(5).objects.empty());
    EXPECT_TRUE(scene.layers.at(3).objects.empty());
    EXPECT_EQ(describe(scene), "A:0, B:50,100,300, C:200, D: E:400, F: G: H:");

    // Overlapping objects (as files may hold) count by their greatest end.
    scene.addObject(4, 390, 900);
    scene.updateLayerObject();
    EXPECT_EQ(scene.lastFrame, 900);

    // Clearing leaves one empty layer, not none, and detaches the objects: the one still held here
    // reads layer -1.
    scene.clearLayer();
    EXPECT_EQ(scene.layerCount(), 1);
    EXPECT_EQ(scene.lastLayer, 0);
    EXPECT_EQ(scene.lastFrame, 0);
    EXPECT_EQ(late->layer, -1);
}

TEST_F(ModelTest, ControlRangesReachTheLayersBelow)
{
    Scene scene(0, 0);
    auto camera = place(scene, 1, 0, 99, L"カメラ制御");
    auto group = place(scene, 3, 50, 80, L"グループ制御");
    auto time = place(scene, 2, 10, 20, L"時間制御(オブジェクト)");
    EXPECT_TRUE(camera->layerControl);
    EXPECT_TRUE(time->layerControl);
    // The cast is unchecked, so the group control must be the object's first effect. The value is
    // set before updateLayerObject, which builds the ranges checked below.
    static_cast<TestEffect<GroupControl>&>(*group->effects[0]).range->value = 2;
    scene.updateLayerObject();
    ASSERT_EQ(scene.layers.at(1).controlRanges.size(), 1u);
    EXPECT_EQ(scene.layers.at(1).controlRanges[0].layerRange, 1000000); // 0: every layer below
    EXPECT_EQ(scene.layers.at(3).controlRanges[0].layerRange, 2);

    // Writes each reported range as start-end, with "!" where isLast is true. That flag does not
    // mean the last call: it marks a control whose reach ends at the target layer, as for the
    // group on 3 with range 2 and target 5.
    auto ranges = [&](int target, int from, int to) {
        std::string text;
        scene.enumControlRange(target, from, to, [&](int start, int end, bool isLast) {
            text += std::to_string(start) + "-" + std::to_string(end) + (isLast ? "! " : " ");
        });
        return text;
    };
    EXPECT_EQ(ranges(5, 0, 99), "0-99 10-20 50-80! "); // the group on 3 reaches 5 exactly
    EXPECT_EQ(ranges(6, 0, 99), "0-99 10-20 ");        // beyond the group's two layers
    EXPECT_EQ(ranges(3, 21, 49), "0-99 ");      // the time control's range ends at 20
    // A range that touches the asked frames is reported whole, not cut to them: asking for frame
    // 15 alone still gives 0-99 and 10-20. The group on layer 3 does not act on its own layer.
    EXPECT_EQ(ranges(3, 15, 15), "0-99 10-20 ");
    EXPECT_EQ(ranges(1, 0, 99), "");            // nothing above layer 1 but layer 0
}

TEST_F(ModelTest, NearestObjectAndGroupsFindTheirObjects)
{
    Scene scene(0, 0);
    auto a = scene.addObject(0, 0, 9);
    auto b = scene.addObject(0, 20, 29);
    auto c = scene.addObject(0, 40, 49);
    scene.updateLayerObject();
    const Edit::LayerObjectList& list = scene.getLayer(0);
    EXPECT_EQ(list.findNearestObject(25, 25), b);
    // Only objects that touch the asked frames are candidates. 10 to 19 is exactly the gap between
    // a and b, so the answer is null and not the closer neighbour.
    EXPECT_EQ(list.findNearestObject(10, 19), nullptr);
    // Both a and b touch 5 to 35. The middle is 20, which is 0 from b's start and 11 from a's end
    // at 9.
    EXPECT_EQ(list.findNearestObject(5, 35), b);  // mid 20: b's start
    EXPECT_EQ(list.findNearestObject(0, 100), c); // mid 50: c's end 49 is nearest
    EXPECT_EQ(list.findNearestObject(0, 50), b);  // mid 25: b's start wins over c's
    // A position outside the scene gives an empty list with a default, unlocked record, so callers
    // can read it without a null check.
    EXPECT_EQ(scene.getLayer(-1).objects.size(), 0u);
    EXPECT_EQ(scene.getLayer(50).layer->lock, false);

    // The objects own the group, while the group keeps plain pointers to its members. An object
    // therefore has to leave the member set when it is destroyed, or the set would keep a dangling
    // pointer.
    auto group = std::make_shared<Edit::Group>();
    for (auto& o : {a, c}) {
        o->group = group;
        group->members.insert(o.get());
    }
    EXPECT_EQ(group->getObjectList(scene), (std::vector<std::shared_ptr<Edit::Object>>{a, c}));
    // c is still in the member set at this point, since the test and the layer's list hold it, yet
    // getObjectList already leaves it out because it is no longer placed.
    scene.removeObject(*c);
    EXPECT_EQ(group->getObjectList(scene), (std::vector<std::shared_ptr<Edit::Object>>{a}));
    c.reset();
    scene.updateLayerObject(); // the last holder drops c: it leaves the group
    EXPECT_EQ(group->members.size(), 1u);
}

TEST_F(ModelTest, SelectionWithGroupsSkipsLockedLayers)
{
    Scene scene(0, 0);
    auto a = scene.addObject(0, 0, 9);
    auto b = scene.addObject(1, 0, 9);
    auto c = scene.addObject(2, 0, 9);
    auto d = place(scene, 3, 0, 9, L"カメラ制御");
    scene.updateLayerObject();
    auto group = std::make_shared<Edit::Group>();
    for (auto& o : {a, b, c}) {
        o->group = group;
        group->members.insert(o.get());
    }
    // b belongs to the group but now lies on a locked layer, so selecting the group through c must
    // take a and c and pass over b.
    scene.layers.at(1).layer->lock = true;
    Edit::ObjectSelection& selection = scene.selection;
    EXPECT_TRUE(selection.addObjectWithGroup(c, scene));
    EXPECT_EQ(selection.objects, (std::vector<std::shared_ptr<Edit::Object>>{a, c}));
    EXPECT_FALSE(b->selected);
    EXPECT_EQ(selection.maxLayer, 2);
    EXPECT_FALSE(selection.hasLayerControl);
    EXPECT_FALSE(selection.addObjectWithGroup(a, scene)); // selected already: nothing changes
    EXPECT_EQ(selection.reselected, nullptr);
    // Adding a selected object again does not list it twice; it is noted in reselected instead.
    // Adding the new object d below resets that to null.
    selection.addObject(a, scene);
    EXPECT_EQ(selection.reselected, a.get());
    selection.addObject(b, scene); // locked layer
    EXPECT_EQ(selection.objects.size(), 2u);
    selection.addObject(d, scene);
    EXPECT_TRUE(selection.hasLayerControl);
    EXPECT_EQ(selection.maxLayer, 3);
    EXPECT_EQ(selection.reselected, nullptr);

    // Targets: the selection, else the placed focus object.
    auto onLayer = [](int layer) { return [layer](const std::shared_ptr<Edit::Object>& o) { return o->layer == layer; }; };
    EXPECT_TRUE(scene.checkTargetObject(onLayer(3)));
    selection.clear();
    EXPECT_FALSE(a->selected);
    EXPECT_FALSE(scene.checkTargetObject(onLayer(1)));
    // b was refused by the selection because of its locked layer, but as the focus object it still
    // counts as a target.
    scene.focusObject = b;
    EXPECT_TRUE(scene.checkTargetObject(onLayer(1)));
    // The predicate accepts everything, so the false result comes from b no longer being placed.
    scene.removeObject(*b);
    EXPECT_FALSE(scene.checkTargetObject([](const auto&) { return true; }));
}

// getScene creates a scene that is missing. The new one goes to the end of the display order
// whatever its id, so scene 3, the second one made, gets order 1. The free id is the lowest
// unused: 1 beside 0 and 3, then 2 once 1 exists.
TEST_F(ModelTest, ScenesByIdAndDisplayOrder)
{
    Edit::Project project;
    auto root = project.getScene(0);
    EXPECT_EQ(root->name, L"Root");
    EXPECT_EQ(project.getScene(3)->name, L"Scene3");
    EXPECT_EQ(project.getScene(3)->displayOrder, 1);
    EXPECT_EQ(project.getFreeSceneId(), 1);
    project.getScene(1)->displayOrder = 0;
    root->displayOrder = 5;
    std::vector<int> ids;
    for (auto& s : project.getSceneList())
        ids.push_back(s->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(project.getFreeSceneId(), 2);

    auto object = project.getScene(3)->addObject(0, 0, 5);
    project.currentSceneId = 1;
    // Neither the root scene nor the current one can be deleted, so the count stays at 3 until
    // scene 3 goes.
    project.deleteScene(0);
    project.deleteScene(1);
    EXPECT_EQ(project.scenes.size(), 3u);
    project.deleteScene(3);
    EXPECT_EQ(project.scenes.size(), 2u);
    EXPECT_EQ(object->layer, -1);
    project.setPath(L"%AppData%/x.vmp2");
    EXPECT_EQ(project.path.find(L"%"), std::wstring::npos);
    project.clear();
    // Clearing leaves no scene at all, not even the root.
    EXPECT_TRUE(project.scenes.empty());
    EXPECT_EQ(project.currentSceneId, 0);
    EXPECT_TRUE(project.path.empty());
}

TEST_F(ModelTest, NewScenesTakeTheNewProjectSettings)
{
    auto& settings = *Setting::SettingService::Get();
    // The settings have to be in place before the scene is constructed, as its constructor reads
    // them.
    settings.projectWidth = 640;
    settings.projectAudioRate = 22050;
    settings.gridX = L"8,x,9";
    Scene scene(2, 0);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 1080);
    EXPECT_EQ(scene.audioRate, 22050);
    EXPECT_EQ(scene.gridX, std::vector<int>{8}); // parsing stops at the first non-integer
    EXPECT_EQ(scene.gridY, (std::vector<int>{16, -16}));
    EXPECT_EQ(Edit::intListToString({16, -16, 0}), L"16,-16,0");
    EXPECT_EQ(scene.displayZoom.zoom, 10000);
}

TEST(FrameToSample, FramesJoinWithoutGapsAndAZeroRateGivesZero)
{
    // At 30000/1001 fps and 48 kHz frames hold 1601 or 1602 samples, and the
    // samples of any run of frames are the difference of its ends.
    int64_t total = 0;
    for (int f = 100; f < 400; ++f) {
        const int64_t n = Edit::frameToSample(f + 1, 48000, 30000, 1001) - Edit::frameToSample(f, 48000, 30000, 1001);
        EXPECT_TRUE(n == 1601 || n == 1602) << f;
        total += n;
    }
    // The sum telescopes to the difference of the two ends, 640640 - 160160 = 480480. Rounding
    // each frame's length separately would drift away from this.
    EXPECT_EQ(total, std::llround(48000.0 * 400 * 1001 / 30000) - std::llround(48000.0 * 100 * 1001 / 30000));
    EXPECT_EQ(Edit::frameToSample(2.5, 44100, 30, 1), 3675); // a time between frames
    // A rate of zero or below gives 0 samples, which also keeps a zero out of the division.
    EXPECT_EQ(Edit::frameToSample(10, 48000, 0, 1), 0);
    EXPECT_EQ(Edit::frameToSample(10, 48000, -30, 1), 0);
}

TEST_F(ModelTest, FrameRates)
{
    auto& rates = Setting::SettingService::Get()->system.file;
    rates.loadFile(L"/nonexistent/system.conf", false); // no entries but these
    rates.loadText("[FrameRate]\n29.97=30000/1001\nbad=1/1\n24=24\n59.94=60000/1001\n", L"system.conf", false);
    // A listed rate gives its listed name, 29.97, and not the quotient 29.97003. The unlisted
    // 48000/1001 below gives the plain quotient.
    EXPECT_DOUBLE_EQ(Edit::getFrameRateValue(30000, 1001), 29.97);
    EXPECT_DOUBLE_EQ(Edit::getFrameRateValue(24, 1), 24.0);
    EXPECT_DOUBLE_EQ(Edit::getFrameRateValue(48000, 1001), 48000.0 / 1001);
    int rate = 0, scale = 0;
    Edit::setFrameRateValue(rate, scale, 59.94);
    EXPECT_EQ(rate, 60000);
    EXPECT_EQ(scale, 1001);
    // A value not in the list becomes a decimal fraction over a power of ten, and is not reduced:
    // 23.976 gives 23976/1000 and 0.5 gives 5/10. The sign stays on the rate.
    const struct {
        double fps;
        int rate, scale;
    } unlisted[] = {{25.0, 25, 1}, {23.976, 23976, 1000}, {0.5, 5, 10}, {-2.5, -25, 10}};
    for (const auto& c : unlisted) {
        Edit::setFrameRateValue(rate, scale, c.fps);
        EXPECT_EQ(rate, c.rate) << c.fps;
        EXPECT_EQ(scale, c.scale) << c.fps;
    }
    // Loading a missing file empties the list, so the same 29.97 now becomes 2997/100 and
    // 30000/1001 shows its quotient.
    rates.loadFile(L"/nonexistent/system.conf", false);
    Edit::setFrameRateValue(rate, scale, 29.97);
    EXPECT_EQ(rate, 2997);
    EXPECT_EQ(scale, 100);
    EXPECT_NEAR(Edit::getFrameRateValue(30000, 1001), 29.97002997, 1e-8);
}

TEST_F(ModelTest, InformationText)
{
    Scene scene(4, 0);
    scene.name = L"Intro";
    scene.width = 1920;
    scene.height = 1080;
    scene.videoRate = 30000;
    scene.videoScale = 1001;
    scene.audioRate = 44100;
    scene.addObject(0, 0, 3596); // 3597 frames: 120.0 s
    scene.updateLayerObject();
    // Without listed rates the text shows the quotient 29.97003; a listed 29.97 would change the
    // expected line.
    Setting::SettingService::Get()->system.file.loadFile(L"/nonexistent/system.conf", false);
    EXPECT_EQ(scene.getInformationText(),
              L"Intro\nTotalTime: 00:02:00\nVideo: 1920 x 1080 / 29.97003fps\nAudio: 44.1khz\n");
    // At 30 fps the same 3597 frames last 119.9 s and show as 1:59, so the time is cut to whole
    // seconds, not rounded.
    scene.videoRate = 30;
    scene.videoScale = 1;
    scene.audioRate = 48000;
    EXPECT_EQ(scene.getInformationText(), L"Intro\nTotalTime: 00:01:59\nVideo: 1920 x 1080 / 30fps\nAudio: 48khz\n");
}

TEST(FrameZoom, LevelsAndSteps)
{
    EXPECT_EQ(Edit::FrameZoom().zoom, 10000);
    EXPECT_EQ(Edit::FrameZoom(750).zoom, 750);
    EXPECT_EQ(Edit::FrameZoom(12345).zoom, 10000);
    // Steps move through the fixed levels and stop at either end, 20 and 100000, even for a step
    // count near the integer minimum. A current value that is no level, such as 12345, gives 20 in
    // both directions.
    const struct {
        int current, steps, result;
    } steps[] = {{10000, 1, 15000}, {10000, -1, 7500}, {100000, 1, 100000}, {20, -1, 20},
                 {12345, 1, 20},    {12345, -1, 20},   {20, 100, 100000},   {100000, -2147483647, 20}};
    for (const auto& s : steps)
        EXPECT_EQ(Edit::FrameZoom::stepZoomLevel(s.current, s.steps).zoom, s.result) << s.current << " " << s.steps;
}

TEST(DisplayCamera, TextOfSixNumbers)
{
    Edit::CameraState camera;
    EXPECT_EQ(Edit::formatDisplayCamera(camera), "");
    camera.position.w = 7.0f; // w is not compared
    EXPECT_EQ(Edit::formatDisplayCamera(camera), "");
    camera.target.y = 2.5f;
    EXPECT_EQ(Edit::formatDisplayCamera(camera), "0.000000,0.000000,-1024.000000,0.000000,2.500000,0.000000");
    // Off the defaults by less than six decimals show: written as the defaults
    // are, since its text would read back as them.
    for (const float off : {2e-7f, -2e-7f, -0.0f}) {
        // Printed with six decimals, the negative offsets read -0.000000, which differs as text
        // from the default's 0.000000 although it means the same.
        Edit::CameraState near;
        near.target.x = off;
        EXPECT_EQ(Edit::formatDisplayCamera(near), "") << off;
    }

    Edit::CameraState read;
    Edit::parseDisplayCamera(read, "1,2,3,4,5,6");
    EXPECT_EQ(read.position.x, 1.0f);
    EXPECT_EQ(read.target.z, 6.0f);
    // The number of parts is checked before anything is stored: a text of five or seven numbers
    // leaves z at -1024 and does not set it to 3.
    for (const char* refused : {"1,2,3,4,5", "1,2,3,4,5,6,7", ""}) {
        Edit::CameraState unchanged;
        Edit::parseDisplayCamera(unchanged, refused);
        EXPECT_EQ(unchanged.position.z, -1024.0f) << refused;
    }
    // A part that is no finite number ends the reading; earlier parts stay.
    Edit::CameraState partial;
    Edit::parseDisplayCamera(partial, "9,8,x,4,5,6");
    EXPECT_EQ(partial.position.x, 9.0f);
    EXPECT_EQ(partial.position.y, 8.0f);
    EXPECT_EQ(partial.position.z, -1024.0f);
    // The valid 4 after the bad part is not read either, so the target keeps its default.
    EXPECT_EQ(partial.target.x, 0.0f);
    // nan can be parsed as a number but is not finite, so it ends the reading too. The 8 is left
    // over from the call before, as parsing writes into the camera it is given without resetting
    // it.
    Edit::parseDisplayCamera(partial, "1,nan,3,4,5,6");
    EXPECT_EQ(partial.position.y, 8.0f);
}
