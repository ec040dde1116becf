// The project text kept ready for an end that cannot make it: made as each
// edit ends (a gesture: as it ends) while there are unsaved changes, the
// same text a save writes; a backup written at any moment after an edit,
// without a turn of the main loop, holds that edit; nothing once saved.
#include "platform/os/ready_text.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/project/edit_fixture.h"

#include <filesystem>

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

    void setLength(const std::shared_ptr<Edit::Object>& object, int length)
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
        update.markModified = true;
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

    // A gesture: its steps are not kept while it goes on, its end is.
    undo().openStep();
    undo().addObjectUpdate(object);
    setLength(object, 50);
    EXPECT_NE(backupNow().find("frame=10,169\r\n"), std::string::npos) << "the state before the gesture";
    setLength(object, 60);
    undo().commitUndo();
    EXPECT_NE(backupNow().find("frame=10,69\r\n"), std::string::npos) << "the gesture's end";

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
