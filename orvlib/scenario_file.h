// Loading a scenario (the networks in range) from a REGEDIT4 .reg file. A file
// may only touch HKLM\Software\OrvPlatform\Scenario; it replaces the scenario
// in force, all at once, or is refused with the line at fault and changes
// nothing.
#pragma once

#include "platform/win32/win_types.h"

#include <string>
#include <string_view>

namespace orv::vadapter {

struct ScenarioLoad {
    LONG status = ERROR_SUCCESS; // ERROR_BAD_FORMAT for a malformed file, else a registry status
    int line = 0;                // the line at fault, when there is one
    std::string message;
    explicit operator bool() const { return status == ERROR_SUCCESS; }
};

ScenarioLoad loadScenarioText(std::string_view text);

// Reads a scenario file and checks that it keeps to the scenario key, touching
// nothing: what loadScenarioText refuses before it changes the registry.
ScenarioLoad checkScenarioText(std::string_view text);

// Removes every network: an empty sky.
LONG clearScenario();

} // namespace orv::vadapter
