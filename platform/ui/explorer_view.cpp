/*
 * Shows a folder inside a surface's canvas, as a details table or as icons. Both views sit in a
 * stacked widget and share one file system model, so a change of folder or sort order reaches
 * both. Navigation from browseTo, open or a double click meets in Impl::navigate, which calls the
 * owner before and after the change. Column widths are fixed or fitted, and fitted ones are worked
 * out again when a folder has loaded or the view is resized. The canvas owns the widgets and may
 * delete them first, so methods that touch them check alive() and otherwise fail.
 */
#include "platform/ui/explorer_view.h"

#include "platform/ui/file_cells.h"
#include "platform/ui/surface_qt.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace Platform::Ui {

namespace {
// The model's sections of our columns.
int sectionOf(int column)
{
    // QFileSystemModel has a fixed order of name, size, type and date. Other columns give -1,
    // which callers treat as no such column.
    switch (column) {
    case ExplorerView::Name: return 0;
    case ExplorerView::Size: return 1;
    case ExplorerView::Type: return 2;
    case ExplorerView::DateModified: return 3;
    default: return -1;
    }
}

int columnOf(int section)
{
    // Searches sectionOf instead of holding a second table, so the two directions cannot disagree.
    for (int c = 0; c < ExplorerView::ColumnCount; ++c)
        if (sectionOf(c) == section)
            return c;
    return -1;
}

// The file system with its size and date cells in the toolkit's language.
class FileModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A valid cell from fileCell wins; an invalid one means the model's own answer is used.
        if (QVariant cell = fileCell(*this, index, role); cell.isValid())
            return cell;
        return QFileSystemModel::data(index, role);
    }
};

// Runs the callback whenever the watched widget changes size.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QObject* parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is passed on and not consumed, so the watched widget still handles its resize
        // after the callback.
        if (event->type() == QEvent::Resize)
            resized_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> resized_;
};
} // namespace

// The stack is the one guarded pointer: model and views are its children and die with it, so their
// raw pointers may be used only while alive() is true. The icon provider belongs to this struct,
// and the model just points at it.
struct ExplorerView::Impl {
    ExplorerView* owner = nullptr;
    QPointer<QStackedWidget> stack;
    QFileSystemModel* model = nullptr;
    // The desktop's icons, the style's own where the desktop has no icon theme
    // (the model's default gives none there, and the icon views show gaps).
    QFileIconProvider iconProvider;
    QTreeView* details = nullptr;
    QListView* icons = nullptr;
    int mode = 4;
    int iconSize = 48;
    // Empty until the first navigation, which navigate uses to tell that there is no earlier
    // folder.
    QString path;
    // Sections whose width follows the contents: those given no width, until
    // a width is given or the person drags the section's edge.
    std::vector<bool> fitted = std::vector<bool>(ColumnCount, false);
    bool fitting = false; // our own resizes, not the person's

    // The width a column's head needs whole (its text, margins and the sort mark).
    int headWidth(int section) const { return std::max(details->header()->sectionSizeHint(section), 0); }

    // The widest text the size or date column shows in any folder (the
    // model's formats), with the cell's margins.
    int sampleWidth(int section) const
    {
        // Samples stand in for rows not read yet. The second size is 1048552 bytes, just under the
        // 1048576 where the unit changes, so it has four digits before the decimals. The date has
        // a two-digit month, day and hour.
        const QLocale locale = toolkitLocale();
        QStringList samples;
        if (section == sectionOf(Size))
            samples << locale.formattedDataSize(1023) << locale.formattedDataSize(1023 * 1024 + 1000);
        else if (section == sectionOf(DateModified))
            samples << locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
        const QFontMetrics metrics(details->font());
        int widest = 0;
        for (const QString& sample : samples)
            widest = std::max(widest, metrics.horizontalAdvance(sample));
        // The space an item view leaves at each side of a cell's text. A style value of 2 gives a
        // margin of 3, so a text 70 pixels wide needs 76.
        const int margin = details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1;
        // Other sections have no samples and give 0, which leaves the choice to the head and the
        // rows in fitColumns.
        return samples.isEmpty() ? 0 : widest + 2 * margin;
    }

