// The EAP-TLS session record: one handshake at a time, one record per
// supplicant context. Every routine of the TLS client takes the record it
// works on; no record is shared between contexts, so none needs a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

using Bytes = std::vector<std::uint8_t>;

// Client states of the method.
enum class EapTlsState : std::uint8_t { Initialised = 0, Init = 1, Hello = 2, Finished = 3 };

// Size of each file setting, terminator included (the configuration lookup's value buffer).
inline constexpr std::size_t kEapTlsSettingSize = 80;

// The longest server message the method collects (its announced length).
inline constexpr std::size_t kEapTlsMaxMessage = 256 * 1024;

struct eaptls_session {
    eaptls_session() = default;
    eaptls_session(const eaptls_session&) = delete;
    eaptls_session& operator=(const eaptls_session&) = delete;
    ~eaptls_session();

    EapTlsState state = EapTlsState::Initialised;
    const char* config_path = nullptr;  // owned by the supplicant
    const char* network_name = nullptr; // owned by the supplicant
    std::string pass_phrase;            // copy of the private-key pass phrase setting

    char client_cert_path[kEapTlsSettingSize] = {};
    char private_key_path[kEapTlsSettingSize] = {};
    char root_cert_path[kEapTlsSettingSize] = {};
    // The suite's own trusted certificate directory (hashed names); empty for none.
    std::string trusted_cert_dir;

    Bytes handshake_messages; // every handshake message of this handshake, in order
    Bytes server_cert;        // server Certificate body from its 7th byte on

    Bytes outgoing_flight; // the client's final flight while it goes out in fragments
    std::size_t outgoing_cursor = 0;
    std::size_t outgoing_remaining = 0;

    Bytes reassembly; // the server message being collected
    std::uint32_t announced_length = 0;

    std::uint8_t write_cipher = 0;
    std::uint8_t read_cipher = 0;
    std::uint8_t compression = 0;
    std::array<std::uint8_t, 2> cipher_suite = {}; // network order
    std::array<std::uint8_t, 32> session_id = {};
    std::uint8_t session_id_length = 0;
    std::array<std::uint8_t, 32> server_random = {};
    std::array<std::uint8_t, 32> client_random = {};
    std::array<std::uint8_t, 48> pre_master_secret = {};
    std::array<std::uint8_t, 48> master_secret = {};
    Bytes key_block;                                    // of the last protected record
    std::array<std::uint8_t, 128> keying_material = {}; // EAP keying material (RFC 2716)
    bool handshake_complete = false; // the server's Finished checked

    std::uint16_t suite() const {
        return static_cast<std::uint16_t>(cipher_suite[0] << 8 | cipher_suite[1]);
    }
    // Wipes every secret and releases every buffer; settings and references stay.
    void clearHandshake();
};

// Looks one key up in the supplicant configuration file: 0 with the value
// (NUL-terminated, in a buffer of kEapTlsSettingSize bytes), or -1 when the
// file or the key is missing. The supplicant's lookup_config_value fits it.
using EapTlsConfigLookup = std::function<int(const char* key, char* value)>;

// Longest network name that goes into a setting key.
inline constexpr std::size_t kEapTlsMaxNetworkName = 79;

// Reloads the three file settings under the session's network name with the
// suffixes ":cert", ":key" and ":root". When any is missing, nothing changes
// and the result is -1; otherwise 0.
int eaptls_load_file_settings(eaptls_session& session, const EapTlsConfigLookup& lookup);

// Wipes a buffer's bytes before releasing them.
void eaptls_release(Bytes& buffer);

} // namespace orv
