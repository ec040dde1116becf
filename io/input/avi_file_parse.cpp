// Reading the structure of an AVI file into the indexes of an AviFileInput.
#include "io/input/audio_reading.h"
#include "io/input/avi_file_reader.h"
#include "io/input/avi_format.h"
#include "io/input/riff_file.h"

#include "core/failure.h"
#include "core/log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace Plugin {

using Media::fourCC;
using Media::RiffChunk;

namespace {
constexpr const char* OpenPlace = "Plugin::AviFileInput::FileParse::open";
constexpr uint32_t NoPrefix = 0x10000; // matches no 16-bit chunk-id prefix
// A strf chunk of this size or larger is refused, which also keeps its size well within the 32-bit
// reads.
constexpr uint32_t FormatSizeLimit = 0x10000;
constexpr int32_t PictureSideMax = 16384;

#pragma pack(push, 1)
// The start of a strh chunk as it lies in the file. It is read straight into memory, so the order,
// widths and packing of the fields must stay.
struct StreamHeader {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    int16_t frame[4];
};
// The leading fields of a stream's indx chunk; its entries start 24 bytes into the chunk, past
// fields not read here.
struct IndexHeader {
    uint16_t longsPerEntry;
    uint8_t subType;
    uint8_t indexType;
    uint32_t entriesInUse;
    uint32_t chunkId;
};
// The start of a standard index, after its 8-byte chunk header. Unpacked, baseOffset would move
// from byte 12 to 16 and the fields behind it would be read wrongly.
struct StandardIndexHeader {
    uint16_t longsPerEntry;
    uint8_t subType;
    uint8_t indexType;
    uint32_t entriesInUse;
    uint32_t chunkId;
    uint64_t baseOffset;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(StreamHeader) == 56 && sizeof(StandardIndexHeader) == 24);

// The first two characters of a stream's chunk ids, as a little-endian number: stream 1 gives the
// bytes '0' '1', which is 0x3130. It compares with the low half of a chunk id.
uint16_t prefixOf(int stream)
{
    return uint16_t('0' | uint8_t('0' + stream) << 8);
}

// Copies the bytes, since a position in an entry table need not be aligned for a 32-bit read.
uint32_t readU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

// The state of one parse. The stream headers are read first, as they set the prefixes and flags by
// which the index readers choose entries; the frames and sound chunks found then go into input_,
// which must outlive the parse.
class AviFileInput::FileParse {
public:
    explicit FileParse(AviFileInput& input) : input_(input) {}
    void open(const std::wstring& path);

private:
    void getStreamHeader(int stream);
    void getVideoStreamHeader(const StreamHeader& header, int stream);
    void getAudioStreamHeader(const StreamHeader& header, int stream);
    void getSuperIndex();
    void readStandardIndexes();
    void readIdx1(const RiffChunk& idx1);
    void scanMovi();
    void addVideoEntry(uint64_t offset, uint32_t size, bool delta);
    void addAudioEntry(uint64_t offset, uint32_t size);
    void countIndexSamples();
    // Copies a format chunk of at most FormatSizeLimit bytes; false without one.
    bool readFormat(const char* place, System::DataBuffer& out, uint32_t minimum);

