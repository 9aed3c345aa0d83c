/*
 * Wipes and releases a session's secrets, and loads its three certificate and key paths from the
 * configuration. The destructor runs clearHandshake and then wipes the pass phrase, which
 * clearHandshake leaves in place. The paths change only after all three lookups have succeeded.
 */
#include "eaptls/session.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

namespace orv {

void eaptls_release(Bytes& buffer) {
    if (!buffer.empty())
        OPENSSL_cleanse(buffer.data(), buffer.size());
    // clear() would keep the capacity; the swap hands the storage to a temporary, which frees it
    // at the end of the statement.
    Bytes().swap(buffer);
}

void eaptls_session::clearHandshake() {
    eaptls_release(handshake_messages);
    eaptls_release(server_cert);
    eaptls_release(outgoing_flight);
    outgoing_cursor = 0;
    outgoing_remaining = 0;
    eaptls_release(reassembly);
    announced_length = 0;
    eaptls_release(key_block);
    write_cipher = 0;
    read_cipher = 0;
    handshake_complete = false;
    OPENSSL_cleanse(pre_master_secret.data(), pre_master_secret.size());
    OPENSSL_cleanse(master_secret.data(), master_secret.size());
    OPENSSL_cleanse(keying_material.data(), keying_material.size());
}

eaptls_session::~eaptls_session() {
    clearHandshake();
    if (!pass_phrase.empty())
        OPENSSL_cleanse(pass_phrase.data(), pass_phrase.size());
}

int eaptls_load_file_settings(eaptls_session& session, const EapTlsConfigLookup& lookup) {
    // A name longer than 79 bytes is cut, and a null name gives bare keys such as ":cert".
    const std::string name(
        session.network_name ? session.network_name : "",
        session.network_name ? strnlen(session.network_name, kEapTlsMaxNetworkName) : 0);
    struct Item {
        const char* suffix;
        char* field;
    };
    const Item items[] = {{":cert", session.client_cert_path},
                          {":key", session.private_key_path},
                          {":root", session.root_cert_path}};
    // Values land here first, so a failure on the third key leaves the session's paths as they
    // were.
    char values[3][kEapTlsSettingSize] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string key = name + items[i].suffix;
        if (!lookup || lookup(key.c_str(), values[i]) != 0)
            return -1;
        values[i][kEapTlsSettingSize - 1] = '\0';
    }
    for (std::size_t i = 0; i < 3; ++i)
        std::memcpy(items[i].field, values[i], kEapTlsSettingSize);
    return 0;
}

} // namespace orv
