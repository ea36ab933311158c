/* setup_checks.cpp: the call-sequence comparison with its numbered listing, and the
   check that a run closed what it opened on the simulated platform. */
#include "setup_checks.h"

#include <string.h>

// An empty prefix list selects every call. Otherwise a call is kept when it begins with any
// prefix; for example, "SetupFindFirstLineA" keeps "SetupFindFirstLineA(Devices, null)".
static bool selected(const std::string& call, const std::vector<std::string>& prefixes)
{
    if (prefixes.empty()) return true;
    for (const std::string& prefix : prefixes) {
        if (call.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

static std::string listing(const std::vector<std::string>& calls)
{
    std::string text;
    // Numbers the entries from 0, one per line, so the index in the failure message points
    // straight at an entry.
    for (size_t i = 0; i < calls.size(); i++) text += "  " + std::to_string(i) + ": " + calls[i] + "\n";
    return text;
}

::testing::AssertionResult callsAre(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& prefixes)
{
    std::vector<std::string> actual;
    // Keeps the log's order; filtering only drops calls, it never reorders them.
    for (const std::string& call : g_sim.calls) {
        if (selected(call, prefixes)) actual.push_back(call);
    }
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) first++;
    return ::testing::AssertionFailure() << "calls differ from entry " << first << "\nexpected:\n"
                                         << listing(expected) << "actual:\n"
                                         << listing(actual);
}

::testing::AssertionResult platformRulesKept()
{
    std::string broken;
    // Collects every broken rule, so one failure reports them all together.
    for (const std::string& what : g_sim.faults) broken += "  " + what + "\n";
    for (const SimInf& inf : g_sim.infs) {
        // Only the counts are compared, so an INF opened twice and closed twice passes.
        if (inf.opened != inf.closed) {
            broken += "  " + inf.fullPath + " opened " + std::to_string(inf.opened) + " times, closed " +
                      std::to_string(inf.closed) + " times\n";
        }
    }
    if (g_sim.setsMade != g_sim.setsDestroyed) {
        broken += "  " + std::to_string(g_sim.setsMade) + " device sets made, " +
                  std::to_string(g_sim.setsDestroyed) + " released\n";
    }
    if (broken.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "platform rules broken:\n" << broken;
}
