// Splitting a command line into words the Windows way.
//
// The program name (the first word) is taken as CommandLineToArgvW takes it:
// leading blanks are skipped; a name that starts with a quote runs to the next
// quote (or the end), and what follows that quote starts the next word even
// without a blank; any other name runs to the next blank, quotes included.
// Backslashes in the program name are plain characters.
//
// The arguments follow the Microsoft C runtime (2008 and later):
//   - blanks (space, tab) outside quotes separate arguments;
//   - 2n backslashes before a quote give n backslashes, and the quote opens
//     or closes a quoted part; 2n+1 backslashes before a quote give n
//     backslashes and a literal quote;
//   - backslashes not before a quote are literal;
//   - inside a quoted part, "" is a literal quote and the part stays open;
//   - "" on its own is an empty argument; an unclosed quote runs to the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// All words of a command line; empty (or blank) input gives an empty list.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The arguments alone, by the C runtime rules above.
std::vector<std::string> splitArguments(std::string_view arguments);

struct ProgramName {
    std::string name;      // without its quotes
    std::string_view rest; // the arguments that follow it
    bool quoted = false;
};

// The program name of a command line and what follows it.
ProgramName splitProgramName(std::string_view commandLine);

} // namespace orv
