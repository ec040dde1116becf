// テキスト: the decoration and alignment rows handed to the text drawing, the
// picture and its centre, vertical columns, characters as objects of their own
// (through the filters and output, along a motion path), the name, the length
// fit with its undo, dropped text files, and the script blocks.
#include "tests/effects/objects/object_source_fixture.h"

#include "core/project_bounds.h"
#include "core/text.h"
#include "effect/movement.h"
#include "effect/script_plugin.h"
#include "effect/script_service.h"
#include "effects/objects/basic_output.h"
#include "effects/objects/text_input.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/text_draw.h"
#include "project/edit/undo_service.h"
#include "script/lua_script.h"

#include <numbers>

#include <sys/stat.h>
#include <unistd.h>

using namespace SourceTest;
using Effect::TextInput;

namespace {

// What an output is asked to draw: each character's copy of the render object.
struct Drawn {
    // Copied at the moment of the draw, because the source uses one render object for all its
    // characters and changes it between them.
    int index, num, frameOffset;
    Render::RenderObject::DrawState state;
    bool keepPosition;
    uint32_t width, height;
};

// 標準描画 that notes every draw instead of drawing.
class NotingOutput : public Effect::VideoOutput {
public:
    // A created copy starts with an empty list of its own; the tests read the instance they put
    // into the chain.
    std::shared_ptr<EffectBase> create() override { return std::make_shared<NotingOutput>(); }
    void outputVideo(Render::RenderObject& object, Media::RenderBuffer&,
                     std::unique_ptr<Media::ResourceBuffer>& picture) override
    {
        // The picture is measured but not taken, so the caller still owns it after the call.
        drawn.push_back({object.index, object.num, object.frameOffset, object.drawState, object.skipOutputPosition,
                         picture->getWidth(), picture->getHeight()});
    }
    // In the order of the calls; the tests empty it between passes.
    std::vector<Drawn> drawn;
};

// A filter that counts the pictures it passes on.
class CountingFilter : public Effect::EffectBase {
public:
    // Registered as video in and video out, so it can stand in the chain as an ordinary filter.
    CountingFilter()
        : EffectBase(L"数える", Effect::EffectType::Filter, Effect::MediaType::Video, Effect::MediaType::Video, L"")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<CountingFilter>(); }
    std::unique_ptr<Media::ResourceBuffer> filterVideo(Render::RenderObject&,
                                                       std::unique_ptr<Media::ResourceBuffer> picture) override
    {
        // The picture goes on untouched, so the count is the only effect this filter has.
        ++passed;
        return picture;
    }
    int passed = 0;
};

class TextSource : public ObjectSourceFixture {
protected:
    void SetUp() override
    {
        ObjectSourceFixture::SetUp();
        // Frames 0 to 99 with both ends included: 100 frames, the length that the fitting test
        // starts from and returns to.
        object = edit->currentScene->createObject(TextInput::Name, 0, 0, 99);
        // The new object comes with its chain in place: the text input at 0 and an output at 1.
        text = std::dynamic_pointer_cast<TextInput>(object->effects.at(0));
        ASSERT_TRUE(text);
        edit->setFocusObject(object);
        frame = makeFrame(16, 16, TestKit::Picture(256));
    }
    void TearDown() override
    {
        // The test's own references go before the base fixture takes down the world they live in.
        text.reset();
        frame.reset();
        ObjectSourceFixture::TearDown();
    }
    // Sends one event inside a transaction of its own, which closes when the function returns. The
    // payload's meaning depends on the code: the address of the changed item, a wide path, or
    // nothing.
    bool itemEvent(int code, const void* payload)
    {
        Edit::UpdateSection update;
        Effect::ItemEvent event;
        event.code = code;
        event.update = &update;
        event.object = object.get();
        event.effect = text;
        event.payload = payload;
        return text->itemEvent(event);
    }
    // Must be called before the picture is asked for. The output's x and y items are also the
    // motion path, so a path test sets them on the returned object.
    std::shared_ptr<NotingOutput> noteOutput()
    {
        auto noting = std::make_shared<NotingOutput>();
        object->effects.at(1) = noting; // the chain: input, output, filters
        return noting;
    }
    // Gives a fresh render object with a target to draw on. Calls write into its draw state, so
    // the tests take a new one for each pass.
    Render::RenderObject at(int objectFrame)
    {
        Render::RenderObject r = renderAt(object, objectFrame);
        r.drawState.target = frame.get();
        return r;
    }
    int length() const { return object->end - object->start + 1; }

