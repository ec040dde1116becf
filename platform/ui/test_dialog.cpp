/*
 * Drives the Qt widgets of a dialog with synthetic key, mouse and input-method events and reads
 * back what they show. Input functions deliver their events synchronously and then run the event
 * loop, so that queued follow-up work is done before the test looks. The file dialog functions
 * reach Qt's inner widgets by object name, so they depend on Qt drawing the dialog itself. The
 * list functions share one record of held buttons, so a listPress needs its listRelease before an
 * unrelated gesture starts.
 */
#include "platform/ui/test_dialog.h"

#include "platform/ui/dialog_qt.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QToolTip>
#include <QTest>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include <cstring>

namespace Platform::Ui::TestInput {
// The parameter types here must stay those of the definitions, or the program does not link.
Qt::Key toolkitKey(int virtualKey, uint32_t modifiers);
Qt::KeyboardModifiers toolkitModifiers(uint32_t modifiers);
QString toolkitKeyText(int virtualKey, uint32_t modifiers);
} // namespace Platform::Ui::TestInput

namespace Platform::Ui::TestDialog {

namespace {
// Delivers the press and the release straight to the widget, past the window system and the focus
// lookup.
void sendKeyTo(QWidget* widget, int virtualKey, uint32_t modifiers)
{
    if (!widget)
        return;
    const Qt::Key qkey = TestInput::toolkitKey(virtualKey, modifiers);
    Qt::KeyboardModifiers m = TestInput::toolkitModifiers(modifiers);
    // Modifier keys carry their own modifier while pressed, as the desktop sends them.
    if (qkey == Qt::Key_Control)
        m |= Qt::ControlModifier;
    else if (qkey == Qt::Key_Shift)
        m |= Qt::ShiftModifier;
    // The text travels with the event because a line edit inserts the event's text and does not
    // derive it from the key code.
    const QString text = TestInput::toolkitKeyText(virtualKey, modifiers);
    QKeyEvent press(QEvent::KeyPress, qkey, m, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, qkey, m, text);
    if (widget)
        QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
}

// Activates the dialog before setting the focus, since a widget holds the keyboard focus only in
// an active window.
void focus(ControlHandle control)
{
    if (!control)
        return;
    QWidget* input = controlInputWidget(*control);
    if (QDialog* box = dialogBox(control->dialog))
        box->activateWindow();
    // A line edit that gains the focus by Tab selects its text, so keys typed next replace it; one
    // that already had the focus keeps its caret and selection.
    input->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}
} // namespace

void type(ControlHandle control, const std::wstring& text)
{
    if (!control)
        return;
    focus(control);
    // keyClicks reduces each character to Latin-1, so text outside that range has to go through
    // imeCommit.
    QTest::keyClicks(controlInputWidget(*control), QString::fromStdWString(text));
    QCoreApplication::processEvents();
}

void replaceText(ControlHandle control, const std::wstring& text)
{
    if (!control)
        return;
    focus(control);
    // Needed although focus may select the text: an edit that already had the focus gets no new
    // selection from it.
    if (auto* edit = qobject_cast<QLineEdit*>(controlInputWidget(*control)))
        edit->selectAll();
    // An empty text would send no key at all and leave the old one standing, so Delete removes the
    // selection instead.
    if (text.empty())
        QTest::keyClick(controlInputWidget(*control), Qt::Key_Delete);
    else
        QTest::keyClicks(controlInputWidget(*control), QString::fromStdWString(text));
    QCoreApplication::processEvents();
}

void imeCommit(ControlHandle control, const std::wstring& text)
{
    if (!control)
        return;
    focus(control);
    // The event holds a commit string and no composition text, so the whole text arrives in one
    // step without key events.
    QInputMethodEvent e;
    e.setCommitString(QString::fromStdWString(text));
    QApplication::sendEvent(controlInputWidget(*control), &e);
    QCoreApplication::processEvents();
}

void key(ControlHandle control, int virtualKey, uint32_t modifiers)
{
    if (!control)
        return;
    focus(control);
    // Addressed to the input widget itself, so the key arrives there even if the focus was not
    // granted.
    sendKeyTo(controlInputWidget(*control), virtualKey, modifiers);
}

void keyToDialog(DialogHandle dialog, int virtualKey, uint32_t modifiers)
{
    QDialog* box = dialogBox(dialog);
    if (!box)
        return;
    // focusWidget remembers the dialog's focus child even while the window is inactive. Without
    // such a child the dialog itself takes the key, so its own handling of Escape or Return still
    // runs.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    sendKeyTo(target, virtualKey, modifiers);
}

void click(ControlHandle control)
{
    // Halves are rounded down: a control of 75 × 23 is clicked at (37, 11). A child widget lying
    // there receives the click.
    if (control && control->widget)
        clickAt(control, control->widget->width() / 2, control->widget->height() / 2);
}

void clickAt(ControlHandle control, int x, int y, uint32_t modifiers)
{
    if (!control || !control->widget)
        return;
    // QTest hands the click to exactly the widget named and does not look for a child under the
    // point, so an inner part must be found here. For a child placed at (60, 0), the point (65,
    // 10) becomes (5, 10) in its own coordinates.
    QWidget* target = control->widget->childAt(x, y);
    QPoint point(x, y);
    if (target)
        point = target->mapFrom(control->widget, point);
    else
        target = control->widget;
    QTest::mouseClick(target, Qt::LeftButton, TestInput::toolkitModifiers(modifiers), point);
    QCoreApplication::processEvents();
}

void doubleClickAt(ControlHandle control, int x, int y)
{
    if (!control || !control->widget)
        return;
    // Resolved to the inner widget as in clickAt, because an event sent to the outer one does not
    // travel down.
    QWidget* target = control->widget->childAt(x, y);
    QPoint point(x, y);
    if (target)
        point = target->mapFrom(control->widget, point);
    else
        target = control->widget;
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, point);
    QCoreApplication::processEvents();
}

