// The client's side of the TLS 1.0 handshake, byte for byte: the client hello
// (answer to the EAP-TLS Start) and the final flight (Certificate,
// ClientKeyExchange, CertificateVerify, ChangeCipherSpec, Finished). RSA key
// exchange with client certificate authentication only.
#pragma once

#include "eaptls/session.h"

#include <cstddef>
#include <cstdint>

namespace orv {

// EAP-TLS flags and the most TLS data the client puts into one packet.
inline constexpr std::uint8_t kEapTlsFlagLength = 0x80;
inline constexpr std::uint8_t kEapTlsFlagMore = 0x40;
inline constexpr std::uint8_t kEapTlsFlagStart = 0x20;
inline constexpr std::size_t kEapTlsMaxFragment = 1398;
// The longest client certificate file sent; the rest of a longer one is cut.
inline constexpr std::size_t kEapTlsMaxCertificate = 40000;

// New client random (32 bytes) and pre-master secret (3, 1 and 46 random
// bytes) from the strong random source. Returns 0, or -1 when it fails.
int eaptls_make_randoms(eaptls_session& session);

// The most handshake-message bytes one handshake keeps: the client hello, the
// server's first flight (one collected message) and the client's final
// messages (its certificate, key exchange and verify for keys of up to 16384
// bits, and its Finished).
inline constexpr std::size_t kEapTlsMaxHandshakeMessages =
    kEapTlsMaxMessage + kEapTlsMaxCertificate + 8 * 1024;

// Appends one handshake message (header and body) to the handshake messages
// buffer. Returns 0, or -1 when the buffer would outgrow one handshake's
// worth; then nothing is appended.
int eaptls_save_handshake(eaptls_session& session, const std::uint8_t* message, std::size_t length);

// The 75-byte client hello type-data (flags, length, record, message). Returns 0.
int eaptls_build_client_hello(eaptls_session& session, Bytes& out);

// Builds the final flight into the session's outgoing flight and returns its
// first fragment as type-data. Returns 0 or -1 (nothing to send).
int eaptls_build_client_final(eaptls_session& session, Bytes& out);

// The five builders, in the order the final flight calls them. Each returns
// one message (handshake messages are also added to the handshake buffer).
int eaptls_build_cert(eaptls_session& session, Bytes& message);
int eaptls_build_cke(eaptls_session& session, Bytes& message);
int eaptls_build_cv(eaptls_session& session, Bytes& message);
int eaptls_build_ccs(eaptls_session& session, Bytes& message);
int eaptls_build_finish(eaptls_session& session, Bytes& message);

} // namespace orv
