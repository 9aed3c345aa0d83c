// Public-key work of the EAP-TLS client: verifying the server's certificate
// against the trusted roots, encrypting the pre-master secret to the server's
// RSA key, and signing the handshake hashes with the client's RSA key.
#pragma once

#include "eaptls/session.h"

#include <cstddef>
#include <cstdint>

namespace orv {

// The longest RSA modulus (in bytes) the pre-master secret is encrypted to.
inline constexpr std::size_t kEapCryptMaxCiphertext = 200;

// Verifies the first certificate of the server's blob (DER) against the PEM
// root file and the suite's trusted certificate directory (hashed names, as
// c_rehash makes them; null for none). The system's certificate store is
// never consulted. A directory that someone other than its owner may write,
// or that belongs to another user than root or this one, is not trusted.
// Certificates that follow the first in the blob are not offered to the
// verifier. 0 or -1.
int eapcrypt_verify_cert(const std::uint8_t* blob, std::size_t blobLength, const char* rootPath,
                         const char* trustedDir = nullptr);

// Encrypts data (PKCS #1 v1.5) to the RSA key of the blob's first
// certificate; the ciphertext has the modulus length, at most 200 bytes. 0 or -1.
int eapcrypt_encrypt_data(const std::uint8_t* blob, std::size_t blobLength,
                          const std::uint8_t* data, std::size_t dataLength, Bytes& out);

// Signs MD5(data) followed by SHA-1(data) with the RSA private key of a PEM
// file (encrypted under the pass phrase, or not), as TLS 1.0 client
// authentication does: PKCS #1 v1.5 without a DigestInfo. The signature has
// the modulus length, whatever the key size. 0 or -1.
int eapcrypt_sign_data(const char* keyPath, const std::uint8_t* data, std::size_t dataLength,
                       const char* passPhrase, Bytes& out);

} // namespace orv
