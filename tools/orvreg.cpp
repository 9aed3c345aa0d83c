// orvreg: reads and writes the machine's registry in the manner of reg.exe.
//
//   orvreg query  KEY [/v NAME | /ve] [/s]
//   orvreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   orvreg delete KEY [/v NAME | /ve | /va] [/f]
//   orvreg export KEY FILE [/y]
//   orvreg import FILE
//
// KEY starts with HKLM, HKCU or HKCR (or their long names). Nothing prompts:
// add overwrites and delete deletes; /f is accepted for reg.exe's sake.

#include "platform/win32/reg_key.h"
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include <cctype>
#include <cerrno>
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
#include <unistd.h>
#include <vector>

using orv::reg::KeyName;

namespace {

const char* const kUsage =
    "usage: orvreg query  KEY [/v NAME | /ve] [/s]\n"
    "       orvreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "       orvreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "       orvreg export KEY FILE [/y]\n"
    "       orvreg import FILE\n"
    "TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY (hex digits), REG_MULTI_SZ\n"
    "      (items separated by \\0 or by the /s separator), REG_NONE\n";

int error(const std::string& message) {
    std::cerr << "orvreg: " << message << "\n";
    return 1;
}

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

struct Options {
    std::optional<std::string> valueName; // "" for the default value (/ve)
    bool allValues = false;               // /va
    bool recurse = false;                 // /s with query
    std::string type = "REG_SZ";
    std::string separator = "\\0";
    std::optional<std::string> data;
    std::vector<std::string> positional;
};

bool isSwitch(const std::string& arg, const char* name) {
    return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg.c_str() + 1, name) == 0;
}

bool parseOptions(const std::string& command, int argc, char** argv, Options& options,
                  std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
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
            if (command == "add") {
                if (!next(options.separator))
                    return false;
            } else {
                options.recurse = true;
            }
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

const char* typeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_UNKNOWN";
    }
}

std::string showData(DWORD type, const std::vector<BYTE>& data) {
    std::string text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        text.assign(data.begin(), data.end());
        if (auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
    } else if (type == REG_DWORD && data.size() == 4) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%x", *orv::dwordFromBytes(data));
        text = buffer;
    } else if (type == REG_MULTI_SZ) {
        std::string item;
        std::vector<std::string> items;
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
        if (!item.empty())
            items.push_back(item);
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? "\\0" : "") + items[i];
    } else {
        char buffer[4];
        for (BYTE b : data) {
            std::snprintf(buffer, sizeof buffer, "%02X", b);
            text += buffer;
        }
    }
    return text;
}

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
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << typeName(type) << "    "
              << showData(type, data) << "\n";
}

LONG printKey(HKEY key, const std::string& fullName) {
    std::cout << "\n" << fullName << "\n";
    return orv::reg::forEachValue(
        key, [](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
            printValue(name, type, data);
            return ERROR_SUCCESS;
        });
}

LONG queryKey(HKEY key, const std::string& fullName, const Options& options) {
    if (options.recurse) {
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
    HKEY key;
    LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    const std::string fullName =
        name.path.empty() ? name.rootName : name.rootName + "\\" + name.path;
    if (options.valueName) {
        DWORD type;
        std::vector<BYTE> data;
        status = readValue(key, *options.valueName, type, data);
        if (status == ERROR_SUCCESS) {
            std::cout << "\n" << fullName << "\n";
            printValue(*options.valueName, type, data);
        }
    } else {
        status = queryKey(key, fullName, options);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    std::cout << "\n";
    return 0;
}

int hexToBytes(const std::string& text, std::vector<BYTE>& data) {
    if (text.size() % 2 != 0)
        return error("REG_BINARY data needs an even number of hex digits");
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1 || !std::isxdigit(text[i]) ||
            !std::isxdigit(text[i + 1]))
            return error("REG_BINARY data is not hex: " + text);
        data.push_back(static_cast<BYTE>(value));
    }
    return 0;
}

