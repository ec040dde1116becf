// The project file: writing against a golden file, reading back, the reader's
// refusals, an interrupted save and paths of a project that moved.
#include "core/event_service.h"
#include "core/file.h"
#include "core/report.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "project/files/file_path_rebase.h"
#include "project/files/project_file_lines.h"
#include "tests/project/project_file_fuzz.h"
#include "tests/project/project_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"
#include "effect/kept_effect.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace ProjectTest;
using Edit::Project;
using TestKit::crOnly;
using TestKit::replacing;
using TestKit::utf16;

namespace {

const std::string golden = std::string(VELMORA_PROJECT_TEST_DATA) + "/golden_project.vmp2";

std::wstring wide(const std::string& path)
{
    return System::utf8ToWide(path);
}

// A project file of one scene and the given object sections (CRLF added).
std::string projectText(const std::string& objects, const std::string& scene = "video.width=64\nvideo.height=48\n")
{
    return TestKit::crlf("[project]\nfile=/p/a.vmp2\n[scene.0]\nscene=0\n" + scene + "video.rate=30\nvideo.scale=1\n" +
                         objects);
}

const std::string goodObject = "layer=0\nframe=0,9\n";
const std::string goodEffects = "effect.name=画像ファイル\nX=3.5\n";

std::string objectSections(int number, const std::string& keys, const std::string& effect = goodEffects)
{
    std::string text = "[" + std::to_string(number) + "]\n" + keys;
    if (!effect.empty())
        text += "[" + std::to_string(number) + ".0]\n" + effect;
    return text;
}

int countObjects(const Project& project)
{
    int count = 0;
    for (const auto& [id, scene] : project.scenes)
        scene->layers.forEach([&](int, const Edit::LayerObjectList& list) { count += static_cast<int>(list.objects.size()); });
    return count;
}

} // namespace

class ProjectFileTest : public ModelTest {
protected:
    std::string path(const std::string& name) { return TestKit::tempDir() + "/" + name; }

    // Two scenes (display order other than id order), a named empty layer
    // below the last used one and one beyond it, two groups, mid points, flags.
    void build(Project& project)
    {
        project.setPath(L"/projects/demo.vmp2");
        project.currentSceneId = 2;
        auto root = project.getScene(0);
        auto intro = project.getScene(2);
        root->displayOrder = 1;
        intro->displayOrder = 0;
        intro->name = L"Intro";
        intro->width = 1280;
        intro->height = 720;
        intro->videoRate = 30000;
        intro->videoScale = 1001;
        intro->audioRate = 48000;
        intro->cursorFrame = 12;
        intro->displayFrame = 3;
        intro->displayLayer = 1;
        intro->displayZoom = Edit::FrameZoom(7500);
        intro->displayCamera.target.y = 2.5f;
        intro->gridX = {10, -10};
        intro->gridWidth = 100;
        intro->tempoBpm = 128.5f;
        intro->tempoBeat = 3;
        intro->tempoOffset = 0.25f;
        for (auto* scene : {root.get()}) {
            scene->width = 1920;
            scene->height = 1080;
            scene->videoRate = 30;
            scene->videoScale = 1;
            scene->audioRate = 44100;
            scene->gridX = scene->gridY = intro->gridY = {16, -16};
            scene->gridWidth = scene->gridHeight = intro->gridHeight = 200;
            scene->gridStep = intro->gridStep = 200.0f;
            scene->gridRange = intro->gridRange = 10000.0f;
            scene->tempoBpm = 120.0f;
            scene->tempoBeat = 4;
            scene->tempoOffset = 0.0f;
        }

        auto first = std::make_shared<Edit::Group>();
        auto second = std::make_shared<Edit::Group>();
        auto join = [](const std::shared_ptr<Edit::Object>& o, const std::shared_ptr<Edit::Group>& g) {
            o->group = g;
            g->members.insert(o.get());
        };
        auto a = intro->createObject(L"画像ファイル", 0, 0, 29);
        a->effects[0]->items[0]->fromString("1.5");
        a->effects[0]->items[1]->fromString("2");
        a->effects[0]->items[2]->fromString("/media/a.png");
        auto& blur = *a->setFilterEffect(define(L"ぼかし"));
        blur->disable = true;
        blur->items[0]->fromString("0.0,10.5,直線移動,0");
        join(a, first);
        intro->ensureLayer(5);
        intro->layers.at(1).layer->name = L"BG";
        intro->layers.at(5).layer->name = L"beyond";
        auto b = intro->createObject(L"音声ファイル", 2, 10, 40);
        b->clipping = true;
        b->camera = false;
        b->effects[0]->items[2]->fromString("/media/b.wav");
        join(b, first);

        root->layers.at(0).layer->lock = true;
        root->layers.at(0).layer->hide = true;
        auto c = root->createObject(L"画像ファイル", 0, 100, 199);
        c->addMidPoint(110);
        c->addMidPoint(125);
        c->effects[0]->items[0]->fromString("0.0,1.0,2.0,3.0,直線移動,0");
        c->effects[1]->hide = true;
        c->effects[1]->lock = true;
        join(c, second);
        root->focusObject = c;
        for (auto& [id, scene] : project.scenes)
            scene->updateLayerObject();
    }
};

