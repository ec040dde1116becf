// Sections of an object, its length changes, split and join, and placing copied objects.
#include "effect/kept_effect.h"
#include "project/model/object_list.h"
#include "tests/project/project_fixture.h"
#include "tests/support/test_support.h"

using namespace ProjectTest;
using Edit::Object;
using Edit::Scene;

namespace {

std::vector<double> pointValues(Effect::EffectItemNumber& item)
{
    std::vector<double> values;
    for (size_t i = 0; i < item.values.size(); ++i)
        values.push_back(item.getIndexValue(static_cast<int>(i)));
    return values;
}

} // namespace

class SectionTest : public ModelTest {
protected:
    Scene scene{0, 0};
};

TEST_F(SectionTest, WhereMidPointsMayGo)
{
    auto one = place(scene, 0, 5, 5);
    EXPECT_EQ(one->getSectionLength(0), 0);
    for (int f = 4; f <= 6; ++f)
        EXPECT_FALSE(one->canAddSectionAt(f));
    EXPECT_FALSE(one->canSplitSection(5));
    one->addMidPoint(5);
    EXPECT_TRUE(one->midPoints.empty());

    auto object = place(scene, 1, 100, 130);
    object->midPoints = {10, 20}; // sections 100-109, 110-119, 120-130
    const struct {
        int frame, section;
        bool add;
    } frames[] = {{99, 0, false}, {100, 0, false}, {101, 0, true},  {109, 0, true}, {110, 1, false},
                  {119, 1, true}, {120, 2, false}, {129, 2, true}, {130, 2, false}, {131, 2, false}};
    for (const auto& f : frames) {
        EXPECT_EQ(object->getSectionIndex(f.frame), f.section) << f.frame;
        EXPECT_EQ(object->canAddSectionAt(f.frame), f.add) << f.frame;
    }
    EXPECT_EQ(object->getSectionLength(2), 10);
    EXPECT_TRUE(object->canSplitSection(125));

    // On the start frame it goes one later, on the end frame one earlier.
    auto plain = place(scene, 2, 0, 10);
    plain->addMidPoint(0);
    plain->addMidPoint(10);
    EXPECT_EQ(plain->midPoints, (std::vector<int>{1, 9}));
    // Sections of one frame are passed over to the next longer one.
    plain->addMidPoint(1);
    EXPECT_EQ(plain->midPoints, (std::vector<int>{1, 2, 9}));
}

TEST_F(SectionTest, MidPointsKeepTheItemPointsInStep)
{
    auto object = place(scene, 0, 0, 10);
    Effect::EffectItemNumber& x = itemX(*object->effects[0]);
    Effect::EffectItemNumber& y = *dynamic_cast<Effect::EffectItemNumber*>(object->effects[0]->items[1]);
    x.fromString("0.0,100.0,直線移動,0");
    auto values = object->getValuesAtFrame(&scene, *object, 4, true);
    object->addMidPoint(4, &values);
    EXPECT_EQ(pointValues(x), (std::vector<double>{0.0, 40.0, 100.0}));
    EXPECT_EQ(pointValues(y), (std::vector<double>{0.0})); // no movement: one value
    object->addMidPoint(7);
    EXPECT_EQ(pointValues(x), (std::vector<double>{0.0, 40.0, 0.0, 100.0})); // no values given: the default
    object->removeMidPoint(1);
    EXPECT_EQ(object->midPoints, std::vector<int>{7});
    EXPECT_EQ(pointValues(x), (std::vector<double>{0.0, 0.0, 100.0}));
    object->removeMidPoint(0); // out of range: nothing
    object->removeMidPoint(2);
    EXPECT_EQ(object->midPoints.size(), 1u);

    x.values.clear();
    const std::string error = TestKit::errorText([&] { object->removeMidPoint(1); });
    EXPECT_NE(error.find("item value index out of range."), std::string::npos);
    EXPECT_EQ(object->midPoints.size(), 1u); // refused before anything changed
}

