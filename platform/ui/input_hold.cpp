#include "platform/ui/input_hold.h"

#include "platform/os/stop_request.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface_qt.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace Platform::Ui {

namespace {

// One event kept: where it went, a copy of it and whether its window was
// active when it came.
struct Kept {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
    bool active = false;
};

bool isPersonsInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    // In their place among the rest: a box taking the keyboard must not end
    // a drag whose end is still kept.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Leave: return true;
    // The close button; the program's own closing is no input.
    case QEvent::Close: return event.spontaneous();
    default: return event.type() == DroppedFilesEvent::kind();
    }
}

class Keeper : public QObject {
public:
    int holds = 0;
    // Kept by the holds open now.
    std::vector<Kept> kept;
    // Kept by holds that ended, handed back in order from the main loop;
    // what comes before they are all handed back joins them, behind.
    std::deque<Kept> handing;
    bool handingPosted = false;
    // The event being handed back now: it passes.
    QEvent* handingNow = nullptr;
    // While the wait itself handles events: the input of every window of the
    // program is kept (a box the wait shows later takes its own).
    bool everywhere = false;
    int64_t closeAt = 0; // the first close kept by the holds open now

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event == handingNow || !isPersonsInput(*event) || !receiver->isWidgetType())
            return false;
        Surface* surface = Surface::main();
        QWidget* frame = surface ? surfaceFrame(*surface) : nullptr;
        if (!frame || (!everywhere && static_cast<QWidget*>(receiver)->window() != frame))
            return false;
        Kept k{receiver, std::unique_ptr<QEvent>(event->clone()), frame->isActiveWindow()};
        // A close taken here is refused for now: the window stays (and open
        // to the next press) until the kept one is handed back.
        if (event->type() == QEvent::Close)
            event->ignore();
        if (holds == 0) {
            handing.push_back(std::move(k));
            return true;
        }
        if (event->type() == QEvent::Close && static_cast<QWidget*>(receiver)->window() == frame && !closeAt)
            closeAt = Platform::Os::steadyMilliseconds();
        kept.push_back(std::move(k));
        return true;
    }
};

Keeper* keeper = nullptr;
bool givingBackActive = false;

void install()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(keeper);
}

void uninstall()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(keeper);
}

// Hands what was kept to the window, in order, from the main loop. An event
// handled there may wait again: what comes meanwhile is kept by that wait,
// and follows the rest of these once it ended. Until all are handed back,
// what the person does joins them (nothing overtakes what came before it).
void giveBack()
{
    keeper->handingPosted = false;
    while (keeper->holds == 0 && !keeper->handing.empty()) {
        Kept k = std::move(keeper->handing.front());
        keeper->handing.pop_front();
        if (!k.receiver)
            continue;
        const bool outer = std::exchange(givingBackActive, k.active);
        QEvent* const outerEvent = std::exchange(keeper->handingNow, k.event.get());
        QCoreApplication::sendEvent(k.receiver, k.event.get());
        keeper->handingNow = outerEvent;
        givingBackActive = outer;
    }
    if (keeper->holds == 0 && keeper->handing.empty())
        uninstall();
}

void postGiveBack()
{
    if (keeper->handingPosted)
        return;
    keeper->handingPosted = true;
    postToMainThread([] { giveBack(); });
}

} // namespace

InputHold::InputHold()
{
    if (!QCoreApplication::instance())
        return;
    if (!keeper)
        keeper = new Keeper;
    // Installed again (it may be installed for a hand-back): first among the filters.
    if (keeper->holds++ == 0) {
        uninstall();
        install();
    }
}

InputHold::~InputHold()
{
    if (!QCoreApplication::instance() || !keeper || keeper->holds == 0)
        return;
    if (--keeper->holds > 0)
        return;
    keeper->closeAt = 0;
    keeper->everywhere = false;
    for (Kept& k : keeper->kept)
        keeper->handing.push_back(std::move(k));
    keeper->kept.clear();
    if (keeper->handing.empty())
        uninstall();
    else
        postGiveBack();
}

bool inputHeld()
{
    return keeper && keeper->holds > 0;
}

int heldInputCount()
{
    return keeper ? int(keeper->kept.size()) : 0;
}

int64_t heldCloseAt()
{
    return keeper && keeper->holds > 0 ? keeper->closeAt : 0;
}

void dropHeldClose()
{
    if (!keeper)
        return;
    std::erase_if(keeper->kept, [](const Kept& k) { return k.event->type() == QEvent::Close; });
    keeper->closeAt = 0;
}

void processMessagesKeepingInput()
{
    TaskHold hold;
    if (!QCoreApplication::instance())
        return;
    if (!keeper || keeper->holds == 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    const bool outer = std::exchange(keeper->everywhere, true);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    keeper->everywhere = outer;
}

bool givenBackWhileActive()
{
    return givingBackActive;
}

} // namespace Platform::Ui