TEST_F(ProjectFileTest, WritesTheGoldenFileAndReadsItBackByteForByte)
{
    Project project;
    build(project);
    const std::string first = path("first.vmp2");
    project.saveProjectFile(wide(first).c_str());
    EXPECT_EQ(TestKit::readFile(first), TestKit::readFile(golden));

    Project read;
    EXPECT_EQ(read.loadProjectFile(wide(golden).c_str()), 0);
    EXPECT_EQ(read.path, L"/projects/demo.vmp2");
    EXPECT_EQ(read.currentSceneId, 2);
    auto root = read.getScene(0);
    auto intro = read.getScene(2);
    EXPECT_EQ(intro->displayZoom.zoom, 7500);
    EXPECT_EQ(intro->displayCamera.target.y, 2.5f);
    EXPECT_EQ(intro->layers.at(1).layer->name, L"BG");
    EXPECT_EQ(intro->lastLayer, 2);
    const auto& a = intro->layers.at(0).objects.at(0);
    const auto& b = intro->layers.at(2).objects.at(0);
    const auto& c = root->layers.at(0).objects.at(0);
    EXPECT_EQ(a->group, b->group);
    EXPECT_NE(c->group, nullptr);
    EXPECT_NE(c->group, a->group);
    EXPECT_EQ(c->midPoints, (std::vector<int>{10, 25}));
    EXPECT_EQ(root->focusObject, c);
    EXPECT_FALSE(b->camera);
    EXPECT_TRUE(b->clipping);
    EXPECT_TRUE(a->effects[2]->disable);
    EXPECT_TRUE(root->layers.at(0).layer->lock);

    const std::string second = path("second.vmp2");
    read.saveProjectFile(wide(second).c_str());
    EXPECT_EQ(TestKit::readFile(second), TestKit::readFile(golden));
}

TEST_F(ProjectFileTest, AnotherIniReaderSeesTheSameSectionsAndKeys)
{
    System::IniFile ini;
    ini.loadText(TestKit::readFile(golden), L"golden", false);
    std::string ours;
    for (const std::string& name : ini.sectionNames()) {
        ours += "[" + name + "]\n";
        for (const auto& entry : ini.getSection(name.c_str()).section())
            ours += entry.key + "=" + entry.value.text + "\n";
    }
    const std::string script =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    print('[' + s + ']')\n"
        "    for k, v in p.items(s):\n"
        "        print(k + '=' + v)\n";
    TestKit::writeFile(path("read.py"), script);
    std::string theirs;
    ASSERT_EQ(TestKit::runCommand("PYTHONIOENCODING=utf-8 python3 " + path("read.py") + " " + golden, &theirs), 0);
    EXPECT_EQ(theirs, ours);
}