    AviFileInput& input_;
    // Declared before riff_, which is made from it, so that it is destroyed after it.
    System::File file_;
    std::unique_ptr<Media::RiffFile> riff_;
    // Each holds a position that searches move on, so a new search in one starts with a rewind.
    // strl_ is the stream list being read: readFormat and getSuperIndex work on whichever it
    // holds.
    RiffChunk body_, hdrl_, strl_, movi_, chunk_;
    // File offsets of the standard indexes named by the super indexes, for both kinds of stream
    // together. Empty makes open turn to idx1 or to a walk through movi.
    std::vector<uint64_t> indexOffsets_;
    uint32_t videoPrefix_ = NoPrefix;
    uint32_t audioPrefix_ = NoPrefix;
    // Estimated entries per kind, used just to reserve room; a wrong estimate changes no result.
    uint64_t videoReserve_ = 0;
    uint64_t audioReserve_ = 0;
    bool openDml_ = false;
};

// Reads the headers, then one source of entries, and last compares the headers' lengths with what
// was indexed. Throws without an AVI chunk, an hdrl list or, when it is needed, a movi list;
// input_ may be partly filled by then.
void AviFileInput::FileParse::open(const std::wstring& path)
{
    file_.open(path.c_str(), System::File::ModeRead);
    riff_ = std::make_unique<Media::RiffFile>(file_);
    if (!riff_->getRiffChunk(fourCC("AVI "), body_))
        throw System::makeException(OpenPlace, "AVI chunk not found.", nullptr);
    if (!riff_->findChunk(body_, fourCC("hdrl"), hdrl_))
        throw System::makeException(OpenPlace, "hdrl chunk not found.", nullptr);
    RiffChunk odml;
    // Must be known before the streams are read, as their super indexes are looked for in that
    // pass.
    openDml_ = riff_->findChunk(hdrl_, fourCC("odml"), odml);

    hdrl_.rewind();
    // The number goes up for a stream that is ignored too, because chunk ids number streams by
    // their place in the header.
    for (int stream = 0; riff_->findChunk(hdrl_, fourCC("strl"), strl_); ++stream)
        getStreamHeader(stream);

    // Super indexes win when they named at least one index, idx1 comes next, and walking the
    // chunks is the last resort.
    if (indexOffsets_.empty()) {
        body_.rewind();
        if (!riff_->findChunk(body_, fourCC("movi"), movi_))
            throw System::makeException(OpenPlace, "movi chunk not found.", nullptr);
        RiffChunk idx1;
        body_.rewind();
        if (riff_->findChunk(body_, fourCC("idx1"), idx1))
            readIdx1(idx1);
        else
            scanMovi();
    } else {
        readStandardIndexes();
    }

    // The file ends before the end its header gives: a copy or a recording
    // cut short, not a header that counts wrong.
    uint32_t riffSize = 0;
    riff_->read(4, &riffSize, 4);
    // The stored size leaves out the first 8 bytes: 1000 means a file of 1008, so one of 900 bytes
    // is cut. 0xFFFFFFFF is not taken as a size.
    const bool cut = riffSize != 0xFFFFFFFF && uint64_t(riffSize) + 8 > riff_->fileSize;
    // With 300 frames in the header and 250 indexed, a cut file keeps frameCount 300 and gets
    // framesHeld 250; otherwise the header is taken to be wrong and frameCount becomes 250.
    if ((input_.flags & FlagVideo) && input_.videoIndex.size() < size_t(input_.frameCount)) {
        System::Log::info(OpenPlace, "invalid video frame num info.");
        if (cut && !input_.videoIndex.empty())
            input_.framesHeld = int32_t(input_.videoIndex.size());
        else
            input_.frameCount = int32_t(input_.videoIndex.size());
    }
    if ((input_.flags & FlagAudio) && int64_t(input_.audioLength) > input_.audioIndexSampleCount) {
        System::Log::info(OpenPlace, "invalid audio sample num info.");
        // The index counts blocks of audioBlockAlign bytes, so it is taken as samples held just
        // when one unit of the header's length is one sample frame, as with rate 48000, scale 1
        // and 48000 Hz.
        if (cut && input_.audioRate == uint64_t(input_.audioScale) * uint32_t(input_.sampleRate))
            input_.samplesHeld = input_.audioIndexSampleCount;
    }
    // A negative held count means that this stream was not found short, so its full count is shown
    // in its place.
    if (input_.cutShort())
        System::Log::warn(OpenPlace, L"the file is cut short: it holds %d of %d frames, %lld of %lld sample frames [%s]",
                          input_.framesHeld >= 0 ? input_.framesHeld : input_.frameCount, input_.frameCount,
                          (long long)(input_.samplesHeld >= 0 ? input_.samplesHeld : input_.audioSampleCount),
                          (long long)input_.audioSampleCount, path.c_str());
}

// The minimum lets callers copy their header structure from out without a further size check. When
// the chunk is missing or its size is refused, out is left as it was.
bool AviFileInput::FileParse::readFormat(const char* place, System::DataBuffer& out, uint32_t minimum)
{
    strl_.rewind();
    RiffChunk strf;
    if (!riff_->findChunk(strl_, fourCC("strf"), strf))
        return false;
    if (strf.size >= FormatSizeLimit) {
        System::Log::info(place, "invalid stream format size.");
        return false;
    }
    if (strf.size < minimum)
        return false;
    out.allocMemory(uint32_t(strf.size));
    riff_->read(strf.start, out.data, uint32_t(strf.size));
    return true;
}

// A strh chunk longer than the structure is accepted and its rest ignored; a shorter one leaves
// the stream unread. Streams of other types are passed over.
void AviFileInput::FileParse::getStreamHeader(int stream)
{
    RiffChunk strh;
    strl_.rewind();
    if (!riff_->findChunk(strl_, fourCC("strh"), strh) || strh.size < sizeof(StreamHeader))
        return;
    StreamHeader header;
    riff_->read(strh.start, &header, sizeof header);
    const uint32_t type = normaliseFourCC(header.fccType);
    if (type == fourCC("VIDS"))
        getVideoStreamHeader(header, stream);
    else if (type == fourCC("AUDS"))
        getAudioStreamHeader(header, stream);
}

void AviFileInput::FileParse::getVideoStreamHeader(const StreamHeader& header, int stream)
{
    // A later video stream replaces an earlier one, format and all.
    videoPrefix_ = prefixOf(stream);
    // Cleared first and set again after the checks, so an early return leaves the file without
    // video even if an earlier stream had given it some.
    input_.flags &= ~FlagVideo;
    input_.pictureNotRead = L"映像の情報が壊れています"; // until the header is read whole
    System::DataBuffer& format = input_.videoDecoder.sourceFormat;
    if (!readFormat("Plugin::AviFileInput::FileParse::getVideoStreamHeader", format,
                    sizeof(System::BitmapInfoHeader)))
        return;
    System::BitmapInfoHeader bitmap;
    std::memcpy(&bitmap, format.data, sizeof bitmap);
    // A negative height is legal in a bitmap header and marks rows stored top down. It is widened
    // before the sign changes, as the lowest 32-bit value has no positive counterpart.
    const int64_t height = bitmap.biHeight < 0 ? -int64_t(bitmap.biHeight) : bitmap.biHeight;
    if (bitmap.biWidth < 1 || bitmap.biWidth > PictureSideMax || height < 1 || height > PictureSideMax ||
        !header.rate || !header.scale)
        return;
    input_.width = bitmap.biWidth;
    input_.height = int32_t(height);
    input_.rate = header.rate;
    input_.scale = header.scale;
    input_.frameCount = int32_t(std::min<uint32_t>(header.length, 0x7FFFFFFF));
    input_.codec = normaliseFourCC(header.fccHandler);
    // Some files leave the handler empty; the bitmap header then names the codec.
    if (input_.codec == 0)
        input_.codec = normaliseFourCC(bitmap.biCompression);
    input_.flags |= FlagVideo;
    input_.pictureNotRead = nullptr;
    if (openDml_)
        getSuperIndex();
}

// Works like the video header: the flag is cleared first, and a later audio stream takes the place
// of an earlier one. Whether the format can be delivered is not decided here, apart from variable
// rate.
void AviFileInput::FileParse::getAudioStreamHeader(const StreamHeader& header, int stream)
{
    audioPrefix_ = prefixOf(stream);
    input_.flags &= ~FlagAudio;
    System::DataBuffer& format = input_.audioDecoder.sourceFormat;
    if (!readFormat("Plugin::AviFileInput::FileParse::getAudioStreamHeader", format, 16))
        return;
    System::WaveFormatEx wave;
    // 16 bytes are enough, since a plain PCM format may lack the size field at the end; the
    // minimum guarantees those 16.
    std::memcpy(&wave, format.data, std::min<uint32_t>(format.size, sizeof wave));
    // Variable-rate audio (sample size 0) is not read.
    if (header.sampleSize == 0 || header.rate == 0 || header.scale == 0) {
        System::Log::info("Plugin::AviFileInput::FileParse::getAudioStreamHeader",
                          "audio format not supported. (variable rate: sample size %u, rate %u / %u, format tag 0x%04X)",
                          header.sampleSize, header.rate, header.scale, unsigned(wave.wFormatTag));
        input_.soundNotRead = L"可変レートの音声には対応していません";
        return;
    }
    input_.bitsPerSample = wave.wBitsPerSample;
    input_.sampleRate = int32_t(std::min<uint32_t>(wave.nSamplesPerSec, 0x7FFFFFFF));
    input_.channelCount = wave.nChannels;
    // Here the length already counts sample frames and is taken exactly. The 64-bit product cannot
    // wrap. Otherwise units become seconds and then samples: 1000 units at rate 48000 and scale
    // 1152 are 24 s, or 1152000 samples at 48000 Hz.
    if (header.rate == uint64_t(header.scale) * wave.nSamplesPerSec)
        input_.audioSampleCount = header.length;
    else
        input_.audioSampleCount =
            sampleCountOf(double(header.length) / header.rate * header.scale * double(wave.nSamplesPerSec));
    input_.audioRate = header.rate;
    input_.audioScale = header.scale;
    input_.audioLength = header.length;
    input_.audioSampleSize = header.sampleSize;
    // A missing block size is worked out from the sample format. If that gives 0 too the stream is
    // dropped, because countIndexSamples divides by it.
    input_.audioBlockAlign = wave.nBlockAlign ? wave.nBlockAlign : uint32_t(wave.nChannels * wave.wBitsPerSample / 8);
    if (!input_.audioBlockAlign)
        return;
    input_.flags |= FlagAudio;
    if (openDml_)
        getSuperIndex();
}

// Notes where the current stream's standard indexes lie, without reading them. The offsets are
// checked against the file later, in readStandardIndexes.
void AviFileInput::FileParse::getSuperIndex()
{
    RiffChunk indx;
    strl_.rewind();
    if (!riff_->findChunk(strl_, fourCC("indx"), indx) || indx.size < 24)
        return;
    IndexHeader header;
    riff_->read(indx.start, &header, sizeof header);
    // The claimed count is held to what the chunk has room for: 1024 bytes hold (1024 - 24) / 16 =
    // 62 entries.
    const uint64_t count = std::min<uint64_t>(header.entriesInUse, (indx.size - 24) / 16);
    std::vector<uint8_t> entries(size_t(count) * 16);
    if (count)
        riff_->read(indx.start + 24, entries.data(), uint32_t(entries.size()));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset;
        std::memcpy(&offset, &entries[i * 16], 8);
        // An entry is an 8-byte offset, a 4-byte size and 4 bytes that are not used here.
        const uint32_t size = readU32(&entries[i * 16 + 8]);
        indexOffsets_.push_back(offset);
        // Room for the entries the standard index holds, never more than the file can.
        (uint16_t(header.chunkId) == videoPrefix_ ? videoReserve_ : audioReserve_) += size / 8 > 3 ? size / 8 - 3 : 0;
    }
}