TEST_F(SectionTest, LengthChangesStopAtNeighbours)
{
    auto left = place(scene, 0, 0, 9);
    auto object = place(scene, 0, 20, 29);
    auto right = place(scene, 0, 40, 49);
    scene.updateLayerObject();
    const struct {
        int length;
        bool keepEnd;
        int start, end;
    } cases[] = {{5, false, 20, 24}, {5, true, 25, 29}, {0, false, 20, 20}, {1, true, 29, 29},
                 {100, false, 20, 39}, {100, true, 10, 29}, {10, false, 20, 29}};
    for (const auto& c : cases) {
        object->start = 20;
        object->end = 29;
        scene.setObjectLength(*object, c.length, c.keepEnd);
        EXPECT_EQ(object->start, c.start) << c.length << " " << c.keepEnd;
        EXPECT_EQ(object->end, c.end) << c.length << " " << c.keepEnd;
    }
    object->start = 20;
    object->end = 29;
    object->midPoints = {5};
    scene.setObjectLength(*object, 3, false); // an object with mid points keeps its length
    EXPECT_EQ(object->end, 29);

    // Section 0 of 20..29 (mid point at 25) to 8 frames: cut at the neighbour 40.
    scene.setSectionLength(*object, 0, 8);
    EXPECT_EQ(object->midPoints, std::vector<int>{8});
    EXPECT_EQ(object->end, 32);
    scene.setSectionLength(*object, 1, 30);
    EXPECT_EQ(object->end, 39);
    EXPECT_EQ(object->midPoints, std::vector<int>{8});
}

TEST_F(SectionTest, StretchScalesTheMidPoints)
{
    auto object = place(scene, 0, 100, 110);
    object->midPoints = {3, 6};
    scene.stretchObject(*object, 22); // factor 2.1
    EXPECT_EQ(object->midPoints, (std::vector<int>{6, 12}));
    EXPECT_EQ(object->end, 121);

    auto tight = place(scene, 1, 0, 30);
    tight->midPoints = {10, 20, 25};
    scene.stretchObject(*tight, 2);
    EXPECT_EQ(tight->midPoints, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tight->end, 4);

    auto blocked = place(scene, 2, 0, 10);
    place(scene, 2, 15, 20);
    scene.updateLayerObject();
    scene.stretchObject(*blocked, 50);
    EXPECT_EQ(blocked->end, 14);
}

TEST_F(SectionTest, SplitThenJoinKeepsTheBoundaryValues)
{
    auto object = place(scene, 0, 0, 99);
    object->midPoints = {30, 60};
    Effect::EffectItemNumber& x = itemX(*object->effects[0]);
    x.fromString("0.0,30.0,60.0,99.0,直線移動,0"); // the value is the frame

    Object left, right;
    for (int refused : {0, 100, -5})
        EXPECT_FALSE(object->splitAt(refused, left, right, scene)) << refused;
    EXPECT_TRUE(left.effects.empty());

    ASSERT_TRUE(object->splitAt(45, left, right, scene));
    EXPECT_EQ(left.start, 0);
    EXPECT_EQ(left.end, 44);
    EXPECT_EQ(left.midPoints, std::vector<int>{30});
    EXPECT_EQ(pointValues(itemX(*left.effects[0])), (std::vector<double>{0.0, 30.0, 44.0}));
    EXPECT_EQ(right.start, 45);
    EXPECT_EQ(right.end, 99);
    EXPECT_EQ(right.midPoints, std::vector<int>{15});
    EXPECT_EQ(pointValues(itemX(*right.effects[0])), (std::vector<double>{45.0, 60.0, 99.0}));
    EXPECT_NE(left.effects[0], object->effects[0]); // copies

    left.layer = right.layer = 0;
    right.end = 98;
    right.start = 46; // not touching
    EXPECT_FALSE(right.joinWith(left));
    right.start = 45;
    ASSERT_TRUE(right.joinWith(left));
    EXPECT_EQ(left.end, 98);
    EXPECT_EQ(left.midPoints, (std::vector<int>{30, 45}));
    // The seam keeps the left piece's end value, the end takes the right piece's.
    EXPECT_EQ(pointValues(itemX(*left.effects[0])), (std::vector<double>{0.0, 30.0, 44.0, 99.0}));

    // Pieces of one frame at either end.
    ASSERT_TRUE(object->splitAt(1, left, right, scene));
    EXPECT_EQ(left.end - left.start, 0);
    ASSERT_TRUE(object->splitAt(99, left, right, scene));
    EXPECT_EQ(right.end - right.start, 0);
    EXPECT_EQ(right.midPoints, std::vector<int>{});
}

