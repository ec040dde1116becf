/*
 * Puts a file list's size and date texts into the toolkit's locale: the proxy asks fileCell first
 * and passes whatever it declines to the source model.
 */
#include "platform/ui/file_cells.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace Platform::Ui {

namespace {

// The file system model's columns of sizes and dates.
constexpr int SizeColumn = 1, DateColumn = 3;

class FileCellsProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The index is the proxy's own, so it is mapped before the file system model is asked
        // about it.
        if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
            if (QVariant cell = fileCell(*files, mapToSource(index), role); cell.isValid())
                return cell;
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QVariant fileCell(const QFileSystemModel& model, const QModelIndex& index, int role)
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // A folder's empty string is still a valid QVariant, so the proxy shows a blank cell instead
    // of falling back.
    if (index.column() == SizeColumn)
        return model.isDir(index) ? QString() : toolkitLocale().formattedDataSize(model.size(index));
    if (index.column() == DateColumn)
        return toolkitLocale().toString(model.lastModified(index), QLocale::ShortFormat);
    return {};
}

QAbstractProxyModel* makeFileCellsProxy(QObject* parent)
{
    return new FileCellsProxy(parent);
}

} // namespace Platform::Ui
