// Script discovery: the script files of a fixture tree become script effects and
// movements, named, labelled and trusted as the user expects; a reload refreshes
// their texts and registers what is new, once the user trusted it.
#include "core/file_name.h"
#include "core/module_trust_list.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_service.h"
#include "effect/script_movement.h"
#include "effect/script_service.h"
#include "effects/objects/script_effect_kinds.h"
#include "platform/os/folder.h"
#include "script/lua_script.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace Effect;

namespace {

// Fixture that runs the registry, the script engines and the trust list on files a test writes
// below the script folder. A test calls write(), then start(), and looks at the result through
// has(), script() and movement(). stop() followed by start() plays a restart of the program: the
// files, the stored trust answers and the question log stay, while the registry is built anew.
class Discovery : public ::testing::Test {
protected:
    Discovery()
    {
        installScriptEffects();
        // Kept on a stack of its own, so stop() can release the services of one run while the
        // settings last into the next.
        settings.acquire<Setting::SettingService>();
        // The answer is looked up when the question comes, so a test may change refuse between the
        // start and a reload. Refused keys are logged in asked as well.
        Plugin::ModuleTrustList::prompt = [this](const std::wstring& key) {
            asked.push_back(key);
            return refuse.count(key) == 0;
        };
    }
    ~Discovery() override
    {
        // The services go first, while the effect kinds and the prompt are still set. The prompt
        // captures this fixture, so it must not outlive it.
        stop();
        EffectService::scriptEffects = {};
        Plugin::ModuleTrustList::prompt = nullptr;
    }

    // The start-up of the program as far as scripts go.
    void start()
    {
        // Acquiring EffectService is what discovers the scripts, so the trust list that is asked
        // about them and both engines have to be there before it.
        services.acquire<Plugin::ModuleTrustList>();
        auto* engines = services.acquire<Plugin::ScriptService>();
        engines->registerPlugin<Plugin::LuaScript>();
        engines->registerPlugin<Plugin::LuaJitScript>();
        services.acquire<EffectService>();
        // Writes the answers given during discovery to module.ini, where the next start() finds
        // them.
        Plugin::ModuleTrustList::Get()->saveTrustList();
    }
    void stop() { services.releaseAll(); }

    static std::wstring root() { return System::FileName::expand(L"%Script%"); }
    // Writes a file below the script folder.
    static std::string write(const std::wstring& relative, const std::string& bytes)
    {
        const std::string path = System::toLocalPath(root() + L"/" + relative);
        // Creates the sub-folder as needed. The path has a slash from the line above, so the
        // search for the last one cannot come up empty.
        Platform::Os::createFolders(path.substr(0, path.find_last_of('/')));
        TestKit::writeFile(path, bytes);
        return path;
    }
    EffectService& registry() { return *EffectService::Get(); }
    bool has(const wchar_t* name) { return registry().effects.count(name) != 0; }
    // Looks the script up anew at each call, so a call after a reload sees the refreshed text.
    // Needs a running registry, that is, a start() without a stop() after it.
    const ScriptData& script(const wchar_t* name)
    {
        auto* parser = dynamic_cast<ScriptFileParser*>(registry().findEffect(name).prototype.get());
        EXPECT_NE(parser, nullptr) << System::wideToUtf8(name);
        return *parser->getScript();
    }
    const ScriptMovement& movement(const wchar_t* name)
    {
        // A movement of another type makes the reference cast throw std::bad_cast, which fails the
        // test.
        return dynamic_cast<const ScriptMovement&>(*registry().findMovement(name).movement);
    }
    // Registers a built-in collection (they lie beside the program, outside the script folder).
    void registerCollection(const std::string& bytes)
    {
        // Call this after start(), since the collection joins the registry that is running then. A
        // second call in a test would overwrite the same file.
        const std::string path = TestKit::tempDir() + "/script.anm2";
        TestKit::writeFile(path, bytes);
        registry().ready = false;
        registry().registerScriptEffect(EffectService::scriptEffects.filter, System::fromLocalPath(path), nullptr,
                                        true, false, nullptr);
        registry().ready = true;
    }

    // Keys are paths relative to the script folder with backslashes, such as grp\x.anm2, although
    // write() takes forward slashes.
    std::set<std::wstring> refuse;
    // Runs on over restarts within a test, so the counts expected later include the earlier
    // questions.
    std::vector<std::wstring> asked;
    TestKit::ReportCapture reports;
    System::ServiceStack settings;
    System::ServiceStack services;
};

} // namespace

