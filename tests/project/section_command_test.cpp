// Commands that change an object's inside: mid points, lengths, enable and
// lock states, and the movements of number items.
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "effect/movement.h"
#include "project/model/object.h"
#include "project/model/object_limits.h"
#include "project/model/scene.h"
#include "tests/project/command_fixture.h"
#include "platform/ui/surface.h"
#include "ui/window/window_mouse.h"

using namespace EditTest;

namespace {

// Runs the edit commands on objects put into a scene and compares what they leave: the log line,
// the object's state and the undo history. A test sets up its objects first, through the model
// directly or inside an UpdateSection, then builds LogCapture and UndoCheck, calls the command and
// ends with check(). Dialog answers, the key state and the time window are put in place before the
// command that asks for them. The helpers x and y reach the first two number items of an object's
// first effect, which the movement tests read and link.
class SectionCommand : public CommandFixture {
protected:
    // One test presses the Ctrl key and ends without letting go of it. The key state is kept
    // outside the fixture, so it is released here, which also covers a test left early by an
    // ASSERT.
    ~SectionCommand() override { Platform::Ui::setKeyDown(17, false); }
    Effect::EffectItemNumber& x(const std::shared_ptr<Edit::Object>& object) { return itemX(*object->effects[0]); }
    // Precondition: the object's first effect has a number item in second place, since the result
    // of the cast is dereferenced as it comes.
    Effect::EffectItemNumber& y(const std::shared_ptr<Edit::Object>& object)
    {
        return *dynamic_cast<Effect::EffectItemNumber*>(object->effects[0]->items[1]);
    }
    // X of the object's input moves linearly from 0 to 100.
    void moveLinearly(const std::shared_ptr<Edit::Object>& object)
    {
        Effect::EffectItemNumber& item = x(object);
        item.setMovement(effects().findMovement(L"直線移動").movement.get());
        // A moving item holds one value for each boundary: the start, the mid points and the end.
        // Two values therefore fit only an object without mid points, so call this before any are
        // added.
        item.resizeValues(2);
        item.setValue(0.0, 0);
        item.setValue(100.0, 1);
    }
};

} // namespace

TEST_F(SectionCommand, AMidPointKeepsTheMotionAndOnAOneFrameObjectChangesNothing)
{
    const auto object = put(0, 0, 10);
    moveLinearly(object);
    TestKit::LogCapture log;
    UndoCheck check(*this);
    EditCommand::createSection(object, 4);
    EXPECT_TRUE(log.contains(infoLine("createSection", L"create section layer=0 frame=4")));
    EXPECT_EQ(object->midPoints, std::vector<int>{4});
    // The new boundary takes the value the motion had there: frame 4 of 0 to 10 gives 0 + 100 * 4
    // / 10 = 40. The old end value moves up from index 1 to index 2.
    EXPECT_DOUBLE_EQ(x(object).getIndexValue(1), 40.0);
    EXPECT_DOUBLE_EQ(x(object).getIndexValue(2), 100.0);
    check.check();

    // One frame: the section snapshot is taken and dropped at the commit as unchanged.
    const auto single = put(1, 20, 20);
    const size_t steps = history().steps.size();
    EditCommand::createSection(single, 20);
    EXPECT_TRUE(single->midPoints.empty());
    EXPECT_EQ(history().steps.size(), steps);
    EXPECT_TRUE(log.contains(infoLine("createSection", L"create section layer=1 frame=20")));

    // Over the targets: only those the frame lies strictly inside a section of.
    select({object, single, put(2, 0, 100)});
    UndoCheck targets(*this);
    // Frame 6 lies in the section from 4 to 10 of the first object and inside 0 to 100 of the
    // third. The one-frame object at 20 is left out, which makes num=2.
    EditCommand::createSection(6);
    EXPECT_TRUE(log.contains(infoLine("createSection", L"create section frame=6 num=2")));
    EXPECT_EQ(object->midPoints, (std::vector<int>{4, 6}));
    targets.check();
}

