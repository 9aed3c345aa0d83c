// Registry key paths as text ("HKLM\Software\OrvWake") and the .reg file
// format in both its forms, so that settings and test scenarios can be plain
// .reg files and files that Windows' and Wine's regedit write can be read:
//   "Windows Registry Editor Version 5.00": UTF-16LE with a byte-order mark
//     (or UTF-8, with or without one); hex(1), hex(2) and hex(7) data in
//     UTF-16LE, as Windows stores strings;
//   "REGEDIT4": 8-bit text in the ANSI code page, which is always taken to be
//     Windows-1252 here, hex(1), hex(2) and hex(7) data included.
// Either with CRLF or LF line ends. The registry keeps text in UTF-8: reading
// converts strings from the file's form, writing converts them to it.
#pragma once

#include "platform/win32/reg_walk.h"
#include "platform/win32/registry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::reg {

// A full key name split into its predefined root and the path below it.
struct KeyName {
    HKEY root = nullptr;
    std::string rootName; // the long form, e.g. "HKEY_LOCAL_MACHINE"
    std::string path;     // without leading or trailing backslashes
};

// Accepts HKEY_LOCAL_MACHINE, HKLM, HKEY_CURRENT_USER, HKCU, HKEY_CLASSES_ROOT
// and HKCR, in any case. False for any other root.
bool parseKeyName(std::string_view text, KeyName& key);

// The name of a value type ("REG_DWORD_BIG_ENDIAN"), for every type: one
// without a name of its own is "REG_UNKNOWN(0x1234)".
std::string valueTypeName(DWORD type);
// The type a name stands for (any case; REG_DWORD_LITTLE_ENDIAN and
// REG_QWORD_LITTLE_ENDIAN too), or nothing for a name no type has.
std::optional<DWORD> valueTypeNamed(std::string_view name);

struct RegFileResult {
    LONG status = ERROR_SUCCESS; // ERROR_SUCCESS, ERROR_BAD_FORMAT or a registry status
    int line = 0;                // the offending line: malformed, or its change refused
    std::string message;
    // An export that had to change text (a character outside the code page
    // of a REGEDIT4 file, bytes of a string value that are not UTF-8) says so
    // here, one line per name or value.
    std::vector<std::string> warnings;
    explicit operator bool() const { return status == ERROR_SUCCESS; }
};

// One change that a .reg file asks for, with the line that asks for it.
struct RegOperation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    KeyName key;
    std::string name; // of the value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    int line = 0;
};

// Reads a .reg file's bytes, of either form, into the changes it asks for,
// touching nothing: [key] creates a key ([HKEY_LOCAL_MACHINE] alone names the
// hive's root, which takes values), [-key] deletes it with all below,
// "name"=- deletes a value. Quoted names and strings take the escapes regedit
// writes: \\, \", \n (line feed) and \r (carriage return); a backslash before
// anything else stays a backslash. The form is told by the byte-order mark and
// the header line; a file that mixes forms (UTF-16 with a REGEDIT4 header, a
// second header) or is not what its form says (a lone surrogate, a cut
// byte-order mark, UTF-16 data of an odd length) is refused at its line. Every
// name is checked against the registry's limits here (and refused if it holds
// a NUL, which would make it name another key or value), so that only the hive
// itself can still refuse the changes.
RegFileResult parseRegText(std::string_view file, std::vector<RegOperation>& operations);

// Applies a .reg file: all of it is read first (parseRegText), so a malformed
// file changes nothing, then applied in one transaction per hive. A file that
// touches both hives takes both before it changes anything, both locked against
// readers too, and commits them one after the other only when every change is
// in: a failure up to then leaves both as they were. The two hive files cannot
// commit as one, so a crash between the two commits leaves the machine hive
// changed and the user's hive not.
RegFileResult importRegText(std::string_view file);

enum class RegFileForm {
    Version5, // "Windows Registry Editor Version 5.00", written in UTF-16LE with a byte-order mark
    Regedit4, // "REGEDIT4", written in Windows-1252
};

// Writes the key, its values and everything below it as a .reg file of the
// form, with CRLF line ends, laid out as regedit lays it out. Data that a
// quoted string would not give back byte for byte (a REG_SZ without its
// terminator, say) is written as hex(1), so an import restores it exactly.
// Names and strings go escaped as regedit escapes them. A key or value name
// holding a line break (CR or LF), which a key line cannot carry, fails the
// export with ERROR_BADKEY and the name in the message rather than come back
// as another key. Text a REGEDIT4 file cannot hold (a character outside
// Windows-1252) is written as "?", as regedit writes it, and each name or
// value it happens to is listed in the result's warnings; so are string bytes
// that are not UTF-8, written as U+FFFD (or "?").
RegFileResult exportRegFile(const KeyName& key, RegFileForm form, std::string& file);

// The same as REGEDIT4 text with LF line ends, for programs and tests to read.
RegFileResult exportRegText(const KeyName& key, std::string& text);

} // namespace orv::reg
