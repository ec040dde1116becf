// The older object file: CP932 fixtures made with iconv, imported into new scenes.
#include "core/project_bounds.h"
#include "project/files/read_reason.h"
#include "project/files/tso_convert.h"
#include "project/files/tso_file.h"
#include "project/model/object_limits.h"
#include "tests/project/edit_fixture.h"

#include <algorithm>

namespace {

using EditTest::EditFixture;

std::wstring wide(const std::string& text)
{
    return System::utf8ToWide(text);
}

// The file as the older program wrote it: the text in CP932, converted by iconv.
std::string writeCp932(const std::string& name, const std::string& utf8)
{
    // Both paths are put between single quotes on the shell line below, so the file name must not
    // hold a quote itself. Writing the same name again overwrites the earlier fixture, which the
    // tests that loop over cases rely on.
    const std::string source = TestKit::tempDir() + "/" + name + ".utf8";
    const std::string path = TestKit::tempDir() + "/" + name;
    TestKit::writeFile(source, utf8);
    // iconv exits with an error on a character that CP932 cannot hold, so a fixture with such text
    // fails here and not later as a puzzling import result.
    EXPECT_EQ(TestKit::runCommand("iconv -f UTF-8 -t CP932 '" + source + "' > '" + path + "'"), 0);
    // Pure ASCII text has the same bytes in both encodings, so the check that the bytes differ
    // makes sense only when some byte of the UTF-8 text is 0x80 or above.
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        EXPECT_NE(TestKit::readFile(path), utf8); // really another encoding
    }
    return path;
}

// Five lines long, which the line numbers expected in the box texts count on. It names no audio
// rate, so the rate a scene ends up with is the importer's own.
const char* const Header = "[tessel]\r\nwidth=640\r\nheight=480\r\nrate=24\r\nscale=1\r\n";

// Imports run against a real edit service. placed() and chain() reduce the resulting scene to
// lists that can be compared with what the file said.
class TsoTest : public EditFixture {
protected:
    // The conversion looks old numbers up in effect.conf, so the lists must be loaded before a
    // test imports anything: movement 1 becomes 直線移動, and アニメーション効果 of type 2 becomes ぼかし. A
    // number left out of these lists is how the tests reach the unlisted cases.
    TsoTest()
    {
        effects().registerEffect<EditTest::TextEffect>();
        Setting::SettingService::Get()->effect.loadText(
            "[OldScript.trackmode]\r\n1=直線移動\r\nSingleSection=1\r\n"
            "[OldScript.アニメーション効果]\r\n2=ぼかし\r\n",
            L"effect.conf", false);
    }

    // Takes the objects in the layer's list whose own layer field agrees with it, so an object
    // that is listed but not placed there does not count. The index is 0-based, one less than the
    // layer number in the file.
    std::vector<std::shared_ptr<Edit::Object>> placed(const Edit::Scene& scene, int layer)
    {
        std::vector<std::shared_ptr<Edit::Object>> list;
        for (const auto& object : scene.getLayer(layer).objects) {
            if (object->layer == layer)
                list.push_back(object);
        }
        return list;
    }
    // Effect names in the order the object holds them, so a test can check both which effects were
    // made and where they stand.
    static std::vector<std::wstring> chain(const Edit::Object& object)
    {
        std::vector<std::wstring> names;
        for (const auto& effect : object.effects)
            names.push_back(effect->name);
        return names;
    }
};

