#pragma once
// A waveform of noise, the same on every run: each entry's high byte is the
// peak above the middle and its low byte the peak below, both from one linear
// congruential draw, so the two halves mirror each other.
#include "media/audio_buffer.h"

#include <cstdint>
#include <memory>

namespace TestKit {

inline std::shared_ptr<Media::WaveformBuffer> noiseWaveform(uint32_t columns, uint32_t seed)
{
    auto w = std::make_shared<Media::WaveformBuffer>();
    w->columns = columns;
    w->bytes.allocMemory(columns * 2);
    uint16_t* e = static_cast<uint16_t*>(w->bytes.data);
    for (uint32_t i = 0; i < columns; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int a = int(seed >> 25);
        e[i] = uint16_t((128 + a) << 8 | (127 - a));
    }
    return w;
}

} // namespace TestKit
