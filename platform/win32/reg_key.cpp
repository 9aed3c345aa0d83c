/*
 * Holds a registry key in an object that owns it, and converts between stored value bytes and C++
 * types. The typed reads fetch type and bytes through value(), check the type, then decode; the
 * setters encode their argument and pass it to setRaw(), which returns the registry's status. The
 * handle is the only state: a failed open or create gives an empty RegKey, on which reads find
 * nothing and setters return ERROR_INVALID_HANDLE.
 */
#include "platform/win32/reg_key.h"

#include <algorithm>

namespace orv {

std::optional<DWORD> dwordFromBytes(std::span<const BYTE> data) {
    if (data.size() != 4)
        return std::nullopt;
    // The bytes 78 56 34 12 give 0x12345678. Each is widened to DWORD before its shift, so a top
    // byte of 0x80 or more does not land in the sign bit of an int.
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}

std::string textFromBytes(std::span<const BYTE> data) {
    const auto end = std::find(data.begin(), data.end(), BYTE{0});
    return std::string(data.begin(), end);
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    // Without this test, a move onto itself would close the key and leave the object empty.
    if (this != &other) {
        reset();
        m_key = other.release();
    }
    return *this;
}

namespace {

RegKey opened(LONG rc, HKEY key, LONG* status) {
    if (status)
        *status = rc;
    // The handle is taken over only on success, so the destructor does not close one that a failed
    // call left behind.
    return RegKey(rc == ERROR_SUCCESS ? key : nullptr);
}

} // namespace

RegKey RegKey::open(HKEY parent, std::string_view path, LONG* status) {
    return open(parent, path, MAXIMUM_ALLOWED, status);
}

RegKey RegKey::open(HKEY parent, std::string_view path, DWORD access, LONG* status) {
    HKEY key = nullptr;
    // A string_view need not end in a NUL, so the path is copied into a string that does.
    const LONG rc = RegOpenKeyExA(parent, std::string(path).c_str(), 0, access, &key);
    return opened(rc, key, status);
}

RegKey RegKey::create(HKEY parent, std::string_view path, LONG* status) {
    return create(parent, path, MAXIMUM_ALLOWED, status);
}

RegKey RegKey::create(HKEY parent, std::string_view path, DWORD access, LONG* status) {
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExA(parent, std::string(path).c_str(), 0, nullptr, 0, access,
                                    nullptr, &key, nullptr);
    return opened(rc, key, status);
}

// Gives up the key without closing it: closing is now up to the caller. Both move operations rest
// on this.
HKEY RegKey::release() {
    HKEY key = m_key;
    m_key = nullptr;
    return key;
}

void RegKey::reset() {
    if (m_key)
        RegCloseKey(m_key);
    m_key = nullptr;
}

std::optional<RegKey::Value> RegKey::value(std::string_view name) const {
    if (!m_key)
        return std::nullopt;
    const std::string valueName(name);
    // Most values are small: one read usually does.
    Value result;
    result.data.resize(64);
    // On ERROR_MORE_DATA, size holds the length needed: a value of 200 bytes fails with the first
    // 64, then fits at the second attempt. The third is for a value that grows between two calls;
    // the bound keeps a value that goes on changing from holding the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = static_cast<DWORD>(result.data.size());
        const LONG rc = RegQueryValueExA(m_key, valueName.c_str(), nullptr, &result.type,
                                         result.data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            result.data.resize(size);
            return result;
        }
        if (rc != ERROR_MORE_DATA)
            return std::nullopt;
        result.data.resize(size);
    }
    return std::nullopt;
}

std::optional<DWORD> RegKey::dword(std::string_view name) const {
    const auto found = value(name);
    if (!found || found->type != REG_DWORD)
        return std::nullopt;
    return dwordFromBytes(found->data);
}

std::optional<std::uint64_t> RegKey::qword(std::string_view name) const {
    const auto found = value(name);
    if (!found || found->type != REG_QWORD || found->data.size() != 8)
        return std::nullopt;
    // Starts with the highest byte, so 01 02 followed by six zeros gives 0x0201, which is 513.
    std::uint64_t result = 0;
    for (int i = 7; i >= 0; --i)
        result = result << 8 | found->data[static_cast<std::size_t>(i)];
    return result;
}

std::optional<std::string> RegKey::string(std::string_view name) const {
    const auto found = value(name);
    if (!found || (found->type != REG_SZ && found->type != REG_EXPAND_SZ))
        return std::nullopt;
    return textFromBytes(found->data);
}

std::optional<std::vector<BYTE>> RegKey::binary(std::string_view name) const {
    auto found = value(name);
    if (!found || found->type != REG_BINARY)
        return std::nullopt;
    return std::move(found->data);
}

bool RegKey::readRefused(std::string_view name) const {
    // With no buffer and no size passed, only the status of the query counts. An empty RegKey
    // answers false.
    return m_key && RegQueryValueExA(m_key, std::string(name).c_str(), nullptr, nullptr, nullptr,
                                     nullptr) == ERROR_ACCESS_DENIED;
}

namespace {

LONG setRaw(HKEY key, std::string_view name, DWORD type, std::span<const BYTE> data) {
    if (!key)
        return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key, std::string(name).c_str(), 0, type, data.data(),
                          static_cast<DWORD>(data.size()));
}

// Lowest byte first, as dwordFromBytes() and qword() read it back.
std::vector<BYTE> littleEndian(std::uint64_t value, int bytes) {
    std::vector<BYTE> data;
    for (int i = 0; i < bytes; ++i)
        data.push_back(static_cast<BYTE>(value >> (8 * i)));
    return data;
}

} // namespace

LONG RegKey::setDword(std::string_view name, DWORD value) const {
    return setRaw(m_key, name, REG_DWORD, littleEndian(value, 4));
}

LONG RegKey::setQword(std::string_view name, std::uint64_t value) const {
    return setRaw(m_key, name, REG_QWORD, littleEndian(value, 8));
}

LONG RegKey::setString(std::string_view name, std::string_view value, DWORD type) const {
    std::vector<BYTE> data(value.begin(), value.end());
    // The terminator is part of the stored size: "ab" takes three bytes.
    data.push_back(0);
    return setRaw(m_key, name, type, data);
}

LONG RegKey::setMultiString(std::string_view name, const std::vector<std::string>& items) const {
    // The items "a" and "bc" become a, NUL, b, c, NUL, NUL; an empty list is a single NUL.
    std::vector<BYTE> data;
    for (const std::string& item : items) {
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
    }
    data.push_back(0);
    return setRaw(m_key, name, REG_MULTI_SZ, data);
}

LONG RegKey::setBinary(std::string_view name, const std::vector<BYTE>& value) const {
    return setRaw(m_key, name, REG_BINARY, value);
}

LONG RegKey::setValue(std::string_view name, DWORD type, std::span<const BYTE> data) const {
    return setRaw(m_key, name, type, data);
}

std::vector<std::string> RegKey::subkeys() const {
    std::vector<std::string> names;
    if (!m_key)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME + 1];
        // Set anew for each subkey, because the call replaces the buffer's size with the length of
        // the name.
        DWORD chars = sizeof name;
        if (RegEnumKeyExA(m_key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

} // namespace orv
