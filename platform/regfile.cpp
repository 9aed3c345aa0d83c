#include "platform/regfile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace orv::reg {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter too: std::tolower is undefined for a negative char, which a byte above 127
    // can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the caller's text, so that text must outlive it. A line feed is not in
// the set, since logicalLines has already split on it.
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

// parseKeyName takes the first row whose long or short name matches and reports the long name, so
// "hklm" comes back as "HKEY_LOCAL_MACHINE". A root added here also needs a place in
// importRegText's choice of hives.
const std::array<RootName, 3>& roots() {
    static const std::array<RootName, 3> table{{
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    }};
    return table;
}

// --- Parsing ----------------------------------------------------------------------------

struct Operation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind;
    KeyName key;
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Thrown from any depth of the parser and caught in parseRegText. It does not derive from
// std::exception, so a handler for that type would not catch it.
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
        // The last line may have no line feed; end is then the text's size, and the inner min
        // keeps the removal from going one past it.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (!physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        if (continuing) {
            // The indent of a continuation line is dropped, so "hex:01,\" followed by "  02" joins
            // to "hex:01,02". lines.back() exists here because continuing is set only after a line
            // has been stored.
            physical = trim(physical);
            lines.back().text.append(physical);
        } else {
            lines.push_back({number, std::string(physical)});
        }
        std::string& joined = lines.back().text;
        // Blanks after the backslash are tolerated. A key line or a comment does not continue: a
        // comment such as "; see C:\temp\" would otherwise swallow the line below it, and an
        // unclosed key name would be reported with its neighbour's text attached.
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
    // On success `rest` is moved past the closing quote, so the caller can go on with what
    // follows; when this throws, `rest` is left as it was.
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

// An empty list is valid and gives zero bytes, which is how a value without data is written.
// Otherwise each item between commas must be exactly two digits, so "1,02" and a trailing comma as
// in "01," are both refused.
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

// With at most eight digits the number fits a DWORD. The check on end refuses text that merely
// starts well, such as "12g4", where from_chars stops at the g without an error.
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
    Operation op{Operation::Kind::SetValue, key, {}, REG_NONE, {}};
    if (rest.front() == '@') {
        rest.remove_prefix(1);
    } else {
        op.name = quoted(rest, line);
        if (op.name.size() > REG_MAX_VALUE_NAME)
            throw ParseError(line, "value name too long");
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
            if (!parseKeyName(name, key) || key.path.empty())
                throw ParseError(logical.number, "bad key name \"" + std::string(name) + "\"");
            ops.push_back({remove ? Operation::Kind::DeleteKey : Operation::Kind::CreateKey,
                           key,
                           {},
                           REG_NONE,
                           {}});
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
    // The status goes back unchanged except that deleting a key or value that is not there counts
    // as success, so the same file can be imported twice. Setting or deleting a value opens the
    // key without creating it; this relies on parse having put a CreateKey for the same key ahead
    // of its values.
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
    // Strings that fail this test go out as hex(1). The bytes 61 00 become "a", while 61 00 00
    // becomes hex(1):61,00,00, because the quoted form would lose the second NUL.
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
        const DWORD value = data[0] | data[1] << 8 | data[2] << 16 | DWORD(data[3]) << 24;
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

LONG exportKey(HKEY key, const std::string& fullName, std::string& out) {
    out += "\n[" + fullName + "]\n";
    const LONG status =
        forEachValue(key, [&](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
            appendValue(out, name, type, data);
            return ERROR_SUCCESS;
        });
    if (status != ERROR_SUCCESS)
        return status;
    return forEachSubkey(key, [&](const std::string& name) {
        HKEY child;
        LONG opened = RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &child);
        if (opened != ERROR_SUCCESS)
            return opened;
        opened = exportKey(child, fullName + "\\" + name, out);
        RegCloseKey(child);
        return opened;
    });
}

} // namespace

LONG forEachValue(HKEY key, const ValueVisitor& visit) {
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_VALUE_NAME + 1];
        DWORD nameChars = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        LONG status = RegEnumValueA(key, index, name, &nameChars, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        std::vector<BYTE> data(size);
        nameChars = sizeof name;
        status = RegEnumValueA(key, index, name, &nameChars, nullptr, &type, data.data(), &size);
        if (status != ERROR_SUCCESS)
            return status;
        data.resize(size);
        if (status = visit(std::string(name, nameChars), type, data); status != ERROR_SUCCESS)
            return status;
    }
}

// Subkeys are found by index, so a visitor that adds or removes subkeys of this key can shift the
// ones still to come. One that means to delete should collect the names first.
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

// The key is written only on a match. "HKLM\Software\" gives the path "Software" and a bare "HKLM"
// an empty one; doubled backslashes inside the path are kept as they are.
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

RegFileResult importRegText(std::string_view text) {
    std::vector<Operation> ops;
    try {
        ops = parse(text);
    } catch (const ParseError& error) {
        return {ERROR_BAD_FORMAT, error.line, error.message};
    }
    // One transaction per hive touched; HKEY_CLASSES_ROOT is in the machine hive.
    std::vector<std::unique_ptr<RegTransaction>> transactions;
    auto hiveOf = [](HKEY root) { return root == HKEY_CURRENT_USER ? root : HKEY_LOCAL_MACHINE; };
    std::vector<HKEY> hives;
    for (const Operation& op : ops) {
        if (std::find(hives.begin(), hives.end(), hiveOf(op.key.root)) == hives.end())
            hives.push_back(hiveOf(op.key.root));
    }
    for (HKEY hive : hives) {
        transactions.push_back(std::make_unique<RegTransaction>(hive));
        if (LONG status = transactions.back()->status(); status != ERROR_SUCCESS)
            return {status, 0, "cannot write the registry: " + lastHiveError()};
    }
    for (const Operation& op : ops) {
        if (LONG status = apply(op); status != ERROR_SUCCESS)
            return {status, 0,
                    "cannot write " + op.key.rootName + "\\" + op.key.path + " (error " +
                        std::to_string(status) + ")"};
    }
    for (auto& transaction : transactions) {
        if (LONG status = transaction->commit(); status != ERROR_SUCCESS)
            return {status, 0, "cannot commit to the registry: " + lastHiveError()};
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
    status = exportKey(key, full, text);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {status, 0, "cannot read " + full + " (error " + std::to_string(status) + ")"};
    text += "\n";
    return {};
}

} // namespace orv::reg
