#include "platform/imaging/image_codec.h"

#include "platform/imaging/bmp_header.h"
#include "platform/imaging/gif_decoder.h"
#include "platform/os/file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Imaging {

namespace {

QImage::Format qtFormat(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Rgba:
        return QImage::Format_RGBA8888;
    case PixelLayout::Bgra:
        return QImage::Format_ARGB32;
    case PixelLayout::BgraPremultiplied:
        return QImage::Format_ARGB32_Premultiplied;
    case PixelLayout::Bgrx:
        return QImage::Format_RGB32;
    case PixelLayout::Bgr24:
        return QImage::Format_BGR888;
    }
    return QImage::Format_Invalid;
}

int bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Bgr24 ? 3 : 4;
}

// Opens a file for a decoder, which reads it as it goes; errno values on failure.
int openForReading(const std::string& path, QFile& file)
{
    Platform::Os::ReadLog::told(path);
    // Opened without waiting (a pipe nobody writes would hold the open), and
    // of a plain file only: a device or a pipe never ends.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return ENODEV;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

// The toolkit refuses to decode pictures above 128 MB, a photo of some 33
// million pixels. Our pictures may be 16384 pixels a side, decoded with up to
// 16 bits per channel: room for that, and still a bound for damaged headers.
constexpr int DecodeLimitMegabytes = 16384 * 16384 / (1024 * 1024) * 8;

// Converted rows per band: about 1 MB.
constexpr size_t BandBytes = size_t(1) << 20;

bool fits(int width, int height, int maxSide)
{
    return width <= maxSide && height <= maxSide;
}

Result tooLarge(int width, int height, int maxSide)
{
    return {Step::Size, 0,
            std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " + std::to_string(maxSide) +
                " a side"};
}

// The decoded picture into the caller's rows in the wanted format, converted
// a band of rows at a time, so that no second whole picture is made.
bool copyConverted(const QImage& image, QImage::Format wanted, uint8_t* out, size_t stride)
{
    const int width = image.width(), height = image.height();
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (image.format() == wanted) {
        // A decoder may leave its transparent colour's alpha in an opaque
        // picture (a GIF's background): opaque pixels get full alpha, each
        // row while it is still in the cache.
        const bool opaque = wanted == QImage::Format_RGB32;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = out + stride * y;
            std::memcpy(row, image.constScanLine(y), rowBytes);
            if (opaque)
                for (int x = 0; x < width; ++x)
                    row[size_t(x) * 4 + 3] = 0xFF;
        }
        return true;
    }
    const QList<QRgb> colors = image.colorTable();
    const int band = static_cast<int>(std::max<size_t>(1, BandBytes / std::max<size_t>(rowBytes, 1)));
    for (int y = 0; y < height; y += band) {
        const int rows = std::min(band, height - y);
        // A view of the decoded rows, no copy.
        QImage part(image.constScanLine(y), width, rows, image.bytesPerLine(), image.format());
        if (!colors.isEmpty())
            part.setColorTable(colors);
        const QImage converted = part.convertToFormat(wanted);
        if (converted.isNull() || converted.width() != width || converted.height() != rows)
            return false;
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + stride * (y + r), converted.constScanLine(r), rowBytes);
    }
    return true;
}

// Whether every chunk of a PNG fits in the data left. The PNG decoder takes
// the memory a chunk declares before it reads the chunk, so a chunk that
// claims a gigabyte in a file of a few hundred bytes would cost a gigabyte.
// Other data, and chunks after the end chunk, are the decoders' own concern.
bool pngChunksFit(QIODevice& device)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (device.isSequential() || device.peek(8) != signature)
        return true;
    const qint64 size = device.size();
    bool fit = true;
    for (qint64 at = 8; at + 8 <= size;) {
        uchar head[8];
        if (!device.seek(at) || device.read(reinterpret_cast<char*>(head), 8) != 8)
            break;
        const quint32 length = qFromBigEndian<quint32>(head);
        if (length > size - at - 8) {
            fit = false;
            break;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        at += 12 + qint64(length);
    }
    device.seek(0);
    return fit;
}

// Formats decoded: BMP, PNG, JPEG, GIF, TIFF and WebP. The toolkit's other
// decoders (animations, icons, ...) take memory their headers do not declare.
bool readable(const QByteArray& format)
{
    static const QByteArrayList formats{"bmp", "png", "jpeg", "gif", "tiff", "webp"};
    return formats.contains(format);
}

