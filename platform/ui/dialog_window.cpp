/*
 * Builds and runs modal dialogs on Qt widgets. runDialog keeps a DialogWindow and a DialogBox on
 * its stack, lets the procedure create the controls, then blocks in the box's loop. Widget signals
 * and an event filter turn input into DialogWindow::command or a control's hook, both run under
 * guard so that what a handler throws does not cross the event loop. endDialog stores the result
 * and stops the loop; runDialog then rethrows a kept exception or returns the result. Handles are
 * plain pointers into the DialogWindow, so those of a runDialog dialog must not be kept after it
 * returns.
 */
#include "platform/ui/dialog_qt.h"

#include "platform/os/project_hold.h"
#include "platform/ui/application.h"
#include "platform/ui/message.h"
#include "platform/ui/person.h"
#include "platform/ui/surface_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace Platform::Ui {

namespace {

// Held just to read or replace the slot, not while a driver runs, so a driver may itself call
// setDialogDriver or hasDialogDriver without a deadlock.
std::mutex driverMutex;
// Callers hold driverMutex for as long as they use the returned reference.
DialogDriver& driverSlot()
{
    static DialogDriver driver;
    return driver;
}

// Returns a copy made under the lock, so the caller can run it after the lock is gone even if
// another driver is installed meanwhile.
DialogDriver currentDriver()
{
    std::lock_guard lock(driverMutex);
    return driverSlot();
}

uint32_t modifiersOf(Qt::KeyboardModifiers m)
{
    // The bits of DialogEvent::modifiers: Shift with Ctrl gives 1 | 2 = 3, Ctrl with Alt gives 2 |
    // 4 = 6.
    return (m & Qt::ShiftModifier ? 1u : 0u) | (m & Qt::ControlModifier ? 2u : 0u) | (m & Qt::AltModifier ? 4u : 0u);
}

// Passes a control's input events to its hook first.
class ControlEvents : public QObject {
public:
    // The watched widget is the parent and deletes the filter with itself. The control is held by
    // reference and must outlive that widget.
    explicit ControlEvents(DialogControl& control, QObject* parent) : QObject(parent), control_(control) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Comes before the hook test, so an edit or combo box reports FocusLost without a hook
        // too. With a hook, the command arrives before the hook's FocusOut. Drop-down lists do not
        // report it.
        if (e->type() == QEvent::FocusOut &&
            (control_.type == ControlType::Edit || control_.type == ControlType::ComboBox)) {
            // Not when the focus only went to the control's own drop-down or another window.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            QWidget* next = QApplication::focusWidget();
            // The filter sits on a combo box and on its line edit; focus passing between the two
            // stays inside the control and is no loss.
            const bool inside = next && control_.widget && (next == control_.widget || control_.widget->isAncestorOf(next));
            if (!inside && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                control_.dialog->command(control_.id, DialogEvent::FocusLost);
        }
        // Read at each event, so a hook set or removed after the control was created takes effect
        // at once.
        if (!control_.hook)
            return false;
        DialogEvent event;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            // Presses and releases share the code; only the kind differs. The key goes out as a
            // virtual key, not as Qt's own key number.
            event.kind = e->type() == QEvent::KeyPress ? DialogEvent::KeyDown : DialogEvent::KeyUp;
            event.key = virtualKeyOf(key->key(), key->modifiers());
            event.modifiers = modifiersOf(key->modifiers());
            event.text = key->text().toStdWString();
            break;
        }
        case QEvent::ShortcutOverride:
            // A hooked control sees every key before the dialog's shortcuts.
            e->accept();
            return false;
        case QEvent::FocusIn: event.kind = DialogEvent::FocusIn; break;
        case QEvent::FocusOut: event.kind = DialogEvent::FocusOut; break;
        case QEvent::ContextMenu: event.kind = DialogEvent::ContextMenu; break;
        default: return false;
        }
        event.id = control_.id;
        // A hook that throws counts as having consumed the event, because guard returns true after
        // it has ended the dialog.
        const bool consumed = control_.dialog->sendHook(control_, event);
        // Focus changes always get their default handling too.
        return consumed && event.kind != DialogEvent::FocusIn && event.kind != DialogEvent::FocusOut;
    }

private:
    DialogControl& control_;
};

// Sets the weight both ways: with bold false, a widget whose own font is bold still gives the
// normal weight. Without a widget the application's font is the base.
QFont controlFont(const QWidget* widget, bool bold)
{
    QFont font = widget ? widget->font() : QApplication::font();
    font.setBold(bold);
    return font;
}