TEST_F(TsoTest, AnOlderFileBecomesANewCurrentScene)
{
    // A section [n] describes an object and [n.m] its effect m. The objects share one file so that
    // grouping, chaining and refusals are checked side by side, with the refused ones not
    // disturbing their neighbours.
    const std::string text = std::string(Header) +
        // 1-based layer and frames.
        "[0]\r\nlayer=1\r\nstart=1\r\nend=30\r\n[0.0]\r\n_name=テキスト\r\nサイズ=48\r\n[0.1]\r\n_name=標準描画\r\n"
        // Three chained objects, each starting on the frame after the previous one ends.
        "[1]\r\nlayer=2\r\nstart=1\r\nend=10\r\n[1.0]\r\n_name=画像ファイル\r\nX=100,200,1\r\n"
        "[2]\r\nlayer=2\r\nstart=11\r\nend=20\r\nchain=1\r\n[2.0]\r\n_name=画像ファイル\r\nX=200,300,1\r\n"
        "[3]\r\nlayer=2\r\nstart=21\r\nend=30\r\nchain=1\r\n[3.0]\r\n_name=画像ファイル\r\nX=300,400,1\r\n"
        // A chain across layers, and one across a gap: separate objects.
        "[4]\r\nlayer=3\r\nstart=31\r\nend=40\r\nchain=1\r\n[4.0]\r\n_name=画像ファイル\r\n"
        "[5]\r\nlayer=3\r\nstart=45\r\nend=50\r\nchain=1\r\n[5.0]\r\n_name=画像ファイル\r\n"
        // One group of two; old script-host effects by script name and by type.
        "[6]\r\nlayer=4\r\nstart=1\r\nend=5\r\ngroup=7\r\ncamera=0\r\n[6.0]\r\n_name=カスタムオブジェクト\r\nname=図形\r\n"
        "[7]\r\nlayer=5\r\nstart=1\r\nend=5\r\ngroup=7\r\n[7.0]\r\n_name=画像ファイル\r\n"
        "[7.1]\r\n_name=アニメーション効果\r\ntype=2\r\n_disable=1\r\n"
        // A leading video filter: refused without overlay, taken with it; camera filters always.
        "[8]\r\nlayer=6\r\nstart=1\r\nend=9\r\n[8.0]\r\n_name=ぼかし\r\n"
        "[9]\r\nlayer=6\r\nstart=10\r\nend=19\r\noverlay=1\r\n[9.0]\r\n_name=ぼかし\r\n"
        "[10]\r\nlayer=7\r\nstart=1\r\nend=5\r\n[10.0]\r\n_name=並行光源(カメラ制御)\r\n"
        // Layer 0 does not exist in the file's numbering.
        "[11]\r\nlayer=0\r\nstart=1\r\nend=5\r\n[11.0]\r\n_name=画像ファイル\r\n";
    // The name has several dots on purpose: the scene must lose just the last extension and be
    // called old.scene.v1.
    const std::string path = writeCp932("old.scene.v1.tso", text);

    answerBoxes(true);
    TestKit::LogCapture log;
    // An assertion and not an expectation, because after a refused import scene() would still be
    // the scene that was current before, and the checks below would read the wrong one.
    ASSERT_TRUE(edit().createSceneFromTso(wide(path)));
    Edit::Scene& imported = scene();
    // Scene 0 is there from the start, so the imported one takes the next id, 1, and becomes
    // current.
    EXPECT_EQ(imported.id, 1);
    EXPECT_EQ(edit().project.currentSceneId, 1);
    EXPECT_EQ(imported.name, L"old.scene.v1");
    EXPECT_EQ(imported.width, 640);
    EXPECT_EQ(imported.height, 480);
    EXPECT_EQ(imported.videoRate, 24);
    EXPECT_EQ(imported.videoScale, 1);
    // The header has no key for this; the value comes from the import itself.
    EXPECT_EQ(imported.audioRate, 48000);
    EXPECT_TRUE(log.contains("INFO|Edit::EditService::updateScene|set current scnene [old.scene.v1](1)"));

    auto first = placed(imported, 0);
    ASSERT_EQ(first.size(), 1u);
    // Frames move from 1-based to 0-based with both ends inclusive: start=1 and end=30 become 0
    // and 29, still 30 frames.
    EXPECT_EQ(first[0]->start, 0);
    EXPECT_EQ(first[0]->end, 29);
    EXPECT_EQ(chain(*first[0]), (std::vector<std::wstring>{L"テキスト", L"標準描画"}));
    auto& size = dynamic_cast<EditTest::TextEffect&>(*first[0]->effects[0]).size;
    // rfind with position 0 tests for a prefix, so the check holds whatever decimals or other text
    // follow the 48.
    EXPECT_EQ(size.toString().rfind("48", 0), 0u) << size.toString();

    auto joined = placed(imported, 1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->start, 0);
    EXPECT_EQ(joined[0]->end, 29);
    // The mid-points are the 0-based starts of the second and third pieces: start=11 gives 10 and
    // start=21 gives 20. The end is that of the last piece, 30 in the file and 29 here.
    EXPECT_EQ(joined[0]->midPoints, (std::vector<int>{10, 20}));
    const std::string x = itemX(*joined[0]->effects[0]).toString();
    // The movement is written as number 1 in the file and has to arrive under its listed name.
    EXPECT_NE(x.find("直線移動"), std::string::npos) << x;

    auto separate = placed(imported, 2);
    // [4] begins on frame 31, right after [3] ends on 30, but on another layer. [5] shares the
    // layer of [4] but begins on 45 after an end of 40. chain=1 joins pieces only when both the
    // layer and the frames follow on.
    ASSERT_EQ(separate.size(), 2u);
    EXPECT_EQ(separate[0]->start, 30);
    EXPECT_EQ(separate[1]->start, 44);
    EXPECT_TRUE(separate[0]->midPoints.empty());
    EXPECT_TRUE(separate[1]->midPoints.empty());

    auto grouped = placed(imported, 3);
    auto partner = placed(imported, 4);
    ASSERT_EQ(grouped.size(), 1u);
    ASSERT_EQ(partner.size(), 1u);
    ASSERT_TRUE(grouped[0]->group);
    // Both sections say group=7, and the two objects must end up with the same group object, not
    // two groups with equal content.
    EXPECT_EQ(grouped[0]->group, partner[0]->group);
    EXPECT_FALSE(grouped[0]->camera);
    // [7] has no camera key, so this is the value for a missing key; camera=0 in [6] has to be
    // written to turn it off.
    EXPECT_TRUE(partner[0]->camera);
    EXPECT_EQ(chain(*grouped[0]).front(), L"図形");
    // The file lists two effects for [7] but the object holds three: one more stands between them,
    // so the file's second effect is found at index 2. Its _disable flag must follow it there.
    ASSERT_EQ(chain(*partner[0]).size(), 3u);
    EXPECT_EQ(chain(*partner[0])[2], L"ぼかし");
    EXPECT_TRUE(partner[0]->effects[2]->disable);

    auto filters = placed(imported, 5);
    ASSERT_EQ(filters.size(), 1u);
    // This is [9], whose start=10 becomes 9. [8], the same filter without overlay, would have
    // started on 0.
    EXPECT_EQ(filters[0]->start, 9);
    EXPECT_EQ(placed(imported, 6).size(), 1u);
    // Nothing else landed: the object of layer 0 was refused.
    EXPECT_EQ(imported.lastLayer, 6);

    // The two refused objects are told of once.
    ASSERT_TRUE(waitForBox());
    // The condition is false each time, so this pumps messages for the whole wait and gives a
    // second box the chance to show up before the list is compared.
    Platform::Ui::processMessagesUntil([] { return false; }, 50);
    // Each named, and why.
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"一部のオブジェクトの読み込みに失敗しました\n\n"
                                               L"[8] : フィルタオブジェクトには対応していません\n"
                                               L"[11] : レイヤー番号が正しくありません"});
    EXPECT_TRUE(log.contains("filter object not support"));
    EXPECT_TRUE(log.contains("invalid layer number."));
}

