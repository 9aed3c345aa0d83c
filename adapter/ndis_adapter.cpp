#include "adapter/ndis_adapter.h"

#include "adapter/packet_driver.h"
#include "platform/win32/debug_log.h"
#include "platform/win32/events.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// --- Packets --------------------------------------------------------------------------------

PacketBuffer* AllocatePacket(ULONG capacity) {
    // Value-initialised, so FreePacket can tell which parts exist if a later allocation fails.
    auto* packet = new (std::nothrow) PacketBuffer{};
    if (!packet)
        return nullptr;
    packet->Overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    packet->Buffer = new (std::nothrow) BYTE[capacity]();
    if (!packet->Overlapped.hEvent || !packet->Buffer) {
        FreePacket(packet);
        return nullptr;
    }
    // Ready for reading as it stands; before a send, Length has to be set to the size of the
    // frame.
    packet->Length = capacity;
    packet->Capacity = capacity;
    return packet;
}

// No transfer may still be pending on the packet, because the system writes to its OVERLAPPED and
// buffer until completion.
void FreePacket(PacketBuffer* packet) {
    if (!packet)
        return;
    if (packet->Overlapped.hEvent)
        CloseHandle(packet->Overlapped.hEvent);
    delete[] packet->Buffer;
    delete packet;
}

namespace {

// The bytes of a request record that pass to the driver: Length and the
// build's header allowance, never more than the record holds.
DWORD RequestSize(const OidRequest& request, DWORD allowance) {
    // Added in 64 bits so that a huge Length cannot wrap round to a small size. With an allowance
    // of 11, Length 6 gives 17 bytes, and Length 292 gives 303, cut to 300.
    return static_cast<DWORD>(
        std::min<std::uint64_t>(std::uint64_t{request.Length} + allowance, sizeof(OidRequest)));
}

void RewindOverlapped(OVERLAPPED& overlapped) {
    overlapped.Offset = 0;
    overlapped.OffsetHigh = 0;
}

} // namespace

// --- The base object --------------------------------------------------------------------------

CNdisAdaper::CNdisAdaper(const char* deviceName) {
    // The array starts zeroed and its last byte is never written, so a name over 127 characters is
    // cut but still terminated. A null name becomes an empty one.
    std::strncpy(m_szName, deviceName ? deviceName : "", sizeof m_szName - 1);
}

// Does not close the device handle; CloseAdapter therefore calls Close before deleting the object.
CNdisAdaper::~CNdisAdaper() {
    OutputDebugStringA("Enter ~CNdisAdaper\n");
    OutputDebugStringA("Leave ~CNdisAdaper\n");
}

bool CNdisAdaper::RequestOid(bool, OidRequest*) {
    return true;
}
bool CNdisAdaper::SendPacket(PacketBuffer*, bool) {
    return true;
}
// The base version reports success without setting the byte count or touching the packet.
bool CNdisAdaper::ReceivePacket(PacketBuffer*, DWORD*, bool) {
    return true;
}
bool CNdisAdaper::ReceiveResult(PacketBuffer* packet, DWORD* bytes, DWORD waitMs) {
    return GetOverlappedResultEx(m_hDevice, &packet->Overlapped, bytes, waitMs, FALSE);
}

bool CNdisAdaper::IsServiceLost() const {
    // One copy serves both the test and the query, so they cannot see two different values.
    const HANDLE device = m_hDevice; // Close may take it meanwhile
    return device != INVALID_HANDLE_VALUE && orv::deviceServiceLost(device);
}

bool CNdisAdaper::IsHandleEnded() const {
    const HANDLE device = m_hDevice;
    return device != INVALID_HANDLE_VALUE && orv::deviceEnded(device);
}

