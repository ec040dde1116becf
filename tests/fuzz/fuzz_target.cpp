/*
 * Keeps the target table in a function-local static, so registrations during static initialisation
 * find it built.
 */
#include "tests/fuzz/fuzz_target.h"

namespace Fuzz {

std::map<std::string, Entry>& targets()
{
    static std::map<std::string, Entry> table;
    return table;
}

namespace {
uint64_t reachedInputs = 0;
} // namespace

void reached()
{
    ++reachedInputs;
}

uint64_t reachedCount()
{
    return reachedInputs;
}

} // namespace Fuzz