// An object holds no more mid-points than a project file reads back: the one
// past the bound is refused where it was asked, with its word, over one
// object or among the targets (the others take theirs); the model takes none
// either. What the object holds saves and reads back whole.
TEST_F(SectionCommand, AMidPointPastTheBoundIsRefusedWithItsWordAndTheObjectReadsBack)
{
    const int bound = Edit::MidPointLimit;
    const auto full = put(0, 0, 2 * bound);
    const auto other = put(1, 0, 2 * bound);
    moveLinearly(full);
    {
        Edit::UpdateSection update;
        // Fills the even frames 2 to 2 * bound - 2, which is bound - 1 mid points, one short of
        // the bound. The odd frames stay free and strictly inside a section, so a later refusal at
        // 1, 3 or 5 can come only from the bound and not from an occupied frame.
        for (int k = 1; k < bound; ++k)
            full->addMidPoint(2 * k);
    }
    TestKit::LogCapture log;
    EditCommand::createSection(full, 2 * bound - 1); // the last the bound takes
    ASSERT_EQ(full->midPoints.size(), size_t(bound));
    EXPECT_FALSE(log.contains("中間点が多すぎます"));
    // Counted after the last accepted mid point, so that the refused command can be seen to add no
    // undo step.
    const size_t steps = history().steps.size();
    EditCommand::createSection(full, 1);
    EXPECT_EQ(full->midPoints.size(), size_t(bound));
    EXPECT_EQ(history().steps.size(), steps);
    EXPECT_TRUE(log.contains("中間点が多すぎます"));

    select({full, other});
    EditCommand::createSection(3);
    EXPECT_EQ(full->midPoints.size(), size_t(bound));
    EXPECT_EQ(other->midPoints, std::vector<int>{3});
    {
        Edit::UpdateSection update;
        // Goes to the model without the command, so the bound has to hold there by itself.
        full->addMidPoint(5);
    }
    EXPECT_EQ(full->midPoints.size(), size_t(bound));

    // Read into a fresh project, so the mid points compared below can come only from the text.
    Edit::Project again;
    EXPECT_EQ(again.loadProjectText(projectText(), L"again.vmp2"), 0);
    const auto& read = again.getScene(0)->getLayer(0).objects;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->midPoints, full->midPoints);
}

TEST_F(SectionCommand, DeleteSectionRemovesOnlyAMidPointExactlyOnTheFrame)
{
    const auto a = put(0, 10, 40);
    const auto b = put(1, 0, 40);
    moveLinearly(a);
    {
        Edit::UpdateSection update;
        // addMidPoint takes a frame of the scene, while midPoints holds distances from the
        // object's start. With a starting at 10, frames 20 and 30 are kept as 10 and 20; b starts
        // at 0, so its 20 stays 20.
        a->addMidPoint(20);
        a->addMidPoint(30);
        b->addMidPoint(20);
    }
    select({a, b});
    // Begun after the setup, so an empty log speaks for the two misses below alone.
    TestKit::LogCapture log;
    EditCommand::deleteSection(21); // one frame off: nothing
    EditCommand::deleteSection(19);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(a->midPoints, (std::vector<int>{10, 20}));

    UndoCheck check(*this);
    // Scene frame 20 is distance 10 in a and distance 20 in b, so both lose a mid point, and a
    // keeps the one at distance 20.
    EditCommand::deleteSection(20);
    EXPECT_TRUE(log.contains(infoLine("deleteSection", L"delete section frame=20 num=2")));
    EXPECT_EQ(a->midPoints, std::vector<int>{20});
    EXPECT_TRUE(b->midPoints.empty());
    // The values shrink together with the mid points: one mid point left and the two ends make
    // three.
    EXPECT_EQ(x(a).values.size(), 3u);
    check.check();

    UndoCheck one(*this);
    // Names the mid point by section, not by frame: section 1 begins at the one mid point left,
    // and removing it joins sections 0 and 1. The frame=10 in the log equals the object's start,
    // while the mid point stood at scene frame 30.
    EditCommand::deleteSection(a, 1);
    EXPECT_TRUE(log.contains(infoLine("deleteSection", L"delete section layer=0 frame=10 section=1")));
    EXPECT_TRUE(a->midPoints.empty());
    one.check();
}