int encodeData(const Options& options, DWORD& type, std::vector<BYTE>& data) {
    const std::string text = options.data.value_or("");
    const std::string typeText = options.type;
    if (strcasecmp(typeText.c_str(), "REG_SZ") == 0 ||
        strcasecmp(typeText.c_str(), "REG_EXPAND_SZ") == 0) {
        type = strcasecmp(typeText.c_str(), "REG_SZ") == 0 ? REG_SZ : REG_EXPAND_SZ;
        data.assign(text.begin(), text.end());
        data.push_back(0);
    } else if (strcasecmp(typeText.c_str(), "REG_DWORD") == 0) {
        type = REG_DWORD;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
        if (text.empty() || *end || errno || value > 0xFFFFFFFFull || text[0] == '-')
            return error("REG_DWORD data must be a number from 0 to 0xffffffff: " + text);
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<BYTE>(value >> shift));
    } else if (strcasecmp(typeText.c_str(), "REG_BINARY") == 0) {
        type = REG_BINARY;
        return hexToBytes(text, data);
    } else if (strcasecmp(typeText.c_str(), "REG_MULTI_SZ") == 0) {
        type = REG_MULTI_SZ;
        if (options.separator.empty())
            return error("the /s separator cannot be empty");
        std::string rest = text;
        while (!rest.empty()) {
            const auto at = rest.find(options.separator);
            const std::string item = rest.substr(0, at);
            if (item.empty())
                return error("REG_MULTI_SZ data cannot hold an empty item");
            data.insert(data.end(), item.begin(), item.end());
            data.push_back(0);
            rest = at == std::string::npos ? "" : rest.substr(at + options.separator.size());
        }
        data.push_back(0);
    } else if (strcasecmp(typeText.c_str(), "REG_NONE") == 0) {
        type = REG_NONE;
        return hexToBytes(text, data);
    } else {
        return error("unknown type " + typeText);
    }
    return 0;
}

int add(const KeyName& name, const Options& options) {
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
    if (options.valueName || options.data) {
        if (int rc = encodeData(options, type, data); rc != 0)
            return rc;
    }
    HKEY key;
    LONG status = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    if (options.valueName || options.data)
        status = RegSetValueExA(key, options.valueName.value_or("").c_str(), 0, type, data.data(),
                                static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    return 0;
}

int remove(const KeyName& name, const Options& options) {
    if (!options.valueName && !options.allValues) {
        if (name.path.empty())
            return error("a root key cannot be deleted");
        LONG status = RegDeleteTreeA(name.root, name.path.c_str());
        return status == ERROR_SUCCESS ? 0 : error(statusText(status));
    }
    HKEY key;
    LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS)
        return error(statusText(status));
    if (options.valueName) {
        status = RegDeleteValueA(key, options.valueName->c_str());
    } else {
        // The names first, then the deletions: after a deletion the next
        // enumeration call reads the key again, so deleting as it goes
        // would cost the square of the number of values.
        orv::reg::RegTransaction transaction(key);
        std::vector<std::string> names;
        status = transaction.status();
        if (status == ERROR_SUCCESS)
            status = orv::reg::forEachValue(
                key, [&](const std::string& valueName, DWORD, const std::vector<BYTE>&) {
                    names.push_back(valueName);
                    return ERROR_SUCCESS;
                });
        for (std::size_t i = 0; status == ERROR_SUCCESS && i < names.size(); ++i)
            status = RegDeleteValueA(key, names[i].c_str());
        if (status == ERROR_SUCCESS)
            status = transaction.commit();
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : error(statusText(status));
}

int exportTo(const KeyName& name, const std::string& file) {
    std::string text;
    const auto result = orv::reg::exportRegText(name, text);
    if (!result && result.status == ERROR_BADKEY)
        return error(result.message);
    if (!result)
        return error(result.message + ": " + statusText(result.status));
    // The user's hive holds the user's secrets (a pass phrase): its export is
    // the user's alone. The file is the one the user names, links and
    // /dev/stdout included; but a secret never goes into a file that someone
    // else owns, and a file of the user's own becomes private.
    const bool secret = name.root == HKEY_CURRENT_USER;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0)
        return error("cannot write " + file + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        return error("cannot write " + file + ": " + std::strerror(saved));
    }
    if (S_ISREG(st.st_mode)) {
        if (secret && (st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0)) {
            ::close(fd);
            return error("cannot write " + file +
                         ": the user's settings go only into a file of the user's own");
        }
        if (::ftruncate(fd, 0) != 0) {
            const int saved = errno;
            ::close(fd);
            return error("cannot write " + file + ": " + std::strerror(saved));
        }
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            return error("cannot write " + file + ": " + std::strerror(n < 0 ? saved : EIO));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0)
        return error("cannot write " + file + ": " + std::strerror(errno));
    return 0;
}

int importFrom(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return error("cannot read " + file + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    const auto result = orv::reg::importRegText(text.str());
    if (result)
        return 0;
    if (result.line > 0)
        return error(file + ":" + std::to_string(result.line) + ": " + result.message);
    return error(file + ": " + result.message);
}

} // namespace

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
    if (command == "import") {
        if (args.size() != 1)
            return error("import takes one file name");
        return importFrom(args[0]);
    }
    const bool isExport = command == "export";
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
        return exportTo(key, args[1]);
    std::cerr << kUsage;
    return 1;
}
