// Packets of any code, length field and value-size through the EAP-MD5 handler.
#include "supplicant/eap.h"
#include "supplicant/eap_md5.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

// Calls the EAP-MD5 handler directly, once per input, on an entity built anew each time with a
// fixed name and password.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::startAsTheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::atomic<int> suppStatus{0};
    std::atomic<int> stop{0};
    std::atomic<int> eapFail{0};
    // An EAP identifier is one byte, 0 to 255, so 256 can equal no packet's identifier.
    int previousId = 256, receivedId = 256;
    EapEntity entity(suppStatus, eapFail, previousId, receivedId, stop);
    entity.ui = &orv::fuzz::instantUi();
    std::strcpy(entity.password, "password");
    char user[] = "fuzz";
    entity.userName = new char[sizeof user];
    std::memcpy(entity.userName, user, sizeof user);
    // The whole input is the packet, with no byte kept for setup; an empty input still gives a
    // valid pointer, with length 0.
    std::uint8_t* packet = orv::fuzz::exactCopy(data, size);
    std::uint8_t* out = nullptr;
    int length = 0;
    eapchap_decode_packet(packet, static_cast<int>(size), &out, &length, &entity);
    std::free(out);
    std::free(packet);
    return 0;
}
