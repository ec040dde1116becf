/*
 * Turns the first frame of a GIF byte stream into 32-bit pixels in rows that the caller allocates.
 * Input buffers the stream and is read strictly forward: screen header, global table, blocks up to
 * the first frame descriptor, local table, then the LZW data through CodeReader. decompress turns
 * codes into strings of colour indices, Palette maps each index to a packed pixel, and Cursor
 * decides where that pixel lands or whether it falls off the screen. Rows are asked for only after
 * the headers have been read and accepted, and decoding stops at the frame's last pixel, so
 * nothing behind it is looked at.
 */
#include "platform/imaging/gif_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Platform::Imaging::Gif {

namespace {

Result damaged(const char* why)
{
    return {Step::Decode, 0, why};
}

constexpr const char* CutShort = "the file ends before its picture does";

// The file through a buffer, a byte at a time.
class Input {
public:
    // Keeps a reference to the caller's function, which must therefore outlive this object. It
    // asks for up to 64 KiB at a time, so the source's position soon runs ahead of the bytes
    // handed out here.
    explicit Input(const Read& read) : read_(read), buffer_(64 * 1024) {}

    // -1 at the end of the file.
    int byte()
    {
        if (at_ == end_ && !fill())
            return -1;
        return buffer_[at_++];
    }
    // All or nothing for the caller: false means the file ended first, and out may then be partly
    // written. A count of 0 succeeds without reading, which lets decode ask for an absent colour
    // table.
    bool bytes(uint8_t* out, size_t count)
    {
        while (count) {
            if (at_ == end_ && !fill())
                return false;
            const size_t n = std::min(count, end_ - at_);
            std::memcpy(out, buffer_.data() + at_, n);
            at_ += n, out += n, count -= n;
        }
        return true;
    }
    bool skip(size_t count)
    {
        while (count) {
            if (at_ == end_ && !fill())
                return false;
            const size_t n = std::min(count, end_ - at_);
            at_ += n, count -= n;
        }
        return true;
    }
    // Skips data sub-blocks up to their terminator; false at the end of the file.
    bool skipBlocks()
    {
        for (;;) {
            const int n = byte();
            // Both ends of the loop meet here: 0 is the terminator and gives true, -1 is the end
            // of the file and gives false.
            if (n <= 0)
                return n == 0;
            if (!skip(size_t(n)))
                return false;
        }
    }

private:
    // Drops what the buffer held, so it may run only once at_ has reached end_. A read of 0 bytes
    // counts as the end of the file.
    bool fill()
    {
        at_ = 0;
        end_ = read_(buffer_.data(), buffer_.size());
        return end_ > 0;
    }
    const Read& read_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
};

// Two bytes, low one first: 0x2C 0x01 gives 44 + 256 = 300. The result is never negative and at
// most 65535.
int little16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

struct Screen {
    int width = 0, height = 0;
    int background = 0;
    int globalColours = 0; // 0: no global table
};

Result readScreen(Input& in, Screen& screen)
{
    uint8_t head[13];
    if (!in.bytes(head, sizeof head))
        return damaged(CutShort);
    if (!isGif(head, sizeof head))
        return {Step::Format, 0, {}};
    screen.width = little16(head + 6);
    screen.height = little16(head + 8);
    // The low three bits give the table's size as a power of two: 0 means 2 colours and 7 means 2
    // << 7 = 256, so a count never exceeds what Palette holds.
    screen.globalColours = (head[10] & 0x80) ? 2 << (head[10] & 7) : 0;
    screen.background = head[11];
    if (screen.width == 0 || screen.height == 0)
        return damaged("the logical screen has no size");
    return {};
}

// Pixels of the layout, packed in memory order.
class Palette {
public:
    Palette(PixelLayout layout, bool transparent) : layout_(layout), transparent_(transparent)
    {
        // Colours the tables do not name: transparent black, opaque in an opaque picture.
        missing_ = pack(0, 0, 0, opaque() ? 255 : 0);
        colours_.fill(missing_);
    }
    bool opaque() const { return !transparent_ || layout_ == PixelLayout::Bgrx; }
    uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
    {
        // Premultiplied pixels without alpha must have zero colour as well.
        if (layout_ == PixelLayout::BgraPremultiplied && a == 0)
            r = g = b = 0;
        // Built as bytes and copied into the integer, so that copying the integer out again gives
        // the same byte order on any processor.
        const uint8_t bytes[4] = {layout_ == PixelLayout::Rgba ? r : b, g, layout_ == PixelLayout::Rgba ? b : r, a};
        uint32_t v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    // The table's count colours (RGB triplets); the transparent index, or -1.
    void set(const uint8_t* table, int count, int transparentIndex)
    {
        // The same palette is set twice, first from the global table and then from the frame's.
        // Without this refill a shorter second table would leave colours of the first behind it.
        colours_.fill(missing_);
        for (int i = 0; i < count; ++i)
            colours_[size_t(i)] = pack(table[i * 3], table[i * 3 + 1], table[i * 3 + 2], 255);
        // Comes after the table's colours, because the transparent index usually names one of them
        // and must win. In Bgrx, which has no alpha to show it, the pixel becomes opaque black.
        if (transparentIndex >= 0)
            colours_[size_t(transparentIndex)] = pack(0, 0, 0, opaque() ? 255 : 0);
    }
    uint32_t operator[](uint8_t index) const { return colours_[index]; }
    uint32_t missing() const { return missing_; }

private:
    PixelLayout layout_;
    bool transparent_;
    uint32_t missing_;
    std::array<uint32_t, 256> colours_{};
};

// Where the frame's pixels go, in the order the data give them: row by row,
// or in the four passes of an interlaced frame. Rows and columns outside the
// screen are passed over.
class Cursor {
public:
    Cursor(uint8_t* rows, size_t stride, int screenWidth, int screenHeight, int left, int top, int width, int height,
           bool interlaced)
        : rows_(rows), stride_(stride), screenHeight_(screenHeight), left_(left), top_(top), width_(width),
          height_(height), interlaced_(interlaced),
          visible_(left < screenWidth ? std::min(width, screenWidth - left) : 0),
          remaining_(uint64_t(width) * uint64_t(height))
    {
        seekRow();
    }

