// orvreg: reads and writes the machine's registry in the manner of reg.exe.
//
//   orvreg query  KEY [/v NAME | /ve] [/s]
//   orvreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA | /d -] [/f]
//   orvreg delete KEY [/v NAME | /ve | /va] [/f]
//   orvreg export KEY FILE [/a] [/y]
//   orvreg import FILE
//
// KEY starts with HKLM, HKCU or HKCR (or their long names). Nothing prompts:
// add overwrites and delete deletes; /f is accepted for reg.exe's sake.
// export writes "Windows Registry Editor Version 5.00" in UTF-16LE, as
// Windows' regedit does; with /a, REGEDIT4 in the ANSI code page
// (Windows-1252), where a character outside it becomes "?" with a warning.
// import reads either.

#include "platform/win32/reg_key.h"
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using orv::reg::KeyName;

namespace {

const char* const kUsage =
    "usage: orvreg query  KEY [/v NAME | /ve] [/s]\n"
    "       orvreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA | /d -] [/f]\n"
    "       (/d -: the data from a prompt, or a line of standard input)\n"
    "       orvreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "       orvreg export KEY FILE [/a] [/y]   (/a: REGEDIT4 in Windows-1252, not UTF-16)\n"
    "       orvreg import FILE\n"
    "TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD (numbers),\n"
    "      REG_MULTI_SZ (items separated by \\0 or by the /s separator), REG_BINARY,\n"
    "      REG_NONE, REG_LINK, REG_RESOURCE_LIST, REG_FULL_RESOURCE_DESCRIPTOR,\n"
    "      REG_RESOURCE_REQUIREMENTS_LIST (hex digits)\n";

// Returns the exit status for main, so a caller can write return error(...). Functions that return
// int in this program use 0 for success and nonzero for a failure already reported; callers must
// not print it again.
int error(const std::string& message) {
    std::cerr << "orvreg: " << message << "\n";
    return 1;
}

// Codes without a case of their own come out as a number, for example "error 234" for
// ERROR_MORE_DATA.
std::string statusText(LONG status) {
    switch (status) {
    case ERROR_FILE_NOT_FOUND:
        return "the key or value was not found";
    case ERROR_ACCESS_DENIED: {
        // A refused hive directory or a read-only hive says which and why.
        const std::string why = orv::reg::lastHiveError();
        return why.empty() ? "access is denied" : "access is denied: " + why;
    }
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter (a name or the data is too long)";
    case ERROR_BADDB:
    case ERROR_CANTOPEN:
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE:
        return orv::reg::lastHiveError();
    default:
        return "error " + std::to_string(status);
    }
}

// One structure serves all commands. Switches that a command has no use for are stored and then
// ignored, for example /t with query.
struct Options {
    std::optional<std::string> valueName; // "" for the default value (/ve)
    bool allValues = false;               // /va
    bool recurse = false;                 // /s with query
    bool ansi = false;                    // /a with export: REGEDIT4 in Windows-1252
    std::string type = "REG_SZ";
    // Two characters, a backslash and a zero, as typed in a shell; not a NUL byte.
    std::string separator = "\\0";
    // Unset differs from empty: add without a value name and without data creates only the key,
    // while empty data still writes a value.
    std::optional<std::string> data;
    std::vector<std::string> positional;
};

// Compares the whole rest of the argument without regard to case, so "/ve" is not taken for "/v",
// and "-V" is. An empty argument has a NUL as its first character and matches nothing.
bool isSwitch(const std::string& arg, const char* name) {
    return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg.c_str() + 1, name) == 0;
}

// Starts after the command name. It fails, with the problem filled in, only when a switch lacks
// its value; key and file counts are left to main. When a switch with a value is repeated, the
// last one wins.
bool parseOptions(const std::string& command, int argc, char** argv, Options& options,
                  std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument without looking at it, which is how "/d -" and data that
        // resembles a switch get through: "/d /f" sets the data to "/f".
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string value;
        if (isSwitch(arg, "v")) {
            if (!next(value))
                return false;
            options.valueName = value;
        } else if (isSwitch(arg, "ve")) {
            options.valueName = "";
        } else if (isSwitch(arg, "va")) {
            options.allValues = true;
        } else if (isSwitch(arg, "t")) {
            if (!next(options.type))
                return false;
        } else if (isSwitch(arg, "d")) {
            if (!next(value))
                return false;
            options.data = value;
        } else if (isSwitch(arg, "s")) {
            // The letter has two meanings: with add it takes a separator, with other commands it
            // is a flag without a value. The command must therefore be known before its options
            // are read.
            if (command == "add") {
                if (!next(options.separator))
                    return false;
            } else {
                options.recurse = true;
            }
        } else if (isSwitch(arg, "a") && command == "export") {
            // With other commands /a falls through to the positional arguments, so "query HKLM /a"
            // counts two of them and main prints the usage.
            options.ansi = true;
        } else if (isSwitch(arg, "f") || isSwitch(arg, "y")) {
            // never prompts anyway
        } else {
            // Anything else is a key or file name: file paths start with a slash too.
            options.positional.push_back(arg);
        }
    }
    return true;
}

