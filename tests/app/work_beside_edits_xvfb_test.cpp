// Other heavy work a person edits beside, in the real program on an X display
// of its own with real input events: a long sound's waveform read from its
// file, and the waveform of a scene's own sound (made by the sound side while
// the frame waits for it). A drag on the timeline,
// Ctrl+Z and a value typed with Ctrl+S, each begun while the preview draws,
// are answered within a fraction of a second.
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
    {"long_waveform", "a waveform of a 20-minute sound read from its file, drawn 4000x400"},
    {"scene_sound_waveform", "the waveform of the scene's own sound, a 20-minute sound under it"},
};

void PrintTo(const Work& w, std::ostream* out)
{
    *out << w.key;
}

// The project of the work in dir, with the figure the gestures move; empty
// when sox made no sound.
std::string build(const std::string& key, const std::string& dir)
{
    const std::string sound = dir + "/long.wav";
    int index = 0;
    std::string text = "[project]\r\n" + sceneHead(0, "Root", 640, 360);
    if (shell("sox -n -r 44100 -c 2 '" + sound + "' synth 1200 pinknoise vol 0.3 2>/dev/null") != 0)
        return {};
    if (key == "long_waveform")
        text += object(index, 0, 0, {"音声波形表示\r\nファイル=" + sound + "\r\n横幅=4000\r\n高さ=400\r\n", "標準描画\r\n"});
    else
        text += object(index, 0, 0, {"音声ファイル\r\nファイル=" + sound + "\r\n", "音声再生\r\n"}) +
                object(index, 1, 0, {"音声波形表示\r\n横幅=4000\r\n高さ=400\r\n", "標準描画\r\n"});
    text += object(index, FigureLayer, 0, {"図形\r\nサイズ=120\r\n", "標準描画\r\n"});
    writeFile(dir + "/work.vmp2", text);
    return dir + "/work.vmp2";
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
    inProgram(project, [&] {
        alone = frameAlone();
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        gestures = makeGestures([] { return midFrame(100); }, project, "work_beside_edits/" + std::string(w.key));
        waitFor([] { return !drawing(); }, LimitMs);
    });
    printGestures(w.key, alone, gestures);
    std::printf("\n");
    expectAnsweredAtOnce(gestures, alone);
}

INSTANTIATE_TEST_SUITE_P(Work, WorkBesideEdits, ::testing::ValuesIn(Works),
                         [](const ::testing::TestParamInfo<Work>& info) {
                             std::string name = info.param.key;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });
