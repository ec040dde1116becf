// getvalue, getpoint, getoption, setoption and the wrong-kind calls, run in
// both engines on the script host's scene.
#include "effect/effect_item_number.h"
#include "effect/script_movement.h"
#include "render/control_view.h"
#include "core/text.h"
#include "tests/script/script_fixture.h"

using namespace ScriptTest;

namespace {

// Runs short scripts against one object and compares the text they write with mes, the state they
// change or the error they raise. Effect scripts go through the fixture's run or an effect made
// for the case; movement scripts go through runMovement, which needs a track item to work on. The
// object, the scene and the render state are shared by both passes of the engine loop, so tests
// set or clear mid points, chain entries and draw state between passes.
class ValueFunctions : public ScriptWorld {
protected:
    // Turns the script's message into UTF-8, so results can be compared with plain literals.
    std::string text(const std::string& script, const char* key) { return System::wideToUtf8(run(script, key)); }

    // A script whose track0 runs linearly from 0 to 590 over frames 10 to 69.
    std::shared_ptr<Effect::ScriptFilter> linearTrack(const std::string& script, const char* key)
    {
        object->end = 69;
        // The render has to take up the object's new end before the track is read over its length.
        render.resetObject(object);
        auto effect = makeEffect("--track0:Size,0,1000,0\n" + script, key);
        auto* track = effect->getTrackItem(0);
        track->setMovement(Effect::EffectService::findMovementInstance(L"直線移動"));
        // Values are stored multiplied by the track's scale. From 0 to 590 over the 59 steps
        // between frames 10 and 69, the track gains 10 a frame, which makes each expected value
        // easy to work out.
        track->values = {0, 590 * track->scale};
        return effect;
    }

    // Builds the movement instance directly and hands it the script, so the message can be read
    // from the instance afterwards. The section's own text stays empty; it is there to give the
    // movement its name, folder and engine.
    std::string runMovement(const char* key, const std::string& script, const Effect::EffectItemNumber& item,
                            const Render::SectionPosition& position)
    {
        Effect::ScriptMovement movement(L"m");
        movement.setScriptSection({L"m", ""}, L"/scripts", nullptr, key);
        auto instance = engine(key).createMovementInstance(movement, item, position, render);
        instance->executeMovement(script);
        return System::wideToUtf8(instance->messageText);
    }
};

} // namespace

TEST_F(ValueFunctions, GetValueReadsTracksAtTimesAndSections)
{
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        // The object starts at frame 10, so this is 5 frames into it.
        render.setTime(15);
        auto effect = linearTrack("mes(getvalue(0) .. ',' .. obj.getvalue(0, 1) .. ',' .. obj.getvalue(0, 0, -1)"
                                  " .. ',' .. obj.getvalue('0', 0.5, 0) .. ',' .. obj.getvalue(0, 0, 1))",
                                  key);
        // getvalue as a global does not exist: only obj.getvalue.
        EXPECT_NE(TestKit::errorText([&] { run(*effect); }).find("global 'getvalue'"), std::string::npos);
        auto plain = linearTrack("mes(obj.getvalue(0) .. ',' .. obj.getvalue(0, 1) .. ',' .. obj.getvalue(0, 0, -1)"
                                 " .. ',' .. obj.getvalue('0', 0.5, 0) .. ',' .. obj.getvalue(0, 0, 1)"
                                 " .. ',' .. obj.getvalue('time', 0.25))",
                                 key);
        // Now (frame 15), one second in (frame 40), the last frame, 0.5 s in,
        // section 1 past the points (the last frame); "time" of 0.25 s.
        EXPECT_EQ(run(*plain), L"50,300,590,150,590,0.25");
        // Mid points are offsets from the object's start: 30 is frame 40, and 30 frames at 30 a
        // second make the 1 expected below.
        object->midPoints = {30};
        render.resetObject(object);
        // Section 1 is the mid point at frame 40 (values of a 2-point linear
        // track spread over the whole object when it ignores mid points).
        EXPECT_EQ(text("mes(obj.getvalue('time', 0, 1))", key), "1");
        // The object outlives this pass; a mid point left here would change what section 1 means
        // for the next engine.
        object->midPoints.clear();
    }
}

