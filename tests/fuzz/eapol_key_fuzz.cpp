// EAPOL parts of any length and content through eapol_process_key.
#include "supplicant/supplicant.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quiet();
    orv::eaptls_load_providers(); // loaded once, as the client does
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made on the first input and kept for the life of the process, while each input gets a
    // supplicant of its own.
    static CNdisAdaper* adapter = nullptr;
    struct Adapter final : CNdisAdaper {
        using CNdisAdaper::CNdisAdaper;
    };
    if (!adapter)
        adapter = new Adapter("\\Device\\Fuzz");
    CSupplicant supplicant(adapter);
    auto* part = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(part, data, size);
    // The key step takes no arguments, so its input is set in these members directly, without
    // decoding a frame first; the buffer must stay allocated until it returns.
    supplicant.rxEapol = part;
    supplicant.rxEapolLength = static_cast<int>(size);
    supplicant.eapol_process_key();
    std::free(part);
    return 0;
}