// Adds an entry whatever the data, since the place in videoIndex is the frame number and leaving
// one out would shift the frames after it. In a file of 1000 bytes, 200 bytes at offset 900 become
// a frame of size 0.
void AviFileInput::FileParse::addVideoEntry(uint64_t offset, uint32_t size, bool delta)
{
    // Data outside the file, or larger than a read can be, is no frame.
    if (size > 0x7FFFFFFF || offset > riff_->fileSize || size > riff_->fileSize - offset)
        size = 0;
    input_.videoIndex.push_back({offset, size, uint8_t(delta ? 1 : 0)});
}

// Unlike a frame, a sound chunk that runs past the file's end is shortened to what is there, and
// one with nothing left is not added. 200 bytes at offset 900 of a 1000-byte file become 100.
void AviFileInput::FileParse::addAudioEntry(uint64_t offset, uint32_t size)
{
    if (offset > riff_->fileSize)
        return;
    size = uint32_t(std::min<uint64_t>({size, riff_->fileSize - offset, 0x7FFFFFFF}));
    if (!size)
        return;
    // The position is the chunk's place in the stream's bytes put end to end, so it starts where
    // the previous entry stops.
    const uint64_t position =
        input_.audioIndex.empty() ? 0 : input_.audioIndex.back().position + input_.audioIndex.back().size;
    input_.audioIndex.push_back({position, offset, size});
}

