// Untrusted bytes as the server's reassembled TLS message.
#include "eaptls/tls_records.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::eaptls_session session; // a session of its own for each input
    orv::eaptls_parse_record_bytes(session, {data, size});
    return 0;
}
