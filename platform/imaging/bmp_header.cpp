#include "platform/imaging/bmp_header.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Platform::Imaging::Bmp {

namespace {

constexpr int FileHeader = 14;

// The data through a header that is `head` instead of the first bytes of the
// source: byte p of the data is head[p] below head's end, else byte p - shift
// of the source.
class HeadOver : public QIODevice {
public:
    HeadOver(QIODevice& source, QByteArray head, qint64 shift)
        : source_(source), head_(std::move(head)), shift_(shift)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return source_.size() + shift_; }
    bool seek(qint64 position) override
    {
        if (!QIODevice::seek(position))
            return false;
        at_ = position;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        if (at_ < head_.size()) {
            done = std::min(maxSize, qint64(head_.size()) - at_);
            std::memcpy(data, head_.constData() + at_, size_t(done));
        }
        if (done < maxSize) {
            if (!source_.seek(at_ + done - shift_))
                return done ? done : -1;
            const qint64 read = source_.read(data + done, maxSize - done);
            if (read < 0)
                return done ? done : -1;
            done += read;
        }
        at_ += done;
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& source_;
    QByteArray head_;
    qint64 shift_;
    qint64 at_ = 0;
};

// The first bytes of a BMP with a Windows information header (40 bytes or
// more, its masks after it), or empty for other data. The device is left
// where it was.
QByteArray windowsHead(QIODevice& device, int bytes)
{
    if (device.isSequential())
        return {};
    const qint64 at = device.pos();
    if (!device.seek(0))
        return {};
    QByteArray head = device.read(bytes);
    device.seek(at);
    if (head.size() < FileHeader + 20 || !head.startsWith("BM"))
        return {};
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + FileHeader);
    return size >= 40 ? head : QByteArray();
}

} // namespace

bool rowsFit(QIODevice& device)
{
    const QByteArray head = device.peek(34);
    if (device.isSequential() || head.size() < 26 || !head.startsWith("BM"))
        return true;
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const qint64 offset = qFromLittleEndian<quint32>(bytes + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(bytes + 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (headerSize == 12) { // OS/2
        width = qFromLittleEndian<quint16>(bytes + 18);
        height = qFromLittleEndian<quint16>(bytes + 20);
        bits = qFromLittleEndian<quint16>(bytes + 24);
    } else if ((headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
                headerSize == 124) &&
               head.size() >= 34) {
        width = qFromLittleEndian<qint32>(bytes + 18);
        height = std::abs(qint64(qFromLittleEndian<qint32>(bytes + 22)));
        bits = qFromLittleEndian<quint16>(bytes + 28);
        compression = qFromLittleEndian<quint32>(bytes + 30);
    } else {
        return false; // a header of no known size: where its rows start is a guess
    }
    // Uncompressed rows and rows by bit masks: 4-byte aligned, as many as the picture is high.
    if ((compression != 0 && compression != 3 && compression != 6) || width <= 0 || bits <= 0 || bits > 32)
        return true;
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    const qint64 start = std::max<qint64>(offset, 14 + qint64(headerSize)), size = device.size();
    return height == 0 || (start <= size && rowBytes <= (size - start) / height);
}

std::unique_ptr<QIODevice> widenedHead(QIODevice& device)
{
    constexpr int Widened = 108;
    QByteArray head = windowsHead(device, FileHeader + 56);
    if (head.isEmpty())
        return nullptr;
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + FileHeader);
    if ((size != 52 && size != 56) || head.size() < FileHeader + int(size))
        return nullptr;
    // The 108-byte version begins with the same fields; those it adds (the
    // colour space) stay 0. Everything after the header moves by the difference.
    const qint64 shift = Widened - qint64(size);
    head.truncate(FileHeader + int(size));
    head.append(QByteArray(int(shift), '\0'));
    auto field = [&head](int at, quint32 value) { qToLittleEndian<quint32>(value, head.data() + at); };
    field(2, qFromLittleEndian<quint32>(head.constData() + 2) + quint32(shift));
    field(10, qFromLittleEndian<quint32>(head.constData() + 10) + quint32(shift));
    field(FileHeader, Widened);
    return std::make_unique<HeadOver>(device, std::move(head), shift);
}

ChannelBits narrowChannels(QIODevice& device)
{
    ChannelBits channels;
    const QByteArray head = windowsHead(device, FileHeader + 56);
    if (head.isEmpty() || qFromLittleEndian<quint16>(head.constData() + 28) != 16)
        return channels;
    const quint32 headerSize = qFromLittleEndian<quint32>(head.constData() + FileHeader);
    const quint32 compression = qFromLittleEndian<quint32>(head.constData() + 30);
    std::array<quint32, 4> masks{0x7C00, 0x03E0, 0x001F, 0}; // 5 bits each without masks
    if (compression == 3 || compression == 6) {
        // The masks follow the 40 bytes of the header's first version, inside
        // the later versions; alpha's where the header or the compression holds one.
        const int count = compression == 6 || headerSize >= 56 ? 4 : 3;
        if (head.size() < FileHeader + 40 + 4 * count)
            return channels;
        for (int i = 0; i < 4; ++i)
            masks[size_t(i)] = i < count ? qFromLittleEndian<quint32>(head.constData() + FileHeader + 40 + 4 * i) : 0;
    } else if (compression != 0) {
        return channels;
    }
    for (int i = 0; i < 4; ++i)
        channels.bits[i] = std::popcount(masks[size_t(i)] & 0xFFFF);
    return channels;
}

void widenChannels(QImage& image, const ChannelBits& channels)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return;
    // Per channel of a 32-bit pixel (bits 16 red, 8 green, 0 blue, 24 alpha).
    constexpr int Shifts[4] = {16, 8, 0, 24};
    std::array<std::array<uint32_t, 256>, 4> widened{};
    bool any = false;
    for (int c = 0; c < 4; ++c) {
        const int n = channels.bits[c];
        for (uint32_t x = 0; x < 256; ++x) {
            uint32_t value = x;
            if (n > 0 && n < 8) {
                const uint32_t v = x >> (8 - n), top = (1u << n) - 1;
                value = (v * 255 + top / 2) / top;
                any = true;
            }
            widened[size_t(c)][x] = value << Shifts[c];
        }
    }
    if (!any)
        return;
    const bool opaque = image.format() == QImage::Format_RGB32;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = row[x];
            const uint32_t alpha = opaque ? 0xFF000000u : widened[3][p >> 24];
            row[x] = widened[0][p >> 16 & 0xFF] | widened[1][p >> 8 & 0xFF] | widened[2][p & 0xFF] | alpha;
        }
    }
}

} // namespace Platform::Imaging::Bmp
