// Registry key paths as text ("HKLM\Software\OrvWake") and the REGEDIT4 text
// format, so that settings and test scenarios can be plain .reg files.
#pragma once

#include "platform/registry.h"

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

struct RegFileResult {
    LONG status = ERROR_SUCCESS; // ERROR_SUCCESS, ERROR_BAD_FORMAT or a registry status
    int line = 0;                // the offending line of a malformed file
    std::string message;
    explicit operator bool() const { return status == ERROR_SUCCESS; }
};

// Applies REGEDIT4 text: [key] creates a key, [-key] deletes it with all below,
// "name"=- deletes a value. All of it is checked first and then applied in one
// transaction per hive, so a malformed file changes nothing.
RegFileResult importRegText(std::string_view text);

// Writes the key, its values and everything below it as REGEDIT4 text. Data
// that a quoted string would not give back byte for byte (a REG_SZ without its
// terminator, say) is written as hex(1), so an import restores it exactly.
RegFileResult exportRegText(const KeyName& key, std::string& text);

} // namespace orv::reg
