#include "platform/ui/surface_qt.h"
#include "platform/os/codepage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

namespace Platform::Ui {

// ---- the canvas: input-method text ----

void SurfaceCanvas::inputMethodEvent(QInputMethodEvent* e)
{
    if (!e->preeditString().isEmpty() && !impl_.composing) {
        impl_.composing = true;
        Message start;
        start.id = Msg::ImeStartComposition;
        impl_.send(start);
    }
    if (!e->commitString().isEmpty()) {
        impl_.imeResult = e->commitString().toStdWString();
        Message m;
        m.id = Msg::ImeComposition;
        m.flags = ImeResult;
        m.text = impl_.imeResult;
        impl_.send(m);
    }
    if (e->preeditString().isEmpty() && impl_.composing) {
        impl_.composing = false;
        Message end;
        end.id = Msg::ImeEndComposition;
        impl_.send(end);
    }
    e->accept();
}

QVariant SurfaceCanvas::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return impl_.imeEnabled;
    case Qt::ImCursorRectangle:
        return impl_.imeRect.isEmpty() ? QRect(mapFromGlobal(QCursor::pos()), QSize(1, 16)) : impl_.imeRect;
    default: return QWidget::inputMethodQuery(query);
    }
}

// ---- the canvas: drags of local files ----

namespace {
std::vector<std::wstring> localFiles(const QMimeData* data)
{
    std::vector<std::wstring> files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
            {
                // The path's own bytes (a name of Latin-1 bytes included): the
                // toolkit's text of it would turn such a byte into U+FFFD.
                const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                files.push_back(Platform::Os::localNameToWide(std::string_view(bytes.constData(), size_t(bytes.size()))));
            }
    return files;
}
} // namespace

void SurfaceCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    drop_.files = localFiles(e->mimeData());
    if (drop_.files.empty()) {
        e->ignore(); // no file list: refused without a word
        return;
    }
    dragMessage(Msg::DragOver, e, e->position());
    // The enter event's answer decides whether moves follow at all.
    e->accept();
}

void SurfaceCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    dragMessage(Msg::DragOver, e, e->position());
}

void SurfaceCanvas::dragLeaveEvent(QDragLeaveEvent*)
{
    drop_.files.clear();
    Message m;
    m.id = Msg::DragLeave;
    impl_.send(m);
}

void SurfaceCanvas::dropEvent(QDropEvent* e)
{
    // Taken as a copy now, placed from the main loop.
    drop_.files.clear();
    e->setDropAction(Qt::CopyAction);
    e->accept();
    QCoreApplication::postEvent(
        this, new DroppedFilesEvent(localFiles(e->mimeData()), e->position(), e->buttons(), e->modifiers()));
}

QEvent::Type DroppedFilesEvent::kind()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool SurfaceCanvas::event(QEvent* e)
{
    if (e->type() != DroppedFilesEvent::kind())
        return QWidget::event(e);
    // The drop's own record: a drag that passes while its handler waits
    // must not change what it is placing.
    auto& given = static_cast<DroppedFilesEvent&>(*e);
    DropInfo dropped;
    dropped.files = given.files;
    const QPointF global = mapToGlobal(given.position);
    dropped.x = int(global.x());
    dropped.y = int(global.y());
    Message m;
    m.id = Msg::Drop;
    impl_.fillMouse(m, given.position, global, given.buttons, given.modifiers);
    m.drop = &dropped;
    impl_.send(m);
    Message leave;
    leave.id = Msg::DragLeave;
    impl_.send(leave);
    return true;
}

void SurfaceCanvas::dragMessage(uint32_t id, QDropEvent* e, const QPointF& local)
{
    const QPointF global = mapToGlobal(local);
    drop_.x = int(global.x());
    drop_.y = int(global.y());
    drop_.accepted = false;
    Message m;
    m.id = id;
    impl_.fillMouse(m, local, global, e->buttons(), e->modifiers());
    m.drop = &drop_;
    impl_.send(m);
    if (drop_.accepted) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    }
}

} // namespace Platform::Ui
