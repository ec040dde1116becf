/*
 * Moves text, marked text and pictures between the program and Qt's clipboard. Each function first
 * fetches the clipboard through one helper, which yields null when there is no GUI application or
 * the caller is on another thread; the functions that return a code turn that null into ENXIO.
 * Output arguments for text and pictures are written only on success. Text and its mark travel in
 * one data object, so that one replacement of the clipboard's content carries both.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace Platform::Ui {

namespace {
// The clipboard exists only with an application object, and only its own thread may use it.
QClipboard* clipboard()
{
    // The cast also gives null for an application object without a GUI, which has no clipboard.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

const QString MarkKind = QStringLiteral("application/x-velmora2-text-mark");
} // namespace

// False covers a missing clipboard and a wrong thread as well as a clipboard without text.
bool clipboardHasText()
{
    QClipboard* c = clipboard();
    const QMimeData* data = c ? c->mimeData() : nullptr;
    return data && data->hasText();
}

int getClipboardText(std::wstring& out)
{
    QClipboard* c = clipboard();
    if (!c)
        return ENXIO;
    const QMimeData* data = c->mimeData();
    if (!data || !data->hasText())
        return ENOENT;
    std::wstring text = data->text().toStdWString();
    // The text ends at its first zero, as a zero-terminated clipboard text does.
    text.resize(std::wcslen(text.c_str()));
    out = std::move(text);
    return 0;
}

int setClipboardText(const std::wstring& text)
{
    QClipboard* c = clipboard();
    if (!c)
        return ENXIO;
    c->setText(QString::fromStdWString(text));
    return 0;
}

int setClipboardText(const std::wstring& text, const std::string& mark)
{
    QClipboard* c = clipboard();
    if (!c)
        return ENXIO;
    auto* data = new QMimeData;
    data->setText(QString::fromStdWString(text));
    // An empty mark is left out altogether, so reading it back finds no such format and gives an
    // empty mark again.
    if (!mark.empty())
        data->setData(MarkKind, QByteArray(mark.data(), qsizetype(mark.size())));
    c->setMimeData(data); // the clipboard owns it
    return 0;
}

int getClipboardText(std::wstring& out, std::string& mark)
{
    // Cleared before anything can fail, so a mark from an earlier call never stays beside an
    // error.
    mark.clear();
    const int result = getClipboardText(out);
    if (result != 0)
        return result;
    // No null test is needed: the call above has just succeeded through the same helper on this
    // thread.
    const QMimeData* data = clipboard()->mimeData();
    if (data->hasFormat(MarkKind)) {
        const QByteArray bytes = data->data(MarkKind);
        mark.assign(bytes.constData(), size_t(bytes.size()));
    }
    return 0;
}

int setClipboardPicture(const ClipboardPicture& picture)
{
    QClipboard* c = clipboard();
    if (!c)
        return ENXIO;
    if (picture.width <= 0 || picture.height <= 0 || !picture.bits ||
        (picture.bitCount != 24 && picture.bitCount != 32))
        return EINVAL;
    const int bytesPerPixel = picture.bitCount / 8;
    // The stride may include padding but not be shorter than a row: 10 pixels of 24 bits need at
    // least 30 bytes.
    if (picture.stride < picture.width * bytesPerPixel)
        return EINVAL;
    // Format_ARGB32 is B, G, R, A in memory on a little-endian machine; Format_BGR888 is B, G, R.
    QImage image(picture.width, picture.height,
                 picture.bitCount == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (image.isNull())
        return ENOMEM;
    const size_t rowBytes = static_cast<size_t>(picture.width) * bytesPerPixel;
    // Rows are copied singly because the source's padding and QImage's own may differ. For a
    // bottom-up picture of height 4, image row 0 comes from source row 3.
    for (int y = 0; y < picture.height; ++y) {
        int source = picture.bottomUp ? picture.height - 1 - y : y;
        std::memcpy(image.scanLine(y), picture.bits + static_cast<size_t>(source) * picture.stride, rowBytes);
    }
    c->setImage(image);
    return 0;
}

int getClipboardPicture(int& width, int& height, std::vector<uint8_t>& bgra)
{
    QClipboard* c = clipboard();
    if (!c)
        return ENXIO;
    QImage image = c->image();
    if (image.isNull())
        return ENOENT;
    // One fixed format gives 4 bytes per pixel whatever was on the clipboard, so at width 5 row 2
    // starts at byte 40.
    image = image.convertToFormat(QImage::Format_ARGB32);
    width = image.width();
    height = image.height();
    bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(bgra.data() + static_cast<size_t>(y) * width * 4, image.constScanLine(y),
                    static_cast<size_t>(width) * 4);
    return 0;
}

} // namespace Platform::Ui
