/*
 * Builds two plain Qt dialogs, drives them without a person and returns how many milliseconds
 * their stages took. Both functions read one steady clock and pump the event loop by hand, so that
 * layout and painting fall inside the measured span. The dialogs live on the stack and own their
 * widgets as parent, so nothing is deleted by hand. An application object must exist before either
 * is called.
 */
#include "platform/ui/bare_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>

namespace Platform::Ui::BareDialog {

namespace {
using Clock = std::chrono::steady_clock;
double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
} // namespace

// With rows = 3 the edits read 0, 10 and 20 in grid rows 0 to 2, and the OK button takes row 3.
double showLineEdits(int rows)
{
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("設定")); // untranslated: the benchmarks' bare dialog
        auto* grid = new QGridLayout(&dialog);
        for (int i = 0; i < rows; ++i) {
            grid->addWidget(new QLabel(QStringLiteral("項目 %1").arg(i), &dialog), i, 0); // untranslated: the benchmarks' bare dialog
            auto* edit = new QLineEdit(QString::number(i * 10), &dialog);
            grid->addWidget(edit, i, 1);
        }
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        grid->addWidget(ok, rows, 1, Qt::AlignRight);
        dialog.show();
        QCoreApplication::processEvents();
        elapsed = since(start);
        dialog.accept();
    }
    // Events left over from closing are handled after the time was taken, so they do not leak into
    // the next measurement.
    QCoreApplication::processEvents();
    return elapsed;
}

TreeTimes treeDialog(const std::vector<std::pair<std::wstring, std::wstring>>& lines, int sorts)
{
    TreeTimes times;
    Clock::time_point start = Clock::now();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("メニューの設定")); // untranslated: the benchmarks' bare dialog
    auto* layout = new QVBoxLayout(&dialog);
    auto* tree = new QTreeWidget(&dialog);
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("項目(表示順)"), QStringLiteral("ラベル")}); // untranslated: the benchmarks' bare dialog
    tree->setColumnWidth(0, 400);
    tree->setColumnWidth(1, 240);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setMinimumHeight(640);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(lines.size()));
    for (const auto& [name, label] : lines) {
        auto* item = new QTreeWidgetItem({QString::fromStdWString(name), QString::fromStdWString(label)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        items.append(item);
    }
    // Handing the items over in one call also gives the tree their ownership; adding them singly
    // would notify the view for each line.
    tree->addTopLevelItems(items);
    layout->addWidget(tree);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    dialog.show();
    QCoreApplication::processEvents();
    times.open = since(start);

    // Header clicks sort by the column, ascending then descending.
    tree->setSortingEnabled(true);
    // Switching sorting on sorts at once by the current indicator; that work is flushed before the
    // clock restarts for the clicks.
    QCoreApplication::processEvents();
    QHeaderView* header = tree->header();
    // The middle of the first section: a column at 0 that is 400 wide gives x = 200, clear of the
    // edges where a press would resize it.
    const QPoint point(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    start = Clock::now();
    for (int i = 0; i < sorts; ++i) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }
    // Four clicks in 20 ms give 5; without clicks the result is 0 rather than a division by zero.
    times.sort = sorts > 0 ? since(start) / sorts : 0;

    start = Clock::now();
    QTest::mouseClick(ok, Qt::LeftButton);
    // Accepting hides the dialog but does not destroy it, so the tree can still be read in its
    // sorted order.
    std::vector<std::wstring> order;
    order.reserve(lines.size());
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        order.push_back(tree->topLevelItem(i)->text(0).toStdWString());
    times.confirm = since(start);
    return times;
}

} // namespace Platform::Ui::BareDialog
