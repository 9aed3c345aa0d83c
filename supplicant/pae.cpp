// The supplicant PAE and key receive state machines of IEEE 802.1X-2001,
// with their one-second timer tick, and EAPOL-Key processing.
#include "platform/byte_io.h"
#include "supplicant/services.h"
#include "supplicant/supplicant.h"

#include <openssl/crypto.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

void stateTrace(const char* name) {
    trace_packet("eapol_pae_do_state", nullptr, 0, name);
}

// The key-signing key would come from the EAP method; none derives one, so
// there is no signature to expect.
std::optional<std::vector<std::uint8_t>> expectedKeySignature(std::span<const std::uint8_t>) {
    return std::nullopt;
}

int setKey(const std::uint8_t*, int, int) {
    supp_printf("There is no support for dynamic re-keying on your system.\n");
    supp_printf("Key not being set.\n");
    return -1;
}

} // namespace

int CSupplicant::eapol_pae_do_state() {
    if (initialize)
        paeState = PaeState::Disconnected;
    switch (paeState.load()) {
    case PaeState::Disconnected:
        eapSuccess = 0;
        eapFail = 0;
        startCount = 0;
        logoffSent = 0;
        previousId = kNoIdentifier;
        suppStatus = 0;
        initialize = 0;
        paeState = PaeState::Connecting;
        stateTrace("DISCONNECTED");
        return 0;
    case PaeState::Connecting:
        startTimeout = startPeriod;
        startCount += 1;
        reqId = 0;
        supp_printf("Initiating Authentication...\n");
        stateTrace("CONNECTING");
        return 0;
    case PaeState::Acquired:
        authWhile = authPeriod;
        startCount = 0;
        reqId = 0;
        reqAuth = 0;
        previousId = eapFail ? kNoIdentifier : receivedId;
        supp_printf("Connection Established, authenticating...\n");
        stateTrace("ACQUIRED");
        return 0;
    case PaeState::Authenticating:
        authWhile = authPeriod;
        reqAuth = 0;
        previousId = eapFail ? kNoIdentifier : receivedId;
        stateTrace("AUTHENTICATING");
        return 0;
    case PaeState::Held:
        heldWhile = heldPeriod;
        eapFail = 0;
        eapSuccess = 0;
        suppStatus = 0;
        return 0;
    case PaeState::Authenticated:
        eapSuccess = 0;
        eapFail = 0;
        suppStatus = 1;
        stateTrace("AUTHENTICATED");
        return 0;
    case PaeState::Logoff:
        break;
    }
    // LOGOFF, or a value outside the machine.
    supp_printf("Supplicant PAE state machine panic!! unkown state\n");
    return -1;
}

int CSupplicant::eapol_pae_transition_state() {
    trace_packet("eapol_pae_transition_state", nullptr, 0, "changing state");
    if (eapSuccess && !initialize)
        paeState = PaeState::Authenticated;
    switch (paeState.load()) {
    case PaeState::Logoff:
        if (!userLogoff)
            paeState = PaeState::Disconnected;
        break;
    case PaeState::Disconnected:
        break;
    case PaeState::Connecting:
        if (reqId)
            paeState = PaeState::Acquired;
        break;
    case PaeState::Acquired:
    case PaeState::Authenticating:
        if (reqId)
            paeState = PaeState::Acquired;
        else if (reqAuth)
            paeState = PaeState::Authenticating;
        else if (authWhile == 0)
            paeState = PaeState::Connecting;
        break;
    case PaeState::Held:
        if (reqId)
            paeState = PaeState::Acquired;
        else if (heldWhile == 0)
            paeState = PaeState::Connecting;
        break;
    case PaeState::Authenticated:
        if (reqId)
            paeState = PaeState::Acquired;
        break;
    }
    return 0;
}

