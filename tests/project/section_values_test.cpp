// The values the objects' sections hold together, which a project file
// bounds: a project opened at the bound saves and opens again whole, and
// every road of an edit that would take it past is refused where the user
// acted, with its word, leaving the project (and its undo history) as it
// was; with room made, the same roads take.
#include "core/file_name.h"
#include "core/project_bounds.h"
#include "project/model/object.h"
#include "project/model/object_limits.h"
#include "project/model/scene.h"
#include "tests/project/command_fixture.h"
#include "tests/support/text_forms.h"

#include <functional>

using namespace EditTest;

namespace {

// An object section: its layer, `mids` mid-points one frame apart, its
// input, `filters` filters and its output.
std::string objectText(int section, int layer, int mids, int filters)
{
    std::string text = "[" + std::to_string(section) + "]\nlayer=" + std::to_string(layer) + "\nframe=0";
    for (int f = 1; f <= mids; ++f)
        text += "," + std::to_string(f);
    text += "," + std::to_string(mids + 1000) + "\n";
    const std::string name = std::to_string(section) + ".";
    text += "[" + name + "0]\neffect.name=画像ファイル\n";
    for (int e = 1; e <= filters; ++e)
        text += "[" + name + std::to_string(e) + "]\neffect.name=ぼかし\n";
    text += "[" + name + std::to_string(filters + 1) + "]\neffect.name=標準描画\n";
    return text;
}

class SectionValues : public CommandFixture {
protected:
    // Three objects of the most mid-points and effects (4098 x 256 values
    // each), one of the most mid-points and 208 effects, and a small one of
    // 174 mid-points (176 x 2): 4,000,000 values, the bound itself.
    static constexpr int SmallLayer = 4;
    void openAtTheBound()
    {
        std::string text = "[project]\n[scene.0]\nscene=0\nvideo.width=640\nvideo.height=360\nvideo.rate=30\n"
                           "video.scale=1\n";
        for (int m = 0; m < 3; ++m)
            text += objectText(m, m, Edit::MidPointLimit, Edit::EffectLimit - 2);
        text += objectText(3, 3, Edit::MidPointLimit, 206);
        text += objectText(4, SmallLayer, 174, 0);
        file = TestKit::tempDir() + "/bound.vmp2";
        TestKit::writeFile(file, TestKit::crlf(text));
        ASSERT_TRUE(edit().loadProject(System::utf8ToWide(file), false, true));
        for (const auto& loss : edit().project.readLosses)
            ADD_FAILURE() << System::wideToUtf8(loss.where) << " line " << loss.line << " " << System::wideToUtf8(loss.why ? loss.why : L"");
        ASSERT_EQ(edit().project.readLossCount, 0u);
        ASSERT_EQ(edit().project.sectionValues(), System::Bounds::SectionValues);
        ASSERT_EQ(edit().sectionValueCount, System::Bounds::SectionValues);
    }
    std::shared_ptr<Edit::Object> small() { return scene().getLayer(SmallLayer).objects.front(); }

    // Saved as the user saves, opened again: every object read, nothing
    // named, the same text.
    void savedAndOpenedAgainWhole(const std::string& made)
    {
        ASSERT_TRUE(edit().saveProject(System::utf8ToWide(file), false));
        ASSERT_TRUE(edit().loadProject(System::utf8ToWide(file), false, true));
        EXPECT_EQ(edit().project.readLossCount, 0u);
        for (const std::wstring& line : edit().project.readLossLines())
            ADD_FAILURE() << System::wideToUtf8(line);
        EXPECT_TRUE(text() == made) << "the project opened again is not the one saved";
        EXPECT_EQ(edit().sectionValueCount, edit().project.sectionValues());
    }

    std::string file;
};

} // namespace

