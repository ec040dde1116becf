/*
 * Moves text and pictures between the program and the platform clipboard, whose calls report
 * failure as an errno value. Inside the class methods, fail() turns such a value into an exception
 * that is caught before the method returns, so callers see only true or false. Pictures are laid
 * out by DibImage::create, checked against their own header in setImage, and can be handed over as
 * an event command by postClipboardImage.
 */
#include "core/clipboard.h"

#include "core/failure.h"
#include "core/report.h"
#include "platform/ui/clipboard.h"

#include <cerrno>
#include <cwchar>

namespace System {

namespace {
[[noreturn]] void fail(const char* call, const char* place, int error)
{
    // ENXIO is reported under one fixed call and place, whichever method met it.
    if (error == ENXIO)
        call = "Platform::Ui::clipboard", place = "System::Clipboard::Clipboard";
    // The exception builder is passed only the two names, so the code travels in errno, set
    // directly before the call.
    errno = error;
    throw makeLastErrorException(call, place);
}
} // namespace

DibImage DibImage::create(int width, int height, bool withAlpha)
{
    DibImage image;
    image.header.biWidth = width;
    image.header.biHeight = height;
    image.header.biBitCount = withAlpha ? 32 : 24;
    image.header.biCompression = BitmapCompressionRgb;
    if (width > 0 && height > 0) {
        // Five pixels at 24 bits take 15 bytes, padded to 16, so two rows need 32. The product of
        // two int sizes at 4 bytes a pixel still fits in 64 bits.
        const uint64_t bytes = uint64_t(dibStride(width, image.header.biBitCount)) * uint64_t(height);
        if (bytes <= UINT32_MAX)
            image.header.biSizeImage = static_cast<uint32_t>(bytes);
    }
    image.bits.assign(image.header.biSizeImage, 0);
    return image;
}

bool Clipboard::getText(std::wstring& out)
{
    // Having no text is an ordinary answer, so it returns before anything can be thrown.
    if (!Platform::Ui::clipboardHasText())
        return false;
    try {
        if (int e = Platform::Ui::getClipboardText(out))
            fail("Platform::Ui::getClipboardText", "System::Clipboard::getText", e);
        return true;
    } catch (const std::exception&) {
        // The report's ERROR line is the only trace.
        return false;
    }
}

bool Clipboard::setText(const wchar_t* text)
{
    try {
        // A null pointer is set as empty text. The copy is made inside the try, so a failed
        // allocation is shown as well.
        std::wstring copy = text ? std::wstring(text, std::wcslen(text)) : std::wstring();
        if (int e = Platform::Ui::setClipboardText(copy))
            fail("Platform::Ui::setClipboardText", "System::Clipboard::setText", e);
        return true;
    } catch (const std::exception& e) {
        System::Report::showException(e);
        return false;
    }
}

bool Clipboard::setImage(const DibImage& image)
{
    try {
        const BitmapInfoHeader& h = image.header;
        // A header that promises more rows than the block holds is refused, not read past.
        const int64_t stride = image.stride();
        // Positive sizes are tested first because the last comparison converts to unsigned. A
        // picture that create() left without bits stops here too: its biSizeImage of 0 is less
        // than its rows need.
        if (h.biWidth <= 0 || h.biHeight <= 0 || stride > INT32_MAX || image.bits.size() < h.biSizeImage ||
            uint64_t(h.biSizeImage) < uint64_t(stride) * uint64_t(h.biHeight))
            fail("Platform::Ui::setClipboardPicture", "System::Clipboard::setImage", EINVAL);
        Platform::Ui::ClipboardPicture picture;
        picture.width = h.biWidth;
        picture.height = h.biHeight;
        picture.bitCount = h.biBitCount;
        picture.stride = static_cast<int>(stride);
        picture.bits = image.bits.data();
        picture.bottomUp = true;
        if (int e = Platform::Ui::setClipboardPicture(picture))
            fail("Platform::Ui::setClipboardPicture", "System::Clipboard::setImage", e);
        return true;
    } catch (const std::exception& e) {
        System::Report::showException(e);
        return false;
    }
}

bool postClipboardImage(DibImage image)
{
    Event::EventCommand command;
    command.kind = static_cast<uint32_t>(Event::EventCommandType::SetClipboardImage);
    command.payload = std::make_unique<ClipboardImagePayload>(std::move(image));
    return Event::postEventCommand(std::move(command));
}

} // namespace System