QStyle::StandardPixmap pixmapOf(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case DialogIcon::Error: return QStyle::SP_MessageBoxCritical;
    case DialogIcon::Question: return QStyle::SP_MessageBoxQuestion;
    // DialogIcon::None lands here as well and gets the information picture.
    default: return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

void DialogWindow::command(int id, int code)
{
    // Drops commands before the dialog opens and after endDialog, so signals sent while the
    // widgets close do not reach the handler. The flag is already set during initialize, so
    // commands raised there are delivered.
    if (!open || !procedure || !procedure->message)
        return;
    DialogEvent event;
    event.kind = DialogEvent::Command;
    event.id = id;
    event.code = code;
    // The handler may end the dialog from in here. Its answer, and the true that guard gives after
    // an exception, are dropped.
    guard([&] { return procedure->message(this, event); });
}

// The control must have a hook, which ControlEvents checks first. A closed dialog answers false,
// leaving the event to the widget.
bool DialogWindow::sendHook(DialogControl& control, const DialogEvent& event)
{
    if (!open)
        return false;
    return guard([&] { return control.hook(event); });
}

DialogBox::DialogBox(DialogWindow& window, QWidget* parent) : QDialog(parent), window_(window)
{
    // CustomizeWindowHint turns off the default title bar set, so just the title and the close
    // button named here are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setSizeGripEnabled(false);
}

// Gets the keys that the focused control and its hook left unhandled. Return, Enter and Escape do
// not go on to QDialog, whose own handling would pick a default button or reject the dialog
// without asking the procedure.
void DialogBox::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter on a button presses it; elsewhere it is the dialog's default command.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
        window_.command(DialogOk);
        return;
    }
    case Qt::Key_Escape: window_.command(DialogCancel); return;
    default: QDialog::keyPressEvent(e);
    }
}

void DialogBox::closeEvent(QCloseEvent* e)
{
    // The close is refused and sent as a command instead: the window goes away when the message
    // handler calls endDialog, and stays if it does not.
    e->ignore();
    window_.command(DialogCancel);
}

void DialogBox::reject()
{
    // Replaces QDialog's own rejection, which would end the loop without setting the
    // DialogWindow's result or its open flag.
    window_.command(DialogCancel);
}

QWidget* controlInputWidget(DialogControl& control)
{
    // Only an editable combo box has a line edit. A drop-down list takes the keys itself, and a
    // control whose widget is gone gives null.
    if (auto* combo = qobject_cast<QComboBox*>(control.widget.data()); combo && combo->lineEdit())
        return combo->lineEdit();
    return control.widget.data();
}

QDialog* dialogBox(DialogHandle dialog)
{
    return dialog ? dialog->box.data() : nullptr;
}

void runDialogDriver(DialogHandle dialog)
{
    // Runs without a guard, so what the driver throws goes to the caller, unlike in runDialog.
    if (DialogDriver driver = currentDriver())
        driver(dialog);
}

void watchControlEvents(DialogControl& control, QWidget* widget)
{
    // The widget owns the filter, so nothing has to remove it.
    widget->installEventFilter(new ControlEvents(control, widget));
}

bool dialogShown(const std::string& name)
{
    // An installed driver answers for the person, who is then not asked.
    if (hasDialogDriver())
        return true;
    ModalPoint point;
    point.kind = ModalKind::Dialog;
    point.name = name;
    return personAnswers(point);
}

int runDialog(const std::string& name, const std::wstring& caption, DialogProcedure& procedure)
{
    if (!hasApplication() || !dialogShown(name))
        return 0;
    // Declared before the box and so destroyed after it: the box, its widgets and their event
    // filters refer to this window and its controls until they are gone.
    DialogWindow window;
    window.name = name;
    window.procedure = &procedure;
    // Over the dialog open now (a file dialog's strip opens dialogs), else over the main window.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        if (Surface* main = Surface::main())
            parent = surfaceFrame(*main);
    DialogBox box(window, parent);
    window.box = &box;
    box.setObjectName(QString::fromStdString(name));
    box.setWindowTitle(QString::fromStdWString(caption));
    // Set before initialize so that endDialog works in there. A dialog ended that early is not
    // shown, and its result is still returned.
    window.open = true;
    if (procedure.initialize)
        window.guard([&] {
            procedure.initialize(&window);
            return true;
        });
    if (window.open) {
        // The driver must run inside the modal loop, so it is queued with a zero timer that fires
        // once exec handles events. The box as context drops the call if it is gone first. A
        // dialog the driver left open ends with 0 directly; its message handler is not asked.
        if (DialogDriver driver = currentDriver()) {
            QTimer::singleShot(0, &box, [&window, driver] {
                window.guard([&] {
                    driver(&window);
                    return true;
                });
                // A dialog the driver left open closes as by the close box.
                if (window.open)
                    endDialog(&window, 0);
            });
        }
        Platform::Os::ProjectHold::waitPoint("a dialog's end (Platform::Ui::runDialog)");
        // The return value is ignored, since endDialog has put the result into the window.
        box.exec();
        activateAfterModal();
    }
    // The box is destroyed on the way out, and focus or text events sent by its dying widgets must
    // find the dialog closed and the hooks empty.
    window.open = false;
    // Controls go with the window; their handles must not outlive it.
    for (auto& control : window.controls)
        control->hook = nullptr;
    // Rethrown here, outside Qt's event loop, and in place of the result.
    if (window.error)
        std::rethrow_exception(window.error);
    return window.result;
}