    std::shared_ptr<TextInput> text;
    std::unique_ptr<Media::RenderBuffer> frame;
};

} // namespace

TEST_F(TextSource, DecorationAndAlignmentRowsReachTheTextDrawing)
{
    // The two colours differ in each component that is checked, so a mix-up between them would
    // show.
    text->color.r = 10;
    text->color.g = 20;
    text->color.b = 30;
    text->color2.g = 200;
    struct Decoration {
        int value;
        float border, shadow;
        bool round;
    };
    // Rows 1 and 2 set the shadow alone and rows 3 to 6 the border alone. Rows 4 and 6 share a
    // width and differ only in the rounding.
    const Decoration decorations[] = {{0, 0, 0, true},     {1, 0, 1.0f, true},     {2, 0, 0.5f, true},
                                      {3, 0.15f, 0, true}, {4, 0.075f, 0, true},   {5, 0.225f, 0, true},
                                      {6, 0.075f, 0, false}};
    for (const Decoration& d : decorations) {
        SCOPED_TRACE(testing::Message() << "文字装飾 " << d.value);
        text->decoration.value = d.value;
        Media::TextDraw draw;
        // Without a render object there is no frame to evaluate at, so the items give their first
        // values.
        text->setupTextDraw(draw, nullptr);
        EXPECT_FLOAT_EQ(draw.borderFactor, d.border);
        EXPECT_FLOAT_EQ(draw.shadowFactor, d.shadow);
        EXPECT_EQ(draw.roundBorder, d.round);
        EXPECT_FLOAT_EQ(draw.color.r, 10 / 255.0f);
        EXPECT_FLOAT_EQ(draw.color.b, 30 / 255.0f);
        // 標準文字 draws both colours in 文字色.
        EXPECT_FLOAT_EQ(draw.color2.r, d.value == 0 ? 10 / 255.0f : 0.0f);
        EXPECT_FLOAT_EQ(draw.color2.g, d.value == 0 ? 20 / 255.0f : 200 / 255.0f);
    }
    struct Alignment {
        int value;
        float line;
        bool vertical;
    };
    // The first nine rows are horizontal and the last nine vertical. In both halves the line
    // alignment runs 0, 0.5, 1 by the remainder of the row number by 3: row 16 leaves 1 and so
    // gives 0.5.
    const Alignment alignments[] = {{0, 0, false},   {1, 0.5f, false}, {2, 1, false},    {3, 0, false},
                                    {4, 0.5f, false}, {5, 1, false},   {6, 0, false},    {7, 0.5f, false},
                                    {8, 1, false},   {9, 0, true},     {10, 0.5f, true}, {11, 1, true},
                                    {12, 0, true},   {13, 0.5f, true}, {14, 1, true},    {15, 0, true},
                                    {16, 0.5f, true}, {17, 1, true}};
    for (const Alignment& a : alignments) {
        SCOPED_TRACE(testing::Message() << "文字揃え " << a.value);
        text->alignment.value = a.value;
        Media::TextDraw draw;
        text->setupTextDraw(draw, nullptr);
        EXPECT_FLOAT_EQ(draw.alignment, a.line);
        EXPECT_EQ(draw.vertical, a.vertical);
        // The label must agree with the flag: the list's text starts with the word for vertical
        // writing in just the rows that draw vertically.
        EXPECT_EQ(std::wstring(text->alignment.list->getLabel(a.value)).rfind(L"縦書", 0) == 0, a.vertical);
    }
    // The rest of the row, at the first values without a render object, and at a frame with one.
    text->size.setValue(33, 0);
    text->letterSpacing.setValue(-2, 0);
    text->lineSpacing.setValue(5, 0);
    text->speed.setValue(4, 0);
    text->bold.value = true;
    Media::TextDraw draw;
    text->setupTextDraw(draw, nullptr);
    EXPECT_FLOAT_EQ(draw.size, 33);
    EXPECT_FLOAT_EQ(draw.letterSpacing, -2);
    EXPECT_FLOAT_EQ(draw.lineSpacing, 5);
    EXPECT_DOUBLE_EQ(draw.speed, 4);
    EXPECT_TRUE(draw.bold);
    EXPECT_FALSE(draw.italic);
    EXPECT_FALSE(draw.fontName.empty());
    EXPECT_EQ(draw.time, 0);
    Render::RenderObject r = at(45);
    // The same drawing object is filled a second time, so the time is seen to replace the 0 left
    // by the first call.
    text->setupTextDraw(draw, &r);
    EXPECT_DOUBLE_EQ(draw.time, 1.5) << "45 frames at 30/1";
}

