/*
 * Turns the text of a .reg file into registry changes, and a registry key with all below it into
 * such text. On import the text is brought to UTF-8, joined into logical lines and parsed into a
 * list of operations; only when the whole list is parsed are transactions opened, the operations
 * applied in file order and the hives committed. On export the key tree is walked while FileWriter
 * gathers UTF-8 text, encoded as a whole at the end. The form, told by the header, settles the
 * encoding both of the file and of string data inside hex lists. Syntax errors travel as
 * ParseError up to parseRegText(); other failures are passed on as status codes.
 */
#include "platform/win32/regfile.h"

#include "platform/win32/reg_key.h"
#include "platform/win32/regfile_encoding.h"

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
    // The sizes must be compared first, since std::equal reads as many characters of b as a has.
    // The casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    // CR counts as blank here, so a line cut at its LF loses the CR of a CRLF ending too.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Either spelling is accepted when a key name is read, in any case; the long one is what KeyName
// keeps and what exported files show.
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

struct TypeName {
    DWORD type;
    std::string_view name;
};

// Serves both directions: valueTypeName() looks up by number, valueTypeNamed() by name.
const std::array<TypeName, 12>& typeNames() {
    static const std::array<TypeName, 12> table{{
        {REG_NONE, "REG_NONE"},
        {REG_SZ, "REG_SZ"},
        {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
        {REG_BINARY, "REG_BINARY"},
        {REG_DWORD, "REG_DWORD"},
        {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
        {REG_LINK, "REG_LINK"},
        {REG_MULTI_SZ, "REG_MULTI_SZ"},
        {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
        {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
        {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
        {REG_QWORD, "REG_QWORD"},
    }};
    return table;
}

// --- Parsing ----------------------------------------------------------------------------

using Operation = RegOperation;

// Thrown from any depth of the parser and caught in parseRegText(), which turns the line and
// message into a RegFileResult.
class ParseError {
public:
    ParseError(int line, std::string message) : line(line), message(std::move(message)) {}
    int line;
    std::string message;
};

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

std::optional<RegFileForm> headerForm(std::string_view line) {
    // The match is exact, case included, so callers trim the line first. parse() uses the same
    // test to find a second header further down.
    if (line == kHeader4)
        return RegFileForm::Regedit4;
    if (line == kHeader5)
        return RegFileForm::Version5;
    return std::nullopt;
}

// The line (from 1) at a byte offset of text.
int lineAt(std::string_view text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// A file's text in UTF-8, with its form and the line of its header.
struct DecodedFile {
    RegFileForm form = RegFileForm::Regedit4;
    int headerLine = 0;
    std::string text;
};

// The first line that is neither empty nor a comment: the header, with its number.
std::pair<std::string_view, int> firstSignificantLine(std::string_view text) {
    int number = 0;
    while (!text.empty()) {
        // find() gives npos for a last line without a newline; the minimum turns that into the end
        // of the text, and the one below keeps the removal within it.
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (!line.empty() && line.front() != ';')
            return {line, number};
    }
    return {{}, 1};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    // A view of the same memory, valid only as long as the text behind it is alive and unchanged.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Tells the file's form from its byte-order mark and header and brings its
// text to UTF-8, refusing bytes that are not what the form says.
DecodedFile decodeFile(std::string_view file) {
    enum class Marked { Utf16, Utf8, Not } marked = Marked::Not;
    const auto starts = [&](std::string_view prefix) { return file.starts_with(prefix); };
    // The complete marks are tested before their single first bytes; in the other order a proper
    // mark would be reported as cut short.
    if (starts("\xFF\xFE")) {
        marked = Marked::Utf16;
    } else if (starts("\xEF\xBB\xBF")) {
        marked = Marked::Utf8;
    } else if (starts("\xFE\xFF")) {
        throw ParseError(1, "UTF-16 big-endian text: a .reg file in UTF-16 is little-endian");
    } else if (starts("\xEF") || starts("\xFF") || starts("\xFE")) {
        throw ParseError(1, "a cut-short byte-order mark");
    } else if (file.size() >= 2 && file[0] != 0 && file[1] == 0) {
        // A character followed by a zero byte is how UTF-16LE writes ASCII: "R" is 52 00.
        throw ParseError(1, "UTF-16 text without its byte-order mark");
    }

    DecodedFile decoded;
    if (marked == Marked::Utf16) {
        encoding::Utf16Fault fault;
        // The two bytes of the mark are not part of the text. The line of a fault is counted from
        // the newlines in the text converted up to then.
        if (!encoding::utf16leToUtf8(bytesOf(file.substr(2)), decoded.text, fault))
            throw ParseError(lineAt(decoded.text, decoded.text.size()),
                             "not UTF-16 text: " + fault.what);
    } else {
        decoded.text = file.substr(marked == Marked::Utf8 ? 3 : 0);
    }
    // The header can be matched before 8-bit text is decoded, because it is plain ASCII, which
    // Windows-1252 and UTF-8 write alike. It has to be, since the form decides which of the two an
    // unmarked file is in.
    const auto [header, line] = firstSignificantLine(decoded.text);
    const std::optional<RegFileForm> form = headerForm(header);
    if (!form)
        throw ParseError(line, "not a registry file: it starts with neither \"" +
                                   std::string(kHeader4) + "\" nor \"" + std::string(kHeader5) +
                                   "\"");
    decoded.form = *form;
    decoded.headerLine = line;
    if (*form == RegFileForm::Regedit4 && marked == Marked::Utf16)
        throw ParseError(line, "a REGEDIT4 header in UTF-16 text: the file mixes the two forms "
                               "(REGEDIT4 is 8-bit text in the ANSI code page)");
    if (*form == RegFileForm::Regedit4 && marked == Marked::Not) {
        // The byte E9, for instance, becomes C3 A9. The header view points into the text replaced
        // here, so it must not be used from this point on; the line number remains right, as
        // newlines stay as they are.
        decoded.text = encoding::cp1252ToUtf8(bytesOf(decoded.text));
    } else if (marked != Marked::Utf16) {
        // A UTF-8 byte-order mark before REGEDIT4 says how its text is written.
        if (const auto bad = encoding::firstInvalidUtf8(decoded.text); bad != std::string::npos)
            throw ParseError(lineAt(decoded.text, bad),
                             marked == Marked::Utf8
                                 ? "not UTF-8 text, which its byte-order mark says it is"
                                 : "not UTF-8 text, which a \"" + std::string(kHeader5) +
                                       "\" file without a byte-order mark is");
    }
    return decoded;
}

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
        // The CR must go before the search for a final backslash, which skips only spaces and
        // tabs; otherwise no line of a CRLF file would continue.
        if (!physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        if (continuing) {
            // Drops the indent of a continuation line. There is an entry to append to, because
            // continuing is set only after one was pushed.
            physical = trim(physical);
            lines.back().text.append(physical);
        } else {
            lines.push_back({number, std::string(physical)});
        }
        std::string& joined = lines.back().text;
        const auto last = joined.find_last_not_of(" \t");
        // Key lines and comments do not continue, so a comment ending in a backslash does not
        // swallow the line after it. The test looks at the start of the joined line, which has a
        // first character because a backslash was found in it.
        continuing = last != std::string::npos && joined[last] == '\\' &&
                     trim(joined).front() != '[' && trim(joined).front() != ';';
        if (continuing)
            joined.erase(last);
    }
    return lines;
}

// Reads a quoted string from the front of `rest`, with the escapes regedit
// writes: \\, \", \n and \r. Any other backslash stays as it is, as a
// hand-written "C:\temp" means.
std::string quoted(std::string_view& rest, int line) {
    if (rest.empty() || rest.front() != '"')
        throw ParseError(line, "expected a quoted string");
    // On success, rest is moved past the closing quote, so the caller goes on with what follows
    // the string; a quote behind a backslash does not end it.
    std::string out;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            rest.remove_prefix(i + 1);
            return out;
        }
        // At the end of the text the NUL stands for "no next character" and matches none of the
        // escapes, so a last backslash is kept as text.
        const char next = i + 1 < rest.size() ? rest[i + 1] : '\0';
        // The text C:\\new gives C:\new, and C:\temp stays as it is, but C:\new with a single
        // backslash gives C:, a line break and ew. quotedText() doubles each backslash, so its
        // output reads back unchanged.
        if (c == '\\' && (next == '\\' || next == '"' || next == 'n' || next == 'r')) {
            ++i;
            out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
            continue;
        }
        out.push_back(c);
    }
    throw ParseError(line, "unterminated string");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // -1 marks a character that is not a hex digit; hexBytes() tests for it before using the
    // value.
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::vector<BYTE> hexBytes(std::string_view list, int line) {
    std::vector<BYTE> bytes;
    list = trim(list);
    // An empty list is valid and stands for data of no bytes.
    if (list.empty())
        return bytes;
    for (;;) {
        // Without a further comma, find() gives npos and substr() takes the rest as the last item.
        // "0a, ff" gives 10 and 255; "01," is refused, since an empty item follows the comma.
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
    // Callers allow eight digits, which fill a DWORD exactly, so the conversion cannot overflow.
    if (text.empty() || text.size() > maxDigits)
        throw ParseError(line, std::string("bad ") + what);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is not a hex digit, so the end must be checked
    // as well: "1f" is 31, while "1g" would otherwise pass as 1.
    if (ec != std::errc() || end != text.data() + text.size())
        throw ParseError(line, std::string("bad ") + what);
    return value;
}

// Whether a type's data is text, which each form holds in its own encoding.
bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// hex(1), hex(2) or hex(7) data as the file holds it, in the registry's UTF-8.
std::vector<BYTE> storedString(RegFileForm form, DWORD type, const std::vector<BYTE>& bytes,
                               int line) {
    std::string text;
    if (form == RegFileForm::Regedit4) {
        // This branch reports no faults, unlike the UTF-16 one below. There the bytes 61 00 00 00
        // become 61 00, the letter a and its terminator.
        text = encoding::cp1252ToUtf8(bytes);
    } else {
        encoding::Utf16Fault fault;
        if (!encoding::utf16leToUtf8(bytes, text, fault)) {
            // Shows the type as the file writes it, such as hex(7).
            char name[16];
            std::snprintf(name, sizeof name, "hex(%x)", type);
            throw ParseError(line, std::string(name) + " data of a \"" + std::string(kHeader5) +
                                       "\" file is UTF-16LE, and this has " + fault.what +
                                       " (at byte " + std::to_string(fault.offset) + ")");
        }
    }
    return {text.begin(), text.end()};
}

Operation valueLine(std::string_view rest, const KeyName& key, RegFileForm form, int line) {
    // The caller passes a trimmed line that starts with a quote or "@", so rest is not empty. For
    // "@" the name stays empty, which means the key's default value. The line number goes along so
    // that a failure while applying can still point into the file.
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
    // Only a bare dash deletes the value; a dash in quotes is a string of one character.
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
        // A quoted string is written without its terminator, and the stored data includes it: "ab"
        // becomes three bytes.
        op.data.push_back(0);
    } else if (rest.starts_with("dword:")) {
        const DWORD value = hexNumber(trim(rest.substr(6)), 8, line, "dword value");
        op.type = REG_DWORD;
        // Lowest byte first: dword:00000102 is stored as 02 01 00 00.
        op.data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                   static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    } else if (rest.starts_with("hex:")) {
        op.type = REG_BINARY;
        op.data = hexBytes(rest.substr(4), line);
    } else if (rest.starts_with("hex(")) {
        const auto close = rest.find("):");
        if (close == std::string_view::npos)
            throw ParseError(line, "expected \"hex(type):\"");
        // The type is in hex as well: hex(b) is type 11, REG_QWORD. Type numbers without a name
        // are accepted too.
        op.type = hexNumber(rest.substr(4, close - 4), 8, line, "value type");
        op.data = hexBytes(rest.substr(close + 2), line);
        // Only the string types are converted; the bytes of other types are stored as listed,
        // whatever their count.
        if (isStringType(op.type))
            op.data = storedString(form, op.type, op.data, line);
    } else {
        throw ParseError(line, "unknown value data \"" + std::string(rest.substr(0, 20)) + "\"");
    }
    // Measured after the conversion, because the limit applies to the stored bytes and UTF-8 text
    // differs in size from its UTF-16 or Windows-1252 form.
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
        // The length of the next name: in "a\\b" with two backslashes the second round finds
        // length 0 and passes over it.
        const auto end = std::min(path.find('\\'), path.size());
        if (end > REG_MAX_KEY_NAME)
            throw ParseError(line, "key name \"" + std::string(path.substr(0, 20)) +
                                       "...\" longer than " + std::to_string(REG_MAX_KEY_NAME) +
                                       " characters");
        path.remove_prefix(std::min(end + 1, path.size()));
    }
}

std::vector<Operation> parse(std::string_view file) {
    const DecodedFile decoded = decodeFile(file);
    std::vector<Operation> ops;
    // The key that value lines belong to. It is empty before the first key line and after a
    // deletion, so a value there is an error.
    std::optional<KeyName> current;
    for (const LogicalLine& logical : logicalLines(decoded.text)) {
        const std::string_view line = trim(logical.text);
        // Skips the header itself and the lines ahead of it, which firstSignificantLine() found to
        // be blanks and comments.
        if (logical.number <= decoded.headerLine || line.empty() || line.front() == ';')
            continue;
        if (headerForm(line))
            throw ParseError(logical.number, "a second header line: the file joins two files "
                                             "or mixes the two forms");
        if (line.front() == '[') {
            if (line.back() != ']')
                throw ParseError(logical.number, "expected \"]\" at the end of the key name");
            // The line has at least two characters here, since one alone cannot be both "[" and
            // "]"; the subtraction cannot wrap.
            std::string_view name = line.substr(1, line.size() - 2);
            // A dash right after the bracket deletes the key, as in [-HKLM\Software\Tool].
            const bool remove = !name.empty() && name.front() == '-';
            if (remove)
                name.remove_prefix(1);
            KeyName key;
            if (!parseKeyName(name, key))
                throw ParseError(logical.number, "bad key name \"" + std::string(name) + "\"");
            // The check comes after parseKeyName() has stripped outer backslashes, so [-HKLM\] is
            // refused like [-HKLM], and no DeleteKey operation is made with an empty path.
            if (remove && key.path.empty())
                throw ParseError(logical.number, "a root key cannot be deleted");
            checkKeyPath(key.path, logical.number);
            // A key line is an operation in its own right, so a key listed without values is still
            // created.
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
            // The value gets its own copy of the key name, so each operation can be applied
            // without looking at the ones before it.
            ops.push_back(valueLine(line, *current, decoded.form, logical.number));
            continue;
        }
        throw ParseError(logical.number,
                         "unexpected text \"" + std::string(line.substr(0, 20)) + "\"");
    }
    return ops;
}

// --- Applying ---------------------------------------------------------------------------

LONG apply(const Operation& op) {
    // Applies one operation and returns its status. Deleting a key or value that is not there
    // counts as success, so importing the same deletions twice does not fail.
    switch (op.kind) {
    case Operation::Kind::CreateKey: {
        LONG status = ERROR_SUCCESS;
        // The returned RegKey is dropped, which closes it at once; only the status matters.
        RegKey::create(op.key.root, op.key.path, &status);
        return status;
    }
    case Operation::Kind::DeleteKey: {
        const LONG status = RegDeleteTreeA(op.key.root, op.key.path.c_str());
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    case Operation::Kind::SetValue:
    case Operation::Kind::DeleteValue: {
        LONG status = ERROR_SUCCESS;
        // Opens the key without making it, because parse() puts a CreateKey ahead of the values of
        // a key. Only the right to set values is asked for, so a caller granted no more than that
        // is not refused here. If the key cannot be opened, even a deletion fails.
        const RegKey key = RegKey::open(op.key.root, op.key.path, KEY_SET_VALUE, &status);
        if (!key)
            return status;
        if (op.kind == Operation::Kind::SetValue)
            return key.setValue(op.name, op.type, op.data);
        status = RegDeleteValueA(key.get(), op.name.c_str());
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

// --- Writing ----------------------------------------------------------------------------

// A name or string in quotes, escaped as regedit escapes it.
std::string quotedText(std::string_view text) {
    // The counterpart of quoted(): the text C:\a"b is written as "C:\\a\"b" and reads back the
    // same.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out + "\"";
}

// A line of the format ends at CR or LF, whatever quotes it is in.
bool holdsLineBreak(std::string_view name) {
    return name.find_first_of("\r\n") != std::string_view::npos;
}

// A name as a message shows it, line breaks spelled out.
std::string shown(std::string_view name) {
    // For messages only: backslashes stay single here, unlike in quotedText(), so paths read
    // naturally.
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

std::string_view textOf(const std::vector<BYTE>& data) {
    // The view covers all the bytes, a terminator included, and lasts only as long as the data
    // does.
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Builds a file's text in UTF-8; the form's encoding is applied to the whole
// at the end. What the form cannot hold is noted per name and value.
class FileWriter {
public:
    FileWriter(RegFileForm form, std::string_view lineEnd) : m_form(form), m_lineEnd(lineEnd) {
        m_text = std::string(form == RegFileForm::Version5 ? kHeader5 : kHeader4);
        m_text += m_lineEnd;
    }

    void key(const std::string& name) {
        // The line end written first leaves a blank line before each key. Backslashes in the name
        // are not escaped, because a key line has no escapes.
        m_text += m_lineEnd;
        m_text += "[" + text(name, [&] { return "the key " + shown(name); }) + "]";
        m_text += m_lineEnd;
    }

    void value(const std::string& keyName, const std::string& name, DWORD type,
               const std::vector<BYTE>& data) {
        // Said only in a warning, so made only for one.
        const auto what = [&] {
            return (name.empty() ? std::string("the default value") : "the value " + shown(name)) +
                   " of " + shown(keyName);
        };
        // An empty name is the default value, written as an unquoted "@".
        std::string line = name.empty() ? "@=" : quotedText(text(name, what)) + "=";
        // The readable notations are tried first and used only where they give the same bytes
        // back; the rest goes out as hex. A REG_SZ stored without its terminator therefore becomes
        // hex(1).
        if (writableAsString(type, data)) {
            // The terminator is left out, as valueLine() adds it again on reading.
            m_text += line + quotedText(text(textOf(data).substr(0, data.size() - 1), what));
            m_text += m_lineEnd;
            return;
        }
        // The longest text put here is fourteen characters, as in "hex(ffffffff):", plus the NUL.
        char buffer[24];
        // The bytes 01 00 00 00 give dword:00000001. A REG_DWORD of another size falls through to
        // hex(4), which keeps its odd length.
        if (type == REG_DWORD && data.size() == 4) {
            std::snprintf(buffer, sizeof buffer, "dword:%08x", *dwordFromBytes(data));
            m_text += line + buffer;
            m_text += m_lineEnd;
            return;
        }
        if (type == REG_BINARY) {
            line += "hex:";
        } else {
            std::snprintf(buffer, sizeof buffer, "hex(%x):", type);
            line += buffer;
        }
        // String data must be in the form's encoding, because storedString() decodes it that way
        // on import; other data is listed byte for byte.
        hexList(line, isStringType(type) ? fileString(data, what) : data);
    }

    // The whole file, ending with a blank line as regedit's do.
    std::string finish() const {
        bool lossy = false; // noted already, name by name
        const std::string text = m_text + std::string(m_lineEnd);
        if (m_form == RegFileForm::Regedit4) {
            const std::vector<std::uint8_t> bytes = encoding::utf8ToCp1252(text, lossy);
            return {bytes.begin(), bytes.end()};
        }
        const std::vector<std::uint8_t> units = encoding::utf8ToUtf16le(text, lossy);
        // decodeFile() needs this byte-order mark to recognise the text as UTF-16.
        return "\xFF\xFE" + std::string(units.begin(), units.end());
    }

    std::vector<std::string> warnings() const { return m_warnings; }

private:
    // A REG_SZ that a quoted string gives back exactly: valid UTF-8 with one
    // terminator at the end and no other NUL.
    static bool writableAsString(DWORD type, const std::vector<BYTE>& data) {
        // Empty data has no terminator to leave out; as a quoted string it would come back with
        // one byte, so it goes out as an empty hex list.
        if (type != REG_SZ || data.empty() || data.back() != 0)
            return false;
        const std::string_view text = textOf(data).substr(0, data.size() - 1);
        return text.find('\0') == std::string_view::npos &&
               encoding::firstInvalidUtf8(text) == std::string_view::npos;
    }

    // Text as the file will hold it, noting what it cannot hold; `what`
    // names it for the warning.
    template <typename What> std::string text(std::string_view utf8, const What& what) {
        // The test spares plain ASCII the UTF-8 checks. In the calls that get past it, what() is
        // still run only if there is a warning to word.
        if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
            return std::string(utf8); // ASCII: every form holds it as it is
        bool replaced = false;
        // Each text gives at most one warning: when invalid bytes were replaced, the check against
        // Windows-1252 is passed over.
        std::string valid = encoding::validUtf8(utf8, replaced);
        if (replaced)
            m_warnings.push_back(what() + " holds bytes that are not UTF-8: written as " +
                                 (m_form == RegFileForm::Regedit4 ? "\"?\"" : "U+FFFD"));
        else if (m_form == RegFileForm::Regedit4 && !encoding::fitsCp1252(valid))
            m_warnings.push_back(what() +
                                 " holds characters outside Windows-1252: written as \"?\"");
        // Still UTF-8, and characters outside Windows-1252 are still in it; they are replaced when
        // the text is encoded, in fileString() or finish().
        return valid;
    }

    // String data in the form's own encoding: UTF-16LE or Windows-1252.
    template <typename What>
    std::vector<BYTE> fileString(const std::vector<BYTE>& data, const What& what) {
        // The terminators are converted with the text: in the Version 5 form an "a" with its NUL
        // becomes 61 00 00 00. The lossy flag is not looked at, because text() has already noted
        // any loss.
        const std::string valid = text(textOf(data), what);
        bool lossy = false;
        return m_form == RegFileForm::Regedit4 ? encoding::utf8ToCp1252(valid, lossy)
                                               : encoding::utf8ToUtf16le(valid, lossy);
    }

    // Long data wraps as regedit wraps it: after the comma that takes a line
    // past 76 characters, a backslash, then two spaces on the next.
    void hexList(std::string line, const std::vector<BYTE>& data) {
        constexpr std::string_view kDigits = "0123456789abcdef";
        // Counts characters, not bytes, since the value name at the start of the line may hold
        // characters that take several bytes in UTF-8.
        std::size_t length = encoding::characterCount(line);
        for (std::size_t i = 0; i < data.size(); ++i) {
            line += kDigits[data[i] >> 4];
            line += kDigits[data[i] & 0xF];
            length += 2;
            // The last byte gets neither a comma nor a wrap, so the list does not end in an empty
            // item, which hexBytes() would refuse.
            if (i + 1 < data.size()) {
                line += ',';
                // A line starting "a"=hex: has 8 characters and gains 3 per byte, so it reaches 77
                // and wraps after 23 bytes. Each continuation starts at 2 and wraps after 25.
                if (++length > 76) {
                    m_text += line + "\\";
                    m_text += m_lineEnd;
                    line = "  ";
                    length = 2;
                }
            }
        }
        m_text += line;
        m_text += m_lineEnd;
    }

    RegFileForm m_form;
    // Only a view: the characters must outlive the writer. Both export functions pass literals.
    std::string_view m_lineEnd;
    // UTF-8 in either form until finish() encodes it.
    std::string m_text;
    std::vector<std::string> m_warnings;
};

RegFileResult writeFile(const KeyName& name, RegFileForm form, std::string_view lineEnd,
                        std::string& file) {
    // Cleared at the start and filled only after a complete walk, so a failed export leaves no
    // partial text behind.
    file.clear();
    LONG status = ERROR_SUCCESS;
    const RegKey key = RegKey::openForReading(name.root, name.path, &status);
    if (!key)
        return {status, 0, "cannot open " + name.rootName + "\\" + name.path, {}};
    FileWriter writer(form, lineEnd);
    const std::string full = name.path.empty() ? name.rootName : name.rootName + "\\" + name.path;
    // Set by a visitor just before it stops the walk with ERROR_BADKEY. If it is still empty after
    // a failure, the error came from the registry itself and gets the general message below.
    std::string refusal;
    // The path is relative to the exported key and empty for that key. The status of the inner
    // walk over the values is returned by the outer visitor, so a refused value ends both walks.
    status = forEachKeyBelow(key.get(), [&](HKEY at, const std::string& path) {
        const std::string keyName = path.empty() ? full : full + "\\" + path;
        if (holdsLineBreak(keyName)) {
            refusal = "cannot export the key " + shown(keyName) +
                      ": its name holds a line break, which a .reg file cannot carry";
            return ERROR_BADKEY;
        }
        writer.key(keyName);
        return forEachValue(at, [&](const std::string& valueName, DWORD type,
                                    const std::vector<BYTE>& data) {
            if (holdsLineBreak(valueName)) {
                refusal = "cannot export the value " + shown(valueName) + " of " + shown(keyName) +
                          ": its name holds a line break, which a .reg file cannot carry";
                return ERROR_BADKEY;
            }
            writer.value(keyName, valueName, type, data);
            return ERROR_SUCCESS;
        });
    });
    if (status != ERROR_SUCCESS) {
        if (refusal.empty())
            refusal = "cannot read " + full + " (error " + std::to_string(status) + ")";
        return {status, 0, refusal, {}};
    }
    file = writer.finish();
    return {ERROR_SUCCESS, 0, {}, writer.warnings()};
}

} // namespace

std::string valueTypeName(DWORD type) {
    for (const TypeName& known : typeNames())
        if (known.type == type)
            return std::string(known.name);
    char buffer[32];
    // An unknown type shows its number in hex, so 0x20 gives REG_UNKNOWN(0x20). The longest such
    // text has 23 characters and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "REG_UNKNOWN(0x%x)", type);
    return buffer;
}

std::optional<DWORD> valueTypeNamed(std::string_view name) {
    for (const TypeName& known : typeNames())
        if (equalsNoCase(name, known.name))
            return known.type;
    // Further names for the same two types; valueTypeName() gives back the shorter ones.
    if (equalsNoCase(name, "REG_DWORD_LITTLE_ENDIAN"))
        return REG_DWORD;
    if (equalsNoCase(name, "REG_QWORD_LITTLE_ENDIAN"))
        return REG_QWORD;
    return std::nullopt;
}

bool parseKeyName(std::string_view text, KeyName& key) {
    const auto slash = std::min(text.find('\\'), text.size());
    const std::string_view rootPart = text.substr(0, slash);
    for (const RootName& root : roots()) {
        if (equalsNoCase(rootPart, root.longName) || equalsNoCase(rootPart, root.shortName)) {
            key.root = root.key;
            key.rootName = root.longName;
            std::string_view path = text.substr(slash);
            // Only backslashes at the two ends are stripped; doubled ones inside the path stay.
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
        // The list is assigned only when the whole text has parsed; on an error the caller gets an
        // empty list, not the operations before the faulty line.
        operations = parse(text);
    } catch (const ParseError& error) {
        operations.clear();
        return {ERROR_BAD_FORMAT, error.line, error.message, {}};
    }
    return {};
}

RegFileResult importRegText(std::string_view text) {
    std::vector<Operation> ops;
    // Nothing is opened or locked until the whole file has parsed, so a syntax error leaves the
    // registry untouched.
    if (RegFileResult parsed = parseRegText(text, ops); !parsed)
        return parsed;
    // One transaction per hive touched (HKEY_CLASSES_ROOT is in the machine
    // hive), always taken machine hive first, so that two importers never wait
    // for each other's second hive.
    bool machine = false;
    bool user = false;
    // Picks one of the two flags and sets it: any root other than HKEY_CURRENT_USER counts as the
    // machine hive. A file with a header and no operations sets neither, opens no transaction and
    // succeeds.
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
    // All transactions are begun before the first operation is applied, so a hive that cannot be
    // written stops the import before any change. The vector holds pointers, so its growth does
    // not move a transaction.
    for (HKEY hive : hives) {
        transactions.push_back(std::make_unique<RegTransaction>(hive, lock));
        if (LONG status = transactions.back()->status(); status != ERROR_SUCCESS)
            return {status, 0, "cannot write the registry: " + lastHiveError(), {}};
    }
    // File order matters: a key deleted and then listed again ends up holding only what follows
    // the second line.
    for (const Operation& op : ops) {
        if (LONG status = apply(op); status != ERROR_SUCCESS)
            return {status,
                    op.line,
                    "cannot write " + op.key.rootName + "\\" + op.key.path + " (error " +
                        std::to_string(status) + ")",
                    {}};
    }
    // Commits come only after each operation has succeeded, in the order the hives were taken.
    // There is no commit across both: if the second fails the first is already in, which the
    // message then says.
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (LONG status = transactions[i]->commit(); status != ERROR_SUCCESS)
            return {status,
                    0,
                    "cannot commit to the registry: " + lastHiveError() +
                        (i > 0 ? " (the machine hive's part is in already)" : ""),
                    {}};
    }
    return {};
}

RegFileResult exportRegFile(const KeyName& key, RegFileForm form, std::string& file) {
    // CRLF line ends, in the form the caller chose.
    return writeFile(key, form, "\r\n", file);
}

RegFileResult exportRegText(const KeyName& key, std::string& text) {
    // Always the REGEDIT4 form, with bare LF line ends; the result is Windows-1252, not UTF-8.
    return writeFile(key, RegFileForm::Regedit4, "\n", text);
}

} // namespace orv::reg