// The first call wins. A handler that calls endDialog with 5 and then throws keeps 5 as the
// result, as guard's later call with 0 returns early, but runDialog still rethrows.
void endDialog(DialogHandle dialog, int result)
{
    if (!dialog || !dialog->open)
        return;
    // Cleared before done, because hiding the box moves the focus and would otherwise send
    // FocusLost commands to a finished dialog.
    dialog->open = false;
    dialog->result = result;
    if (dialog->box)
        dialog->box->done(result);
}

std::string dialogName(DialogHandle dialog)
{
    return dialog ? dialog->name : std::string();
}

bool dialogOpen(DialogHandle dialog)
{
    return dialog && dialog->open;
}

void dialogWindowSize(DialogHandle dialog, int clientWidth, int clientHeight, int& width, int& height)
{
    int extraWidth = 0, extraHeight = 0;
    // The frame is measured on the visible window; before that the outer size equals the client
    // size. A frame 416 wide around a client area of 400 adds 16 to the width asked for.
    if (dialog && dialog->box && dialog->box->isVisible()) {
        const QRect frame = dialog->box->frameGeometry();
        const QRect client = dialog->box->geometry();
        extraWidth = frame.width() - client.width();
        extraHeight = frame.height() - client.height();
    }
    width = clientWidth + extraWidth;
    height = clientHeight + extraHeight;
}

void placeDialog(DialogHandle dialog, int x, int y, int clientWidth, int clientHeight)
{
    if (!dialog || !dialog->box)
        return;
    // A fixed size also keeps the person from resizing the window. Zero or negative sizes become
    // 1.
    dialog->box->setFixedSize(std::max(clientWidth, 1), std::max(clientHeight, 1));
    dialog->box->move(x, y);
}

void dialogClientSize(DialogHandle dialog, int& width, int& height)
{
    width = height = 0;
    if (dialog && dialog->box) {
        width = dialog->box->width();
        height = dialog->box->height();
    }
}

void dialogWindowRect(DialogHandle dialog, int& left, int& top, int& right, int& bottom)
{
    left = top = right = bottom = 0;
    if (!dialog || !dialog->box)
        return;
    const QRect r = dialog->box->frameGeometry();
    left = r.left();
    top = r.top();
    // The right and bottom edges lie just past the last pixel, unlike QRect::right(): left 100
    // with width 400 gives 500, not 499.
    right = r.left() + r.width();
    bottom = r.top() + r.height();
}

void ownerWindowRect(int& left, int& top, int& right, int& bottom)
{
    if (Surface* main = Surface::main()) {
        main->outerRect(left, top, right, bottom);
        return;
    }
    // Without a main window the caller centres or clamps against the virtual screen's area.
    int width = 0, height = 0;
    virtualScreen(left, top, width, height);
    right = left + width;
    bottom = top + height;
}

void measureDialogText(DialogHandle dialog, const std::wstring& text, bool bold, int& width, int& height)
{
    const QFontMetrics metrics(controlFont(dialog ? dialog->box.data() : nullptr, bold));
    // With no flags, line breaks in the text start new lines, so the width is that of the longest
    // line and the height covers them all.
    const QSize size = metrics.size(0, QString::fromStdWString(text));
    width = size.width();
    height = size.height();
}