void closeBox(DialogHandle dialog)
{
    // close() goes through the dialog's close event, so its handler runs and can still refuse.
    if (QDialog* box = dialogBox(dialog))
        box->close();
    QCoreApplication::processEvents();
}

void tab(DialogHandle dialog)
{
    QDialog* box = dialogBox(dialog);
    if (!box)
        return;
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    // Sent as a key rather than by moving the focus directly, so a widget that uses Tab itself
    // keeps it, as it would for a person.
    QTest::keyClick(target, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

ControlHandle focused(DialogHandle dialog)
{
    // The first control, in the order of dialogControls, that reports the focus wins.
    for (ControlHandle control : dialogControls(dialog))
        if (controlHasFocus(control))
            return control;
    return nullptr;
}

std::vector<uint8_t> grab(DialogHandle dialog, int& width, int& height)
{
    // Set first, so that a missing dialog gives a size of 0 × 0 along with the empty result.
    width = height = 0;
    QDialog* box = dialogBox(dialog);
    if (!box)
        return {};
    // The image is in device pixels: at a scale of 2, a dialog of 300 × 200 gives 600 × 400. The
    // size returned is therefore the image's, not the widget's.
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    width = image.width();
    height = image.height();
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // Copied row by row so that the result is tightly packed whatever the image's line stride.
    // Widening to size_t before multiplying keeps the offsets from overflowing int.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + size_t(y) * width * 4, image.constScanLine(y), size_t(width) * 4);
    return pixels;
}

bool save(DialogHandle dialog, const std::string& path)
{
    QDialog* box = dialogBox(dialog);
    // False both when there is no dialog and when the file could not be written. The path is taken
    // as UTF-8.
    return box && box->grab().save(QString::fromStdString(path), "PNG");
}

FileBoxState fileBoxState(DialogHandle dialog)
{
    FileBoxState state;
    auto* box = qobject_cast<QFileDialog*>(dialogBox(dialog));
    // A dialog that is not a file dialog gives the default state, with filterIndex 0.
    if (!box)
        return state;
    state.title = box->windowTitle().toStdWString();
    // indexOf counts from 0 and gives -1 for no match, so the second filter becomes 2 and an
    // unknown one 0.
    state.filterIndex = int(box->nameFilters().indexOf(box->selectedNameFilter())) + 1;
    state.defaultExtension = box->defaultSuffix().toStdWString();
    state.folder = box->directory().absolutePath().toStdWString();
    if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        state.name = edit->text().toStdWString();
    state.save = box->acceptMode() == QFileDialog::AcceptSave;
    if (auto* types = box->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i)
            state.filters.push_back(types->itemText(i).toStdWString());
    // Labels without text, such as those that show just an icon, are left out.
    for (auto* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            state.labels.push_back(label->text().toStdWString());
    for (auto* button : box->findChildren<QPushButton*>())
        if (!button->text().isEmpty())
            state.buttons.push_back(button->text().toStdWString());
    return state;
}

std::vector<FileBoxColumn> fileBoxColumns(DialogHandle dialog)
{
    std::vector<FileBoxColumn> columns;
    auto* box = qobject_cast<QFileDialog*>(dialogBox(dialog));
    QTreeView* list = box ? box->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (!list || !list->model())
        return columns;
    // The folder is read on a thread of its own: wait for its rows.
    for (int i = 0; i < 200 && list->model()->rowCount(list->rootIndex()) == 0; ++i)
        TestInput::wait(10);
    // Rows being there does not mean the layout has settled, hence one more wait. An empty folder
    // gets here only after all 200 rounds of the loop above.
    TestInput::wait(50);
    QHeaderView* header = list->header();
    for (int c = 0; c < header->count(); ++c) {
        // Hidden columns are skipped, so a position in the result need not equal the model's
        // column number.
        if (header->isSectionHidden(c))
            continue;
        FileBoxColumn column;
        column.title = list->model()->headerData(c, Qt::Horizontal).toString().toStdWString();
        column.width = header->sectionSize(c);
        // QTreeView makes this method protected while its base class has it public. The call is
        // virtual, so the tree's own version still runs.
        column.needed = static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c);
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            column.cells.push_back(list->model()->index(row, c, list->rootIndex()).data().toString().toStdWString());
        columns.push_back(column);
    }
    return columns;
}

std::vector<std::wstring> setFileBoxPlaces(DialogHandle dialog, const std::vector<std::wstring>& folders)
{
    std::vector<std::wstring> before;
    auto* box = qobject_cast<QFileDialog*>(dialogBox(dialog));
    if (!box)
        return before;
    // Read before setSidebarUrls below, which discards the old list.
    for (const QUrl& url : box->sidebarUrls())
        before.push_back(url.toLocalFile().toStdWString());
    QList<QUrl> places;
    for (const std::wstring& folder : folders)
        places << QUrl::fromLocalFile(QString::fromStdWString(folder));
    box->setSidebarUrls(places);
    TestInput::wait(100); // the list lays its entries out on a timer
    return before;
}

std::vector<FileBoxPlace> fileBoxPlaces(DialogHandle dialog, int hovered)
{
    std::vector<FileBoxPlace> places;
    auto* box = qobject_cast<QFileDialog*>(dialogBox(dialog));
    auto* list = box ? box->findChild<QListView*>(QStringLiteral("sidebar")) : nullptr;
    if (!list || !list->model())
        return places;
    QWidget* viewport = list->viewport();
    // One picture serves all rows and is taken before the pointer moves, so neither hover
    // highlights nor tooltips disturb the comparison.
    const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The last pixel column present in both the viewport and the picture, so that reads stay
    // inside the image.
    const int edge = std::min(viewport->width(), shown.width()) - 1;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        FileBoxPlace place;
        place.name = index.data().toString().toStdWString();
        // Text in the last pixels before the edge: pixels unlike the row's top line there.
        const QRect rect = list->visualRect(index).intersected(viewport->rect());
        // Looks at four columns: with edge at 119 these are 116 to 119. A row scrolled out of view
        // has an empty rectangle and reads no pixels.
        for (int x = std::max(edge - 3, 0); x <= edge && !rect.isEmpty(); ++x) {
            // Taken from the same row and column, so a selected or shaded row is compared with its
            // own background.
            const QColor blank = shown.pixelColor(x, rect.top() + 1);
            for (int y = rect.top() + 2; y < rect.bottom() - 1; ++y) {
                const QColor c = shown.pixelColor(x, y);
                // The three channel differences are added up. Grey 200 on white gives 3 × 55 = 165
                // and counts as text; grey 220 gives 105 and does not, so faint shading is
                // ignored.
                if (std::abs(c.red() - blank.red()) + std::abs(c.green() - blank.green()) +
                        std::abs(c.blue() - blank.blue()) > 120)
                    place.reachesEdge = true;
            }
        }
        places.push_back(place);
        // With 5 rows and hovered 2, rows 0 to 2 stop here and rows 3 and 4 go on. With hovered 0
        // no row goes on.
        if (row < list->model()->rowCount(list->rootIndex()) - hovered)
            continue;
        // The pointer rests on the entry: the toolkit's tooltip comes after a
        // pause (the last entry's goes first).
        QToolTip::hideText();
        // Waits until the old tooltip is really gone; otherwise its text could be taken for this
        // entry's.
        for (int i = 0; i < 100 && QToolTip::isVisible(); ++i)
            TestInput::wait(10);
        QTest::mouseMove(viewport, rect.center());
        // The wait is bounded because an entry may have no tooltip; tip then stays empty.
        for (int i = 0; i < 150 && !QToolTip::isVisible(); ++i)
            TestInput::wait(10);
        if (QToolTip::isVisible())
            places.back().tip = QToolTip::text().toStdWString();
        QToolTip::hideText();
    }
    return places;
}

void acceptFile(DialogHandle dialog, const std::wstring& name, bool replace, std::wstring* question)
{
    auto* box = qobject_cast<QFileDialog*>(dialogBox(dialog));
    if (!box)
        return;
    // Cleared up front, so an empty text afterwards means that nothing was asked.
    if (question)
        question->clear();
    // The name typed replaces the file the box opened with: that one stays
    // selected in the list otherwise, and the box would give it instead.
    if (auto* list = box->findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
        list->selectionModel()->clear();
    if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(QString::fromStdWString(name));
    // The question box runs a loop of its own: answer it from a timer.
    QTimer answer;
    // The timer keeps firing inside the question's own loop while accept below has not returned.
    // Capturing by reference works because the timer is stopped before the captured variables go
    // out of scope.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Ticks that come before the question find no message box, perhaps the file dialog itself,
        // and just wait for the next one.
        auto* asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!asked)
            return;
        if (question)
            *question = asked->text().toStdWString();
        // A box without the wanted button, such as a plain notice, is rejected instead. Left open,
        // it would keep accept from ever returning.
        QAbstractButton* button = asked->button(replace ? QMessageBox::Yes : QMessageBox::No);
        if (button)
            button->click();
        else
            asked->reject();
    });
    answer.start(20);
    // accept is protected in QFileDialog, so it is called by name through the meta-object. The
    // direct connection runs it to its end here, question included, so the answer is complete on
    // the next line.
    QMetaObject::invokeMethod(box, "accept", Qt::DirectConnection);
    answer.stop();
    QCoreApplication::processEvents();
}