TEST_F(ProjectFileTest, EachBadObjectCostsOnlyItself)
{
    const struct {
        const char* what;
        std::string keys;
        std::string effect;
        const char* message;
    } cases[] = {
        {"one frame number", "layer=0\nframe=5\n", goodEffects, "not enough frame number list."},
        {"end before start", "layer=0\nframe=9,5\n", goodEffects, "invalid frame number list."},
        {"mid point on the start", "layer=0\nframe=0,0,10\n", goodEffects, "invalid frame number list."},
        {"frame beyond the range", "layer=0\nframe=0,3000000000\n", goodEffects, "invalid frame number list."},
        {"negative frame", "layer=0\nframe=-5,10\n", goodEffects, "invalid frame number list."},
        {"huge layer", "layer=2000000000\nframe=0,9\n", goodEffects, "invalid layer number."},
        {"negative layer", "layer=-1\nframe=0,9\n", goodEffects, "invalid layer number."},
        {"no layer", "frame=0,9\n", goodEffects, "ini file parameter undefined."},
        {"no effect.name", goodObject, "X=1\n", "ini file parameter undefined."},
        {"chain refusal", goodObject, "effect.name=画像ファイル\n[1.1]\neffect.name=音量調整\n",
         "different effect type."},
        {"no effect", goodObject, "", "no effect defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("bad.vmp2");
        TestKit::writeFile(file, projectText(objectSections(0, goodObject) + objectSections(1, c.keys, c.effect) +
                                             objectSections(2, "layer=1\nframe=0,9\ngroup=4\n")));
        TestKit::LogCapture log;
        Project project;
        EXPECT_EQ(project.loadProjectFile(wide(file).c_str()), 1);
        EXPECT_EQ(countObjects(project), 2);
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_TRUE(log.contains("failed to load object [1]"));
        auto scene = project.getScene(0);
        EXPECT_EQ(scene->layers.at(1).objects.at(0)->group->members.size(), 1u);
        EXPECT_EQ(itemX(*scene->layers.at(0).objects.at(0)->effects[0]).getIndexValue(0), 3.5);
    }
}

TEST_F(ProjectFileTest, ScenesLayersAndDefaultsWhenReading)
{
    const std::string file = path("p.vmp2");
    // A missing required scene key is named; the scene keeps its own value
    // and the rest opens.
    TestKit::writeFile(file, projectText(objectSections(0, goodObject), "video.width=64\n"));
    Project broken;
    EXPECT_EQ(broken.loadProjectFile(wide(file).c_str()), 1);
    EXPECT_EQ(System::wideToUtf8(broken.readLossLines().at(0)), "[scene.0] \"video.height\" : 必要な値がありません");
    EXPECT_EQ(broken.getScene(0)->height, Edit::Scene(0, 0).height);
    EXPECT_EQ(countObjects(broken), 1);
    EXPECT_NE(TestKit::errorText([&] { broken.loadProjectFile(wide(path("none.vmp2")).c_str()); })
                  .find("failed to open file."),
              std::string::npos);

    // Gaps do not stop the numbering; missing keys take their defaults; layer
    // numbers out of range cost their sections.
    TestKit::writeFile(file, projectText(objectSections(0, "layer=0\nframe=0,5,9\n") +
                                             objectSections(1, "layer=0\nframe=20,29\ncamera=0\n") +
                                             objectSections(3, "layer=1\nframe=0,9\n") +
                                             "[layer.0]\nlayer=3\nname=kept\n[layer.1]\nlayer=-1\nname=x\n"
                                             "[layer.2]\nlayer=20000\n[layer.4]\nlayer=4\nname=gap\n",
                                         "video.width=64\nvideo.height=48\ndisplay.zoom=12345\n"));
    TestKit::LogCapture log;
    Project project;
    EXPECT_EQ(project.loadProjectFile(wide(file).c_str()), 2);
    auto scene = project.getScene(0);
    EXPECT_EQ(countObjects(project), 3);
    EXPECT_EQ(scene->audioRate, 48000);
    EXPECT_EQ(scene->displayZoom.zoom, 10000);
    EXPECT_EQ(scene->displayOrder, 0);
    EXPECT_EQ(scene->name, L"Root");
    EXPECT_EQ(scene->displayCamera.position.z, -1024.0f);
    EXPECT_TRUE(scene->layers.at(0).objects[0]->camera);
    EXPECT_FALSE(scene->layers.at(0).objects[1]->camera);
    EXPECT_EQ(scene->layers.at(0).objects[0]->midPoints, std::vector<int>{5});
    EXPECT_EQ(scene->layerCount(), 5);
    EXPECT_EQ(scene->layers.at(3).layer->name, L"kept");
    EXPECT_EQ(scene->layers.at(4).layer->name, L"gap");
    EXPECT_EQ(project.readLossLines(), (std::vector<std::wstring>{L"[layer.1] : レイヤー番号が正しくありません",
                                                                  L"[layer.2] : レイヤー番号が正しくありません"}));
    EXPECT_TRUE(log.contains("invalid layer number. in Edit::Project::loadProjectFile() [layer=-1]"));
}

TEST_F(ProjectFileTest, OnlyProjectAndSceneWhenEmpty)
{
    Project project;
    project.getScene(0)->width = 8;
    const std::string file = path("empty.vmp2");
    project.saveProjectFile(wide(file).c_str());
    System::IniFile ini;
    ini.loadText(TestKit::readFile(file), L"empty", false);
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"project", "scene.0"}));
}