// What the import does not take is named as the project reader names it: a
// damaged line, a key it does not know, a value its parameter cannot take;
// and a gap in the numbering costs nothing after it.
// A chain of more objects than one object holds mid-points is joined up to
// the bound, and the rest starts an object of its own: the project saves and
// reads back every piece.
TEST_F(TsoTest, AChainPastTheMidPointBoundStartsAnotherObject)
{
    const int bound = Edit::MidPointLimit;
    std::string text = Header;
    // Piece k covers the two frames 2k+1 and 2k+2, so the pieces follow each other without a gap.
    // The first has no chain key; the others ask to be joined.
    for (int k = 0; k < bound + 3; ++k)
        text += "[" + std::to_string(k) + "]\r\nlayer=1\r\nstart=" + std::to_string(2 * k + 1) + "\r\nend=" +
                std::to_string(2 * k + 2) + (k ? "\r\nchain=1" : "") + "\r\n[" + std::to_string(k) +
                ".0]\r\n_name=画像ファイル\r\n";
    const std::string path = writeCp932("chain.tso", text);
    answerBoxes(true);
    ASSERT_TRUE(edit().createSceneFromTso(wide(path)));
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(boxes.empty()) << System::wideToUtf8(boxes.front());
    const auto pieces = placed(scene(), 0);
    ASSERT_EQ(pieces.size(), 2u);
    // An object with that many mid-points is made of bound + 1 pieces, k = 0 to bound. The last of
    // them ends on frame 2 * bound + 2 in the file, which is 2 * bound + 1 counted from 0.
    EXPECT_EQ(pieces[0]->midPoints.size(), size_t(bound));
    EXPECT_EQ(pieces[0]->end, 2 * bound + 1);
    // Two of the bound + 3 pieces are left, k = bound + 1 and bound + 2, with one mid-point
    // between them. The file's last end, 2 * bound + 6, becomes 2 * bound + 5.
    EXPECT_EQ(pieces[1]->midPoints.size(), 1u);
    EXPECT_EQ(pieces[1]->end, 2 * bound + 5);

    // A second project reads the saved text, so the split is proved to survive the file as well as
    // the import.
    Edit::Project again;
    EXPECT_EQ(again.loadProjectText(projectText(), L"again.vmp2"), 0);
    EXPECT_EQ(again.getScene(scene().id)->getLayer(0).objects.size(), 2u);
}