namespace {
// Null for a null handle, for a widget already gone and for a control that is not a tree widget;
// the callers test just this result.
QTreeWidget* treeOf(ControlHandle list)
{
    return list ? qobject_cast<QTreeWidget*>(list->widget.data()) : nullptr;
}

Qt::MouseButton buttonOf(int button)
{
    return button == TestInput::Right ? Qt::RightButton : button == TestInput::Middle ? Qt::MiddleButton : Qt::LeftButton;
}

// Buttons held on the list now, as a person's pointer carries them.
Qt::MouseButtons listButtons;

// Sends to the viewport, where an item view receives its mouse events, so x and y are relative to
// the line area below the header. listButtons must already be up to date, because it is sent as
// the event's state of held buttons.
void sendListMouse(ControlHandle list, QEvent::Type type, Qt::MouseButton button, int x, int y)
{
    QTreeWidget* tree = treeOf(list);
    if (!tree)
        return;
    QWidget* area = tree->viewport();
    const QPointF point(x, y);
    QMouseEvent event(type, point, area->mapToGlobal(point), button, listButtons, Qt::NoModifier);
    QApplication::sendEvent(area, &event);
    QCoreApplication::processEvents();
}
} // namespace

bool listCellPoint(ControlHandle list, int line, int column, int& x, int& y)
{
    QTreeWidget* tree = treeOf(list);
    // Checked first, since x and y must stay untouched whenever the result is false.
    if (!tree || line < 0 || line >= tree->topLevelItemCount())
        return false;
    const QRect r = tree->visualRect(tree->model()->index(line, column));
    if (!r.isValid())
        return false;
    x = r.center().x();
    y = r.center().y();
    return true;
}