TEST_F(SectionCommand, LengthsFromTheDialogBelowTwoGiveOneFrameAndNeverPassTheLastFrame)
{
    const auto object = put(0, 10, 19);
    scene().focusObject = object;
    // No answer stands for Cancel: the dialog has been shown, with 19 - 10 + 1 = 10 frames, but
    // the span stays.
    answerFrames(std::nullopt);
    EditCommand::changeObjectLength();
    EXPECT_EQ(spans(0), "10-19");
    ASSERT_EQ(frameDialogs.size(), 1u);
    EXPECT_EQ(frameDialogs[0].title, L"オブジェクトの長さを変更");
    EXPECT_EQ(frameDialogs[0].frames, 10);

    // Both ends are inclusive, so the end is start + length - 1. A length of 0 taken literally
    // would put the end at 9, before the start; it gives one frame instead, as 1 does.
    for (int entered : {0, 1}) {
        answerFrames(entered);
        EditCommand::changeObjectLength();
        EXPECT_EQ(spans(0), "10-10") << entered;
        // Back to 10-19, so the next entry, and the length of 25 below, start from the same span.
        answerFrames(10);
        EditCommand::changeObjectLength();
    }
    TestKit::LogCapture log;
    answerFrames(25);
    UndoCheck check(*this);
    EditCommand::changeObjectLength();
    EXPECT_TRUE(log.contains(infoLine("changeObjectLength", L"change object length num=1 length=25")));
    EXPECT_EQ(spans(0), "10-34");
    check.check();

    // The dialog's largest count: the end stops at the last frame instead of wrapping.
    answerFrames(Edit::FrameLimit);
    // From start 10 this count would reach FrameLimit + 9, so the end is held at FrameLimit and
    // the object becomes shorter than was entered.
    EditCommand::changeObjectLength();
    EXPECT_EQ(spans(0), "10-" + std::to_string(Edit::FrameLimit));
}

TEST_F(SectionCommand, SectionLengthStartsAtTheSectionsLengthAndMovesTheLaterBoundaries)
{
    const auto object = put(0, 0, 30);
    {
        Edit::UpdateSection update;
        object->addMidPoint(10);
        object->addMidPoint(20);
    }
    answerFrames(1);
    TestKit::LogCapture log;
    UndoCheck check(*this);
    // Section 1 runs from 10 to 20, so the dialog opens with 10. The answer 1 moves its later
    // boundary to 11, and the end follows by the same 9 frames, from 30 to 21; the boundary at 10
    // stays.
    EditCommand::changeSectionLength(object, 1);
    ASSERT_EQ(frameDialogs.size(), 1u);
    EXPECT_EQ(frameDialogs[0].title, L"区間の長さを変更");
    EXPECT_EQ(frameDialogs[0].frames, 10);
    EXPECT_TRUE(log.contains(infoLine("changeSectionLength", L"change section length section=1 length=1")));
    EXPECT_EQ(object->midPoints, (std::vector<int>{10, 11}));
    EXPECT_EQ(object->end, 21);
    check.check();

    // Two mid points make sections 0 to 2, so 3 is the first index past them.
    EditCommand::changeSectionLength(object, 3); // no such section: no dialog
    EXPECT_EQ(frameDialogs.size(), 1u);
}

TEST_F(SectionCommand, DisablingAFilterObjectDisablesAllItsEffectsAMediaObjectOnlyItsSource)
{
    const auto media = put(0, 0, 9);
    const auto filter = put(1, 0, 9, L"ぼかし");
    {
        Edit::UpdateSection update;
        // Gives the media object a third effect, so that there is more than its source to be left
        // enabled.
        media->setFilterEffect(effects().findEffect(L"ぼかし"));
        filter->setFilterEffect(effects().findEffect(L"ぼかし"));
    }
    select({media, filter});
    TestKit::LogCapture log;
    UndoCheck check(*this);
    EditCommand::setEnableObject(false);
    EXPECT_TRUE(log.contains(infoLine("setEnableObject", L"set enable effect num=2 enable=0")));
    auto disabled = [](const std::shared_ptr<Edit::Object>& object) {
        std::string flags;
        for (const auto& effect : object->effects)
            flags += effect->disable ? "1" : "0";
        return flags;
    };
    // One digit for each effect in order, 1 for disabled: of the media object's three only the
    // first is off, while both of the filter object's are.
    EXPECT_EQ(disabled(media), "100");
    EXPECT_EQ(disabled(filter), "11");
    check.check();

    UndoCheck lock(*this);
    EditCommand::setLockObject(true);
    EXPECT_TRUE(log.contains(infoLine("setLockObject", L"set lock effect num=2 lock=1")));
    // Locking makes no such difference between the objects: the media object's filter and output
    // are locked along with its source.
    for (const auto& effect : media->effects)
        EXPECT_TRUE(effect->lock);
    lock.check();
}

