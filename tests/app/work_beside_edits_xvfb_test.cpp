// Other heavy work a person edits beside, in the real program on an X display
// of its own with real input events: waveforms of a long sound read from its
// file, and waveforms of the scene's own sound (made by the sound side while
// the frame waits for it), each drawn at the largest size the object takes.
// Before each gesture the caches are discarded (Edit > キャッシュを破棄, F5),
// so the frame it lands in reads its sound anew and draws its waveforms: a
// drag on the timeline, Ctrl+Z and a value typed with Ctrl+S, each begun
// while that frame is drawn, are answered within a fraction of a second.
#include "platform/ui/message.h"
#include "tests/app/heavy_frame_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace HeavyFrames;

struct Work {
    const char* key;
    const char* name;
};
const Work Works[] = {
    {"long_waveform", "waveforms of a 20-minute sound read from its file, each at another place in it"},
    {"scene_sound_waveform", "waveforms of the scene's own sound, a 20-minute sound under it"},
};

void PrintTo(const Work& w, std::ostream* out)
{
    *out << w.key;
}

// Waveforms drawn 4000x4000 (the largest the object takes), on the layers
// around the figure's, each of another minute of the sound: alone, their
// frame takes seconds on the software driver, also on a machine with nothing
// else to do. Twenty took 1.0 s on a quiet machine of eight processors, too
// fast to show a wait behind it: more where there are more processors.
const int Waveforms = 20 * workTimes();
const int SoundMinutes = Waveforms;

// The project of the work in dir, with the figure the gestures move; empty
// when sox made no sound.
std::string build(const std::string& key, const std::string& dir)
{
    const std::string sound = dir + "/long.wav";
    int index = 0;
    std::string text = "[project]\r\n" + sceneHead(0, "Root", 640, 360);
    if (shell("sox -n -r 44100 -c 2 '" + sound + "' synth " + std::to_string(60 * SoundMinutes) +
              " pinknoise vol 0.3 2>/dev/null") != 0)
        return {};
    const bool fromFile = key == std::string("long_waveform");
    if (!fromFile)
        text += object(index, Waveforms + 1, 0, {"音声ファイル\r\nファイル=" + sound + "\r\n", "音声再生\r\n"});
    for (int n = 0; n < Waveforms; ++n) {
        // From the file, each another minute of it.
        const std::string source =
            fromFile ? "ファイル=" + sound + "\r\n再生位置=" + std::to_string(60 * n) + "\r\n" : "";
        text += object(index, n < FigureLayer ? n : n + 1, 0,
                       {"音声波形表示\r\n" + source + "横幅=4000\r\n高さ=4000\r\n", "標準描画\r\n"});
    }
    text += object(index, FigureLayer, 0, {"図形\r\nサイズ=120\r\n", "標準描画\r\n"});
    writeFile(dir + "/work.vmp2", text);
    return dir + "/work.vmp2";
}

// Discards the caches as a person does (its key, F5): the pictures, sounds
// and waveforms are dropped and the files closed, and the frame asked for
// after reads them anew.
void discardCaches()
{
    Input::keyClick(Platform::Ui::Key::F1 + 4);
}

class WorkBesideEdits : public ::testing::TestWithParam<Work> {};

} // namespace

TEST_P(WorkBesideEdits, ADragCtrlZAndATypedValueWithCtrlSAreAnsweredAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Work& w = GetParam();
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/work_beside_edits"},
                                          "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string project = build(w.key, TestKit::tempDir());
    ASSERT_FALSE(project.empty()) << "sox made no sound for " << w.name;
    Gestures gestures;
    int64_t alone = -1;
    int64_t figureStart = -1;
    inProgram(project, [&] {
        alone = frameAlone(discardCaches);
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        gestures = makeGestures([] { return midFrame(IntoFrameMs, discardCaches); }, project,
                                "work_beside_edits/" + std::string(w.key));
        figureStart = figure() ? figure()->start : -1;
        waitFor([] { return !drawing(); }, LimitMs);
    });
    printGestures(w.key, alone, gestures);
    std::printf("\n");
    expectBegunMidWork(gestures, alone);
    expectAnsweredAtOnce(gestures, alone);
    EXPECT_EQ(figureStart, 0) << "the drag and its undo leave the figure where it was";
}

INSTANTIATE_TEST_SUITE_P(Work, WorkBesideEdits, ::testing::ValuesIn(Works),
                         [](const ::testing::TestParamInfo<Work>& info) {
                             std::string name = info.param.key;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });
