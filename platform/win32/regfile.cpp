#include "platform/win32/regfile.h"

#include "platform/win32/reg_key.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace orv::reg {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

struct RootName {
    std::string_view longName;
    std::string_view shortName;
    HKEY key;
};

const std::array<RootName, 3>& roots() {
    static const std::array<RootName, 3> table{{
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    }};
    return table;
}

// --- Parsing ----------------------------------------------------------------------------

using Operation = RegOperation;

class ParseError {
public:
    ParseError(int line, std::string message) : line(line), message(std::move(message)) {}
    int line;
    std::string message;
};

// A logical line: physical lines joined where one ends with a backslash.
struct LogicalLine {
    int number;
    std::string text;
};

std::vector<LogicalLine> logicalLines(std::string_view text) {
    std::vector<LogicalLine> lines;
    int number = 0;
    bool continuing = false;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view physical = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (!physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        if (continuing) {
            physical = trim(physical);
            lines.back().text.append(physical);
        } else {
            lines.push_back({number, std::string(physical)});
        }
        std::string& joined = lines.back().text;
        const auto last = joined.find_last_not_of(" \t");
        continuing = last != std::string::npos && joined[last] == '\\' &&
                     trim(joined).front() != '[' && trim(joined).front() != ';';
        if (continuing)
            joined.erase(last);
    }
    return lines;
}

// Reads a quoted string with \\ and \" escapes from the front of `rest`.
std::string quoted(std::string_view& rest, int line) {
    if (rest.empty() || rest.front() != '"')
        throw ParseError(line, "expected a quoted string");
    std::string out;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            rest.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || rest[i + 1] == '"'))
            ++i;
        out.push_back(rest[i]);
    }
    throw ParseError(line, "unterminated string");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::vector<BYTE> hexBytes(std::string_view list, int line) {
    std::vector<BYTE> bytes;
    list = trim(list);
    if (list.empty())
        return bytes;
    for (;;) {
        const auto comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0)
            throw ParseError(line, "bad hex byte \"" + std::string(item) + "\"");
        bytes.push_back(static_cast<BYTE>(hexDigit(item[0]) * 16 + hexDigit(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        list.remove_prefix(comma + 1);
    }
}

DWORD hexNumber(std::string_view text, std::size_t maxDigits, int line, const char* what) {
    DWORD value = 0;
    if (text.empty() || text.size() > maxDigits)
        throw ParseError(line, std::string("bad ") + what);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        throw ParseError(line, std::string("bad ") + what);
    return value;
}

Operation valueLine(std::string_view rest, const KeyName& key, int line) {
    Operation op{Operation::Kind::SetValue, key, {}, REG_NONE, {}, line};
    if (rest.front() == '@') {
        rest.remove_prefix(1);
    } else {
        op.name = quoted(rest, line);
        if (op.name.size() > REG_MAX_VALUE_NAME)
            throw ParseError(line, "value name too long");
        if (op.name.find('\0') != std::string::npos) // would name another value
            throw ParseError(line, "a value name cannot hold a NUL character");
    }
    rest = trim(rest);
    if (rest.empty() || rest.front() != '=')
        throw ParseError(line, "expected \"=\" after the value name");
    rest = trim(rest.substr(1));
    if (rest == "-") {
        op.kind = Operation::Kind::DeleteValue;
        return op;
    }
    if (!rest.empty() && rest.front() == '"') {
        const std::string text = quoted(rest, line);
        if (!trim(rest).empty())
            throw ParseError(line, "unexpected text after the string");
        op.type = REG_SZ;
        op.data.assign(text.begin(), text.end());
        op.data.push_back(0);
    } else if (rest.starts_with("dword:")) {
        const DWORD value = hexNumber(trim(rest.substr(6)), 8, line, "dword value");
        op.type = REG_DWORD;
        op.data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                   static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    } else if (rest.starts_with("hex:")) {
        op.type = REG_BINARY;
        op.data = hexBytes(rest.substr(4), line);
    } else if (rest.starts_with("hex(")) {
        const auto close = rest.find("):");
        if (close == std::string_view::npos)
            throw ParseError(line, "expected \"hex(type):\"");
        op.type = hexNumber(rest.substr(4, close - 4), 8, line, "value type");
        op.data = hexBytes(rest.substr(close + 2), line);
    } else {
        throw ParseError(line, "unknown value data \"" + std::string(rest.substr(0, 20)) + "\"");
    }
    if (op.data.size() > REG_MAX_VALUE_DATA)
        throw ParseError(line, "value data too long");
    return op;
}

// Each name of a key path fits the registry (empty ones, from doubled
// backslashes, are passed over as the registry does).
void checkKeyPath(std::string_view path, int line) {
    if (path.find('\0') != std::string_view::npos) // would name another key
        throw ParseError(line, "a key name cannot hold a NUL character");
    while (!path.empty()) {
        const auto end = std::min(path.find('\\'), path.size());
        if (end > REG_MAX_KEY_NAME)
            throw ParseError(line, "key name \"" + std::string(path.substr(0, 20)) +
                                       "...\" longer than " + std::to_string(REG_MAX_KEY_NAME) +
                                       " characters");
        path.remove_prefix(std::min(end + 1, path.size()));
    }
}

std::vector<Operation> parse(std::string_view text) {
    std::vector<Operation> ops;
    std::optional<KeyName> current;
    bool headerSeen = false;
    for (const LogicalLine& logical : logicalLines(text)) {
        std::string_view line = trim(logical.text);
        if (!headerSeen && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3); // a UTF-8 byte order mark
        if (line.empty() || line.front() == ';')
            continue;
        if (!headerSeen) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00")
                throw ParseError(logical.number, "not a REGEDIT4 file");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']')
                throw ParseError(logical.number, "expected \"]\" at the end of the key name");
            std::string_view name = line.substr(1, line.size() - 2);
            const bool remove = !name.empty() && name.front() == '-';
            if (remove)
                name.remove_prefix(1);
            KeyName key;
            if (!parseKeyName(name, key))
                throw ParseError(logical.number, "bad key name \"" + std::string(name) + "\"");
            if (remove && key.path.empty())
                throw ParseError(logical.number, "a root key cannot be deleted");
            checkKeyPath(key.path, logical.number);
            ops.push_back({remove ? Operation::Kind::DeleteKey : Operation::Kind::CreateKey,
                           key,
                           {},
                           REG_NONE,
                           {},
                           logical.number});
            current = remove ? std::nullopt : std::optional<KeyName>(key);
            continue;
        }
        if (line.front() == '"' || line.front() == '@') {
            if (!current)
                throw ParseError(logical.number, "value outside any key");
            ops.push_back(valueLine(line, *current, logical.number));
            continue;
        }
        throw ParseError(logical.number,
                         "unexpected text \"" + std::string(line.substr(0, 20)) + "\"");
    }
    if (!headerSeen)
        throw ParseError(1, "not a REGEDIT4 file");
    return ops;
}

