// TLS 1.0 key derivation and record protection of the EAP-TLS client: the PRF
// (RFC 2246 section 5), the master secret and Finished verify data, the key
// block and final export keys (section 6.3), the EAP keying material (RFC 2716)
// and the one record the client protects, its Finished.
#pragma once

#include "eaptls/crypto_providers.h"
#include "eaptls/session.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv {

// Label texts, passed without their terminator.
inline constexpr char kLabelMasterSecret[] = "master secret";
inline constexpr char kLabelClientFinished[] = "client finished";
inline constexpr char kLabelServerFinished[] = "server finished";
inline constexpr char kLabelKeyExpansion[] = "key expansion";
inline constexpr char kLabelClientEapEncryption[] = "client EAP encryption";
inline constexpr char kLabelClientWriteKey[] = "client write key";
inline constexpr char kLabelServerWriteKey[] = "server write key";
inline constexpr char kLabelIvBlock[] = "IV block";

enum class TlsBulkCipher { Rc4, Rc2Cbc };
enum class TlsMacHash { Md5, Sha1 };

// One cipher suite the client can complete.
struct TlsSuiteParams {
    std::uint16_t number;
    TlsBulkCipher cipher;
    std::size_t keyMaterial; // write-key bytes taken from the key block
    TlsMacHash hash;
    std::size_t hashSize;
    bool exportable;
    std::size_t finalKeySize; // cipher key length (the expanded key of an export suite)
    std::size_t ivSize;       // cipher IV length
    int effectiveKeyBits;     // RC2 effective key bits; 0 for RC4
};

// The suite's parameters, or null for a suite the client cannot complete.
const TlsSuiteParams* tls_suite_params(std::uint16_t suite);

// Bytes of the key block: MAC secrets, write keys and the IVs that come from
// it (export suites take their IVs from the hello randoms, not the key block).
std::size_t tls_key_block_size(const TlsSuiteParams& suite);

// The TLS 1.0 PRF: P_MD5 over the first half of the secret XOR P_SHA-1 over
// the second half (an odd middle byte belongs to both). 0, or -1 when a hash
// fails (out is then all zero).
int tls_prf(const std::uint8_t* secret, std::size_t secretLength, const char* label,
            std::size_t labelLength, const std::uint8_t* seed, std::size_t seedLength,
            std::uint8_t* out, std::size_t outLength);

// MD5 of the data followed by SHA-1 of it (36 bytes).
std::array<std::uint8_t, 36> tls_handshake_hashes(std::span<const std::uint8_t> data);

// Stores the master secret in the session and returns the 12-byte verify data
// of the client's Finished over the handshake messages given; empty when the
// PRF fails.
Bytes create_verify_data(eaptls_session& session, const std::uint8_t* preMasterSecret,
                         const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                         const std::uint8_t* handshake, std::size_t handshakeLength);

// The keys of one connection, split from the key block (final keys for an export suite).
struct TlsConnectionKeys {
    TlsConnectionKeys() = default;
    TlsConnectionKeys(const TlsConnectionKeys&) = delete;
    TlsConnectionKeys& operator=(const TlsConnectionKeys&) = delete;
    ~TlsConnectionKeys();

    Bytes clientMac, serverMac, clientKey, serverKey, clientIv, serverIv;
};

// Key block (kept in the session), EAP keying material and the connection's
// keys, from the session's master secret. Returns 0, or -1 when the PRF fails.
int tls_derive_keys(eaptls_session& session, const TlsSuiteParams& suite,
                    const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                    TlsConnectionKeys& keys);

// Protects a plaintext record (5-byte header and content) with sequence
// number 0 under the client's keys: MAC, then RC4, or RC2-CBC with TLS block
// padding. Returns 0 with the protected fragment, or -1 (unsupported suite, no buffer).
int eapcrypt_build_data_record(eaptls_session& session, std::uint16_t suite,
                               const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                               const std::uint8_t* record, std::size_t recordLength, Bytes& out);

// Checks the server's last message: a ChangeCipherSpec record followed by
// the Handshake record that carries the server's Finished, protected under
// the server's keys with sequence number 0. Decrypts it, checks its MAC and
// its verify data ("server finished" over every handshake message up to and
// including the client's Finished). Call after eapcrypt_build_data_record.
// Returns 0 when the server proved it holds the same master secret, else -1.
int eaptls_check_server_finished(eaptls_session& session, std::span<const std::uint8_t> message);

} // namespace orv
