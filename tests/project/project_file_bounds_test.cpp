// The project file's reader against hostile files: bounded memory, values and
// sections past their bounds, scenes nested or numbered past their limits,
// and inputs read to a fixed point.
#include "tests/project/project_file_fixture.h"

using namespace ProjectFileTestKit;

namespace {

// The process's peak resident size grows from the present one on: the peak
// is reset to it here, and read in bytes by peakBytes.
void resetPeak()
{
    TestKit::writeFile("/proc/self/clear_refs", "5");
}
long long statusBytes(const char* key)
{
    const std::string status = TestKit::readFile("/proc/self/status");
    const size_t at = status.find(key);
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + std::strlen(key))) * 1024;
}

// The memory a hostile file may take to load; the address checker keeps
// freed blocks aside for a while, so its builds get more room.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long LoadBudget = 200ll << 20;
#else
constexpr long long LoadBudget = 50ll << 20;
#endif

} // namespace

TEST_F(ProjectFileTest, HostileFilesLoadInBoundedMemoryWithTheirWarnings)
{
    struct Case {
        const char* what;
        std::string text;
        int failed, scenes, objects;
        const char* warning;
    };
    std::string undeclared, highLayers, declared;
    for (int i = 0; i < 3000; ++i) {
        // Each section names a scene of its own that the file never declares.
        undeclared += (i % 2 ? "[layer." + std::to_string(i / 2) + "]\nlayer=9999\nscene=" + std::to_string(i + 1) +
                                   "\nname=x\n"
                             : "") +
                      objectSections(i, "layer=9999\nscene=" + std::to_string(i + 1) + "\nframe=0,9\n");
    }
    for (int i = 0; i < 1000; ++i) {
        // Declared scenes, each with layer 9,999 named and used.
        declared += "[scene." + std::to_string(i + 1) + "]\nscene=" + std::to_string(i + 1) +
                    "\nvideo.width=64\nvideo.height=48\nvideo.rate=30\nvideo.scale=1\n";
        highLayers += "[layer." + std::to_string(i) + "]\nlayer=9999\nscene=" + std::to_string(i + 1) + "\nname=top\n" +
                      objectSections(i, "layer=9999\nscene=" + std::to_string(i + 1) + "\nframe=0,9\n");
    }
    const Case cases[] = {
        {"3,000 sections of undeclared scenes", projectText(undeclared), 4500, 1, 0, "undefined scene."},
        {"1,000 scenes using layer 9,999", projectText(declared + highLayers), 0, 1001, 1000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestKit::LogCapture log;
        const long long before = statusBytes("VmRSS:");
        resetPeak();
        {
            Project project;
            EXPECT_EQ(project.loadProjectText(c.text, L"hostile.vmp2"), c.failed);
            EXPECT_EQ(static_cast<int>(project.scenes.size()), c.scenes);
            EXPECT_EQ(countObjects(project), c.objects);
            const long long grown = statusBytes("VmHWM:") - before;
            EXPECT_LT(grown, LoadBudget) << "the load took " << (grown >> 20) << " MB";
            if (c.objects) {
                EXPECT_EQ(project.getScene(1000)->lastLayer, 9999);
                EXPECT_EQ(project.getScene(1000)->getLayer(9999).layer->name, L"top");
                EXPECT_EQ(project.getScene(1000)->layerCount(), 10000);
            }
        }
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
            EXPECT_TRUE(log.contains("failed to load layer [layer.0]"));
            EXPECT_TRUE(log.contains("failed to load object [2999]"));
        }
    }
}

