// The adapter object of the packet driver: frames and NDIS requests for one
// adapter, in the variant of the running Windows family's driver build.
#pragma once

#include "platform/lanvox/device_io.h"
#include "platform/win32/win_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// NDIS object identifiers used by the link monitor.
constexpr ULONG OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
constexpr ULONG OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
constexpr ULONG OID_802_3_CURRENT_ADDRESS = 0x01010102;
constexpr ULONG OID_802_11_BSSID = 0x0D010101;
constexpr ULONG OID_802_11_SSID = 0x0D010102;
// The packet driver's own: whether it sent the EAPOL-Start of the adapter's
// association itself, and how long ago (two little-endian ULONGs: 1 and the
// milliseconds, or 0). Asked before a supplicant sends its own Start; when
// the driver has not sent one, asking leaves the Start to the supplicant.
constexpr ULONG OID_ORV_ASSOCIATION_START = 0xFF010001;
constexpr ULONG NDIS_PACKET_TYPE_DIRECTED = 0x00000001;

// Control codes of the packet driver (device type 0x8000, buffered, any access).
constexpr DWORD IOCTL_LANVOX_0 = 0x80000000;
constexpr DWORD IOCTL_LANVOX_4 = 0x80000004;
constexpr DWORD IOCTL_LANVOX_8 = 0x80000008;
constexpr DWORD IOCTL_LANVOX_RECEIVE_9X = 0x80000010;
constexpr DWORD IOCTL_LANVOX_SEND_9X = 0x80000014;
constexpr DWORD IOCTL_LANVOX_BIND_9X = 0x8000001C;
constexpr DWORD IOCTL_LANVOX_UNBIND_9X = 0x80000020;

// The NDIS request as the driver takes it: little-endian Oid, Length, then
// Length bytes of Data. Callers use a 300-byte record.
struct OidRequest {
    ULONG Oid;
    ULONG Length;
    BYTE Data[292];
};
static_assert(sizeof(OidRequest) == 300);

// One frame buffer with its own overlapped I/O state. The supplicant's two
// threads may send the same packet; sendLock keeps one write at a time.
struct PacketBuffer {
    OVERLAPPED Overlapped; // its event: auto-reset, initially not signalled
    BYTE* Buffer;
    ULONG Length; // capacity when reading, bytes to send when writing
    ULONG Capacity;
    std::mutex SendLock;
};

// Null when the event or the buffer cannot be had.
PacketBuffer* AllocatePacket(ULONG capacity);
void FreePacket(PacketBuffer* packet);

class CNdisAdaper {
public:
    explicit CNdisAdaper(const char* deviceName);
    virtual ~CNdisAdaper();

    virtual int Open() { return 0; }
    virtual void Close() {}
    virtual bool RequestOid(bool set, OidRequest* request);
    virtual bool SendPacket(PacketBuffer* packet, bool wait);
    virtual bool ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool wait);
    // The outcome of the read that ReceivePacket left pending on the packet,
    // waiting up to waitMs for it (GetOverlappedResultEx on the packet's
    // OVERLAPPED): true with the bytes once it completed; false with
    // WAIT_TIMEOUT (or ERROR_IO_INCOMPLETE when waitMs is 0, or when its event
    // was set by someone else) while it runs; false with another error when it
    // failed. Its event is set when it completes.
    virtual bool ReceiveResult(PacketBuffer* packet, DWORD* bytes, DWORD waitMs);
    // Whether the packet service behind the device handle has gone (stopped or
    // died): every request fails from then on, and only a new adapter object
    // reaches the service once it runs again.
    bool IsServiceLost() const;
    // Whether the device handle has ended for good: the service lost, or the
    // adapter gone under it. Only a new adapter object serves again.
    bool IsHandleEnded() const;

    // Taken by Close at most once, whichever thread closes first.
    std::atomic<HANDLE> m_hDevice{INVALID_HANDLE_VALUE};
    char m_szName[128] = {};
};

// The Windows 2000/XP build: "\Device\Lanvox_{GUID}", opened as \\.\Lanvox_{GUID}.
class CNdisAdaperNT : public CNdisAdaper {
public:
    using CNdisAdaper::CNdisAdaper;
    int Open() override;
    void Close() override;
    bool RequestOid(bool set, OidRequest* request) override;
    bool SendPacket(PacketBuffer* packet, bool wait) override;
    bool ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool wait) override;
};

// The Windows 98/Me build: a driver handle of its own, opened through the
// loader and bound to the adapter named by its four-digit instance number.
class CNdisAdaper9x : public CNdisAdaper {
public:
    using CNdisAdaper::CNdisAdaper;
    int Open() override;
    void Close() override;
    bool RequestOid(bool set, OidRequest* request) override;
    bool SendPacket(PacketBuffer* packet, bool wait) override;
    bool ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool wait) override;

private:
    // An overlapped control on a private event, waited for; false on failure.
    static bool ControlAndWait(HANDLE device, DWORD code, void* buffer, DWORD size,
                               DWORD* returned = nullptr);
};

// Fills a request record and passes it to the adapter; returns the Length
// field as the driver left it. A query zeroes `length` bytes of the record first.
ULONG AdapterRequest(CNdisAdaper* adapter, bool set, ULONG oid, OidRequest* request, ULONG length);
