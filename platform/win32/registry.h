// The registry: typed, length-delimited values under case-insensitive keys,
// with Win32 status codes. HKEY_LOCAL_MACHINE lives in an SQLite file under the
// machine root, HKEY_CURRENT_USER in one under the user's state directory.
// Several processes and threads may read and write the same hive at once; each
// call is atomic, and a RegTransaction groups several calls into one.
#pragma once

#include "platform/win32/win_types.h"

#include <cstdint>
#include <optional>
#include <string>

struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_RESOURCE_LIST = 8;
constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_NOTIFY = 0x0010;
constexpr DWORD KEY_CREATE_LINK = 0x0020;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr DWORD KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr DWORD KEY_ALL_ACCESS = 0x000F003F;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Limits, as Windows has them: a key name component, a value name, value data.
constexpr DWORD REG_MAX_KEY_NAME = 255;
constexpr DWORD REG_MAX_VALUE_NAME = 16383;
constexpr DWORD REG_MAX_VALUE_DATA = 1024 * 1024;

// Opens with the most access the hive file allows the caller.
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD desired, HKEY* result);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     DWORD desired, void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

// With data null and size given, stores the size needed; with a buffer too
// small, fails with ERROR_MORE_DATA and stores the size needed.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED otherwise, as on Windows NT).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key and everything below it; with subKey null or empty, only what is below.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);

// Subkeys are enumerated in alphabetical order (ignoring case), values in the
// order they were first written. Sizes are in characters, without the terminator.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameChars, DWORD* reserved,
                   LPSTR keyClass, DWORD* classChars, void* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameChars, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* size);
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classChars, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values,
                      DWORD* maxValueNameChars, DWORD* maxValueBytes,
                      DWORD* securityDescriptorBytes, void* lastWriteTime);

namespace orv::reg {

// How much of the hive a transaction locks against other processes: Write lets
// them go on reading the state before it; Exclusive keeps readers out from the
// start, so that no reader can hold up its commit() (what a change that spans
// two hives needs, to commit both once both are ready).
enum class TransactionLock { Write, Exclusive };

// Groups the calls a thread makes on one hive into a single writer transaction:
// all of them take effect at commit(), none if the object dies uncommitted.
// Other threads of the process wait while it is open; other processes keep
// reading the state before it unless the lock is Exclusive. Transactions nest;
// the outermost one commits, and its lock is the one that holds.
class RegTransaction {
public:
    explicit RegTransaction(HKEY hiveOrKey, TransactionLock lock = TransactionLock::Write);
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;

    // ERROR_SUCCESS once begun; calls inside fail with this status otherwise.
    LONG status() const { return m_status; }
    LONG commit();

private:
    struct Hive* m_hive = nullptr;
    LONG m_status = ERROR_SUCCESS;
    bool m_done = false;
};

// Wipes and forgets what the process's read cache holds of a value, for a
// value that is a secret (a private key's pass phrase): call it once the value
// has been read. The next read goes to the hive file again. What enumerations
// of the key kept (values with their data) goes too.
void forgetCachedValue(HKEY key, LPCSTR valueName);

// Why the last call on this thread failed with ERROR_BADDB, ERROR_CANTOPEN,
// ERROR_CANTREAD or ERROR_CANTWRITE (for example a corrupt hive file), or with
// ERROR_ACCESS_DENIED for a hive that is read-only or lies in a directory that
// is refused (see stateDirectoryProblem in machine_root.h), in words.
std::string lastHiveError();

// Opens a predefined hive unless the process has it open already: "" when it
// can be used (read, at least), otherwise why not, in words, with the hive's
// last error (for example "access is denied: refusing the machine root ...").
// A program checks it first, so that an unusable root is said as such rather
// than read as an empty registry.
std::string hiveProblem(HKEY hive);

// The file that holds a predefined hive under the current roots.
std::string hiveFilePath(HKEY hive);

// A number that moves whenever any process commits a change to the hive, so
// that a reader can keep what it derived from the hive until the number moves.
// Nothing while the hive cannot be read. Uncommitted changes of the calling
// thread's own transaction do not move it.
std::optional<std::uint32_t> hiveChangeCounter(HKEY hive);

} // namespace orv::reg