TEST_F(ProjectFileTest, ASaveFailingHalfWayLeavesTheOldFile)
{
    Project project;
    auto scene = project.getScene(0);
    for (int i = 0; i < 600; ++i) // more than one write block
        scene->createObject(L"画像ファイル", 0, i * 10, i * 10 + 9);
    scene->createObject(L"壊れ", 1, 0, 9);
    scene->updateLayerObject();
    const std::string folder = path("save");
    System::File::createDirectory(wide(folder).c_str());
    const std::string file = folder + "/p.vmp2";
    project.saveProjectFile(wide(file).c_str());
    const std::string before = TestKit::readFile(file);
    ASSERT_GT(before.size(), 65536u);

    scene->layers.at(0).objects[0]->start = 1;
    breakWriting = true;
    EXPECT_NE(TestKit::errorText([&] { project.saveProjectFile(wide(file).c_str()); }).find("disk full"),
              std::string::npos);
    EXPECT_EQ(TestKit::readFile(file), before);
    EXPECT_EQ(TestKit::listFolder(folder), std::vector<std::string>{"p.vmp2"});
}

TEST_F(ProjectFileTest, AProjectSavedOnWindowsLoadsAndItsPathsMove)
{
    const std::string file = path("moved.vmp2");
    const std::string objects =
        objectSections(0, goodObject, "effect.name=画像ファイル\nファイル=C:\\Users\\me\\Proj\\media\\a.png\n") +
        objectSections(1, goodObject, "effect.name=画像ファイル\nファイル=C:\\Users\\me\\proj\\media\\proj\\b.png\n") +
        objectSections(2, goodObject, "effect.name=画像ファイル\nファイル=D:\\other\\c.png\n");
    std::string text = projectText(objects);
    text.replace(text.find("file=/p/a.vmp2"), 14, "file=C:\\Users\\me\\proj\\demo.vmp2");
    TestKit::writeFile(file, text);

    auto paths = [](Project& project) {
        std::vector<std::wstring> list;
        for (const auto& object : project.getScene(0)->layers.at(0).objects)
            list.push_back(object->effects[0]->items[2]->getFilePath());
        return list;
    };
    const std::vector<std::wstring> stored = {L"C:\\Users\\me\\Proj\\media\\a.png",
                                              L"C:\\Users\\me\\proj\\media\\proj\\b.png", L"D:\\other\\c.png"};
    {
        Project project;
        EXPECT_EQ(project.loadProjectFile(wide(file).c_str()), 0);
        EXPECT_EQ(paths(project), stored);
        int asked = 0;
        EXPECT_FALSE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2", [&] { return ++asked, false; }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(paths(project), stored); // Cancel changes nothing

        TestKit::LogCapture log;
        EXPECT_TRUE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2", [] { return true; }));
        EXPECT_EQ(paths(project), (std::vector<std::wstring>{L"/home/u/work/media/a.png",
                                                             L"/home/u/work/media/proj/b.png", L"D:\\other\\c.png"}));
        EXPECT_TRUE(log.contains(
            "INFO|Edit::Project::updateEffectItemFilePath|update file path [C:\\Users\\me\\Proj\\media\\a.png] -> "
            "[/home/u/work/media/a.png]"));
    }
    {
        // The box asks once; its Cancel also changes nothing.
        std::vector<std::wstring> boxes;
        Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
            boxes.push_back(box.text);
            return Platform::Ui::BoxAnswer::Cancel;
        });
        Project project;
        project.loadProjectFile(wide(file).c_str());
        EXPECT_FALSE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2"));
        Platform::Ui::setMessageBoxAnswerer(nullptr);
        EXPECT_EQ(boxes, std::vector<std::wstring>{Edit::filePathRebaseQuestion()});
        EXPECT_EQ(paths(project), stored);
    }
}

TEST_F(ProjectFileTest, PathsThatStillExistStay)
{
    const std::string old = path("old");
    System::File::createDirectory(wide(old + "/media").c_str());
    TestKit::writeFile(old + "/media/keep.png", "x");
    const std::string objects =
        objectSections(0, goodObject, "effect.name=画像ファイル\nファイル=" + old + "/media/keep.png\n") +
        objectSections(1, goodObject, "effect.name=画像ファイル\nファイル=" + old + "/media/gone.png\n");
    std::string text = projectText(objects);
    text.replace(text.find("file=/p/a.vmp2"), 14, "file=" + old + "/p.vmp2");
    const std::string file = path("p.vmp2");
    TestKit::writeFile(file, text);
    Project project;
    project.loadProjectFile(wide(file).c_str());
    const Edit::FilePathRebase rebase = Edit::findFilePathRebase(project, wide(path("new/p.vmp2")));
    ASSERT_EQ(rebase.changes.size(), 1u);
    EXPECT_EQ(rebase.changes[0].to, wide(path("new/media/gone.png")));
    // An item changed meanwhile is left alone.
    rebase.changes[0].effect->items[2]->setFilePath(L"/elsewhere.png");
    Edit::applyFilePathRebase(rebase);
    EXPECT_EQ(std::wstring(rebase.changes[0].effect->items[2]->getFilePath()), L"/elsewhere.png");
}

