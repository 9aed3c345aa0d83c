/*
 * Runs the life of a supplicant context and converts between Ethernet frames and EAP packets.
 * init_eapol sets up the adapter, the EAP method, the packet buffers and the first read, then
 * starts the timer and authentication threads; cleanup_eapol undoes this after joining both.
 * eapol_decode_packet passes a received EAP body to the EAP layer and turns the result into flags
 * such as reqId, reqAuth and eapSuccess, on which the PAE state machine acts. An EAP response
 * comes back wrapped in new EAPOL and Ethernet headers.
 */
#include "supplicant/supplicant.h"

#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/foundation/byte_io.h"
#include "platform/win32/last_error.h"
#include "supplicant/services.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// The steady clock never runs backwards, so a change of the system time does not disturb intervals
// measured with it.
std::uint64_t steadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

// eapEntity is built over the context's own status, failure, identifier and stop fields, so the
// EAP layer and the state machine share them.
CSupplicant::CSupplicant(CNdisAdaper* adapter_)
    : adapter(adapter_), eapEntity(suppStatus, eapFail, previousId, receivedId, stopRequested) {
    sendPacket = AllocatePacket(kPacketCapacity);
    // A manual-reset event: once set it releases every waiter and stays set until cleanup_eapol
    // resets it.
    m_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Waits on the stop event instead of sleeping outright, so a stop request ends the pause
    // early.
    sleep = [this](DWORD ms) { WaitForSingleObject(m_stopEvent, ms); };
    nowMs = steadyMs;
}

