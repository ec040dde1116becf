// A project file as large as its reader takes, and a byte more: at the bound
// the save writes it and the next open reads it back the same; past it Ctrl+S
// writes nothing the program cannot open (the old file stays as it was), says
// why, and the work stays unsaved for the close to ask about; the automatic
// backup is not made (the older ones stay); the backup of an end keeps the
// work whole all the same, and it opens again whole as the next start offers it.
#include "core/file_name.h"
#include "core/project_bounds.h"
#include "platform/os/folder.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/project/edit_fixture.h"
#include "tests/support/text_forms.h"

#include <filesystem>

using namespace EditTest;

namespace {

constexpr uint64_t Bound = System::Bounds::ProjectFileBytes;
constexpr size_t TextChars = System::Bounds::TextLength;

// A project of `full` objects whose texts are `bulk` three-byte characters,
// and two more whose texts hold `tail` bytes between them (three-byte
// characters, then letters for the rest).
std::string projectOf(int full, size_t bulk, uint64_t tail)
{
    std::string text = "[project]\n[scene.0]\nscene=0\nvideo.width=640\nvideo.height=360\nvideo.rate=30\n"
                       "video.scale=1\n";
    auto object = [&](int m, const std::string& words) {
        const std::string n = std::to_string(m);
        text += "[" + n + "]\nlayer=" + std::to_string(m % 100) + "\nframe=" + std::to_string(m / 100 * 10) + "," +
                std::to_string(m / 100 * 10 + 5) + "\n[" + n + ".0]\neffect.name=テキスト\nテキスト=" + words +
                "\n[" + n + ".1]\neffect.name=標準描画\n";
    };
    auto kana = [](uint64_t count) {
        std::string words;
        for (uint64_t i = 0; i < count; ++i)
            words += "あ";
        return words;
    };
    const std::string all = kana(bulk);
    for (int m = 0; m < full; ++m)
        object(m, all);
    const uint64_t most = 3 * (TextChars - 2);
    for (int k = 0; k < 2; ++k) {
        const uint64_t bytes = std::min(tail, most);
        tail -= bytes;
        object(full + k, kana(bytes / 3) + std::string(bytes % 3, 'a'));
    }
    return TestKit::crlf(text);
}

class FileBytes : public EditFixture {
protected:
    FileBytes() { effects().registerEffect<TextEffect>(); }

    // The text a save to `path` writes of a project file's text read in.
    std::string savedOf(const std::string& file)
    {
        Edit::Project project;
        EXPECT_EQ(project.loadProjectText(file, L"measure.vmp2"), 0);
        project.setPath(System::utf8ToWide(path));
        const std::string measured = TestKit::tempDir() + "/measured.vmp2";
        project.saveProjectFile(System::utf8ToWide(measured).c_str(), false);
        return TestKit::readFile(measured);
    }

    // A project whose save is exactly `bytes` long: the texts add their
    // bytes to the save of the same objects with empty texts.
    std::string projectSavedAs(uint64_t bytes)
    {
        path = TestKit::tempDir() + "/large.vmp2";
        const int64_t perText = 3 * TextChars;
        const int64_t none = savedOf(projectOf(0, 0, 0)).size();
        const int64_t each = int64_t(savedOf(projectOf(1, 0, 0)).size()) - none + 32; // the longer numbers too
        int full = static_cast<int>((int64_t(bytes) - none) / (perText + each));
        for (int tries = 0; tries < 8; ++tries) {
            const int64_t rest = int64_t(bytes) - int64_t(savedOf(projectOf(full, 0, 0)).size()) - full * perText;
            if (rest >= 0 && rest <= int64_t(6 * (TextChars - 2)))
                return projectOf(full, TextChars, uint64_t(rest));
            full += rest < 0 ? -1 : 1;
        }
        ADD_FAILURE() << "no project of " << bytes << " bytes";
        return {};
    }

    std::string path; // where the project is saved
};

} // namespace