TEST_F(ValueFunctions, GetValueReadsDrawingPropertiesOfThisOrAnotherLayer)
{
    // Layer 2 (index 1) holds an object at x 100 + 7 from the test output.
    auto& other = scene->addObject(1, 0, 100);
    other->effects.push_back(std::make_shared<TestInput>());
    other->effects.push_back(std::make_shared<TestOutput>());
    scene->updateLayerObject();
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        render.drawState = {};
        render.drawState.x = 5;
        render.drawState.sx = render.drawState.sy = render.drawState.sz = 1;
        // The object's x is 100 from its output plus the 5 of the draw state. The other layer has
        // the same output but no part in this run's draw state, so it reads 100. Spaces around the
        // layer number are accepted. getvalue gives zoom as 100 where obj.zoom gives 1, and equal
        // scales make an aspect of 0.
        EXPECT_EQ(text("mes(obj.getvalue('x') .. ',' .. obj.getvalue('layer2.x') .. ',' .. obj.getvalue('layer 2 .y')"
                       " .. ',' .. obj.getvalue('zoom') .. ',' .. obj.zoom .. ',' .. obj.getvalue('aspect'))",
                       key),
                  "105,100,200,100,1,0");
        // An empty layer and an unreadable number read the object itself; the latter is logged.
        TestKit::LogCapture log;
        EXPECT_EQ(text("mes(obj.getvalue('layer7.x') .. ',' .. obj.getvalue('layer.x'))", key), "105,105");
        EXPECT_TRUE(log.contains("SCRIPT|probe|invalid layer parameter"));
        EXPECT_NE(TestKit::errorText([&] { run("obj.getvalue('foo')", key); }).find("invalid get value target=foo"),
                  std::string::npos);
        // The layer prefix is taken off before the name is looked up, so the message is the same
        // as without it.
        EXPECT_NE(TestKit::errorText([&] { run("obj.getvalue('layer2.foo')", key); })
                      .find("invalid get value target=foo"),
                  std::string::npos);
        render.drawState.sx = 0.5f;
        // The sign of the aspect tells which axis is smaller: positive for x, negative for y. Here
        // it is 1 - 0.5 = 0.5; below, with y at 0.25, it is -(1 - 0.25) = -0.75.
        EXPECT_EQ(text("mes(obj.getvalue('aspect'))", key), "0.5");
        render.drawState.sx = 1;
        render.drawState.sy = 0.25f;
        EXPECT_EQ(text("mes(obj.getvalue('aspect'))", key), "-0.75");
    }
}

TEST_F(ValueFunctions, SetOptionChangesTheObjectsDrawing)
{
    struct Case {
        const char* script;
        int blend;
    };
    // Names map to fixed numbers. Numbers are cut to whole ones and held between 0 and 23: 7.9
    // becomes 7, -4 becomes 0 and 30 becomes 23.
    const Case blends[] = {{"'alpha_add'", 20}, {"'alpha_sub'", 23}, {"'diff'", 12}, {"30", 23}, {"-4", 0}, {"7.9", 7}};
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        for (const Case& c : blends) {
            // None of the cases expects -1, so a call that leaves the mode alone cannot pass.
            render.drawState.blendMode = -1;
            run(std::string("obj.setoption('blend', ") + c.script + ")", key);
            EXPECT_EQ(render.drawState.blendMode, c.blend) << c.script;
        }
        EXPECT_NE(TestKit::errorText([&] { run("obj.setoption('blend', 'alpha_add3')", key); })
                      .find("invalid blend type=alpha_add3"),
                  std::string::npos);
        // Culling is given 2 and read back as true, so the number serves as a flag, while
        // billboard keeps its number. The focus mode goes to the render itself, not to the draw
        // state. For antialias and shadow it is enough that the calls do not throw.
        run("obj.setoption('culling', 2) obj.setoption('billboard', 3) obj.setoption('focus_mode', 'fixed_size')"
            " obj.setoption('antialias', 1) obj.setoption('shadow', 1)",
            key);
        EXPECT_TRUE(render.drawState.culling);
        EXPECT_EQ(render.drawState.billboard, 3);
        EXPECT_TRUE(render.focusFixedSize);
        TestKit::LogCapture log;
        // An unknown option name is logged and the script goes on, whereas an unknown value for
        // 'blend' or 'drawtarget' throws.
        run("obj.setoption('wobble', 1)", key);
        EXPECT_TRUE(log.contains("SCRIPT|probe|invalid set option name=wobble"));
        EXPECT_NE(TestKit::errorText([&] { run("obj.setoption('drawtarget', 'object')", key); })
                      .find("invalid drawtarget type=object"),
                  std::string::npos);
        // "draw_state" sets the run's drawn flag.
        auto effect = makeEffect("obj.setoption('draw_state', true)", key);
        // The drawn flag belongs to the instance, so the test makes the instance itself and keeps
        // it to look at after the run.
        auto instance = effect->getScript()->engine->createEffectInstance(*effect, render);
        instance->executeEffect(effect->getScript()->text);
        EXPECT_TRUE(instance->drawn);
    }
}

