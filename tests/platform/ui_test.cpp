#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/shown_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <stdexcept>
#include <thread>

using namespace Platform::Ui;

TEST(MainThread, PostingWithoutAnApplicationDestroysTheTask)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    EXPECT_FALSE(postToMainThread([token] { ++*token; }));
    token.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(isMainThread());
}

TEST(MainThread, TheLoopRunsPostedTasksUntilQuitOrAnException)
{
    initializeApplication();
    EXPECT_TRUE(isMainThread());
    std::vector<int> order;
    std::thread poster([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 3; ++i)
            postToMainThread([&order, i] { order.push_back(i); });
        postToMainThread([] { quitMainLoop(); });
    });
    poster.join();
    runMainLoop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // A task that throws ends the loop; the exception comes out of runMainLoop,
    // and tasks behind it do not run while it is on its way out.
    postToMainThread([] { throw std::runtime_error("from a task"); });
    postToMainThread([&order] { order.push_back(99); });
    try {
        runMainLoop();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from a task");
    }
    processMessages();
    EXPECT_EQ(order.size(), 3u);
    shutdownApplication();
    EXPECT_FALSE(postToMainThread([] {}));
}

TEST(MainThread, WaitingWithoutATimeLimitSleepsBetweenEvents)
{
    initializeApplication();
    std::atomic<bool> done{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        postToMainThread([&done] { done = true; });
    });
    const std::clock_t start = std::clock();
    EXPECT_TRUE(processMessagesUntil([&] { return done.load(); }, -1));
    const double cpuSeconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    poster.join();
    EXPECT_LT(cpuSeconds, 0.1) << "the main thread spun while it waited";
    shutdownApplication();
}

TEST(MainThread, AQuitWithoutARunningLoopLeavesLaterDialogsShowing)
{
    initializeApplication();
    // As a window closed outside the main loop asks (a test, the end of the program).
    quitMainLoop();
    bool driven = false;
    setDialogDriver([&](DialogHandle dialog) {
        driven = true;
        endDialog(dialog, 7);
    });
    DialogProcedure procedure;
    const int result = runDialog("QuitTest", L"after a quit", procedure);
    setDialogDriver(nullptr);
    EXPECT_TRUE(driven) << "the dialog's loop returned at once";
    EXPECT_EQ(result, 7);
    // The quit waited for the main loop: the next one ends at once.
    runMainLoop();
}

// What a screen can show of a text: a line of a row's characters, a screen's
// lines, an ellipsis where some was left out; a menu entry's one short line.
TEST(ShownText, TextsAreCutToWhatAScreenShows)
{
    using namespace Platform::Ui;
    const std::wstring row(ShownLineCharacters, L'a');
    auto lines = [](size_t count, const std::wstring& line) {
        std::wstring text;
        for (size_t i = 0; i < count; ++i)
            text += (i ? L"\n" : L"") + line;
        return text;
    };
    struct Case {
        std::wstring text, shown;
    } cases[] = {
        {L"Root", L"Root"},
        {L"", L""},
        {L"one\ntwo", L"one\ntwo"},
        {row, row},
        {row + L"b", row + L"\u2026"},
        {row + L"bbb\nnext", row + L"\u2026\nnext"},
        {lines(ShownLines, L"x"), lines(ShownLines, L"x")},
        {lines(ShownLines + 1, L"x"), lines(ShownLines, L"x") + L"\u2026"},
        // 16 full rows and one more character: the whole budget, then the ellipsis.
        {lines(16, row) + L"\n+", lines(16, row).substr(0, ShownCharacters) + L"\u2026"},
        {std::wstring(20'000'000, L'\u9577'), std::wstring(ShownLineCharacters, L'\u9577') + L"\u2026"},
    };
    for (const Case& c : cases) {
        const std::wstring shown = shownText(c.text);
        EXPECT_EQ(shown.size(), c.shown.size()) << c.text.size();
        EXPECT_TRUE(shown == c.shown) << c.text.size();
        EXPECT_LE(shown.size(), ShownCharacters + 1);
        // Only the shown prefix counts.
        EXPECT_TRUE(shownText(std::wstring_view(c.text).substr(0, shownPrefix(c.text.size()))) == shown);
    }
    EXPECT_EQ(shownLine(L"Scene 1"), L"Scene 1");
    EXPECT_EQ(shownLine(std::wstring(300, L'n')), std::wstring(ShownEntryCharacters, L'n') + L"\u2026");
    EXPECT_EQ(shownLine(L"first\nsecond"), L"first\u2026");
}
