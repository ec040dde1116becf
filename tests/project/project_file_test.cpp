// The project file: writing against a golden file, reading back, the reader's
// refusals, an interrupted save and paths of a project that moved.
#include "tests/project/project_file_fixture.h"

using namespace ProjectFileTestKit;

// The same bytes are met from both sides: the built model must save to them, and the model read
// from them must save to them again. The second save also shows a key lost in reading that no
// expectation names, as long as its default differs from the stored value.
TEST_F(ProjectFileTest, WritesTheGoldenFileAndReadsItBackByteForByte)
{
    Project project;
    build(project);
    const std::string first = path("first.vmp2");
    project.saveProjectFile(wide(first).c_str());
    EXPECT_EQ(TestKit::readFile(first), TestKit::readFile(golden));

    Project read;
    // The return value counts what could not be read, so 0 means the file was read whole.
    EXPECT_EQ(read.loadProjectFile(wide(golden).c_str()), 0);
    // The path comes from the file= key, not from where the file was opened: the golden file lies
    // in the test data folder and still reports the path that build() set.
    EXPECT_EQ(read.path, L"/projects/demo.vmp2");
    EXPECT_EQ(read.currentSceneId, 2);
    auto root = read.getScene(0);
    auto intro = read.getScene(2);
    EXPECT_EQ(intro->displayZoom.zoom, 7500);
    EXPECT_EQ(intro->displayCamera.target.y, 2.5f);
    EXPECT_EQ(intro->layers.at(1).layer->name, L"BG");
    // Counts layers with objects only: the named layer 5 exists, yet the last object stands on
    // layer 2.
    EXPECT_EQ(intro->lastLayer, 2);
    const auto& a = intro->layers.at(0).objects.at(0);
    const auto& b = intro->layers.at(2).objects.at(0);
    const auto& c = root->layers.at(0).objects.at(0);
    // Groups are compared by identity. Two objects of one group must share a single Group after
    // reading, even across layers, and a group of another scene must be a different one.
    EXPECT_EQ(a->group, b->group);
    EXPECT_NE(c->group, nullptr);
    EXPECT_NE(c->group, a->group);
    // Relative to the start at frame 100, where build() passed 110 and 125.
    EXPECT_EQ(c->midPoints, (std::vector<int>{10, 25}));
    EXPECT_EQ(root->focusObject, c);
    EXPECT_FALSE(b->camera);
    EXPECT_TRUE(b->clipping);
    // Effects 0 and 1 are the image input and its output; the filter added afterwards comes third.
    EXPECT_TRUE(a->effects[2]->disable);
    EXPECT_TRUE(root->layers.at(0).layer->lock);

    const std::string second = path("second.vmp2");
    read.saveProjectFile(wide(second).c_str());
    EXPECT_EQ(TestKit::readFile(second), TestKit::readFile(golden));
}

// Both readers print their view as the same plain listing, and the listings are compared as text.
// That checks the order of sections and keys as well as their values, independently of the
// project's own parser.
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
    // The parser's conveniences are switched off so that it reports what is in the file: without
    // interpolation a percent sign stays as it is, and optionxform = str keeps the case of keys,
    // which would otherwise be lowered. strict makes a repeated section or key an error, so the
    // script then ends with a failure code.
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
    // The encoding is set for the child process because its print would otherwise follow the
    // locale, which may not hold the Japanese names. Without a successful run there is no listing
    // to compare, hence the ASSERT.
    ASSERT_EQ(TestKit::runCommand("PYTHONIOENCODING=utf-8 python3 " + path("read.py") + " " + golden, &theirs), 0);
    EXPECT_EQ(theirs, ours);
}

