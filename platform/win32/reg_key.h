// A registry key that closes itself, with typed reads that tell a missing or
// mistyped value from a present one, and the decoding of value bytes that
// every reader of the registry shares.
#pragma once

#include "platform/win32/registry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A REG_DWORD's four little-endian bytes; nothing for any other size.
std::optional<DWORD> dwordFromBytes(std::span<const BYTE> data);
// The text of a string value: up to its first NUL, or all of it when it was
// stored without one.
std::string textFromBytes(std::span<const BYTE> data);

class RegKey {
public:
    RegKey() = default;
    explicit RegKey(HKEY key) : m_key(key) {}
    ~RegKey() { reset(); }
    RegKey(RegKey&& other) noexcept : m_key(other.release()) {}
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // With the most rights the hive file allows the caller.
    static RegKey open(HKEY parent, std::string_view path, LONG* status = nullptr);
    // With just the rights a use needs (KEY_READ, KEY_SET_VALUE, ...): asking
    // for a right the hive file does not allow fails as access denied.
    static RegKey open(HKEY parent, std::string_view path, DWORD access, LONG* status = nullptr);
    // For reading alone, so that a user who may only read still reads.
    static RegKey openForReading(HKEY parent, std::string_view path, LONG* status = nullptr) {
        return open(parent, path, KEY_READ, status);
    }
    // Opened, or made when missing, with the most rights the hive file allows
    // or with just those asked for.
    static RegKey create(HKEY parent, std::string_view path, LONG* status = nullptr);
    static RegKey create(HKEY parent, std::string_view path, DWORD access, LONG* status = nullptr);

    explicit operator bool() const { return m_key != nullptr; }
    HKEY get() const { return m_key; }
    HKEY release();
    void reset();

    // A value's type and bytes; nothing when it is missing or unreadable.
    struct Value {
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    std::optional<Value> value(std::string_view name) const;
    std::optional<DWORD> dword(std::string_view name) const;
    std::optional<std::uint64_t> qword(std::string_view name) const;
    // REG_SZ or REG_EXPAND_SZ, up to its first NUL.
    std::optional<std::string> string(std::string_view name) const;
    std::optional<std::vector<BYTE>> binary(std::string_view name) const;
    // Whether this caller is refused a read of the value (access denied), as
    // a user outside the members' group is refused the adapter's settings:
    // such a value is unknown to the caller, not missing.
    bool readRefused(std::string_view name) const;

    LONG setDword(std::string_view name, DWORD value) const;
    LONG setQword(std::string_view name, std::uint64_t value) const;
    LONG setString(std::string_view name, std::string_view value, DWORD type = REG_SZ) const;
    // REG_MULTI_SZ: each item with its NUL, and one more at the end.
    LONG setMultiString(std::string_view name, const std::vector<std::string>& items) const;
    LONG setBinary(std::string_view name, const std::vector<BYTE>& value) const;
    // Any type, the bytes as given (a string without its terminator, say).
    LONG setValue(std::string_view name, DWORD type, std::span<const BYTE> data) const;

    // Subkey names in the registry's enumeration order.
    std::vector<std::string> subkeys() const;

private:
    HKEY m_key = nullptr;
};

} // namespace orv