TEST_F(FileBytes, AtTheBoundTheSaveOpensAgainAndPastItNothingIsWrittenAndTheWorkStaysUnsaved)
{
    const std::string made = projectSavedAs(Bound);
    TestKit::writeFile(path, made);
    const std::wstring file = System::utf8ToWide(path);
    ASSERT_TRUE(edit().loadProject(file, false, true));
    ASSERT_EQ(edit().project.readLossCount, 0u);

    // At the bound: written whole, and opened again the same.
    ASSERT_TRUE(edit().saveProject(file, false));
    ASSERT_EQ(Platform::Os::fileStamp(path).size, Bound);
    const std::string atTheBound = TestKit::readFile(path);
    ASSERT_TRUE(edit().loadProject(file, false, true));
    EXPECT_EQ(edit().project.readLossCount, 0u);

    // A byte past it: the new object's section. Ctrl+S writes nothing and says why.
    {
        Edit::UpdateSection update;
        update.openUndoStep();
        update.updateLayerObject = true;
        undo().addObjectCreate(scene().createObject(L"画像ファイル", 200, 0, 10));
    }
    ASSERT_TRUE(undo().modified);
    answerBoxes(false);
    TestKit::LogCapture log;
    EXPECT_FALSE(edit().overwriteSaveProject());
    ASSERT_TRUE(waitForBox());
    EXPECT_NE(boxes.front().find(L"ファイルが大きすぎます"), std::wstring::npos) << System::wideToUtf8(boxes.front());
    EXPECT_TRUE(TestKit::readFile(path) == atTheBound) << "the file at the bound was written over";
    EXPECT_TRUE(undo().modified);
    // Nor under another name: no file the program cannot open.
    const std::string other = TestKit::tempDir() + "/other.vmp2";
    EXPECT_FALSE(edit().saveProject(System::utf8ToWide(other), false));
    EXPECT_FALSE(Platform::Os::pathExists(other));

    // The close asks again about the unsaved work.
    boxes.clear();
    EXPECT_FALSE(edit().confirmDiscardEdit());
    EXPECT_EQ(boxes.size(), 1u);

    // The automatic backup is not made; the backup of an end keeps the work whole.
    const size_t backups = edit().backupHistory.files.size();
    edit().backupHistory.autoBackupProject();
    EXPECT_EQ(edit().backupHistory.files.size(), backups);
    ASSERT_TRUE(edit().saveExceptionBackup());

    // With the object undone the save is the bound's again.
    ASSERT_TRUE(undo().undo());
    answerBoxes(true);
    ASSERT_TRUE(edit().saveProject(file, false));
    EXPECT_TRUE(TestKit::readFile(path) == atTheBound);
    EXPECT_FALSE(undo().modified);

    // The next start opens the backup of the end as it offers it: the work
    // past the bound comes back whole.
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(
             System::wideToUtf8(System::FileName::getDirectory(System::FileName::expand(L"%Backup%/kept")))))
        if (entry.path().filename().string().starts_with("ExceptionBackup_"))
            kept = entry.path().string();
    ASSERT_FALSE(kept.empty()) << "no backup of the end";
    const std::string keptText = TestKit::readFile(kept);
    ASSERT_GT(keptText.size(), Bound);
    ASSERT_TRUE(edit().loadProject(System::utf8ToWide(kept), false, false));
    EXPECT_EQ(edit().project.readLossCount, 0u);
    const std::string reread = TestKit::tempDir() + "/reread.vmp2";
    edit().project.saveProjectFile(System::utf8ToWide(reread).c_str(), false);
    EXPECT_TRUE(TestKit::readFile(reread) == keptText) << "the backup of the end did not open as it was kept";

    // A file of the same size elsewhere is still refused whole.
    const std::string outside = TestKit::tempDir() + "/ExceptionBackup_outside.vmp2";
    TestKit::writeFile(outside, keptText);
    answerBoxes(true);
    boxes.clear();
    EXPECT_FALSE(edit().loadProject(System::utf8ToWide(outside), false, false));
}