TEST_F(SectionCommand, AClickedObjectActsAloneUnlessCtrlIsHeldAndItIsATarget)
{
    const auto a = put(0, 0, 9);
    const auto b = put(1, 0, 9);
    const auto other = put(2, 0, 9);
    select({a, b});
    auto enabled = [&] {
        std::string text;
        for (const auto& o : {a, b, other})
            text += o->effects[0]->disable ? "0" : "1";
        return text;
    };
    TestKit::LogCapture log;
    EditCommand::setEnableClickedObject(a, false);
    // The digits stand for a, b and other, 1 for enabled. Without Ctrl only the clicked a goes
    // off, although b is a target as well.
    EXPECT_EQ(enabled(), "011");
    EXPECT_TRUE(log.contains(infoLine("setEnableObject", L"set enable effect num=1 enable=0")));

    Platform::Ui::setKeyDown(Window::WindowMouseService::WatchControlKey, true);
    EditCommand::setEnableClickedObject(other, false); // not a target: alone
    EXPECT_EQ(enabled(), "010");
    // With Ctrl held and b a target, the command goes to both targets. As a is off already, only
    // b's digit changes; the lock below, clicked on a, shows the reach by locking b too.
    EditCommand::setEnableClickedObject(b, false);
    EXPECT_EQ(enabled(), "000");
    EditCommand::setLockClickedObject(a, true);
    EXPECT_TRUE(log.contains(infoLine("setLockObject", L"set lock effect num=2 lock=1")));
    EXPECT_TRUE(b->effects[1]->lock);
    EXPECT_FALSE(other->effects[0]->lock);
}

TEST_F(SectionCommand, SetMovementActsOnTheLinkedItemsAndTheSameMovementChangesNothing)
{
    // The time window as setMovement sees it: whether it wants the item, and what it was given.
    struct TimeWindow : Edit::SettingHost {
        bool showTimeSettingOnMovement() override { return show; }
        void setTimeSettingTarget(const std::shared_ptr<Edit::Object>& o, const std::shared_ptr<Effect::EffectBase>&,
                                  Effect::EffectItemNumber* i) override
        {
            object = o;
            item = i;
        }
        bool show = false;
        std::shared_ptr<Edit::Object> object;
        Effect::EffectItemNumber* item = nullptr;
    } time;
    // The host is given by pointer to a local, so it has to be taken out again before the test
    // returns, as the last line does.
    Edit::SettingHost::install(&time);
    const auto object = put(0, 0, 30);
    {
        Edit::UpdateSection update;
        object->addMidPoint(10);
    }
    Effect::EffectItemNumber::Group linked;
    // Linked, the two items change together: the commands below are handed one of them, and the
    // other has to follow.
    Effect::EffectItemNumber::makeGroup(linked, {&x(object), &y(object)});

    TestKit::LogCapture log;
    // The item has this movement already, so the command writes its log line but leaves no undo
    // step.
    EditCommand::setMovement(object, &x(object), L"移動無し");
    EXPECT_TRUE(log.contains(infoLine("setMovement", L"set move type [移動無し] layer=0 frame=0")));
    EXPECT_TRUE(history().steps.empty());
    // An unknown name ends in an error, and the history is still empty afterwards.
    EXPECT_NE(TestKit::errorText([&] { EditCommand::setMovement(object, &x(object), L"無い"); })
                  .find("not found movement."),
              std::string::npos);
    EXPECT_TRUE(history().steps.empty());

    UndoCheck check(*this);
    EditCommand::setMovement(object, &x(object), L"直線移動");
    for (auto* item : {&x(object), &y(object)}) {
        EXPECT_STREQ(item->movement->name, L"直線移動");
        // The object has one mid point, so a moving item needs three values: start, mid point and
        // end.
        EXPECT_EQ(item->values.size(), 3u);
    }
    check.check();

    // A movement with the curve goes to the time window only when it asks for it.
    EditCommand::setMovement(object, &y(object), L"直線移動(時間制御)");
    EXPECT_FALSE(time.item);
    EditCommand::setMovement(object, &y(object), L"直線移動");
    time.show = true;
    EditCommand::setMovement(object, &x(object), L"直線移動");
    EXPECT_FALSE(time.item) << "no curve, no target";
    EditCommand::setMovement(object, &y(object), L"直線移動(時間制御)");
    EXPECT_EQ(time.item, &y(object));
    EXPECT_EQ(time.object, object);
    Edit::SettingHost::install(nullptr);
}

