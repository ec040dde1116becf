#include "platform/ui/main_thread.h"

#include "platform/os/hand_off.h"
#include "platform/os/project_hold.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace Platform::Ui {

namespace {
// Guards posting against the application object going away.
std::mutex postMutex;
bool open = false;

// Main thread only.
std::exception_ptr pendingException;
// Whether runMainLoop's loop runs, and a quit asked for while it did not.
bool mainLoopRunning = false;
bool quitPending = false;
// Never destroyed: timers may be killed by exit-time destructors of other units.
std::unordered_map<uintptr_t, QTimer*>& timers = *new std::unordered_map<uintptr_t, QTimer*>();
uintptr_t lastTimerId = 0;
// Never destroyed, as the timers.
std::unordered_map<int, QSocketNotifier*>& watches = *new std::unordered_map<int, QSocketNotifier*>();

// Runs a task or callback; an exception ends the loop and is kept for rethrowing.
template <class F>
void runGuarded(F&& f)
{
    if (pendingException)
        return;
    try {
        f();
    } catch (...) {
        pendingException = std::current_exception();
        QCoreApplication::exit(1);
    }
}

// The toolkit's queue hands posted tasks to the main thread.
Platform::Os::HandOff posting;

// Tasks, timer ticks and handle callbacks that came during a hold, in order
// (main thread). A timer ticks once however often it came meanwhile.
int holds = 0;
std::deque<std::function<void()>>& heldTasks = *new std::deque<std::function<void()>>();
std::unordered_set<uintptr_t>& heldTimers = *new std::unordered_set<uintptr_t>();

void runHeld();

// Runs the callback now, or after the holds: while one lasts, or while what
// came during the last one still waits.
void runOrHold(std::function<void()> f)
{
    if (holds == 0 && heldTasks.empty()) {
        runGuarded(f);
        return;
    }
    heldTasks.push_back(std::move(f));
}

void postRunHeld()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { runHeld(); }, Qt::QueuedConnection);
}

void runHeld()
{
    // A held task may wait under a hold of its own: its end posts this again.
    while (holds == 0 && !heldTasks.empty() && !pendingException) {
        std::function<void()> f = std::move(heldTasks.front());
        heldTasks.pop_front();
        runGuarded(f);
    }
}

void rethrowPending()
{
    if (pendingException) {
        std::exception_ptr e = pendingException;
        pendingException = nullptr;
        std::rethrow_exception(e);
    }
}
} // namespace

void openMainThread()
{
    std::lock_guard lock(postMutex);
    open = true;
}

void closeMainThread()
{
    {
        std::lock_guard lock(postMutex);
        open = false;
    }
    for (auto& [id, timer] : timers)
        delete timer;
    timers.clear();
    for (auto& [handle, notifier] : watches)
        delete notifier;
    watches.clear();
    heldTasks.clear();
    heldTimers.clear();
    // Timers and watches ended after the last turn of the loop wait for a
    // deferred delete that no loop will run: they go now, with the
    // application still there.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pendingException = nullptr;
}

bool postToMainThread(std::function<void()> task)
{
    std::lock_guard lock(postMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!open || !app)
        return false;
    // A queued call on the application object: it lives on the main thread, and
    // posted events for one thread are delivered in posting order.
    const auto giving = posting.give();
    return QMetaObject::invokeMethod(
        app,
        [task = std::move(task)] {
            posting.take();
            runOrHold(task);
        },
        Qt::QueuedConnection);
}

void runMainLoop()
{
    rethrowPending();
    if (QCoreApplication::instance() && !quitPending) {
        mainLoopRunning = true;
        Platform::Os::ProjectHold::waitPoint("the main loop (Platform::Ui::runMainLoop)");
        QCoreApplication::exec();
        mainLoopRunning = false;
    }
    quitPending = false;
    rethrowPending();
}

void quitMainLoop()
{
    // Outside the main loop the toolkit's exit would end every later modal
    // loop at once (a dialog shown after the main window closed): the quit
    // waits for runMainLoop instead.
    if (mainLoopRunning)
        QCoreApplication::exit(0);
    else
        quitPending = true;
}

void processMessages(int maxWaitMs)
{
    rethrowPending();
    if (!QCoreApplication::instance())
        return;
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        // Waits for the next event; the single-shot timer bounds the wait.
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(maxWaitMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    rethrowPending();
}

TaskHold::TaskHold()
{
    ++holds;
}

TaskHold::~TaskHold()
{
    if (--holds == 0 && !heldTasks.empty())
        postRunHeld();
}

bool processMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A negative time-out waits for ever: the loop then sleeps in steps, never spins.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.isForever() ? 10 : std::min<qint64>(deadline.remainingTime(), 10);
        processMessages(static_cast<int>(std::max<qint64>(left, 1)));
    }
    return true;
}

bool runFromEvent(const std::function<void()>& f)
{
    if (pendingException)
        return false;
    runGuarded(f);
    return !pendingException;
}

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

uintptr_t setTimer(uintptr_t id, unsigned elapseMs, void (*proc)(uintptr_t id))
{
    if (!QCoreApplication::instance() || !open)
        return 0;
    auto it = id ? timers.find(id) : timers.end();
    QTimer* timer;
    if (it != timers.end()) {
        timer = it->second;
        timer->disconnect();
    } else {
        id = ++lastTimerId;
        timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        timers.emplace(id, timer);
    }
    QObject::connect(timer, &QTimer::timeout, [id, proc] {
        if (holds == 0 && heldTasks.empty()) {
            runGuarded([&] { proc(id); });
            return;
        }
        if (!heldTimers.insert(id).second)
            return;
        heldTasks.push_back([id, proc] {
            heldTimers.erase(id);
            // Killed meanwhile: no tick.
            if (timers.count(id))
                proc(id);
        });
    });
    timer->start(static_cast<int>(elapseMs));
    return id;
}

bool killTimer(uintptr_t id)
{
    auto it = timers.find(id);
    if (it == timers.end())
        return false;
    QTimer* timer = it->second;
    timers.erase(it);
    timer->stop();
    // The timer may be the one whose callback is running right now.
    timer->deleteLater();
    return true;
}

bool watchHandle(int handle, bool autoReset, std::function<void()> callback, bool duringHolds)
{
    if (!QCoreApplication::instance() || !open)
        return false;
    if (watches.count(handle))
        return true;
    auto* notifier = new QSocketNotifier(handle, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated,
                     [handle, autoReset, duringHolds, callback = std::move(callback)] {
        if (autoReset) {
            uint64_t count;
            if (::read(handle, &count, sizeof count) != sizeof count)
                return; // taken by someone else: not signalled any more
        }
        if (duringHolds)
            runGuarded(callback);
        else
            runOrHold(callback);
    });
    watches.emplace(handle, notifier);
    return true;
}

void unwatchHandle(int handle)
{
    auto it = watches.find(handle);
    if (it == watches.end())
        return;
    QSocketNotifier* notifier = it->second;
    watches.erase(it);
    notifier->setEnabled(false);
    // The notifier may be the one whose callback is running right now.
    notifier->deleteLater();
}

} // namespace Platform::Ui