// --- Applying ---------------------------------------------------------------------------

LONG apply(const Operation& op) {
    switch (op.kind) {
    case Operation::Kind::CreateKey: {
        HKEY key;
        LONG status = RegCreateKeyA(op.key.root, op.key.path.c_str(), &key);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        return status;
    }
    case Operation::Kind::DeleteKey: {
        const LONG status = RegDeleteTreeA(op.key.root, op.key.path.c_str());
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    case Operation::Kind::SetValue:
    case Operation::Kind::DeleteValue: {
        HKEY key;
        LONG status = RegOpenKeyExA(op.key.root, op.key.path.c_str(), 0, KEY_SET_VALUE, &key);
        if (status != ERROR_SUCCESS)
            return status;
        if (op.kind == Operation::Kind::SetValue)
            status = RegSetValueExA(key, op.name.c_str(), 0, op.type, op.data.data(),
                                    static_cast<DWORD>(op.data.size()));
        else if (status = RegDeleteValueA(key, op.name.c_str()); status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
        RegCloseKey(key);
        return status;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

// --- Writing ----------------------------------------------------------------------------

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// A REG_SZ that a quoted string gives back exactly: one terminator at the end,
// no other NUL, nothing that would break the line.
bool writableAsString(DWORD type, const std::vector<BYTE>& data) {
    if (type != REG_SZ || data.empty() || data.back() != 0)
        return false;
    return std::none_of(data.begin(), data.end() - 1,
                        [](BYTE b) { return b == 0 || b == '\n' || b == '\r'; });
}

void appendValue(std::string& out, std::string_view name, DWORD type,
                 const std::vector<BYTE>& data) {
    std::string line = name.empty() ? "@=" : "\"" + escaped(name) + "\"=";
    if (writableAsString(type, data)) {
        out +=
            line + "\"" +
            escaped(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1)) +
            "\"\n";
        return;
    }
    char buffer[16];
    if (type == REG_DWORD && data.size() == 4) {
        const DWORD value = *dwordFromBytes(data);
        std::snprintf(buffer, sizeof buffer, "%08x", value);
        out += line + "dword:" + buffer + "\n";
        return;
    }
    if (type == REG_BINARY) {
        line += "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", type);
        line += buffer;
    }
    // Long data wraps as regedit writes it: a backslash, then two spaces.
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
        line += buffer;
        if (i + 1 < data.size()) {
            line += ',';
            if (line.size() > 75) {
                out += line + "\\\n";
                line = "  ";
            }
        }
    }
    out += line + "\n";
}

// A line of the format ends at CR or LF, whatever quotes it is in.
bool holdsLineBreak(std::string_view name) {
    return name.find_first_of("\r\n") != std::string_view::npos;
}

// A name as a message shows it, line breaks spelled out.
std::string shown(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out + "\"";
}

} // namespace

LONG forEachValue(HKEY key, const ValueVisitor& visit) {
    // One call per value as a rule: the buffer grows only for data larger
    // than any before. Data may be a secret (a pass phrase): wiped at the end.
    std::vector<BYTE> buffer(256);
    std::vector<BYTE> data;
    LONG status = ERROR_SUCCESS;
    for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
        char name[REG_MAX_VALUE_NAME + 1];
        DWORD nameChars = sizeof name;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        status = RegEnumValueA(key, index, name, &nameChars, nullptr, &type, buffer.data(), &size);
        while (status == ERROR_MORE_DATA && size > buffer.size()) {
            buffer.resize(size);
            nameChars = sizeof name;
            size = static_cast<DWORD>(buffer.size());
            status =
                RegEnumValueA(key, index, name, &nameChars, nullptr, &type, buffer.data(), &size);
        }
        if (status == ERROR_NO_MORE_ITEMS) {
            status = ERROR_SUCCESS;
            break;
        }
        if (status != ERROR_SUCCESS)
            break;
        data.assign(buffer.begin(), buffer.begin() + size);
        status = visit(std::string(name, nameChars), type, data);
    }
    data.resize(data.capacity());
    for (auto* bytes : {&buffer, &data})
        if (!bytes->empty()) // an empty vector may have no storage at all
            ::explicit_bzero(bytes->data(), bytes->size());
    return status;
}

