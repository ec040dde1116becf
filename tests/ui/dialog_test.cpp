// Error boxes: the reports of the lower layers once the boxes are installed,
// and the forms other threads post.
#include "core/event_service.h"
#include "core/report.h"
#include "core/worker_thread.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "tests/support/test_support.h"
#include "ui/menus/dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Replaces the real message box with an answerer that records each caption and text in shown,
// joined by a bar, and returns the box's default answer, so no case waits for a user. SetUp also
// installs the sink that turns System::Report calls into such boxes. The cases raise errors,
// directly or from a worker thread, and compare shown and the captured log.
struct Boxes : ::testing::Test {
    void SetUp() override
    {
        Platform::Ui::initializeApplication();
        Platform::Ui::setMessageBoxAnswerer([this](const Platform::Ui::MessageBox& box) {
            shown.push_back(box.caption + L"|" + box.text);
            return box.defaultAnswer;
        });
        Dialog::installReportSink();
    }
    void TearDown() override
    {
        System::Report::setSink({});
        // The answerer captures this fixture, so it must not stay installed after the case ends.
        Platform::Ui::setMessageBoxAnswerer(nullptr);
        Platform::Ui::shutdownApplication();
    }
    std::vector<std::wstring> shown;
};
} // namespace

TEST_F(Boxes, ReportsOfTheLowerLayersBecomeLoggedErrorBoxes)
{
    TestKit::LogCapture log;
    System::Report::showError("Failed to register effect. [%s]", "x");
    // The wide overload is formatted too: %s takes the wide text and %% shrinks to one percent
    // sign, giving "全部 100%".
    System::Report::showError(L"%s 100%%", L"全部");
    System::Report::showException(std::runtime_error("export failed"));
    // Exception boxes name the version too.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Velmora Tessel2|Failed to register effect. [x]",
                                                L"Velmora Tessel2|全部 100%",
                                                Dialog::exceptionCaption() + L"|export failed"}));
    // The check above takes its caption from exceptionCaption() itself, so the layout is pinned
    // here separately.
    EXPECT_EQ(Dialog::exceptionCaption(),
              std::wstring(L"Velmora Tessel2 [") + Dialog::programVersion() + L"] : Application Exception");
    EXPECT_TRUE(log.contains("ERROR|Dialog::showError|show error dialog.\nFailed to register effect. [x]"));
    EXPECT_TRUE(log.contains("ERROR|Dialog::showException|show exception dialog.\nexport failed"));
}

TEST_F(Boxes, WorkersPostErrorsAndExceptionsForTheMainThread)
{
    System::ServiceReference<Event::EventService> events;
    Worker::WorkerThread worker("Poster");
    bool posted = false;
    worker.request(0, [&posted] {
        posted = Dialog::postError(L"disk %s is full (%d%%)", L"D:", 100);
        Dialog::postException(std::runtime_error("export failed"));
    });
    // The worker writes posted through a reference, so it is read only after this wait.
    worker.wait();
    EXPECT_TRUE(posted);
    // Posted boxes appear only while the main thread processes messages. This asserts because
    // shown[0] and shown[1] are indexed next.
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return shown.size() == 2; }, 5000));
    EXPECT_EQ(shown[0], L"Velmora Tessel2|disk D: is full (100%)");
    EXPECT_EQ(shown[1], Dialog::exceptionCaption() + L"|export failed");

    // Once the main thread takes nothing more, the worker hears that its message went nowhere.
    TestKit::LogCapture log;
    // TearDown calls this again, so a second shutdown has to be harmless.
    Platform::Ui::shutdownApplication();
    // posted is still true from the first request, so reading false afterwards shows that this
    // call's result was stored.
    worker.request(0, [&posted] { posted = Dialog::postError(L"late %d", 1); });
    worker.wait();
    EXPECT_FALSE(posted);
    EXPECT_TRUE(log.contains("ERROR|Dialog::postError|error not shown.\nlate 1"));
}