TEST_F(ValueFunctions, CameraParametersGoAndComeBackWithTheUpVectorNegated)
{
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        // The first checks need a render without a camera: 'camera_mode' answers false, while
        // reading or writing 'camera_param' throws.
        render.drawState.cameraControl.reset();
        EXPECT_EQ(text("mes(tostring(obj.getoption('camera_mode')))", key), "false");
        EXPECT_NE(TestKit::errorText([&] { run("obj.getoption('camera_param')", key); }).find("no camera control"),
                  std::string::npos);
        EXPECT_NE(TestKit::errorText([&] { run("obj.setoption('camera_param', {})", key); }).find("no camera control"),
                  std::string::npos);
        auto camera = std::make_shared<Render::ControlView>(object, nullptr);
        render.drawState.cameraControl = camera;
        // The script sees uy as -1 although the camera holds an up vector with y = 1: the up
        // vector changes sign on its way out.
        EXPECT_EQ(text("local c = obj.getoption('camera_param') mes(c.x .. ',' .. c.z .. ',' .. c.uy .. ',' .. c.d"
                       " .. ',' .. tostring(obj.getoption('camera_mode')))",
                       key),
                  "0,-1024,-1,1024,true");
        // A round trip keeps every field; a table with only x zeroes the rest.
        run("local c = obj.getoption('camera_param') c.x = 5 c.ty = 6 c.rz = 7 c.ux = 0.5"
            " obj.setoption('camera_param', c)",
            key);
        EXPECT_EQ(camera->camera.position.x, 5);
        EXPECT_EQ(camera->camera.position.z, -1024);
        EXPECT_EQ(camera->camera.target.y, 6);
        EXPECT_EQ(camera->camera.tilt, 7);
        // Written as 0.5 and negated on the way in. The untouched uy left as -1 and returns as 1,
        // so a round trip does not turn the camera over.
        EXPECT_EQ(camera->camera.up.x, -0.5f);
        EXPECT_EQ(camera->camera.up.y, 1);
        EXPECT_EQ(camera->camera.focalDistance, 1024);
        run("obj.setoption('camera_param', {x = 3})", key);
        EXPECT_EQ(camera->camera.position.x, 3);
        EXPECT_EQ(camera->camera.position.z, 0);
        EXPECT_EQ(camera->camera.up.y, 0);
        // Fields absent from the table are written as 0 instead of keeping the camera's values,
        // the distance of 1024 included. A script that wants to change one field has to read the
        // whole table first.
        EXPECT_EQ(camera->camera.focalDistance, 0);
        render.drawState.cameraControl.reset();
    }
}