TEST_F(TextSource, ThePictureIsCentredByItsAlignment)
{
    text->text.text = L"Ag";
    Render::RenderObject r = at(0);
    // A newly made source has no text yet.
    EXPECT_FALSE(TextInput().inputVideo(r)) << "an empty text gives no picture";

    struct Case {
        int alignment;
        float cx, cy; // fractions of the picture
    };
    // The centre is measured from the picture's middle: row 0 puts it at the top left, so a
    // picture 40 wide gets cx -20. Row 8 is the bottom right, and the vertical row 10 the middle
    // of the right edge.
    for (const Case& c : {Case{0, -0.5f, -0.5f}, Case{4, 0, 0}, Case{8, 0.5f, 0.5f}, Case{10, 0.5f, 0}}) {
        SCOPED_TRACE(c.alignment);
        text->alignment.value = c.alignment;
        // inputVideo writes the centre into the draw state, so each case starts from a clean one.
        r = at(0);
        auto picture = text->inputVideo(r);
        ASSERT_TRUE(picture);
        const float w = float(picture->getWidth()), h = float(picture->getHeight());
        EXPECT_FLOAT_EQ(r.drawState.cx, c.cx * w);
        EXPECT_FLOAT_EQ(r.drawState.cy, c.cy * h);
        const TestKit::Picture p = download(*picture);
        ASSERT_TRUE(finite(p));
        // The sum of alpha over all pixels shows that letters were drawn and the picture is not
        // merely of the right size.
        float ink = 0;
        for (const auto& px : p)
            ink += px[3];
        EXPECT_GT(ink, 20);
    }
}

TEST_F(TextSource, AVerticalRowDrawsColumns)
{
    // Four characters and then one: two rows of up to four across, or two columns of up to four
    // down. The longer side therefore changes with the direction.
    text->text.text = L"一二三四\n五";
    text->size.setValue(20, 0);
    Render::RenderObject r = at(0);
    auto across = text->inputVideo(r);
    text->alignment.value = 9; // 縦書 上寄[右]
    r = at(0);
    auto down = text->inputVideo(r);
    ASSERT_TRUE(across && down);
    EXPECT_GT(across->getWidth(), across->getHeight());
    EXPECT_GT(down->getHeight(), down->getWidth());
    // Columns run right to left: the first line's column is on the right,
    // the one-character second line at the left, top only.
    const TestKit::Picture p = download(*down);
    saveArtefact(p, int(down->getWidth()), int(down->getHeight()), "text_vertical.png");
    const int w = int(down->getWidth()), h = int(down->getHeight());
    // Sums alpha over a rectangle whose right and lower bounds are left out, so neighbouring
    // rectangles share no pixel.
    auto inkIn = [&](int x0, int x1, int y0, int y1) {
        float sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += p[size_t(y) * w + x][3];
        return sum;
    };
    EXPECT_GT(inkIn(w / 2, w, h * 3 / 4, h), 5) << "the long column reaches the bottom on the right";
    // The left column holds one character of a possible four, which ends above the middle; the
    // small allowance is for soft edges.
    EXPECT_LT(inkIn(0, w / 2, h / 2, h), 1) << "the short column stays at the top on the left";
    EXPECT_GT(inkIn(0, w / 2, 0, h / 4), 5);
}

