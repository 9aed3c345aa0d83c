// Starting the test child program (child_program.cpp) and waiting for what it
// leaves behind, with generous bounds only.
#pragma once

#include "platform/win32/process.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_env.h"
#include "tests/unit/quoting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::test {

inline std::filesystem::path childProgram() {
    return std::filesystem::path(ORV_BIN_DIR) / "orv_test_child";
}

// Generous bound for anything a test waits for.
constexpr DWORD kWaitBoundMs = 60'000;

// Polls, every 2 ms, until what a child does shows (done() holds); false if
// the bound passed first.
template <class Done> bool childDid(Done done) {
    return orv::test::eventually(done, std::chrono::milliseconds(kWaitBoundMs),
                                 std::chrono::milliseconds(2));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The NUL-terminated words the child's "argv" mode writes.
inline std::vector<std::string> readWords(const std::filesystem::path& path) {
    std::vector<std::string> words;
    std::string content = readFile(path);
    std::size_t start = 0;
    for (std::size_t end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(content.substr(start, end - start));
    return words;
}

// An ANSI environment block: ours, with some variables set or (nullopt) removed.
inline std::string
environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::string block;
    for (const auto& [name, value] : variables)
        block.append(name).append("=").append(value).push_back('\0');
    block.push_back('\0');
    return block;
}

// Starts the child program with these arguments (after argv[0]).
inline PROCESS_INFORMATION startChild(const std::vector<std::string>& args,
                                      std::string* environment = nullptr) {
    std::vector<std::string> words{childProgram().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::string line = commandLine(words);
    PROCESS_INFORMATION info{};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    const BOOL started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                       environment ? environment->data() : nullptr, nullptr, &startup, &info);
    EXPECT_TRUE(started) << line << ": error " << GetLastError();
    return info;
}

// Runs the child to its end; returns its exit code.
inline DWORD runChild(const std::vector<std::string>& args, std::string* environment = nullptr) {
    PROCESS_INFORMATION info = startChild(args, environment);
    if (!info.hProcess)
        return STILL_ACTIVE;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}


} // namespace orv::test
