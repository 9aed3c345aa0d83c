// The supplicant PAE and key receive state machines of IEEE 802.1X-2001,
// with their one-second timer tick, and EAPOL-Key processing.
#include "platform/foundation/byte_io.h"
#include "supplicant/services.h"
#include "supplicant/supplicant.h"

#include <openssl/crypto.h>

#include <algorithm>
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

// Carries out the entry actions of the current state, while eapol_pae_transition_state and
// eapol_pae_timer_transition choose the state. A set initialize overrides whatever they chose and
// restarts at Disconnected. Returns 0 after a state's actions, and -1 for Logoff or a value no
// case names.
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
        // Must be cleared here: while it is set, the check at the top forces Disconnected again
        // and the Connecting actions are never reached.
        initialize = 0;
        // Moves on without waiting for an event, so the next call runs the Connecting actions.
        paeState = PaeState::Connecting;
        stateTrace("DISCONNECTED");
        return 0;
    case PaeState::Connecting:
        startTimeout = startPeriod;
        startCount += 1;
        // Drops an identity request left from before, so that it takes a new one to leave
        // Connecting for Acquired.
        reqId = 0;
        supp_printf("Initiating Authentication...\n");
        stateTrace("CONNECTING");
        return 0;
    case PaeState::Acquired:
        authWhile = authPeriod;
        startCount = 0;
        reqId = 0;
        reqAuth = 0;
        // After a failure no identifier is remembered; otherwise the one just received becomes the
        // previous one. eapEntity is constructed over these same fields, so the EAP code works
        // with what is set here.
        previousId = eapFail ? kNoIdentifier : receivedId;
        supp_printf("Connection Established, authenticating...\n");
        stateTrace("ACQUIRED");
        return 0;
    case PaeState::Authenticating:
        // Rearmed on each entry, so the timeout runs from the latest request and not from the
        // start of the authentication.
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
        // Success is consumed here. Left set, it would make eapol_pae_transition_state pull the
        // machine back to Authenticated on later calls, even after a new identity request had
        // moved it to Acquired.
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

// Picks the next state from the flags that eapol_decode_packet raises and from the timers that
// eapol_tick counts down. It clears no flag; eapol_pae_do_state does that when it enters the
// state.
int CSupplicant::eapol_pae_transition_state() {
    trace_packet("eapol_pae_transition_state", nullptr, 0, "changing state");
    // Success applies from any state and before the switch, so the Authenticated case still runs
    // in this call and a pending reqId leads on to Acquired. While initialize is set it is passed
    // over, because the restart comes first.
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
        // The order decides between events seen together: an identity request beats another
        // request, and both beat the timeout. With reqId at 1 and authWhile at 0 the result is
        // Acquired, not Connecting.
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

// Makes just the moves that an expired timer causes and looks at no request flag. True means that
// the state changed to Connecting and its entry actions are still to be run.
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
    // The timers stop at zero, going 1, 0, 0, because the transitions test for exactly 0; a
    // negative value would look like a timer still running.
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
        // Cleared before processing, so the next transition returns to NoKeyReceive even if the
        // descriptor is refused; otherwise the same one would be processed again.
        rxKey = 0;
        return eapol_process_key() == -1 ? -1 : 0;
    }
    supp_printf("Supplicant Key Reveice state machine panic!! unkown state\n");
    return -1;
}

// eapol_decode_packet raises rxKey for a key frame, which leads to KeyReceive. The machine leaves
// that state once eapol_key_receive_do_state has cleared the flag.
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

// Works on the EAPOL part that eapol_decode_packet kept in rxEapol, already cut to its stated body
// length. Returns -1 when the descriptor is refused.
int CSupplicant::eapol_process_key() {
    constexpr std::size_t kSignatureSize = 16;
    if (!rxEapol || rxEapolLength < 0)
        return -1;
    // The RC4 key descriptor of IEEE 802.1X-2001, after the EAPOL header.
    const std::span<const std::uint8_t> part(rxEapol, static_cast<std::size_t>(rxEapolLength));
    orv::ByteReader reader(part);
    reader.skip(kEapolHeaderSize);
    reader.u8(); // descriptor type
    const std::uint16_t keyLength = reader.u16be();
    reader.skip(8); // replay counter: compared with nothing
    const auto iv = reader.bytes(16);
    const int keyIndex = reader.u8();
    // Offset of the signature within the part: 4 header bytes + 1 type + 2 length + 8 counter + 16
    // IV + 1 index = 32. The signature ends at 48, where the key material begins.
    const std::size_t signatureAt = part.size() - reader.remaining();
    const auto signature = reader.bytes(kSignatureSize);
    const auto material = reader.rest();
    if (reader.failed())
        return -1; // shorter than the descriptor: silently

    // The signature covers the EAPOL part with the signature field zeroed.
    orv::ByteWriter copy;
    copy.bytes(part.first(signatureAt));
    for (std::size_t i = 0; i < kSignatureSize; ++i)
        copy.u8(0);
    copy.bytes(material);

    const auto expected = expectedKeySignature(copy.data());
    supp_printf("the signature: ");
    if (expected)
        for (const std::uint8_t b : *expected)
            supp_printf("%x ", b);
    supp_printf("\n");
    supp_printf("the iv: ");
    for (const std::uint8_t b : iv)
        supp_printf("%x ", b);
    supp_printf("\n");

    // Without an expected signature the descriptor is refused. The size is tested before the
    // comparison because CRYPTO_memcmp reads 16 bytes from both sides, in a time that does not
    // depend on where they differ.
    if (!expected || expected->size() != kSignatureSize ||
        CRYPTO_memcmp(expected->data(), signature.data(), kSignatureSize) != 0) {
        supp_printf("Failed EAPOL key signature\n");
        return -1;
    }

    if (keyLength == 0)
        return 0;
    // The key material follows the descriptor; a key length beyond the frame
    // is refused. Without material (a 48-byte part) the key is all zeros.
    std::vector<std::uint8_t> key(keyLength);
    if (!material.empty()) {
        // Takes the first keyLength bytes: a length of 13 with 20 bytes of material uses 13 and
        // leaves 7, while 13 with 5 is refused.
        orv::ByteReader keyReader(material);
        const auto encrypted = keyReader.bytes(keyLength);
        if (keyReader.failed()) {
            supp_printf("Key length %u beyond the frame refused\n", keyLength);
            return -1;
        }
        std::copy(encrypted.begin(), encrypted.end(), key.begin());
    }
    setKey(key.data(), static_cast<int>(keyLength), keyIndex);
    trace_packet("eapol_process_key", key.data(), static_cast<int>(keyLength),
                 material.empty() ? "the peer key" : "the decrypted key");
    // Wiped before the vector releases its memory, which would otherwise keep the key bytes.
    OPENSSL_cleanse(key.data(), key.size());
    return 0;
}
