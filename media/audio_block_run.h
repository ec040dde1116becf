#pragma once
// Samples lent by a block another owner keeps (the audio cache's), read only:
// [start, start + samples) of each of its channels. Holding the run keeps the
// block alive; an empty block lends nothing.
#include <cstdint>
#include <memory>

namespace Media {

class AudioBlockBuffer;

struct AudioBlockRun {
    std::shared_ptr<const AudioBlockBuffer> block;
    uint32_t start = 0;
    uint32_t samples = 0;
};

} // namespace Media
