// EAPOL parts of any length and content through eapol_process_key.
#include "supplicant/supplicant.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

// Hands the input straight to the key step of a new CSupplicant, with no frame decoded first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::startAsTheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSupplicant supplicant(orv::fuzz::fuzzAdapter());
    std::uint8_t* part = orv::fuzz::exactCopy(data, size);
    // The key step takes no arguments, so its input goes in through these fields; part must stay
    // allocated until it returns.
    supplicant.rxEapol = part;
    supplicant.rxEapolLength = static_cast<int>(size);
    supplicant.eapol_process_key();
    std::free(part);
    return 0;
}
