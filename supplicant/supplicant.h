// The per-adapter IEEE 802.1X-2001 supplicant: its context, the EAPOL frames
// it sends and decodes, the supplicant PAE and key receive state machines,
// EAPOL-Key processing, and its two worker threads.
#pragma once

#include "adapter/ndis_adapter.h"
#include "platform/foundation/byte_io.h"
#include "platform/foundation/eapol_frame.h"
#include "supplicant/eap.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

constexpr std::uint8_t EAPOL_VERSION = orv::eapol::kVersion;
constexpr std::uint8_t EAPOL_PACKET = 0;
constexpr std::uint8_t EAPOL_START = orv::eapol::kTypeStart;
constexpr std::uint8_t EAPOL_LOGOFF = 2;
constexpr std::uint8_t EAPOL_KEY = 3;
constexpr std::uint8_t EAPOL_ASF_ALERT = 4;
constexpr std::uint16_t kEtherTypeEapol = orv::eapol::kEtherType;
constexpr int kEthernetHeaderSize = orv::eapol::kEthernetHeaderSize;
constexpr int kEapolHeaderSize = orv::eapol::kHeaderSize;
constexpr ULONG kPacketCapacity = 2400;
constexpr int kNoIdentifier = 256;

enum class PaeState {
    Logoff = 0,
    Disconnected = 1,
    Connecting = 2,
    Acquired = 3,
    Authenticating = 4,
    Held = 5,
    Authenticated = 6,
};

enum class KeyRxState {
    NoKeyReceive = 0,
    KeyReceive = 1,
};

class CSupplicant {
public:
    explicit CSupplicant(CNdisAdaper* adapter);
    ~CSupplicant();
    CSupplicant(const CSupplicant&) = delete;
    CSupplicant& operator=(const CSupplicant&) = delete;

    int init_eapol(const char* networkName, const char* configPath, int eapType);
    int cleanup_eapol();

    // Writes an EAPOL header and body at `out`; -1 when `out` is null or the
    // frame does not fit (a diagnostic line then).
    int build_eapol(std::uint8_t version, std::uint8_t type, std::uint16_t length,
                    const std::uint8_t* body, std::uint8_t* out);
    // New frames (malloc), or null when one cannot be made; the caller frees them.
    std::uint8_t* build_eapol_start(int* outLength);
    std::uint8_t* build_response_frame(std::uint8_t type, const std::uint8_t* packet, int length,
                                       int* outLength);
    int eapol_decode_packet(const std::uint8_t* frame, int size, std::uint8_t** outFrame,
                            int* outLength);

    // The state machines, one pass's worth each.
    int eapol_pae_do_state();
    int eapol_pae_transition_state();
    // The rules that a timer running out fires between frames; true when the
    // state changed.
    bool eapol_pae_timer_transition();
    int eapol_key_receive_do_state();
    int eapol_key_receive_transition_state();
    int eapol_process_key();
    // One second of IEEE 802.1X-2001 time: authWhile, heldWhile and
    // startTimeout count down to 0.
    void eapol_tick();

    // One count value of the retransmit thread; returns the milliseconds to sleep.
    DWORD retransmit_step(int& count);

    // Where the threads sleep and what time it is; tests stand in for both.
    std::function<void(DWORD)> sleep;
    std::function<std::uint64_t()> nowMs;

    CNdisAdaper* adapter;
    std::thread authThread;
    std::thread timerThread;
    std::atomic<int> stopRequested{0};
    std::atomic<int> txPending{0};
    PacketBuffer* sendPacket = nullptr;
    PacketBuffer* recvPacket = nullptr;
    std::atomic<int> awaitingReply{0};
    std::atomic<int> restartTimer{0};
    int authWhile = 0;
    int heldWhile = 0;
    int startTimeout = 0;
    int initialize = 0;
    std::atomic<int> suppStatus{0};
    int userLogoff = 0;
    int logoffSent = 0;
    int reqId = 0;
    int reqAuth = 0;
    std::atomic<int> eapSuccess{0};
    std::atomic<int> eapFail{0};
    int startCount = 0;
    int previousId = kNoIdentifier;
    int receivedId = kNoIdentifier;
    const int authPeriod = 30;
    const int heldPeriod = 60;
    const int startPeriod = 30;
    const int maxStart = 3;
    int rxKey = 0;
    std::uint8_t ownAddress[6] = {};
    std::uint8_t destAddress[6] = {};
    const char* configPath = nullptr;
    char networkName[100] = {};
    // The EAPOL part of the last frame decoded: a copy of its own, so that a
    // key frame stays intact until the next pass has processed it.
    const std::uint8_t* rxEapol = nullptr;
    int rxEapolLength = 0;
    std::atomic<PaeState> paeState{PaeState::Logoff};
    std::atomic<KeyRxState> keyRxState{KeyRxState::NoKeyReceive};
    EapEntity eapEntity;

    // The thread bodies, run by init_eapol; exposed for tests.
    int AuthenticateEAPOLThread();
    int RetransmitEAPOLThread();

private:
    void writeEthernetHeader(orv::FixedByteWriter& out) const;
    // Copies the held frame into sendPacket, where the retransmit thread
    // finds it; false (the frame dropped) when it does not fit.
    bool loadHeldFrame();
    // The held frame went out: released, and an answer awaited.
    void heldFrameSent();
    bool sendHeldFrame();
    // How long ago the packet driver sent the EAPOL-Start of the adapter's
    // association itself; nothing when it did not (asking then leaves the
    // Start to this supplicant), or when the driver does not say.
    std::optional<std::uint64_t> associationStartAgeMs();
    // Waits for the outstanding read; false when the wait fails or the context stops.
    bool waitForFrame(DWORD* bytes, bool* stateChanged);
    // Counts the whole seconds since the last tick down on the timers; true
    // when at least one passed.
    bool countElapsedTicks();
    // Whether a rule of the current state reads a timer.
    bool timersCanMoveTheMachine() const;
    void queryBssid(std::uint8_t bssid[6]);
    void startRead();

    std::vector<std::uint8_t> m_rxEapolCopy;
    std::uint8_t* m_heldFrame = nullptr;
    int m_heldLength = 0;
    HANDLE m_stopEvent = nullptr; // manual reset; the timer thread sleeps on it
    std::uint64_t m_lastTickMs = 0;
    bool m_readOutstanding = false; // a read of recvPacket was started and not yet taken
};

// The thread functions, as the system names them.
int AuthenticateEAPOLThread(CSupplicant* context);
int RetransmitEAPOLThread(CSupplicant* context);
