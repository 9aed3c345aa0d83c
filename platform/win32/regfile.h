// Registry key paths as text ("HKLM\Software\OrvWake") and the REGEDIT4 text
// format, so that settings and test scenarios can be plain .reg files.
#pragma once

#include "platform/win32/registry.h"

#include <functional>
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

// Visits the values of a key in their order, with their data as stored, and
// then its subkeys in theirs; a visitor's failure ends the walk with it.
using ValueVisitor =
    std::function<LONG(const std::string& name, DWORD type, const std::vector<BYTE>& data)>;
using SubkeyVisitor = std::function<LONG(const std::string& name)>;
LONG forEachValue(HKEY key, const ValueVisitor& visit);
LONG forEachSubkey(HKEY key, const SubkeyVisitor& visit);

// Visits a key and every key below it, depth first, each before its subkeys
// and subkeys in their order, with its path below the starting key ("" for
// that key itself). It keeps its place in a list rather than on the stack, so
// any depth is walked; a visitor's failure ends the walk with it.
using KeyVisitor = std::function<LONG(HKEY key, const std::string& path)>;
LONG forEachKeyBelow(HKEY key, const KeyVisitor& visit);

struct RegFileResult {
    LONG status = ERROR_SUCCESS; // ERROR_SUCCESS, ERROR_BAD_FORMAT or a registry status
    int line = 0;                // the offending line: malformed, or its change refused
    std::string message;
    explicit operator bool() const { return status == ERROR_SUCCESS; }
};

// One change that a REGEDIT4 file asks for, with the line that asks for it.
struct RegOperation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    KeyName key;
    std::string name; // of the value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    int line = 0;
};

// Reads REGEDIT4 text into the changes it asks for, touching nothing: [key]
// creates a key ([HKEY_LOCAL_MACHINE] alone names the hive's root, which takes
// values), [-key] deletes it with all below, "name"=- deletes a value. Value
// names take \" and \\ escapes. Every name is checked against the registry's
// limits here (and refused if it holds a NUL, which would make it name another
// key or value), so that only the hive itself can still refuse the changes.
RegFileResult parseRegText(std::string_view text, std::vector<RegOperation>& operations);

// Applies REGEDIT4 text: all of it is read first (parseRegText), so a malformed
// file changes nothing, then applied in one transaction per hive. A file that
// touches both hives takes both before it changes anything, both locked against
// readers too, and commits them one after the other only when every change is
// in: a failure up to then leaves both as they were. The two hive files cannot
// commit as one, so a crash between the two commits leaves the machine hive
// changed and the user's hive not.
RegFileResult importRegText(std::string_view text);

// Writes the key, its values and everything below it as REGEDIT4 text. Data
// that a quoted string would not give back byte for byte (a REG_SZ without its
// terminator, say) is written as hex(1), so an import restores it exactly.
// Names go as REGEDIT4 has them (a value name's " and \ escaped); a key or
// value name holding a line break (CR or LF), which no line of the format can
// carry, fails the export with ERROR_BADKEY and the name in the message rather
// than come back as another key.
RegFileResult exportRegText(const KeyName& key, std::string& text);

} // namespace orv::reg
