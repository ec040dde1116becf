#pragma once
// Runs a per-row loop over a picture in bands on the calling thread and a few
// shared helper threads. The pixel conversions between the decoder, the
// device and the file (a 1080p frame is millions of pixels) would otherwise
// each run on one thread and hold up the frames behind them.
#include <cstdint>
#include <functional>

namespace System {

// Calls work(first, end) for bands of rows that together cover [0, rows) once
// each, and returns when all are done. Small pictures (under about 130,000
// pixels a band) stay in one band on the calling thread. The
// caller always works on its own picture's bands, so a call never waits for
// helpers busy with other callers' work. An exception thrown by a band is
// rethrown here once every band has ended.
void splitRows(uint32_t rows, uint32_t pixelsPerRow, const std::function<void(uint32_t first, uint32_t end)>& work);

// Helper threads beside the caller (the processors less the ones left to the
// rest of the frame's road, 1 to 3).
int splitRowsHelpers();

} // namespace System
