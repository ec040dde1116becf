#pragma once
// FNV-1a, 64-bit (platform/os/hash.h): a fast hash of short byte strings, the
// same on every run and machine (stored values may depend on it).
#include "platform/os/hash.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace System {

using Platform::Os::Fnv1aBasis;
// fnv1a(bytes, h = Fnv1aBasis) continues the hash h over a string view,
// fnv1aBytes(data, size, h) over memory.
using Platform::Os::fnv1a;
using Platform::Os::fnv1aBytes;

// The hash of a text's UTF-16 form, each code unit low byte first (characters
// beyond the basic plane as their surrogate pair): names hash as stored.
inline uint64_t fnv1aUtf16(std::wstring_view text, uint64_t h = Fnv1aBasis)
{
    auto unit = [&h](uint32_t u) {
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ ((u >> 8) & 0xFF)) * 1099511628211ull;
    };
    for (wchar_t c : text) {
        const auto cp = static_cast<uint32_t>(c);
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return h;
}

// Hash maps keyed by names (presets, palettes): the UTF-16 hash above.
struct Utf16NameHash {
    size_t operator()(const std::wstring& name) const { return static_cast<size_t>(fnv1aUtf16(name)); }
};

} // namespace System