TEST_F(TextSource, EachCharacterIsAnObjectOfItsOwn)
{
    auto filter = std::make_shared<CountingFilter>();
    // The filter is added behind the output in the list, yet it sees a character's picture before
    // that character is drawn.
    object->effects.push_back(filter);
    auto noting = noteOutput();
    text->text.text = L"ABCDE";
    // At ten characters per second each one starts 0.1 s after the one before, which is 3 frames
    // at 30 frames per second.
    text->speed.setValue(10, 0);
    text->individual.value = true;
    // Frame 30 is 1 s in, well past the 0.4 s at which the last of the five appears.
    Render::RenderObject r = at(30);
    EXPECT_FALSE(text->inputVideo(r)) << "the source itself gives no picture";
    ASSERT_EQ(noting->drawn.size(), 5u);
    EXPECT_EQ(filter->passed, 5);
    EXPECT_EQ(r.num, 5);
    // Lower than any real position, so the first character passes the comparison too.
    float previous = -1e9f;
    for (int i = 0; i < 5; ++i) {
        const Drawn& d = noting->drawn[size_t(i)];
        EXPECT_EQ(d.index, i);
        EXPECT_EQ(d.frameOffset, 3 * i) << "0.1 s apart at 30/1";
        EXPECT_GT(d.state.x, previous) << "left to right";
        previous = d.state.x;
        EXPECT_FALSE(d.keepPosition);
        EXPECT_GT(d.width, 0u);
    }
    // Alignment 0 puts the text's top-left at the object: the first character
    // lies right of and below the origin.
    EXPECT_GT(noting->drawn[0].state.x, 0);
    EXPECT_GT(noting->drawn[0].state.y, 0);
    // Each character's position was written into this same state during the call, so it must be
    // put back for whoever uses the object next.
    EXPECT_EQ(r.drawState.x, 0) << "the object's own state is restored";

    // Before the display time reaches them, later characters are not drawn.
    noting->drawn.clear();
    // Character 2 is due at 0.2 s, frame 6, so at frame 4 it is still waiting.
    r = at(4);
    text->inputVideo(r);
    EXPECT_EQ(noting->drawn.size(), 2u) << "0.133 s: characters 0 and 1";
}

TEST_F(TextSource, CharactersOnAStraightPathTurnByItsAngle)
{
    auto noting = noteOutput();
    // A plain pointer is enough, as the service keeps the movement.
    auto* linear = Effect::EffectService::Get()->findMovement(L"直線移動").movement.get();
    // Both items run from 0 to 300, so x equals y all along the path and its direction is 45
    // degrees.
    for (Effect::EffectItemNumber* item : {&noting->x, &noting->y}) {
        item->setMovement(linear);
        // A moving item needs two values here: index 0 is where the path begins and index 1 where
        // it ends.
        item->resizeValues(2);
        item->setValue(0, 0);
        item->setValue(300, 1);
    }
    text->text.text = L"ABCDE";
    text->individual.value = true;
    text->onPath.value = true;
    Render::RenderObject r = at(10);
    text->inputVideo(r);
    ASSERT_EQ(noting->drawn.size(), 5u);
    for (const Drawn& d : noting->drawn) {
        SCOPED_TRACE(d.index);
        EXPECT_NEAR(d.state.rz, 45, 1e-3) << "the path's angle";
        EXPECT_TRUE(d.keepPosition) << "the path gives the position";
        // On the diagonal, moved off it by the character's place across the line.
        EXPECT_TRUE(std::isfinite(d.state.x) && std::isfinite(d.state.y));
    }
    // Later characters lie further along the path, and on the diagonal that means further in both
    // directions.
    EXPECT_GT(noting->drawn[4].state.x, noting->drawn[0].state.x);
    EXPECT_GT(noting->drawn[4].state.y, noting->drawn[0].state.y);

    // Centred across the line (中央揃え[中]) the characters sit on the diagonal itself.
    text->alignment.value = 4;
    noting->drawn.clear();
    r = at(10);
    text->inputVideo(r);
    ASSERT_EQ(noting->drawn.size(), 5u);
    for (const Drawn& d : noting->drawn)
        EXPECT_NEAR(d.state.x, d.state.y, 4) << d.index;

    // A path that does not move: no turn.
    for (Effect::EffectItemNumber* item : {&noting->x, &noting->y})
        item->setMovement(Effect::NoMove::instance);
    // The notes of the centred pass go first, so that the loop below sees only the pass without
    // movement.
    noting->drawn.clear();
    r = at(10);
    text->inputVideo(r);
    ASSERT_EQ(noting->drawn.size(), 5u);
    for (const Drawn& d : noting->drawn)
        EXPECT_EQ(d.state.rz, 0);
}

