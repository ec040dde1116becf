/*
 * Turns the edit service's requests into message boxes, modal dialogs and calls on the window's
 * footer, cursor and key watch. The dialogs that edit values share one path: the caller's values
 * are copied into a local dialog, show() runs it, and the results are copied back only when it
 * returns true, so Cancel leaves the caller's arguments untouched. The footer, cursor and
 * key-watch methods look up the window services on each call and do without them when there are
 * none. The class adds no fields, so nothing is carried from one call to the next.
 */
#include "ui/menus/edit_service_host.h"

#include "ui/menus/dialogs/alias_dialog.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "core/log.h"
#include "platform/ui/application.h"
#include "ui/window/window_control.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

namespace Dialog {

bool EditServiceHost::showConfirm(const wchar_t* text)
{
    // The namespace qualifier is needed: the bare name would find this member first and call
    // itself without end. The same holds for the save-file and exception forwards below.
    return Dialog::showConfirm(text);
}

Edit::EditHost::SaveAnswer EditServiceHost::askOverwrite(const std::wstring& text)
{
    stopPlayback();
    Platform::Ui::MessageBox box;
    // The box is owned only when a window service exists, so the question can also be asked before
    // or without a main window.
    box.owned = Window::WindowService::Get() != nullptr;
    box.text = text;
    box.caption = ProductTitle;
    box.icon = Platform::Ui::BoxIcon::Warning;
    box.buttons = Platform::Ui::BoxButtons::YesNoCancel;
    // Cancel is the preselected answer, so a stray Enter does not overwrite a file.
    box.defaultAnswer = Platform::Ui::BoxAnswer::Cancel;
    switch (Platform::Ui::showMessageBox(box)) {
    case Platform::Ui::BoxAnswer::Yes: return SaveAnswer::Overwrite;
    // No does not mean "do not save" here: it sends the caller on to choose another path. An
    // answer other than Yes or No falls to Cancel.
    case Platform::Ui::BoxAnswer::No: return SaveAnswer::SaveAs;
    default: return SaveAnswer::Cancel;
    }
}

bool EditServiceHost::showSceneDialog(const wchar_t* title, Edit::SceneSettings& settings, bool withName)
{
    SceneDialog dialog;
    dialog.title = title;
    dialog.withName = withName;
    dialog.values = settings;
    if (!dialog.show())
        return false;
    settings = dialog.values;
    return true;
}

bool EditServiceHost::inputString(const wchar_t* title, std::wstring& text, size_t maxLength)
{
    InputStringDialog dialog;
    dialog.title = title;
    dialog.text = text;
    dialog.maxLength = maxLength;
    if (!dialog.show())
        return false;
    text = dialog.text;
    return true;
}

// Only the upper bound is passed; the lower end of the range stays at the dialog's own default.
// The rate and scale go along so that the length can also be given as a time.
bool EditServiceHost::inputFrameLength(const wchar_t* title, int& frames, int maximum, int videoRate, int videoScale)
{
    FrameLengthDialog dialog;
    dialog.title = title;
    dialog.frames = frames;
    dialog.maximum = maximum;
    dialog.videoRate = videoRate;
    dialog.videoScale = videoScale;
    if (!dialog.show())
        return false;
    frames = dialog.frames;
    return true;
}

bool EditServiceHost::inputNumber(const wchar_t* title, const wchar_t* label, double& value, double minimum,
                                  double maximum)
{
    InputNumberDialog dialog;
    dialog.title = title;
    dialog.label = label;
    dialog.value = value;
    dialog.minimum = minimum;
    dialog.maximum = maximum;
    if (!dialog.show())
        return false;
    value = dialog.value;
    return true;
}

bool EditServiceHost::showAliasDialog(const std::wstring& subject, bool subjectIsKey, std::wstring& name,
                                      std::wstring& label)
{
    AliasDialog dialog;
    dialog.subject = subject;
    dialog.subjectIsKey = subjectIsKey;
    dialog.name = name;
    dialog.label = label;
    if (!dialog.show())
        return false;
    // Both strings are written together after OK, so the caller never sees a new name beside an
    // old label.
    name = dialog.name;
    label = dialog.label;
    return true;
}

bool EditServiceHost::showSaveFileDialog(std::wstring& path, const std::wstring& filter)
{
    return Dialog::showSaveFileDialog(path, filter);
}

void EditServiceHost::showApplicationException(const std::wstring& message)
{
    Dialog::showApplicationException(message);
}

void EditServiceHost::setFooterMessage(const std::wstring& title, const std::wstring& detail, float progress)
{
    // Without a window or its footer the text goes to the verbose log instead, and the progress
    // value is dropped.
    if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
        window->footer->setMessage(title, detail, progress);
    else
        System::Log::verbose("Window::WindowFooter::setMessage", L"%s %s", title.c_str(), detail.c_str());
}

void EditServiceHost::setDeniedCursor()
{
    Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    if (!mouse)
        return;
    // Sets only the current cursor and leaves defaultCursor alone, unlike setBusyCursor.
    mouse->setCursor(&Window::Cursors::No);
    mouse->mouseCursor.updateWindowCursor();
}

bool EditServiceHost::isControlKeyDown()
{
    // A static query, so it needs no mouse service instance and no null check.
    return Window::WindowMouseService::isKeyDown(Window::WindowMouseService::WatchControlKey);
}

void EditServiceHost::setBusyCursor(bool busy)
{
    Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    if (!mouse)
        return;
    // The busy cursor stays while the pointer moves: it is the default meanwhile.
    mouse->mouseCursor.defaultCursor = busy ? &Window::Cursors::AppStarting : &Window::Cursors::Arrow;
    // The default is replaced first and then made current, so the change shows at once and not
    // only at the next pointer move.
    mouse->setCursor(mouse->mouseCursor.defaultCursor);
    mouse->mouseCursor.updateWindowCursor();
}

bool EditServiceHost::isMousePending()
{
    const Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    return mouse && mouse->pressTarget;
}

int EditServiceHost::getKeyWatch(Window::WindowControl*)
{
    // The window has one key watch; a control asks whether one is running.
    const Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    // The control argument is ignored: the answer is the watched key whichever control started the
    // watch, or 0 when no watch is running.
    return mouse && mouse->keyWatchTarget ? mouse->keyWatchKey : 0;
}

void EditServiceHost::setKeyWatch(Window::WindowControl* control, int code)
{
    // Without a mouse service the request is dropped silently, and getKeyWatch keeps returning 0.
    if (Window::WindowMouseService* mouse = Window::WindowMouseService::Get())
        mouse->watchKey(control, code);
}

} // namespace Dialog
