/*
 * Shows error, exception and question boxes and lets other threads ask for one. The direct
 * functions stop playback and then wait in a message box, while the posted ones hand over an event
 * command and return. showException and showError write the log before the box opens, so the text
 * is on record while the person is still reading it.
 */
#include "ui/menus/dialog.h"

#include "core/event_command.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/report.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/ui/application.h"
#include "project/edit/edit_service.h"
#include "ui/window/window_service.h"

#include <cstdarg>
#include <string>

namespace Dialog {

namespace {
// Counts the terminator, so a message keeps at most 1023 characters.
constexpr size_t MessageSize = 1024;
constexpr const wchar_t* Caption = L"Velmora Tessel2";

// Without the window service a box has no owner and holds the whole application.
bool windowServiceExists()
{
    return Window::WindowService::Get() != nullptr;
}

int showErrorBox(const std::wstring& text)
{
    stopPlayback();
    Platform::Ui::MessageBox box;
    box.owned = windowServiceExists();
    box.text = text;
    box.caption = Caption;
    box.icon = Platform::Ui::BoxIcon::Error;
    return static_cast<int>(Platform::Ui::showMessageBox(box));
}
} // namespace

// The header's extern declaration has to come first, as a const at namespace scope would otherwise
// be local to this file.
const wchar_t* const ProductTitle = Caption;

void stopPlayback()
{
    // Both the service and its handler may be absent; then there is nothing to stop.
    if (Edit::EditService* edit = Edit::EditService::Get(); edit && edit->stopPlayback)
        edit->stopPlayback();
}

const wchar_t* programVersion()
{
    return VELMORA_VERSION;
}

std::wstring exceptionCaption()
{
    return std::wstring(Caption) + L" [" + programVersion() + L"] : Application Exception";
}

void showException(const std::exception& e)
{
    System::Log::error("Dialog::showException", "show exception dialog.\n%s", e.what());
    showApplicationException(System::narrowToWide(e.what()));
}

void showApplicationException(const std::wstring& message)
{
    stopPlayback();
    Platform::Ui::MessageBox box;
    box.owned = windowServiceExists();
    box.text = message;
    box.caption = exceptionCaption();
    box.icon = Platform::Ui::BoxIcon::Error;
    Platform::Ui::showMessageBox(box);
}

bool showConfirm(const wchar_t* text)
{
    stopPlayback();
    Platform::Ui::MessageBox box;
    box.owned = windowServiceExists();
    box.text = text;
    box.text = Translate::translate(Translate::Table::Message, text);
    box.caption = Caption;
    box.icon = Platform::Ui::BoxIcon::Warning;
    box.buttons = Platform::Ui::BoxButtons::OkCancel;
    // Cancel is the preset answer, and any answer other than OK returns false.
    box.defaultAnswer = Platform::Ui::BoxAnswer::Cancel;
    return Platform::Ui::showMessageBox(box) == Platform::Ui::BoxAnswer::Ok;
}

int showError(const char* format, ...)
{
    char message[MessageSize];
    va_list args;
    va_start(args, format);
    System::formatNarrowV(message, MessageSize, format, args);
    va_end(args);
    System::Log::error("Dialog::showError", "show error dialog.\n%s", message);
    return showErrorBox(System::narrowToWide(message));
}

int showError(System::WideFormat format, ...)
{
    wchar_t message[MessageSize];
    va_list args;
    va_start(args, format);
    System::formatWideV(message, MessageSize, format, args);
    va_end(args);
    System::Log::error("Dialog::showError", L"show error dialog.\n%s", message);
    const wchar_t* shown = message;
    // The finished message, values included, is what gets looked up; the log above keeps the
    // untranslated text.
    if (Translate::TranslateService::enabled && Translate::TranslateService::Get())
        shown = Translate::TranslateService::Get()->message.translate(message);
    return showErrorBox(shown);
}

bool postError(System::WideFormat format, ...)
{
    wchar_t message[MessageSize];
    va_list args;
    va_start(args, format);
    // Formatted on the calling thread, because pointers among the arguments may be gone when the
    // main thread shows the box.
    int length = System::formatWideV(message, MessageSize, format, args);
    va_end(args);
    Event::EventCommand command;
    command.kind = static_cast<uint32_t>(Event::EventCommandType::ShowError);
    command.payload = std::make_unique<Event::ErrorPayload>(std::wstring(message, static_cast<size_t>(length)));
    if (Event::postEventCommand(std::move(command)))
        return true;
    // The command has been moved from, but the local buffer still holds the text for the log.
    System::Log::error("Dialog::postError", L"error not shown.\n%s", message);
    return false;
}

void postException(const std::exception& e)
{
    Event::postException(Event::EventCommandType::ShowException, e);
}

// Reports from lower layers reach the same boxes. A finished text passes through the message
// buffer once more, so a longer one is cut, and of the two error kinds only the wide one goes
// through the message translation.
void installReportSink()
{
    System::Report::Sink sink;
    sink.exception = [](const std::exception& e) { showException(e); };
    // The messages are finished: never read as a format again.
    sink.error = [](const std::string& message) { return showError("%s", message.c_str()); };
    sink.wideError = [](const std::wstring& message) { return showError(L"%s", message.c_str()); };
    System::Report::setSink(std::move(sink));
}

} // namespace Dialog