TEST_F(Discovery, SectionsAreNamedByTheirMarkerLinesOrByTheFile)
{
    // The leading @ of the file name makes it a file of sections: marker "@A" gives A@fx, and "@ C
    // " is trimmed to C@fx. Text before the first marker and the section with an empty name
    // register nothing.
    write(L"@fx.anm2", "-- before the first section\n@A\nA text\n@ C \r\nC text\r\n@\nlost\n");
    // Without the @ in the file name, the same kind of line is plain script text.
    write(L"blur.anm2", "@not a section\nbody\n");
    write(L"o.obj2", "");
    write(L"c.cam2", "");
    write(L"s.scn2", "");
    write(L"m.tra2", "");
    start();
    // A collection is split at its markers though its file name has no @, and its sections carry
    // the bare marker name: B1, not B1@script.
    registerCollection("@B1\none\n@B2\ntwo\n");

    EXPECT_EQ(script(L"A@fx").text, "A text\n");
    EXPECT_EQ(script(L"C@fx").text, "C text\r\n");
    EXPECT_FALSE(has(L"@fx") || has(L"fx") || has(L"@fx@fx"));
    EXPECT_EQ(script(L"blur").text, "@not a section\nbody\n");
    EXPECT_EQ(script(L"B1").text, "one\n");
    EXPECT_EQ(script(L"B2").text, "two\n");
    EXPECT_EQ(script(L"blur").folder, root());

    struct Kind {
        const wchar_t* name;
        const std::type_info& type;
        uint8_t effectType, media, objectMedia;
        const wchar_t* label;
    };
    for (const Kind& k : {Kind{L"o", typeid(ScriptInput), 1, 1, 1, L"カスタムオブジェクト"},
                          Kind{L"blur", typeid(ScriptFilter), 3, 1, 1, L"アニメーション効果"},
                          Kind{L"c", typeid(CameraScript), 3, 4, 4, L"カメラ効果"},
                          Kind{L"s", typeid(SceneChangeScript), 4, 1, 5, L"シーンチェンジ"}}) {
        EffectDefine& define = registry().findEffect(k.name);
        // Through a reference to a polymorphic type, typeid gives the type of the object itself,
        // not EffectBase.
        EffectBase& prototype = *define.prototype;
        EXPECT_EQ(typeid(prototype), k.type);
        EXPECT_EQ(define.getEffectType(), k.effectType);
        EXPECT_EQ(define.getMediaType(), k.media);
        EXPECT_EQ(define.getObjectMediaType(), k.objectMedia);
        EXPECT_EQ(define.label, k.label);
        // Instances share the prototype's script.
        auto instance = registry().createEffect(k.name);
        // Compares addresses, not texts: sharing one script is what lets a reload reach instances
        // that exist already.
        EXPECT_EQ(dynamic_cast<ScriptFileParser&>(*instance).getScript(), &script(k.name));
        EXPECT_STREQ(instance->name, k.name);
    }
    EXPECT_EQ(movement(L"m").getScript()->folder, root());
    // An effect in the root folder falls back to the label of its kind; a movement there has an
    // empty one.
    EXPECT_EQ(registry().findMovement(L"m").label, L"");
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Discovery, LabelsComeFromTheSubFolderAndTheHeaderUntilTheyAreStored)
{
    // The header's label wins over the sub-folder, and the sub-folder over the kind's own label: b
    // lies in grp too but takes its header's.
    write(L"grp/a.anm2", "");
    write(L"grp/b.anm2", "--label:自作\\効果\n");
    write(L"c.anm2", "--label:ラベル\n");
    write(L"grp/m.tra2", "");
    start();
    EXPECT_EQ(registry().findEffect(L"a").label, L"grp");
    EXPECT_EQ(registry().findEffect(L"b").label, L"自作\\効果");
    EXPECT_EQ(registry().findEffect(L"c").label, L"ラベル");
    EXPECT_EQ(registry().findMovement(L"m").label, L"grp");
    EXPECT_EQ(script(L"a").folder, root() + L"/grp");

    // The user relabels one; at the next start the stored labels stay, whatever
    // the folder or the header say now.
    registry().findEffect(L"a").label = L"保存";
    stop();
    // b was never relabelled by hand, so its old label surviving this change shows that labels
    // taken from a header are stored too.
    write(L"grp/b.anm2", "--label:別\n");
    start();
    EXPECT_EQ(registry().findEffect(L"a").label, L"保存");
    EXPECT_EQ(registry().findEffect(L"b").label, L"自作\\効果");
}