namespace {
inline constexpr Header Sleeper{L"眠る効果", 3, 1, 1};

// An image object over frames 0-59 with a mid-point at 30: its blur filter
// holds the lines, and a filter of the unregistered "眠る効果" the same ones
// (kept as they stand). Null when the project did not read.
std::shared_ptr<Object> keptAndLive(Edit::Project& project, const std::string& x, const std::string& y,
                                    const std::string& liveX = "", int named = 0)
{
    const std::string lines = "X=" + x + "\r\nY=" + y + "\r\n";
    const std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=64\r\n"
                             "video.rate=30\r\nvideo.scale=1\r\n[0]\r\nlayer=0\r\nframe=0,30,59\r\n"
                             "[0.0]\r\neffect.name=画像ファイル\r\n[0.1]\r\neffect.name=標準描画\r\n"
                             "[0.2]\r\neffect.name=ぼかし\r\nX=" +
                             (liveX.empty() ? x : liveX) + "\r\nY=" + y + "\r\n[0.3]\r\neffect.name=眠る効果\r\n" +
                             lines;
    if (project.loadProjectText(text, L"kept.vmp2") != named)
        return nullptr;
    return project.getScene(0)->layers.at(0).objects.at(0);
}

// The text of the number items of the effect.
std::string numbers(const Effect::EffectBase& effect)
{
    std::string text;
    for (const Effect::EffectItem* item : effect.items)
        text += item->toString() + " ";
    return text;
}

// The definition of the kept filter registered (its script is back), each
// piece reads its chain again: the filter comes to life holding the values
// the live blur beside it holds; the definition goes again.
void expectRevivedAsLive(Effect::EffectService& registry, std::initializer_list<Object*> pieces)
{
    ASSERT_TRUE(registry.registerEffect<TestEffect<Sleeper>>());
    for (Object* piece : pieces) {
        SCOPED_TRACE(std::to_string(piece->start) + "-" + std::to_string(piece->end));
        EXPECT_TRUE(piece->reviveKeptEffects());
        if (piece->effects.size() != 4u) {
            ADD_FAILURE() << piece->effects.size() << " effects";
            continue;
        }
        EXPECT_STREQ(piece->effects[3]->name, L"眠る効果");
        EXPECT_EQ(numbers(*piece->effects[3]), numbers(*piece->effects[2]));
    }
    registry.effects.erase(L"眠る効果");
}

// The kept filter's lines as they stand.
std::string keptLines(const Object& object)
{
    std::string text;
    if (auto* kept = dynamic_cast<const Effect::KeptEffect*>(object.effects.at(3).get()))
        for (const auto& [key, value] : kept->storedLines())
            text += key + "=" + value + " ";
    return text;
}
} // namespace