TEST_F(SectionValues, EveryRoadPastTheBoundIsRefusedWithItsWordAndTheSaveOpensWhole)
{
    openAtTheBound();
    const std::string atTheBound = text();
    const std::string alias = TestKit::tempDir() + "/one.object";
    TestKit::writeFile(alias, TestKit::crlf("[Object]\nframe=0,1,5\n[Object.0]\neffect.name=画像ファイル\n"
                                            "[Object.1]\neffect.name=標準描画\n"));
    // The older program's object file, in its CP932: one object of 2 x 2 values.
    const std::string older = TestKit::tempDir() + "/one.tso";
    TestKit::writeFile(older + ".utf8", TestKit::crlf("[tessel]\nwidth=640\nheight=480\nrate=24\nscale=1\n"
                                                      "[0]\nlayer=1\nstart=1\nend=5\n[0.0]\n_name=画像ファイル\n"));
    ASSERT_EQ(TestKit::runCommand("iconv -f UTF-8 -t CP932 '" + older + ".utf8' > '" + older + "'"), 0);
    const struct {
        const char* road;
        std::function<void()> act;
    } roads[] = {
        {"a mid-point", [&] { EditCommand::createSection(small(), 500); }},
        {"an effect added", [&] { EditCommand::setEffect(small(), L"ぼかし", nullptr, false); }},
        {"a new object", [&] { EditCommand::createObject(L"画像ファイル", 10, 0); }},
        {"a paste",
         [&] {
             select({small()});
             EditCommand::copyObject();
             scene().selection.clear();
             EditCommand::pasteObject(11, 0);
         }},
        {"a duplicate",
         [&] {
             select({small()});
             EditCommand::duplicateObject();
             scene().selection.clear();
         }},
        {"a split", [&] {
             select({small()});
             EditCommand::splitObject(500);
             scene().selection.clear();
         }},
        {"an object alias dropped", [&] { EditCommand::loadObjectAlias(System::utf8ToWide(alias).c_str(), 12, 0); }},
        {"an older object file imported as a scene",
         [&] {
             const size_t scenes = edit().project.scenes.size();
             EXPECT_FALSE(edit().createSceneFromTso(System::utf8ToWide(older)));
             EXPECT_EQ(edit().project.scenes.size(), scenes);
             EXPECT_EQ(scene().id, 0);
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        TestKit::LogCapture log;
        const size_t steps = history().steps.size();
        r.act();
        EXPECT_TRUE(log.contains("セクションが多すぎます"));
        EXPECT_EQ(history().steps.size(), steps);
        EXPECT_EQ(edit().sectionValueCount, System::Bounds::SectionValues);
        EXPECT_EQ(edit().project.sectionValues(), System::Bounds::SectionValues);
    }
    EXPECT_TRUE(text() == atTheBound) << "a refused edit changed the project";
    savedAndOpenedAgainWhole(atTheBound);

    // Room made (the small object deleted: 352 values), the roads take again
    // up to the bound: a new object of 4 values, and the alias's 6.
    select({small()});
    EditCommand::deleteObject();
    EXPECT_EQ(edit().sectionValueCount, System::Bounds::SectionValues - 352);
    TestKit::LogCapture log;
    EditCommand::createObject(L"画像ファイル", 10, 0);
    EditCommand::loadObjectAlias(System::utf8ToWide(alias).c_str(), 12, 0);
    EXPECT_FALSE(log.contains("セクションが多すぎます"));
    EXPECT_EQ(edit().sectionValueCount, System::Bounds::SectionValues - 352 + 4 + 6);
    EXPECT_EQ(edit().project.sectionValues(), edit().sectionValueCount);
    savedAndOpenedAgainWhole(text());
}

// Undo follows one scene's history while the bound holds for the project:
// a deletion undone after another scene took its room is refused, and stays
// the next step to undo.
TEST_F(SectionValues, AnUndoThatWouldPassTheBoundIsRefusedAndStaysToUndo)
{
    openAtTheBound();
    select({small()});
    EditCommand::copyObject();
    EditCommand::deleteObject();
    ASSERT_EQ(edit().sectionValueCount, System::Bounds::SectionValues - 352);
    answerBoxes(true);
    Dialog::SceneDialog::setAnswerer([](Dialog::SceneDialog&) { return true; });
    ASSERT_TRUE(edit().createScene(L"other", 640, 360, 30, 1, 48000));
    ASSERT_NE(scene().id, 0);
    EditCommand::pasteObject(0, 0);
    ASSERT_EQ(edit().sectionValueCount, System::Bounds::SectionValues);
    edit().updateScene(0);

    const std::string before = text();
    TestKit::LogCapture log;
    EXPECT_FALSE(undo().undo());
    EXPECT_TRUE(log.contains("セクションが多すぎます"));
    EXPECT_EQ(history().position, 0);
    EXPECT_TRUE(scene().getLayer(SmallLayer).objects.empty() || small()->layer < 0);
    EXPECT_TRUE(text() == before) << "a refused undo changed the project";
    EXPECT_EQ(edit().sectionValueCount, System::Bounds::SectionValues);
    savedAndOpenedAgainWhole(before);
}