bool CSupplicant::eapol_pae_timer_transition() {
    switch (paeState.load()) {
    case PaeState::Acquired:
    case PaeState::Authenticating:
        if (authWhile == 0) {
            paeState = PaeState::Connecting;
            return true;
        }
        return false;
    case PaeState::Held:
        if (heldWhile == 0) {
            paeState = PaeState::Connecting;
            return true;
        }
        return false;
    case PaeState::Logoff:
    case PaeState::Disconnected:
    case PaeState::Connecting:
    case PaeState::Authenticated:
        return false;
    }
    return false;
}

void CSupplicant::eapol_tick() {
    for (int* timer : {&authWhile, &heldWhile, &startTimeout})
        if (*timer > 0)
            --*timer;
}

int CSupplicant::eapol_key_receive_do_state() {
    trace_packet("eapol_key_receive_do_state", nullptr, 0, "in do key state");
    switch (keyRxState.load()) {
    case KeyRxState::NoKeyReceive:
        return 0;
    case KeyRxState::KeyReceive:
        rxKey = 0;
        return eapol_process_key() == -1 ? -1 : 0;
    }
    supp_printf("Supplicant Key Reveice state machine panic!! unkown state\n");
    return -1;
}

int CSupplicant::eapol_key_receive_transition_state() {
    switch (keyRxState.load()) {
    case KeyRxState::NoKeyReceive:
        if (rxKey)
            keyRxState = KeyRxState::KeyReceive;
        break;
    case KeyRxState::KeyReceive:
        if (!rxKey)
            keyRxState = KeyRxState::NoKeyReceive;
        break;
    }
    return 0;
}

int CSupplicant::eapol_process_key() {
    constexpr std::size_t kDescriptorEnd = 48;
    constexpr std::size_t kSignatureAt = 32;
    constexpr std::size_t kSignatureSize = 16;
    constexpr std::size_t kIvAt = 15;
    if (!rxEapol || rxEapolLength < static_cast<int>(kDescriptorEnd))
        return -1;
    const std::span<const std::uint8_t> part(rxEapol, static_cast<std::size_t>(rxEapolLength));
    std::vector<std::uint8_t> copy(part.begin(), part.end());
    std::memset(copy.data() + kSignatureAt, 0, kSignatureSize);

    const auto expected = expectedKeySignature(copy);
    supp_printf("the signature: ");
    if (expected)
        for (const std::uint8_t b : *expected)
            supp_printf("%x ", b);
    supp_printf("\n");
    supp_printf("the iv: ");
    for (std::size_t i = 0; i < 16; ++i)
        supp_printf("%x ", copy[kIvAt + i]);
    supp_printf("\n");

    const auto signature = part.subspan(kSignatureAt, kSignatureSize);
    if (!expected || expected->size() != kSignatureSize ||
        CRYPTO_memcmp(expected->data(), signature.data(), kSignatureSize) != 0) {
        supp_printf("Failed EAPOL key signature\n");
        return -1;
    }

    orv::ByteReader reader(part);
    reader.bytes(5);
    const std::size_t keyLength = static_cast<std::size_t>(reader.u8() << 8 | reader.u8());
    reader.bytes(31 - 7);
    const int keyIndex = reader.u8();
    if (keyLength == 0)
        return 0;
    // The key material follows the descriptor; a key length beyond the frame is refused.
    if (part.size() - kDescriptorEnd < keyLength && part.size() != kDescriptorEnd) {
        supp_printf("Key length %zu beyond the frame refused\n", keyLength);
        return -1;
    }
    std::vector<std::uint8_t> key(keyLength);
    if (part.size() > kDescriptorEnd)
        std::memcpy(key.data(), part.data() + kDescriptorEnd, keyLength);
    setKey(key.data(), static_cast<int>(keyLength), keyIndex);
    trace_packet("eapol_process_key", key.data(), static_cast<int>(keyLength),
                 part.size() == kDescriptorEnd ? "the peer key" : "the decrypted key");
    OPENSSL_cleanse(key.data(), key.size());
    return 0;
}
