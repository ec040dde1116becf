#include "core/processor_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace System {

bool hasSsse3()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

bool hasF16c()
{
#if defined(__x86_64__)
    // F16C is read from CPUID: not every compiler's feature test knows its name.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __builtin_cpu_supports("avx") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool hasAvx2F16c()
{
#if defined(__x86_64__)
    static const bool has = hasF16c() && __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace System
