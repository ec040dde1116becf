// What a project, a playback and an export take, the program gives back as
// each ends: its resident memory (/proc/self/statm), in the real program
// started from its entry on an X display of its own, driven by real input
// (the File menu, Ctrl+N, the player bar's button, the export's menu item).
// Each case reads the memory once the program rests before the work, and
// again once the work has ended and the program had a few seconds to let go.
#include "app/entry.h"
#include "media/direct3d_service.h"
#include "platform/gpu/gpu.h"
#include "render/cache/cache_service.h"
#include "tests/app/memory_steps.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

namespace Ui = Platform::Ui;
using namespace MemorySteps;

// How far above its reading before the work the program may stay once the
// work has ended: what its pools keep at rest by design (the spare picture
// blocks up to 256 MB, filled by the pictures a frame lets go of after the
// release; the device's few kept pictures) and what the heap keeps in use,
// below the 700 MB and more each case's work takes.
constexpr uint64_t Bound = uint64_t(300) << 20;
// How long the program has to let go once the work has ended.
constexpr int SettleMs = 15000;

// The files of the cases, made once for the test program's process.
const Files& files(const Sizes& sizes)
{
    static const Files made = build(sizes, TestKit::tempDir());
    return made;
}

// Runs the steps in the program started with the cases' settings.
void inProgram(const Sizes& sizes, const std::function<void(std::string& accept)>& steps)
{
    const Files& f = files(sizes);
    ASSERT_TRUE(f.ok) << "ImageMagick's convert or ffmpeg failed";
    // One program of the machine's tests that take a gigabyte at a time.
    TestKit::MemoryHeavyTurn turn;
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {}, f.settings));
    bool leaving = false;
    std::string accept;
    const std::string exported = TestKit::tempDir() + "/range.avi";
    const int status = ProgramTest::runProgram(
        [&] {
            ProgramTest::runThenClose([&](Ui::DialogHandle d) { driveDialog(d, sizes, accept, exported); },
                                      [&] {
                                          ASSERT_TRUE(Input::activate());
                                          ASSERT_TRUE(frameShown());
                                          steps(accept);
                                      },
                                      leaving);
        },
        ProgramTest::defaultAnswers(leaving));
    EXPECT_EQ(status, 0);
}

// The reading once the program rests: its frame shown, a moment for what
// the last step let go of.
Reading settled(const std::string& step)
{
    frameShown();
    rest(2000);
    const Reading r = read(step);
    std::fprintf(stderr, "%s\n%s\n", describe(r).c_str(), whereResident().c_str());
    return r;
}

// Expects the resident memory back within the bound of the reading before
// the work, waited for up to SettleMs; the work's own reading shows it took
// more than the bound (else the case proves nothing).
void expectGivenBack(const Reading& before, const Reading& during, const std::string& step)
{
    EXPECT_GT(during.resident, before.resident + Bound)
        << "the work took too little to tell: " << describe(during);
    const uint64_t now = residentWithin(before.resident, Bound, SettleMs);
    const Reading after = read(step);
    std::fprintf(stderr, "%s\n%s\n", describe(after).c_str(), whereResident().c_str());
    EXPECT_LE(now, before.resident + Bound) << describe(before) << "\n" << describe(after);
}

} // namespace

// The photos' project closed by "プロジェクトを新規作成" and by opening another
// project: what its frames took (decoded photos, device pictures) goes.
TEST(MemoryOnDisplay, AProjectClosedByNewOrAnotherOpenGivesBackWhatItsFramesTook)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Sizes sizes = testSizes();
    inProgram(sizes, [&](std::string& accept) {
        const Reading start = settled("start");
        for (const bool byNew : {true, false}) {
            ASSERT_TRUE(openProject(files(sizes).photosProject, accept));
            stepFrames(5);
            const Reading heavy = settled("photos worked over");
            if (byNew) {
                ASSERT_TRUE(newProject(sizes.sceneWidth));
                expectGivenBack(start, heavy, "after New");
            } else {
                ASSERT_TRUE(openProject(files(sizes).emptyProject, accept));
                expectGivenBack(start, heavy, "after opening another project");
            }
        }
    });
}