TEST_F(TsoTest, ADamagedLineAnUnknownKeyAndAGapAreNamedAndTheObjectsAfterTheGapLoad)
{
    const std::string text = std::string(Header) +
        "[0]\r\nlayer=1\r\nstart=1\r\nend=10\r\n[0.0]\r\n_name=画像ファイル\r\n"
        // A damaged line (no "="), a key of no reader; a value of no number below.
        "[1]\r\nlayer=2\r\nstart=1\r\nend=10\r\nlay er\r\n[1.0]\r\n_name=画像ファイル\r\n未知=5\r\n"
        // [2] is missing: [3] and [4] still load.
        "[3]\r\nlayer=3\r\nstart=1\r\nend=10\r\n[3.0]\r\n_name=画像ファイル\r\nX=bad\r\n"
        "[4]\r\nlayer=4\r\nstart=1\r\nend=10\r\n[4.0]\r\n_name=画像ファイル\r\n";
    const std::string path = writeCp932("gap.tso", text);
    answerBoxes(true);
    ASSERT_TRUE(edit().createSceneFromTso(wide(path)));
    // File layers 1 to 4 are scene layers 0 to 3. The damaged line, the unknown key and the bad
    // value cost just themselves: the objects they stand in are placed too.
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(placed(scene(), layer).size(), 1u) << "layer " << layer;
    ASSERT_TRUE(waitForBox());
    Platform::Ui::processMessagesUntil([] { return false; }, 50);
    // Line numbers count from 1 over the whole file. The header takes 1 to 5 and [0] with its
    // effect 6 to 11; [1] starts on 12, which puts the damaged line on 16 and the unknown key on
    // 19. [3] starts on 20, so its X is on 26. The missing [2] is not reported.
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"一部のオブジェクトの読み込みに失敗しました\n\n"
                                               L"16 行目 : 読み込めない行です\n"
                                               L"[1.0] \"未知\" (19 行目) : 不明なキーです\n"
                                               L"[3.0] \"X\" (26 行目) : 値の形式が正しくありません"});
}

