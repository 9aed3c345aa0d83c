// A whole EAP-TLS exchange from the Start on: the input is the run of
// requests that follow it (each type-data behind a two-byte length), seeded
// with a flight a GnuTLS server sent (record_eaptls_flight). The client has a
// certificate, a key and a root the recorded server chains to, so that the
// fuzzer starts past the certificate check, builds and fragments the final
// flight, and reads the server's ChangeCipherSpec and Finished.
#include "eaptls/report.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/eaptls_exchange_support.h"

namespace {

// Lines are formatted, then dropped; boxes are dropped.
struct Quiet final : orv::EapTlsReporter {
    void line(std::string_view) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Quiet quiet;
    static const orv::EapTlsReporterScope quietHere(quiet); // the inputs run on this thread
    orv::fuzz::writeExchangePki();
    orv::eaptls_load_providers(); // loaded once, as the client does
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::eaptls_session session;
    orv::eaptls_init_session(session, nullptr, "OV_Carrie", nullptr);
    const orv::EapTlsConfigLookup lookup = orv::fuzz::exchangeLookup;
    orv::Bytes out;
    const std::uint8_t start[] = {0x20};
    if (orv::eaptls_decode(session, lookup, start, out) != 0 || out.empty())
        __builtin_trap(); // the fixed PKI must give a client hello
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] << 8 | data[at + 1], size - at - 2);
        at += 2;
        // Each request in a buffer of exactly its size, so that any read past it is caught.
        const orv::Bytes request(data + at, data + at + length);
        orv::eaptls_decode(session, lookup, request, out);
        at += length;
    }
    return 0;
}