// Whether the device holds a GIF, which our own decoder reads (the toolkit's
// refuses a screen of 16384 x 16384).
bool isGifData(QIODevice& device)
{
    const QByteArray head = device.peek(6);
    return Gif::isGif(head.constData(), size_t(head.size()));
}

Gif::Read readerOf(QIODevice& device)
{
    return [&device](void* data, size_t size) -> size_t {
        const qint64 n = device.read(static_cast<char*>(data), qint64(size));
        return n > 0 ? size_t(n) : 0;
    };
}

// The checks made before anything is decoded, from the data's content
// whatever the file's name: chunks and rows that fit the data, a format we
// read, and the size the header declares, within maxSide. The device is left
// at its start.
Result readHeader(QIODevice& device, QImageReader& reader, int& width, int& height, int maxSide)
{
    if (!pngChunksFit(device))
        return {Step::Decode, 0, "a chunk is longer than the data left"};
    if (!Bmp::rowsFit(device))
        return {Step::Decode, 0, "the rows are fewer than the header declares"};
    if (isGifData(device)) {
        // The logical screen, which is the picture's size.
        QBuffer head;
        head.setData(device.peek(13));
        head.open(QIODevice::ReadOnly);
        if (Result r = Gif::readScreen(readerOf(head), width, height); !r)
            return r;
    } else {
        if (!reader.canRead() || !readable(reader.format()))
            return {Step::Format, 0, {}};
        QSize size = reader.size();
        // The BMP decoder reports a picture stored top-down as the header
        // declares it, with a negative height.
        if (reader.format() == "bmp" && size.height() < 0)
            size.setHeight(-size.height());
        if (!size.isValid() || size.isEmpty())
            return {Step::Decode, 0, "the header declares no size"};
        width = size.width();
        height = size.height();
    }
    if (!fits(width, height, maxSide))
        return tooLarge(width, height, maxSide);
    return {};
}

// How pixels a decoder wrote in its own layout become the wanted layout
// where they lie: red and blue swapped, alpha made full. Not possible for
// the other pairs of layouts (premultiplying, dropping alpha), which convert
// from a picture of the decoder's own.
struct InPlace {
    bool possible = false;
    bool swap = false;
    bool opaque = false;
};

InPlace inPlaceTurn(QImage::Format native, PixelLayout layout)
{
    const bool opaque = native == QImage::Format_RGB32 || native == QImage::Format_RGBX8888;
    const bool bgra = native == QImage::Format_RGB32 || native == QImage::Format_ARGB32;
    const bool rgba = native == QImage::Format_RGBX8888 || native == QImage::Format_RGBA8888;
    switch (layout) {
    case PixelLayout::Rgba: return {bgra || rgba, bgra, opaque};
    case PixelLayout::Bgra: return {bgra || rgba, rgba, opaque};
    case PixelLayout::Bgrx: return {opaque, rgba, true};
    case PixelLayout::BgraPremultiplied:
        return {opaque || native == QImage::Format_ARGB32_Premultiplied, native == QImage::Format_RGBX8888, opaque};
    case PixelLayout::Bgr24: break;
    }
    return {};
}

void turnInPlace(const InPlace& turn, uint8_t* rows, size_t stride, int width, int height)
{
    if (!turn.swap && !turn.opaque)
        return;
    // A decoder may leave its transparent colour's alpha in an opaque picture
    // (a GIF's background): opaque pixels get full alpha.
    const uint32_t alpha = turn.opaque ? 0xFF000000u : 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows + stride * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + size_t(x) * 4, 4);
            if (turn.swap)
                p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
            p |= alpha;
            std::memcpy(row + size_t(x) * 4, &p, 4);
        }
    }
}

// The data as the decoders are given it: a BMP of a header version they do
// not read is shown to them in one they read; held by holder.
QIODevice& readable(QIODevice& device, std::unique_ptr<QIODevice>& holder)
{
    holder = Bmp::widenedHead(device);
    return holder ? *holder : device;
}

// Pictures of 16 bits a channel (R, G, B, A of 16 bits each, in memory).
bool isWide(QImage::Format format)
{
    return format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64 ||
           format == QImage::Format_RGBA64_Premultiplied;
}