    bool done() const { return remaining_ == 0; }

    // The next count pixels: colour(i) for i in 0..count - 1, in order.
    template <class Colour>
    void put(size_t count, const Colour& colour)
    {
        size_t i = 0;
        while (i < count && remaining_) {
            // One run ends at the row's end, the string's end or the frame's end, whichever is
            // nearest. This also keeps n small enough for int when count is SIZE_MAX.
            const size_t n = std::min<uint64_t>({count - i, uint64_t(width_ - x_), remaining_});
            if (row_ && x_ < visible_) {
                const size_t shown = std::min<size_t>(n, size_t(visible_ - x_));
                uint8_t* out = row_ + size_t(x_) * 4;
                for (size_t k = 0; k < shown; ++k) {
                    const uint32_t v = colour(i + k);
                    std::memcpy(out + k * 4, &v, 4);
                }
            }
            // Advances by the whole run, not just the part shown; otherwise clipped columns would
            // shift everything after them.
            i += n, x_ += int(n), remaining_ -= n;
            if (x_ == width_)
                nextRow();
        }
    }

private:
    void nextRow()
    {
        static constexpr int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
        x_ = 0;
        if (!interlaced_) {
            ++y_;
        } else {
            y_ += Step[pass_];
            // A loop, because a low frame can have passes without rows. With height 3, row 0 is
            // followed by 8, then pass 1 starts at 4, also outside, and pass 2 gives row 2; pass 3
            // then gives row 1.
            while (y_ >= height_ && pass_ < 3)
                y_ = Start[++pass_];
        }
        seekRow();
    }
    void seekRow()
    {
        const int64_t y = int64_t(top_) + y_;
        // A null row makes put count pixels without writing them. It covers rows below the screen,
        // frames wholly to its right, and the position after the last row.
        row_ = visible_ > 0 && y_ < height_ && y < screenHeight_ ? rows_ + stride_ * size_t(y) + size_t(left_) * 4
                                                                   : nullptr;
    }

    uint8_t* rows_;
    size_t stride_;
    int screenHeight_, left_, top_, width_, height_;
    bool interlaced_;
    int visible_;
    uint64_t remaining_;
    int x_ = 0, y_ = 0, pass_ = 0;
    uint8_t* row_ = nullptr;
};

// The codes of the frame's data sub-blocks, least significant bit first.
class CodeReader {
public:
    enum : int { EndOfData = -1, EndOfFile = -2 };
    explicit CodeReader(Input& in) : in_(in) {}