// --- Showing values ------------------------------------------------------------------------

std::string showData(DWORD type, const std::vector<BYTE>& data) {
    // Data whose length does not fit its number type is shown as hex by the last branch: a
    // REG_DWORD holding only 01 02 03 prints as 010203.
    std::string text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Text ends at the first NUL, so the stored terminator is not printed; a value stored
        // without one is shown whole.
        text.assign(data.begin(), data.end());
        if (auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
    } else if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && data.size() == 4) {
        // Dereferenced without a test, which relies on the length of four checked above. The
        // big-endian type is then swapped: bytes 00 00 00 05 read as 0x5000000 and become 0x5.
        DWORD value = *orv::dwordFromBytes(data);
        if (type == REG_DWORD_BIG_ENDIAN)
            value = __builtin_bswap32(value);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%x", value);
        text = buffer;
    } else if (type == REG_QWORD && data.size() == 8) {
        std::uint64_t value = 0;
        // Byte 0 is the lowest. Each byte is widened before the shift, because an int cannot be
        // shifted by 32 or more.
        for (std::size_t i = 0; i < 8; ++i)
            value |= std::uint64_t(data[i]) << (8 * i);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
        text = buffer;
    } else if (type == REG_MULTI_SZ) {
        std::string item;
        std::vector<std::string> items;
        // A zero byte ends an item, and an empty item ends the list, so whatever follows the
        // double zero is ignored.
        for (BYTE b : data) {
            if (b == 0) {
                if (item.empty())
                    break;
                items.push_back(item);
                item.clear();
            } else {
                item.push_back(static_cast<char>(b));
            }
        }
        // Keeps a last item that has no terminator.
        if (!item.empty())
            items.push_back(item);
        // Joined with add's default separator, so the output can be given back to /d: items a and
        // b print as a\0b.
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? "\\0" : "") + items[i];
    } else {
        char buffer[4];
        for (BYTE b : data) {
            // Two digits for each byte, leading zero included, so hexToBytes can read the text
            // back.
            std::snprintf(buffer, sizeof buffer, "%02X", b);
            text += buffer;
        }
    }
    return text;
}

// Asks for the size first, then for the data. The value may change between the two calls, so the
// data is cut to the size reported by the second, and the caller must look at the status before
// using it.
LONG readValue(HKEY key, const std::string& name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return status;
    data.resize(size);
    status = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    return status;
}

void printValue(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    "
              << orv::reg::valueTypeName(type) << "    " << showData(type, data) << "\n";
}

LONG printKey(HKEY key, const std::string& fullName) {
    std::cout << "\n" << fullName << "\n";
    return orv::reg::forEachValue(
        key, [](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
            printValue(name, type, data);
            return ERROR_SUCCESS;
        });
}

// With /s, each key below is printed with its values. Without it, the starting key shows its
// values and its direct subkeys appear by name only.
LONG queryKey(HKEY key, const std::string& fullName, const Options& options) {
    if (options.recurse) {
        // The path is relative to the starting key and empty for that key itself, which must not
        // get a trailing backslash.
        return orv::reg::forEachKeyBelow(key, [&](HKEY at, const std::string& path) {
            return printKey(at, path.empty() ? fullName : fullName + "\\" + path);
        });
    }
    if (const LONG status = printKey(key, fullName); status != ERROR_SUCCESS)
        return status;
    return orv::reg::forEachSubkey(key, [&](const std::string& name) {
        std::cout << "\n" << fullName << "\\" << name << "\n";
        return ERROR_SUCCESS;
    });
}

// --- Commands ------------------------------------------------------------------------------