// Whether 16-bit pixels narrow into the layout where they lie.
bool narrowsInPlace(QImage::Format native, PixelLayout layout)
{
    return isWide(native) &&
           (layout == PixelLayout::Rgba || layout == PixelLayout::Bgra || layout == PixelLayout::BgraPremultiplied);
}

// 16-bit pixels of the decoder's own format turned, where they lie, into the
// layout's 8-bit ones at the start of each row: pixel x's four bytes take the
// place of the first half of pixel x / 2's eight, already read. A picture of
// the largest size so needs no second picture of 2 GiB beside the rows.
void narrowInPlace(QImage::Format native, PixelLayout layout, uint8_t* rows, size_t stride, int width, int height)
{
    const bool opaque = native == QImage::Format_RGBX64;
    const bool premultiplied = native == QImage::Format_RGBA64_Premultiplied;
    const bool wantPremultiplied = layout == PixelLayout::BgraPremultiplied;
    const bool bgr = layout != PixelLayout::Rgba;
    auto byte = [](uint32_t v) { return uint8_t((v + 128) / 257); };
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows + stride * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint16_t p[4];
            std::memcpy(p, row + size_t(x) * 8, 8);
            uint32_t r = p[0], g = p[1], b = p[2];
            const uint32_t a = opaque ? 0xFFFF : p[3];
            if (premultiplied && !wantPremultiplied) {
                auto straight = [a](uint32_t c) { return a ? std::min<uint32_t>((c * 0xFFFF + a / 2) / a, 0xFFFF) : 0; };
                r = straight(r), g = straight(g), b = straight(b);
            } else if (!premultiplied && wantPremultiplied) {
                auto multiplied = [a](uint32_t c) { return (c * a + 0x7FFF) / 0xFFFF; };
                r = multiplied(r), g = multiplied(g), b = multiplied(b);
            }
            uint8_t* o = row + size_t(x) * 4;
            o[0] = byte(bgr ? b : r);
            o[1] = byte(g);
            o[2] = byte(bgr ? r : b);
            o[3] = byte(a);
        }
    }
}

Result decodeDevice(QIODevice& given, PixelLayout layout, const Allocate& allocate, int maxSide)
{
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(DecodeLimitMegabytes);
        return true;
    }();
    (void)limitSet;
    std::unique_ptr<QIODevice> holder;
    QIODevice& device = readable(given, holder);
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    int width = 0, height = 0;
    if (Result r = readHeader(device, reader, width, height, maxSide); !r)
        return r;
    const QImage::Format wanted = qtFormat(layout);
    if (wanted == QImage::Format_Invalid || layout == PixelLayout::Bgr24)
        return {Step::Convert, 0, {}};
    if (isGifData(device))
        return Gif::decode(readerOf(device), layout, allocate, maxSide);

    // Where the decoder's own layout turns into the wanted one in place, it
    // decodes straight into the caller's rows: no second picture is made.
    const QImage::Format native = reader.imageFormat();
    uint8_t* out = nullptr;
    size_t stride = 0;
    QImage image;
    const InPlace turn = inPlaceTurn(native, layout);
    const bool narrows = narrowsInPlace(native, layout);
    if (turn.possible || narrows) {
        if (!(out = allocate(width, height, stride)))
            return {Step::Allocate, 0, {}};
        // 16-bit pixels go into rows of room for them (a device picture's,
        // of 8 bytes a pixel), else into a picture of the decoder's own.
        if (turn.possible || stride >= size_t(width) * 8)
            image = QImage(out, width, height, qsizetype(stride), native);
    }
    const Bmp::ChannelBits narrow = Bmp::narrowChannels(device);
    if (!reader.read(&image) || image.isNull())
        return {reader.error() == QImageReader::UnsupportedFormatError ? Step::Format : Step::Decode, 0,
                reader.errorString().toStdString()};
    if (narrow.any())
        Bmp::widenChannels(image, narrow);
    // What is decoded is what the header declares.
    if (image.width() != width || image.height() != height)
        return {Step::Decode, 0,
                "the picture is " + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                    " pixels, its header declares " + std::to_string(width) + " x " + std::to_string(height)};
    if ((turn.possible || narrows) && image.constBits() == out && size_t(image.bytesPerLine()) == stride &&
        image.format() == native) {
        if (narrows)
            narrowInPlace(native, layout, out, stride, width, height);
        else
            turnInPlace(turn, out, stride, width, height);
        return {};
    }
    if (!out && !(out = allocate(width, height, stride)))
        return {Step::Allocate, 0, {}};
    if (!copyConverted(image, wanted, out, stride))
        return {Step::Convert, 0, {}};
    return {};
}

} // namespace

