// EAP-TLS (EAP type 13) in the supplicant: the method table's initialiser and
// packet handler over the context's own EAP-TLS session (the method's state), the outcome of an
// EAP Success or Failure for the method, and the start of a new authentication.
#pragma once

#include <cstdint>
#include <string>

struct EapEntity;
namespace orv {
struct eaptls_session;
}

// Gives the context a new EAP-TLS session (a previous one is wiped): 0, or -1
// without a context.
int init_eaptls(const char* configPath, const char* networkName, EapEntity* entity);

// Takes the type-data of a Request of type 13: 0 (with the Response type-data
// in *outPayload when there is one) or -1 to send nothing.
int eaptls_decode_packet(const std::uint8_t* data, int length, std::uint8_t** outPayload,
                         int* outLength, EapEntity* entity);

// The core's result for an EAP Success or Failure while EAP-TLS is selected:
// a Failure fails; a Success counts only once the context's current handshake
// has completed (the server's Finished checked), else it is ignored (0).
int eaptls_outcome(std::uint8_t code, const std::uint8_t* packet, int size, EapEntity* entity);

// The context's EAP-TLS session, held in the method's own state; null when
// the context has none (not started for EAP-TLS, or ended).
orv::eaptls_session* eaptls_context_session(const EapEntity* entity);

// A new authentication begins on the context: its last handshake no longer counts.
void eaptls_new_authentication(EapEntity* entity);

// The user's private-key pass phrase setting; empty when none is set.
std::string eaptls_pass_phrase_setting();

// The suite's trusted certificate directory: "certs" under the machine root.
std::string eaptls_trusted_cert_dir();
