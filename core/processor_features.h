#pragma once
// What the processor offers beyond the build's baseline, for the few loops
// that have a faster form for it (each keeps its plain form for the rest).

namespace System {

// The byte shuffles (SSSE3).
bool hasSsse3();
// The half conversions (F16C) with AVX registers kept by the system.
bool hasF16c();
// The same and AVX2's integer operations on whole registers.
bool hasAvx2F16c();

} // namespace System