TEST_F(ValueFunctions, GetOptionReadsTheObjectAndItsChain)
{
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        // A chain: input, output, this script, another script filter, a plain filter, a third script.
        auto self = makeEffect("mes(obj.getoption('script_name', 1) .. '|' .. obj.getoption('script_name', 2) .. '|'"
                               " .. obj.getoption('script_name', 3) .. '|' .. obj.getoption('script_name', 3, true)"
                               " .. '|' .. obj.getoption('script_name', -1) .. '|' .. obj.getoption('script_name', 9)"
                               " .. '|' .. obj.getoption('script_name'))",
                               key);
        auto next = makeEffect("", key);
        auto third = makeEffect("", key);
        auto plain = std::make_shared<TestInput>();
        // The test input is given the filter type so that the chain holds a filter without a
        // script between the two script filters.
        plain->effectType = Effect::EffectType::Filter;
        // Keeps the input and output at the head of the chain, so the effects added next have the
        // indexes 2 to 5 and self is at 2.
        object->effects.resize(2);
        object->effects.insert(object->effects.end(), {self, next, plain, third});
        next->disable = false;
        plain->disable = true;
        const std::string nextName = System::wideToUtf8(next->name);
        // Offsets count from the running script. 1 is next and 3 is third. 2 is the plain filter
        // and -1 the output, neither of which has a script, and 9 lies past the end: each gives an
        // empty name. Offset 3 with true is empty as well. Without an offset the script names
        // itself.
        EXPECT_EQ(System::wideToUtf8(run(*self)),
                  nextName + "||" + System::wideToUtf8(third->name) + "||||" + System::wideToUtf8(self->name));
        object->effects.resize(2);

        object->midPoints = {5, 9};
        render.num = 3;
        // Two mid points divide the object into three sections, and a render count of 3 makes it a
        // multiple object. Both are put back below for the runs that follow.
        EXPECT_EQ(text("mes(obj.getoption('section_num') .. ',' .. tostring(obj.getoption('multi_object')) .. ','"
                       " .. tostring(obj.getoption('gui')))",
                       key),
                  "3,true,false");
        object->midPoints.clear();
        render.num = 1;
        auto tracked = makeEffect("--track0:A,0,10,1\nmes(obj.getoption('track_mode', 0))", key);
        // A track without a movement answers 0 instead of a name.
        EXPECT_EQ(run(*tracked), L"0");
        tracked->getTrackItem(0)->setMovement(Effect::EffectService::findMovementInstance(L"直線移動"));
        EXPECT_EQ(run(*tracked), L"直線移動");
        // The script declares track 0 alone, so asking for track 4 is an error, not an empty
        // answer.
        EXPECT_NE(TestKit::errorText([&] { run(*tracked, "obj.getoption('track_mode', 4)"); })
                      .find("invalid track name=4"),
                  std::string::npos);
        EXPECT_NE(TestKit::errorText([&] { run("obj.getoption('colour')", key); })
                      .find("invalid get option name=colour"),
                  std::string::npos);
    }
}

TEST_F(ValueFunctions, FunctionsOfTheOtherKindOfScriptThrow)
{
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        // The whole text is compared, including the place: the call fails in getMovement, before
        // any point is read.
        EXPECT_EQ(TestKit::errorText([&] { run("obj.getpoint(0)", key); }),
                  "not movement script.\n\n[Place]\nPlugin::ScriptPluginInstance::getMovement()");
        Effect::EffectItemList list;
        Effect::EffectItemNumber item(list, L"X", 0, 0, 100, 1);
        const Render::SectionPosition position{};
        // The reverse case: each of these needs the effect that a movement script does not have.
        for (const char* call : {"obj.getvalue(0)", "obj.setoption('blend', 1)", "obj.getoption('gui')", "obj.effect()"}) {
            SCOPED_TRACE(call);
            EXPECT_EQ(TestKit::errorText([&] { runMovement(key, std::string(call) + " return 0", item, position); })
                          .rfind("not effect script.", 0),
                      0u);
        }
        // What movement scripts may use.
        object->midPoints = {5};
        // The refusal depends on the option, not on the function: 'gui' throws above, while
        // 'section_num' and 'draw_state' work here. One mid point makes two sections.
        EXPECT_EQ(runMovement(key, "mes(obj.getoption('section_num')) obj.setoption('draw_state', true) return 0", item,
                              position),
                  "2");
        object->midPoints.clear();
    }
}

