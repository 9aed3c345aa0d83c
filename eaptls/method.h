// The EAP-TLS method (EAP type 13): the framing of its type-data (flags, the
// announced TLS message length, fragments and acknowledgements), reassembly of
// the server's messages, fragmentation of the client's final flight, and the
// state machine that drives the handshake. Works on a session record given by
// the caller; the supplicant hands in its context's own record.
#pragma once

#include "eaptls/session.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv {

// Keeps the configuration file and network name, copies the pass phrase and
// sets the state to 0, writing the method's first two lines.
void eaptls_init_session(eaptls_session& session, const char* configPath,
                         const char* networkName, const char* passPhrase);

// One request's type-data (the bytes after the EAP type). Returns 0, with the
// Response's type-data in out when there is one, or -1 to send nothing.
int eaptls_decode(eaptls_session& session, const EapTlsConfigLookup& lookup,
                  std::span<const std::uint8_t> typeData, Bytes& out);

// The step of the state machine for a complete server message (or the Start).
int eaptls_build_next_packet(eaptls_session& session, Bytes& out);

// At every Start: reloads the file settings (-1, nothing changed, when one is
// missing), clears the last handshake and makes new random values.
int eaptls_reset_session(eaptls_session& session, const EapTlsConfigLookup& lookup);

// The response that acknowledges a fragment: the single byte 0x00.
void eaptls_build_ack(Bytes& out);

// True once the server's Finished of the current handshake has been checked:
// only then does an EAP Success mean the server was authenticated.
bool eaptls_handshake_complete(const eaptls_session& session);

// A new authentication begins (an EAPOL-Start went out, an Identity request
// came): no earlier handshake counts any more. Its secrets are wiped, and
// until the next Start the method is back in state 0.
void eaptls_new_authentication(eaptls_session& session);

} // namespace orv