    int next(int width)
    {
        // Codes cross byte and sub-block borders, so leftover bits stay in bits_ between calls.
        // Widths go up to 12, so at most 11 + 8 = 19 bits are held, well within 32.
        while (count_ < width) {
            if (blockLeft_ == 0) {
                const int n = in_.byte();
                if (n < 0)
                    return EndOfFile;
                // The terminator has now been consumed, so a further call would read whatever
                // follows the frame's data. The caller must stop at EndOfData.
                if (n == 0)
                    return EndOfData;
                blockLeft_ = n;
            }
            const int b = in_.byte();
            if (b < 0)
                return EndOfFile;
            --blockLeft_;
            bits_ |= uint32_t(b) << count_;
            count_ += 8;
        }
        const int code = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        count_ -= width;
        return code;
    }

private:
    Input& in_;
    uint32_t bits_ = 0;
    int count_ = 0;
    int blockLeft_ = 0;
};

// The frame's LZW data into the cursor. False with the reason in why.
bool decompress(Input& in, int minimumSize, const Palette& palette, Cursor& cursor, const char*& why)
{
    constexpr int TableSize = 4096;
    std::vector<uint16_t> prefix(TableSize);
    std::vector<uint8_t> suffix(TableSize), string(TableSize);
    // Codes below clear stand for single pixels, and new strings start at clear + 2. With
    // minimumSize 2, clear is 4, end is 5 and the first new entry is 6.
    const int clear = 1 << minimumSize, end = clear + 1;
    int width = minimumSize + 1, available = clear + 2, old = -1;
    uint8_t first = 0;
    for (int i = 0; i < clear; ++i)
        suffix[size_t(i)] = uint8_t(i);
    CodeReader codes(in);
    while (!cursor.done()) {
        const int code = codes.next(width);
        if (code == CodeReader::EndOfFile) {
            why = CutShort;
            return false;
        }
        if (code == CodeReader::EndOfData || code == end)
            return true; // the rest keeps the background
        if (code == clear) {
            width = minimumSize + 1;
            available = clear + 2;
            old = -1;
            continue;
        }
        // The entry at available is the one about to be made, so that code is still allowed, but
        // only with a previous string to build it from. Right after a clear, only single-pixel
        // codes pass.
        if (code > available || (old < 0 && code >= clear)) {
            why = "a code names no entry of the table";
            return false;
        }
        // The code's string, built backwards from its last pixel.
        size_t at = TableSize;
        int c = code;
        // With minimumSize 2, the codes 4, 1, 6 reach this: 6 is not in the table yet, so its
        // string is that of code 1 plus its first pixel, giving 1 1.
        if (code == available) { // the previous string and its own first pixel
            string[--at] = first;
            c = old;
        }
        // Ends because each entry's prefix is a smaller code than the entry itself. For the same
        // reason no string outgrows the buffer of TableSize bytes.
        while (c >= clear) {
            string[--at] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        first = uint8_t(c);
        string[--at] = first;
        // The first code after a clear adds nothing, having no predecessor. Once the table is full
        // it stays as it is, and codes continue at 12 bits until the next clear.
        if (old >= 0 && available < TableSize) {
            prefix[size_t(available)] = uint16_t(old);
            suffix[size_t(available)] = first;
            // The reader must widen at the same code as the writer did, or all later codes are
            // misread. With minimumSize 8, codes have 9 bits until available reaches 512, then 10.
            if (++available == 1 << width && width < 12)
                ++width;
        }
        old = code;
        const uint8_t* pixels = string.data() + at;
        cursor.put(TableSize - at, [&](size_t i) { return palette[pixels[i]]; });
    }
    return true;
}

// Fills rows first .. end - 1, columns from .. to - 1 with one pixel.
void fill(uint8_t* rows, size_t stride, int first, int end, int from, int to, uint32_t pixel)
{
    // An empty or reversed range writes nothing, which decode relies on for frames that touch the
    // screen's edges.
    for (int y = first; y < end; ++y) {
        uint8_t* row = rows + stride * size_t(y);
        for (int x = from; x < to; ++x)
            std::memcpy(row + size_t(x) * 4, &pixel, 4);
    }
}

} // namespace

bool isGif(const void* head, size_t size)
{
    return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

// Leaves width and height untouched on failure. Since the buffer reads past the header, the source
// must be back at its first byte before decode is called on it.
Result readScreen(const Read& read, int& width, int& height)
{
    Input in(read);
    Screen screen;
    Result r = readScreen(in, screen);
    if (r) {
        width = screen.width;
        height = screen.height;
    }
    return r;
}

Result decode(const Read& read, PixelLayout layout, const Allocate& allocate, int maxSide)
{
    if (layout != PixelLayout::Rgba && layout != PixelLayout::Bgra && layout != PixelLayout::BgraPremultiplied &&
        layout != PixelLayout::Bgrx)
        return {Step::Convert, 0, {}};
    Input in(read);
    Screen screen;
    if (Result r = readScreen(in, screen); !r)
        return r;
    if (screen.width > maxSide || screen.height > maxSide)
        return {Step::Size, 0, {}}; // the codec's header check words it
    std::vector<uint8_t> global(size_t(screen.globalColours) * 3);
    if (!in.bytes(global.data(), global.size()))
        return damaged(CutShort);

    // The blocks before the first frame: its graphic control (transparency) and others, passed over.
    int transparentIndex = -1;
    uint8_t descriptor[9];
    for (;;) {
        const int introducer = in.byte();
        if (introducer < 0)
            return damaged(CutShort);
        if (introducer == 0x2C) {
            if (!in.bytes(descriptor, sizeof descriptor))
                return damaged(CutShort);
            break;
        }
        if (introducer == 0x3B)
            return damaged("the file holds no picture");
        if (introducer != 0x21)
            return damaged("a block of no known kind");
        const int label = in.byte();
        if (label < 0)
            return damaged(CutShort);
        if (label == 0xF9) {
            const int size = in.byte();
            uint8_t control[4] = {};
            if (size < 0 || (size >= 4 && !in.bytes(control, 4)) || (size >= 4 && !in.skip(size_t(size - 4))) ||
                (size < 4 && !in.skip(size_t(size))))
                return damaged(CutShort);
            // Each graphic control replaces the one before it, so the last before the frame
            // counts, and one without the transparency bit resets the index to -1.
            transparentIndex = size >= 4 && (control[0] & 1) ? control[3] : -1;
        }
        // For a graphic control this runs from behind its first sub-block, for other extensions
        // from the first one.
        if (!in.skipBlocks())
            return damaged(CutShort);
    }
    const int left = little16(descriptor), top = little16(descriptor + 2);
    const int width = little16(descriptor + 4), height = little16(descriptor + 6);
    const bool interlaced = descriptor[8] & 0x40;
    std::vector<uint8_t> local(size_t((descriptor[8] & 0x80) ? 2 << (descriptor[8] & 7) : 0) * 3);
    if (!in.bytes(local.data(), local.size()))
        return damaged(CutShort);
    const int minimumSize = in.byte();
    if (minimumSize < 0)
        return damaged(CutShort);
    if (minimumSize < 1 || minimumSize > 8)
        return damaged("a code size outside 1 to 8 bits");

    Palette palette(layout, transparentIndex >= 0);
    // The rest of the screen: transparent in a picture with transparency,
    // else the background colour of the global table.
    palette.set(global.data(), screen.globalColours, transparentIndex);
    // Must be taken before the palette is set again below, since the background index refers to
    // the global table. Without such a table every index gives the missing colour, here opaque
    // black.
    const uint32_t background =
        transparentIndex >= 0 ? palette.missing() : palette[uint8_t(std::min(screen.background, 255))];
    const std::vector<uint8_t>& table = local.empty() ? global : local;
    palette.set(table.data(), int(table.size() / 3), transparentIndex);

    size_t stride = 0;
    uint8_t* rows = allocate(screen.width, screen.height, stride);
    if (!rows)
        return {Step::Allocate, 0, {}};
    // The screen around the frame.
    const int frameRight = std::min(screen.width, left + width), frameBottom = std::min(screen.height, top + height);
    // Nothing of the frame shows, so the whole screen is background. The data of a frame that has
    // pixels are still decoded, and damage in them is still reported.
    if (left >= screen.width || top >= screen.height || width == 0 || height == 0) {
        fill(rows, stride, 0, screen.height, 0, screen.width, background);
    } else {
        // Four bands around the frame: above, left, right and below. The frame's own area is left
        // unwritten here, because the cursor covers each visible pixel of it.
        fill(rows, stride, 0, top, 0, screen.width, background);
        fill(rows, stride, top, frameBottom, 0, left, background);
        fill(rows, stride, top, frameBottom, frameRight, screen.width, background);
        fill(rows, stride, frameBottom, screen.height, 0, screen.width, background);
    }
    Cursor cursor(rows, stride, screen.width, screen.height, left, top, width, height, interlaced);
    const char* why = nullptr;
    if (!decompress(in, minimumSize, palette, cursor, why))
        return damaged(why);
    // Data may end early without an error, and the pixels left over would otherwise keep whatever
    // the rows held. The cursor continues from its place, so an interlaced frame gets its missing
    // rows filled too; after a complete frame this does nothing.
    cursor.put(SIZE_MAX, [&](size_t) { return background; });
    return {};
}

} // namespace Platform::Imaging::Gif