namespace {

// Eleven objects of the root scene, object m on layer m % 3 from frame 100 m,
// each with its image effect; `change` may edit the text before CRLF is added.
std::string elevenObjects(const std::function<void(std::string&)>& change = nullptr)
{
    std::string objects;
    for (int m = 0; m < 11; ++m)
        objects += objectSections(m, "layer=" + std::to_string(m % 3) + "\nframe=" + std::to_string(100 * m) + "," +
                                         std::to_string(100 * m + 9) + "\n");
    std::string text = "[project]\nfile=/p/a.vmp2\n[scene.0]\nscene=0\nname=Root\nvideo.width=64\nvideo.height=48\n"
                       "video.rate=30\nvideo.scale=1\n" + objects;
    if (change)
        change(text);
    return TestKit::crlf(text);
}

} // namespace

// A damaged file loses only what is damaged: every section that can be read
// is read whatever the numbering's gaps, and each thing that could not be
// read is named (section or line, and why); a file that is no project is
// refused whole.
TEST_F(ProjectFileTest, EverythingReadableIsReadAndEachLossIsNamed)
{
    std::string manyEffects = "[0]\nlayer=0\nframe=0,9\n";
    for (int e = 0; e <= Edit::EffectLimit; ++e)
        manyEffects += "[0." + std::to_string(e) + "]\neffect.name=" + (e ? "ぼかし" : "画像ファイル") + "\n";
    std::string manyMidPoints = "0";
    for (int f = 1; f <= Edit::MidPointLimit + 1; ++f)
        manyMidPoints += "," + std::to_string(f);
    const struct {
        const char* what;
        std::string text;
        int objects;                    // -1: refused
        std::vector<std::string> named; // the loss lines, or the refusal's message
    } cases[] = {
        {"whole", elevenObjects(), 11, {}},
        {"a gap in the numbering", elevenObjects(replacing("[5]\nlayer=2\nframe=500,509\n[5.0]\neffect.name=画像ファイル\nX=3.5\n", "")), 10, {}},
        {"a damaged object line", elevenObjects(replacing("[5]", "[5")), 10,
         {"[5.0] : オブジェクトのセクションがありません", "40 行目 : 読み込めない行です",
          "[4.0] \"layer\" (41 行目) : 不明なキーです", "[4.0] \"frame\" (42 行目) : 不明なキーです"}},
        {"the second half with CR alone", TestKit::crTail(elevenObjects(), "[5]"), 11, {}},
        {"a key with a space, and one with a NUL, before =",
         elevenObjects(replacing("[3.0]\neffect.name=画像ファイル\n",
                                 "[3.0]\neffect.name=画像ファイル\nX =30.0\nX" + std::string(1, '\0') + "=30.0\n")),
         11, {"[3.0] \"X \" (33 行目) : 不明なキーです", "[3.0] \"X\\x00\" (34 行目) : 不明なキーです"}},
        {"a scene section twice",
         elevenObjects(replacing("[0]\n", "[scene.1]\nscene=0\nname=Other\nvideo.width=640\nvideo.height=360\n"
                                         "video.rate=60\nvideo.scale=1\n[0]\n")),
         11, {"[scene.1] : 同じシーンのセクションが前にあります"}},
        {"an object section twice", elevenObjects([](std::string& text) { text += "[3]\ngroup=1\n"; }), 11,
         {"76 行目 : 重複したセクションです"}},
        {"a NUL in a key", elevenObjects(replacing("[3]\nlayer", std::string("[3]\nla\0yer", 10))), 10,
         {"[3] : 必要な値がありません"}},
        {"an empty object section", elevenObjects(replacing("layer=1\nframe=400,409\n", "")), 10,
         {"[4] : 必要な値がありません"}},
        {"mid-points out of order", elevenObjects(replacing("frame=200,209", "frame=200,205,203,209")), 10,
         {"[2] : 中間点の順序が正しくありません"}},
        {"an unknown section and a stray line", elevenObjects(replacing("[7]", "garbage\n[07]\nx=1\n[7]")), 11,
         {"[07] : 不明なセクションです", "1 行目 : 読み込めない行です"}},
        {"a layer of no scene", elevenObjects(replacing("[0]", "[layer.0]\nlayer=1\nscene=4\nname=x\n[0]")), 11,
         {"[layer.0] : ファイルにないシーンを指しています"}},
        {"a value not UTF-8", elevenObjects(replacing("X=3.5\n[1]", "X=3.5\nファイル=\x82\xA0.png\n[1]")), 11,
         {"[0.0] ファイル : UTF-8 の文字列ではありません"}},
        {"CR line ends alone", crOnly(elevenObjects()), 11, {}},
        {"UTF-16 with its mark", utf16(elevenObjects(), true), 11, {}},
        {"UTF-16 big-endian", utf16(elevenObjects(), false), 11, {}},
        {"UTF-16 without a mark", utf16(elevenObjects(), true, false), 11, {}},
        {"more effects than an object holds", projectText(manyEffects), 0, {"[0] : 効果が多すぎます"}},
        // The input brings its output: one effect more than the sections.
        {"as many effect sections as an object holds, without the output",
         projectText(manyEffects.substr(0, manyEffects.rfind("[0."))), 0, {"[0] : 効果が多すぎます"}},
        {"more mid-points than an object holds", projectText("[0]\nlayer=0\nframe=" + manyMidPoints + ",9999\n[0.0]\neffect.name=画像ファイル\n"), 0,
         {"[0] : 中間点が多すぎます"}},
        {"no scene", "[project]\r\nfile=/p/a.vmp2\r\n[0]\r\nlayer=0\r\nframe=0,9\r\n", -1, {"no scene section."}},
        {"nothing", "", -1, {"no scene section."}},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), -1, {"no scene section."}},
        {"UTF-16 cut in half", utf16(elevenObjects(), true) + "x", -1, {"invalid UTF-16 text."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project project;
        if (c.objects < 0) {
            const std::string error = TestKit::errorText([&] { project.loadProjectText(c.text, L"hostile.vmp2"); });
            EXPECT_NE(error.find(c.named.at(0)), std::string::npos) << error;
            continue;
        }
        int losses = -1;
        EXPECT_NO_THROW(losses = project.loadProjectText(c.text, L"hostile.vmp2"));
        EXPECT_EQ(countObjects(project), c.objects);
        EXPECT_EQ(losses, static_cast<int>(project.readLossCount));
        const std::vector<std::wstring> lines = project.readLossLines();
        std::string told;
        for (const std::wstring& line : lines)
            told += System::wideToUtf8(line) + "\n";
        EXPECT_EQ(lines.size(), c.named.size()) << told;
        for (size_t i = 0; i < c.named.size() && i < lines.size(); ++i) {
            const std::string line = System::wideToUtf8(lines[i]);
            // A line's number is where the file has it; the rest is as named.
            const std::string& named = c.named[i];
            if (named.starts_with("1 行目")) {
                EXPECT_NE(line.find(named.substr(1)), std::string::npos) << line;
            } else {
                EXPECT_EQ(line, named);
            }
        }
        if (c.objects == 11) {
            EXPECT_EQ(project.getScene(0)->name, L"Root");
            EXPECT_EQ(project.getScene(0)->width, 64);
            // Nothing of a second copy of a section is read into the first.
            int grouped = 0;
            project.getScene(0)->layers.forEach([&](int, const Edit::LayerObjectList& list) {
                for (const auto& object : list.objects)
                    grouped += object->group != nullptr;
            });
            EXPECT_EQ(grouped, 0);
        }
    }
}

