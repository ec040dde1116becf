#pragma once
// What the tests of edits beside heavy work share in the real program on an
// X display: the program run with its code allowed and no box expected, a
// project opened and its first frame shown, a frame under way, and the three
// gestures a person makes meanwhile, each timed and checked against "at
// once". The bench measures the same gestures its own way (heavy_frames.h).
#include "platform/ui/person.h"
#include "project/edit/undo_service.h"
#include "tests/app/heavy_frames.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace HeavyFrames {

// What "at once" allows a gesture on a loaded machine; the frames it lands
// in take seconds.
constexpr int64_t AtOnceMs = 1000;
// How long a frame or a gesture is waited for before it counts as not answered.
constexpr int LimitMs = 60000;

// Runs the steps in the program once it has started: the question about the
// project's code allowed, any box a failure. The window is closed after them
// whatever happened, its edits discarded.
inline void inProgram(const std::function<void()>& steps)
{
    bool leaving = false;
    EXPECT_EQ(ProgramTest::runProgram(
                  [&] {
                      ProgramTest::runThenClose(allowCode, [&] {
                          ASSERT_TRUE(Input::activate());
                          steps();
                          Undo::UndoService::Get()->modified = false;
                      }, leaving);
                  },
                  ProgramTest::noBoxes(leaving)),
              0);
}

// The same once the project has opened and its first frame was shown.
inline void inProgram(const std::string& project, const std::function<void()>& steps)
{
    inProgram([&] {
        ASSERT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(project), false, true));
        ASSERT_TRUE(waitFor([] { return figure() != nullptr; }, 20000)) << "the project did not open";
        ASSERT_TRUE(waitFor([] { return Component::PreviewEditComponent::Get()->picture.picture && !drawing(); },
                            LimitMs))
            << "the first frame was not shown";
        steps();
    });
}

// The milliseconds of the frame ask() asks for, once the one drawn (if any)
// has come, drawn alone.
inline int64_t frameAlone(const std::function<void()>& ask)
{
    waitFor([] { return !drawing(); }, LimitMs);
    const int64_t start = now();
    ask();
    waitFor([] { return !drawing(); }, LimitMs);
    return now() - start;
}
// The same of a fresh frame (freshFrame). No flag here: a function's name
// given to a flag would be taken as true, not called.
inline int64_t frameAlone()
{
    return frameAlone([] { freshFrame(LimitMs); });
}

// The frame ask() asks for, once the one drawn (if any) has come, given
// intoMs to be under way: whether it is still being drawn.
inline bool midFrame(int intoMs, const std::function<void()>& ask)
{
    waitFor([] { return !drawing(); }, LimitMs);
    ask();
    waitFor([] { return false; }, intoMs);
    return drawing();
}
// The same of a fresh frame, asked for as an edit asks for one.
inline bool midFrame(int intoMs)
{
    return midFrame(intoMs, [] { freshFrame(LimitMs); });
}

// A gesture made while a frame is drawn: the milliseconds of its answer (-1:
// none came), and whether a frame was under way as it began.
struct TimedGesture {
    const char* name;
    int64_t took = -1;
    bool midFrame = false;
};
struct Gestures {
    std::array<TimedGesture, 3> each{{{"a drag on the timeline"}, {"Ctrl+Z"}, {"a typed value and Ctrl+S"}}};
};

// The value the third gesture types.
constexpr int TypedValue = 321;

// A drag of the figure on the timeline, its Ctrl+Z, and TypedValue typed
// into its X with Ctrl+S (saved to the project's file), each begun once
// aFrame() has asked for a frame; the figure must be the focus object. The
// screen is kept as <shots>_dragged after the drag and <shots>_typed_and_saved
// at the end.
inline Gestures makeGestures(const std::function<bool()>& aFrame, const std::string& project, const std::string& shots)
{
    Gestures gestures;
    for (size_t g = 0; g < gestures.each.size(); ++g) {
        TimedGesture& gesture = gestures.each[g];
        gesture.midFrame = aFrame();
        gesture.took = g == 0 ? dragFigure(LimitMs) : g == 1 ? undoDrag(LimitMs) : typeAndSave(TypedValue, project, LimitMs);
        if (g == 0)
            XvfbTest::capture(shots + "_dragged");
    }
    XvfbTest::capture(shots + "_typed_and_saved");
    return gestures;
}

// Prints the figures (no line end: a test may add its own).
inline void printGestures(const std::string& key, int64_t alone, const Gestures& gestures)
{
    std::printf("%s: frame alone %lld ms", key.c_str(), (long long)alone);
    for (const TimedGesture& g : gestures.each)
        std::printf("; %s %lld ms%s", g.name, (long long)g.took, g.midFrame ? " (mid-frame)" : "");
}

// A gesture begins this long into its frame (midFrame).
constexpr int IntoFrameMs = 300;

// The frame alone is slow enough that a gesture begun IntoFrameMs into it
// and waiting for the rest of it would take past AtOnceMs, and each gesture
// began while a frame was drawn: the gestures' figures then say whether
// they waited for the work.
inline void expectBegunMidWork(const Gestures& gestures, int64_t alone)
{
    EXPECT_GT(alone, AtOnceMs + IntoFrameMs + 200) << "the frame alone is too fast to show a wait: make it heavier";
    for (const TimedGesture& g : gestures.each)
        EXPECT_TRUE(g.midFrame) << g.name << " did not begin while a frame was drawn";
}

// Each gesture was answered within AtOnceMs.
inline void expectAnsweredAtOnce(const Gestures& gestures, int64_t alone)
{
    for (const TimedGesture& g : gestures.each) {
        EXPECT_GE(g.took, 0) << g.name << " was not answered";
        EXPECT_LT(g.took, AtOnceMs) << g.name << " waited for the frame (the frame alone: " << alone << " ms)";
    }
}

} // namespace HeavyFrames