// A filter kept while its definition is missing goes through the edits of
// its object's sections (a mid-point added at a frame's values and removed, a
// split, a join) as a live filter of the same items does: once its definition
// is registered and the object reads it again, both hold the same values.
// The lines take the forms the live item's reader takes (X has a step of
// 0.1, Y of 1), their values written with as many decimals as an item of one
// step writes them.
TEST_F(SectionTest, AKeptFiltersNumberLinesFollowTheEditsAsALiveFiltersValues)
{
    const struct {
        const char* what;
        std::string x, y;
        int named = 0; // the live filter's values the reader names
    } cases[] = {
        {"per point, straight and by interpolation with acceleration", "0.0,50.0,100.0,直線移動,0",
         "10,40,20,補間移動,1"},
        {"under time control; random over the whole object", "-90.0,45.5,180.0,直線移動(時間制御),0",
         "5,25,ランダム移動,4|15"},
        {"fewer values than points, read as the live item is", "0.0,100.0,直線移動,0", "3"},
        {"more values than points", "0.0,10.0,20.5,30.0,40.0,直線移動,0", "9,8,7,6,補間移動,0"},
        {"one value of no movement", "12.5", "-7"},
        {"spaces around values and flags", "0.0, 50.0, 100.0,直線移動,0", " 10 , 40, 20 ,補間移動, 1"},
        {"signs", "+0.5,-50.0,+100.0,直線移動,+0", "-10,+40,-20,補間移動,1"},
        {"points leading and trailing", ".5,50.0,-.5,直線移動,0", "10.,40.,20.,補間移動,0"},
        {"exponents", "5.00e1,1.500E2,-2e-1,直線移動,0", "1e1,4E1,2e+1,補間移動,1"},
        // Named as read other than written: the save writes the numbers alone.
        {"what strtod takes of a field", "0.0,50.0mm,100.0 ,直線移動,0", "10cm,40,20,補間移動,1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Edit::Project project;
        const std::shared_ptr<Object> object = keptAndLive(project, c.x, c.y, "", c.named);
        ASSERT_TRUE(object);
        ASSERT_TRUE(dynamic_cast<Effect::KeptEffect*>(object->effects.at(3).get()));
        Scene& in = *project.getScene(0);

        const Edit::EffectManager::ValueMap values = object->getValuesAtFrame(&in, *object, 12, false);
        object->addMidPoint(12, &values);
        ASSERT_EQ(object->midPoints, (std::vector<int>{12, 30}));
        object->removeMidPoint(2);
        Object left, right;
        ASSERT_TRUE(object->splitAt(44, left, right, in));
        Object joined, rest;
        ASSERT_TRUE(left.splitAt(20, joined, rest, in));
        joined.layer = rest.layer = 0;
        ASSERT_TRUE(rest.joinWith(joined));

        expectRevivedAsLive(effects(), {object.get(), &left, &right, &joined});
    }
}

// Lines that no item of one step writes (values of different decimals, in
// hexadecimal) are held as written: a split gives both pieces the values a
// live filter's split gives, once the live item has read them at its step.
TEST_F(SectionTest, AKeptLineNoOneStepWroteFollowsASplitAsTheLiveFilter)
{
    const struct {
        const char* what;
        std::string x, y;
    } cases[] = {
        {"values of different decimals", "0.0,50.00,100,直線移動,0", "10,40.0,2e1,補間移動,0"},
        {"hexadecimal", "0x1A,50.0,100.0,直線移動,0", "0x10,40,20,直線移動,0"},
        {"exponents of different decimals", "5e1,1.5E2,-2e-1,直線移動,0", "1e1,4.5E1,20,補間移動,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Edit::Project project;
        const std::shared_ptr<Object> object = keptAndLive(project, c.x, c.y);
        ASSERT_TRUE(object);
        Scene& in = *project.getScene(0);
        Object left, right;
        ASSERT_TRUE(object->splitAt(17, left, right, in));
        expectRevivedAsLive(effects(), {&left, &right});
    }
}

// A value whose form the edits cannot follow (a movement that is gone, a
// value no 32-bit unit holds, a value a live item could not take) refuses the
// edits of the sections; a line that is no number's does not.
TEST_F(SectionTest, AValueOfUnknownFormRefusesEditsOfTheSections)
{
    const struct {
        const char* what;
        std::string x, liveX;
        bool refused;
    } cases[] = {
        {"a movement that is gone", "0.0,50.0,100.0,消えた動き,0", "0.0", true},
        {"a live item's value of a movement that is gone", "0.0", "1.0,2.0,3.0,消えた動き,0", true},
        {"a value that is not finite", "0.0,nan,100.0,直線移動,0", "0.0", true},
        {"an endless value", "0.0,inf,100.0,直線移動,0", "0.0", true},
        {"a value past 2^31", "0.0,3e9,100.0,直線移動,0", "0.0", true},
        {"a text of commas", "1,2,3", "0.0", false},
        {"words", "a,b,c", "0.0", false},
        {"words with numbers, before a name no movement has", "1 apple,2 pears,mix,0", "0.0", false},
        {"a value beyond a double: the live reader takes none of it", "0.0,1e999,直線移動,0", "0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Edit::Project project;
        const std::shared_ptr<Object> object = keptAndLive(project, c.x, "0", c.liveX);
        ASSERT_TRUE(object);
        Scene& in = *project.getScene(0);
        const std::string lines = keptLines(*object);
        TestKit::LogCapture log;
        object->addMidPoint(12);
        object->removeMidPoint(2);
        Object left, right;
        EXPECT_EQ(object->splitAt(44, left, right, in), !c.refused);
        EXPECT_EQ(object->midPoints, c.refused ? std::vector<int>{30} : std::vector<int>{12});
        EXPECT_EQ(keptLines(*object), lines);
        EXPECT_EQ(log.contains("section edit refused"), c.refused);
    }
}

TEST_F(SectionTest, PastePlacementAvoidsOverlaps)
{
    place(scene, 1, 10, 20);
    scene.updateLayerObject();
    Scene source(1, 1);
    auto a = place(source, 0, 0, 5);
    auto b = place(source, 1, 3, 8);
    auto group = std::make_shared<Edit::Group>();
    for (auto& o : {a, b}) {
        o->group = group;
        group->members.insert(o.get());
    }
    Edit::ObjectList list;
    Edit::pushObjectCopy(list, *a);
    Edit::pushObjectCopy(list, *b);
    const Edit::ObjectListRange range = Edit::getObjectListRange(list);
    EXPECT_EQ(range.minLayer, 0);
    EXPECT_EQ(range.maxLayer, 1);
    EXPECT_EQ(range.end, 8);

    std::vector<std::string> recorded;
    Edit::PlacementRecorder recorder{
        [&](const std::shared_ptr<Object>& o) { recorded.push_back("create " + std::to_string(o->layer)); },
        [&](const std::shared_ptr<Object>& o) { recorded.push_back("group " + std::to_string(o->layer)); }};
    // At frame 8 the copy of b would cover 11..16 over 10..20: the paste moves to frame 18.
    Edit::ObjectList placed = Edit::pasteObjectList(scene, list, 0, 8, true, &recorder);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]->start, 18);
    EXPECT_EQ(placed[0]->layer, 0);
    EXPECT_EQ(placed[1]->start, 21);
    EXPECT_EQ(placed[1]->layer, 1);
    EXPECT_EQ(scene.focusObject, placed[0]);
    EXPECT_EQ(placed[0]->group, placed[1]->group);
    EXPECT_NE(placed[0]->group, group);
    EXPECT_EQ(placed[0]->group->members.size(), 2u);
    EXPECT_EQ(recorded, (std::vector<std::string>{"create 0", "group 0", "create 1", "group 1"}));

    int layerOffset = 0;
    EXPECT_FALSE(Edit::canPlaceObjectList(scene, range, 18, layerOffset));
    EXPECT_EQ(layerOffset, 1);
    while (!Edit::canPlaceObjectList(scene, range, 18, layerOffset)) {
    }
    EXPECT_EQ(layerOffset, 2);

    // A copy that would land outside the layers places nothing.
    const size_t before = scene.getLayer(0).objects.size();
    EXPECT_NE(TestKit::errorText([&] { Edit::placeObjectList(scene, list, Edit::LayerLimit - 1, 0, false); })
                  .find("invalid layer number."),
              std::string::npos);
    EXPECT_EQ(scene.getLayer(0).objects.size(), before);
    EXPECT_EQ(scene.layerCount(), 2);
}
