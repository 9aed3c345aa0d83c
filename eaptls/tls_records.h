// Parsing of the authentication server's TLS records: the first flight
// (server_hello, certificate, ... server_hello_done) and the last message
// (ChangeCipherSpec, then the protected Finished, which the parse leaves alone).
#pragma once

#include "eaptls/session.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv {

// Parses the session's reassembled server message (its announced length, and
// never more than the buffer holds). Returns 0, or -1 for an alert, a server
// hello of another version than 3.1, a handshake message a server must not
// send or that is unknown, a malformed ChangeCipherSpec, or any record or
// message that claims more bytes than remain.
int eaptls_parse_records(eaptls_session& session);

// The same parse over bytes given directly.
int eaptls_parse_record_bytes(eaptls_session& session, std::span<const std::uint8_t> message);

// The texts written after "(EAPTLS) Alert level = " and "(EAPTLS) Alert description = ".
const char* eaptls_alert_level_text(std::uint8_t level);
const char* eaptls_alert_description_text(std::uint8_t description);

} // namespace orv