    // The fitted columns other than the name take what their heads and texts
    // need; a fitted name column takes the rest of the view's width, at least
    // its head's. Without this every column opened at the view's own 100
    // pixels, which the pane's width cut short at the right.
    void fitColumns()
    {
        QHeaderView* header = details->header();
        const int name = sectionOf(Name);
        // Makes the sectionResized handler ignore the resizes below; without it each one would
        // clear the section's fitted flag.
        fitting = true;
        int others = 0;
        for (int s = 0; s < header->count(); ++s) {
            // The name column waits until the sum of the others is known.
            if (header->isSectionHidden(s) || s == name)
                continue;
            // The cast is needed because QTreeView makes sizeHintForColumn protected, while it is
            // public in QAbstractItemView.
            if (size_t(s) < fitted.size() && fitted[size_t(s)])
                header->resizeSection(
                    s, std::max({headWidth(s), static_cast<QAbstractItemView*>(details)->sizeHintForColumn(s),
                                    sampleWidth(s)}));
            // Columns of fixed width count too, since they also take room from the name column.
            others += header->sectionSize(s);
        }
        // With a viewport of 600 and 340 taken by the others, the name gets 260. With a viewport
        // of 300 the rest is -40, so it keeps its head's width and the table scrolls sideways.
        if (!header->isSectionHidden(name) && fitted[size_t(name)])
            header->resizeSection(name, std::max(headWidth(name), details->viewport()->width() - others));
        fitting = false;
    }

    bool alive() const { return !stack.isNull(); }

    // The pending callback runs while path and both views still show the old folder, so its
    // settings can be read. The complete callback runs once the new root is set.
    void navigate(const QString& folder)
    {
        // Before the first folder there is no view whose settings could be captured.
        if (owner->onNavigationPending && !path.isEmpty())
            owner->onNavigationPending();
        path = QDir::cleanPath(folder);
        // The model reads the folder in the background, so rows may still be missing when the
        // complete callback runs. Its directoryLoaded signal fits the columns later.
        const QModelIndex root = model->setRootPath(path);
        details->setRootIndex(root);
        icons->setRootIndex(root);
        if (owner->onNavigationComplete)
            owner->onNavigationComplete(path.toStdWString());
    }

    void activated(const QModelIndex& index)
    {
        // Activating a file does nothing here.
        if (model->isDir(index))
            navigate(model->filePath(index));
    }
};

ExplorerView::ExplorerView() : impl_(std::make_unique<Impl>()) {}

ExplorerView::~ExplorerView()
{
    // Done while impl_ still exists, because the model uses its icon provider and the connected
    // functions use its fields. If the canvas has deleted the stack already, nothing is left to
    // do.
    if (impl_->alive())
        delete impl_->stack.data();
}