// Every case puts its bad object between two good ones, so the test sees both that the earlier
// object stays and that reading goes on afterwards.
TEST_F(ProjectFileTest, EachBadObjectCostsOnlyItself)
{
    // Each row breaks one rule of an object's sections: the frame list needs at least a start and
    // an end, mid points must lie after the start ("0,0,10" has one on it), and frames and layers
    // have limits at both ends. 3000000000 also exceeds a 32-bit int. The "chain refusal" row
    // writes its second effect header by hand, as [1.1], because the bad object has number 1.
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
        // Object 2 sits on layer 1 with a group number, so its place and its group can be checked
        // without depending on where the bad object would have gone.
        TestKit::writeFile(file, projectText(objectSections(0, goodObject) + objectSections(1, c.keys, c.effect) +
                                             objectSections(2, "layer=1\nframe=0,9\ngroup=4\n")));
        // The capture has to be in place before loading, since the message is logged during the
        // read.
        TestKit::LogCapture log;
        Project project;
        // One loss for the whole object, however many of its keys or effects follow the bad one.
        EXPECT_EQ(project.loadProjectFile(wide(file).c_str()), 1);
        EXPECT_EQ(countObjects(project), 2);
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_TRUE(log.contains("failed to load object [1]"));
        auto scene = project.getScene(0);
        // The group of object 2 holds that object alone; the refused object left no member behind.
        EXPECT_EQ(scene->layers.at(1).objects.at(0)->group->members.size(), 1u);
        EXPECT_EQ(itemX(*scene->layers.at(0).objects.at(0)->effects[0]).getIndexValue(0), 3.5);
    }
}

// Two files are read in turn: one with a required scene key missing, and one where numbering has
// gaps, keys are left to their defaults and layer numbers are out of range.
TEST_F(ProjectFileTest, ScenesLayersAndDefaultsWhenReading)
{
    const std::string file = path("p.vmp2");
    // A missing required scene key is named; the scene keeps its own value
    // and the rest opens.
    TestKit::writeFile(file, projectText(objectSections(0, goodObject), "video.width=64\n"));
    // Only video.height is absent, so the expected count is 1 and the object after the scene still
    // opens.
    Project broken;
    EXPECT_EQ(broken.loadProjectFile(wide(file).c_str()), 1);
    EXPECT_EQ(System::wideToUtf8(broken.readLossLines().at(0)), "[scene.0] \"video.height\" : 必要な値がありません");
    // Compared with a newly constructed scene rather than a number, so the test follows the model
    // if its default height changes.
    EXPECT_EQ(broken.getScene(0)->height, Edit::Scene(0, 0).height);
    EXPECT_EQ(countObjects(broken), 1);
    // A file that cannot be opened is not a loss to be counted: the call throws, and the message
    // is checked through errorText.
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
    // The two losses are [layer.1] with layer=-1 and [layer.2] with layer=20000. The absent [2]
    // and [layer.3] count for nothing, and objects 0, 1 and 3 make the three counted below.
    EXPECT_EQ(project.loadProjectFile(wide(file).c_str()), 2);
    auto scene = project.getScene(0);
    EXPECT_EQ(countObjects(project), 3);
    EXPECT_EQ(scene->audioRate, 48000);
    // 12345 is brought to 10000 without a word: it does not appear among the two losses.
    EXPECT_EQ(scene->displayZoom.zoom, 10000);
    EXPECT_EQ(scene->displayOrder, 0);
    // The scene section has no name key here, so this is the default name.
    EXPECT_EQ(scene->name, L"Root");
    EXPECT_EQ(scene->displayCamera.position.z, -1024.0f);
    // The first object has no camera key and gets true; the second says camera=0.
    EXPECT_TRUE(scene->layers.at(0).objects[0]->camera);
    EXPECT_FALSE(scene->layers.at(0).objects[1]->camera);
    // In "0,5,9" the first number is the start and the last the end; whatever stands between them
    // is a mid point.
    EXPECT_EQ(scene->layers.at(0).objects[0]->midPoints, std::vector<int>{5});
    // Layers are numbered from 0, so layer=4 makes five. Neither -1 nor 20000 may add layers, or
    // the count would differ.
    EXPECT_EQ(scene->layerCount(), 5);
    EXPECT_EQ(scene->layers.at(3).layer->name, L"kept");
    EXPECT_EQ(scene->layers.at(4).layer->name, L"gap");
    // The loss lines name the section and a reason in the user's language, in the order of the
    // file; the log below carries the technical message with the offending value.
    EXPECT_EQ(project.readLossLines(), (std::vector<std::wstring>{L"[layer.1] : レイヤー番号が正しくありません",
                                                                  L"[layer.2] : レイヤー番号が正しくありません"}));
    EXPECT_TRUE(log.contains("invalid layer number. in Edit::Project::loadProjectFile() [layer=-1]"));
}

