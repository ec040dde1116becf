// The project text kept ready for a fault that ends the program: made off
// the main thread after each change while there are unsaved changes, the
// same text a save writes, with the views the main thread changes without
// the project lock; nothing once the project is saved.
#include "platform/os/fatal_fault.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/project/edit_fixture.h"

namespace {

class ReadyBackupTest : public EditTest::EditFixture {
protected:
    // Runs the main loop until the text kept is the project as it is now.
    bool settle(Edit::ReadyBackup& ready)
    {
        return Platform::Ui::processMessagesUntil([&] { return ready.current(); }, 10000);
    }
};

} // namespace

TEST_F(ReadyBackupTest, KeepsTheTextASaveWritesWhileChangesAreUnsavedAndNothingOnceSaved)
{
    System::ServiceStack services;
    Edit::ReadyBackup& ready = *services.acquire<Edit::ReadyBackup>();
    EXPECT_TRUE(ready.current()) << "nothing unsaved, nothing kept";
    EXPECT_FALSE(Platform::Os::holdsReadyBackup());

    std::shared_ptr<Edit::Object> object = createRecorded(0, 10, 99);
    EXPECT_FALSE(ready.current());
    ASSERT_TRUE(settle(ready));
    EXPECT_EQ(Platform::Os::readyBackupText(), projectText());

    // Changes that come faster than the text is made: the last one is kept,
    // with the cursor and the timeline's view as the main thread left them.
    for (int length = 120; length <= 160; length += 20) {
        {
            Edit::UpdateSection update;
            update.updateLayerObject = true;
            update.markModified = true;
            scene().setObjectLength(*object, length, false);
        }
        Platform::Ui::processMessagesUntil([] { return false; }, 150);
    }
    scene().cursorFrame = 222;
    scene().displayLayer = 1;
    ASSERT_TRUE(settle(ready));
    EXPECT_EQ(Platform::Os::readyBackupText(), projectText());
    EXPECT_NE(Platform::Os::readyBackupText().find("frame=10,169\r\n"), std::string::npos)
        << Platform::Os::readyBackupText();

    // Saved: nothing to keep.
    ASSERT_TRUE(edit().saveProject(System::utf8ToWide(TestKit::tempDir() + "/saved.vmp2"), false));
    ASSERT_TRUE(settle(ready));
    EXPECT_FALSE(Platform::Os::holdsReadyBackup());

    // A new scene and its objects after the save.
    {
        Edit::UpdateSection update;
        update.updateLayerObject = true;
        edit().project.getScene(1)->createObject(L"画像ファイル", 2, 0, 9);
        update.markModified = true;
    }
    ASSERT_TRUE(settle(ready));
    EXPECT_EQ(Platform::Os::readyBackupText(), projectText());
}
