#include "platform/ui/application.h"

#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/ui/file_cells.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/focus_style.h"
#include "platform/ui/input_hold.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/surface_qt.h"
#include "platform/ui/tip_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QThreadPool>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>

namespace Platform::Ui {

namespace {
std::unique_ptr<QApplication> application;
bool displayUsed = false;
bool offscreenAsked = false; // the environment chose a platform without a display
std::string namedDisplay;    // the display the environment named, empty when none
std::mutex boxMutex;
std::function<void(const MessageBox&)> boxLog;
bool toolkitJapanese = false;
QTranslator* toolkitTranslator = nullptr; // a child of the application

// The toolkit's Japanese texts. The file-system model asks the type texts of
// its entries ("Folder", "Drive", "Shortcut", ...) under the icon provider's
// context, which its Japanese file lacks; the file holds the same texts under
// the file dialog's context, where they stood before: they are taken from there.
class ToolkitTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", source, disambiguation, n);
        return text;
    }
};

QLocale localeOfToolkit();

// Installs or removes the toolkit's Japanese texts to match toolkitJapanese.
// Without the translation files the toolkit keeps its English texts.
void applyToolkitLanguage()
{
    if (!QCoreApplication::instance())
        return;
    if (toolkitJapanese && !toolkitTranslator) {
        auto translator = std::make_unique<ToolkitTexts>(QCoreApplication::instance());
        if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            QCoreApplication::installTranslator(translator.get()))
            toolkitTranslator = translator.release();
    } else if (!toolkitJapanese && toolkitTranslator) {
        QCoreApplication::removeTranslator(toolkitTranslator);
        delete toolkitTranslator;
        toolkitTranslator = nullptr;
    }
}

QLocale localeOfToolkit()
{
    const QLocale system = QLocale::system();
    const QLocale::Language language = toolkitJapanese ? QLocale::Japanese : QLocale::English;
    if (system.language() == language)
        return system;
    return QLocale(language, toolkitJapanese ? QLocale::Japan : QLocale::UnitedStates);
}

} // namespace

QLocale toolkitLocale()
{
    return localeOfToolkit();
}

namespace {

bool isSet(const char* value)
{
    return value && *value;
}

bool displayReachable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    offscreenAsked = platform && (std::string(platform).rfind("offscreen", 0) == 0 ||
                                  std::string(platform).rfind("minimal", 0) == 0);
    const char* display = isSet(std::getenv("WAYLAND_DISPLAY")) ? std::getenv("WAYLAND_DISPLAY") : std::getenv("DISPLAY");
    namedDisplay = isSet(display) ? display : "";
    return !offscreenAsked && !namedDisplay.empty();
}

// The toolkit's thread pool draws for every thread (it splits large fills and
// scales pictures there). Its threads are all made here, by the thread that
// keeps the process's starting priority, and never expire: none takes the
// priority of whichever thread first needed it.
void fillToolkitPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = pool->maxThreadCount();
    if (count <= 0)
        return;
    pool->setExpiryTimeout(-1);
    Platform::Os::runAtStartingPriority([&] {
        // Each task holds its thread until all have one, so that each gets a thread of its own.
        // wait rule: the pool is filled at start, before any project is open.
        auto all = std::make_shared<std::latch>(count);
        for (int i = 0; i < count; ++i) {
            if (!pool->tryStart([all] { all->arrive_and_wait(); }))
                all->count_down();
        }
        all->wait();
    });
}
} // namespace

bool initializeApplication()
{
    if (application || QCoreApplication::instance())
        return displayUsed;
    if (!displayReachable()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!isSet(std::getenv("QT_QPA_PLATFORM"))) {
        // The display the environment names may not answer (a display variable
        // left over from an ended session): the toolkit then goes on without a
        // display instead of ending the program.
        ::setenv("QT_QPA_PLATFORM",
                 isSet(std::getenv("WAYLAND_DISPLAY")) ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "velmora2";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    installFocusMarkStyle();
    installPlainTextGate();
    applyToolkitLanguage();
    // Boxes wait for a person only when a real display was reached.
    const QString platform = QGuiApplication::platformName();
    displayUsed = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    openMainThread();
    fillToolkitPool();
    return displayUsed;
}

bool hasApplication()
{
    return QCoreApplication::instance() != nullptr;
}

bool openWithDesktop(const std::wstring& target)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdWString(target)});
}

bool hasDisplay()
{
    return hasApplication() && displayUsed;
}

std::string missingDisplay()
{
    if (!hasApplication() || displayUsed || offscreenAsked)
        return {};
    if (namedDisplay.empty())
        return "no display is named (DISPLAY and WAYLAND_DISPLAY are empty)";
    return "the display \"" + namedDisplay + "\" does not answer";
}

void shutdownApplication()
{
    closeMainThread();
    // Windows held by objects that outlive the application go before it.
    destroyTipWindows();
    toolkitTranslator = nullptr; // goes with the application
    application.reset();
}