namespace {

// What a scene's section sets.
std::string sceneValues(const Edit::Scene& s)
{
    std::string text = System::wideToUtf8(s.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                       " " + std::to_string(s.videoRate) + "/" + std::to_string(s.videoScale) + " " +
                       std::to_string(s.audioRate) + " grid " + std::to_string(s.gridWidth) + "x" +
                       std::to_string(s.gridHeight) + " [" + System::wideToUtf8(Edit::intListToString(s.gridX)) +
                       "] [" + System::wideToUtf8(Edit::intListToString(s.gridY)) + "] tempo " +
                       std::to_string(s.tempoBpm) + " " + std::to_string(s.tempoBeat) + " " +
                       std::to_string(s.tempoOffset) + " " + std::to_string(s.gridStep) + " " +
                       std::to_string(s.gridRange);
    return text;
}

// The value of the first line of the key in a file's text.
std::string valueOf(const std::string& text, const std::string& key)
{
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "(no " + key + ")";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

// A value as the box names it: one of more than 40 characters by its first
// 32 and its length.
std::string shownValue(const std::string& value)
{
    const std::wstring wide = System::utf8ToWide(value);
    if (wide.size() <= 40)
        return value;
    return System::wideToUtf8(wide.substr(0, 32)) + "…（" + std::to_string(wide.size()) + " 文字）";
}

} // namespace

// A scene value past its bound is brought to it, one that is no number (or
// missing where required) keeps the scene's own value: each is named, the
// rest of the file opens, and what was read saves and reads back the same
// without a word.
TEST_F(ProjectFileTest, SceneValuesOutsideTheLimitsCostOnlyThemselves)
{
    const std::string base = "video.width=64\nvideo.height=48\n";
    std::string lines300 = "0";
    for (int i = 1; i < 300; ++i)
        lines300 += "," + std::to_string(i);
    const Edit::Scene fresh(0, 0);
    const struct {
        std::string scene;
        std::string key;
        std::vector<const char*> why; // any of these
        std::function<bool(const Edit::Scene&)> holds;
    } cases[] = {
        {"video.width=2000000000\nvideo.height=48\n", "video.width", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.width == Edit::SceneSizeMax; }},
        {"video.width=64\nvideo.height=-5\n", "video.height", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.height == 1; }},
        {"video.width=0\nvideo.height=48\n", "video.width", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.width == 1; }},
        {"video.width=16385\nvideo.height=48\n", "video.width", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.width == 16384; }},
        {"video.width=12abc\nvideo.height=48\n", "video.width", {"値の形式が正しくありません"},
         [&](auto& s) { return s.width == 12; }},
        {"video.height=48\n", "video.width", {"必要な値がありません"}, [&](auto& s) { return s.width == fresh.width; }},
        {base + "audio.rate=-44100\n", "audio.rate", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.audioRate == 1; }},
        {base + "audio.rate=0\n", "audio.rate", {"シーンの設定が正しくありません"}, [](auto& s) { return s.audioRate == 1; }},
        {base + "audio.rate=960000\n", "audio.rate", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.audioRate == 768000; }},
        {base + "audio.rate=2000000000\n", "audio.rate", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.audioRate == 768000; }},
        {base + "display.tempo.bpm=nan\n", "display.tempo.bpm",
         {"シーンの設定が正しくありません", "値の形式が正しくありません"},
         [&](auto& s) { return s.tempoBpm == fresh.tempoBpm; }},
        {base + "display.tempo.bpm=0\n", "display.tempo.bpm", {"シーンの設定が正しくありません"},
         [&](auto& s) { return s.tempoBpm == fresh.tempoBpm; }},
        {base + "display.tempo.offset=inf\n", "display.tempo.offset",
         {"シーンの設定が正しくありません", "値の形式が正しくありません"},
         [&](auto& s) { return s.tempoOffset == fresh.tempoOffset; }},
        {base + "display.grid.step=-nan\n", "display.grid.step",
         {"シーンの設定が正しくありません", "値の形式が正しくありません"},
         [&](auto& s) { return s.gridStep == fresh.gridStep; }},
        {base + "display.grid.range=1e39\n", "display.grid.range", {"値の形式が正しくありません"},
         [&](auto& s) { return s.gridRange == fresh.gridRange; }},
        {"video.width=64\nvideo.height=48\nvideo.rate=0\n", "video.rate", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.videoRate == 1; }},
        {"video.width=64\nvideo.height=48\nvideo.scale=-1\n", "video.scale", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.videoScale == 1; }},
        {base + "name=" + std::string(1100, 'a') + "\n", "name", {"名前が長すぎます"},
         [](auto& s) { return s.name == std::wstring(1024, L'a'); }},
        {base + "name=" + std::string(1025, 'a') + "\n", "name", {"名前が長すぎます"},
         [](auto& s) { return s.name.size() == 1024u; }},
        {base + "display.grid.x=" + lines300 + "\n", "display.grid.x", {"グリッドの線が多すぎます"},
         [](auto& s) { return s.gridX.size() == 256u && s.gridX.back() == 255; }},
        {base + "display.grid.y=16,abc,-16\n", "display.grid.y", {"値の形式が正しくありません"},
         [](auto& s) { return s.gridY == std::vector<int>{16}; }},
        {base + "display.grid.width=7\n", "display.grid.width", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.gridWidth == 8; }},
        {base + "display.tempo.beat=101\n", "display.tempo.beat", {"シーンの設定が正しくありません"},
         [](auto& s) { return s.tempoBeat == 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene.substr(0, 80));
        std::string text = c.scene;
        // The rate and scale the cases do not set.
        if (text.find("video.rate") == std::string::npos && text.find("video.scale") == std::string::npos)
            text += "video.rate=30\nvideo.scale=1\n";
        else if (text.find("video.rate") == std::string::npos)
            text += "video.rate=30\n";
        else
            text += "video.scale=1\n";
        const std::string file =
            TestKit::crlf("[project]\nfile=/p/a.vmp2\n[scene.0]\nscene=0\n" + text + objectSections(0, goodObject));
        Project project;
        ASSERT_EQ(project.loadProjectText(file, L"p"), 1);
        EXPECT_EQ(countObjects(project), 1);
        const std::string line = System::wideToUtf8(project.readLossLines().at(0));
        EXPECT_TRUE(line.starts_with("[scene.0] \"" + c.key + "\" ")) << line;
        // A value read other than as written says what the file wrote and
        // what the save writes instead; a value missing, only that it is.
        const std::string saved = ProjectFuzz::saveToText(project);
        const std::string said = c.why.front() == std::string("必要な値がありません")
                                     ? ""
                                     : "（書かれた値「" + shownValue(valueOf(file, c.key)) + "」→ 読み込んだ値「" +
                                           shownValue(valueOf(saved, c.key)) + "」）";
        EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(),
                                [&](const char* why) { return line.ends_with(why + said); }))
            << line << "\nnot ending in " << said;
        EXPECT_TRUE(c.holds(*project.getScene(0))) << sceneValues(*project.getScene(0));
        Project again;
        EXPECT_EQ(again.loadProjectText(saved, L"saved.vmp2"), 0);
        EXPECT_EQ(sceneValues(*again.getScene(0)), sceneValues(*project.getScene(0)));
    }
    // The limits themselves load without a word.
    Project edge;
    EXPECT_EQ(edge.loadProjectText(projectText("", "video.width=16384\nvideo.height=1\naudio.rate=768000\n"), L"p"), 0);
    EXPECT_EQ(edge.getScene(0)->width, 16384);
}