CSupplicant::~CSupplicant() {
    // Destroying a joinable std::thread terminates the process, so running threads are stopped and
    // joined first. That path also nulls both packet pointers, so the calls below do not free the
    // same packets again.
    if (authThread.joinable() || timerThread.joinable())
        cleanup_eapol();
    FreePacket(sendPacket);
    FreePacket(recvPacket);
    std::free(m_heldFrame);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

// Returns 0 once both threads run, or -1 for an overlong network name or missing packet buffers;
// in those cases no thread has been started.
int CSupplicant::init_eapol(const char* name, const char* path, int eapType) {
    // Only frames addressed to the station pass from now on.
    OidRequest request{};
    AdapterRequest(adapter, false, OID_GEN_CURRENT_PACKET_FILTER, &request, 100);
    // The length reported by the query is reused for the set if it lies within 1 to 100; any
    // other, such as 0 or 0xFFFFFFFF, is replaced by 4.
    const ULONG filterLength = request.Length >= 1 && request.Length <= 100 ? request.Length : 4;
    request.Data[0] = 0x01;
    AdapterRequest(adapter, true, OID_GEN_CURRENT_PACKET_FILTER, &request, filterLength);

    // The access point's address is the first destination; eapol_decode_packet later replaces it
    // with the sender of each frame it accepts.
    AdapterRequest(adapter, false, OID_802_11_BSSID, &request, 100);
    std::memcpy(destAddress, request.Data, 6);
    if (adapter->m_hDevice != INVALID_HANDLE_VALUE) {
        AdapterRequest(adapter, false, OID_802_3_CURRENT_ADDRESS, &request, 100);
        std::memcpy(ownAddress, request.Data, 6);
    }
    if (path)
        configPath = path;

    bool assumeAuthenticated = false;
    if (name) {
        const std::size_t length = std::strlen(name);
        std::strncpy(networkName, name, sizeof networkName - 1);
        // strncpy adds no terminator when the name fills the space it is given.
        networkName[sizeof networkName - 1] = '\0';
        if (length >= sizeof networkName) {
            supp_printf("Network ID too long\n");
            return -1;
        }
    } else {
        AdapterRequest(adapter, false, OID_802_11_SSID, &request, 100);
        // This length marks a failed query. Without a network name the context starts out as
        // authenticated instead of starting an authentication.
        if (request.Length == 0xFFFFFFFF) {
            supp_printf("Could not determine network name, assuming there is none\n");
            assumeAuthenticated = true;
        }
    }

    eap_select_method(configPath, name ? networkName : nullptr, eapType, &eapEntity);
    if (assumeAuthenticated) {
        paeState = PaeState::Authenticated;
        keyRxState = KeyRxState::KeyReceive;
        // Must be 0 here, or the first eapol_pae_do_state would throw the assumed state away and
        // go to Disconnected.
        initialize = 0;
    } else {
        initialize = 1;
    }
    restartTimer = 1;
    txPending = 0;

    FreePacket(sendPacket);
    sendPacket = AllocatePacket(kPacketCapacity);
    FreePacket(recvPacket);
    recvPacket = AllocatePacket(kPacketCapacity);
    if (!sendPacket || !recvPacket) {
        supp_printf("No memory for the packet buffers\n");
        return -1;
    }
    startRead();

    // The tick base is set, like the buffers and the first read, before either thread exists, so
    // neither can see a half-prepared context.
    m_lastTickMs = nowMs();
    timerThread = std::thread([this] { RetransmitEAPOLThread(); });
    authThread = std::thread([this] { AuthenticateEAPOLThread(); });
    return 0;
}

// The order matters: raise the flag, wake the waits, join the threads, finish the read, and only
// then free what the threads and the read were using.
int CSupplicant::cleanup_eapol() {
    stopRequested = 1;
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // Also wakes a thread that is waiting for a frame and not for the stop event.
    if (recvPacket)
        SetEvent(recvPacket->Overlapped.hEvent);
    if (authThread.joinable())
        authThread.join();
    if (timerThread.joinable())
        timerThread.join();
    // End the read still outstanding and let it complete before its buffer goes.
    if (recvPacket && adapter->m_hDevice != INVALID_HANDLE_VALUE) {
        CancelIo(adapter->m_hDevice);
        DWORD bytes = 0;
        GetOverlappedResult(adapter->m_hDevice, &recvPacket->Overlapped, &bytes, TRUE);
    }
    FreePacket(recvPacket);
    recvPacket = nullptr;
    FreePacket(sendPacket);
    sendPacket = nullptr;
    // The threads are gone: the method's secrets go with the context.
    eap_end_method(&eapEntity);
    // Event and flag are reset only after the joins, since a thread still running could miss the
    // stop. With both cleared, init_eapol can start the context again.
    if (m_stopEvent)
        ResetEvent(m_stopEvent);
    stopRequested = 0;
    return 1;
}

// --- Frames -------------------------------------------------------------------------------------

void CSupplicant::writeEthernetHeader(orv::FixedByteWriter& out) const {
    // Six bytes of destination, six of source and two of EtherType make 14.
    out.bytes(destAddress).bytes(ownAddress).u16be(kEtherTypeEapol);
}

// Writes the EAPOL header and body at out, which must have room for both: a 10-byte body needs 4 +
// 10 = 14 bytes. Returns -1 if out is null or the writer reports a failure.
int CSupplicant::build_eapol(std::uint8_t version, std::uint8_t type, std::uint16_t length,
                             const std::uint8_t* body, std::uint8_t* out) {
    if (!out)
        return -1;
    // The caller's buffer holds the header and `length` body bytes.
    const std::size_t size = kEapolHeaderSize + std::size_t{length};
    orv::FixedByteWriter writer({out, size});
    writer.u8(version).u8(type).u16be(length);
    if (body && length)
        writer.bytes({body, length});
    if (writer.failed()) {
        supp_printf("EAPOL frame of type %u did not fit its buffer; nothing sent\n", type);
        return -1;
    }
    trace_packet("build_eapol", out, static_cast<int>(size), "The created Packet");
    return 0;
}

// The frame is copied into malloc memory that passes to the caller, the same ownership as in
// build_response_frame. Returns null when the allocation fails.
std::uint8_t* CSupplicant::build_eapol_start(int* outLength) {
    const std::vector<std::uint8_t> start = orv::eapol::startFrame(destAddress, ownAddress);
    auto* frame = static_cast<std::uint8_t*>(std::malloc(start.size()));
    if (!frame)
        return nullptr;
    std::memcpy(frame, start.data(), start.size());
    trace_packet("build_eapol", frame + kEthernetHeaderSize, kEapolHeaderSize,
                 "The created Packet");
    *outLength = static_cast<int>(start.size());
    return frame;
}

std::uint8_t* CSupplicant::build_response_frame(std::uint8_t type, const std::uint8_t* packet,
                                                int length, int* outLength) {
    // The length goes into a 16-bit field; 65536 would wrap to 0 there, so it is refused before
    // the cast.
    if (length < 0 || length > 0xFFFF)
        return nullptr;
    const int size = kEthernetHeaderSize + kEapolHeaderSize + length;
    auto* frame = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (!frame)
        return nullptr;
    orv::FixedByteWriter writer({frame, static_cast<std::size_t>(size)});
    writeEthernetHeader(writer);
    // writer.size() is the length of the Ethernet header just written, so the EAPOL part follows
    // it directly. A 10-byte packet gives a frame of 14 + 4 + 10 = 28 bytes.
    if (writer.failed() || build_eapol(EAPOL_VERSION, type, static_cast<std::uint16_t>(length),
                                       packet, frame + writer.size()) != 0) {
        std::free(frame);
        return nullptr;
    }
    *outLength = size;
    return frame;
}

// Returns 0 to carry on, 1 when the EAP layer reports a stop, and -1 for a refused packet or a
// type that a supplicant should not receive. Truncated frames also give 0, but raise no flag.
int CSupplicant::eapol_decode_packet(const std::uint8_t* frame, int size, std::uint8_t** outFrame,
                                     int* outLength) {
    *outFrame = nullptr;
    *outLength = 0;
    if (!frame || size < 0)
        size = 0;
    const std::span<const std::uint8_t> bytes(frame, static_cast<std::size_t>(size));
    orv::ByteReader reader(bytes);
    reader.skip(6); // destination: this station
    const auto source = reader.bytes(6);
    reader.skip(2); // EtherType: the thread passes only EAPOL frames
    const auto eapolPart = reader.rest();
    // Kept as a copy because eapol_process_key reads it after this call has returned. The pointer
    // is taken again each time, since assign may move the storage.
    m_rxEapolCopy.assign(eapolPart.begin(), eapolPart.end());
    rxEapol = m_rxEapolCopy.data();
    rxEapolLength = static_cast<int>(m_rxEapolCopy.size());

    orv::ByteReader eapol(eapolPart);
    eapol.u8(); // protocol version: not checked on receipt
    const std::uint8_t type = eapol.u8();
    const std::uint16_t bodyLength = eapol.u16be();
    // Both readers are checked: 13 bytes fail in the Ethernet header, while 16 pass that and fail
    // in the EAPOL header.
    if (reader.failed() || eapol.failed()) {
        supp_printf("Truncated packet detected %d\n", size);
        return 0;
    }
    // The body length bounds the EAP packet or key descriptor: a frame that
    // ends before its body is refused, and the padding a short frame gets on
    // Ethernet is not part of the body.
    const auto body = eapol.bytes(bodyLength);
    if (eapol.failed()) {
        supp_printf("EAPOL body of %u bytes does not fit the %d bytes received; refused\n",
                    bodyLength, size);
        trace_packet("eapol_decode_packet", frame, size, "frame shorter than its body refused");
        return 0;
    }
    // Cuts off the Ethernet padding: 46 bytes kept with a body length of 5 become 4 + 5 = 9. The
    // copy can only shrink here, so rxEapol stays valid.
    m_rxEapolCopy.resize(kEapolHeaderSize + std::size_t{bodyLength});
    rxEapolLength = static_cast<int>(m_rxEapolCopy.size());

    // Done only after the length checks, so a truncated frame does not change where responses go.
    std::copy(source.begin(), source.end(), destAddress);
    supp_printf("the new dst is %x:%x:%x:%x:%x:%x\n", source[0], source[1], source[2], source[3],
                source[4], source[5]);

    std::uint8_t* response = nullptr;
    int responseLength = 0;
    int result = 0;
    switch (type) {
    case EAPOL_PACKET:
        switch (eap_decode_packet(body.data(), static_cast<int>(body.size()), &response,
                                  &responseLength, &eapEntity)) {
        case -1:
            return -1;
        case 0:
            // Leads the state machine to Authenticating, whereas an identity request raises reqId
            // and leads to Acquired.
            reqAuth = 1;
            break;
        case EAP_RESULT_IDENTITY:
            reqId = 1;
            break;
        case EAP_RESULT_SUCCESS:
            supp_printf("Authentication Succeeded\n");
            eapSuccess = 1;
            break;
        case EAP_RESULT_FAILURE:
            supp_printf("Failed to Authenticate\n");
            eapFail = 1;
            // The status drops at once, without waiting for the state machine to run.
            suppStatus = 0;
            previousId = kNoIdentifier;
            break;
        case EAP_RESULT_STOPPED:
            std::free(response);
            return 1;
        default:
            break;
        }
        break;
    case EAPOL_START:
        trace_packet("eapol_decode_packet", nullptr, 0, "Got an EAPOL START");
        supp_printf("Received an EAPOL-Start - error\n");
        return -1;
    case EAPOL_LOGOFF:
        trace_packet("eapol_decode_packet", nullptr, 0, "Got an EAPOL LOGOFF");
        supp_printf("Received an EAPOL-logoff - error\n");
        return -1;
    case EAPOL_KEY:
        trace_packet("eapol_decode_packet", frame, size, "received key packet");
        // Only the flag is raised here; the key receive state machine processes the kept copy
        // later.
        rxKey = 1;
        trace_packet("eapol_decode_packet", nullptr, 0, "Got an EAPOL KEY");
        break;
    case EAPOL_ASF_ALERT:
        trace_packet("eapol_decode_packet", nullptr, 0, "Got an EAPOL ASF ALERT");
        break;
    default:
        supp_printf("Unknown EAPOL Packet detected\n");
        break;
    }

    // The response takes the EAPOL type of the frame it answers. The EAP layer's buffer is freed
    // on both paths, as the new frame holds its own copy.
    if (response && responseLength > 0) {
        *outFrame = build_response_frame(type, response, responseLength, outLength);
        std::free(response);
        if (!*outFrame)
            *outLength = 0;
        return result;
    }
    std::free(response);
    trace_packet("eapol_decode_packet", nullptr, 0, "Not sending a response");
    return result;
}

// Forwards to the member of the same name; the thread lambda in init_eapol calls that member
// directly.
int AuthenticateEAPOLThread(CSupplicant* context) {
    return context->AuthenticateEAPOLThread();
}

int RetransmitEAPOLThread(CSupplicant* context) {
    return context->RetransmitEAPOLThread();
}