// The dialog owns the DialogControl and the box owns the widget. The handle stays valid as more
// controls are added, since the list holds pointers and growing it does not move the controls.
// Gives null without a window.
ControlHandle createControl(DialogHandle dialog, ControlType type, uint32_t style, const std::wstring& text, int id,
                            int x, int y, int width, int height)
{
    if (!dialog || !dialog->box)
        return nullptr;
    auto control = std::make_unique<DialogControl>();
    control->dialog = dialog;
    control->type = type;
    control->id = id;
    QWidget* parent = dialog->box;
    const QString qtext = QString::fromStdWString(text);
    QWidget* widget = nullptr;
    switch (type) {
    case ControlType::Static:
    case ControlType::Icon: {
        auto* label = new QLabel(parent);
        // Keeps text that looks like markup from being drawn as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((style & ControlStyle::RightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        if (style & ControlStyle::Border) {
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            label->setLineWidth(1);
            label->setIndent(3);
            label->setMargin(0);
        }
        // Cut once, to the width given here. The full text is not kept, so controlText returns the
        // shortened one.
        if (style & ControlStyle::EllipsisEnd)
            label->setText(QFontMetrics(label->font()).elidedText(qtext, Qt::ElideRight, width));
        else
            label->setText(qtext);
        widget = label;
        break;
    }
    case ControlType::Edit: {
        auto* edit = new QLineEdit(qtext, parent);
        // Connected after the constructor set the text, so the starting text sends no command.
        // Later changes do, whether typed or set by setControlText.
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [dialog, id] { dialog->command(id, DialogEvent::TextUpdate); });
        widget = edit;
        break;
    }
    case ControlType::ComboBox:
    case ControlType::DropList: {
        auto* combo = new QComboBox(parent);
        if (type == ControlType::ComboBox) {
            combo->setEditable(true);
            // Enter in the field does not add the typed text to the choices.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->lineEdit()->setText(qtext);
            QObject::connect(combo, &QComboBox::editTextChanged, combo,
                             [dialog, id] { dialog->command(id, DialogEvent::TextUpdate); });
        }
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                         [dialog, id] { dialog->command(id, DialogEvent::SelectionChange); });
        widget = combo;
        break;
    }
    case ControlType::Button: {
        auto* button = new QPushButton(qtext, parent);
        // A push button in a QDialog is auto-default unless told otherwise and could be shown as
        // the default button. What Enter does is decided in DialogBox::keyPressEvent.
        button->setAutoDefault(false);
        button->setDefault(false);
        QObject::connect(button, &QPushButton::clicked, button, [dialog, id] { dialog->command(id); });
        widget = button;
        break;
    }
    case ControlType::ListView: widget = createListViewWidget(*control, style, parent); break;
    }
    if (style & ControlStyle::Bold)
        widget->setFont(controlFont(widget, true));
    if (style & ControlStyle::NoFocus)
        widget->setFocusPolicy(Qt::NoFocus);
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    // Needed for a control added while the dialog is already visible, since Qt does not show such
    // a child by itself.
    widget->show();
    // Must be set before controlInputWidget below, which reads it.
    control->widget = widget;
    watchControlEvents(*control, widget);
    // The line edit of an editable combo box gets the key events itself, so it needs a filter of
    // its own for the same control.
    if (QWidget* input = controlInputWidget(*control); input != widget)
        watchControlEvents(*control, input);
    dialog->controls.push_back(std::move(control));
    return dialog->controls.back().get();
}

ControlHandle findControl(DialogHandle dialog, int id)
{
    if (!dialog)
        return nullptr;
    // With a repeated id the control created first is found.
    for (auto& control : dialog->controls)
        if (control->id == id)
            return control.get();
    return nullptr;
}

std::vector<ControlHandle> dialogControls(DialogHandle dialog)
{
    std::vector<ControlHandle> list;
    if (dialog)
        for (auto& control : dialog->controls)
            list.push_back(control.get());
    return list;
}

DialogHandle controlDialog(ControlHandle control)
{
    return control ? control->dialog : nullptr;
}

ControlType controlType(ControlHandle control)
{
    return control ? control->type : ControlType::Static;
}

int controlId(ControlHandle control)
{
    return control ? control->id : 0;
}

void setControlText(ControlHandle control, const std::wstring& text)
{
    if (!control || !control->widget)
        return;
    const QString qtext = QString::fromStdWString(text);
    QWidget* widget = control->widget;
    // Tried by widget class; a list view matches none and is left alone. Changing an edit's text
    // sends TextUpdate, so a handler that sets text in answer to it is entered again when the text
    // differs.
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(qtext);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(qtext);
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A drop-down list has no free text; selectChoice changes what it shows.
        if (combo->isEditable())
            combo->setEditText(qtext);
    } else if (auto* button = qobject_cast<QPushButton*>(widget))
        button->setText(qtext);
}

