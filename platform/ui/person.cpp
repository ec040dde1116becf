/*
 * Decides whether a modal question goes to a person or is answered by code, and supplies the
 * answer in the second case. A caller asks personAnswers() first and shows its window only on
 * true; otherwise it takes the result of answerWithoutPerson(). Answerers are looked up by kind
 * and name, then by kind alone, and one that is found takes precedence over the person. The mutex
 * guards the answerers and the list of recorded names.
 */
#include "platform/ui/person.h"

#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/surface_qt.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform::Ui {

namespace {
std::mutex answerMutex;
std::atomic<bool> personGone{false};
// Built at first use, so it is ready even for a call made during static initialization. Callers
// hold answerMutex.
std::map<std::pair<ModalKind, std::string>, Answerer>& answerers()
{
    static std::map<std::pair<ModalKind, std::string>, Answerer> map;
    return map;
}

std::vector<std::string>& windowless()
{
    static std::vector<std::string> names;
    return names;
}

// The answerer standing for the point, or an empty one.
Answerer findAnswerer(const ModalPoint& point)
{
    // The answerer is returned as a copy so that it runs after the lock is released: it may then
    // call setAnswerer() itself without a deadlock. For the same reason, never call this with
    // answerMutex held.
    std::lock_guard lock(answerMutex);
    auto& map = answerers();
    if (!point.name.empty()) {
        auto named = map.find({point.kind, point.name});
        if (named != map.end())
            return named->second;
    }
    auto general = map.find({point.kind, std::string()});
    return general != map.end() ? general->second : Answerer();
}
} // namespace

void setAnswerer(ModalKind kind, Answerer answerer, const std::string& name)
{
    std::lock_guard lock(answerMutex);
    if (answerer)
        answerers()[{kind, name}] = std::move(answerer);
    else
        answerers().erase({kind, name});
}

std::vector<std::string> windowlessAsks()
{
    std::lock_guard lock(answerMutex);
    return windowless();
}

void clearAnswerers()
{
    std::lock_guard lock(answerMutex);
    answerers().clear();
}

bool personAnswers(const ModalPoint& point)
{
    return hasDisplay() && !personGone.load() && !findAnswerer(point);
}

void setPersonGone(bool gone)
{
    // Set before anything closes, so a question raised by the closing is no longer put to the
    // person.
    personGone = gone;
    if (!gone || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The menus first (one may be open over a box), then every modal window.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !(window->isModal() || window->property(OpenOverHeldInput).toBool()))
            continue;
        // reject() ends a dialog with the rejected result, so the code waiting in its exec() goes
        // on as after a cancel.
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }
}

int answerWithoutPerson(ModalPoint& point)
{
    // A person would answer this point, or a test drives the dialogs' windows:
    // the caller asks here instead of showing its own window.
    const bool windowed = point.kind == ModalKind::Dialog || point.kind == ModalKind::FileBox;
    // A dialog driver counts for dialogs and file boxes only. The record changes nothing in the
    // answer, and a name asked twice is listed twice.
    if (hasApplication() && (personAnswers(point) || (windowed && hasDialogDriver()))) {
        std::fprintf(stderr, "velmora2: %s asked without a window of its own\n", point.name.c_str());
        std::lock_guard lock(answerMutex);
        windowless().push_back(point.name);
    }
    Answerer answerer = findAnswerer(point);
    return answerer ? answerer(point) : point.defaultAnswer;
}

} // namespace Platform::Ui
