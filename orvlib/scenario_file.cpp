#include "orvlib/scenario_file.h"

#include "orvlib/layout.h"
#include "orvlib/scenario.h"
#include "platform/regfile.h"
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace orv::vadapter {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Where each key section and each value of the file is, so that a problem
// found in the registry can be reported at its line.
struct LineMap {
    std::map<std::string, int> sections;                       // lower-case key path below HKLM
    std::map<std::pair<std::string, std::string>, int> values; // (key path, value name)
};

// A quoted value name at the start of a line, with \" and \\ escapes.
std::string quotedName(std::string_view line) {
    std::string name;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            name.push_back(line[++i]);
        } else if (line[i] == '"') {
            break;
        } else {
            name.push_back(line[i]);
        }
    }
    return name;
}

// Maps the file's lines and checks that every key lies in the scenario.
ScenarioLoad mapLines(std::string_view text, LineMap& map) {
    const std::string scenario = lower(kScenarioKey);
    std::string section;
    bool continued = false;
    for (int number = 1; !text.empty(); ++number) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        const bool continuation = continued;
        continued = !line.empty() && line.back() == '\\';
        if (continuation || line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1, line.find(']') - 1);
            if (!name.empty() && name.front() == '-')
                name.remove_prefix(1);
            reg::KeyName key;
            if (!reg::parseKeyName(name, key) || key.root != HKEY_LOCAL_MACHINE ||
                (lower(key.path) != scenario && lower(key.path).rfind(scenario + "\\", 0) != 0))
                return {ERROR_BAD_FORMAT, number,
                        "a scenario may only hold keys below HKEY_LOCAL_MACHINE\\" +
                            std::string(kScenarioKey)};
            section = lower(key.path);
            map.sections.emplace(section, number);
        } else if (line.front() == '"') {
            map.values.emplace(std::pair(section, lower(quotedName(line))), number);
        }
    }
    return {};
}

int lineOf(const LineMap& map, const ScenarioProblem& problem) {
    const std::string section = lower(std::string(kNetworksKey) + "\\" + problem.entry);
    if (const auto found = map.values.find({section, lower(problem.value)});
        found != map.values.end())
        return found->second;
    const auto found = map.sections.find(section);
    return found != map.sections.end() ? found->second : 0;
}

} // namespace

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
