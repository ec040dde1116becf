#pragma once
// A dynamic_cast for the casts a script run makes on every run. Objects of
// one most-derived type hold their subobjects at the same offsets, so the
// cast's search runs once per type (and per subobject the pointer names) on
// each thread; later casts of that type are an offset.
#include <cstddef>
#include <typeinfo>

namespace Plugin {

template <class To, class From>
To* cachedCast(From* from)
{
    if (!from)
        return nullptr;
    struct Last {
        const std::type_info* type = nullptr;
        std::ptrdiff_t top = 0; // where *from lies in its whole object
        std::ptrdiff_t offset = 0;
        bool found = false;
    };
    thread_local Last last;
    const std::type_info& type = typeid(*from);
    const auto* bytes = reinterpret_cast<const char*>(from);
    const std::ptrdiff_t top = bytes - static_cast<const char*>(dynamic_cast<const void*>(from));
    if (&type != last.type || top != last.top) {
        To* to = dynamic_cast<To*>(from);
        last = {&type, top, to ? reinterpret_cast<const char*>(to) - bytes : 0, to != nullptr};
    }
    return last.found ? reinterpret_cast<To*>(const_cast<char*>(bytes) + last.offset) : nullptr;
}

} // namespace Plugin
