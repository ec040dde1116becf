#include "platform/ui/input_hold.h"

#include "platform/ui/main_thread.h"
#include "platform/ui/surface_qt.h"

#include <QCoreApplication>
#include <QPointer>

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
    std::vector<Kept> kept;

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!isPersonsInput(*event) || !receiver->isWidgetType())
            return false;
        Surface* surface = Surface::main();
        QWidget* frame = surface ? surfaceFrame(*surface) : nullptr;
        if (!frame || static_cast<QWidget*>(receiver)->window() != frame)
            return false;
        kept.push_back({receiver, std::unique_ptr<QEvent>(event->clone()), frame->isActiveWindow()});
        return true;
    }
};

Keeper* keeper = nullptr;
bool givingBackActive = false;

// Hands what was kept to the window, in order, from the main loop. An event
// handled there may wait again: what comes meanwhile is kept by that wait,
// and the rest of these follow once it ended.
void giveBack(std::vector<Kept> events)
{
    auto shared = std::make_shared<std::vector<Kept>>(std::move(events));
    postToMainThread([shared] {
        for (Kept& k : *shared) {
            if (!k.receiver)
                continue;
            const bool outer = std::exchange(givingBackActive, k.active);
            QCoreApplication::sendEvent(k.receiver, k.event.get());
            givingBackActive = outer;
        }
    });
}

} // namespace

InputHold::InputHold()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!keeper)
        keeper = new Keeper;
    if (keeper->holds++ == 0)
        app->installEventFilter(keeper);
}

InputHold::~InputHold()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !keeper || keeper->holds == 0)
        return;
    if (--keeper->holds > 0)
        return;
    app->removeEventFilter(keeper);
    if (!keeper->kept.empty())
        giveBack(std::exchange(keeper->kept, {}));
}

bool inputHeld()
{
    return keeper && keeper->holds > 0;
}

int heldInputCount()
{
    return keeper ? int(keeper->kept.size()) : 0;
}

bool givenBackWhileActive()
{
    return givingBackActive;
}

} // namespace Platform::Ui