bool listCheckPoint(ControlHandle list, int line, int& x, int& y)
{
    QTreeWidget* tree = treeOf(list);
    if (!tree || line < 0 || line >= tree->topLevelItemCount())
        return false;
    const QRect r = tree->visualRect(tree->model()->index(line, 0));
    // Finds the box by probing the line's middle from left to right with hitTestList, so the point
    // agrees with the program's own hit test and not with guessed style metrics. If pixels 4 to 16
    // are on the box, x becomes 10.
    for (int px = r.left(); px <= r.right(); ++px)
        if (hitTestList(list, px, r.center().y()).onCheck) {
            // The middle of the box: run to its far side.
            int end = px;
            while (end + 1 <= r.right() && hitTestList(list, end + 1, r.center().y()).onCheck)
                ++end;
            x = (px + end) / 2;
            y = r.center().y();
            return true;
        }
    return false;
}

void listPress(ControlHandle list, int x, int y, int button)
{
    // Qt's held buttons include the one going down during its own press, so it is added before
    // sending.
    listButtons |= buttonOf(button);
    sendListMouse(list, QEvent::MouseButtonPress, buttonOf(button), x, y);
}

void listMove(ControlHandle list, int x, int y)
{
    // A move names no button of its own; those still held travel in listButtons, and that is what
    // makes it a drag.
    sendListMouse(list, QEvent::MouseMove, Qt::NoButton, x, y);
}