// Without objects or named layers a save writes no object or layer sections at all, and a changed
// width needs nothing beyond the scene's own section.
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

// The old file must survive a save that throws after part of the text was produced. The test saves
// once with success, changes the model, makes writing fail, and compares both the file and its
// folder with what was there before.
TEST_F(ProjectFileTest, ASaveFailingHalfWayLeavesTheOldFile)
{
    Project project;
    auto scene = project.getScene(0);
    for (int i = 0; i < 600; ++i) // more than one write block
        scene->createObject(L"画像ファイル", 0, i * 10, i * 10 + 9);
    // Placed on layer 1, apart from the 600 on layer 0. It saves normally at first and is written
    // again when the second save is made to fail.
    scene->createObject(L"壊れ", 1, 0, 9);
    scene->updateLayerObject();
    // A folder of its own, so that the listing at the end shows any temporary file the save left
    // behind.
    const std::string folder = path("save");
    System::File::createDirectory(wide(folder).c_str());
    const std::string file = folder + "/p.vmp2";
    project.saveProjectFile(wide(file).c_str());
    const std::string before = TestKit::readFile(file);
    // Guards the setup: with less text than a write block the failure could come before anything
    // had reached the disk, and the test would show nothing.
    ASSERT_GT(before.size(), 65536u);

    // Without a change the new text would equal the old one, and an overwritten file could not be
    // told from an untouched one.
    scene->layers.at(0).objects[0]->start = 1;
    breakWriting = true;
    EXPECT_NE(TestKit::errorText([&] { project.saveProjectFile(wide(file).c_str()); }).find("disk full"),
              std::string::npos);
    EXPECT_EQ(TestKit::readFile(file), before);
    // The failed save removes whatever it wrote beside the project: only the project file may
    // remain.
    EXPECT_EQ(TestKit::listFolder(folder), std::vector<std::string>{"p.vmp2"});
}

// When a project moves, file paths under its old folder are carried over to the new one. The old
// folder is taken from the file= key, and the user is asked before anything changes.
TEST_F(ProjectFileTest, AProjectSavedOnWindowsLoadsAndItsPathsMove)
{
    const std::string file = path("moved.vmp2");
    // The first path spells the folder "Proj" where the project says "proj", so the match must
    // ignore case. The second has "proj" again further down, and only the leading folder may be
    // exchanged. The third lies outside the project and must stay.
    const std::string objects =
        objectSections(0, goodObject, "effect.name=画像ファイル\nファイル=C:\\Users\\me\\Proj\\media\\a.png\n") +
        objectSections(1, goodObject, "effect.name=画像ファイル\nファイル=C:\\Users\\me\\proj\\media\\proj\\b.png\n") +
        objectSections(2, goodObject, "effect.name=画像ファイル\nファイル=D:\\other\\c.png\n");
    std::string text = projectText(objects);
    // 14 is the length of "file=/p/a.vmp2"; the line end behind it is kept.
    text.replace(text.find("file=/p/a.vmp2"), 14, "file=C:\\Users\\me\\proj\\demo.vmp2");
    TestKit::writeFile(file, text);

    // Item 2 of the image effect holds its file path. Objects are listed in the order of layer 0,
    // which here is the order in the file.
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
        // Two paths would change, yet the question is asked once for all of them. The comma
        // expression counts the call and then answers no.
        EXPECT_FALSE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2", [&] { return ++asked, false; }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(paths(project), stored); // Cancel changes nothing

        TestKit::LogCapture log;
        EXPECT_TRUE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2", [] { return true; }));
        // C:\Users\me\proj becomes /home/u/work and the rest follows with forward slashes, so
        // media\proj\b.png ends as media/proj/b.png. The path on D: keeps even its backslashes.
        EXPECT_EQ(paths(project), (std::vector<std::wstring>{L"/home/u/work/media/a.png",
                                                             L"/home/u/work/media/proj/b.png", L"D:\\other\\c.png"}));
        EXPECT_TRUE(log.contains(
            "INFO|Edit::Project::updateEffectItemFilePath|update file path [C:\\Users\\me\\Proj\\media\\a.png] -> "
            "[/home/u/work/media/a.png]"));
    }
    {
        // The box asks once; its Cancel also changes nothing.
        std::vector<std::wstring> boxes;
        // Called without a question of its own, the update asks through a message box. The
        // answerer stands in for the user and records each text.
        Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
            boxes.push_back(box.text);
            return Platform::Ui::BoxAnswer::Cancel;
        });
        // Loaded afresh, because the paths of the first project have already been moved.
        Project project;
        project.loadProjectFile(wide(file).c_str());
        EXPECT_FALSE(project.updateEffectItemFilePath(L"/home/u/work/demo.vmp2"));
        // Must be taken back before the block ends: the lambda refers to boxes, which is gone
        // after that.
        Platform::Ui::setMessageBoxAnswerer(nullptr);
        EXPECT_EQ(boxes, std::vector<std::wstring>{Edit::filePathRebaseQuestion()});
        EXPECT_EQ(paths(project), stored);
    }
}

