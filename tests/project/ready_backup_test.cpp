// The project text kept ready for an end that cannot make it: made as each
// edit ends (a gesture: as it goes) while there are unsaved changes, the
// same text a save writes; a backup written at any moment after an edit,
// without a turn of the main loop, holds that edit; nothing once saved. Its
// making gives way to the next edit; in test runs a change of the project
// outside an edit is told.
#include "core/rule_check.h"
#include "platform/os/ready_text.h"
#include "platform/os/rwlock.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/project/edit_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

class ReadyBackupTest : public EditTest::EditFixture {
protected:
    ReadyBackupTest() { std::filesystem::remove_all(folder()); }

    static std::string folder() { return TestKit::tempDir() + "/ready_backups"; }

    // What an end that cannot wait writes now, as the fault road does: the
    // text of the backup ("" when none was written; a text written before is
    // named again).
    std::string backupNow()
    {
        Platform::Os::setFatalBackupFolder(folder());
        char path[4400];
        if (!Platform::Os::writeReadyBackup(path, sizeof path))
            return "";
        return TestKit::readFile(path);
    }

    // An edit of its own, or one move of a gesture (which marks nothing: its end commits).
    void setLength(const std::shared_ptr<Edit::Object>& object, int length, bool ofGesture = false)
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
        update.markModified = !ofGesture;
        scene().setObjectLength(*object, length, false);
    }
};

} // namespace

TEST_F(ReadyBackupTest, EveryEditThatEndsIsKeptAtOnceAndNothingOnceSaved)
{
    System::ServiceStack services;
    Edit::ReadyBackup& ready = *services.acquire<Edit::ReadyBackup>();
    EXPECT_TRUE(ready.current()) << "nothing unsaved, nothing kept";
    EXPECT_EQ(backupNow(), "");

    // Each edit is in what is written right after it: no turn of the main loop between.
    std::shared_ptr<Edit::Object> object = createRecorded(0, 10, 99);
    EXPECT_EQ(backupNow(), projectText());
    for (int length = 120; length <= 160; length += 20) {
        setLength(object, length);
        const std::string kept = backupNow();
        EXPECT_NE(kept.find("frame=10," + std::to_string(9 + length) + "\r\n"), std::string::npos) << kept;
    }
    EXPECT_EQ(backupNow(), projectText());
    EXPECT_TRUE(ready.current());

    // Saved: nothing to keep, once the texts asked before are made.
    ASSERT_TRUE(edit().saveProject(System::utf8ToWide(TestKit::tempDir() + "/saved.vmp2"), false));
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return ready.current(); }, 10000));
    EXPECT_FALSE(Platform::Os::holdsReadyBackup());
    EXPECT_EQ(backupNow(), "");

    // A new scene and its objects after the save.
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
        edit().project.getScene(1)->createObject(L"画像ファイル", 2, 0, 9);
        update.markModified = true;
    }
    EXPECT_EQ(backupNow(), projectText());
}

// A drag is kept as far as it went, also in a project with nothing unsaved
// before it: its first move at once (the frame that move asks for may end
// the program), then one text a moment while it goes on, its end at once.
TEST_F(ReadyBackupTest, AGestureIsKeptAsItGoesItsFirstMoveAtOnce)
{
    System::ServiceStack services;
    Edit::ReadyBackup& ready = *services.acquire<Edit::ReadyBackup>();
    std::shared_ptr<Edit::Object> object = createRecorded(0, 10, 99);
    ASSERT_TRUE(edit().saveProject(System::utf8ToWide(TestKit::tempDir() + "/saved.vmp2"), false));
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return ready.current(); }, 10000));
    EXPECT_EQ(backupNow(), "");

    undo().openStep();
    undo().addObjectUpdate(object);
    setLength(object, 50, true);
    EXPECT_NE(backupNow().find("frame=10,59\r\n"), std::string::npos) << "the first move, with no turn of the main loop";
    // The next moves come within the moment: kept once it has passed.
    setLength(object, 60, true);
    setLength(object, 70, true);
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return ready.current(); }, 10000));
    EXPECT_EQ(Platform::Os::readyBackupText(), projectText()) << "the last move, the gesture going on";
    setLength(object, 80, true);
    undo().commitUndo();
    EXPECT_NE(backupNow().find("frame=10,89\r\n"), std::string::npos) << "the gesture's end, at once";
    EXPECT_TRUE(ready.current());
}

// In test runs a change of the project outside an edit is a rule broken,
// told as the next edit begins with the line it changed; one inside is not.
TEST_F(ReadyBackupTest, AChangeOutsideAnEditIsToldAsTheNextEditBegins)
{
    // The program checks its rules of itself where its run asks for it.
    ::setenv("VELMORA_CHECK_RULES", "1", 1);
    ASSERT_TRUE(System::RuleCheck::on());
    System::ServiceStack services;
    services.acquire<Edit::ReadyBackup>();
    createRecorded(0, 10, 99);
    scene().name = L"外で";
    {
        Edit::UpdateSection update;
    }
    std::vector<std::string> broken = System::RuleCheck::takeBroken();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_NE(broken[0].find("the project changed outside an edit (found as an edit began): [scene.0] "
                             "\"name=Root\" became \"name=外で\""),
              std::string::npos)
        << broken[0];

    {
        Edit::UpdateSection update;
        update.markModified = true;
        scene().name = L"中で";
    }
    {
        Edit::UpdateSection update;
    }
    EXPECT_TRUE(System::RuleCheck::takeBroken().empty());
}

// The text's making lets an edit that waits for the lock in first and begins
// again once the edit has gone, unless the road's text has been behind for
// long; none is begun again once a newer one is asked.
TEST_F(ReadyBackupTest, TheTextsMakingGivesWayToAnEditUnlessTheRoadIsLongBehind)
{
    createRecorded(0, 10, 99);
    createRecorded(1, 0, 20);
    auto noViews = [](int) { return static_cast<const Edit::SceneView*>(nullptr); };
    std::string whole;
    edit().project.saveProjectText(whole, noViews);
    const struct {
        const char* name;
        int behindMs;
        bool newer;
        bool givesWay;
    } cases[] = {
        {"behind for a moment", 0, false, true},
        {"behind for long", 2 * Edit::ReadyBackup::GiveWayMaxMs, false, false},
        {"a newer text asked", 0, true, true},
    };
    Platform::Os::ReaderWriterLock lock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold the main thread hands on, and an edit that waits.
        lock.lockShared();
        lock.announceExclusive();
        std::string text;
        bool made = false;
        std::thread maker([&] {
            made = Edit::ReadyBackup::makeText(edit().project, noViews, lock,
                                               std::chrono::steady_clock::now() - std::chrono::milliseconds(c.behindMs),
                                               [&] { return c.newer; }, text);
        });
        ASSERT_TRUE(lock.tryLockExclusiveFor(20000));
        EXPECT_EQ(text == whole, !c.givesWay) << "what was made before the edit got in";
        lock.withdrawExclusive();
        lock.unlockExclusive();
        maker.join();
        EXPECT_EQ(made, !c.newer);
        if (made) {
            EXPECT_EQ(text, whole);
        }
    }
}
