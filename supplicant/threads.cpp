// The supplicant's two worker threads: the authentication thread drives the
// state machines and the frames; the retransmit thread resends the last
// frame while no answer comes.
#include "platform/foundation/byte_io.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "supplicant/services.h"
#include "supplicant/supplicant.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::uint64_t kTickMs = 1000;

// The retransmit thread's count runs 0..kLastCount and starts again. While an
// answer is awaited it counts once a second: the last frame goes out again at
// 29 and 59 (every kResendEvery counts, at kResendAt within each), and the
// wait is given up at kLastCount.
constexpr int kLastCount = 89;
constexpr int kResendEvery = 30;
constexpr int kResendAt = kResendEvery - 1;
constexpr DWORD kAwaitingMs = 1000;
constexpr DWORD kIdleMs = 2000;

bool isEapolFrom(const std::uint8_t* buffer, DWORD bytes, const std::uint8_t source[6]) {
    orv::ByteReader reader({buffer, bytes});
    reader.skip(6); // destination
    const auto from = reader.bytes(6);
    const std::uint16_t etherType = reader.u16be();
    return !reader.failed() && etherType == kEtherTypeEapol &&
           std::equal(from.begin(), from.end(), source);
}

// OpenSSL makes a thread's own state at its first digest, which takes tens
// of microseconds: made when the thread starts, before any frame, so that no
// challenge's answer waits for it.
void prepareThreadForDigests() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest("", 0, digest, &size, EVP_md5(), nullptr);
}

} // namespace

void CSupplicant::queryBssid(std::uint8_t bssid[6]) {
    OidRequest request{};
    AdapterRequest(adapter, false, OID_802_11_BSSID, &request, 100);
    std::memcpy(bssid, request.Data, 6);
}

void CSupplicant::startRead() {
    // Pending until the adapter completes it: a read that cannot even start
    // leaves the thread waiting (and its timers running), not spinning.
    m_readOutstanding = true;
    recvPacket->Overlapped.Internal = STATUS_PENDING;
    recvPacket->Length = recvPacket->Capacity;
    DWORD bytes = 0;
    adapter->ReceivePacket(recvPacket, &bytes, false);
}

bool CSupplicant::loadHeldFrame() {
    if (m_heldLength <= 0 || static_cast<ULONG>(m_heldLength) > sendPacket->Capacity) {
        supp_printf("A frame of %d bytes does not fit the send buffer; dropped\n", m_heldLength);
        std::free(m_heldFrame);
        m_heldFrame = nullptr;
        txPending = 0;
        return false;
    }
    // The retransmit thread may be sending this packet: refill it between sends.
    std::lock_guard lock(sendPacket->SendLock);
    std::memcpy(sendPacket->Buffer, m_heldFrame, static_cast<std::size_t>(m_heldLength));
    sendPacket->Length = static_cast<ULONG>(m_heldLength);
    return true;
}

void CSupplicant::heldFrameSent() {
    std::free(m_heldFrame);
    m_heldFrame = nullptr;
    txPending = 0;
    awaitingReply = 1;
}

bool CSupplicant::sendHeldFrame() {
    if (!loadHeldFrame())
        return false;
    trace_packet("authenticate thread", m_heldFrame, m_heldLength, "the sending message");
    if (!adapter->SendPacket(sendPacket, true))
        return false;
    heldFrameSent();
    return true;
}

std::optional<std::uint64_t> CSupplicant::associationStartAgeMs() {
    OidRequest request{};
    AdapterRequest(adapter, false, OID_ORV_ASSOCIATION_START, &request, 8);
    orv::ByteReader reader({request.Data, 8});
    const std::uint32_t sent = reader.u32();
    const std::uint32_t ageMs = reader.u32();
    if (sent != 1)
        return std::nullopt;
    return ageMs;
}

bool CSupplicant::countElapsedTicks() {
    // Each timer runs out after at most a minute: further ticks change nothing.
    constexpr std::uint64_t kMostTicks = 64;
    const std::uint64_t elapsed = (nowMs() - m_lastTickMs) / kTickMs;
    for (std::uint64_t i = 0; i < std::min(elapsed, kMostTicks); ++i)
        eapol_tick();
    m_lastTickMs += elapsed * kTickMs;
    return elapsed > 0;
}

bool CSupplicant::timersCanMoveTheMachine() const {
    switch (paeState.load()) {
    case PaeState::Acquired:
    case PaeState::Authenticating:
    case PaeState::Held:
        return true;
    case PaeState::Logoff:
    case PaeState::Disconnected:
    case PaeState::Connecting:
    case PaeState::Authenticated:
        return false;
    }
    return true;
}

bool CSupplicant::waitForFrame(DWORD* bytes, bool* stateChanged) {
    *bytes = 0;
    *stateChanged = false;
    DWORD waitMs = 0; // a frame already there goes first
    for (;;) {
        if (stopRequested)
            return false;
        // The wait reads the adapter's replies on this thread, so that a frame
        // wakes it directly.
        const bool received = adapter->ReceiveResult(recvPacket, bytes, waitMs);
        const DWORD error = received ? 0 : GetLastError();
        // After a wait without a time limit the timers count the time waited,
        // before the frame's pass sets any of them.
        if (waitMs == INFINITE)
            countElapsedTicks();
        if (received)
            return true;
        if (error != WAIT_TIMEOUT && error != static_cast<DWORD>(ERROR_IO_INCOMPLETE)) {
            supp_printf("Reading from the adapter failed (error %u)\n",
                        static_cast<unsigned>(error));
            return false;
        }
        // IEEE 802.1X-2001 timers count down once per second, and their rules
        // fire while no frame comes.
        if (countElapsedTicks() && eapol_pae_timer_transition()) {
            *stateChanged = true;
            return true;
        }
        // In a state whose rules read no timer the thread sleeps until a
        // frame comes (or it is stopped), and the timers catch up then.
        const std::uint64_t sinceTick = nowMs() - m_lastTickMs;
        waitMs = !timersCanMoveTheMachine() ? INFINITE
                 : sinceTick >= kTickMs     ? 0
                                            : static_cast<DWORD>(kTickMs - sinceTick);
        std::fflush(stdout); // the pass's diagnostic lines, now that its answer has left
    }
}