// Runs once the index is filled. The end of the last entry is the byte total: 1766 bytes in blocks
// of 4 give 441, and the incomplete block is not counted.
void AviFileInput::FileParse::countIndexSamples()
{
    if (input_.audioIndex.empty() || !input_.audioBlockAlign)
        return;
    const auto& last = input_.audioIndex.back();
    input_.audioIndexSampleCount = int64_t((last.position + last.size) / input_.audioBlockAlign);
}

void AviFileInput::FileParse::readStandardIndexes()
{
    // Every frame and sound chunk has a header of 8 bytes in the file, so the
    // file's size bounds the entries of all indexes together; an index named
    // twice by the super indexes is read once.
    uint64_t entriesLeft = riff_->fileSize / 8;
    input_.videoIndex.reserve(size_t(std::min(videoReserve_, entriesLeft)));
    input_.audioIndex.reserve(size_t(std::min(audioReserve_, entriesLeft)));
    std::unordered_set<uint64_t> read;
    for (uint64_t offset : indexOffsets_) {
        // Skips an index whose 8-byte chunk header and 24-byte index header do not both fit in the
        // file. The offset is compared first, so the subtraction cannot wrap.
        if (offset > riff_->fileSize || riff_->fileSize - offset < 8 + sizeof(StandardIndexHeader))
            continue;
        if (!entriesLeft || !read.insert(offset).second)
            continue;
        uint32_t chunk[2];
        riff_->read(offset, chunk, 8);
        // Held to the bytes left in the file, so the entry count below cannot rest on a size the
        // file does not have.
        const uint64_t size = std::min<uint64_t>(chunk[1], riff_->fileSize - offset - 8);
        if (size < sizeof(StandardIndexHeader))
            continue;
        StandardIndexHeader header;
        riff_->read(offset + 8, &header, sizeof header);
        const uint16_t prefix = uint16_t(header.chunkId);
        // The flag is tested as well as the prefix: a stream whose header was refused keeps its
        // prefix but gets no entries. An index of a replaced stream matches neither prefix.
        const bool video = prefix == videoPrefix_ && (input_.flags & FlagVideo);
        const bool audio = prefix == audioPrefix_ && (input_.flags & FlagAudio);
        if (!video && !audio)
            continue;
        // An entry is at least the two 32-bit numbers read below. Longer ones are stepped over
        // whole: 3 longs give 12 bytes, of which the first 8 are used.
        const uint32_t stride = std::max<uint32_t>(8, uint32_t(header.longsPerEntry) * 4);
        const uint64_t count = std::min<uint64_t>({header.entriesInUse, (size - sizeof header) / stride, entriesLeft});
        // Taken off for the whole file, so that many overlapping indexes cannot add up to more
        // entries than its size allows.
        entriesLeft -= count;
        std::vector<uint8_t> entries(size_t(count * stride));
        if (count)
            riff_->read(offset + 8 + sizeof header, entries.data(), uint32_t(entries.size()));
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t entryOffset = readU32(&entries[i * stride]);
            const uint32_t entrySize = readU32(&entries[i * stride + 4]);
            const uint64_t data = header.baseOffset + entryOffset;
            // A sum below the base has wrapped past 64 bits. The largest offset takes its place
            // and lies outside the file, so the video entry gets size 0 and the sound entry is
            // dropped. The top bit of a video size marks a frame that is not a key frame.
            if (video)
                addVideoEntry(data < header.baseOffset ? ~0ull : data, entrySize & 0x7FFFFFFF, entrySize >> 31);
            else
                addAudioEntry(data < header.baseOffset ? ~0ull : data, entrySize);
        }
    }
    countIndexSamples();
}