TEST_F(TextSource, TheNameIsTheTextCutAtAHundredUnits)
{
    // An empty text falls back to the effect's own name.
    EXPECT_EQ(std::wstring(text->getName()), L"テキスト");
    struct Case {
        std::wstring text, name;
    };
    // Exactly at the limit, so nothing is cut and no dots are added.
    const std::wstring hundred(100, L'x');
    // Lengths are counted in UTF-16 units, so the emoji counts as two even where one wchar_t holds
    // it. 99 and 2 make 101, and the cut falls before the pair instead of through it. In the third
    // case a line feed becomes a visible mark, a tab a blank, and the carriage return vanishes.
    const Case cases[] = {
        {std::wstring(150, L'a'), std::wstring(100, L'a') + L"..."},
        {hundred, hundred},
        {L"line\nnext\tand\rcr", L"line\u23CEnext and cr"},
        // 99 units, then a character of two units that would end past the cut.
        {std::wstring(99, L'b') + L"\U0001F600" + L"c", std::wstring(99, L'b') + L"..."},
        // 98 units and the pair fit: 100 units.
        {std::wstring(98, L'b') + L"\U0001F600" + L"c", std::wstring(98, L'b') + L"\U0001F600..."},
        {std::wstring(98, L'b') + L"\U0001F600", std::wstring(98, L'b') + L"\U0001F600"},
    };
    for (const Case& c : cases) {
        text->text.text = c.text;
        itemEvent(Effect::ItemEvent::ItemChanged, &text->text); // the change empties the cached name
        // Compared in UTF-8 so that a failure prints readable text.
        EXPECT_EQ(System::wideToUtf8(text->getName()), System::wideToUtf8(c.name));
    }
}

TEST_F(TextSource, TheLengthFitsTheDisplayTimeAndUndoes)
{
    text->text.text = std::wstring(20, L'字');
    text->speed.setValue(10, 0);
    EXPECT_FALSE(itemEvent(Effect::ItemEvent::ItemChanged, &text->speed)) << "off: no fit";
    EXPECT_EQ(length(), 100);

    text->fitLength.value = true;
    const double seconds = text->getDisplayTime();
    EXPECT_DOUBLE_EQ(seconds, 2.0) << "20 characters at 10 per second";
    // Counted just before the event, so the fit must account for exactly one step.
    const size_t steps = edit->currentScene->undoHistory.steps.size();
    {
        // Written out instead of using the helper, because the flags that the event sets on the
        // transaction have to be read before it closes. The brace then closes it, ahead of the
        // checks on the length and the undo.
        Edit::UpdateSection update;
        Effect::ItemEvent event;
        event.code = Effect::ItemEvent::ItemChanged;
        event.update = &update;
        event.object = object.get();
        event.effect = text;
        event.payload = &text->fitLength;
        EXPECT_TRUE(text->itemEvent(event));
        // A change of length touches more than the item: the setting values, the colour settings
        // and the layer's objects are all marked for an update.
        EXPECT_TRUE(update.notifyEdit && update.updateSettingValue && update.updateColorSetting &&
                    update.updateLayerObject);
    }
    // 2 s at 30 frames per second make 60 frames.
    EXPECT_EQ(length(), std::lround(seconds * 30));
    EXPECT_EQ(edit->currentScene->undoHistory.steps.size(), steps + 1);
    ASSERT_TRUE(Undo::UndoService::Get()->undo());
    // Read from the layer and not through object, since the undo may have put another instance in
    // its place.
    const auto& restored = edit->currentScene->getLayer(0).objects.front();
    EXPECT_EQ(restored->end - restored->start + 1, 100);

    // Dragging an edge fits again without an undo step of its own.
    const size_t after = edit->currentScene->undoHistory.steps.size();
    // The helper and length() work on the fixture's members, so these are pointed at the restored
    // object and its text before going on.
    object = restored;
    text = std::dynamic_pointer_cast<TextInput>(object->effects.at(0));
    ASSERT_TRUE(text);
    // Set again, so that the check does not depend on what the undo brought back.
    text->fitLength.value = true;
    EXPECT_TRUE(itemEvent(5, nullptr));
    EXPECT_EQ(length(), 60);
    EXPECT_EQ(edit->currentScene->undoHistory.steps.size(), after);

    // A moving display speed, or mid-points: no fit.
    text->speed.setMovement(Effect::EffectService::Get()->findMovement(L"直線移動").movement.get());
    EXPECT_FALSE(itemEvent(5, nullptr));
    text->speed.setMovement(Effect::NoMove::instance);
    // At speed 0 the 20 characters would never finish appearing, so there is no length to work
    // out.
    text->speed.setValue(0, 0);
    EXPECT_FALSE(itemEvent(5, nullptr)) << "no display time";
}