std::string describe(const Result& result)
{
    const char* what = "no failure";
    switch (result.step) {
    case Step::None: break;
    case Step::Open: what = "the file could not be opened"; break;
    case Step::Format: what = "no decoder knows the data"; break;
    case Step::Decode: what = "the picture data is damaged or cut short"; break;
    case Step::Convert: what = "the pixel layouts cannot be converted"; break;
    case Step::Allocate: what = "no memory for the picture"; break;
    case Step::Size: what = "the picture is too large"; break;
    case Step::Write: what = "the encoder failed while writing"; break;
    }
    if (result.text.empty())
        return what;
    return std::string(what) + ": " + result.text;
}

Result decodeFile(const std::string& path, PixelLayout layout, const Allocate& allocate, int maxSide)
{
    QFile file;
    if (int e = openForReading(path, file))
        return {Step::Open, e, {}};
    return decodeDevice(file, layout, allocate, maxSide);
}

Result decodeMemory(const void* data, size_t size, PixelLayout layout, const Allocate& allocate, int maxSide)
{
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeDevice(buffer, layout, allocate, maxSide);
}

namespace {
Result readHeaderOf(QIODevice& given, int& width, int& height, int maxSide)
{
    std::unique_ptr<QIODevice> holder;
    QIODevice& device = readable(given, holder);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    return readHeader(device, reader, width, height, maxSide);
}
} // namespace

Result readHeaderFile(const std::string& path, int& width, int& height, int maxSide)
{
    QFile file;
    if (int e = openForReading(path, file))
        return {Step::Open, e, {}};
    return readHeaderOf(file, width, height, maxSide);
}

Result readHeaderMemory(const void* data, size_t size, int& width, int& height, int maxSide)
{
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readHeaderOf(buffer, width, height, maxSide);
}

PixelLayout encodedLayout(Container container, PixelLayout source)
{
    if (container == Container::Png && source != PixelLayout::Bgrx && source != PixelLayout::Bgr24)
        return PixelLayout::Bgra;
    return PixelLayout::Bgr24;
}

bool canConvert(PixelLayout source, PixelLayout target)
{
    return qtFormat(source) != QImage::Format_Invalid && qtFormat(target) != QImage::Format_Invalid;
}

Result encodeFile(const std::string& path, Container container, const void* pixels, int width, int height,
                  size_t stride, PixelLayout source, float quality)
{
    PixelLayout written = encodedLayout(container, source);
    if (!pixels || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * bytesPerPixel(source))
        return {Step::Convert, 0, {}};
    if (!canConvert(source, written))
        return {Step::Convert, 0, {}};

    QImage view(static_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(stride), qtFormat(source));
    QImage image = view.convertToFormat(qtFormat(written));
    if (image.isNull())
        return {Step::Convert, 0, {}};
    // Written pictures carry a resolution of 72 dots per inch.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, container == Container::Png ? "png" : "jpeg");
    if (container == Container::Jpeg)
        writer.setQuality(quality >= 0.0f ? static_cast<int>(std::min(quality, 1.0f) * 100.0f + 0.5f) : 90);
    if (!writer.write(image)) {
        Result r{Step::Write, 0, {}};
        r.text = writer.errorString().toStdString();
        return r;
    }
    // The picture replaces a file of the name only once it is written whole:
    // a write that fails (a full drive) leaves the file that was there, and
    // no part of the new one.
    Platform::Os::File file;
    if (const int error = file.open(path, Platform::Os::OpenMode::Replace))
        return {Step::Open, error, {}};
    size_t done = 0;
    const size_t size = static_cast<size_t>(encoded.size());
    if (const int error = file.write(encoded.constData(), size, done); error != 0 || done != size) {
        file.discard();
        return {Step::Write, error != 0 ? error : EIO, {}};
    }
    if (const int error = file.close())
        return {Step::Write, error, {}};
    return {};
}

} // namespace Platform::Imaging