// Each 16-byte entry holds the chunk id, flags, offset and size. Both streams share the list, and
// the prefix sorts the entries while keeping their order.
void AviFileInput::FileParse::readIdx1(const RiffChunk& idx1)
{
    const uint64_t count = idx1.size / 16;
    if (!count)
        return;
    std::vector<uint8_t> entries(size_t(count * 16));
    riff_->read(idx1.start, entries.data(), uint32_t(entries.size()));
    // Offsets count from the 'movi' type, or from the file start when the first one lies past it.
    const uint64_t base = readU32(&entries[8]) < movi_.start ? movi_.start + 4 : 8;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = &entries[i * 16];
        const uint16_t prefix = uint16_t(readU32(e));
        const uint64_t data = base + readU32(e + 8);
        // Flag 0x10 marks a key frame, so an entry without it is added as a delta frame.
        if (prefix == videoPrefix_ && (input_.flags & FlagVideo))
            addVideoEntry(data, readU32(e + 12), !(readU32(e + 4) & 0x10));
        else if (prefix == audioPrefix_ && (input_.flags & FlagAudio))
            addAudioEntry(data, readU32(e + 12));
    }
    countIndexSamples();
}

// Builds the index from the chunks themselves when the file has none. Sizes and offsets come from
// the chunk headers as the walk reaches them.
void AviFileInput::FileParse::scanMovi()
{
    movi_.rewind();
    uint32_t id = 0;
    while (riff_->nextChunk(movi_, id, chunk_)) {
        // A chunk the end of the file cut is not whole: the walk ends before it.
        if (chunk_.cut)
            break;
        const uint16_t prefix = uint16_t(id);
        const uint16_t kind = uint16_t(id >> 16);
        // No key-frame flag exists here: 'db' chunks, uncompressed pictures, count as key frames,
        // and 'dc' chunks, compressed ones, as delta frames. Other kinds, such as palette changes,
        // are no frames and are passed over.
        if (prefix == videoPrefix_ && (input_.flags & FlagVideo) && (kind == ('d' | 'b' << 8) || kind == ('d' | 'c' << 8)))
            addVideoEntry(chunk_.start, uint32_t(chunk_.size), kind == ('d' | 'c' << 8));
        else if (prefix == audioPrefix_ && (input_.flags & FlagAudio) && kind == ('w' | 'b' << 8))
            addAudioEntry(chunk_.start, uint32_t(chunk_.size));
    }
    countIndexSamples();
}

// The parser and its open file live for this call alone. When it throws, input may already hold
// stream fields from the headers.
void parseAviFile(AviFileInput& input, const std::wstring& path)
{
    AviFileInput::FileParse(input).open(path);
}

} // namespace Plugin
