/*
 * Wraps a platform video decoder behind a fixed order of calls: open picks a decoder for the
 * source format, begin settles the output pixel format, then compressed data goes in through send
 * or decodeAlone and the picture comes out through copyPicture. The begun flag gates everything
 * after begin, and close drops it together with the decoder. Decoder calls that open, feed, read
 * or convert run inside guardedCall, labelled with the callee and the calling method.
 */
#include "media/video_decompressor.h"

#include "core/failure.h"
#include "media/image_buffer.h"
#include "platform/codec/codec.h"

#include <cstring>

namespace Media {

namespace {
using Platform::Codec::VideoOutput;

// Accepts exact pairs of compression and depth and leaves out untouched for others: YUY2 at 16
// bits passes, YUY2 at 24 returns false.
bool outputOf(uint32_t compression, uint16_t bitCount, VideoOutput& out)
{
    if (compression == FourCCYuy2 && bitCount == 16)
        out = VideoOutput::Yuy2;
    else if (compression == System::BitmapCompressionRgb && bitCount == 32)
        out = VideoOutput::Bgra32;
    else if (compression == System::BitmapCompressionRgb && bitCount == 24)
        out = VideoOutput::Bgrx32;
    else
        return false;
    return true;
}

Format formatOf(VideoOutput output)
{
    switch (output) {
    case VideoOutput::Yuy2: return Format::Yuy2;
    case VideoOutput::Bgra32: return Format::B8G8R8A8Unorm;
    case VideoOutput::Bgrx32: return Format::B8G8R8X8Unorm;
    }
    // Reached only by a value outside the enumeration, possible because copyPicture casts it from
    // a stored int.
    return Format::Unknown;
}

YuvMatrix yuvMatrixOf(Platform::Codec::ColourMatrix m)
{
    switch (m) {
    case Platform::Codec::ColourMatrix::Bt601: return YuvMatrix::Bt601;
    case Platform::Codec::ColourMatrix::Bt709: return YuvMatrix::Bt709;
    case Platform::Codec::ColourMatrix::Bt2020: return YuvMatrix::Bt2020;
    default: return YuvMatrix::Unknown;
    }
}
} // namespace

VideoDecompressor::VideoDecompressor() = default;

VideoDecompressor::~VideoDecompressor()
{
    close();
}

bool VideoDecompressor::open(uint32_t handler)
{
    // Closing first means a failed open leaves no decoder behind, not the previous one, and begin
    // must be called again.
    close();
    System::guardedCall("Platform::Codec::VideoDecoder::open", "Media::VideoDecompressor::open", [&] {
        codec_ = Platform::Codec::VideoDecoder::open(handler, sourceFormat.data, sourceFormat.size);
    });
    return codec_ != nullptr;
}

bool VideoDecompressor::isOpen() const
{
    return codec_ != nullptr;
}

bool VideoDecompressor::begin(uint32_t compression, uint16_t bitCount)
{
    if (!codec_)
        return false;
    System::BitmapInfoHeader source;
    // Copied out because the format is held as raw bytes, which need not be aligned for the header
    // struct.
    std::memcpy(&source, sourceFormat.data, sizeof source); // open checked its size
    // A depth of 0 means the source's own: YUY2 asked with 0 works for a 16-bit source and is
    // refused for a 12-bit one.
    if (bitCount == 0)
        bitCount = source.biBitCount;
    VideoOutput output;
    // Each refusal comes before any member changes, so the output agreed by an earlier begin stays
    // in force.
    if (!outputOf(compression, bitCount, output) || !codec_->accepts(output))
        return false;
    outputFormat = System::BitmapInfoHeader{};
    outputFormat.biWidth = codec_->width();
    outputFormat.biHeight = codec_->height();
    outputFormat.biPlanes = 1;
    outputFormat.biBitCount = bitCount;
    outputFormat.biCompression = compression;
    outputFormat.biSizeImage = ImageBuffer::getBitmapStride(bitCount, uint32_t(codec_->width())) * uint32_t(codec_->height());
    output_ = int(output);
    // Set only with a decoder present, which is why the methods below test begun alone before
    // using codec_.
    begun = true;
    return true;
}

bool VideoDecompressor::intraOnly() const
{
    return codec_ && codec_->intraOnly();
}

bool VideoDecompressor::send(const void* data, uint32_t size, bool notKeyFrame, int64_t position)
{
    if (!begun)
        return false;
    bool ok = false;
    System::guardedCall("Platform::Codec::VideoDecoder::send", "Media::VideoDecompressor::send",
                        [&] { ok = codec_->send(data, size, !notKeyFrame, position); });
    return ok;
}

void VideoDecompressor::drain()
{
    if (begun)
        System::guardedCall("Platform::Codec::VideoDecoder::drain", "Media::VideoDecompressor::drain",
                            [&] { codec_->drain(); });
}

bool VideoDecompressor::receive(int64_t& position)
{
    if (!begun)
        return false;
    // Starts false, so the result is true only if the decoder itself reported success; position is
    // left alone before begin.
    bool ok = false;
    System::guardedCall("Platform::Codec::VideoDecoder::receive", "Media::VideoDecompressor::receive",
                        [&] { ok = codec_->receive(position); });
    return ok;
}

void VideoDecompressor::flush()
{
    if (begun)
        System::guardedCall("Platform::Codec::VideoDecoder::flush", "Media::VideoDecompressor::flush",
                            [&] { codec_->flush(); });
}

bool VideoDecompressor::decodeAlone(const void* data, uint32_t size, int64_t position)
{
    if (!begun)
        return false;
    bool ok = false;
    System::guardedCall("Platform::Codec::VideoDecoder::decodeAlone", "Media::VideoDecompressor::decodeAlone",
                        [&] { ok = codec_->decodeAlone(data, size, position); });
    return ok;
}

bool VideoDecompressor::copyPicture(ImageBuffer& image)
{
    const VideoOutput output = VideoOutput(output_);
    // The image must already have the agreed format and the decoder's exact size, since convert
    // writes straight into its memory by pitch. Testing begun first keeps codec_ from being used
    // while null.
    if (!begun || image.format != formatOf(output) || image.width != uint32_t(codec_->width()) ||
        image.height != uint32_t(codec_->height()))
        return false;
    bool ok = false;
    System::guardedCall("Platform::Codec::VideoDecoder::convert", "Media::VideoDecompressor::copyPicture", [&] {
        ok = codec_->convert(output, image.data(), image.pitch);
        // Read after the conversion, so the image carries the matrix the decoder reports at that
        // point; matrices other than the three mapped ones become Unknown.
        image.yuvMatrix = yuvMatrixOf(codec_->matrix());
    });
    return ok;
}

void VideoDecompressor::close()
{
    // Safe to repeat: open and the destructor both come through here, with or without a decoder.
    begun = false;
    codec_.reset();
}

} // namespace Media
