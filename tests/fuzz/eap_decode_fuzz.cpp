// EAP packets with any code, type and length field through eap_decode_packet,
// with EAP-MD5 selected or no method (the configuration-file identity path).
#include "supplicant/eap.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

// Spends the first input byte on the entity's setup, then puts the rest twice through one
// EapEntity as a packet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::startAsTheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::atomic<int> suppStatus{data[0] & 1};
    std::atomic<int> stop{0};
    std::atomic<int> eapFail{0};
    int previousId = 256, receivedId = 256;
    EapEntity entity(suppStatus, eapFail, previousId, receivedId, stop);
    entity.ui = &orv::fuzz::instantUi();
    // Bits 0 and 1 of the first byte are independent: 2 gives EAP-MD5 with suppStatus 0, while 1
    // gives no method with suppStatus 1.
    if (data[0] & 2)
        eap_select_method(nullptr, "OV_Carrie", EAP_TYPE_MD5, &entity);
    else
        entity.networkName = "OV_Carrie";
    const std::size_t n = size - 1;
    std::uint8_t* packet = orv::fuzz::exactCopy(data + 1, n);
    // The second round repeats the same packet, identifier included, so it meets whatever the
    // first left in the entity and the ids.
    for (int round = 0; round < 2; ++round) {
        std::uint8_t* out = nullptr;
        int length = 0;
        eap_decode_packet(packet, static_cast<int>(n), &out, &length, &entity);
        std::free(out);
    }
    std::free(packet);
    return 0;
}