ULONG AdapterRequest(CNdisAdaper* adapter, bool set, ULONG oid, OidRequest* request, ULONG length) {
    // Clearing comes before the two header fields are written, since the cleared range starts at
    // the record's beginning. A set is not cleared, because its data is already in the record.
    if (!set)
        std::memset(request, 0, std::min<std::size_t>(length, sizeof(OidRequest)));
    request->Length = length;
    request->Oid = oid;
    // The request's outcome is dropped; the caller sees only the Length field afterwards.
    adapter->RequestOid(set, request);
    return request->Length;
}

// --- The Windows 2000/XP build ----------------------------------------------------------------

int CNdisAdaperNT::Open() {
    // "\Device\Lanvox_{GUID}" opens as "\\.\Lanvox_{GUID}".
    char path[160];
    // The 8 characters skipped are the prefix "\Device\". A name no longer than that leaves
    // nothing after "\\.\".
    std::snprintf(path, sizeof path, "\\\\.\\%s", std::strlen(m_szName) > 8 ? m_szName + 8 : "");
    // Share mode 0 asks for exclusive use, and the overlapped flag is what allows a read to stay
    // pending.
    m_hDevice = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
    return m_hDevice != INVALID_HANDLE_VALUE;
}

void CNdisAdaperNT::Close() {
    const HANDLE device = m_hDevice.exchange(INVALID_HANDLE_VALUE);
    if (device != INVALID_HANDLE_VALUE)
        CloseHandle(device);
}

bool CNdisAdaperNT::RequestOid(bool set, OidRequest* request) {
    const DWORD size = RequestSize(*request, 11);
    DWORD returned = 0;
    // Set and query use the opposite control codes from the 9x build, so the two mappings must not
    // be merged. The record is both input and output, and the driver's answer overwrites it.
    return DeviceIoControl(m_hDevice, set ? IOCTL_LANVOX_0 : IOCTL_LANVOX_4, request, size, request,
                           size, &returned, nullptr);
}

bool CNdisAdaperNT::SendPacket(PacketBuffer* packet, bool wait) {
    std::lock_guard lock(packet->SendLock);
    // Clears a signal left by an earlier transfer, which could otherwise end the wait for this one
    // too early.
    if (!ResetEvent(packet->Overlapped.hEvent))
        return false;
    RewindOverlapped(packet->Overlapped);
    DWORD written = 0;
    const BOOL done =
        WriteFile(m_hDevice, packet->Buffer, packet->Length, &written, &packet->Overlapped);
    // A write that goes pending returns FALSE from WriteFile, so with wait set the verdict comes
    // from GetOverlappedResult. Without it, false may mean failed or merely pending, and
    // GetLastError tells which.
    if (wait)
        return GetOverlappedResult(m_hDevice, &packet->Overlapped, &written, TRUE);
    return done;
}

bool CNdisAdaperNT::ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool wait) {
    if (!ResetEvent(packet->Overlapped.hEvent))
        return false;
    RewindOverlapped(packet->Overlapped);
    const BOOL done =
        ReadFile(m_hDevice, packet->Buffer, packet->Length, bytes, &packet->Overlapped);
    if (wait)
        return GetOverlappedResult(m_hDevice, &packet->Overlapped, bytes, TRUE);
    // False with ERROR_IO_PENDING means the read is under way; ReceiveResult collects its outcome
    // later.
    return done;
}

// --- The Windows 98/Me build --------------------------------------------------------------

bool CNdisAdaper9x::ControlAndWait(HANDLE device, DWORD code, void* buffer, DWORD size,
                                   DWORD* returned) {
    // Manual-reset, so the event stays signalled however often the result is asked for.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD bytes = 0;
    bool ok = DeviceIoControl(device, code, buffer, size, buffer, size, &bytes, &overlapped);
    // Polls once, then blocks if the control is still running. The function must not return
    // earlier, because the OVERLAPPED is on its stack and the event is closed below.
    if (!ok && GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING)) {
        ok = GetOverlappedResult(device, &overlapped, &bytes, FALSE);
        if (!ok && GetLastError() == static_cast<DWORD>(ERROR_IO_INCOMPLETE))
            ok = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
    }
    CloseHandle(event);
    if (returned)
        *returned = bytes;
    return ok;
}