std::wstring controlText(ControlHandle control)
{
    if (!control || !control->widget)
        return {};
    QWidget* widget = control->widget;
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdWString();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text().toStdWString();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText().toStdWString();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text().toStdWString();
    return {};
}

void setControlPlaceholder(ControlHandle control, const std::wstring& text)
{
    if (!control)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(controlInputWidget(*control)))
        edit->setPlaceholderText(QString::fromStdWString(text));
}

void setControlIcon(ControlHandle control, DialogIcon icon, int size)
{
    if (!control)
        return;
    if (auto* label = qobject_cast<QLabel*>(control->widget.data())) {
        const QIcon picture = label->style()->standardIcon(pixmapOf(icon));
        label->setPixmap(picture.pixmap(size, size));
        label->setAlignment(Qt::AlignCenter);
    }
}

void setControlInputMethod(ControlHandle control, bool enabled)
{
    if (control)
        if (QWidget* input = controlInputWidget(*control))
            input->setAttribute(Qt::WA_InputMethodEnabled, enabled);
}

// The event filter is in place since createControl, so this just swaps the function; an empty one
// removes the hook.
void setControlHook(ControlHandle control, std::function<bool(const DialogEvent&)> hook)
{
    if (control)
        control->hook = std::move(hook);
}

void setControlFocus(ControlHandle control)
{
    if (control)
        if (QWidget* input = controlInputWidget(*control))
            input->setFocus(Qt::OtherFocusReason);
}

bool controlHasFocus(ControlHandle control)
{
    if (!control || !control->widget)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // Counts widgets inside the control, such as a combo box's line edit.
    return focus && (focus == control->widget || control->widget->isAncestorOf(focus));
}

void controlScreenRect(ControlHandle control, int& left, int& top, int& right, int& bottom)
{
    left = top = right = bottom = 0;
    if (!control || !control->widget)
        return;
    const QPoint origin = control->widget->mapToGlobal(QPoint(0, 0));
    left = origin.x();
    top = origin.y();
    right = left + control->widget->width();
    bottom = top + control->widget->height();
}

void controlClientRect(ControlHandle control, int& left, int& top, int& right, int& bottom)
{
    left = top = right = bottom = 0;
    if (!control || !control->widget)
        return;
    // The geometry is relative to the parent widget, which is the dialog box, so its client area
    // is the origin.
    const QRect r = control->widget->geometry();
    left = r.left();
    top = r.top();
    right = r.left() + r.width();
    bottom = r.top() + r.height();
}

void addChoice(ControlHandle control, const std::wstring& text)
{
    if (control)
        if (auto* combo = qobject_cast<QComboBox*>(control->widget.data())) {
            // The first item added to an empty combo box becomes the current one and overwrites
            // the field. With "ab" typed, adding "abc" would leave "abc" there, so the text is
            // saved and put back. The handler may hear TextUpdate for both changes.
            const QString keep = combo->isEditable() ? combo->currentText() : QString();
            combo->addItem(QString::fromStdWString(text));
            if (combo->isEditable())
                combo->setEditText(keep);
        }
}

void clearChoices(ControlHandle control)
{
    if (control)
        if (auto* combo = qobject_cast<QComboBox*>(control->widget.data())) {
            // Clearing the list empties the field as well, so the typed text is saved here too.
            const QString keep = combo->isEditable() ? combo->currentText() : QString();
            combo->clear();
            if (combo->isEditable())
                combo->setEditText(keep);
        }
}

void selectChoice(ControlHandle control, int index)
{
    // An index outside the list selects nothing: with 3 choices, 3 becomes -1. Selecting the
    // current index again sends no SelectionChange.
    if (control)
        if (auto* combo = qobject_cast<QComboBox*>(control->widget.data()))
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int selectedChoice(ControlHandle control)
{
    if (control)
        if (auto* combo = qobject_cast<QComboBox*>(control->widget.data()))
            return combo->currentIndex();
    return -1;
}

int choiceCount(ControlHandle control)
{
    if (control)
        if (auto* combo = qobject_cast<QComboBox*>(control->widget.data()))
            return combo->count();
    return 0;
}

void setDialogDriver(DialogDriver driver)
{
    std::lock_guard lock(driverMutex);
    // A dialog that has already taken its copy of the old driver in runDialog still runs that one.
    driverSlot() = std::move(driver);
}

bool hasDialogDriver()
{
    std::lock_guard lock(driverMutex);
    return bool(driverSlot());
}

} // namespace Platform::Ui
