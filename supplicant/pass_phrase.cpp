// The EAP-TLS settings that come from the platform: the user's private-key
// pass phrase, from the user's own hive, and the suite's trusted certificate
// directory under the machine root.
#include "supplicant/eap_tls.h"

#include "platform/foundation/machine_root.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/foundation/suite_keys.h"

#include <openssl/crypto.h>

#include <cstring>

std::string eaptls_pass_phrase_setting() {
    // At most 255 characters, as the setting has always been read.
    constexpr std::size_t kPhraseBytes = 256;
    const orv::RegKey key = orv::RegKey::openForReading(HKEY_CURRENT_USER, orv::suite::kKey);
    if (!key)
        return {};
    auto value = key.value(orv::suite::kPassPhrase);
    std::string phrase;
    if (value && value->type == REG_SZ && value->data.size() <= kPhraseBytes)
        phrase = orv::textFromBytes(value->data);
    if (value)
        OPENSSL_cleanse(value->data.data(), value->data.size());
    // The registry keeps what it reads until the hive changes: not this.
    orv::reg::forgetCachedValue(key.get(), orv::suite::kPassPhrase);
    return phrase;
}

std::string eaptls_trusted_cert_dir() {
    // Empty unless an administrator puts CA certificates there (c_rehash names).
    return (orv::machineRoot() / "certs").string();
}