int query(const KeyName& name, const Options& options) {
    // A named value takes precedence over /s: it is looked up in this key only.
    LONG status = ERROR_SUCCESS;
    const orv::RegKey key = orv::RegKey::openForReading(name.root, name.path, &status);
    if (!key)
        return error(statusText(status));
    const std::string fullName =
        name.path.empty() ? name.rootName : name.rootName + "\\" + name.path;
    if (options.valueName) {
        // Set by readValue and used only after it succeeds. The key's heading waits for that too,
        // so a missing value prints nothing but the error.
        DWORD type;
        std::vector<BYTE> data;
        status = readValue(key.get(), *options.valueName, type, data);
        if (status == ERROR_SUCCESS) {
            std::cout << "\n" << fullName << "\n";
            printValue(*options.valueName, type, data);
        }
    } else {
        status = queryKey(key.get(), fullName, options);
    }
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    std::cout << "\n";
    return 0;
}

// Reads two digits per byte: "0aFF" gives 0A FF. Empty text is valid and gives no bytes. On
// failure the data may already hold the bytes before the bad pair, so the caller must drop it.
int hexToBytes(const std::string& typeName, const std::string& text, std::vector<BYTE>& data) {
    if (text.size() % 2 != 0)
        return error(typeName + " data needs an even number of hex digits");
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value;
        // sscanf alone is too lenient: it skips blanks and takes a sign, so "+5" would count as a
        // byte. Testing both characters rules that out.
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1 || !std::isxdigit(text[i]) ||
            !std::isxdigit(text[i + 1]))
            return error(typeName + " data is not hex: " + text);
        data.push_back(static_cast<BYTE>(value));
    }
    return 0;
}

// A number of `bytes` bytes, little-endian unless `bigEndian`.
int numberToBytes(const std::string& typeName, const std::string& text, int bytes, bool bigEndian,
                  std::vector<BYTE>& data) {
    // Eight bytes are a case apart because shifting a 64-bit number by 64 is undefined. Four bytes
    // give 0xffffffff.
    const unsigned long long maximum = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise look like a bad number.
    errno = 0;
    // Base 0 goes by the prefix: 0x10 is 16, 10 is ten and 010 is octal, thus 8.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || value > maximum || text[0] == '-') {
        char range[32];
        std::snprintf(range, sizeof range, "0x%llx", maximum);
        return error(typeName + " data must be a number from 0 to " + range + ": " + text);
    }
    // Lowest byte first, or highest first for big-endian: 0x12345678 is stored as 78 56 34 12, or
    // as 12 34 56 78.
    for (int i = 0; i < bytes; ++i)
        data.push_back(static_cast<BYTE>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    return 0;
}

// Turns the text of /d into the bytes to store, according to /t. Data that was not given counts as
// empty, which suits strings, lists and hex but is refused for numbers.
int encodeData(const Options& options, DWORD& type, std::vector<BYTE>& data) {
    const std::string text = options.data.value_or("");
    const std::optional<DWORD> named = orv::reg::valueTypeNamed(options.type);
    if (!named)
        return error("unknown type " + options.type);
    type = *named;
    // Messages use this name, not the spelling typed by the user.
    const std::string typeName = orv::reg::valueTypeName(type);
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        data.assign(text.begin(), text.end());
        // The terminator is part of the stored data: "ab" takes three bytes.
        data.push_back(0);
        return 0;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return numberToBytes(typeName, text, 4, type == REG_DWORD_BIG_ENDIAN, data);
    case REG_QWORD:
        return numberToBytes(typeName, text, 8, false, data);
    case REG_MULTI_SZ: {
        // find matches an empty separator at position 0, so the loop would blame the data for an
        // empty item.
        if (options.separator.empty())
            return error("the /s separator cannot be empty");
        std::string rest = text;
        // For "a\0b" with the default separator this stores a, 0, b, 0, and the line after the
        // loop adds the closing 0. A single separator at the end is harmless, since nothing
        // remains after it; empty text stores only the closing 0.
        while (!rest.empty()) {
            const auto at = rest.find(options.separator);
            const std::string item = rest.substr(0, at);
            // An empty item would put two zero bytes in a row, which readers take as the end of
            // the list.
            if (item.empty())
                return error("REG_MULTI_SZ data cannot hold an empty item");
            data.insert(data.end(), item.begin(), item.end());
            data.push_back(0);
            rest = at == std::string::npos ? "" : rest.substr(at + options.separator.size());
        }
        data.push_back(0);
        return 0;
    }
    default: // REG_BINARY, REG_NONE and the rest: the bytes in hex
        return hexToBytes(typeName, text, data);
    }
}