std::unique_ptr<ExplorerView> ExplorerView::create(Surface& surface)
{
    // A surface without a canvas gives no view, and the caller gets null.
    QWidget* canvas = surfaceCanvas(surface);
    if (!canvas)
        return nullptr;
    std::unique_ptr<ExplorerView> view(new ExplorerView());
    Impl& d = *view->impl_;
    d.owner = view.get();
    d.stack = new QStackedWidget(canvas);
    d.stack->setObjectName(QStringLiteral("explorerView"));
    d.stack->setFrameShape(QFrame::NoFrame);
    d.model = new FileModel(d.stack);
    // Hidden entries stay out, because the filter does not ask for them.
    d.model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    // Rules out renaming and other changes to the files through the model.
    d.model->setReadOnly(true);
    d.model->setIconProvider(&d.iconProvider);
    d.details = new QTreeView(d.stack);
    d.details->setModel(d.model);
    // With no branch marks and no expanding, the tree is a flat table of one folder, and
    // subfolders open by navigation.
    d.details->setRootIsDecorated(false);
    d.details->setItemsExpandable(false);
    d.details->setSortingEnabled(true);
    // Stretching would let the header set the last column's width, against the fixed and fitted
    // widths kept here.
    d.details->header()->setStretchLastSection(false);
    d.details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d.details->setDragEnabled(true);
    // Files can be dragged out of the view, but drops are not taken.
    d.details->setDragDropMode(QAbstractItemView::DragOnly);
    d.icons = new QListView(d.stack);
    d.icons->setModel(d.model);
    d.icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d.icons->setDragEnabled(true);
    d.icons->setDragDropMode(QAbstractItemView::DragOnly);
    d.icons->setResizeMode(QListView::Adjust);
    d.stack->addWidget(d.details);
    d.stack->addWidget(d.icons);
    // The functions below keep this raw pointer. It stays valid when the unique_ptr is handed to
    // the caller, and the stack as context ends the connections with the widgets.
    Impl* impl = &d;
    // Fitted columns follow the folder's rows once read and the view's width.
    QObject::connect(d.model, &QFileSystemModel::directoryLoaded, d.stack, [impl] { impl->fitColumns(); });
    d.details->viewport()->installEventFilter(new ResizeWatch(d.details, [impl] { impl->fitColumns(); }));
    QObject::connect(d.details->header(), &QHeaderView::sectionResized, d.stack, [impl](int section) {
        // A resize not made by this code is the person dragging an edge; the column keeps that
        // width from then on.
        if (!impl->fitting && section >= 0 && size_t(section) < impl->fitted.size())
            impl->fitted[size_t(section)] = false;
    });
    QObject::connect(d.details, &QAbstractItemView::activated, d.stack,
                     [impl](const QModelIndex& index) { impl->activated(index); });
    QObject::connect(d.icons, &QAbstractItemView::activated, d.stack,
                     [impl](const QModelIndex& index) { impl->activated(index); });
    // The view's menu is the owner's: the views and the heads ask for it.
    for (QWidget* w : {static_cast<QWidget*>(d.details), static_cast<QWidget*>(d.details->header()),
                       static_cast<QWidget*>(d.icons)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The callback is looked up at the time of the click, so the owner may set it after
        // create.
        QObject::connect(w, &QWidget::customContextMenuRequested, d.stack, [impl](const QPoint&) {
            if (impl->owner->onContextMenu)
                impl->owner->onContextMenu();
        });
    }
    // Stays hidden until setRect gives it an area.
    d.stack->hide();
    view->setViewMode(4, 48);
    return view;
}

bool ExplorerView::setColors(const Colors& colors)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    // fromRgba keeps the alpha byte, which QColor's constructor from a plain number ignores.
    auto colour = [](uint32_t argb) { return QColor::fromRgba(argb); };
    QPalette palette = d.stack->palette();
    // The three groups get the same colours, so the view looks the same when its window is
    // inactive or it is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour(colors.background));
        palette.setColor(group, QPalette::AlternateBase, colour(colors.background));
        palette.setColor(group, QPalette::Window, colour(colors.background));
        palette.setColor(group, QPalette::Text, colour(colors.text));
        palette.setColor(group, QPalette::WindowText, colour(colors.text));
        palette.setColor(group, QPalette::Highlight, colour(colors.selection));
        palette.setColor(group, QPalette::HighlightedText, colour(colors.selectedText));
        palette.setColor(group, QPalette::Button, colour(colors.header));
        palette.setColor(group, QPalette::ButtonText, colour(colors.text));
    }
    // Set on every part: the views and the header keep palettes of their own.
    for (QWidget* w : {static_cast<QWidget*>(d.stack.data()), static_cast<QWidget*>(d.details),
                       static_cast<QWidget*>(d.details->header()), static_cast<QWidget*>(d.icons),
                       d.details->viewport(), d.icons->viewport()}) {
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
    return true;
}

bool ExplorerView::exists() const
{
    return impl_->alive();
}

bool ExplorerView::setRect(int left, int top, int right, int bottom)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    // An empty or inverted rectangle hides the view and still counts as success. Otherwise left 10
    // and right 210 give a width of 200.
    if (right <= left || bottom <= top) {
        d.stack->hide();
        return true;
    }
    d.stack->setGeometry(left, top, right - left, bottom - top);
    d.stack->show();
    d.stack->raise();
    return true;
}

bool ExplorerView::isShown() const
{
    // Also false while the canvas or a window around it is hidden.
    return impl_->alive() && impl_->stack->isVisible();
}

bool ExplorerView::browseTo(const std::wstring& folder)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    const QFileInfo info(QString::fromStdWString(folder));
    // A missing folder or a path to a file is refused before navigate, so the current folder stays
    // and no callback runs.
    if (folder.empty() || !info.exists() || !info.isDir())
        return false;
    d.navigate(info.absoluteFilePath());
    return true;
}

std::wstring ExplorerView::currentPath() const
{
    // Still gives the last folder after the widgets are gone, since the path is kept outside them.
    return impl_->path.toStdWString();
}

bool ExplorerView::open(const std::wstring& name)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    // The name is taken relative to the current folder. A name that is not there gives an invalid
    // index, and a file is refused as well.
    const QModelIndex index = d.model->index(QDir(d.path).filePath(QString::fromStdWString(name)));
    if (!index.isValid() || !d.model->isDir(index))
        return false;
    d.activated(index);
    return true;
}

