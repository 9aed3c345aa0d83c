// A run of EAP-TLS requests through the method's framing: the first byte
// picks the state the session starts in (after a Start, or as if the client's
// final flight had gone out); the rest is split into type-data packets, each
// behind a one-byte length, so fragments, acknowledgements and reassembly
// follow one another in any order.
#include "eaptls/method.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::startAsTheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    orv::eaptls_session session;
    session.network_name = "OV_Carrie";
    const orv::EapTlsConfigLookup lookup = [](const char* key, char* value) {
        std::snprintf(value, orv::kEapTlsSettingSize, "/nonexistent/%s", key);
        return 0;
    };
    orv::Bytes out;
    const std::uint8_t start[] = {0x20};
    orv::eaptls_decode(session, lookup, start, out);
    if (data[0] & 1) {
        // As after the final flight: something to send on acknowledgements.
        session.state = orv::EapTlsState::Finished;
        session.cipher_suite = {0x00, static_cast<std::uint8_t>(data[0] & 2 ? 0x05 : 0x04)};
        session.outgoing_flight.assign(3000, 0xAB);
        session.outgoing_remaining = 3000 - 1398;
        session.outgoing_cursor = 1398;
    }
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        ++at;
        orv::eaptls_decode(session, lookup, {data + at, length}, out);
        at += length;
    }
    return 0;
}
