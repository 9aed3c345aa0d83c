// The user's private-key pass phrase, from the user's own hive.
#include "supplicant/eap_tls.h"

#include "orvlib/layout.h"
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
    RegCloseKey(key);
    return phrase;
}