LONG forEachSubkey(HKEY key, const SubkeyVisitor& visit) {
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME + 1];
        DWORD nameChars = sizeof name;
        LONG status =
            RegEnumKeyExA(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        if (status = visit(std::string(name, nameChars)); status != ERROR_SUCCESS)
            return status;
    }
}

LONG forEachKeyBelow(HKEY top, const KeyVisitor& visit) {
    // One entry per open key on the way down: its handle, the length of its
    // path and the index of the subkey to visit next.
    struct Level {
        HKEY key;
        std::size_t pathLength;
        DWORD nextSubkey;
    };
    std::string path;
    LONG status = visit(top, path);
    std::vector<Level> levels;
    if (status == ERROR_SUCCESS)
        levels.push_back({top, 0, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        char name[REG_MAX_KEY_NAME + 1];
        DWORD nameChars = sizeof name;
        status = RegEnumKeyExA(level.key, level.nextSubkey, name, &nameChars, nullptr, nullptr,
                               nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            if (levels.size() > 1)
                RegCloseKey(level.key);
            levels.pop_back();
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS)
            break;
        ++level.nextSubkey;
        HKEY child = nullptr;
        status =
            RegOpenKeyExA(level.key, std::string(name, nameChars).c_str(), 0, KEY_READ, &child);
        if (status != ERROR_SUCCESS)
            break;
        path.resize(level.pathLength);
        if (!path.empty())
            path.push_back('\\');
        path.append(name, nameChars);
        levels.push_back({child, path.size(), 0});
        if (status = visit(child, path); status != ERROR_SUCCESS)
            break;
    }
    for (std::size_t i = 1; i < levels.size(); ++i)
        RegCloseKey(levels[i].key);
    return status;
}

bool parseKeyName(std::string_view text, KeyName& key) {
    const auto slash = std::min(text.find('\\'), text.size());
    const std::string_view rootPart = text.substr(0, slash);
    for (const RootName& root : roots()) {
        if (equalsNoCase(rootPart, root.longName) || equalsNoCase(rootPart, root.shortName)) {
            key.root = root.key;
            key.rootName = root.longName;
            std::string_view path = text.substr(slash);
            while (!path.empty() && path.front() == '\\')
                path.remove_prefix(1);
            while (!path.empty() && path.back() == '\\')
                path.remove_suffix(1);
            key.path = path;
            return true;
        }
    }
    return false;
}

RegFileResult parseRegText(std::string_view text, std::vector<RegOperation>& operations) {
    try {
        operations = parse(text);
    } catch (const ParseError& error) {
        operations.clear();
        return {ERROR_BAD_FORMAT, error.line, error.message};
    }
    return {};
}

RegFileResult importRegText(std::string_view text) {
    std::vector<Operation> ops;
    if (RegFileResult parsed = parseRegText(text, ops); !parsed)
        return parsed;
    // One transaction per hive touched (HKEY_CLASSES_ROOT is in the machine
    // hive), always taken machine hive first, so that two importers never wait
    // for each other's second hive.
    bool machine = false;
    bool user = false;
    for (const Operation& op : ops)
        (op.key.root == HKEY_CURRENT_USER ? user : machine) = true;
    std::vector<HKEY> hives;
    if (machine)
        hives.push_back(HKEY_LOCAL_MACHINE);
    if (user)
        hives.push_back(HKEY_CURRENT_USER);
    // With two hives, readers of either must not be able to hold up the second
    // commit after the first one is done.
    const TransactionLock lock =
        hives.size() > 1 ? TransactionLock::Exclusive : TransactionLock::Write;
    std::vector<std::unique_ptr<RegTransaction>> transactions;
    for (HKEY hive : hives) {
        transactions.push_back(std::make_unique<RegTransaction>(hive, lock));
        if (LONG status = transactions.back()->status(); status != ERROR_SUCCESS)
            return {status, 0, "cannot write the registry: " + lastHiveError()};
    }
    for (const Operation& op : ops) {
        if (LONG status = apply(op); status != ERROR_SUCCESS)
            return {status, op.line,
                    "cannot write " + op.key.rootName + "\\" + op.key.path + " (error " +
                        std::to_string(status) + ")"};
    }
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (LONG status = transactions[i]->commit(); status != ERROR_SUCCESS)
            return {status, 0,
                    "cannot commit to the registry: " + lastHiveError() +
                        (i > 0 ? " (the machine hive's part is in already)" : "")};
    }
    return {};
}

