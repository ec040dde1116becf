#pragma once
// The cells of the file lists the toolkit shows (the explorer view, the file
// boxes): sizes and dates in the toolkit's language, as its other texts are
// (the toolkit formats them by the system's locale: "6 バイト" in an English
// program on a Japanese desktop). Platform-internal: included by
// platform/ui .cpp files only. Main thread only.
#include <QLocale>
#include <QVariant>

class QAbstractProxyModel;
class QFileSystemModel;
class QModelIndex;
class QObject;

namespace Platform::Ui {

// The locale of the toolkit's language: Japanese while its Japanese texts
// are installed, else English; the system's own where its language is that one.
QLocale toolkitLocale();

// The model's data of the cell where it differs from the model's own (the
// size and date columns' texts), else an invalid value.
QVariant fileCell(const QFileSystemModel& model, const QModelIndex& index, int role);

// A proxy over a file box's own model that gives those cells (owned by parent).
QAbstractProxyModel* makeFileCellsProxy(QObject* parent);

} // namespace Platform::Ui