TEST_F(TsoTest, AFileThatCannotBeReadLeavesNoScene)
{
    // Its box names the file and why.
    struct Case {
        const char* name;
        std::string text;
        const wchar_t* why;
    };
    // The cases go from no header section, over a header without one needed value, to a complete
    // header with a value that is refused. The empty text of the last case stands for a file that
    // is not written at all.
    const Case cases[] = {
        {"noheader.tso", "[0]\r\nlayer=1\r\nstart=1\r\nend=2\r\n[0.0]\r\n_name=画像ファイル\r\n",
         L"ヘッダのセクションがありません"},
        {"nowidth.tso", "[tessel]\r\nheight=480\r\nrate=24\r\nscale=1\r\n", L"必要な値がありません"},
        {"zeroscale.tso", "[tessel]\r\nwidth=640\r\nheight=480\r\nrate=24\r\nscale=0\r\n",
         L"シーンの設定が正しくありません"},
        {"missing.tso", "", L"指定のファイルが存在しません"},
    };
    for (const Case& c : cases) {
        const std::string path = c.text.empty() ? TestKit::tempDir() + "/none.tso" : writeCp932(c.name, c.text);
        // The list is shared by the whole loop; without clearing it the box of the case before
        // would still be in the comparison.
        boxes.clear();
        answerBoxes(true);
        TestKit::LogCapture log;
        EXPECT_FALSE(edit().createSceneFromTso(wide(path))) << c.name;
        // Id 1 is the one a successful import would have taken, so its absence shows that no
        // half-made scene stays behind.
        EXPECT_EQ(edit().project.scenes.count(1), 0u) << c.name;
        EXPECT_EQ(scene().id, 0) << c.name;
        ASSERT_TRUE(waitForBox()) << c.name;
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"シーンの読み込みに失敗しました\n\n" + wide(path) + L" : " + c.why})
            << c.name;
        // A missing file and a file without the header leave the same line in the log; the box is
        // what tells them apart.
        if (std::string(c.name) == "noheader.tso" || std::string(c.name) == "missing.tso") {
            EXPECT_TRUE(log.contains("tessel section not found")) << c.name;
        }
    }
}

TEST_F(TsoTest, AnOlderFileIsNoSceneMorePastTheProjectsBound)
{
    // A project at its bound of scenes: the import is refused with the word a
    // scene made in the dialog has, and the file read back keeps every scene.
    for (int id = 1; edit().project.scenes.size() < System::Bounds::Scenes; ++id)
        edit().project.getScene(id);
    const std::string path =
        writeCp932("past.tso", "[tessel]\r\nwidth=640\r\nheight=480\r\nrate=24\r\nscale=1\r\n"
                               "[0]\r\nlayer=1\r\nstart=1\r\nend=5\r\n[0.0]\r\n_name=図形\r\n");
    answerBoxes(true);
    TestKit::LogCapture log;
    EXPECT_FALSE(edit().createSceneFromTso(wide(path)));
    EXPECT_TRUE(log.contains("シーンが多すぎます"));
    // Compared with the exact bound, so both an added scene and a lost one would show. The current
    // scene must not move either.
    EXPECT_EQ(edit().project.scenes.size(), System::Bounds::Scenes);
    EXPECT_EQ(scene().id, 0);
}