bool ExplorerView::setViewMode(int mode, int iconSize)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    // Modes outside 1 to 8 fall back to 4, the details table: 0 and 9 both become 4.
    d.mode = mode >= 1 && mode <= 8 ? mode : 4;
    // The clamped size is what getViewMode reports, even where a mode draws smaller icons.
    d.iconSize = std::clamp(iconSize, 8, 256);
    if (d.mode == 4) {
        d.details->setIconSize(QSize(16, 16));
        d.stack->setCurrentWidget(d.details);
        return true;
    }
    const bool large = d.mode == 1 || d.mode == 5 || d.mode == 6 || d.mode == 7;
    d.icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    // Modes 3 and 7 fill downwards, the other large modes fill rows from the left, and the
    // remaining small modes fill downwards too.
    d.icons->setFlow(d.mode == 3 || d.mode == 7 ? QListView::TopToBottom
                     : large                  ? QListView::LeftToRight
                                              : QListView::TopToBottom);
    // Mode 8 alone does not wrap, which leaves a single column that scrolls.
    d.icons->setWrapping(d.mode != 8);
    // Small modes cap the icon at 16, so a size of 48 is drawn as 16 and one of 12 stays 12.
    const int side = large ? d.iconSize : std::min(d.iconSize, 16);
    d.icons->setIconSize(QSize(side, side));
    // Large modes leave room for the name around the icon: a side of 48 gives cells of 96 by 80.
    // The empty size removes the grid, so entries take their own size.
    d.icons->setGridSize(large ? QSize(side + 48, side + 32) : QSize());
    d.stack->setCurrentWidget(d.icons);
    return true;
}

bool ExplorerView::getViewMode(int& mode, int& iconSize) const
{
    if (!impl_->alive())
        return false;
    mode = impl_->mode;
    iconSize = impl_->iconSize;
    return true;
}

bool ExplorerView::setSort(int column, int direction)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    const int section = sectionOf(column);
    if (section < 0) {
        // An unknown column takes the sort mark away and counts as success.
        d.details->header()->setSortIndicator(-1, Qt::AscendingOrder);
        return true;
    }
    // Sorts the shared model, so the icon view follows. A direction of 0 sorts ascending.
    d.details->sortByColumn(section, direction < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    return true;
}

bool ExplorerView::getSort(int& column, int& direction) const
{
    const Impl& d = *impl_;
    if (!d.alive())
        return false;
    const QHeaderView* header = d.details->header();
    // Read from the header, so a sort the person chose by clicking a head is reported too.
    column = columnOf(header->sortIndicatorSection());
    direction = header->sortIndicatorOrder() == Qt::DescendingOrder ? -1 : 1;
    return true;
}

bool ExplorerView::setColumns(const std::vector<ColumnInfo>& columns)
{
    Impl& d = *impl_;
    if (!d.alive())
        return false;
    QHeaderView* header = d.details->header();
    std::vector<bool> shown(size_t(std::max(header->count(), 0)), false);
    for (const ColumnInfo& c : columns)
        if (const int section = sectionOf(c.column); section >= 0 && section < int(shown.size()))
            shown[size_t(section)] = true;
    // Columns missing from the list are hidden.
    for (int s = 0; s < int(shown.size()); ++s)
        header->setSectionHidden(s, !shown[size_t(s)]);
    int visual = 0;
    d.fitting = true;
    for (const ColumnInfo& c : columns) {
        const int section = sectionOf(c.column);
        if (section < 0 || section >= int(shown.size()))
            continue;
        // Moves work on visual positions, so the section's present place is looked up each time.
        // For Name, DateModified, Size the sections 0, 3 and 1 go to places 0, 1 and 2, and the
        // hidden Type ends up last.
        header->moveSection(header->visualIndex(section), visual++);
        // A width of 0 or less asks for a fitted column.
        d.fitted[size_t(section)] = c.width <= 0;
        // A given width keeps at least the head whole.
        if (c.width > 0)
            header->resizeSection(section, std::max(c.width, d.headWidth(section)));
    }
    d.fitting = false;
    // Comes last because the fitted name column needs the final widths and hidden state of the
    // others.
    d.fitColumns();
    return true;
}

std::wstring ExplorerView::columnTitle(int column) const
{
    const Impl& d = *impl_;
    const int section = sectionOf(column);
    if (!d.alive() || section < 0)
        return {};
    // The title is the model's own header text.
    return d.model->headerData(section, Qt::Horizontal).toString().toStdWString();
}

bool ExplorerView::getColumns(std::vector<ColumnInfo>& columns) const
{
    const Impl& d = *impl_;
    if (!d.alive())
        return false;
    columns.clear();
    const QHeaderView* header = d.details->header();
    // Walks from left to right, so the list has the order the person sees. A fitted column comes
    // back with its present width in pixels, and handing that to setColumns makes it a fixed one.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        const int column = columnOf(section);
        if (column >= 0 && !header->isSectionHidden(section))
            columns.push_back({column, header->sectionSize(section)});
    }
    return true;
}

} // namespace Platform::Ui