TEST_F(TextSource, DroppedTextFilesInUtf8AndCp932)
{
    // The ending is compared without regard to case, and it must be that of the file itself:
    // ".txt" in a folder's name does not count.
    EXPECT_TRUE(text->isSupportedFile(L"/notes/NOTE.TXT"));
    EXPECT_TRUE(text->isSupportedFile(L"/notes/a.txt"));
    EXPECT_FALSE(text->isSupportedFile(L"/notes/a.text"));
    EXPECT_FALSE(text->isSupportedFile(L"/notes.txt/a"));

    const std::string utf8 = IoTest::tempPath("utf8.TXT");
    TestKit::writeFile(utf8, "日本語の文\nsecond line");
    const std::wstring utf8Path = IoTest::widePath(utf8);
    // For this code the payload is a wide, null-terminated path, which has to live until the call
    // returns.
    EXPECT_TRUE(itemEvent(Effect::ItemEvent::FileSet, utf8Path.c_str()));
    EXPECT_EQ(text->text.text, L"日本語の文\nsecond line");
    // No change event was sent for the text, so reading the file must also empty the cached name.
    EXPECT_EQ(std::wstring(text->getName()), L"日本語の文\u23CEsecond line");

    const std::string sjis = IoTest::tempPath("sjis.txt");
    // Half-width kana, kanji and the full-width tilde. The tilde is the telling one: CP932 maps
    // its bytes to this character, while plain Shift_JIS tables give the wave dash.
    ASSERT_EQ(TestKit::runCommand("printf '%s' 'ｶﾅと漢字～' | iconv -f UTF-8 -t CP932 > '" + sjis + "'"), 0);
    // Guards the test itself: if the conversion had left the bytes as they were, the UTF-8 path
    // would be tested a second time.
    ASSERT_NE(TestKit::readFile(sjis), "ｶﾅと漢字～") << "the file is not UTF-8";
    EXPECT_TRUE(itemEvent(Effect::ItemEvent::FileSet, IoTest::widePath(sjis).c_str()));
    EXPECT_EQ(System::wideToUtf8(text->text.text), "ｶﾅと漢字～");

    const std::string missing = IoTest::tempPath("missing.txt");
    EXPECT_FALSE(itemEvent(Effect::ItemEvent::FileSet, IoTest::widePath(missing).c_str()));
    EXPECT_EQ(System::wideToUtf8(text->text.text), "ｶﾅと漢字～") << "the text stays";
    EXPECT_EQ(postedErrors(1),
              std::vector<std::string>{"ファイルの読み込みに失敗しました\n\n" + missing + " : 指定のファイルが存在しません"});
}