// The photos' project opened over the empty one: the release of the
// project closed runs again once the opened one's first frame is shown, and
// gives back only the closed one's; the device pictures that frame drew with
// stay, so the next frame draws with them and makes few anew.
TEST(MemoryOnDisplay, AnOpenedProjectsFramesKeepTheirDevicePicturesThroughTheReleaseOfTheOneClosed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Sizes sizes = testSizes();
    inProgram(sizes, [&](std::string& accept) {
        ASSERT_TRUE(openProject(files(sizes).photosProject, accept));
        ASSERT_TRUE(frameShown());
        Cache::CacheService::Get()->waitForRelease();
        Platform::Gpu::Device& device = *Media::Direct3DService::Get()->device;
        const Platform::Gpu::MemoryCounters opened = device.memory();
        stepFrames(1);
        const Platform::Gpu::MemoryCounters next = device.memory();
        std::fprintf(stderr, "device pictures: %.0f MB (%.0f MB kept) after the release, %.0f MB at the next frame\n",
                     megabytes(opened.images), megabytes(opened.pooled), megabytes(next.images));
        // Most of the next frame's pictures were there (a quarter made anew at
        // most: it shows other photos of the same size and place).
        EXPECT_LE(next.images - std::min(next.images, opened.images), next.images / 4)
            << "the next frame made its pictures anew";
    });
}

namespace {

// Opens the project, then runs the work from the program at rest; its
// most resident memory meanwhile is the work's reading, which the program
// gives back within the bound of the reading before.
void workGivesBack(const std::string Files::*project, const std::string& opened, const std::string& step,
                   const std::function<void(uint64_t enough, uint64_t& most)>& work)
{
    const Sizes sizes = testSizes();
    inProgram(sizes, [&](std::string& accept) {
        ASSERT_TRUE(openProject(files(sizes).*project, accept));
        const Reading before = settled(opened);
        uint64_t most = 0;
        work(before.resident + Bound, most);
        if (::testing::Test::HasFatalFailure())
            return;
        Reading during = read(step);
        during.resident = most;
        expectGivenBack(before, during, step);
    });
}

} // namespace

// Three playbacks of a 4K movie: each gives back the frames it decoded,
// so the memory after each is that before the first, not more each time.
TEST(MemoryOnDisplay, EachPlaybackGivesBackWhatItLoaded)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Sizes sizes = testSizes();
    inProgram(sizes, [&](std::string& accept) {
        ASSERT_TRUE(openProject(files(sizes).movieProject, accept));
        const Reading before = settled("movie opened");
        for (int i = 1; i <= 3; ++i) {
            uint64_t most = 0;
            ASSERT_TRUE(playFor(3, &most, before.resident + Bound));
            Reading during = read("playing " + std::to_string(i));
            during.resident = most;
            expectGivenBack(before, during, "played " + std::to_string(i));
        }
    });
}

// A playback stopped and played again at once, as a person does, before the
// first one's release has run (it waits for the frames in flight): both
// playbacks' frames go once the second stops.
TEST(MemoryOnDisplay, APlaybackPlayedAgainAtOnceGivesBackWhatBothLoaded)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    workGivesBack(&Files::movieProject, "movie opened", "played twice", [](uint64_t enough, uint64_t& most) {
        ASSERT_TRUE(playFor(3, &most, enough));
        // Played again from where it stopped, at once.
        ASSERT_TRUE(playFor(3, &most, 0, false));
    });
}

// A range exported with a script on a figure over the movie: what the
// export loaded goes when it ends.
TEST(MemoryOnDisplay, AnExportGivesBackWhatItLoaded)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    workGivesBack(&Files::scriptProject, "script opened", "exported",
                  [](uint64_t, uint64_t& most) { ASSERT_TRUE(exportRange(600000, &most)); });
}