TEST_F(Discovery, OnlyTrustedFilesRegisterAndARefusedFileIsAskedAgain)
{
    write(L"a.anm2", "");
    write(L"grp/x.anm2", "");
    write(L"grp/y.anm2", "");
    refuse = {L"grp\\x.anm2"};
    start();
    EXPECT_TRUE(has(L"a") && has(L"y"));
    EXPECT_FALSE(has(L"x"));
    // One question per file: refusing x does not settle y in the same folder.
    EXPECT_EQ(asked.size(), 3u);
    // The refused file leaves no entry, which is why the next start asks about it again and about
    // nothing else.
    EXPECT_EQ(TestKit::readFile(System::toLocalPath(System::FileName::expand(L"%AppData%/module.ini"))),
              "[a.anm2]\r\ntrust=1\r\n[grp\\y.anm2]\r\ntrust=1\r\n");
    stop();
    start();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[3], L"grp\\x.anm2");
    EXPECT_FALSE(has(L"x"));
}

TEST_F(Discovery, OlderExtensionsAreReadInTheAnsiCodePageAndRunOnLua)
{
    // Written empty first, so that the folder exists and the shell command below has a path to
    // redirect into.
    const std::string old = write(L"old.obj", "");
    // The "--" ends printf's options, as the text itself begins with dashes. The doubled
    // backslashes reach printf as \n, which it turns into line ends.
    ASSERT_EQ(TestKit::runCommand("printf -- '--information:日本語の説明\\n--label:古い\\n' | iconv -f UTF-8 -t CP932 > '" +
                                  old + "'"),
              0);
    ASSERT_NE(TestKit::readFile(old), "--information:日本語の説明\n--label:古い\n"); // really CP932
    write(L"new.obj2", "--information:new\n");
    start();
    EXPECT_EQ(script(L"old").text, "--information:日本語の説明\n--label:古い\n");
    EXPECT_EQ(script(L"old").information, L"日本語の説明");
    EXPECT_EQ(registry().findEffect(L"old").label, L"古い");
    ASSERT_TRUE(script(L"old").engine);
    // Both engines are registered, so the extension decides: .obj runs on lua, .obj2 on luaJIT,
    // and both become the same effect type.
    EXPECT_EQ(script(L"old").engine->key, "lua");
    EXPECT_EQ(script(L"new").engine->key, "luaJIT");
    EXPECT_EQ(typeid(*registry().findEffect(L"old").prototype), typeid(ScriptInput));
    // "*.obj" does not find "new.obj2" a second time: no duplicate.
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(Discovery, DeeperFoldersAndDotFoldersAreNotScanned)
{
    // Scanning goes one folder down: a file in grp would register, one in grp/deep does not.
    write(L"grp/deep/d.anm2", "");
    write(L".hidden/h.anm2", "");
    start();
    EXPECT_FALSE(has(L"d"));
    EXPECT_FALSE(has(L"h"));
}

TEST_F(Discovery, ADuplicateIsReportedOnceAndTheFirstStays)
{
    // The root folder is read before its sub-folders, and grp before other, which settles who is
    // first.
    write(L"dup.anm2", "first");
    write(L"grp/dup.anm2", "second");
    // Effects and movements have separate names, so this one does not clash with the effect dup;
    // only the one in other does.
    write(L"grp/dup.tra2", "movement");
    write(L"other/dup.tra2", "again");
    start();
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"Failed to register effect. [dup]\n\nDuplicate effects with the same key exist.",
                                        "Failed to register movement. [dup]\n\nDuplicate movements with the same key exist."}));
    EXPECT_EQ(script(L"dup").text, "first");
    EXPECT_EQ(script(L"dup").folder, root());
    EXPECT_EQ(movement(L"dup").getScript()->text, "movement");
}