// Names written by an older program in the ANSI code page read as it wrote
// them; the numbers of where the view stood are brought into their ranges.
TEST_F(ProjectFileTest, OlderNamesAndNumbersOutOfRangeRead)
{
    const std::string text = projectText("[layer.0]\nlayer=2\nname=\x83\x8C\x83\x43\x83\x84\n",
                                         "name=\x93\xFA\x96\x7B\nvideo.width=64\nvideo.height=48\ncursor.frame=-5\n"
                                         "display.frame=2147483647\ndisplay.layer=2147483647\n"
                                         "display.grid.width=0\ndisplay.tempo.beat=-3\n");
    Project project;
    // Where the view stood is no work of the user's: brought into range
    // without a word; the grid's cell and the beats are named.
    ASSERT_EQ(project.loadProjectText(text, L"older.vmp2"), 2);
    const auto scene = project.getScene(0);
    EXPECT_EQ(scene->name, L"日本");
    EXPECT_EQ(scene->getLayer(2).layer->name, L"レイヤ");
    EXPECT_EQ(scene->cursorFrame, 0);
    EXPECT_EQ(scene->displayFrame, Edit::FrameLimit);
    EXPECT_EQ(scene->displayLayer, Edit::LayerLimit - 1);
    EXPECT_EQ(scene->gridWidth, 8);
    EXPECT_EQ(scene->tempoBeat, 0);
}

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
        EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(), [&](const char* why) { return line.ends_with(why); }))
            << line;
        EXPECT_TRUE(c.holds(*project.getScene(0))) << sceneValues(*project.getScene(0));
        Project again;
        EXPECT_EQ(again.loadProjectText(ProjectFuzz::saveToText(project), L"saved.vmp2"), 0);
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
         {"[layer.0] \"name\" (12 行目) : 名前が長すぎます"}},
        {"objects past what their values may be together", projectText(heavy), 3,
         {"[3] : セクションが多すぎます", "[4] : セクションが多すぎます"}},
        {"effect values the items cannot take as written",
         elevenObjects(replacing("X=3.5\n[1]", "X=12abc\nY=-20000\n[1]")), 11,
         {"[0] X : 値の形式が正しくありません", "[0] Y : 書かれたとおりには読めない値です"}},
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