// "/d -": the data from a prompt without echo on a terminal, else one line of
// standard input, so that a secret (a key's pass phrase) is never on a
// command line, which every local user can read in /proc.
std::optional<std::string> dataFromInput() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, so redirected standard output stays free of it.
        std::cerr << "Data: " << std::flush;
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            // Only the echo is turned off; the terminal still delivers whole lines and backspace
            // keeps working.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    // The outcome is kept, not acted on at once, because the terminal has to get its settings back
    // before any return.
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::cerr << "\n";
    }
    // End of input without a line means no data. An empty line is different: it is valid, empty
    // data.
    if (!read)
        return std::nullopt;
    // getline removes the line feed but leaves the carriage return of a line ending in CR LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The data is encoded before the key is created, so a bad number or an unknown type does not leave
// a new, empty key behind.
int add(const KeyName& name, const Options& options) {
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
    // False when no data was given. A value that is itself a single dash cannot come from the
    // command line, but it can be typed at the prompt.
    if (options.data == "-") {
        std::optional<std::string> typed = dataFromInput();
        if (!typed)
            return error("no data on standard input");
        // The options are constant, so the text read takes the place of the dash in a copy; type
        // and separator carry over.
        Options given = options;
        given.data = std::move(*typed);
        const int rc = encodeData(given, type, data);
        ::explicit_bzero(given.data->data(), given.data->size());
        if (rc != 0)
            return rc;
    } else if (options.valueName || options.data) {
        if (int rc = encodeData(options, type, data); rc != 0)
            return rc;
    }
    LONG status = ERROR_SUCCESS;
    const orv::RegKey key = orv::RegKey::create(name.root, name.path, KEY_SET_VALUE, &status);
    if (!key)
        return error(statusText(status));
    // The same condition as for encoding: without a name or data the key alone is made. Data
    // without a name goes to the default value, and a name without data gets empty data.
    if (options.valueName || options.data)
        status = key.setValue(options.valueName.value_or(""), type, data);
    ::explicit_bzero(data.data(), data.size());
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    return 0;
}

// Without /v, /ve or /va the key goes, with everything below it. If a value name and /va are both
// given, the name wins and the other values stay.
int remove(const KeyName& name, const Options& options) {
    if (!options.valueName && !options.allValues) {
        // The path is empty when KEY is a bare root such as HKLM.
        if (name.path.empty())
            return error("a root key cannot be deleted");
        LONG status = RegDeleteTreeA(name.root, name.path.c_str());
        return status == ERROR_SUCCESS ? 0 : error(statusText(status));
    }
    // Deleting every value reads their names first.
    LONG status = ERROR_SUCCESS;
    const orv::RegKey key =
        orv::RegKey::open(name.root, name.path, KEY_QUERY_VALUE | KEY_SET_VALUE, &status);
    if (!key)
        return error(statusText(status));
    if (options.valueName) {
        status = RegDeleteValueA(key.get(), options.valueName->c_str());
    } else {
        // The names first, then the deletions: after a deletion the next
        // enumeration call reads the key again, so deleting as it goes
        // would cost the square of the number of values.
        orv::reg::RegTransaction transaction(key.get());
        std::vector<std::string> names;
        // A transaction that could not start skips both the listing and the deletions, as each
        // step below runs only while the status is good.
        status = transaction.status();
        if (status == ERROR_SUCCESS)
            status = orv::reg::forEachValue(
                key.get(), [&](const std::string& valueName, DWORD, const std::vector<BYTE>&) {
                    names.push_back(valueName);
                    return ERROR_SUCCESS;
                });
        // The first failed deletion ends the loop and its status is the one reported; commit is
        // then not reached.
        for (std::size_t i = 0; status == ERROR_SUCCESS && i < names.size(); ++i)
            status = RegDeleteValueA(key.get(), names[i].c_str());
        if (status == ERROR_SUCCESS)
            status = transaction.commit();
    }
    return status == ERROR_SUCCESS ? 0 : error(statusText(status));
}