// Only paths that no longer lead to a file are moved. One file exists in the old folder and the
// other does not, so exactly one change may be planned.
TEST_F(ProjectFileTest, PathsThatStillExistStay)
{
    const std::string old = path("old");
    System::File::createDirectory(wide(old + "/media").c_str());
    TestKit::writeFile(old + "/media/keep.png", "x");
    const std::string objects =
        objectSections(0, goodObject, "effect.name=画像ファイル\nファイル=" + old + "/media/keep.png\n") +
        objectSections(1, goodObject, "effect.name=画像ファイル\nファイル=" + old + "/media/gone.png\n");
    std::string text = projectText(objects);
    // Makes the temporary folder "old" the project's former home; otherwise neither path would lie
    // under it.
    text.replace(text.find("file=/p/a.vmp2"), 14, "file=" + old + "/p.vmp2");
    const std::string file = path("p.vmp2");
    TestKit::writeFile(file, text);
    Project project;
    project.loadProjectFile(wide(file).c_str());
    // Finding and applying are separate steps: this call only returns the planned changes, and the
    // model stays as it is until they are applied.
    const Edit::FilePathRebase rebase = Edit::findFilePathRebase(project, wide(path("new/p.vmp2")));
    // The lines below index changes[0], so the test has to stop here if the plan is empty.
    ASSERT_EQ(rebase.changes.size(), 1u);
    // This test creates no folder "new", so a target is planned whether or not the file is there.
    EXPECT_EQ(rebase.changes[0].to, wide(path("new/media/gone.png")));
    // An item changed meanwhile is left alone.
    rebase.changes[0].effect->items[2]->setFilePath(L"/elsewhere.png");
    // The plan is older than the item's present path. Applying it must notice that the item no
    // longer holds the path the plan started from, or the later choice would be overwritten.
    Edit::applyFilePathRebase(rebase);
    EXPECT_EQ(std::wstring(rebase.changes[0].effect->items[2]->getFilePath()), L"/elsewhere.png");
}