// A section the reader cannot take costs only itself, and a value past its
// bound only itself: the rest of the file opens.
TEST_F(ProjectFileTest, ASectionOrValuePastItsBoundCostsOnlyItself)
{
    std::string heavy; // objects of the most mid-points and effects, past what their values may be together
    for (int m = 0; m < 5; ++m) {
        heavy += "[" + std::to_string(m) + "]\nlayer=" + std::to_string(m) + "\nframe=0";
        for (int f = 1; f <= Edit::MidPointLimit; ++f)
            heavy += "," + std::to_string(f);
        heavy += ",9999\n";
        // With the output the input brings, the most effects an object holds.
        for (int e = 0; e + 1 < Edit::EffectLimit; ++e)
            heavy += "[" + std::to_string(m) + "." + std::to_string(e) + "]\neffect.name=" +
                     (e ? "ぼかし" : "画像ファイル") + "\n";
    }
    const struct {
        const char* what;
        std::string text;
        int objects;
        std::vector<std::string> named;
    } cases[] = {
        {"a scene section without its id",
         elevenObjects(replacing("[0]\n", "[scene.1]\nname=Other\nvideo.width=640\nvideo.height=360\n[0]\n")), 11,
         {"[scene.1] : 必要な値がありません"}},
        {"a scene section of an id that is no number",
         elevenObjects(replacing("[0]\n", "[scene.1]\nscene=one\nvideo.width=640\nvideo.height=360\n[0]\n")), 11,
         {"[scene.1] : 値の形式が正しくありません"}},
        {"a layer name past the bound",
         elevenObjects(replacing("[0]", "[layer.0]\nlayer=1\nname=" + std::string(4 * 1024 + 1, 'a') + "\n[0]")), 11,
         {"[layer.0] \"name\" (12 行目) : 名前が長すぎます（書かれた値「" + std::string(32, 'a') + "…（4097 文字）」→ 読み込んだ値「" +
          std::string(32, 'a') + "…（1024 文字）」）"}},
        {"objects past what their values may be together", projectText(heavy), 3,
         {"[3] : セクションが多すぎます", "[4] : セクションが多すぎます"}},
        {"effect values the items cannot take as written",
         elevenObjects(replacing("X=3.5\n[1]", "X=12abc\nY=-20000\n[1]")), 11,
         {"[0] X : 値の形式が正しくありません（書かれた値「12abc」→ 読み込んだ値「12.0」）",
          "[0] Y : 書かれたとおりには読めない値です（書かれた値「-20000」→ 読み込んだ値「-10000」）"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project project;
        EXPECT_EQ(project.loadProjectText(c.text, L"p"), static_cast<int>(c.named.size()));
        EXPECT_EQ(countObjects(project), c.objects);
        std::vector<std::string> lines;
        for (const std::wstring& line : project.readLossLines())
            lines.push_back(System::wideToUtf8(line));
        EXPECT_EQ(lines, c.named);
        Project again;
        EXPECT_EQ(again.loadProjectText(ProjectFuzz::saveToText(project), L"saved.vmp2"), 0);
        for (const std::wstring& line : again.readLossLines())
            ADD_FAILURE() << System::wideToUtf8(line);
        EXPECT_EQ(countObjects(again), c.objects);
    }
    // The values the items took: the number before the other characters, the
    // range's end.
    Project project;
    project.loadProjectText(elevenObjects(replacing("X=3.5\n[1]", "X=12abc\nY=-20000\n[1]")), L"p");
    const auto& effect = *project.getScene(0)->getLayer(0).objects.front()->effects.front();
    EXPECT_EQ(effect.items[0]->toString(), "12.0");
    EXPECT_EQ(effect.items[1]->toString(), "-10000");
}

TEST_F(ProjectFileTest, ANewSceneAfterTheHighestStoredOrderTakesItInsteadOfOverflowing)
{
    const std::string text = projectText("", "video.width=64\nvideo.height=48\ndisplay.order=2147483647\n") +
                             "[scene.1]\r\nscene=3\r\nvideo.width=8\r\nvideo.height=8\r\nvideo.rate=30\r\n"
                             "video.scale=1\r\ndisplay.order=5\r\n";
    Project project;
    ASSERT_EQ(project.loadProjectText(text, L"p"), 0);
    const auto added = project.getScene(9);
    std::vector<int> ids, orders;
    for (const auto& scene : project.getSceneList()) {
        ids.push_back(scene->id);
        orders.push_back(scene->displayOrder);
    }
    EXPECT_EQ(ids, (std::vector<int>{3, 0, 9})); // the stored order kept, the new scene last
    EXPECT_EQ(orders, (std::vector<int>{5, 2147483647, 2147483647}));
}

namespace {
// Scenes 0 .. count - 1; the object of each scene in `shows` (scene, scene
// shown) is a picture whose file names the scene it shows ("*" and its id),
// numbered in the order given.
std::string scenesShowing(int count, const std::vector<std::pair<int, int>>& shows)
{
    std::string text = "[project]\n";
    for (int k = 0; k < count; ++k)
        text += "[scene." + std::to_string(k) + "]\nscene=" + std::to_string(k) +
                "\nvideo.width=8\nvideo.height=8\nvideo.rate=30\nvideo.scale=1\n";
    for (size_t m = 0; m < shows.size(); ++m) {
        const std::string n = std::to_string(m);
        text += "[" + n + "]\nlayer=0\nscene=" + std::to_string(shows[m].first) + "\nframe=0,9\n[" + n +
                ".0]\neffect.name=画像ファイル\nファイル=*" + std::to_string(shows[m].second) + "\n[" + n +
                ".1]\neffect.name=標準描画\n";
    }
    return TestKit::crlf(text);
}

// Scene k shows scene k + 1, for the scenes 0 .. count - 1.
std::vector<std::pair<int, int>> chain(int count)
{
    std::vector<std::pair<int, int>> shows;
    for (int k = 0; k + 1 < count; ++k)
        shows.emplace_back(k, k + 1);
    return shows;
}
} // namespace

// Scenes nested past the limit cost the objects that nest them, counted from
// the innermost scene (a chain is cut each time it reaches the limit), each
// named; a chain as deep as the limit and a ring of scenes that show each
// other read whole. The same objects go whatever order the file lists them
// in, and what is left reads again without a loss.
TEST_F(ProjectFileTest, ScenesNestedPastTheLimitCostTheObjectsThatNestThem)
{
    constexpr int Limit = Edit::SceneNestingLimit;
    std::vector<std::pair<int, int>> ring = chain(Limit), reversed = chain(Limit + 2);
    ring.emplace_back(Limit - 1, 1); // the last scene shows the second: a ring of Limit - 1 scenes
    std::reverse(reversed.begin(), reversed.end());
    // A ring of two scenes, the second showing a chain of Limit scenes.
    std::vector<std::pair<int, int>> hanging = {{0, 1}, {1, 0}};
    for (int k = 1; k <= Limit; ++k)
        hanging.emplace_back(k, k + 1);
    const struct {
        const char* what;
        std::string text;
        int objects;              // read
        std::vector<int> refused; // the first object sections named
        size_t count;             // how many are named
    } cases[] = {
        {"as deep as the limit", scenesShowing(Limit, chain(Limit)), Limit - 1, {}, 0},
        {"one deeper", scenesShowing(Limit + 1, chain(Limit + 1)), Limit - 1, {0}, 1},
        {"two deeper", scenesShowing(Limit + 2, chain(Limit + 2)), Limit, {1}, 1},
        {"two deeper, listed from the innermost", scenesShowing(Limit + 2, reversed), Limit, {Limit - 1}, 1},
        {"10,000 deep", scenesShowing(10000, chain(10000)), 9999 - 312, {15, 15 + Limit, 15 + 2 * Limit}, 312},
        {"a ring", scenesShowing(Limit, ring), Limit, {}, 0},
        {"a ring showing a chain", scenesShowing(Limit + 2, hanging), Limit + 1, {2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project project;
        EXPECT_EQ(project.loadProjectText(c.text, L"deep.vmp2"), static_cast<int>(c.count));
        EXPECT_EQ(countObjects(project), c.objects);
        const std::vector<std::wstring> lines = project.readLossLines();
        ASSERT_GE(lines.size(), c.refused.size());
        for (size_t i = 0; i < c.refused.size(); ++i)
            EXPECT_EQ(System::wideToUtf8(lines[i]), "[" + std::to_string(c.refused[i]) + "] : シーンの入れ子が深すぎます");
        Project again;
        EXPECT_EQ(again.loadProjectText(ProjectFuzz::saveToText(project), L"saved.vmp2"), 0);
        EXPECT_EQ(countObjects(again), c.objects);
    }
}

// A file of as many scenes as a project holds reads whole. A file of more
// keeps the first ones, the root among them wherever its section is: each
// scene past the bound costs its section, its layers and objects cost theirs,
// and an object read that shows such a scene is named by its item. What is
// read saves and reads back whole.
TEST_F(ProjectFileTest, ScenesPastTheirBoundCostOnlyTheirSections)
{
    const int bound = static_cast<int>(Edit::ProjectFileLines::SceneLimit);
    Project whole;
    EXPECT_EQ(whole.loadProjectText(scenesShowing(bound, {}), L"many.vmp2"), 0);
    EXPECT_EQ(static_cast<int>(whole.scenes.size()), bound);
    EXPECT_EQ(whole.getScene(bound - 1)->displayOrder, bound - 1);

    // The root's section last, named so that the one read is known.
    std::string rootLast = scenesShowing(bound + 2, {{3, 1}});
    TestKit::replacing("[scene.0]\r\nscene=0\r\n",
                       "[scene." + std::to_string(bound + 2) + "]\r\nscene=0\r\nname=The root\r\n")(rootLast);
    const std::string past = std::to_string(bound), pastNext = std::to_string(bound + 1);
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> named; // every line of the box
        int objects;
    } cases[] = {
        {"one past, with an object in it and one showing it",
         scenesShowing(bound + 1, {{0, bound}, {bound, 1}, {2, 5}}),
         {"[scene." + past + "] : シーンが多すぎます", "[1] : ファイルにないシーンを指しています",
          "[0] ファイル : ファイルにないシーンを指しています"},
         2},
        {"the root's section last", rootLast,
         {"[scene." + past + "] : シーンが多すぎます", "[scene." + pastNext + "] : シーンが多すぎます"}, 1},
        {"a hundred past", scenesShowing(bound + 100, {}), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project project;
        const int losses = project.loadProjectText(c.text, L"more.vmp2");
        EXPECT_EQ(static_cast<int>(project.scenes.size()), bound);
        ASSERT_TRUE(project.scenes.count(0));
        EXPECT_EQ(countObjects(project), c.objects);
        std::vector<std::string> lines;
        for (const std::wstring& line : project.readLossLines())
            lines.push_back(System::wideToUtf8(line));
        if (!c.named.empty()) {
            EXPECT_EQ(lines, c.named);
        } else {
            EXPECT_EQ(losses, 100);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "[scene." + past + "] : シーンが多すぎます");
        }
        Project again;
        EXPECT_EQ(again.loadProjectText(ProjectFuzz::saveToText(project), L"saved.vmp2"), 0);
        EXPECT_EQ(again.scenes.size(), project.scenes.size());
        EXPECT_EQ(countObjects(again), c.objects);
    }
    Project rooted;
    rooted.loadProjectText(rootLast, L"root.vmp2");
    EXPECT_EQ(rooted.getScene(0)->name, L"The root");
    EXPECT_TRUE(rooted.scenes.count(bound - 1));
    EXPECT_FALSE(rooted.scenes.count(bound)) << "the root's place is kept for it";
}

TEST_F(ProjectFileTest, HostileInputsAreRefusedOrReadToAFixedPoint)
{
    const std::string inputs[] = {
        TestKit::readFile(golden),
        "",
        "[scene.0]\nscene=1\nvideo.width=1\nvideo.height=1\nvideo.rate=0\nvideo.scale=0\n",
        projectText("[0]\nlayer=9999\nframe=2000000000,2000000000\n[0.0]\neffect.name=画像ファイル\n"),
        projectText("[0]\nlayer=0\nframe=0,2,1,9\n[0.0]\neffect.name=画像ファイル\nX=1,2,3,直線移動,0\n"),
        projectText("[0]\nlayer=0\nframe=0,9\nscene=-7\ngroup=-1\nfocus=1\n[0.0]\neffect.name=カメラ制御\n"
                    "[1]\nlayer=0\nframe=0,9\nscene=-7\ngroup=-1\nfocus=1\n[1.0]\neffect.name=ぼかし\n"),
        projectText("", "video.width=64\nvideo.height=48\ndisplay.grid.x=a\ndisplay.camera=1,2,3,inf,5,6\n"),
        // A camera off its defaults by less than "%f" shows.
        projectText("", "video.width=64\nvideo.height=48\ndisplay.camera=0,0,-1024,0.0000002.5,0,0\n"),
        // Values that are not UTF-8 go back as they came and are told again.
        projectText("[0]\nlayer=0\nframe=0,9\n[0.0]\neffect.name=画像ファイル\nX=0.0,1.0,\xe7\x9b\xb4\xff,0\n"
                    "\xe3\x83=\xff\n"),
    };
    for (const std::string& input : inputs)
        EXPECT_NO_THROW(ProjectFuzz::readProjectFile(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
            << input;
}