// The whole text is built before the file is opened, so an export that fails leaves an existing
// file as it was.
int exportTo(const KeyName& name, const std::string& file, bool ansi) {
    std::string text;
    const auto result = orv::reg::exportRegFile(
        name, ansi ? orv::reg::RegFileForm::Regedit4 : orv::reg::RegFileForm::Version5, text);
    if (!result && result.status == ERROR_BADKEY)
        return error(result.message);
    if (!result)
        return error(result.message + ": " + statusText(result.status));
    // The user's hive holds the user's secrets (a pass phrase): its export is
    // the user's alone. The file is the one the user names, links and
    // /dev/stdout included; but a secret never goes into a file that someone
    // else owns, and a file of the user's own becomes private.
    const bool secret = name.root == HKEY_CURRENT_USER;
    // Opened without O_TRUNC on purpose: the contents must survive until the owner has been
    // checked below. The mode counts only when the file is created, hence the separate fchmod for
    // an existing one.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0)
        return error("cannot write " + file + ": " + std::strerror(errno));
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer is for the very file that will
    // be written, even if the name is pointed elsewhere meanwhile.
    if (::fstat(fd, &st) != 0) {
        // close may change errno, so the reason is saved first, here and in the later error paths.
        const int saved = errno;
        ::close(fd);
        return error("cannot write " + file + ": " + std::strerror(saved));
    }
    // Pipes, terminals and other devices have no contents to cut and would make ftruncate fail, so
    // they are written to directly.
    if (S_ISREG(st.st_mode)) {
        if (secret && (st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0)) {
            ::close(fd);
            return error("cannot write " + file +
                         ": the user's settings go only into a file of the user's own");
        }
        // Cuts off old contents, which would otherwise remain after a shorter export.
        if (::ftruncate(fd, 0) != 0) {
            const int saved = errno;
            ::close(fd);
            return error("cannot write " + file + ": " + std::strerror(saved));
        }
    }
    std::string_view rest = text;
    // write may take only part of the text: if it takes 4096 of 10000 bytes, the loop goes on with
    // the remaining 5904.
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        // Interrupted by a signal before anything was written: try the same bytes again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            // A return of 0 sets no errno, so a general input/output error is reported in its
            // place.
            return error("cannot write " + file + ": " + std::strerror(n < 0 ? saved : EIO));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a failed write only at close, so success cannot be claimed before
    // this.
    if (::close(fd) != 0)
        return error("cannot write " + file + ": " + std::strerror(errno));
    // Shown once the file is complete. They do not change the exit status.
    for (const std::string& warning : result.warnings)
        std::cerr << "orvreg: warning: " << warning << "\n";
    return 0;
}

// The bytes are handed over undecoded, since the file may be UTF-16LE or in the ANSI code page and
// importRegText has to tell which.
int importFrom(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return error("cannot read " + file + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    const auto result = orv::reg::importRegText(text.str());
    if (result)
        return 0;
    // A line number above zero gives the place of the fault, as in "net.reg:12: ...". Otherwise
    // the message concerns no particular line.
    if (result.line > 0)
        return error(file + ":" + std::to_string(result.line) + ": " + result.message);
    return error(file + ": " + result.message);
}

} // namespace

// Options are parsed first, then arguments are counted, the key name is read and the command runs.
// Usage mistakes return 1 like other failures.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string command = argv[1];
    Options options;
    std::string problem;
    if (!parseOptions(command, argc, argv, options, problem))
        return error(problem);
    const auto& args = options.positional;
    // Handled ahead of the rest because its one argument is a file, which parseKeyName would
    // reject.
    if (command == "import") {
        if (args.size() != 1)
            return error("import takes one file name");
        return importFrom(args[0]);
    }
    const bool isExport = command == "export";
    // Export takes a key and a file, the others a key only. This also guards the use of args[0]
    // and args[1] below.
    if (args.size() != (isExport ? 2u : 1u)) {
        std::cerr << kUsage;
        return 1;
    }
    KeyName key;
    if (!orv::reg::parseKeyName(args[0], key))
        return error("invalid key name " + args[0] + " (it starts with HKLM, HKCU or HKCR)");
    if (command == "query")
        return query(key, options);
    if (command == "add")
        return add(key, options);
    if (command == "delete")
        return remove(key, options);
    if (isExport)
        return exportTo(key, args[1], options.ansi);
    // Reached by an unknown command that came with a single valid key name.
    std::cerr << kUsage;
    return 1;
}
