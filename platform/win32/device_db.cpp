#include "platform/win32/device_db.h"

#include "platform/win32/reg_key.h"

namespace orv::devdb {

void forEachInstance(
    const std::function<void(const std::string& path, const RegKey& instance)>& visit) {
    const RegKey root = RegKey::openForReading(HKEY_LOCAL_MACHINE, kEnumRoot);
    // Three levels: enumerator, device id, instance.
    for (const std::string& enumerator : root.subkeys()) {
        const RegKey enumeratorKey = RegKey::openForReading(root.get(), enumerator);
        for (const std::string& deviceId : enumeratorKey.subkeys()) {
            const RegKey deviceKey = RegKey::openForReading(enumeratorKey.get(), deviceId);
            for (const std::string& instance : deviceKey.subkeys()) {
                if (const RegKey instanceKey = RegKey::openForReading(deviceKey.get(), instance))
                    visit(enumerator + "\\" + deviceId + "\\" + instance, instanceKey);
            }
        }
    }
}

} // namespace orv::devdb