TEST_F(Discovery, AReloadRefreshesTheRegisteredScriptsAndRegistersWhatItSeesFirst)
{
    write(L"@fx.anm2", "@A\n--information:old\nA text\n@C\nC text\n");
    write(L"dup.anm2", "first");
    write(L"grp/dup.anm2", "second");
    write(L"m.tra2", "--param:5\nold movement\n");
    start();
    // Made before the reload, it stands for an effect already in use whose script must change
    // along with the registered one.
    auto instance = registry().createEffect(L"A@fx");
    const std::vector<std::wstring> askedAtStart = asked;
    const std::vector<std::string> reportedAtStart = reports.messages();

    write(L"@fx.anm2", "@A\n--information:new\nA changed\n@C\nC text\n@N\nnew section\n");
    write(L"dup.anm2", "first changed");
    write(L"grp/dup.anm2", "intruder");
    write(L"m.tra2", "--param:7\nnew movement\n");
    write(L"late.anm2", "not trusted yet");
    write(L"grp/no.anm2", "refused");
    refuse = {L"grp\\no.anm2"};
    // Called without confirmNewScripts() before it, to show what a reload does by itself.
    registry().registerScript();

    EXPECT_EQ(script(L"A@fx").text, "--information:new\nA changed\n");
    EXPECT_EQ(dynamic_cast<ScriptFileParser&>(*instance).getScript()->text, script(L"A@fx").text);
    EXPECT_EQ(script(L"A@fx").information, L"old"); // the header is not read again
    // A section new in a trusted file registers as at start.
    EXPECT_EQ(script(L"N@fx").text, "new section\n");
    // The file refused at start as a duplicate does not replace the script,
    // and is not reported again.
    EXPECT_EQ(script(L"dup").text, "first changed");
    EXPECT_EQ(reports.messages(), reportedAtStart);
    EXPECT_EQ(movement(L"m").getScript()->text, "--param:7\nnew movement\n");
    // The parameter in the movement's header is likewise read only once: the text now says 7, the
    // default stays 5.
    EXPECT_EQ(movement(L"m").defaultParams, std::vector<double>{5});
    // The registration itself asks nobody: a new file waits for its question.
    EXPECT_FALSE(has(L"late"));
    EXPECT_EQ(asked, askedAtStart);

    // Asked before the reload's edit: the trusted file registers and is
    // trusted until the program ends; the list written at the start stays.
    const std::string trustFile = System::toLocalPath(System::FileName::expand(L"%AppData%/module.ini"));
    const std::string writtenAtStart = TestKit::readFile(trustFile);
    // The order matters: this call only asks, and the registration after it takes in what was
    // allowed.
    registry().confirmNewScripts();
    registry().registerScript();
    // Two more for late and no. The files of the start are not asked about again, not even
    // grp/dup.anm2, which was allowed but never registered.
    ASSERT_EQ(asked.size(), askedAtStart.size() + 2);
    EXPECT_EQ(asked[askedAtStart.size()], L"late.anm2");
    EXPECT_EQ(asked[askedAtStart.size() + 1], L"grp\\no.anm2");
    EXPECT_EQ(script(L"late").text, "not trusted yet");
    EXPECT_FALSE(has(L"no"));
    registry().confirmNewScripts();
    EXPECT_EQ(asked.size(), askedAtStart.size() + 3) << "only the refused file is asked about again";
    EXPECT_EQ(TestKit::readFile(trustFile), writtenAtStart);
    EXPECT_EQ(reports.messages(), reportedAtStart);
}

TEST_F(Discovery, TheInformationListShowsTheScriptsOfTheScriptFolder)
{
    write(L"f.anm2", "--information:フィルタの説明\n");
    // With no information line, or an empty one as in the next file, the list shows the script's
    // name instead.
    write(L"o.obj2", "");
    write(L"grp/c.cam2", "--information:\n");
    // Scene changes are left out of the list even when they have an information text.
    write(L"s.scn2", "--information:scene\n");
    write(L"m.tra2", "--information:動き\n");
    start();
    registerCollection("@B1\n--information:built in\n");
    // The rows come grouped by kind, and B1 is missing because its collection lies outside the
    // script folder.
    EXPECT_EQ(registry().getScriptInformationList(),
              (std::vector<std::vector<std::wstring>>{{L"フィルタの説明", L"フィルタ効果"},
                                                      {L"o", L"オブジェクト"},
                                                      {L"c", L"カメラ効果"},
                                                      {L"動き", L"トラックバー"}}));
}