int CSupplicant::AuthenticateEAPOLThread() {
    prepareThreadForDigests();
    int result = 0;
    // An EAPOL-Start goes out when the machine enters CONNECTING; while it
    // stays there, a frame that arrives sends another only once startPeriod
    // has passed since the last, however many frames come meanwhile: a frame
    // from anyone would otherwise be reflected as a Start. While nothing
    // answers, the retransmit thread repeats the Start.
    std::optional<PaeState> lastPass;
    std::uint64_t lastStartMs = 0;
    for (;;) {
        if (stopRequested)
            break;
        eapol_pae_do_state();
        eapol_key_receive_do_state();
        const bool entered = paeState == PaeState::Connecting &&
                             (lastPass != PaeState::Connecting ||
                              nowMs() - lastStartMs >= std::uint64_t(startPeriod) * kTickMs);
        lastPass = paeState.load();
        if (entered) {
            lastStartMs = nowMs();
            int length = 0;
            std::uint8_t* start = build_eapol_start(&length);
            if (!start) {
                eap_show_message(&eapEntity, "Packet creation failure", "AuthenticateEAPOLThread");
                break;
            }
            std::free(m_heldFrame);
            m_heldFrame = start;
            m_heldLength = length;
            txPending = 1;
            // A new authentication: an earlier handshake's outcome must not
            // decide a Success that answers this one.
            eap_new_authentication(&eapEntity);
            // The packet driver tells the authenticator of each association
            // with an EAPOL-Start from the station. One it sent less than a
            // start period ago is this Start, and the start timer runs from
            // it: a second would make the authenticator abort the exchange
            // the first began, and ask for the identity twice.
            if (const auto age = associationStartAgeMs();
                age && *age < static_cast<std::uint64_t>(startPeriod) * kTickMs &&
                loadHeldFrame()) {
                trace_packet("authenticate thread", m_heldFrame, m_heldLength,
                             "the packet driver sent this at the association");
                heldFrameSent();
                lastStartMs = nowMs() - std::min(*age, nowMs());
            }
        }
        // The next read is with the adapter before the answer to the last
        // frame leaves: the authenticator's next frame, which often comes
        // back before the send has even completed here, is then handed
        // straight to it instead of waiting in the driver for a read that is
        // still on its way.
        if (!m_readOutstanding)
            startRead();
        if (m_heldFrame && txPending)
            sendHeldFrame();
        DWORD bytes = 0;
        bool stateChanged = false;
        if (!waitForFrame(&bytes, &stateChanged) || stopRequested)
            break;
        if (stateChanged)
            continue; // a timer moved the machine; the read stays outstanding
        m_readOutstanding = false;

        bytes = std::min<DWORD>(bytes, recvPacket->Capacity);
        std::uint8_t bssid[6];
        queryBssid(bssid);
        if (isEapolFrom(recvPacket->Buffer, bytes, bssid)) {
            awaitingReply = 0;
            std::uint8_t* response = nullptr;
            int responseLength = 0;
            const std::uint64_t decodeStarted = nowMs();
            result = eapol_decode_packet(recvPacket->Buffer, static_cast<int>(bytes), &response,
                                         &responseLength);
            // The timers measure the authenticator's silence, not the time the
            // user took to fill in the credentials dialog: without this, the
            // seconds spent typing would all tick at once after the answer,
            // and an expired authWhile would send an EAPOL-Start right behind
            // the Identity response and restart the exchange.
            m_lastTickMs += nowMs() - decodeStarted;
            if (result != -1) {
                if (stopRequested) {
                    std::free(response);
                    break;
                }
                if (response) {
                    std::free(m_heldFrame);
                    m_heldFrame = response;
                    m_heldLength = responseLength;
                    txPending = 1;
                }
            }
        }
        eapol_pae_transition_state();
        eapol_key_receive_transition_state();
    }
    std::free(m_heldFrame);
    m_heldFrame = nullptr;
    return result;
}

DWORD CSupplicant::retransmit_step(int& count) {
    if (restartTimer) {
        count = 0;
        restartTimer = 0;
    }
    DWORD ms = kAwaitingMs;
    if (!awaitingReply) {
        ms = kIdleMs;
        if (count == kLastCount)
            restartTimer = 1;
    } else if (suppStatus) {
        restartTimer = 1;
        awaitingReply = 0;
        ms = 0;
    } else if (count == kLastCount) {
        // The wait for a reply is given up.
        restartTimer = 1;
        awaitingReply = 0;
    } else if (count % kResendEvery == kResendAt && sendPacket && sendPacket->Buffer) {
        adapter->SendPacket(sendPacket, true);
    }
    count = count == kLastCount ? 0 : count + 1;
    return ms;
}

int CSupplicant::RetransmitEAPOLThread() {
    int count = 0;
    while (!stopRequested) {
        const DWORD ms = retransmit_step(count);
        if (ms)
            sleep(ms);
    }
    return 0;
}