// A text file dropped on the timeline is read within what the project file
// reads back, never waited on, in UTF-16 as well; what is refused is said
// with why, and the object's text stays.
TEST_F(TextSource, DroppedTextFilesAreBoundedBeforeTheReadAndRefusedWithAWord)
{
    // Opening a pipe for reading blocks until somebody writes, so the kind of file has to be
    // checked first; otherwise this test would hang. A pipe left from an earlier run is removed,
    // as mkfifo fails on an existing name.
    const std::string pipe = IoTest::tempPath("nobody_writes.txt");
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string large = IoTest::tempPath("large.txt");
    // The file has its full size without the disk space, so it can be refused by size before
    // anything is read.
    ASSERT_EQ(TestKit::runCommand("truncate -s 209M '" + large + "'"), 0); // sparse, made at once
    const std::string device = IoTest::tempPath("zero.txt");
    ::unlink(device.c_str());
    // The name ends in .txt, but behind the link is a device that has no end. The check must
    // follow the link to see this.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    const std::string longer = IoTest::tempPath("longer.txt");
    // One over the bound and, below, exactly at it: the pair pins down that the bound itself is
    // still accepted.
    TestKit::writeFile(longer, std::string(System::Bounds::TextLength + 1, 'x'));
    const std::string atBound = IoTest::tempPath("at_bound.txt");
    TestKit::writeFile(atBound, std::string(System::Bounds::TextLength, 'x'));
    const std::string utf16 = IoTest::tempPath("utf16.txt");
    // iconv puts a byte order mark in front for plain UTF-16. The carriage return is real here and
    // is expected back, so line ends are kept as they are in the file.
    ASSERT_EQ(TestKit::runCommand("printf '%s' '日本語の文\r\nline' | iconv -f UTF-8 -t UTF-16 > '" + utf16 + "'"), 0);
    const std::string utf16be = IoTest::tempPath("utf16be.txt");
    // With the byte order named, iconv writes no mark, so the two bytes FE FF are written first as
    // octal escapes.
    ASSERT_EQ(TestKit::runCommand("printf '\\376\\377' > '" + utf16be + "' && printf 'ab' | iconv -f UTF-8 -t UTF-16BE >> '" +
                                  utf16be + "'"),
              0);
    const struct {
        const char* form;
        std::string path;
        // Also decides the expected result: the event answers true exactly when there is no reason
        // for refusal.
        const char* why; // null: read
        std::wstring text;
    } cases[] = {
        {"a pipe nobody writes", pipe, "通常のファイルではありません", {}},
        {"a name of /dev/zero", device, "通常のファイルではありません", {}},
        {"209 MB", large, "文字列が長すぎます", {}},
        {"one character over the bound", longer, "文字列が長すぎます", {}},
        {"UTF-16 with its mark", utf16, nullptr, L"日本語の文\r\nline"},
        {"UTF-16 big-endian", utf16be, nullptr, L"ab"},
        {"at the bound", atBound, nullptr, std::wstring(System::Bounds::TextLength, L'x')},
    };
    // The posted errors pile up over the cases, so the expected total grows by one with each
    // refusal and the newest entry is the one compared.
    size_t errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // A known text before each case shows whether a refusal left it alone.
        text->text.text = L"kept";
        EXPECT_EQ(itemEvent(Effect::ItemEvent::FileSet, IoTest::widePath(c.path).c_str()), c.why == nullptr);
        if (c.why) {
            EXPECT_EQ(text->text.text, L"kept");
            const std::vector<std::string> posted = postedErrors(++errors);
            ASSERT_EQ(posted.size(), errors);
            EXPECT_EQ(posted.back(), "ファイルの読み込みに失敗しました\n\n" + c.path + " : " + c.why);
        } else {
            EXPECT_EQ(text->text.text, c.text);
        }
    }
}

TEST_F(TextSource, AFailingBlockBecomesNothingWithALogLine)
{
    // Declared first and so destroyed last: the sources below, which use the engines, are gone
    // before the engines are.
    System::ServiceStack scripts;
    auto* service = scripts.acquire<Plugin::ScriptService>();
    service->registerPlugin<Plugin::LuaScript>();
    service->registerPlugin<Plugin::LuaJitScript>();
    // The prototype owns the common resource, which must exist before the working source takes its
    // share of it.
    TextInput prototype;
    prototype.createCommonResource();
    auto made = std::dynamic_pointer_cast<TextInput>(prototype.create());
    made->shareResource(prototype);
    ASSERT_TRUE(made->getScript() && made->getScript()->engine) << "the default engine";
    EXPECT_EQ(std::wstring(made->name), TextInput::Name);

    // "=" inserts the value of an expression and mes() inserts its argument, so the blocks become
    // 3, x and 3 between the letters.
    made->text.text = L"A<?=1+2?>B<?mes('x')?>C<?=1+2?>";
    Render::RenderObject r = at(0);
    EXPECT_EQ(made->expandScript(r), L"A3BxC3");
    // Two kinds of failure: a block that raises an error when run, placed twice, and one that does
    // not even parse. The letters around them survive.
    made->text.text = L"A<?error('a')?>B<?mes(?>C<?error('a')?>";
    TestKit::LogCapture log;
    EXPECT_EQ(made->expandScript(r), L"ABC");
    size_t failures = 0;
    // The comparison adds 1 for each line that starts with this prefix.
    for (const std::string& line : log.lines())
        failures += line.rfind("WARN|Effect::TextInput::expandScript|script exception: ", 0) == 0;
    EXPECT_EQ(failures, 3u) << "each block runs, the identical one too";
    // An opener without its end is no block and stays in the text as written.
    made->text.text = L"no blocks <? here";
    EXPECT_EQ(made->expandScript(r), L"no blocks <? here");

    // The rest of the text is drawn.
    made->text.text = L"<?error()?>";
    // The text is not empty here, but it is after the expansion, and that gives no picture just as
    // an empty text does.
    EXPECT_FALSE(made->inputVideo(r)) << "nothing left to draw";
    // One letter left over is enough for a picture, so a failing block does not take the rest with
    // it.
    made->text.text = L"<?error()?>W";
    EXPECT_TRUE(made->inputVideo(r));
}