// A file of as many scenes as a project holds reads whole; one more scene
// refuses the file (the editor makes no more than the bound).
TEST_F(ProjectFileTest, ScenesPastTheirBoundRefuseTheFile)
{
    const int bound = static_cast<int>(Edit::ProjectFileLines::SceneLimit);
    Project project;
    EXPECT_EQ(project.loadProjectText(scenesShowing(bound, {}), L"many.vmp2"), 0);
    EXPECT_EQ(static_cast<int>(project.scenes.size()), bound);
    EXPECT_EQ(project.getScene(bound - 1)->displayOrder, bound - 1);
    Project refused;
    EXPECT_NE(TestKit::errorText([&] { refused.loadProjectText(scenesShowing(bound + 1, {}), L"more.vmp2"); })
                  .find("too many scenes."),
              std::string::npos);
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

namespace {
// The text from a section's line to the next section's (or the end).
std::string sectionText(const std::string& text, const std::string& name)
{
    const size_t at = text.find("[" + name + "]\r\n");
    if (at == std::string::npos)
        return "";
    const size_t next = text.find("\r\n[", at);
    return text.substr(at, next == std::string::npos ? std::string::npos : next + 2 - at);
}

constexpr Header ScriptControl{L"スクリプト制御", 3, 1, 1};
} // namespace

// Effects a file names that the registry does not hold (a script refused,
// renamed or removed) stay in their objects where the file put them, run
// nothing and go back into the file as they came: every line, in order.
TEST_F(ProjectFileTest, AnEffectTheRegistryDoesNotHoldIsKeptWhereItStoodAndSavedBackAsItCame)
{
    using Effect::EffectType;
    using Effect::MediaType;
    struct Kept {
        size_t position;
        uint8_t type, media;
        int inFile = -1; // the section it came from, when not the one of its position
    };
    const struct {
        const char* what;
        std::string effects; // the object's effect sections after "[0.0]"
        std::vector<const char*> chain;
        std::vector<Kept> kept;
    } cases[] = {
        {"a custom object: the input before a registered output",
         "effect.name=消えた物体\ntrack0=1,2,3,直線移動,0\n@local x=os.exit()\n[0.1]\neffect.name=標準描画\nX=4\n",
         {"消えた物体", "標準描画"}, {{0, EffectType::Input, MediaType::Video}}},
        {"an unknown output behind an input", "effect.name=音声ファイル\n[0.1]\neffect.name=謎の出力\nX=1\n",
         {"音声ファイル", "謎の出力"}, {{1, EffectType::Output, MediaType::Audio}}},
        {"filters amid filters, flags and odd lines",
         "effect.name=図形\nX=2\n[0.1]\neffect.name=標準描画\n[0.2]\neffect.name=ぼかし\nX=5\n"
         "[0.3]\neffect.name=拒否された効果\neffect.disable=1\ndisplay.hide=1\nkey with=value=with=equals\n"
         "=\nempty=\nbytes=\xff\xfe\x80 not UTF-8\n[0.4]\neffect.name=両用フィルタ\nY=7\n",
         {"図形", "標準描画", "ぼかし", "拒否された効果", "両用フィルタ"}, {{3, EffectType::Filter, MediaType::Video}}},
        {"an unknown filter between an input and the output named after it",
         "effect.name=図形\n[0.1]\neffect.name=消えたフィルタ\nZ=3\n[0.2]\neffect.name=標準描画\nX=1\n",
         {"図形", "標準描画", "消えたフィルタ"}, {{2, EffectType::Filter, MediaType::Video, 1}}},
        {"a filter object of none but unknown effects", "effect.name=甲\nv=1\n[0.1]\neffect.name=乙\n",
         {"甲", "乙"}, {{0, EffectType::Filter, MediaType::VideoAudio}, {1, EffectType::Filter, MediaType::VideoAudio}}},
        {"an empty name without a script item", "effect.name=\na=b\n", {""},
         {{0, EffectType::Filter, MediaType::VideoAudio}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = projectText(objectSections(0, goodObject, c.effects) +
                                              objectSections(1, "layer=1\nframe=0,9\n"));
        TestKit::LogCapture log;
        Project project;
        ASSERT_EQ(project.loadProjectText(input, L"kept.vmp2"), 0);
        ASSERT_EQ(countObjects(project), 2);
        EXPECT_TRUE(log.contains("effect not found, kept as it stands"));
        const Edit::Object& object = *project.getScene(0)->layers.at(0).objects.at(0);
        std::vector<std::string> chain;
        for (const auto& effect : object.effects)
            chain.push_back(System::wideToUtf8(effect->name));
        EXPECT_EQ(chain, std::vector<std::string>(c.chain.begin(), c.chain.end()));
        for (const Kept& k : c.kept) {
            const Effect::EffectBase& effect = *object.effects.at(k.position);
            EXPECT_TRUE(dynamic_cast<const Effect::KeptEffect*>(&effect)) << k.position;
            EXPECT_EQ(effect.effectType, k.type) << k.position;
            EXPECT_EQ(effect.mediaType, k.media) << k.position;
            EXPECT_TRUE(effect.items.empty());
        }

        // Saved: each effect section as the file gave it; read again: the same file.
        const std::string saved = ProjectFuzz::saveToText(project);
        for (size_t e = 0; e < c.chain.size(); ++e) {
            const std::string name = "0." + std::to_string(e);
            for (const Kept& k : c.kept)
                if (k.position == e) {
                    const std::string from = k.inFile < 0 ? name : "0." + std::to_string(k.inFile);
                    // The lines under the section's header, which names its new place.
                    const auto lines = [](const std::string& section) { return section.substr(section.find('\n') + 1); };
                    EXPECT_EQ(lines(sectionText(saved, name)), lines(sectionText(input, from))) << name;
                }
        }
        Project again;
        ASSERT_EQ(again.loadProjectText(saved, L"saved.vmp2"), 0);
        EXPECT_EQ(ProjectFuzz::saveToText(again), saved);

        // A copy of the object (the clipboard, a split) holds them the same.
        Edit::Object copy;
        object.copyObjectTo(copy);
        ASSERT_EQ(copy.effects.size(), object.effects.size());
        for (size_t e = 0; e < object.effects.size(); ++e) {
            EXPECT_NE(copy.effects[e], object.effects[e]);
            EXPECT_STREQ(copy.effects[e]->name, object.effects[e]->name);
        }
    }
}

// A save of a build that named no script-control filter ("effect.name=")
// reads as that filter again: its script item tells it.
TEST_F(ProjectFileTest, TheNamelessScriptControlFilterOfAFaultySaveReadsAsItself)
{
    effects().registerEffect<TestEffect<ScriptControl>>();
    Project project;
    ASSERT_EQ(project.loadProjectText(projectText(objectSections(0, goodObject, "effect.name=\nスクリプト=obj.ox=1\n")),
                                      L"p.vmp2"),
              0);
    const Edit::Object& object = *project.getScene(0)->layers.at(0).objects.at(0);
    ASSERT_EQ(object.effects.size(), 1u);
    EXPECT_FALSE(dynamic_cast<const Effect::KeptEffect*>(object.effects[0].get()));
    EXPECT_STREQ(object.effects[0]->name, L"スクリプト制御");
    EXPECT_NE(ProjectFuzz::saveToText(project).find("[0.0]\r\neffect.name=スクリプト制御\r\n"), std::string::npos);
}
