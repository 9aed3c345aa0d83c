#include "platform/win32/command_line.h"

namespace orv {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

} // namespace

ProgramName splitProgramName(std::string_view line) {
    const std::size_t start = skipBlanks(line, 0);
    if (start < line.size() && line[start] == '"') {
        const std::size_t close = line.find('"', start + 1);
        if (close == std::string_view::npos)
            return {std::string(line.substr(start + 1)), {}, true};
        return {std::string(line.substr(start + 1, close - start - 1)), line.substr(close + 1),
                true};
    }
    std::size_t end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return {std::string(line.substr(start, end - start)), line.substr(end), false};
}

std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> args;
    std::size_t pos = skipBlanks(text, 0);
    while (pos < text.size()) {
        std::string arg;
        bool quoted = false;
        while (pos < text.size() && (quoted || !isBlank(text[pos]))) {
            const char c = text[pos];
            if (c == '\\') {
                std::size_t backslashes = 0;
                while (pos < text.size() && text[pos] == '\\') {
                    ++backslashes;
                    ++pos;
                }
                if (pos < text.size() && text[pos] == '"') {
                    arg.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        arg += '"';
                        ++pos;
                    }
                    // With an even count the quote is a delimiter, seen next round.
                } else {
                    arg.append(backslashes, '\\');
                }
            } else if (c == '"') {
                if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
                    arg += '"';
                    pos += 2;
                } else {
                    quoted = !quoted;
                    ++pos;
                }
            } else {
                arg += c;
                ++pos;
            }
        }
        args.push_back(std::move(arg));
        pos = skipBlanks(text, pos);
    }
    return args;
}

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    const std::size_t start = skipBlanks(commandLine, 0);
    if (start == commandLine.size())
        return {};
    ProgramName program = splitProgramName(commandLine);
    std::vector<std::string> words{std::move(program.name)};
    for (std::string& arg : splitArguments(program.rest))
        words.push_back(std::move(arg));
    return words;
}

} // namespace orv
