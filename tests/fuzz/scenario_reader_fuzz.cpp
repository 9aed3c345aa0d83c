// Scenario files of any content through the scenario reader: the check alone,
// then a load into a registry of the target's own. The two agree, and whatever
// the file says, the machine hive holds nothing outside the scenario key.
#include "orvlib/layout.h"
#include "orvlib/scenario_file.h"
#include "tests/fuzz/registry_fuzz_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// The key path is the scenario key, one of the keys above it, or below it.
bool onTheScenarioPath(const std::string& path) {
    const std::string scenario = orv::vadapter::kScenarioKey;
    if (path.size() <= scenario.size())
        return strncasecmp(path.c_str(), scenario.c_str(), path.size()) == 0 &&
               (path.size() == scenario.size() || path.empty() || scenario[path.size()] == '\\');
    return strncasecmp(path.c_str(), scenario.c_str(), scenario.size()) == 0 &&
           path[scenario.size()] == '\\';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::makeScratch();
    orv::fuzz::useRoot("scenario");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const orv::vadapter::ScenarioLoad checked = orv::vadapter::checkScenarioText(text);
    if (!checked && (checked.status != ERROR_BAD_FORMAT || checked.message.empty()))
        __builtin_trap();

    const orv::vadapter::ScenarioLoad loaded = orv::vadapter::loadScenarioText(text);
    if (!checked && (loaded || loaded.line != checked.line))
        __builtin_trap(); // the load went past what the check refused

    HKEY machine = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, nullptr, &machine) != ERROR_SUCCESS)
        __builtin_trap();
    const LONG walked = orv::reg::forEachKeyBelow(machine, [](HKEY, const std::string& path) {
        if (!onTheScenarioPath(path))
            __builtin_trap(); // a scenario file wrote outside the scenario
        return ERROR_SUCCESS;
    });
    RegCloseKey(machine);
    DWORD values = 0;
    if (walked != ERROR_SUCCESS ||
        RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        values != 0)
        __builtin_trap();
    return 0;
}
