// Device I/O on the packet driver's devices, as Win32 offers it: opening a
// device by name, reads and writes of whole Ethernet frames, device controls,
// overlapped completion through the OVERLAPPED's event, and cancelling.
//
// Device names: "\\.\Lanvox_{GUID}" (the Windows NT build: frames by ReadFile
// and WriteFile, OID query 0x80000004 and set 0x80000000) and
// "\\.\Lanvox9x.VXD" (the Windows 9x build: bind to an adapter with control
// 0x8000001C and its 5-byte instance name, frames by controls 0x80000010 and
// 0x80000014, OIDs by 0x80000000, 0x80000004 and 0x80000008). The NT build's
// names open only while the Lanvox service runs; opening the 9x build's name
// loads the driver when it is not loaded (platform/lanvox/lanvox_on_demand.h). An
// adapter opens only while it is present and started.
#pragma once

#include "platform/win32/handles.h"
#include "platform/win32/win_types.h"

#include <cstdint>

struct OVERLAPPED {
    std::uintptr_t Internal;     // the request's status once complete
    std::uintptr_t InternalHigh; // the bytes transferred once complete
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent; // set when the request completes
};

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Why a device request fails, beyond the common codes of win_types.h.
constexpr LONG ERROR_INVALID_FUNCTION = 1;       // a control code the device does not know
constexpr LONG ERROR_NOT_READY = 21;             // not bound (9x build), or no BSSID yet
constexpr LONG ERROR_SHARING_VIOLATION = 32;     // the adapter serves another user's handles
constexpr LONG ERROR_DEV_NOT_EXIST = 55;         // the adapter or the service went away
constexpr LONG ERROR_NETWORK_UNREACHABLE = 1231; // a frame sent while not associated
constexpr LONG ERROR_BUSY = 170; // frames sent faster than the service lends the wire

// OVERLAPPED.Internal: STATUS_PENDING while a request runs, then 0 for
// success, STATUS_CANCELLED when cancelled, else 0xE0000000 | the Win32 error.
constexpr std::uintptr_t STATUS_PENDING = 0x00000103;
constexpr std::uintptr_t STATUS_CANCELLED = 0xC0000120;

// INVALID_HANDLE_VALUE on failure, GetLastError() saying why.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);

// With an OVERLAPPED on a device opened for overlapped I/O, a request that
// cannot complete at once returns FALSE with ERROR_IO_PENDING and completes
// later: its event is set and GetOverlappedResult gives the outcome.
BOOL ReadFile(HANDLE device, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE device, const void* buffer, DWORD size, DWORD* written,
               OVERLAPPED* overlapped);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped);

// Without waiting, an incomplete request fails with ERROR_IO_INCOMPLETE.
BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
// Waits up to ms (0: not at all, INFINITE: no limit): a request still running
// then fails with WAIT_TIMEOUT, or with ERROR_IO_INCOMPLETE when its event was
// set by someone else first. Alerts are not delivered here.
BOOL GetOverlappedResultEx(HANDLE device, OVERLAPPED* overlapped, DWORD* transferred, DWORD ms,
                           BOOL alertable);

// Completes every pending request of the calling process on the device with
// ERROR_OPERATION_ABORTED.
BOOL CancelIo(HANDLE device);

// Closing a device handle cancels its pending requests, as CancelIo does.
// When the service stops or the adapter goes away, pending requests fail with
// ERROR_DEV_NOT_EXIST and so does every later request on the handle.

namespace orv {

// Whether the handle has lost the Lanvox service behind it (stopped, killed or
// crashed): only a handle opened anew reaches the service again, once it runs.
// False for a handle whose adapter went away (its requests fail the same way)
// and for anything that is not a packet driver device.
bool deviceServiceLost(HANDLE device);

// Whether the handle has ended for good: its service lost, or its adapter
// gone (a request on it failed with ERROR_DEV_NOT_EXIST). A link down and up
// of the adapter's interface is not an end. Only a handle opened anew serves
// again. False for anything that is not a packet driver device.
bool deviceEnded(HANDLE device);

} // namespace orv