TEST_F(ValueFunctions, GetPointReadsTheTrackOfAMovementScript)
{
    Effect::EffectItemList list;
    // With 0.1 as the last argument the stored values are tenths: 40 is read back as 4.
    Effect::EffectItemNumber x(list, L"X", 0, -1000, 1000, 0.1), y(list, L"Y", 0, -1000, 1000, 0.1),
        z(list, L"Z", 0, -1000, 1000, 0.1);
    Effect::EffectItemNumber::Group group;
    Effect::EffectItemNumber::makeGroup(group, {&x, &y, &z});
    x.values = {10, 20, 30};
    y.values = {40, 50, 60};
    z.values = {70, 80, 90};
    // The scripts see this flag as accelerate being true and decelerate false. It also makes y
    // differ from x and z, which decides whose values a read across the group returns.
    y.flags = 1;
    // With the start at frame 10 the points lie 0, 10 and 29 frames in. At 30 frames a second that
    // gives the times 0, 0.333 and 0.967 expected below.
    object->midPoints = {10};
    object->end = 39;
    render.resetObject(object);
    const Render::SectionPosition position{};
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        // Values by index, clamped; the link group from y's place (x, z wrap
        // round); y differs from the others in its flags, so z and x stand
        // for themselves only when they match y.
        EXPECT_EQ(runMovement(key,
                              "mes(table.concat({obj.getpoint(-3), obj.getpoint(1), obj.getpoint(9)}, ','))"
                              " mes('|' .. table.concat({obj.getpoint(0, 0, 3)}, ','))"
                              " mes('|' .. select('#', obj.getpoint(0, 0, 0)))"
                              " mes('|' .. table.concat({obj.getpoint('link')}, ','))"
                              " mes('|' .. obj.getpoint('num') .. ',' .. obj.getpoint('framerate'))"
                              " mes('|' .. tostring(obj.getpoint('accelerate')) .. tostring(obj.getpoint('decelerate')))"
                              " mes('|' .. obj.getpoint('time', 0) .. ',' .. obj.getpoint('time', 1) .. ','"
                              " .. obj.getpoint('time', 2)) return 0",
                              y, position),
                  "4,5,6|4,4,4|0|1,3|3,30|truefalse|0,0.33333333333333,0.96666666666667");
        // Seen from x, offsets 1 and 2 are y and z at the last point. The flags of y differ, so
        // x's own 3 stands in for it; z matches x and gives its 9.
        EXPECT_EQ(runMovement(key, "mes(table.concat({obj.getpoint(2, 1, 2)}, ',')) return 0", x, position), "3,9");
        // Offsets at the integer limits wrap round the group as small ones do
        // (2^63 - 1 is 1 past a multiple of 3); many results get their room,
        // more than the engine's stack holds stop the script.
        EXPECT_EQ(runMovement(key,
                              "mes(table.concat({obj.getpoint(0, 1e300, 3)}, ',') .. '|'"
                              " .. table.concat({obj.getpoint(0, -1e300, 3)}, ',') .. '|'"
                              " .. select('#', obj.getpoint(0, 0, 1000))) return 0",
                              x, position),
                  "1,7,1|7,1,1|1000");
        // A count beyond what the stack can hold has to end as a script error that the caller can
        // catch.
        EXPECT_NE(TestKit::errorText([&] { runMovement(key, "obj.getpoint(0, 0, 1e9) return 0", x, position); })
                      .find("stack overflow (too many results)"),
                  std::string::npos);
        EXPECT_NE(TestKit::errorText([&] { runMovement(key, "obj.getpoint('what') return 0", x, position); })
                      .find("invalid get point target=what"),
                  std::string::npos);
        // 'param' is a known target, so the error differs from the one for an unknown name: this
        // movement has no parameter set.
        EXPECT_NE(TestKit::errorText([&] { runMovement(key, "obj.getpoint('param') return 0", x, position); })
                      .find("no set param"),
                  std::string::npos);
    }
    object->midPoints.clear();
}