TEST_F(TsoTest, ObjectSectionsRefuseBadLayersFramesAndEffects)
{
    struct Case {
        const char* object;
        const char* error;
    };
    // One thing is wrong in each case: the end before the start, a start below the first frame 1,
    // a layer below or above the range, no layer key, no effect section, an effect name nobody
    // registered, and a script type that effect.conf does not list.
    const Case cases[] = {
        {"[0]\r\nlayer=1\r\nstart=5\r\nend=4\r\n[0.0]\r\n_name=画像ファイル\r\n", "invalid frame number list."},
        {"[0]\r\nlayer=1\r\nstart=0\r\nend=4\r\n[0.0]\r\n_name=画像ファイル\r\n", "invalid frame number list."},
        {"[0]\r\nlayer=-3\r\nstart=1\r\nend=4\r\n[0.0]\r\n_name=画像ファイル\r\n", "invalid layer number."},
        {"[0]\r\nlayer=10001\r\nstart=1\r\nend=4\r\n[0.0]\r\n_name=画像ファイル\r\n", "invalid layer number."},
        {"[0]\r\nstart=1\r\nend=4\r\n[0.0]\r\n_name=画像ファイル\r\n", "ini file parameter undefined."},
        {"[0]\r\nlayer=1\r\nstart=1\r\nend=4\r\n", "no effect defined."},
        {"[0]\r\nlayer=1\r\nstart=1\r\nend=4\r\n[0.0]\r\n_name=無い効果\r\n", "not found effect."},
        {"[0]\r\nlayer=1\r\nstart=1\r\nend=4\r\n[0.0]\r\n_name=アニメーション効果\r\ntype=9\r\n",
         "ini file parameter undefined."},
    };
    for (const Case& c : cases) {
        // A scene of its own for each case, outside the project. The text goes straight to the
        // converter, so what is tested is its return value and its log, without the service and
        // its boxes.
        Edit::Scene target(5, 5);
        TestKit::LogCapture log;
        const std::string bytes = TestKit::readFile(writeCp932("case.tso", std::string(Header) + c.object));
        EXPECT_EQ(Edit::ProjectConvert::loadSceneFromTsoText(target, bytes, L"case.tso"), 1) << c.object;
        EXPECT_TRUE(log.contains(c.error)) << c.object << (log.lines().empty() ? "" : log.lines().back());
        // Looks through all layers of the scene, because a refused object could also have landed
        // on a layer other than the one it names.
        for (int layer = 0; layer < target.layerCount(); ++layer)
            EXPECT_TRUE(placed(target, layer).empty()) << c.object;
    }
}