TEST_F(SectionCommand, ToggleFlagChangesOnlyTheLinkedItemsThatAgreeWithTheItem)
{
    const auto object = put(0, 0, 30);
    Effect::EffectItemNumber::Group linked;
    Effect::EffectItemNumber::makeGroup(linked, {&x(object), &y(object)});
    // Flags are written with the values of a moving item.
    for (auto* item : {&x(object), &y(object)})
        item->setMovement(effects().findMovement(L"直線移動").movement.get());
    constexpr int Bit = Effect::EffectItemNumber::FlagAccelerate;
    // Only x has the flag, so the two items disagree. Toggling x clears it there and passes y
    // over; toggling y as well would have set it.
    x(object).flags = Bit;
    TestKit::LogCapture log;
    UndoCheck check(*this);
    EditCommand::toggleMovementFlag(object, &x(object), Bit);
    EXPECT_TRUE(log.contains(infoLine("toggleMovementFlag", L"toggle move flag [1] layer=0 frame=0")));
    EXPECT_EQ(x(object).flags & Bit, 0);
    EXPECT_EQ(y(object).flags & Bit, 0);
    check.check();

    EditCommand::toggleMovementFlag(object, &y(object), Bit); // now they agree: both set
    EXPECT_EQ(x(object).flags & Bit, Bit);
    EXPECT_EQ(y(object).flags & Bit, Bit);
}

TEST_F(SectionCommand, MovementSettingsAskForTheFirstParameterAndReachTheLinkedItems)
{
    const auto object = put(0, 0, 30);
    Effect::EffectItemNumber::Group linked;
    Effect::EffectItemNumber::makeGroup(linked, {&x(object), &y(object)});
    EditCommand::setMovement(object, &x(object), L"ランダム移動");
    std::wstring title, label;
    double shown = 0.0;
    // Runs in place of the user: it notes what the dialog shows before changing the value, and
    // returning true accepts it.
    Dialog::InputNumberDialog::setAnswerer([&](Dialog::InputNumberDialog& dialog) {
        title = dialog.title;
        label = dialog.label;
        shown = dialog.value;
        dialog.value = 4.0;
        return true;
    });
    TestKit::LogCapture log;
    UndoCheck check(*this);
    EditCommand::showMovementSettings(object, &x(object));
    EXPECT_EQ(title, L"ランダム移動");
    EXPECT_EQ(label, L"設定値");
    EXPECT_DOUBLE_EQ(shown, 15.0);
    EXPECT_TRUE(log.contains(infoLine("setMovementSettings", L"set movement settings layer=0 frame=0")));
    EXPECT_EQ(x(object).params, std::vector<double>{4.0});
    EXPECT_EQ(y(object).params, std::vector<double>{4.0});
    check.check();

    // Without an answerer the dialog counts as cancelled, so the 4.0 stays. This also drops the
    // lambda, which refers to locals of this test.
    Dialog::InputNumberDialog::setAnswerer(nullptr);
    EditCommand::showMovementSettings(object, &x(object)); // Cancel
    EXPECT_EQ(x(object).params, std::vector<double>{4.0});
}

TEST_F(SectionCommand, SetEffectByNameTakesTheDefaultsAndStandsBehindTheGivenEffect)
{
    const auto object = put(0, 0, 30);
    {
        Edit::UpdateSection update;
        object->addMidPoint(10);
        object->setFilterEffect(effects().findEffect(L"ぼかし"));
        // This is the effect held by the definition, whose items serve as the defaults: what is
        // set here is what a new effect of that name starts with.
        Effect::EffectItemNumber& saved = itemX(*define(L"両用フィルタ").getEffect());
        saved.setMovement(effects().findMovement(L"直線移動").movement.get());
        saved.resizeValues(2);
        saved.setValue(7.5, 0);
        // The new effect goes directly behind effects[1], to index 2. Input, output, the blur and
        // this one make four.
        object->setEffectByName(L"両用フィルタ", *object, object->effects[1].get());
    }
    ASSERT_EQ(object->effects.size(), 4u);
    EXPECT_STREQ(object->effects[2]->name, L"両用フィルタ");
    EXPECT_DOUBLE_EQ(itemX(*object->effects[2]).getIndexValue(0), 7.5);
    // The default was saved with two values, but the object has a mid point, so the new effect's
    // item is brought to three.
    EXPECT_EQ(itemX(*object->effects[2]).values.size(), 3u);
    EXPECT_NE(TestKit::errorText([&] { object->setEffectByName(L"無い", *object, nullptr); }).find("not found effect."),
              std::string::npos);
}
