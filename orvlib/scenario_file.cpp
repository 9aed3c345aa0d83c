#include "orvlib/scenario_file.h"

#include "orvlib/layout.h"
#include "orvlib/scenario.h"
#include "platform/foundation/ascii_case.h"
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

namespace orv::vadapter {

namespace {

using orv::lowercase;

// Where each key section and each value of the file is, so that a problem
// found in the registry can be reported at its line.
struct LineMap {
    std::map<std::string, int> sections;                       // lower-case key path below HKLM
    std::map<std::pair<std::string, std::string>, int> values; // (key path, value name)
};

// Maps the file's sections and values to their lines and checks that every
// key it names lies in the scenario. The lines are the registry file reader's
// own, so that what is checked is exactly what the import will apply.
ScenarioLoad mapLines(std::string_view text, LineMap& map) {
    std::vector<reg::RegOperation> operations;
    if (const reg::RegFileResult parsed = reg::parseRegText(text, operations); !parsed)
        return {parsed.status, parsed.line, parsed.message};
    const std::string scenario = lowercase(kScenarioKey);
    for (const reg::RegOperation& op : operations) {
        const std::string path = lowercase(op.key.path);
        if (op.key.root != HKEY_LOCAL_MACHINE ||
            (path != scenario && path.rfind(scenario + "\\", 0) != 0))
            return {ERROR_BAD_FORMAT, op.line,
                    "a scenario may only hold keys below HKEY_LOCAL_MACHINE\\" +
                        std::string(kScenarioKey)};
        switch (op.kind) {
        case reg::RegOperation::Kind::CreateKey:
        case reg::RegOperation::Kind::DeleteKey:
            map.sections.emplace(path, op.line);
            break;
        case reg::RegOperation::Kind::SetValue:
        case reg::RegOperation::Kind::DeleteValue:
            map.values.emplace(std::pair(path, lowercase(op.name)), op.line);
            break;
        }
    }
    return {};
}

int lineOf(const LineMap& map, const ScenarioProblem& problem) {
    const std::string section = lowercase(std::string(kNetworksKey) + "\\" + problem.entry);
    if (const auto found = map.values.find({section, lowercase(problem.value)});
        found != map.values.end())
        return found->second;
    const auto found = map.sections.find(section);
    return found != map.sections.end() ? found->second : 0;
}

} // namespace

ScenarioLoad checkScenarioText(std::string_view text) {
    LineMap map;
    return mapLines(text, map);
}

LONG clearScenario() {
    const LONG status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, kScenarioKey);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

ScenarioLoad loadScenarioText(std::string_view text) {
    LineMap map;
    if (ScenarioLoad mapped = mapLines(text, map); !mapped)
        return mapped;

    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    if (transaction.status() != ERROR_SUCCESS)
        return {transaction.status(), 0, "cannot change the registry"};
    if (const LONG status = clearScenario(); status != ERROR_SUCCESS)
        return {status, 0, "cannot remove the scenario in force"};
    if (const auto imported = reg::importRegText(text); !imported)
        return {imported.status, imported.line, imported.message};

    std::vector<ScenarioProblem> problems;
    readScenario(&problems);
    if (!problems.empty()) {
        const ScenarioProblem& first = problems.front();
        std::string message = "network " + first.entry + ": ";
        message += first.value.empty() ? first.message : first.value + " " + first.message;
        return {ERROR_BAD_FORMAT, lineOf(map, first), message};
    }
    if (const LONG status = transaction.commit(); status != ERROR_SUCCESS)
        return {status, 0, "cannot store the scenario"};
    return {};
}

} // namespace orv::vadapter
