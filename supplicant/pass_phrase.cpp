// The EAP-TLS settings that come from the platform: the user's private-key
// pass phrase, from the user's own hive, and the suite's trusted certificate
// directory under the machine root.
#include "supplicant/eap_tls.h"

#include "orvlib/layout.h"
#include "platform/machine_root.h"
#include "platform/registry.h"

#include <openssl/crypto.h>

#include <cstring>

std::string eaptls_pass_phrase_setting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, orv::vadapter::kSuiteKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    char text[256] = {};
    DWORD type = 0;
    DWORD size = sizeof text;
    std::string phrase;
    if (RegQueryValueExA(key, orv::vadapter::kPassPhrase, nullptr, &type,
                         reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        phrase.assign(text, strnlen(text, size));
    OPENSSL_cleanse(text, sizeof text);
    // The registry keeps what it reads until the hive changes: not this.
    orv::reg::forgetCachedValue(key, orv::vadapter::kPassPhrase);
    RegCloseKey(key);
    return phrase;
}

std::string eaptls_trusted_cert_dir() {
    // Empty unless an administrator puts CA certificates there (c_rehash names).
    return (orv::machineRoot() / "certs").string();
}