void setToolkitJapanese(bool japanese)
{
    toolkitJapanese = japanese;
    applyToolkitLanguage();
    // The toolkit's default locale follows the language chosen, so that what
    // it words by the locale (the types of files, from the desktop's names of
    // file types; the order of sorted texts) is in that language too. Chosen
    // on the main thread, at the start and at a change of language.
    QLocale::setDefault(localeOfToolkit());
}

MachineFacts queryMachineFacts()
{
    MachineFacts facts;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return facts;
    QStyleHints* hints = QGuiApplication::styleHints();
    if (int rate = hints->keyboardAutoRepeatRate(); rate > 0)
        facts.keyRepeatInterval = 1000 / rate;
    if (int flash = hints->cursorFlashTime(); flash > 0)
        facts.caretBlinkTime = flash / 2; // a full on-off cycle in the toolkit
    // A press becomes a drag once it moved the desktop's own start-drag distance.
    int drag = hints->startDragDistance();
    facts.dragWidth = facts.dragHeight = drag > 0 ? drag : 6;
    if (int click = hints->mouseDoubleClickInterval(); click > 0)
        facts.doubleClickTime = click;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize size = screen->size();
        facts.screenWidth = size.width();
        facts.screenHeight = size.height();
        facts.dpi = static_cast<int>(screen->logicalDotsPerInch() + 0.5);
    }
    return facts;
}

BoxAnswer showMessageBox(const MessageBox& box)
{
    ModalPoint point;
    point.kind = ModalKind::MessageBox;
    point.name = "MessageBox";
    point.caption = box.caption;
    point.text = box.text;
    point.defaultAnswer = static_cast<int>(box.defaultAnswer);
    point.setSubject(&box);
    if (!personAnswers(point)) {
        std::function<void(const MessageBox&)> log;
        {
            std::lock_guard lock(boxMutex);
            log = boxLog;
        }
        if (log)
            log(box);
        return static_cast<BoxAnswer>(answerWithoutPerson(point));
    }
    QWidget* owner = nullptr;
    if (box.owned && Surface::main())
        owner = surfaceFrame(*Surface::main());
    QMessageBox dialog(owner);
    dialog.setObjectName(QStringLiteral("MessageBox"));
    dialog.setWindowModality(Qt::ApplicationModal);
    // A box's text often names a file, which may look like markup.
    dialog.setTextFormat(Qt::PlainText);
    dialog.setText(QString::fromStdWString(shownText(box.text)));
    dialog.setWindowTitle(QString::fromStdWString(shownLine(box.caption)));
    switch (box.icon) {
    case BoxIcon::None: dialog.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Information: dialog.setIcon(QMessageBox::Information); break;
    case BoxIcon::Warning: dialog.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Error: dialog.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: dialog.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons buttons;
    switch (box.buttons) {
    case BoxButtons::Ok: buttons = QMessageBox::Ok; break;
    case BoxButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case BoxButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case BoxButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    dialog.setStandardButtons(buttons);
    auto toButton = [](BoxAnswer a) {
        switch (a) {
        case BoxAnswer::Ok: return QMessageBox::Ok;
        case BoxAnswer::Cancel: return QMessageBox::Cancel;
        case BoxAnswer::Yes: return QMessageBox::Yes;
        case BoxAnswer::No: return QMessageBox::No;
        }
        return QMessageBox::Ok;
    };
    dialog.setDefaultButton(toButton(box.defaultAnswer));
    int answer = QMessageBox::Cancel;
    if (inputHeld()) {
        // The main window stays open to the person, whose input is kept for
        // the end of the wait (a modal box would let the toolkit drop it),
        // and keeps the keyboard: a drag under way goes on under the box.
        dialog.setWindowModality(Qt::NonModal);
        dialog.setAttribute(Qt::WA_ShowWithoutActivating);
        dialog.setProperty(OpenOverHeldInput, true);
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, [&](int result) {
            answer = result;
            loop.quit();
        });
        dialog.show();
        Platform::Os::ProjectHold::waitPoint("a message box's answer (Platform::Ui::showMessageBox)");
        loop.exec();
    } else {
        Platform::Os::ProjectHold::waitPoint("a message box's answer (Platform::Ui::showMessageBox)");
        answer = dialog.exec();
    }
    activateAfterModal();
    switch (answer) {
    case QMessageBox::Ok: return BoxAnswer::Ok;
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    default: return BoxAnswer::Cancel;
    }
}

void setMessageBoxAnswerer(std::function<BoxAnswer(const MessageBox&)> a)
{
    if (!a) {
        setAnswerer(ModalKind::MessageBox, nullptr);
        return;
    }
    setAnswerer(ModalKind::MessageBox, [a = std::move(a)](ModalPoint& point) {
        const MessageBox* box = point.subjectAs<const MessageBox>();
        return box ? static_cast<int>(a(*box)) : point.defaultAnswer;
    });
}

void setMessageBoxLog(std::function<void(const MessageBox&)> log)
{
    std::lock_guard lock(boxMutex);
    boxLog = std::move(log);
}

} // namespace Platform::Ui