// A damaged file loses only what is damaged: every section that can be read
// is read whatever the numbering's gaps, and each thing that could not be
// read is named (section or line, and why); a file that is no project is
// refused whole.
TEST_F(ProjectFileTest, EverythingReadableIsReadAndEachLossIsNamed)
{
    // The loop runs up to and including EffectLimit, which makes EffectLimit + 1 sections, one too
    // many. The first is the image input, so that the chain is valid apart from its length.
    std::string manyEffects = "[0]\nlayer=0\nframe=0,9\n";
    for (int e = 0; e <= Edit::EffectLimit; ++e)
        manyEffects += "[0." + std::to_string(e) + "]\neffect.name=" + (e ? "ぼかし" : "画像ファイル") + "\n";
    // Start frame 0 followed by MidPointLimit + 1 mid points in rising order; the case adds 9999
    // as the end. Only the number of points is wrong, not their order.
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
        // A refused text throws instead of returning a count, and the single entry in named is
        // then part of the message.
        if (c.objects < 0) {
            const std::string error = TestKit::errorText([&] { project.loadProjectText(c.text, L"hostile.vmp2"); });
            EXPECT_NE(error.find(c.named.at(0)), std::string::npos) << error;
            continue;
        }
        int losses = -1;
        // Starts from -1, a count no read returns, so a throw also shows in the comparison with
        // readLossCount.
        EXPECT_NO_THROW(losses = project.loadProjectText(c.text, L"hostile.vmp2"));
        EXPECT_EQ(countObjects(project), c.objects);
        // The count is kept apart from the list of losses, and the return value must agree with
        // the count.
        EXPECT_EQ(losses, static_cast<int>(project.readLossCount));
        const std::vector<std::wstring> lines = project.readLossLines();
        std::string told;
        for (const std::wstring& line : lines)
            told += System::wideToUtf8(line) + "\n";
        EXPECT_EQ(lines.size(), c.named.size()) << told;
        // Bounded by both sizes, because the size check above does not stop the test and either
        // list may be the shorter.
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
        // With all eleven objects read, the scene must also be the first one given: in the case of
        // the doubled scene section the second would have made it "Other" with width 640.
        if (c.objects == 11) {
            EXPECT_EQ(project.getScene(0)->name, L"Root");
            EXPECT_EQ(project.getScene(0)->width, 64);
            // Nothing of a second copy of a section is read into the first.
            int grouped = 0;
            // The doubled [3] brings group=1, and no other case with eleven objects names a group.
            // A single grouped object would mean that the second section had been merged into the
            // first.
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
    // The names are given as raw bytes that are not UTF-8, one for the layer and one for the
    // scene, so both places are seen to fall back to the older encoding.
    const std::string text = projectText("[layer.0]\nlayer=2\nname=\x83\x8C\x83\x43\x83\x84\n",
                                         "name=\x93\xFA\x96\x7B\nvideo.width=64\nvideo.height=48\ncursor.frame=-5\n"
                                         "display.frame=2147483647\ndisplay.layer=2147483647\n"
                                         "display.grid.width=0\ndisplay.tempo.beat=-3\n");
    Project project;
    // Where the view stood is no work of the user's: brought into range
    // without a word; the grid's cell and the beats are named.
    ASSERT_EQ(project.loadProjectText(text, L"older.vmp2"), 2);
    const auto scene = project.getScene(0);
    // The names are not among the two losses: one that can be read in the older encoding counts as
    // read.
    EXPECT_EQ(scene->name, L"日本");
    EXPECT_EQ(scene->getLayer(2).layer->name, L"レイヤ");
    // Each number goes to the nearest allowed end: -5 to 0, and 2147483647 to the highest frame or
    // layer.
    EXPECT_EQ(scene->cursorFrame, 0);
    EXPECT_EQ(scene->displayFrame, Edit::FrameLimit);
    // Layers count from 0, so the last one is one below the limit.
    EXPECT_EQ(scene->displayLayer, Edit::LayerLimit - 1);
    // A width of 0 becomes 8 rather than 0; the beat of -3 below does become 0.
    EXPECT_EQ(scene->gridWidth, 8);
    EXPECT_EQ(scene->tempoBeat, 0);
}

namespace {
// The text from a section's line to the next section's (or the end).
std::string sectionText(const std::string& text, const std::string& name)
{
    // The closing bracket and line end belong to the search, so "0.1" does not find "[0.10]".
    const size_t at = text.find("[" + name + "]\r\n");
    if (at == std::string::npos)
        return "";
    // Searching for the line end together with the bracket passes over the section's own header.
    // Adding 2 keeps that line end in the result and leaves the next "[" out.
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
    // What one unknown effect must look like after reading: its place in the object's chain and
    // the type and media the reader gave it.
    struct Kept {
        size_t position;
        uint8_t type, media;
        int inFile = -1; // the section it came from, when not the one of its position
    };
    // An unknown effect takes its role from its neighbours. Ahead of a registered output it is an
    // input, behind an input with no output of its own it is an output, and in both cases it takes
    // over that neighbour's media. Otherwise it is a filter: of video in a video object, of both
    // kinds where nothing in the object is known. In the fourth case the registered output moves
    // up to second place, so the unknown filter from [0.1] ends at position 2.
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
        // A kept effect is no loss: the count stays 0, and only the log mentions it.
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
            // The name alone would not tell a kept effect from a registered one, so the class is
            // checked.
            EXPECT_TRUE(dynamic_cast<const Effect::KeptEffect*>(&effect)) << k.position;
            EXPECT_EQ(effect.effectType, k.type) << k.position;
            EXPECT_EQ(effect.mediaType, k.media) << k.position;
            // Its values are not turned into items; they can only come back into the file from the
            // lines kept with it.
            EXPECT_TRUE(effect.items.empty());
        }

        // Saved: each effect section as the file gave it; read again: the same file.
        const std::string saved = ProjectFuzz::saveToText(project);
        for (size_t e = 0; e < c.chain.size(); ++e) {
            const std::string name = "0." + std::to_string(e);
            for (const Kept& k : c.kept)
                if (k.position == e) {
                    // In the fourth case position 2 is saved as [0.2] but came from [0.1], so the
                    // saved section is compared with the one it was read from.
                    const std::string from = k.inFile < 0 ? name : "0." + std::to_string(k.inFile);
                    // The lines under the section's header, which names its new place.
                    const auto lines = [](const std::string& section) { return section.substr(section.find('\n') + 1); };
                    EXPECT_EQ(lines(sectionText(saved, name)), lines(sectionText(input, from))) << name;
                }
        }
        Project again;
        ASSERT_EQ(again.loadProjectText(saved, L"saved.vmp2"), 0);
        // The second save must match the first in every byte, which covers the registered effects
        // too, whose sections are not compared with the input above.
        EXPECT_EQ(ProjectFuzz::saveToText(again), saved);

        // A copy of the object (the clipboard, a split) holds them the same.
        Edit::Object copy;
        object.copyObjectTo(copy);
        ASSERT_EQ(copy.effects.size(), object.effects.size());
        for (size_t e = 0; e < object.effects.size(); ++e) {
            // The copy has effects of its own with the same names; sharing them would let an edit
            // of one object change the other.
            EXPECT_NE(copy.effects[e], object.effects[e]);
            EXPECT_STREQ(copy.effects[e]->name, object.effects[e]->name);
        }
    }
}

