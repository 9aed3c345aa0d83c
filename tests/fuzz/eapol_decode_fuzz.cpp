// Frames of any length and content through eapol_decode_packet, then the key
// step of the next pass, as the authentication thread runs them.
#include "supplicant/supplicant.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::startAsTheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSupplicant supplicant(orv::fuzz::fuzzAdapter());
    supplicant.eapEntity.ui = &orv::fuzz::instantUi();
    eap_select_method(nullptr, "OV_Carrie", EAP_TYPE_MD5, &supplicant.eapEntity);
    std::uint8_t* frame = orv::fuzz::exactCopy(data, size);
    std::uint8_t* response = nullptr;
    int length = 0;
    supplicant.eapol_decode_packet(frame, static_cast<int>(size), &response, &length);
    std::free(response);
    std::free(frame);
    supplicant.eapol_pae_transition_state();
    supplicant.eapol_key_receive_transition_state();
    supplicant.eapol_pae_do_state();
    supplicant.eapol_key_receive_do_state();
    return 0;
}