void listRelease(ControlHandle list, int x, int y, int button)
{
    // Taken out before sending, because a release reports the buttons that remain held.
    listButtons &= ~buttonOf(button);
    sendListMouse(list, QEvent::MouseButtonRelease, buttonOf(button), x, y);
}

void listClick(ControlHandle list, int x, int y, int button)
{
    // The pointer arrives first, as a real one would, so that the list's hover state is current
    // when the press comes.
    listMove(list, x, y);
    listPress(list, x, y, button);
    listRelease(list, x, y, button);
}

void clickListHeader(ControlHandle list, int column)
{
    QTreeWidget* tree = treeOf(list);
    if (!tree)
        return;
    QHeaderView* header = tree->header();
    // The section's middle keeps clear of the edges, where a press would start a resize. A section
    // at 100 that is 80 wide is clicked at 140. The position already allows for horizontal
    // scrolling.
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QCoreApplication::processEvents();
}

void listPointToClient(ControlHandle list, int& x, int& y)
{
    QTreeWidget* tree = treeOf(list);
    QDialog* box = tree ? dialogBox(list->dialog) : nullptr;
    // Without a list or its dialog, x and y keep their values.
    if (!box)
        return;
    // Adds the offset of the line area within the dialog, header height included.
    const QPoint point = tree->viewport()->mapTo(box, QPoint(x, y));
    x = point.x();
    y = point.y();
}

std::vector<std::wstring> listTexts(ControlHandle list, int column)
{
    std::vector<std::wstring> texts;
    if (QTreeWidget* tree = treeOf(list))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts.push_back(tree->topLevelItem(i)->text(column).toStdWString());
    return texts;
}

std::vector<std::wstring> listHeads(ControlHandle list)
{
    std::vector<std::wstring> heads;
    if (QTreeWidget* tree = treeOf(list))
        for (int i = 0; i < tree->columnCount(); ++i)
            heads.push_back(tree->headerItem()->text(i).toStdWString());
    return heads;
}

std::vector<std::wstring> choiceTexts(ControlHandle control)
{
    std::vector<std::wstring> texts;
    if (auto* combo = control ? qobject_cast<QComboBox*>(control->widget.data()) : nullptr)
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdWString());
    return texts;
}

std::wstring title(DialogHandle dialog)
{
    return dialog && dialog->box ? dialog->box->windowTitle().toStdWString() : std::wstring();
}

std::vector<bool> listChecks(ControlHandle list)
{
    std::vector<bool> checks;
    if (QTreeWidget* tree = treeOf(list))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            checks.push_back(tree->topLevelItem(i)->checkState(0) == Qt::Checked);
    return checks;
}

bool controlVisible(ControlHandle control)
{
    // isVisible is also false when a parent is hidden, so every control of a closed dialog reports
    // false.
    return control && control->widget && control->widget->isVisible();
}

std::vector<std::string> markupWidgets()
{
    std::vector<std::string> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        const QMetaObject* meta = widget->metaObject();
        // Rich-text editors are recognised by their html property and reported even before they
        // are first shown.
        const bool editor = meta->indexOfProperty("html") >= 0;
        // Qt's automatic text format counts as well, because it lets the widget treat text that
        // looks like markup as markup. Widgets not yet polished are passed over, as their format
        // may still be set before they show.
        const bool guesses = widget->testAttribute(Qt::WA_WState_Polished) &&
                             meta->indexOfProperty("textFormat") >= 0 &&
                             widget->property("textFormat").toInt() != Qt::PlainText;
        if (editor || guesses)
            found.push_back(std::string(meta->className()) + " '" + widget->objectName().toStdString() +
                            "': " + widget->property("text").toString().left(200).toStdString());
    }
    return found;
}

std::vector<std::wstring> shownBoxTexts()
{
    std::vector<std::wstring> texts;
    // Goes through all top-level windows, so boxes that are not modal are found too.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts.push_back(box->text().toStdWString());
    return texts;
}

bool tipShown(std::wstring* text)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("ToolTips") && widget->isVisible()) {
            // The text is left as it was when no tooltip shows or when the window is not a label,
            // so the return value has to be checked first.
            if (text)
                if (auto* label = qobject_cast<QLabel*>(widget))
                    *text = label->text().toStdWString();
            return true;
        }
    }
    return false;
}

} // namespace Platform::Ui::TestDialog