// A save of a build that named no script-control filter ("effect.name=")
// reads as that filter again: its script item tells it.
TEST_F(ProjectFileTest, TheNamelessScriptControlFilterOfAFaultySaveReadsAsItself)
{
    // Must come before loading: the reader can only recognise the filter by its script item if the
    // registry holds it.
    effects().registerEffect<TestEffect<ScriptControl>>();
    Project project;
    ASSERT_EQ(project.loadProjectText(projectText(objectSections(0, goodObject, "effect.name=\nスクリプト=obj.ox=1\n")),
                                      L"p.vmp2"),
              0);
    const Edit::Object& object = *project.getScene(0)->layers.at(0).objects.at(0);
    ASSERT_EQ(object.effects.size(), 1u);
    // An empty name with a script item gives the registered filter. Without that item the effect
    // is kept as unknown, as the last case of the test above has it.
    EXPECT_FALSE(dynamic_cast<const Effect::KeptEffect*>(object.effects[0].get()));
    EXPECT_STREQ(object.effects[0]->name, L"スクリプト制御");
    // Saving writes the full name in place of the empty one, so the next read no longer depends on
    // the script item.
    EXPECT_NE(ProjectFuzz::saveToText(project).find("[0.0]\r\neffect.name=スクリプト制御\r\n"), std::string::npos);
}
