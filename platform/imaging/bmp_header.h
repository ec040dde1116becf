#pragma once
// What the codec does for BMP data beside the toolkit's decoder: checks that
// the rows the header declares are there, shows it the header versions it
// does not read (52 and 56 bytes) as the 108-byte version that holds the same
// fields, and widens the channels of 16-bit pixels, which it leaves short of
// full range (a white pixel came out 248, 252, 248). Used by the codec only
// (image_codec.h).
#include <memory>

class QImage;
class QIODevice;

namespace Platform::Imaging::Bmp {

// Whether a BMP has a header of a known size and, uncompressed, holds all the
// rows its header declares (the decoder stops at the end of the data and
// reports success, leaving the rows it did not read as memory held them).
// True for other data. The device is left where it was.
bool rowsFit(QIODevice& device);

// The same data with its information header in the 108-byte version, for a
// BMP whose header has 52 or 56 bytes; null for any other data. Reads through
// to the device, which must outlive it.
std::unique_ptr<QIODevice> widenedHead(QIODevice& device);

// The bits of red, green, blue and alpha of a 16-bit BMP's pixels (alpha 0
// when it has none); all 0 for other data. The device is left where it was.
struct ChannelBits {
    int bits[4] = {0, 0, 0, 0};
    bool any() const { return bits[0] || bits[1] || bits[2] || bits[3]; }
};
ChannelBits narrowChannels(QIODevice& device);

// Spreads each channel of a picture the decoder made from such pixels
// (32-bit, B, G, R, A in memory) over the full range: a channel of n bits
// that it left as v << (8 - n) becomes v x 255 / (2^n - 1), rounded. Other
// pixel formats are left.
void widenChannels(QImage& image, const ChannelBits& channels);

} // namespace Platform::Imaging::Bmp