RegFileResult exportRegText(const KeyName& name, std::string& text) {
    HKEY key;
    LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return {status, 0, "cannot open " + name.rootName + "\\" + name.path};
    text = "REGEDIT4\n";
    const std::string full = name.path.empty() ? name.rootName : name.rootName + "\\" + name.path;
    std::string refusal;
    status = forEachKeyBelow(key, [&](HKEY at, const std::string& path) {
        const std::string keyName = path.empty() ? full : full + "\\" + path;
        if (holdsLineBreak(keyName)) {
            refusal = "cannot export the key " + shown(keyName) +
                      ": its name holds a line break, which a .reg file cannot carry";
            return ERROR_BADKEY;
        }
        text += "\n[" + keyName + "]\n";
        return forEachValue(at, [&](const std::string& valueName, DWORD type,
                                    const std::vector<BYTE>& data) {
            if (holdsLineBreak(valueName)) {
                refusal = "cannot export the value " + shown(valueName) + " of " + shown(keyName) +
                          ": its name holds a line break, which a .reg file cannot carry";
                return ERROR_BADKEY;
            }
            appendValue(text, valueName, type, data);
            return ERROR_SUCCESS;
        });
    });
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        text.clear();
        if (refusal.empty())
            refusal = "cannot read " + full + " (error " + std::to_string(status) + ")";
        return {status, 0, refusal};
    }
    text += "\n";
    return {};
}

} // namespace orv::reg