TEST(TsoConvert, TrackTextsTakeTheirMovementNamesAndFlags)
{
    // These tests have no fixture, so the settings service is acquired here; it must exist before
    // Get() is used, and the stack has to live as long as the conversions run.
    System::ServiceStack stack;
    stack.acquire<Setting::SettingService>();
    Setting::SettingService::Get()->effect.loadText("[OldScript.trackmode]\r\n1=直線移動\r\nSingleSection=1\r\n",
                                                    L"effect.conf", false);
    struct Case {
        const char* old;
        const char* converted;
    };
    // The third number splits into a movement and added bits: 97 is 64 + 32 + 1, so movement 1
    // with both bits. In the result 32 turns into 2 and 64 into 1, and movement 1, which the list
    // and SingleSection both name, brings 4: together 7. An unlisted movement leaves the name
    // empty. A listed name wins over the one after @, and of the numbers behind it the first is
    // kept.
    const Case cases[] = {
        {"100", "100"},
        {"100,200", "100,200"},
        {"100,200,1", "100,200,直線移動,4"},
        {"100,200,2", "100,200,,0"},
        {"1,2,97", "1,2,直線移動,7"},
        {"1,2,34", "1,2,,2"},
        {"1,2,66", "1,2,,1"},
        {"100,200,15@スクリプト移動,3", "100,200,スクリプト移動,0|3"},
        {"1,2, 33 @x,4,5", "1,2,直線移動,6|4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertTsoTrackValue(c.old), c.converted) << c.old;
    EXPECT_EQ(TestKit::errorText([] { convertTsoTrackValue("1,2,x"); }), "invalid stoi argument");
    // This number is well formed but larger than an int, so it takes the other error path than the
    // text x above.
    EXPECT_EQ(TestKit::errorText([] { convertTsoTrackValue("1,2,99999999999"); }), "stoi argument out of range");
}

TEST(TsoConvert, ScriptHostEffectsTakeTheirScriptOrListedNames)
{
    System::ServiceStack stack;
    stack.acquire<Setting::SettingService>();
    Setting::SettingService::Get()->effect.loadText("[OldScript.カメラ効果]\r\n0=震える\r\n", L"effect.conf", false);
    System::IniFile ini;
    // Section b has both a name and a type that is listed, and the name wins; c has the type alone
    // and uses the list. d has an unlisted type and e has no _name, and both are errors.
    ini.loadText("[a]\r\n_name=ぼかし\r\n[b]\r\n_name=カメラ効果\r\nname=揺れ\r\ntype=0\r\n"
                 "[c]\r\n_name=カメラ効果\r\ntype=0\r\n[d]\r\n_name=カメラ効果\r\ntype=1\r\n[e]\r\nx=1\r\n",
                 L"t.tso", false);
    EXPECT_EQ(convertTsoEffectName(ini.getSection("a")), L"ぼかし");
    EXPECT_EQ(convertTsoEffectName(ini.getSection("b")), L"揺れ");
    EXPECT_EQ(convertTsoEffectName(ini.getSection("c")), L"震える");
    EXPECT_NE(TestKit::errorText([&] { convertTsoEffectName(ini.getSection("d")); }).find("ini file parameter undefined."),
              std::string::npos);
    EXPECT_NE(TestKit::errorText([&] { convertTsoEffectName(ini.getSection("e")); }).find("ini file parameter undefined."),
              std::string::npos);
}

} // namespace

// An older file whose object shows a scene of the project makes a scene that
// shows that scene's chain: past the bound of nesting the import is refused,
// named, and the project keeps what it held; as deep as the bound it is taken
// and reads back whole.
TEST_F(TsoTest, AnOlderFileIsNoSceneThatNestsScenesPastTheBound)
{
    // Scene k shows scene k + 1, for 1 .. Deepest - 1: a chain as deep as the bound.
    constexpr int Deepest = System::Bounds::SceneNesting;
    // A file path of "*" and a number refers to the scene with that id. The item is found by its
    // name among those of the first effect, so its position does not matter.
    auto show = [](Edit::Object& object, int id) {
        for (Effect::EffectItem* item : object.effects.front()->items)
            if (item->name == L"ファイル")
                item->setFilePath((L"*" + std::to_wstring(id)).c_str());
    };
    for (int k = 1; k < Deepest; ++k) {
        auto object = edit().project.getScene(k)->createObject(L"画像ファイル", 0, 0, 9);
        show(*object, k + 1);
        edit().project.getScene(k)->updateLayerObject();
    }
    // The last scene of the chain shows nothing but must exist, since scene Deepest - 1 refers to
    // it.
    edit().project.getScene(Deepest);
    auto showing = [&](int id) {
        return writeCp932("shows" + std::to_string(id) + ".tso",
                          std::string(Header) + "[0]\r\nlayer=1\r\nstart=1\r\nend=5\r\n[0.0]\r\n_name=画像ファイル\r\n"
                                                "ファイル=*" + std::to_string(id) + "\r\n");
    };
    answerBoxes(true);
    // Taken after the chain is built, so the comparison below shows what the refused import
    // changed, if anything.
    const std::string before = projectText();
    const std::string deep = showing(1);
    // Scenes 1 to Deepest are already as deep as the bound, so a scene showing scene 1 would be
    // one level too deep.
    EXPECT_FALSE(edit().createSceneFromTso(wide(deep)));
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"シーンの読み込みに失敗しました\n\n" + wide(deep) + L" : " +
                                               Edit::ReadReason::DeepNesting});
    EXPECT_EQ(edit().project.scenes.count(Deepest + 1), 0u);
    EXPECT_EQ(scene().id, 0);
    EXPECT_EQ(projectText(), before);

    boxes.clear();
    // From scene 2 on the chain is Deepest - 1 deep, and the new scene brings it exactly to the
    // bound. It takes the id Deepest + 1 that the refused import left free.
    ASSERT_TRUE(edit().createSceneFromTso(wide(showing(2))));
    EXPECT_EQ(scene().id, Deepest + 1);
    Edit::Project again;
    EXPECT_EQ(again.loadProjectText(projectText(), L"again.vmp2"), 0);
    // Scene 0, the chain 1 to Deepest and the imported scene: Deepest + 2 in all.
    EXPECT_EQ(again.scenes.size(), size_t(Deepest + 2));
}
