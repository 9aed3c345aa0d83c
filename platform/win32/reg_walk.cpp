#include "platform/win32/reg_walk.h"

#include "platform/win32/reg_key.h"

#include <cstring>

namespace orv::reg {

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
    // One entry per key on the way down: its handle (owned below the top),
    // the length of its path and the index of the subkey to visit next.
    struct Level {
        RegKey owned;
        HKEY key;
        std::size_t pathLength;
        DWORD nextSubkey;
    };
    std::string path;
    LONG status = visit(top, path);
    std::vector<Level> levels;
    if (status == ERROR_SUCCESS)
        levels.push_back({RegKey(), top, 0, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        char name[REG_MAX_KEY_NAME + 1];
        DWORD nameChars = sizeof name;
        status = RegEnumKeyExA(level.key, level.nextSubkey, name, &nameChars, nullptr, nullptr,
                               nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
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
        levels.push_back({RegKey(child), child, path.size(), 0});
        if (status = visit(child, path); status != ERROR_SUCCESS)
            break;
    }
    return status;
}

} // namespace orv::reg
