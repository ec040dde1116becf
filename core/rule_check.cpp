/*
 * Collects broken rules in one list shared by all threads until a test takes them. A finding is
 * stored first, then logged, printed and appended to the rule records.
 */
#include "core/rule_check.h"

#include "core/log.h"
#include "platform/os/project_hold.h"
#include "platform/os/rule_records.h"
#include "platform/os/waits.h"

#include <cstdio>
#include <cstdlib>

namespace System::RuleCheck {

namespace {
Platform::Os::Mutex brokenMutex{"the broken rules found (System::RuleCheck)"};
std::vector<std::string>& brokenRules()
{
    // Built on first use, so a rule may be reported even during static initialization.
    static std::vector<std::string> rules;
    return rules;
}
} // namespace

bool on()
{
    static const bool checking = [] {
        const char* value = std::getenv("VELMORA_CHECK_RULES");
        // Only the first character counts: unset, empty, "0" and "01" leave the checks off, "1"
        // turns them on.
        return value && *value && *value != '0';
    }();
    return checking;
}

void broken(const char* place, const std::string& what)
{
    {
        std::lock_guard lock(brokenMutex);
        brokenRules().push_back(std::string(place) + ": " + what);
    }
    Log::error(place, "rule broken: %s", what.c_str());
    std::fprintf(stderr, "velmora2: rule broken in %s: %s\n", place, what.c_str());
    Platform::Os::RuleRecords::append(std::string(place) + ": " + what);
}

std::vector<std::string> takeBroken()
{
    std::vector<std::string> rules;
    {
        std::lock_guard lock(brokenMutex);
        // Swapping empties the shared list in the same locked step, so no finding is lost or taken
        // twice.
        rules.swap(brokenRules());
    }
    // Waits the device, cache and render layers reached with the project held.
    for (const std::string& wait : Platform::Os::ProjectHold::takeHeldWaits())
        rules.push_back("wait with the project held: " + wait);
    return rules;
}

} // namespace System::RuleCheck