int CNdisAdaper9x::Open() {
    // A handle of the adapter's own, not the loader's: closing one adapter
    // must leave every other adapter's handle, and the driver, alone.
    const auto* loader = dynamic_cast<const CPacketDriver9x*>(g_pPacketDriver);
    if (!loader)
        return 0;
    const HANDLE device = loader->OpenDevice();
    if (const HANDLE earlier = m_hDevice.exchange(device); earlier != INVALID_HANDLE_VALUE)
        CloseHandle(earlier);
    if (device == INVALID_HANDLE_VALUE)
        return 0;
    if (ControlAndWait(device, IOCTL_LANVOX_BIND_9X, m_szName, 5))
        return 1;
    // Not bound (the adapter serves another user, or is not there): the
    // object did not open, as an NT open fails; the bind's error stays.
    const DWORD error = GetLastError();
    if (const HANDLE unbound = m_hDevice.exchange(INVALID_HANDLE_VALUE);
        unbound != INVALID_HANDLE_VALUE)
        CloseHandle(unbound);
    SetLastError(error);
    return 0;
}

void CNdisAdaper9x::Close() {
    const HANDLE device = m_hDevice.exchange(INVALID_HANDLE_VALUE);
    if (device == INVALID_HANDLE_VALUE)
        return; // never opened, or closed already
    // Uses the local copy, since m_hDevice is already invalid, and must come before the handle is
    // closed.
    ControlAndWait(device, IOCTL_LANVOX_UNBIND_9X, m_szName, 5);
    CloseHandle(device); // the last handle of the driver unloads it
}

bool CNdisAdaper9x::RequestOid(bool set, OidRequest* request) {
    // The driver takes the requests from media connect status up to the
    // 802.3 OIDs on a control of their own.
    DWORD code = set ? IOCTL_LANVOX_4 : IOCTL_LANVOX_0;
    // Applies to sets and queries alike: 0x00010114 goes by code 8, while 0x0001010E lies below
    // the range and 0x01010102 above it, so both keep the code chosen first.
    if (request->Oid >= OID_GEN_MEDIA_CONNECT_STATUS && request->Oid < 0x01010101)
        code = IOCTL_LANVOX_8;
    ControlAndWait(m_hDevice, code, request, RequestSize(*request, 12));
    // True whatever the driver answered, unlike the NT build, which returns the control's result.
    return true;
}

bool CNdisAdaper9x::SendPacket(PacketBuffer* packet, bool) {
    std::lock_guard lock(packet->SendLock);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD bytes = 0;
    bool sent = DeviceIoControl(m_hDevice, IOCTL_LANVOX_SEND_9X, packet->Buffer, packet->Length,
                                packet->Buffer, packet->Length, &bytes, &overlapped);
    if (!sent && GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING)) {
        // A send gets two seconds to succeed. After that the code still waits for it to end,
        // because the driver may be using the local OVERLAPPED and the caller's buffer, but
        // returns false.
        WaitForSingleObject(event, 2000);
        sent = GetOverlappedResult(m_hDevice, &overlapped, &bytes, FALSE);
        if (!sent && GetLastError() == static_cast<DWORD>(ERROR_IO_INCOMPLETE))
            GetOverlappedResult(m_hDevice, &overlapped, &bytes, TRUE); // late: still a failure
    }
    CloseHandle(event);
    return sent;
}

bool CNdisAdaper9x::ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool) {
    *bytes = 0;
    RewindOverlapped(packet->Overlapped);
    // Works on the packet's own OVERLAPPED rather than a local one, so a pending receive can
    // outlive this call. The wait flag is ignored.
    return DeviceIoControl(m_hDevice, IOCTL_LANVOX_RECEIVE_9X, packet->Buffer, packet->Length,
                           packet->Buffer, packet->Length, bytes, &packet->Overlapped);
}
